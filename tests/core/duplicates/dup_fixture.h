#pragma once
// Helpers for the duplicate finder's tests: files of given bytes, times and
// the BLAKE3 digest of a file's whole contents as b3sum prints it.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include <blake3.h>

#include "support/temp_home.h"

namespace qv::test {

// n pseudo-random bytes that depend on the seed only.
inline std::string random_bytes(size_t n, uint64_t seed) {
  std::string out(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

inline void set_mtime(const std::string& path, int64_t secs) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(secs);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

inline std::string write_file(const std::string& path, const std::string& bytes, int64_t mtime) {
  write_text(path, bytes);
  set_mtime(path, mtime);
  return path;
}

inline std::string blake3_hex(const std::string& bytes) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  uint8_t d[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&h, d, sizeof d);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace qv::test
