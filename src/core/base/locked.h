#pragma once
// Locks that clang's thread-safety analysis can follow (thread_annotations.h):
// the standard mutex carries no annotations, so the code locks through these
// thin wrappers instead.
//
// A value behind its own lock: Locked<T>. The value is reachable only
// through a Held guard, which holds the lock for as long as it lives:
//   Held index(scan.scan_index);   // held until `index` goes away
//   index->entries ...
// Name the guard: the analysis sees the locks that a named guard takes (the
// order of AppScan's locks included), not those of a temporary.
//
// A plain lock beside the data it guards: Mutex, with MutexLock as its guard
// and the data marked QV_GUARDED_BY.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/base/thread_annotations.h"

namespace qv {

class QV_CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() QV_ACQUIRE() { mu_.lock(); }
  void unlock() QV_RELEASE() { mu_.unlock(); }
  bool try_lock() QV_TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mu_;
};

// Holds a Mutex from its construction until unlock() or its end.
class QV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) QV_ACQUIRE(m) : lock_(m.mu_) {}
  // Takes over a lock the caller has just taken.
  struct Adopt {};
  MutexLock(Mutex& m, Adopt) QV_REQUIRES(m) : lock_(m.mu_, std::adopt_lock) {}
  ~MutexLock() QV_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() QV_RELEASE() { lock_.unlock(); }

  // Sleeps on `cv` until notified (or woken spuriously), the lock given up
  // meanwhile and held again on return.
  void wait(std::condition_variable& cv) { cv.wait(lock_); }
  // The same, until `deadline` at the latest; answers false once it passed.
  template <typename Clock, typename Duration>
  bool wait_until(std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& deadline) {
    return cv.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

template <typename T>
class Held;

template <typename T>
class QV_CAPABILITY("mutex") Locked {
 private:
  friend class Held<T>;
  std::mutex mu_;
  T value_{};
};

template <typename T>
class QV_SCOPED_CAPABILITY Held {
 public:
  explicit Held(Locked<T>& l) QV_ACQUIRE(l) : locked_(l) { locked_.mu_.lock(); }
  ~Held() QV_RELEASE() { locked_.mu_.unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  T* operator->() const { return &locked_.value_; }
  T& operator*() const { return locked_.value_; }

 private:
  Locked<T>& locked_;
};

}  // namespace qv
