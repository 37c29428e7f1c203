// list_apps over 200 application bundles of 500 files each.
//   build/bench/apps_bench [ROUNDS] [FIXTURE]   (default 5, bench/fixtures/apps-200)
// Makes the fixture once (git-ignored): FIXTURE/Applications/App000.app ...
// and an empty home folder FIXTURE/home, which HOME points to for the run, so
// the leftover candidates are looked up there and nowhere else.
// Then, with a warm cache:
//  - without a scan (every bundle measured): against `du -s` of the same 200
//    bundles; target at most 1.5x;
//  - after an in-process scan of FIXTURE/Applications (sizes from the index):
//    target under 50 ms.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/apps/apps.h"
#include "core/base/process.h"
#include "core/scanner/scan.h"
#include "core/base/settings.h"

using Clock = std::chrono::steady_clock;

namespace {

// Each bundle holds one Info.plist plus kFiles - 1 data files, so kFiles counts every file in a
// bundle; kApps also sets how many paths are handed to du below.
constexpr int kApps = 200;
constexpr int kFiles = 500;

// Creates or truncates the file at mode 0644 and writes it in a single write call; a short write
// counts as failure just like a failed open, and the descriptor is closed either way.
bool write_file(const std::string& p, const std::string& content) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  return ok;
}

// Folder creation errors are not checked here; a missing folder surfaces as the next failed
// write_file, which stops generation and returns false.
bool generate(const std::string& root) {
  const std::string apps = root + "/Applications";
  std::error_code ec;
  std::filesystem::create_directories(apps, ec);
  ::mkdir((root + "/home").c_str(), 0755);
  // Every length picked below lies in 0..12288, so the substr never runs past this buffer.
  std::string buf(12288, 'q');
  long made = 0;
  for (int a = 0; a < kApps; ++a) {
    char name[32];
    // Gives App000 through App199, the same names main later builds for the du arguments.
    std::snprintf(name, sizeof name, "App%03d", a);
    const std::string b = apps + "/" + name + ".app";
    for (const char* d : {"", "/Contents", "/Contents/MacOS", "/Contents/Resources", "/Contents/Frameworks"})
      ::mkdir((b + d).c_str(), 0755);
    // Each bundle gets its own identifier, e.g. com.example.App007 for a == 7.
    std::string plist = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n<key>CFBundleIdentifier</key>"
                        "<string>com.example." + std::string(name) +
                        "</string>\n<key>CFBundleShortVersionString</key><string>1.0</string>\n</dict></plist>\n";
    if (!write_file(b + "/Contents/Info.plist", plist)) return false;
    // f starts at 1 because Info.plist is the first file; made runs across all bundles, so sizes
    // keep changing from one bundle to the next.
    for (int f = 1; f < kFiles; ++f, ++made) {
      // Spreads files over three folders by f % 3: f == 1 goes to Resources, 2 to Frameworks, 3 to
      // MacOS, and so on.
      const char* sub = f % 3 == 0 ? "/Contents/MacOS/" : f % 3 == 1 ? "/Contents/Resources/" : "/Contents/Frameworks/";
      // Size in 0..12288: made 0 gives 0 bytes, 1 gives 7919, 2 gives 15838 % 12289 = 3549.
      size_t len = static_cast<size_t>((made * 7919) % 12289);
      if (!write_file(b + sub + "f" + std::to_string(f) + ".dat", buf.substr(0, len))) return false;
    }
  }
  std::printf("made %d bundles of %d files under %s\n", kApps, kFiles, apps.c_str());
  // The marker is written last, so its presence means every earlier write succeeded; an
  // interrupted run leaves no marker and is regenerated, with O_TRUNC overwriting old files.
  return write_file(root + "/.complete", "");
}

// Sorts the round times and takes index size / 2, the upper middle value for an even count (4
// rounds give t[2]); callers must pass rounds of at least 1.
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

// Discards every event run_scan emits, so only the scan work is on the clock.
class NoEvents : public qv::EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace

int main(int argc, char** argv) {
  // Clamped to at least 1 so median_ms always has an element to return.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string root = argc > 2 ? argv[2] : "bench/fixtures/apps-200";
  struct stat st;
  if (::stat((root + "/.complete").c_str(), &st) != 0 && !generate(root)) {
    std::perror("generate");
    return 1;
  }
  // Turns the fixture path absolute, so HOME, the applications setting and the du arguments do not
  // depend on the working folder.
  char* abs = ::realpath(root.c_str(), nullptr);
  const std::string base = abs;
  std::free(abs);
  const std::string apps = base + "/Applications";
  ::setenv("HOME", (base + "/home").c_str(), 1);
  // Copies the current settings and replaces only the application folders before any list_apps
  // call reads them.
  qv::Settings s = qv::settings();
  s.applications = {apps};
  s.applications_set = true;
  qv::set_settings(s);

  // -s prints one total per bundle and -B1 reports bytes, one argument per bundle.
  std::vector<std::string> du_args{"-s", "-B1"};
  for (int a = 0; a < kApps; ++a) {
    char name[32];
    std::snprintf(name, sizeof name, "/App%03d.app", a);
    du_args.push_back(apps + name);
  }

  qv::AppScan empty;
  // Both the list and du run once untimed first, so each timed loop starts with the same warm
  // cache.
  std::vector<qv::AppInfo> list = qv::list_apps(empty);  // warms the cache
  (void)qv::run_process("du", du_args);
  const double t_ours = median_ms(rounds, [&] { list = qv::list_apps(empty); });
  qv::RunResult du;
  const double t_du = median_ms(rounds, [&] { du = qv::run_process("du", du_args); });
  // Only the last du round's result is kept and checked.
  if (!du.success()) {
    std::fprintf(stderr, "du failed: %s%s\n", du.spawn_error.c_str(), du.err.c_str());
    return 1;
  }
  uint64_t sum = 0;
  for (const auto& a : list) sum += a.bundleBytes;
  std::printf("list_apps, no scan: %8.1f ms  %zu apps, %llu bundle bytes\n", t_ours, list.size(),
              static_cast<unsigned long long>(sum));
  std::printf("du -s of the same:  %8.1f ms\n", t_du);
  // Above 1 means list_apps is slower: 30 ms against 25 ms gives 1.20x, which meets the 1.5x
  // target.
  const double ratio = t_ours / t_du;
  std::printf("ratio %.2fx (target: at most 1.5x) -> %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");

  qv::AppScan scanned;
  NoEvents events;
  // The scan covers only the Applications folder, which fills the index that list_apps reads sizes
  // from on the next pass.
  auto r = qv::run_scan(apps, scanned, events);
  if (!r) {
    std::fprintf(stderr, "scan failed: %s\n", r.error().c_str());
    return 1;
  }
  const double t_indexed = median_ms(rounds, [&] { list = qv::list_apps(scanned); });
  sum = 0;
  for (const auto& a : list) sum += a.bundleBytes;
  std::printf("list_apps, scanned: %8.1f ms  %zu apps, %llu bundle bytes (target: under 50 ms) -> %s\n", t_indexed,
              list.size(), static_cast<unsigned long long>(sum), t_indexed < 50 ? "met" : "MISSED");
  return 0;
}
