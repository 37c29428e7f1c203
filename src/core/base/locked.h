#pragma once
// A value behind its own lock. The value is reachable only through `lock()`,
// which hands it out together with the held lock:
//   auto index = scan.scan_index.lock();   // held until `index` goes away
//   index->entries ...

#include <mutex>

namespace qv {

template <typename T>
class Locked {
 public:
  class Guard {
   public:
    explicit Guard(Locked& l) : lock_(l.mu_), value_(&l.value_) {}
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    // Gives the lock back early; the guard must not be used afterwards.
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mu_;
  T value_{};
};

}  // namespace qv
