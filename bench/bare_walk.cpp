// The floor for a scan: reads every folder of a tree and takes each entry's
// status on N threads, and keeps nothing (no index, no names, no paths
// beyond the folders still to read). scan_bench.py sets the scan's wall time
// beside it.
//
// Usage: bare_walk TREE [THREADS]   (default 8)
// Prints one line: entries, folders, entries whose status failed, seconds.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> todo;
  size_t busy = 0;  // folders taken and not finished yet
  bool done = false;
};

std::atomic<uint64_t> g_entries{0}, g_folders{0}, g_failed{0};

void read_folder(const std::string& path, std::vector<std::string>& subfolders) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    g_failed.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  g_folders.fetch_add(1, std::memory_order_relaxed);
  alignas(8) static thread_local char buf[1 << 16];
  uint64_t entries = 0, failed = 0;
  for (;;) {
    long n = ::getdents64(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf + off);
      off += d->d_reclen;
      const char* nm = d->d_name;
      if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
      struct stat st;
      if (::fstatat(fd, nm, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ++failed;
        continue;
      }
      ++entries;
      if (S_ISDIR(st.st_mode)) subfolders.push_back(path + "/" + nm);
    }
  }
  ::close(fd);
  g_entries.fetch_add(entries, std::memory_order_relaxed);
  g_failed.fetch_add(failed, std::memory_order_relaxed);
}

void worker(Queue& q) {
  std::vector<std::string> found;
  std::unique_lock lock(q.mu);
  for (;;) {
    q.cv.wait(lock, [&] { return q.done || !q.todo.empty(); });
    if (q.todo.empty()) return;
    std::string path = std::move(q.todo.back());
    q.todo.pop_back();
    ++q.busy;
    lock.unlock();
    found.clear();
    read_folder(path, found);
    lock.lock();
    --q.busy;
    for (auto& f : found) q.todo.push_back(std::move(f));
    if (!found.empty()) q.cv.notify_all();
    if (q.todo.empty() && q.busy == 0) {
      q.done = true;
      q.cv.notify_all();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_walk TREE [THREADS]\n");
    return 2;
  }
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
  auto t0 = std::chrono::steady_clock::now();
  Queue q;
  q.todo.emplace_back(argv[1]);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(worker, std::ref(q));
  for (auto& t : pool) t.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%llu entries, %llu folders, %llu failed, %.3f s\n",
              static_cast<unsigned long long>(g_entries.load()), static_cast<unsigned long long>(g_folders.load()),
              static_cast<unsigned long long>(g_failed.load()), secs);
  return 0;
}
