#pragma once
// Small helpers shared by every subsystem: error texts, UTF-8 repair, time,
// random identifiers, saturating sums and whole-file reads and writes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/path_text.h"  // path_join and the other helpers of path text
#include "core/base/result.h"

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

// The one way a file is read whole. Only a regular file is read: the file is
// opened without waiting, so that a FIFO put where a file belongs never
// blocks (O_NONBLOCK changes nothing for a regular file), and its type is
// checked on the open descriptor, so that a link to a device or a pipe is
// refused rather than read without end. No more than `cap` bytes are taken:
// a file that holds more (checked by its length, then by what is read, since
// kernel files report length 0) is refused whole.
// Fails with the system's error text (a folder with EISDIR's), or with one of:
inline constexpr const char* kNotRegularFile = "Not a regular file";
inline constexpr const char* kFileTooLarge = "The file is too large";
Result<std::string> read_regular_file(const std::string& path, size_t cap);

// The caps of the kinds of files read whole; each kind's own reader names
// its cap next to its format.
// The program's data files: far beyond the most they hold when written by
// the program (500 events, 50 batches, 40 snapshots).
inline constexpr size_t kDataFileCap = size_t{256} << 20;

// read_regular_file as an optional: nothing when the file cannot be read.
std::optional<std::string> read_file(const std::string& path, size_t cap = kDataFileCap);
// Writes the whole content to a temporary file in the same folder and renames
// it over the target, so readers see the old file or the new one, never a part.
// Fails with the system's error text.
Result<void> write_file_atomic(const std::string& path, std::string_view content);

}  // namespace qv
