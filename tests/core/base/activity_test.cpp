/*
 * Tests of the activity log. record_activity adds an event to a JSON file in the test home's
 * application data folder, and load_activity_store and parse_activity_store read that file back
 * strictly. add_activity_event keeps the running givenBackTotal, and activity_summary turns a
 * store into totals, twelve weekly buckets and a trimmed event list. The log tests go through the
 * real file under home(). The summary tests hand in stores and a fixed kNow, so their month and
 * week boundaries are exact.
 */
#include <dirent.h>

#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "core/base/activity.h"
#include "core/base/util.h"
#include "support/temp_home.h"

using namespace qv;
using qv::test::home;
using qv::test::make_dirs;
using qv::test::read_text;
using qv::test::write_text;

namespace {

// 2024-03-14 12:00:00 UTC, a Thursday; its month starts 2024-03-01 00:00:00
// and its week (counted from the epoch) at 2024-03-14 00:00:00.
constexpr int64_t kNow = 1710417600;
// kWeekStart is exactly 2828 kWeek lengths after the epoch, and kNow lies 43200 s (12 h) into that
// week. kMonthStart is 1123200 s before kWeekStart, so the month begins inside the week two
// buckets back.
constexpr int64_t kMonthStart = 1709251200;
constexpr int64_t kWeekStart = 1710374400;
constexpr int64_t kWeek = 604800;

// Builds an event with a new id and a fixed detail. Callers choose kind, bytes and at, and pass a
// title only where they later identify events by it.
ActivityEvent ev(const char* kind, uint64_t bytes, int64_t at, std::string title = "t") {
  ActivityEvent e;
  e.id = new_uuid();
  e.kind = kind;
  e.title = std::move(title);
  e.detail = "d";
  e.bytes = bytes;
  e.at = at;
  return e;
}

// 8-4-4-4-12 lower-case hex digits, version 4, RFC 4122 variant.
bool is_v4_uuid(const std::string& id) {
  // Checks the 8-4-4-4-12 layout: positions 8, 13, 18 and 23 must be hyphens and every other
  // character lower-case hex, so upper-case ids fail.
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Index 14 holds the version digit, and index 19 the variant digit, which must be one of 8, 9, a
  // or b.
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

std::string data_dir() { return home() + "/Library/Application Support/Quorvanta"; }
std::string log_path() { return data_dir() + "/activity.json"; }

// Returns entry names other than . and .. in readdir order, or an empty list if the folder cannot
// be opened. Callers compare against a single name, so order does not matter.
std::vector<std::string> dir_names(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

}  // namespace

TEST(ActivityLog, RecordWritesTheIndentedFileWithANewEventFirst) {
  // The scan carries 4096 bytes but is not a reclaiming kind, so only the cleanup's 100 should
  // reach givenBackTotal below.
  record_activity("scan", "Scan completed", "alice \u00b7 3 items", 4096);
  record_activity("cleanup", "Moved items to Trash", "1 moved \u00b7 0 failed", 100);
  std::string text = read_text(log_path());
  ASSERT_FALSE(text.empty());
  // The writer leaves no trailing newline. The prefix check pins the two-space indented layout,
  // with events as the first key and id as the first field of the newest event.
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.rfind("{\n  \"events\": [\n    {\n      \"id\": \"", 0), 0u) << text;
  EXPECT_NE(text.find("\"detail\": \"alice \u00b7 3 items\""), std::string::npos);  // UTF-8, not escaped

  ActivityStore s = load_activity_store();
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].kind, "cleanup");
  EXPECT_EQ(s.events[1].kind, "scan");
  EXPECT_EQ(s.givenBackTotal, 100u);
  EXPECT_TRUE(is_v4_uuid(s.events[0].id)) << s.events[0].id;
  EXPECT_NE(s.events[0].id, s.events[1].id);
  // at is taken from the clock when the event is recorded; the 5-second tolerance covers the time
  // between recording and this check.
  EXPECT_LE(std::abs(s.events[0].at - now_unix()), 5);
  // The file is exactly what the writer makes of the store it holds.
  EXPECT_EQ(text, activity_store_text(s));
  // Nothing but the log is left in the folder (no temporary files).
  EXPECT_EQ(dir_names(data_dir()), std::vector<std::string>{"activity.json"});
}

TEST(ActivityLog, OnlyWellFormedFilesAreRead) {
  const std::string ev_ok = R"({"id":"x","kind":"cleanup","title":"t","detail":"d","bytes":5,"at":-3})";
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {R"({"events":[)" + ev_ok + R"(],"givenBackTotal":7})", true},
      {R"({"extra":1,"givenBackTotal":7,"events":[]} )" "\n\t", true},  // other keys, key order, white space
      {R"({"events":[],"givenBackTotal":7,"events":[]})", false},       // duplicate key
      {R"({"events":[{"id":"x","id":"y","kind":"k","title":"t","detail":"d","bytes":5,"at":1}],"givenBackTotal":7})",
       false},
      {R"({"events":[]})", false},                                                                     // missing key
      {R"({"events":[{"id":"x","kind":"k","title":"t","detail":"d","bytes":5}],"givenBackTotal":0})", false},
      {R"({"events":[{"id":"x","kind":"k","title":"t","detail":"d","bytes":-5,"at":1}],"givenBackTotal":0})", false},
      {R"({"events":[{"id":"x","kind":"k","title":"t","detail":"d","bytes":5.5,"at":1}],"givenBackTotal":0})", false},
      {R"({"events":[{"id":"x","kind":"k","title":"t","detail":"d","bytes":"5","at":1}],"givenBackTotal":0})", false},
      {R"({"events":[{"id":1,"kind":"k","title":"t","detail":"d","bytes":5,"at":1}],"givenBackTotal":0})", false},
      {R"({"events":{},"givenBackTotal":0})", false},
      {R"({"events":[],"givenBackTotal":18446744073709551616})", false},  // beyond 64 bits
      {R"({"events":[],"givenBackTotal":0}x)", false},                      // trailing text
      {R"({"events":[],"givenBackTotal":0}{})", false},
      {R"([])", false},
      {"not json", false},
      {"", false},
  };
  // Each text must parse exactly when readable is set. Extra keys, any key order and trailing
  // white space are accepted. A whole file is rejected for a repeated key at either level, a
  // missing at or givenBackTotal, bytes that are negative, fractional or quoted, a numeric id,
  // events given as an object, a total past 2^64-1, anything after the closing brace, or a top
  // level that is not an object.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_activity_store(c.text).has_value(), c.readable) << c.text;
  }
  // The first case shows that at may be negative and that the total is read as stored.
  auto s = parse_activity_store(cases[0].text);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->events[0].at, -3);
  EXPECT_EQ(s->givenBackTotal, 7u);
}

TEST(ActivityLog, UnreadableFileIsEmptyAndTheNextRecordReplacesIt) {
  make_dirs(data_dir());
  // The repeated givenBackTotal makes the file unreadable, so loading yields an empty store. The
  // 900 is not carried into the next record, which starts from zero: 0 + 40 = 40.
  write_text(log_path(), R"({"events":[],"givenBackTotal":900,"givenBackTotal":900})");
  EXPECT_TRUE(load_activity_store().events.empty());
  EXPECT_EQ(load_activity_store().givenBackTotal, 0u);
  record_activity("compress", "Compressed media", "2 files", 40);
  ActivityStore s = load_activity_store();
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.givenBackTotal, 40u);
}

TEST(ActivityLog, KeepsFiveHundredAndTheTotalNeverShrinks) {
  ActivityStore full;
  // Titles e0 to e499 get at values falling from 1000, so the list is newest first as the log
  // stores it. 500 cleanups of 10 bytes match the total of 5000 set below.
  for (int i = 0; i < 500; ++i) full.events.push_back(ev("cleanup", 10, 1000 - i, "e" + std::to_string(i)));
  full.givenBackTotal = 5000;
  make_dirs(data_dir());
  // The file is written with the same text the log writer makes, so the record below reads it as a
  // normal full log.
  ASSERT_TRUE(write_file_atomic(log_path(), activity_store_text(full)).ok());

  record_activity("uninstall", "Uninstalled Foo", "3 paths \u2192 Trash", 7);
  ActivityStore s = load_activity_store();
  // Adding one event to a full log drops the last stored event, e499. The total still grows from
  // 5000 to 5007, because it is kept apart from the list.
  ASSERT_EQ(s.events.size(), ACTIVITY_LOG_LIMIT);
  EXPECT_EQ(s.events.front().kind, "uninstall");
  EXPECT_EQ(s.events[1].title, "e0");
  EXPECT_EQ(s.events.back().title, "e498");  // e499, the oldest, is gone
  EXPECT_EQ(s.givenBackTotal, 5007u);
}

TEST(ActivityLog, GivenBackCountsThreeExactKindsAndSaturates) {
  ActivityStore s;
  struct Case {
    const char* kind;
    uint64_t bytes;
    uint64_t total;
  } cases[] = {{"cleanup", 1, 1},  {"compress", 2, 3},   {"uninstall", 4, 7}, {"scan", 100, 7},
               {"restore", 100, 7}, {"snapshot", 100, 7}, {"Cleanup", 100, 7}, {"cleanup", UINT64_MAX - 1, UINT64_MAX},
               {"compress", 5, UINT64_MAX}};
  // Trace: cleanup 1 gives 1, compress 2 gives 3, uninstall 4 gives 7. Scan, restore, snapshot and
  // the capitalised Cleanup leave 7. Then 7 + (UINT64_MAX - 1) overflows and is held at
  // UINT64_MAX, which the later compress of 5 cannot pass.
  for (const auto& c : cases) {
    add_activity_event(s, ev(c.kind, c.bytes, 0));
    EXPECT_EQ(s.givenBackTotal, c.total) << c.kind;
  }
  EXPECT_EQ(s.events.size(), std::size(cases));  // every kind is stored
  // New events go to the front, so the last case added is first.
  EXPECT_EQ(s.events.front().kind, "compress");
}

TEST(ActivityLog, ConcurrentRecordsLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      // Four threads of 25 records each give 100 events and 100 bytes only if each
      // read-modify-write of the file is serialized across threads.
      for (int i = 0; i < 25; ++i) record_activity("cleanup", "Moved items to Trash", "x", 1);
    });
  for (auto& t : threads) t.join();
  ActivityStore s = load_activity_store();
  EXPECT_EQ(s.events.size(), 100u);
  EXPECT_EQ(s.givenBackTotal, 100u);
}

TEST(ActivityLog, FailedWriteIsIgnoredAndLeavesNoPartialFile) {
  // A folder in the log's place: the rename fails, the caller goes on.
  make_dirs(log_path() + "/keep");
  record_activity("cleanup", "Moved items to Trash", "x", 1);
  // Only the folder itself is listed, so no temporary file from the failed write stays beside it,
  // and record_activity returned normally.
  EXPECT_EQ(dir_names(data_dir()), std::vector<std::string>{"activity.json"});
  EXPECT_TRUE(load_activity_store().events.empty());
}

TEST(ActivitySummary, EmptyLog) {
  ActivitySummary a = activity_summary({}, kNow);
  JsonWriter w;
  write_json(w, a);
  std::string weekly;
  // Twelve buckets are expected even with no events: W1 to W11 for past weeks, oldest first, then
  // This week, all with zero bytes.
  for (int k = 1; k <= 12; ++k) {
    weekly += std::string(k > 1 ? "," : "") + R"({"label":")" + (k < 12 ? "W" + std::to_string(k) : "This week") +
              R"(","cleanupBytes":0,"compressBytes":0,"uninstallBytes":0})";
  }
  // The field order is fixed, lastScanAt is null when no scan exists, and an empty log gets the No
  // reclaim yet label.
  EXPECT_EQ(w.str(), R"({"givenBack":0,"givenBackLabel":"No reclaim yet","monthDelta":0,"cleanups":0,)"
                     R"("cleanupBytes":0,"compressCount":0,"compressBytes":0,"scans":0,"lastScanAt":null,)"
                     R"("weekly":[)" + weekly + R"(],"events":[]})");
}

TEST(ActivitySummary, CountsMonthAndWeekBoundaries) {
  ActivityStore s;
  // Stored order, newest first as the log keeps it (at values need not agree).
  s.events = {
      ev("cleanup", 1, kMonthStart),                  // month: yes; week W-2 -> W10
      ev("cleanup", 2, kMonthStart - 1),              // month: no
      ev("compress", 4, kWeekStart),                  // This week
      ev("compress", 8, kWeekStart - 1),              // W11
      ev("uninstall", 16, kNow),                      // month, This week, not a cleanup
      ev("scan", 5000, kNow - 100),                   // lastScanAt: first met
      ev("scan", 6000, kNow),                         // larger at, met later
      ev("Cleanup", 32, kNow),                        // other case: counted nowhere
      ev("restore", 64, kNow),
      ev("cleanup", 128, kWeekStart - 11 * kWeek),    // W1
      ev("cleanup", 256, kWeekStart - 11 * kWeek - 1),  // before W1
      ev("compress", 512, kWeekStart + kWeek),        // dated next week: no bucket, month yes
      ev("snapshot", 1, 1704067200),                  // the last event: 2024-01-01 -> "Since January"
  };
  s.givenBackTotal = 12345;
  // monthDelta sums cleanup, compress and uninstall events at or after kMonthStart, with no upper
  // limit: 1 + 4 + 8 + 16 + 512. cleanups and cleanupBytes count every lower-case cleanup whatever
  // its date. lastScanAt is the first scan in stored order, not the largest at.
  ActivitySummary a = activity_summary(s, kNow);
  EXPECT_EQ(a.givenBack, 12345u);
  EXPECT_EQ(a.givenBackLabel, "Since January");
  EXPECT_EQ(a.monthDelta, 1u + 4 + 8 + 16 + 512);
  EXPECT_EQ(a.cleanups, 4u);
  EXPECT_EQ(a.cleanupBytes, 1u + 2 + 128 + 256);
  EXPECT_EQ(a.compressCount, 3u);
  EXPECT_EQ(a.compressBytes, 4u + 8 + 512);
  EXPECT_EQ(a.scans, 2u);
  EXPECT_EQ(a.lastScanAt, kNow - 100);
  ASSERT_EQ(a.weekly.size(), 12u);
  // The bucket index is 11 minus the whole weeks before kWeekStart. kWeekStart - 11 * kWeek is
  // index 0, and an event one second earlier has no bucket. kMonthStart and the second before it
  // are both two weeks back, index 9.
  EXPECT_EQ(a.weekly[0].label, "W1");
  EXPECT_EQ(a.weekly[0].cleanupBytes, 128u);
  EXPECT_EQ(a.weekly[9].label, "W10");
  EXPECT_EQ(a.weekly[9].cleanupBytes, 1u + 2);  // Mar 1 and Feb 29 both fall in the week of Feb 29
  EXPECT_EQ(a.weekly[10].compressBytes, 8u);
  EXPECT_EQ(a.weekly[11].label, "This week");
  EXPECT_EQ(a.weekly[11].compressBytes, 4u);
  EXPECT_EQ(a.weekly[11].uninstallBytes, 16u);
  EXPECT_EQ(a.weekly[11].cleanupBytes, 0u);
  // All 13 events are listed in stored order, fewer than SUMMARY_EVENT_LIMIT, including kinds the
  // totals skip.
  EXPECT_EQ(a.events.size(), s.events.size());
  EXPECT_EQ(a.events[7].kind, "Cleanup");
}

TEST(ActivitySummary, LabelAndListLimits) {
  ActivityStore s;
  // half is 2^63, so two compress events of half sum to 2^64 and must saturate.
  const uint64_t half = UINT64_MAX / 2 + 1;
  for (int i = 0; i < 100; ++i) s.events.push_back(ev("scan", half, kNow - i));
  s.events.push_back(ev("compress", half, 0));     // the oldest: 1970-01-01
  s.events.push_back(ev("compress", half, kNow));  // ...but the last listed decides
  ActivitySummary a = activity_summary(s, kNow);
  EXPECT_EQ(a.events.size(), SUMMARY_EVENT_LIMIT);
  EXPECT_EQ(a.scans, 100u);
  EXPECT_EQ(a.compressBytes, UINT64_MAX);  // saturates
  // Only the compress at kNow falls in the month; the one at 0 is before kMonthStart, and scans do
  // not count.
  EXPECT_EQ(a.monthDelta, half);
  EXPECT_EQ(a.givenBackLabel, "Since March");  // only the last event counts, not the smallest at
  // givenBack is taken from the store's givenBackTotal, left at zero here, rather than recomputed
  // from events.
  EXPECT_EQ(a.givenBack, 0u);

  struct Case {
    int64_t at;
    const char* label;
  } cases[] = {{0, "Since January"},
               {-1, "Since December"},
               {1709251199, "Since February"},
               {INT64_MAX, "Since start"},
               {INT64_MIN, "Since start"}};
  // The label follows the month of the single event's at. One second before kMonthStart gives the
  // prior month, -1 gives the month before the epoch, and the two extreme values fall back to
  // Since start.
  for (const auto& c : cases) {
    ActivityStore one;
    one.events.push_back(ev("scan", 0, c.at));
    EXPECT_EQ(activity_summary(one, kNow).givenBackLabel, c.label) << c.at;
  }
}
