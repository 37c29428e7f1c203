#pragma once
// Media kinds by extension, file-name pieces and the folder that receives a
// compressed copy. Names and folders of paths come from core/path_text.h.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/path_text.h"

namespace qv {

enum class MediaKind { Photo, Video, Other };
const char* media_kind_text(MediaKind k);  // "photo", "video", "other"

// Stem and extension of a file name: the text before and after its last ".";
// a name without ".", or whose only "." is its first character, is its own
// stem and has no extension.
std::string stem_of(std::string_view name);
std::optional<std::string> extension_of(std::string_view name);

MediaKind media_kind(std::string_view path);

// The source's folder, or its "Compressed" sub-folder (created) when
// keepOriginals is set. Answers the folder, or an error text.
struct OutputDir {
  bool ok = false;
  std::string folder;  // on success
  std::string error;   // otherwise
};
OutputDir compress_output_dir(std::string_view source, bool keepOriginals);

// The photo format a source becomes: "jpg", "png", "webp" or "heic".
std::string photo_target(std::string_view source, std::string_view photoFormat);

}  // namespace qv
