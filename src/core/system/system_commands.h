#pragma once
// The small commands through which the page reaches the operating system:
// the home folder, the Full Disk Access check, System Settings panes, pending
// software updates, reveal / open / preview of a path and volume figures.
//
// Commands that can fail answer their error text, or nothing on success.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/paths.h"
#include "core/base/result.h"

namespace qv {

struct SoftwareUpdate {
  std::string name;
  std::string version;
  std::string sizeLabel;
  bool recommended = false;
  std::string detail;
};

struct SoftwareUpdateList {
  std::vector<SoftwareUpdate> items;
  int64_t checkedAt = 0;
  std::string message;
};

void write_json(JsonWriter& w, const SoftwareUpdate& u);
void write_json(JsonWriter& w, const SoftwareUpdateList& l);

struct UpdateLabel {
  std::string name;
  std::string version;
};

// "Safari 17.4-17.4" -> {"Safari 17.4", "17.4"}: the text after the last "-"
// is the version when it begins with a digit.
UpdateLabel split_update_label(std::string_view label);
// The line parser of the update listing.
std::vector<SoftwareUpdate> parse_software_updates(std::string_view text);
// The answer for the tool's combined text (standard output, a line break,
// standard error), checked at `checked_at`.
SoftwareUpdateList software_updates_from_text(std::string_view text, int64_t checked_at);

std::string get_home_path();
FdaStatus check_fda();
Result<void> open_fda_settings();
Result<void> open_login_items_settings();
Result<void> open_software_update_settings();
SoftwareUpdateList list_software_updates();
Result<void> reveal_in_finder(const std::string& path);
Result<void> open_path(const std::string& path);
Result<void> quick_look(const std::string& path);
std::string copy_path(const std::string& path);
VolumeInfo get_volume(const std::optional<std::string>& path);

// A path handed to a tool as an argument: one that begins with "-" becomes
// "./" followed by the text, so the tool cannot take it for an option.
std::string path_argument(const std::string& path);

}  // namespace qv
