/*
 * Writes a staged item as a JSON object of path, name, size and source, and renders the whole list
 * through the shared compact writer.
 */
#include "core/model/staged_item.h"

namespace qv {

void write_json(JsonWriter& w, const StagedItem& item) {
  w.begin_object();
  w.field("path", item.path);
  w.field("name", item.name);
  w.field("sizeOnDisk", item.sizeOnDisk);
  w.field("source", item.source);
  w.end_object();
}

std::string write_staged_list(const std::vector<StagedItem>& items) { return compact_json(items); }

}  // namespace qv
