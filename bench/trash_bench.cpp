// Cost of a Trash run through the osascript stand-in, and of finding an item
// in a Trash of 20,000 entries.
//   build/bench/trash_bench [PATHS] [TRASH_ENTRIES]      (defaults 1000 and 20000)
// Everything happens under a fresh temporary HOME, which is removed at the end.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cleanup/restore_store.h"
#include "core/cleanup/trash.h"
#include "core/cleanup/trash_commands.h"
#include "core/base/process.h"
#include "core/base/settings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double self_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void touch(const std::string& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)::write(fd, "x", 1);
    ::close(fd);
  }
}

// Median of the runs of f, in milliseconds.
template <typename F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    t.push_back(ms_since(t0));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int paths = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int entries = argc > 2 ? std::atoi(argv[2]) : 20000;

  std::string tmpl = (fs::temp_directory_path() / "qv-trash-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const std::string root = tmpl, home = root + "/Users/alice", work = root + "/work";
  fs::create_directories(home + "/Library/Mail");
  fs::create_directories(home + "/.Trash");
  fs::create_directories(work);
  ::setenv("HOME", home.c_str(), 1);
  const std::string standins = fs::path(__FILE__).parent_path().parent_path() / "tests" / "standins";
  const std::string path = standins + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);
  qv::Settings s = qv::settings();
  s.trash_lookup_wait_ms = 0;
  s.trash_tool = standins + "/trash-tool";
  qv::set_settings(s);

  // 1. The stand-in on its own: one process per path, as the run starts them.
  const int probe = std::min(paths, 200);
  for (int i = 0; i < probe; ++i) touch(work + "/probe-" + std::to_string(i));
  auto t0 = Clock::now();
  for (int i = 0; i < probe; ++i) qv::run_process("osascript", {"-e", qv::trash_script(work + "/probe-" + std::to_string(i))});
  const double standin_ms = ms_since(t0) / probe;

  // 2. A whole run of `paths` files, each name twice among them so lookups have work.
  std::vector<std::string> list;
  for (int i = 0; i < paths; ++i) {
    std::string dir = work + "/d" + std::to_string(i % 10);
    fs::create_directories(dir);
    list.push_back(dir + "/item-" + std::to_string(i / 2) + ".txt");
    touch(list.back());
  }
  const double cpu0 = self_cpu_ms();
  t0 = Clock::now();
  auto run = qv::trash_paths(list);
  const double run_ms = ms_since(t0);
  const double cpu_ms = self_cpu_ms() - cpu0;
  if (!run || run->moved.size() != list.size()) {
    std::fprintf(stderr, "the run did not move everything: %s\n", run ? "" : run.error().c_str());
  }
  const double per_path = run_ms / paths;
  const double own = per_path - standin_ms;
  std::printf("trash_paths over %d paths: %.1f ms in all, %.2f ms per path\n", paths, run_ms, per_path);
  std::printf("  the stand-in alone (spawn + script check + move): %.2f ms per path\n", standin_ms);
  std::printf("  our own work: %.2f ms per path (wall minus stand-in), %.3f ms CPU per path\n", own, cpu_ms / paths);
  std::printf("  target: at most 5 ms of our own work per path -> %s\n", own <= 5.0 ? "met" : "MISSED");

  // 2b. The same run as a Trash command makes it: the batch is saved before
  // every move, in a restorable.json that already holds 49 batches of 1,000
  // items (about 11 MB).
  qv::Store full;
  for (int b = 0; b < 49; ++b) {
    qv::CleanupBatch batch;
    batch.id = "batch-" + std::to_string(b);
    for (int i = 0; i < 1000; ++i) {
      const std::string name = "some file with a longish name " + std::to_string(i) + ".txt";
      batch.items.push_back({work + "/Documents/projects/older/" + name, home + "/.Trash/" + name, name});
    }
    full.batches.push_back(std::move(batch));
  }
  fs::create_directories(home + "/Library/Application Support/Quorvanta");
  (void)qv::save_restore_store(full);
  const auto store_bytes = fs::file_size(qv::restore_store_path());
  for (const auto& p : list) touch(p);
  const double cpu1 = self_cpu_ms();
  t0 = Clock::now();
  qv::RunBatch live(0);
  auto kept = qv::trash_paths(list, &live);
  const bool saved = kept && live.finish(live.batch().items);
  const double kept_ms = ms_since(t0);
  const double kept_cpu = self_cpu_ms() - cpu1;
  const double kept_own = kept_ms / paths - standin_ms;
  std::printf("the same run keeping its batch in a %.1f MB restorable.json: %.2f ms per path%s\n",
              store_bytes / 1e6, kept_ms / paths, saved ? "" : " (the batch was not saved)");
  std::printf("  our own work: %.2f ms per path (wall minus stand-in), %.3f ms CPU per path\n", kept_own,
              kept_cpu / paths);
  // What reading and writing that store once costs, as any run that records a batch does.
  const double once_ms = median_ms(3, [&] { (void)qv::save_restore_store(qv::load_restore_store()); });
  std::printf("  of which reading and writing the store once: %.1f ms (%.2f ms per path)\n", once_ms,
              once_ms / paths);
  fs::remove_all(home + "/.Trash");

  // 3. locate_in_trash over a Trash of `entries` entries.
  fs::remove_all(home + "/.Trash");
  fs::create_directories(home + "/.Trash");
  const std::string trash = home + "/.Trash";
  for (int i = 0; i < entries; ++i) touch(trash + "/entry-" + std::to_string(i) + ".bin");
  const double miss = median_ms(15, [&] { (void)qv::locate_in_trash("/x/report.pdf", {}); });
  // Worst case: every entry matches the name and the 79 candidates are claimed.
  fs::remove_all(trash);
  fs::create_directories(trash);
  qv::ClaimedSet claimed;
  touch(trash + "/a.txt");
  claimed.insert(trash + "/a.txt");
  for (int k = 2; k <= entries; ++k) {
    std::string p = trash + "/a.txt " + std::to_string(k);
    touch(p);
    if (k <= 40) claimed.insert(p);
  }
  for (int k = 2; k <= 40; ++k) claimed.insert(trash + "/a " + std::to_string(k) + ".txt");
  std::string found;
  const double all_match = median_ms(15, [&] { found = qv::locate_in_trash("/x/a.txt", claimed); });
  const double hit = median_ms(15, [&] { (void)qv::locate_in_trash("/x/a.txt", {}); });
  std::printf("locate_in_trash, %d entries: first candidate %.3f ms, no match %.2f ms, every entry a match %.2f ms\n",
              entries, hit, miss, all_match);
  std::printf("  target: under 20 ms for a Trash of unrelated entries -> %s\n", miss < 20.0 ? "met" : "MISSED");
  std::printf("  (every entry a match needs one status call per entry; that case is bound by the system)\n");

  fs::remove_all(root);
  return found.empty();
}
