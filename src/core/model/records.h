#pragma once
// The records that describe a scan result, with their JSON forms.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/paths.h"

namespace qv {

enum class Bucket { Safe, Worth, Kept };
const char* bucket_name(Bucket b);

struct Category {
  std::string id;
  std::string title;
  std::string detail;
  uint64_t sizeOnDisk = 0;
  uint64_t itemCount = 0;
  double percentOfDisk = 0.0;
  std::string color;
  std::string icon;
  Bucket bucket = Bucket::Kept;
  std::vector<std::string> paths;
};

struct Overview {
  uint64_t safeBytes = 0;
  uint64_t worthBytes = 0;
  uint64_t keptBytes = 0;
  uint64_t outsideBytes = 0;
  std::vector<Category> categories;
};

struct ScanSummary {
  std::string root;
  std::string rootLabel;
  int64_t scannedAt = 0;
  uint64_t totalLogical = 0;
  uint64_t totalOnDisk = 0;
  uint64_t totalItems = 0;
  uint64_t permissionDenied = 0;
  bool fdaNeeded = false;
  VolumeInfo volume;
  Overview overview;
};

// Each writes one JSON value in the writer's layout (compact or indented).
void write_json(JsonWriter& w, const Category& c);
void write_json(JsonWriter& w, const Overview& o);
void write_json(JsonWriter& w, const ScanSummary& s);

std::string write_scan_summary(const ScanSummary& s);  // compact
std::string write_scan_summary_pretty(const ScanSummary& s);

}  // namespace qv
