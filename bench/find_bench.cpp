// Search speed: find_files through the dispatcher, in-process, over a flat
// list of 1,000,000 files (and their folders) with varied names, for a table
// of queries; beside each, a bare single-threaded substring loop over the
// same lower-cased names as the floor.
// Run: build/bench/find_bench [FILES] [ROUNDS] [ONLY]  (ONLY: run the queries whose label contains it)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/commands/dispatcher.h"
#include "core/base/json.h"
#include "core/model/index.h"
#include "core/base/util.h"
#include "memory_index.h"

using Clock = std::chrono::steady_clock;

namespace {

// Root path of the in-memory index; nothing under it exists on disk.
const char kRoot[] = "/qv-find-bench/Users/alice";

const char* const kWords[] = {
    "report",  "invoice", "photo",   "holiday", "budget",  "draft",   "final",   "backup",  "notes",   "summary",
    "project", "design",  "meeting", "scan",    "export",  "archive", "client",  "sample",  "test",    "build",
    "render",  "frame",   "track",   "album",   "cover",   "letter",  "resume",  "paper",   "slide",   "chart",
    "data",    "table",   "index",   "module",  "widget",  "helper",  "config",  "cache",   "session", "user",
    "order",   "payment", "receipt", "ticket",  "travel",  "family",  "party",   "garden",  "kitchen", "music",
    "video",   "clip",    "movie",   "series",  "episode", "lesson",  "course",  "chapter", "book",    "story",
    "script",  "layout",  "sketch",  "model",   "mesh",    "texture", "shader",  "sound",   "voice",   "memo",
    "plan",    "route",   "map",     "survey",  "result",  "score",   "level",   "stage",   "world",   "city",
    "north",   "south",   "winter",  "summer",  "spring",  "autumn",  "monday",  "friday",  "sunrise", "sunset",
    "river",   "mountain", "forest", "island",  "bridge",  "tower",   "castle",  "harbor",  "market",  "office",
};
// Counted from the array, so adding words needs no other change.
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

struct ExtShare {
  const char* ext;
  int weight;
};
// The weights add up to 100, so each one is the percentage of names with that extension; dat is
// the most common at 20.
const ExtShare kExts[] = {{"jpg", 10}, {"png", 6}, {"pdf", 6},  {"txt", 8},  {"js", 10}, {"ts", 6},  {"json", 8},
                          {"md", 4},   {"mp4", 2}, {"mov", 1},  {"zip", 2},  {"dat", 20}, {"log", 7}, {"heic", 3},
                          {"docx", 2}, {"xlsx", 2}, {"c", 2},   {"h", 1}};

// A fixed nonzero seed, so every run builds the same names and sizes.
uint64_t rng_state = 0x9E3779B97F4A7C15ull;
// An xorshift step of three shift-and-xor operations; a nonzero state never becomes zero.
uint64_t next_rand() {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return rng_state;
}

// Builds word, separator, word, an optional rare word, a number from 0 to 9999 and an extension,
// e.g. report_budget4821.pdf.
std::string file_name(size_t n) {
  std::string s;
  const char* a = kWords[next_rand() % kWordCount];
  const char* b = kWords[next_rand() % kWordCount];
  uint64_t r = next_rand();
  s = a;
  // The words are all lower case, so this capitalises the first letter of about one name in five.
  if (r % 5 == 0) s[0] = static_cast<char>(s[0] - 'a' + 'A');  // some names differ from their lower case
  // r % 3 picks '_', '-' or ' ' (indices 0 to 2); e.g. r == 7 gives '-'.
  s += "_-  "[r % 3];
  s += b;
  // True for n = 7, 50007, 100007 and so on, which is 20 names in 1,000,000.
  if (n % 50000 == 7) s += "_zanzibar";  // the rare word
  s += std::to_string(r % 10000);
  int total = 0;
  for (const auto& e : kExts) total += e.weight;
  // pick lies in 0..99; the loop subtracts weights until one exceeds pick, e.g. 12 passes jpg (10)
  // leaving 2, then 2 < 6 selects png; since the weights sum to total, one extension is always
  // chosen.
  int pick = static_cast<int>((r >> 20) % static_cast<uint64_t>(total));
  for (const auto& e : kExts) {
    if (pick < e.weight) {
      s += '.';
      s += e.ext;
      break;
    }
    pick -= e.weight;
  }
  return s;
}

// root / f0000..f0999 / g00..g49 / 20 files: 1,000 + 50,000 folders, 1,000,000 files.
void build(qv::AppScan& scan, size_t files) {
  // Filling stops as soon as `files` entries exist, so the last leaf and middle folders may be
  // partial.
  qv::bench::MemoryIndex index(kRoot);
  size_t made = 0;
  for (int t = 0; made < files; ++t) {
    // Node 0 is the root created by the MemoryIndex constructor.
    qv::NodeId top = index.add(0, "Folder " + std::to_string(t), true);
    for (int m = 0; m < 50 && made < files; ++m) {
      qv::NodeId mid = index.add(top, kWords[next_rand() % kWordCount] + std::to_string(m), true);
      for (int f = 0; f < 20 && made < files; ++f, ++made) {
        const std::string name = file_name(made);
        // Logical size lies in 1000..5000999, and the disk size rounds it up to a multiple of
        // 4096, e.g. 5000 becomes 8192.
        const uint64_t logical = 1000 + next_rand() % 5000000;
        index.add(mid, name, false, logical, (logical + 4095) / 4096 * 4096);
      }
    }
  }
  // install is rvalue-qualified, so the index is moved in and cannot be used afterwards.
  std::move(index).install(scan, "alice");
}

struct Stats {
  double median, p95;
};
// The vector is taken by value, so sorting leaves the caller's copy alone; p is the 1-based
// nearest rank, e.g. 40 rounds give (3800 + 99) / 100 = 38, i.e. ms[37], clamped to 1..size.
Stats stats(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  size_t p = (ms.size() * 95 + 99) / 100;
  return {ms[ms.size() / 2], ms[std::min(ms.size(), std::max<size_t>(p, 1)) - 1]};
}

}  // namespace

int main(int argc, char** argv) {
  const size_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;
  // An empty filter matches every label, because find("") returns 0.
  const std::string only = argc > 3 ? argv[3] : "";
  qv::CommandContext ctx;
  ctx.scan = std::make_shared<qv::AppScan>();
  auto t0 = Clock::now();
  build(*ctx.scan, files);
  // The count covers folders as well as files: 1,000 + 50,000 + 1,000,000 with the defaults.
  size_t entries = qv::Held(ctx.scan->find_index)->size();
  std::printf("flat list: %zu entries (%zu files), built in %.0f ms\n", entries, files,
              std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

  struct Query {
    const char* label;
    const char* args;
    const char* floor_needle;  // what the bare loop looks for
  };
  // The kind query has no floor needle, and ext:jpg is floored by the substring ".jpg".
  const Query queries[] = {
      {"rare word \"zanzibar\"", R"({"query":"zanzibar","limit":500,"kind":null})", "zanzibar"},
      {"common word \"report\"", R"({"query":"report","limit":500,"kind":null})", "report"},
      {"single letter \"e\"", R"({"query":"e","limit":500,"kind":null})", "e"},
      {"\"ext:jpg\"", R"({"query":"ext:jpg","limit":500,"kind":null})", ".jpg"},
      {"kind images, empty query", R"({"query":"","limit":500,"kind":"images"})", nullptr},
      {"no match \"qqxjz\"", R"({"query":"qqxjz","limit":500,"kind":null})", "qqxjz"},
  };
  std::printf("\n%-28s %8s %10s %10s %12s\n", "query", "hits", "median ms", "p95 ms", "floor ms");
  bool met = true;
  for (const auto& q : queries) {
    if (std::string(q.label).find(only) == std::string::npos) continue;
    const qv::Json payload = qv::Json::parse(q.args);
    std::vector<double> ms;
    qv::Outcome reply;
    for (int r = 0; r < rounds; ++r) {
      auto a = Clock::now();
      qv::dispatch_command(ctx, "find_files", &payload, reply);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    // Hits are taken from the last reply only, as the size of its parsed JSON.
    size_t hits = qv::Json::parse(reply.text).size();
    Stats s = stats(ms);
    std::string floor = "-";
    // The floor is measured only when no filter is given.
    if (q.floor_needle && only.empty()) {
      // The floor: one thread, one substring test per entry, nothing else.
      std::vector<double> fl;
      size_t found = 0;
      // Holds the find list for the whole floor measurement.
      qv::Held held(ctx.scan->find_index);
      // Gives the list with lower-cased names; each name_lower(i) is read in place.
      const qv::NamedFindList& find = held->ensure_named();
      const size_t nlen = std::strlen(q.floor_needle);
      for (int r = 0; r < rounds; ++r) {
        found = 0;
        auto a = Clock::now();
        for (size_t i = 0; i < find.size(); ++i) {
          std::string_view name = find.name_lower(i);
          // memmem finds a needle anywhere in the name, one test per entry.
          if (::memmem(name.data(), name.size(), q.floor_needle, nlen)) ++found;
        }
        fl.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
      }
      if (found == SIZE_MAX) std::puts("");  // keep the loop
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", stats(fl).median);
      floor = buf;
    }
    std::printf("%-28s %8zu %10.2f %10.2f %12s\n", q.label, hits, s.median, s.p95, floor.c_str());
    // A single query over 10 ms at p95 makes the target missed.
    met = met && s.p95 <= 10.0;
  }
  std::printf("\ntarget: p95 at most 10 ms for every query (%s)\n", met ? "met" : "MISSED");
  return 0;
}
