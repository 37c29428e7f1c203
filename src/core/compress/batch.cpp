/*
 * Runs a compression batch, describes picked files and looks for the ffmpeg executable.
 * compress_files searches for ffmpeg once, hands every path to compress_one with the same
 * settings, and sums the before and after sizes with saturating addition; the write_json overloads
 * turn the results into JSON.
 */
#include "core/compress/batch.h"

#include <sys/stat.h>

#include <chrono>

#include <fmt/format.h>

#include "core/base/activity.h"
#include "core/base/process.h"
#include "core/base/util.h"

namespace qv {

void write_json(JsonWriter& w, const CompressResult& r) {
  w.begin_object();
  w.key("items");
  write_json(w, r.items);
  w.field("savedBytes", r.savedBytes);
  w.field("beforeTotal", r.beforeTotal);
  w.field("afterTotal", r.afterTotal);
  w.field("ffmpegAvailable", r.ffmpegAvailable);
  w.end_object();
}

void write_json(JsonWriter& w, const MediaStat& m) {
  w.begin_object();
  w.field("path", m.path);
  w.field("size", m.size);
  w.field("kind", media_kind_text(m.kind));
  w.field("name", m.name);
  w.end_object();
}

std::optional<std::string> find_ffmpeg() {
  // Each candidate runs with -version under a ten-second limit, and the first that succeeds is
  // answered exactly as written.
  for (const char* candidate : {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "ffmpeg"}) {
    RunResult r = run_process(candidate, {"-version"}, {std::chrono::seconds(10)});
    if (r.success()) return std::string(candidate);
  }
  return std::nullopt;
}

bool compress_ffmpeg_available() { return find_ffmpeg().has_value(); }

CompressResult compress_files(const std::vector<std::string>& paths, const std::string& videoQuality,
                              const std::string& photoFormat, bool keepOriginals) {
  CompressResult res;
  CompressSettings s{videoQuality, photoFormat, keepOriginals, find_ffmpeg()};
  res.ffmpegAvailable = s.ffmpeg.has_value();
  res.items.reserve(paths.size());
  for (const auto& p : paths) {
    CompressItem it = compress_one(p, s);
    res.beforeTotal = sat_add(res.beforeTotal, it.before);
    res.afterTotal = sat_add(res.afterTotal, it.after);
    res.items.push_back(std::move(it));
  }
  // Saved bytes never go below zero: with 100 before and 120 after, savedBytes is 0 and no
  // activity is recorded.
  res.savedBytes = res.beforeTotal > res.afterTotal ? res.beforeTotal - res.afterTotal : 0;
  if (res.beforeTotal > res.afterTotal)
    record_activity("compress", "Compressed media", fmt::format("{} files", res.items.size()), res.savedBytes);
  return res;
}

std::vector<MediaStat> compress_stat_paths(const std::vector<std::string>& paths) {
  std::vector<MediaStat> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    MediaStat m;
    m.path = p;
    struct stat st{};
    // A path holding a NUL, or one stat cannot read, keeps size 0; stat follows links, so a link
    // reports its target's size.
    if (!has_nul(p) && ::stat(p.c_str(), &st) == 0) m.size = static_cast<uint64_t>(st.st_size);
    m.kind = media_kind(p);
    m.name = last_component(p).value_or(p);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace qv
