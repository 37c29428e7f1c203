/*
 * Registers the three compression commands; each one reads its arguments from Args and answers
 * with the result of the matching batch function, written as JSON.
 */
#include "core/compress/commands.h"

#include "core/compress/batch.h"
#include "core/base/dispatch.h"

namespace qv {

void register_compress_commands(CommandTable& t) {
  t.add("compress_files", [](CommandContext&, Args& a) {
    auto paths = a.text_list("paths");
    auto videoQuality = a.text("videoQuality");
    auto photoFormat = a.text("photoFormat");
    bool keepOriginals = a.boolean("keepOriginals");
    return json_outcome(compress_files(paths, videoQuality, photoFormat, keepOriginals));
  });
  t.add("compress_stat_paths", [](CommandContext&, Args& a) {
    auto paths = a.text_list("paths");
    return json_outcome(compress_stat_paths(paths));
  });
  t.add("compress_ffmpeg_available", [](CommandContext&, Args&) {
    // A bare JSON boolean, written as text without the JSON writer.
    return Outcome::value(compress_ffmpeg_available() ? "true" : "false");
  });
}

}  // namespace qv
