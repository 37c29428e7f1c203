// size_on_disk of a large tree against `du -s` on the same tree.
//   build/bench/size_bench --generate DIR [FILES]   make the fixture tree
//   build/bench/size_bench DIR [ROUNDS]             time both, warm cache
// bench/size_bench.sh does both with the default fixture.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/paths.h"
#include "core/base/process.h"

using Clock = std::chrono::steady_clock;

namespace {

// Returns 1 on the first file that cannot be opened; a short write is only reported and generation
// carries on.
int generate(const std::string& root, long files) {
  // 20 top folders x 10 folders x N files, sizes from 0 to ~12 KB.
  const long per_dir = std::max(1L, files / 200);
  // Every length picked below lies in 0..12288, within this buffer.
  std::string buf(12288, 'q');
  long made = 0;
  ::mkdir(root.c_str(), 0755);
  // Both outer loops also stop once made reaches files.
  for (int a = 0; a < 20 && made < files; ++a) {
    std::string top = root + "/top" + std::to_string(a);
    ::mkdir(top.c_str(), 0755);
    for (int b = 0; b < 10 && made < files; ++b) {
      std::string dir = top + "/dir" + std::to_string(b);
      ::mkdir(dir.c_str(), 0755);
      // Integer division drops any remainder, so with 250 requested, per_dir is 1 and 200 files
      // are made; the printed count comes from made.
      for (long i = 0; i < per_dir && made < files; ++i, ++made) {
        std::string f = dir + "/file" + std::to_string(i) + ".dat";
        int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
          std::perror(f.c_str());
          return 1;
        }
        // made 0 gives 0 bytes, 1 gives 7919, 2 gives 3549.
        size_t len = static_cast<size_t>((made * 7919) % 12289);
        if (::write(fd, buf.data(), len) != static_cast<ssize_t>(len)) std::perror("write");
        ::close(fd);
      }
    }
  }
  std::printf("made %ld files under %s\n", made, root.c_str());
  return 0;
}

// Takes index size / 2 after sorting, the upper middle value for an even round count.
template <typename F>
double median_ms(int rounds, F&& f) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The generate mode needs a folder and defaults to 200,000 files, i.e. 1,000 per leaf folder.
  if (argc >= 3 && std::string(argv[1]) == "--generate")
    return generate(argv[2], argc > 3 ? std::atol(argv[3]) : 200000);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [ROUNDS] | --generate DIR [FILES]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  // Warm the cache for both.
  uint64_t ours = qv::size_on_disk(dir);
  // These untimed first runs warm the cache for both measurements; a du failure ends the run
  // before any timing.
  qv::RunResult du = qv::run_process("du", {"-s", "-B1", dir});
  if (!du.success()) {
    std::fprintf(stderr, "du failed: %s%s\n", du.spawn_error.c_str(), du.err.c_str());
    return 1;
  }
  const double t_ours = median_ms(rounds, [&] { ours = qv::size_on_disk(dir); });
  const double t_du = median_ms(rounds, [&] { du = qv::run_process("du", {"-s", "-B1", dir}); });

  std::printf("size_on_disk: %10.1f ms  %llu bytes\n", t_ours, static_cast<unsigned long long>(ours));
  // du's output already ends in a newline, so the format string adds none.
  std::printf("du -s:        %10.1f ms  %s", t_du, du.out.c_str());
  // Above 1 means size_on_disk is slower: 150 ms against 120 ms gives 1.25x, which meets the
  // target.
  const double ratio = t_ours / t_du;
  std::printf("ratio %.2fx (target: at most 1.5x) -> %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
  return 0;
}
