#include <dirent.h>

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/monitor/proc_reader.h"
#include "core/base/util.h"

namespace qv {

namespace {

// The largest kernel file read: /proc/stat of a machine with thousands of
// processors stays well below it.
constexpr size_t kProcFileCap = size_t{4} << 20;

// Reads a small kernel file into `out`; false when it cannot be read.
bool read_small(const char* path, std::string& out) {
  auto text = read_file(path, kProcFileCap);
  if (!text) {
    out.clear();
    return false;
  }
  out = std::move(*text);
  return true;
}

}  // namespace

ProcReading read_proc(const std::string& root) {
  ProcReading r;
  std::string buf;
  if (read_small((root + "/stat").c_str(), buf)) r.stat = parse_proc_stat(buf);
  if (read_small((root + "/meminfo").c_str(), buf)) r.mem = parse_meminfo(buf);
  std::vector<uint32_t> pids;
  if (DIR* d = ::opendir(root.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const char* n = e->d_name;
      if (*n < '1' || *n > '9') continue;
      uint64_t v = 0;
      bool digits = true;
      for (const char* p = n; *p && digits; ++p) {
        if (*p < '0' || *p > '9') digits = false;
        else v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX) digits = false;
      }
      if (digits) pids.push_back(static_cast<uint32_t>(v));
    }
    ::closedir(d);
  }
  std::sort(pids.begin(), pids.end());
  // Each stat file costs a little kernel work; with a thousand processes
  // reading them side by side keeps the sample short.
  std::vector<ProcEntry> found(pids.size());
  std::vector<char> ok(pids.size(), 0);
  auto read_range = [&](size_t from, size_t to) {
    std::string path = root + "/";
    const size_t base = path.size();
    std::string text;
    for (size_t i = from; i < to; ++i) {
      path.resize(base);
      path += std::to_string(pids[i]);
      path += "/stat";
      if (read_small(path.c_str(), text) && parse_pid_stat(text, found[i])) ok[i] = 1;  // else ended meanwhile
    }
  };
  if (pids.size() < 256) {
    read_range(0, pids.size());
  } else {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pids.size(), 64),
                      [&](const tbb::blocked_range<size_t>& br) { read_range(br.begin(), br.end()); });
  }
  r.processes.reserve(pids.size());
  for (size_t i = 0; i < pids.size(); ++i)
    if (ok[i]) r.processes.push_back(std::move(found[i]));
  r.taken_ns = monotonic_ns();
  return r;
}

NetCounters read_net_counters(const std::string& root) {
  std::string buf;
  if (!read_small((root + "/net/dev").c_str(), buf)) return {};
  return parse_net_dev(buf);
}

std::optional<int64_t> read_boot_time(const std::string& root) {
  std::string buf;
  if (!read_small((root + "/stat").c_str(), buf)) return std::nullopt;
  return parse_proc_stat(buf).boot_time;
}

}  // namespace qv
