/*
 * Turns a scan result into JSON. write_scan_summary builds a JsonWriter and writes the ScanSummary
 * object, which nests the volume and then the Overview, which writes its categories array. The
 * compact and pretty forms differ only in the writer's flag; keys and their order are the same in
 * both.
 */
#include "core/model/records.h"

namespace qv {

const char* bucket_name(Bucket b) {
  switch (b) {
    case Bucket::Safe: return "safe";
    case Bucket::Worth: return "worth";
    case Bucket::Kept: return "kept";
  }
  // Reached only when b holds a value outside the three enumerators, such as one cast from an
  // integer; it is then named "kept", like the Category default.
  return "kept";
}

void write_json(JsonWriter& w, const Category& c) {
  w.begin_object();
  w.field("id", c.id);
  w.field("title", c.title);
  w.field("detail", c.detail);
  w.field("sizeOnDisk", c.sizeOnDisk);
  w.field("itemCount", c.itemCount);
  w.field("percentOfDisk", c.percentOfDisk);
  w.field("color", c.color);
  w.field("icon", c.icon);
  w.field("bucket", bucket_name(c.bucket));
  w.field("paths", c.paths);
  w.end_object();
}

void write_json(JsonWriter& w, const Overview& o) {
  w.begin_object();
  w.field("safeBytes", o.safeBytes);
  w.field("worthBytes", o.worthBytes);
  w.field("keptBytes", o.keptBytes);
  w.field("outsideBytes", o.outsideBytes);
  w.key("categories");
  write_json(w, o.categories);
  w.end_object();
}

void write_json(JsonWriter& w, const ScanSummary& s) {
  w.begin_object();
  w.field("root", s.root);
  w.field("rootLabel", s.rootLabel);
  w.field("scannedAt", s.scannedAt);
  w.field("totalLogical", s.totalLogical);
  w.field("totalOnDisk", s.totalOnDisk);
  w.field("totalItems", s.totalItems);
  w.field("permissionDenied", s.permissionDenied);
  w.field("fdaNeeded", s.fdaNeeded);
  w.key("volume");
  write_json(w, s.volume);
  w.key("overview");
  write_json(w, s.overview);
  w.end_object();
}

std::string write_scan_summary(const ScanSummary& s) {
  JsonWriter w;
  write_json(w, s);
  return w.take();
}

std::string write_scan_summary_pretty(const ScanSummary& s) {
  JsonWriter w(true);
  write_json(w, s);
  return w.take();
}

}  // namespace qv
