#pragma once
// Small helpers shared by every subsystem: error texts, UTF-8 repair, time,
// random identifiers, saturating sums and whole-file reads and writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qv {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);
bool is_valid_utf8(std::string_view s);

// Unicode lower case of UTF-8 text (full mapping).
std::string to_lower_unicode(std::string_view s);
// Trims Unicode white space (line breaks included) at both ends; the bytes
// in between are kept as they are, invalid UTF-8 included.
std::string trim_unicode(std::string_view s);
// ASCII letters lower-cased, every other byte as it is.
std::string ascii_lower(std::string_view s);
inline char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Whether every byte is below 0x80.
bool is_ascii(std::string_view s);

inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

inline uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}
inline uint64_t sat_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Current time in Unix seconds (UTC).
int64_t now_unix();
// The monotonic clock in nanoseconds (never set back; for elapsed times).
uint64_t monotonic_ns();

// A random version-4 UUID, 36 lower-case characters.
std::string new_uuid();

// Whole file as bytes; nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);
// Writes the whole content to a temporary file in the same folder and renames
// it over the target, so readers see the old file or the new one, never a part.
// Fails with the system's error text.
Result<void> write_file_atomic(const std::string& path, std::string_view content);

// Joins two path pieces with one "/".
std::string path_join(std::string_view a, std::string_view b);

}  // namespace qv
