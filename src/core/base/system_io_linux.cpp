/*
 * Linux forms of the two calls: random bytes from getrandom and a pipe made close-on-exec by pipe2
 * in one step.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/system_io.h"

namespace qv {

bool random_bytes(void* out, size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  size_t got = 0;
  while (got < size) {
    // getrandom may fill fewer bytes than asked; the loop asks again for the rest, and an
    // interrupted call is retried.
    ssize_t n = ::getrandom(p + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

std::error_code cloexec_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

}  // namespace qv
