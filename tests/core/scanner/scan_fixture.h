#pragma once
// Helpers for the scanner tests: an event sink that keeps what it is given
// (and can hold the scan thread at one event), fixture files of known size,
// and the order in which the file system lists a folder.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/events.h"
#include "support/temp_home.h"

namespace qv::test {

class CaptureSink : public EventSink {
 public:
  void emit(std::string_view name, std::string payload) override {
    std::unique_lock l(mu_);
    events_.emplace_back(std::string(name), payload);
    cv_.notify_all();
    if (!hold_on_.empty() && payload.find(hold_on_) != std::string::npos) {
      held_ = true;
      cv_.notify_all();
      cv_.wait(l, [&] { return !hold_on_.size(); });
    }
  }
  // Makes the emitting thread wait at the first event whose payload contains `text`.
  void hold_at(std::string text) {
    std::lock_guard l(mu_);
    hold_on_ = std::move(text);
  }
  void wait_held() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return held_; });
  }
  void release() {
    std::lock_guard l(mu_);
    hold_on_.clear();
    cv_.notify_all();
  }
  // Waits until an event of this name has arrived; answers its payload.
  std::string wait_for(const std::string& name) {
    std::unique_lock l(mu_);
    std::string out;
    cv_.wait(l, [&] {
      for (auto& [n, p] : events_)
        if (n == name) {
          out = p;
          return true;
        }
      return false;
    });
    return out;
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard l(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::string hold_on_;
  bool held_ = false;
};

// The size on disk the scanner gives a file: blocks x 512, else its length.
inline uint64_t disk_size(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  uint64_t b = static_cast<uint64_t>(st.st_blocks) * 512;
  return b ? b : static_cast<uint64_t>(st.st_size);
}

inline uint64_t length_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A folder's entry names in the order the file system lists them.
inline std::vector<std::string> listing_order(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

// The walk order below `dir`: depth first, each folder before its contents,
// listing order, no ".Trash", no links.
inline void walk_order(const std::string& dir, std::vector<std::string>& out) {
  for (const auto& n : listing_order(dir)) {
    if (n == ".Trash") continue;
    std::string p = dir + "/" + n;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    out.push_back(p);
    if (S_ISDIR(st.st_mode)) walk_order(p, out);
  }
}

inline void write_bytes(const std::string& path, size_t n) { write_text(path, std::string(n, 'x')); }

}  // namespace qv::test
