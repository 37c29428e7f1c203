#pragma once
// The page's files, compiled into the executable as raw Brotli streams. The
// table is generated at build time from the page build's output.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/…"
  std::size_t path_len;
  const unsigned char* data;  // raw Brotli stream
  std::size_t data_len;
};

// The generated table, in path order.
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

// The entry of exactly this path, or null.
const EmbeddedFile* find_embedded(std::string_view path);

// The plain bytes of an entry; nothing when the stream is damaged.
std::optional<std::string> decompress_embedded(const EmbeddedFile& f);

// The plain bytes for a request path ("/" means the entry page); nothing for a
// path that is not in the table. Never touches the file system.
std::optional<std::string> embedded_bytes(std::string_view request_path);

// The content type by file extension (HTML page, script, stylesheet, SVG image...).
std::string_view content_type_for(std::string_view path);

}  // namespace qv
