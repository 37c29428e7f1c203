#include "core/activity.h"

#include "core/dispatch.h"

namespace qv {

// Placeholder until the activity log lands.
void record_activity(std::string_view, std::string_view, std::string_view, uint64_t) {}
ActivityStore load_activity_store() { return {}; }

void register_activity_commands(CommandTable&) {}

}  // namespace qv
