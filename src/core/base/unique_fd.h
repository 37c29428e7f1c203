#pragma once
// An open file descriptor that closes itself when it goes out of scope, so
// that every early return of the code that opened it closes it too.

#include <unistd.h>

#include <utility>

namespace qv {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor over (e.g. to close it and check the result).
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace qv
