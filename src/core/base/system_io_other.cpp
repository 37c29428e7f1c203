/*
 * Portable forms of the two calls: random bytes from getentropy in blocks, and a pipe whose ends
 * are marked close-on-exec after it is made.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/base/system_io.h"

namespace qv {

bool random_bytes(void* out, size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    size_t n = std::min<size_t>(size, 256);  // getentropy's limit per call
    // Any failure of a block fails the whole fill, even with bytes already written.
    if (::getentropy(p, n) != 0) return false;
    p += n;
    size -= n;
  }
  return true;
}

std::error_code cloexec_pipe(int fds[2]) {
  if (::pipe(fds) != 0) return std::error_code(errno, std::generic_category());
  // On failure both ends are closed so neither leaks; errno is saved first because close may
  // change it.
  if (::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0) {
    int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::error_code(e, std::generic_category());
  }
  return {};
}

}  // namespace qv
