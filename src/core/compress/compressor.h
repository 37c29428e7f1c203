#pragma once
// One source file of a compression batch into one new, smaller file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace qv {

struct CompressSettings {
  std::string videoQuality;  // "best", "balanced", anything else
  std::string photoFormat;   // "jpeg"/"jpg", "png", "webp", "heic", anything else
  bool keepOriginals = false;
  std::optional<std::string> ffmpeg;  // found once per batch
};

struct CompressItem {
  std::string path;
  std::optional<std::string> outPath;
  uint64_t before = 0;
  uint64_t after = 0;
  std::string status;   // "compressed", "kept", "error"
  std::string message;
};
void write_json(JsonWriter& w, const CompressItem& item);

CompressItem compress_one(const std::string& source, const CompressSettings& settings);

// The quality figures by videoQuality.
struct QualityFigures {
  const char* crf;
  const char* sips_jpeg;
  int jpeg;
};
QualityFigures quality_for(std::string_view videoQuality);

// The last line of ffmpeg's error output that is not blank, or "ffmpeg failed".
std::string ffmpeg_failure_message(std::string_view err_output);

}  // namespace qv
