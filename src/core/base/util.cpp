/*
 * Small shared helpers: system error text, UTF-8 checking and repair, ICU-based lowering and
 * trimming, clocks, random identifiers, and whole-file reading and atomic writing. The text
 * helpers take raw bytes and never fail. The file helpers report failure as the system's text
 * inside a Result, and read_file drops that text. write_file_atomic names its temporary file with
 * new_uuid, so it needs the random source too.
 */
#include "core/base/util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "core/base/system_io.h"

namespace qv {

std::string os_error_text(int err) {
  char buf[256];
  const char* msg = strerror_r(err, buf, sizeof buf);
  // The result holds both the system's message and the number.
  return fmt::format("{} (os error {})", msg, err);
}

bool is_valid_utf8(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  // Measured only, with no buffer: valid input ends with the "did not fit" status (or an
  // unterminated or plain success for empty input), while invalid bytes give an error status.
  u_strFromUTF8(nullptr, 0, &len, s.data(), static_cast<int32_t>(s.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
         U_SUCCESS(status);
}

// Valid sequences are copied unchanged; each invalid part becomes one replacement character, so
// the result is always valid UTF-8.
std::string utf8_lossy(std::string_view s) {
  // Fast path: plain ASCII or already valid.
  bool ascii = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t n = 0;
    auto cont = [&](size_t k) {
      return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    // The lead and second-byte ranges leave out overlong forms (C0, C1, E0 below A0, F0 below 90),
    // surrogates (ED from A0) and values past the Unicode range (F4 from 90, and F5 up).
    if (c >= 0xC2 && c <= 0xDF && cont(1)) n = 2;
    else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      if (!(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0)) n = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      if (!(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90)) n = 4;
    }
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // One replacement per maximal invalid subpart: skip continuation bytes
      // that could have belonged to this lead byte.
      size_t skip = 1;
      if (c >= 0xC2 && c <= 0xF4) {
        // For example "E0 80 80" gives three replacements, since 80 cannot follow E0, while "E2
        // 82" at the end of the text gives one for both bytes.
        size_t want = c <= 0xDF ? 2 : c <= 0xEF ? 3 : 4;
        while (skip < want && cont(skip)) {
          const auto b = static_cast<unsigned char>(s[i + skip]);
          if (skip == 1 && ((c == 0xE0 && b < 0xA0) || (c == 0xED && b >= 0xA0) ||
                            (c == 0xF0 && b < 0x90) || (c == 0xF4 && b >= 0x90)))
            break;
          ++skip;
        }
      }
      i += skip;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_ascii(std::string_view s) {
  // Eight bytes at a time: the scan asks it of every name.
  uint64_t bits = 0;
  size_t k = 0;
  for (; k + 8 <= s.size(); k += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + k, 8);
    bits |= w;
  }
  for (; k < s.size(); ++k) bits |= static_cast<unsigned char>(s[k]);
  // Any byte with its high bit set leaves that bit in the OR of all words, whatever its position
  // in a word.
  return (bits & 0x8080808080808080ull) == 0;
}

std::string to_lower_unicode(std::string_view s) {
  // ASCII text skips ICU; the root locale keeps the lowering from depending on the user's
  // language.
  if (is_ascii(s)) return ascii_lower(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_lower_char(c);
  return out;
}

std::string trim_unicode(std::string_view s) {
  // Walked as UTF-8 from both ends; a byte that is not part of a valid
  // sequence is no white space, so the bytes kept are exactly the original's.
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t start = 0, end = n;
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(b, next, end, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    start = next;
  }
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(b, start, prev, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = prev;
  }
  // Text that is all white space leaves start equal to end and gives an empty string.
  return std::string(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

int64_t now_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

uint64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds scaled to nanoseconds plus the nanosecond part; only differences between readings mean
  // anything.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::string new_uuid() {
  unsigned char b[16];
  if (!random_bytes(b, sizeof b)) std::abort();  // no random source: an internal fault
  // Sets the version nibble to 4 and the variant bits to binary 10, as a random UUID requires.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout of 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

Result<std::string> read_regular_file(const std::string& path, size_t cap) {
  if (has_nul(path)) return fail(os_error_text(EINVAL));
  // O_NONBLOCK keeps the open from waiting on a FIFO; such a file is then refused by the type
  // checks below before any read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  // Every failure after the open goes through here so the descriptor is closed.
  auto failed = [fd](std::string text) {
    ::close(fd);
    return fail(std::move(text));
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return failed(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return failed(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return failed(kNotRegularFile);
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > cap) return failed(kFileTooLarge);
  std::string out;
  // The length as it was at the open; a file that grows since is read on up
  // to the cap, one that shrinks is taken as it ends.
  const size_t expected = static_cast<size_t>(st.st_size);
  try {
    // A size of 0 does not prove the file empty, so such a file is still read, starting with a
    // buffer of at most 4096 bytes.
    out.resize(expected > 0 ? expected : std::min<size_t>(cap, 4096));
  } catch (const std::bad_alloc&) {
    return failed(kFileTooLarge);
  }
  size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // Full: one byte past the cap proves the file too large.
      if (got > cap) return failed(kFileTooLarge);
      try {
        // Example with cap 5000 and a reported size of 0: the buffer grows 4096, then 5001; if
        // that fills too, got is 5001, above the cap, and the read fails as too large.
        out.resize(std::min(cap + 1, std::max<size_t>(got * 2, 4096)));
      } catch (const std::bad_alloc&) {
        return failed(kFileTooLarge);
      }
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(os_error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A final check for a read that ended with more than cap bytes.
  if (got > cap) return fail(kFileTooLarge);
  out.resize(got);
  return out;
}

std::optional<std::string> read_file(const std::string& path, size_t cap) {
  auto r = read_regular_file(path, cap);
  // Every failure, whatever its cause, becomes an empty optional.
  if (!r) return std::nullopt;
  return std::move(*r);
}

Result<void> write_file_atomic(const std::string& path, std::string_view content) {
  auto failed = [](int e) { return fail(os_error_text(e)); };
  if (has_nul(path)) return failed(EINVAL);
  // The temporary file sits beside the target, so the rename stays on one file system; the process
  // id and part of a random identifier keep the name unique, and O_EXCL refuses one that already
  // exists.
  std::string tmp = fmt::format("{}.tmp-{}-{}", path, getpid(), new_uuid().substr(0, 8));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  size_t off = 0;
  while (off < content.size()) {
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return failed(e);
    }
    off += static_cast<size_t>(n);
  }
  // The data is flushed to disk before the rename, so the target's name never points at content
  // not yet written.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return failed(e);
  }
  // rename replaces the target in one step: readers see either the old file or the new one whole,
  // and a failure leaves the old one and removes the temporary file.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return failed(e);
  }
  return {};
}

}  // namespace qv
