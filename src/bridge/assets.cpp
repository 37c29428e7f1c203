/*
 * Serves the page's files from the table compiled into the executable. A request path is matched
 * exactly to a table entry, whose Brotli stream is inflated in one call into a new string. The
 * content type is chosen separately, from the path's extension alone. Nothing here keeps state
 * between calls.
 */
#include "bridge/assets.h"

#include <brotli/decode.h>

#include <cstdint>

namespace qv {

const EmbeddedFile* find_embedded(std::string_view path) {
  // Linear scan comparing whole paths byte for byte, so "/Index.html" or a path carrying a query
  // string finds nothing.
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    const EmbeddedFile& f = kEmbeddedFiles[i];
    if (std::string_view(f.path, f.path_len) == path) return &f;
  }
  return nullptr;
}

std::optional<std::string> decompress_embedded(const EmbeddedFile& f) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  size_t avail_in = f.data_len;
  const uint8_t* next_in = f.data;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Decodes in 64 KiB chunks for as long as the decoder asks for more output room. All input is
  // given at once, so a truncated stream stops with a request for more input and is refused below.
  // Bytes left over after the stream's end are refused the same way.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buf[65536];
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
  }
  const bool ok = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> embedded_bytes(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  const EmbeddedFile* f = find_embedded(request_path);
  if (!f) return std::nullopt;
  return decompress_embedded(*f);
}

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},       {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},         {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".ico", "image/x-icon"},     {".json", "application/json"}, {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  };
  // Only the last path component is searched for a dot, so "/v1.2/LICENSE" has no extension. ASCII
  // case is ignored: "/assets/App.JS" gives text/javascript. Anything unmatched is
  // application/octet-stream.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot);
    for (const Kind& k : kinds) {
      if (ext.size() != k.ext.size()) continue;
      bool same = true;
      for (size_t i = 0; i < ext.size() && same; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == k.ext[i];
      }
      if (same) return k.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace qv
