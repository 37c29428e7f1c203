#pragma once
// The compression batch, the description of picked files and the search for
// the video encoder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/compress/compressor.h"
#include "core/compress/media.h"
#include "core/base/json.h"

namespace qv {

struct CompressResult {
  std::vector<CompressItem> items;
  uint64_t savedBytes = 0;
  uint64_t beforeTotal = 0;
  uint64_t afterTotal = 0;
  bool ffmpegAvailable = false;
};
void write_json(JsonWriter& w, const CompressResult& r);

struct MediaStat {
  std::string path;
  uint64_t size = 0;
  MediaKind kind = MediaKind::Other;
  std::string name;
};
void write_json(JsonWriter& w, const MediaStat& m);

// The first candidate that starts and exits 0 with "-version", as written.
std::optional<std::string> find_ffmpeg();

CompressResult compress_files(const std::vector<std::string>& paths, const std::string& videoQuality,
                              const std::string& photoFormat, bool keepOriginals);
std::vector<MediaStat> compress_stat_paths(const std::vector<std::string>& paths);
bool compress_ffmpeg_available();

}  // namespace qv
