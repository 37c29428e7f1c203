/*
 * Keeps the activity log in activity.json and turns it into the summary that the activity_summary
 * command returns. record_activity loads the stored log under activity_mu, puts the new event
 * first through add_activity_event and rewrites the whole file. activity_summary works on a loaded
 * copy without the lock. It folds the events into counts, byte totals, this month's delta and
 * twelve weekly buckets, computing dates on a UTC calendar from plain day counts.
 */
#include "core/base/activity.h"

#include <fmt/format.h>

#include "core/base/activity_commands.h"
#include "core/base/dispatch.h"
#include "core/base/locked.h"
#include "core/base/paths.h"
#include "core/base/util.h"

namespace qv {

namespace {

// Every read and rewrite of activity.json happens under this lock, so a scan
// that ends during a command neither loses an event nor sees a half-written
// file. It is never held together with another lock.
constinit Mutex activity_mu;

bool adds_to_given_back(std::string_view kind) {
  return kind == "cleanup" || kind == "compress" || kind == "uninstall";
}

// A missing file and text that is not a well-formed store both give the empty store. The next
// record_activity therefore replaces a malformed file with a log holding only the new event.
ActivityStore load_unlocked() QV_REQUIRES(activity_mu) {
  auto text = read_file(activity_file_path());
  if (!text) return {};
  auto store = parse_activity_store(*text);
  return store ? std::move(*store) : ActivityStore{};
}

// ---- UTC calendar on a plain day count (days since 1970-01-01) ----

int64_t floor_div(int64_t a, int64_t b) {
  // Rounds toward negative infinity, where C++ division truncates toward zero. floor_div(-1,
  // 86400) is -1, not 0, so one second before 1970 falls on the day before it.
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct CivilDate {
  int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Turns a day count since 1970-01-01 into year, month and day. Inside the arithmetic the year
// starts in March, and January and February are moved into the next year at the end. Example: 0
// gives 1970-01-01 and -1 gives 1969-12-31.
CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// The calendar covers the years -262144 to 262143; dates outside it have no
// month name.
constexpr int64_t kMinYear = -262144;
constexpr int64_t kMaxYear = 262143;

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 604800;

// 00:00:00 UTC on day 1 of the month that holds `now`.
int64_t month_start(int64_t now) {
  const int64_t day = floor_div(now, kDay);
  const CivilDate c = civil_from_days(day);
  // Example: now = 40 * 86400 falls on day 40, which is 10 February 1970, so the start is day 31 *
  // 86400 = 2678400. The product is taken in 128 bits because for a now near INT64_MIN it can fall
  // below the int64_t range, where it is clamped.
  const __int128 start = static_cast<__int128>(day - (c.day - 1)) * kDay;
  if (start < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(start);
}

std::string given_back_label(const ActivityStore& s) {
  if (s.events.empty()) return "No reclaim yet";
  // Events are newest first, so back() is the oldest kept event, and the label names its month, as
  // in "Since March".
  const CivilDate c = civil_from_days(floor_div(s.events.back().at, kDay));
  if (c.year < kMinYear || c.year > kMaxYear) return "Since start";
  return fmt::format("Since {}", kMonths[c.month - 1]);
}

ActivityEvent parse_event(const Json& e) {
  ActivityEvent ev;
  ev.id = get_string(e, "id");
  ev.kind = get_string(e, "kind");
  ev.title = get_string(e, "title");
  ev.detail = get_string(e, "detail");
  ev.bytes = get_u64(e, "bytes");
  ev.at = get_i64(e, "at");
  return ev;
}

}  // namespace

void write_json(JsonWriter& w, const ActivityEvent& e) {
  w.begin_object();
  w.field("id", e.id);
  w.field("kind", e.kind);
  w.field("title", e.title);
  w.field("detail", e.detail);
  w.field("bytes", e.bytes);
  w.field("at", e.at);
  w.end_object();
}

void write_json(JsonWriter& w, const ActivityStore& s) {
  w.begin_object();
  w.key("events");
  write_json(w, s.events);
  w.field("givenBackTotal", s.givenBackTotal);
  w.end_object();
}

void write_json(JsonWriter& w, const WeeklyBucket& b) {
  w.begin_object();
  w.field("label", b.label);
  w.field("cleanupBytes", b.cleanupBytes);
  w.field("compressBytes", b.compressBytes);
  w.field("uninstallBytes", b.uninstallBytes);
  w.end_object();
}

void write_json(JsonWriter& w, const ActivitySummary& s) {
  w.begin_object();
  w.field("givenBack", s.givenBack);
  w.field("givenBackLabel", s.givenBackLabel);
  w.field("monthDelta", s.monthDelta);
  w.field("cleanups", s.cleanups);
  w.field("cleanupBytes", s.cleanupBytes);
  w.field("compressCount", s.compressCount);
  w.field("compressBytes", s.compressBytes);
  w.field("scans", s.scans);
  w.field("lastScanAt", s.lastScanAt);
  w.key("weekly");
  write_json(w, s.weekly);
  w.key("events");
  write_json(w, s.events);
  w.end_object();
}

std::string activity_file_path() { return path_join(app_data_dir(), "activity.json"); }

std::string activity_store_text(const ActivityStore& s) {
  JsonWriter w(true);
  write_json(w, s);
  return w.take();
}

std::optional<ActivityStore> parse_activity_store(std::string_view text) {
  auto j = parse_strict(text);
  if (!j || !j->is_object()) return std::nullopt;
  // A BadShape thrown while reading the fields turns the whole text into nothing rather than a
  // partial store.
  try {
    ActivityStore s;
    const Json& events = get_array(*j, "events");
    s.events.reserve(events.size());
    for (const auto& e : events) s.events.push_back(parse_event(e));
    s.givenBackTotal = get_u64(*j, "givenBackTotal");
    return s;
  } catch (const BadShape&) {
    return std::nullopt;
  }
}

void add_activity_event(ActivityStore& s, ActivityEvent e) {
  // The total is kept apart from the events, so it still counts the bytes of events later cut from
  // the log.
  if (adds_to_given_back(e.kind)) s.givenBackTotal = sat_add(s.givenBackTotal, e.bytes);
  s.events.insert(s.events.begin(), std::move(e));
  // The new event went in front, so only the oldest events beyond the limit are dropped.
  if (s.events.size() > ACTIVITY_LOG_LIMIT) s.events.resize(ACTIVITY_LOG_LIMIT);
}

ActivityStore load_activity_store() {
  MutexLock g(activity_mu);
  return load_unlocked();
}

void record_activity(std::string_view kind, std::string_view title, std::string_view detail, uint64_t bytes) {
  MutexLock g(activity_mu);
  ActivityStore s = load_unlocked();
  ActivityEvent e;
  e.at = now_unix();
  e.id = new_uuid();
  e.kind = kind;
  e.title = title;
  e.detail = detail;
  e.bytes = bytes;
  add_activity_event(s, std::move(e));
  // A failed write is ignored: the action that recorded the event has succeeded.
  (void)write_file_atomic(activity_file_path(), activity_store_text(s));
}

ActivitySummary activity_summary(const ActivityStore& s, int64_t now) {
  ActivitySummary out;
  const int64_t mstart = month_start(now);
  for (const auto& e : s.events) {
    if (e.kind == "scan") {
      // Events are newest first, so the first scan met is the latest one and gives lastScanAt.
      if (out.scans == 0) out.lastScanAt = e.at;
      ++out.scans;
    } else if (e.kind == "cleanup") {
      ++out.cleanups;
      out.cleanupBytes = sat_add(out.cleanupBytes, e.bytes);
      // monthDelta sums cleanup, compress and uninstall bytes from events at or after the start of
      // the current UTC month.
      if (e.at >= mstart) out.monthDelta = sat_add(out.monthDelta, e.bytes);
    } else if (e.kind == "compress") {
      ++out.compressCount;
      out.compressBytes = sat_add(out.compressBytes, e.bytes);
      if (e.at >= mstart) out.monthDelta = sat_add(out.monthDelta, e.bytes);
    } else if (e.kind == "uninstall") {
      if (e.at >= mstart) out.monthDelta = sat_add(out.monthDelta, e.bytes);
    }
  }

  // Weeks are fixed periods of kWeek seconds counted from the Unix epoch, not calendar weeks.
  // Example: if now falls in week 100, the buckets cover weeks 89 to 100. Week 89 is index 0,
  // labelled "W1", and week 100 is index 11, labelled "This week".
  const int64_t this_week = now / kWeek;
  const int64_t first_week = this_week - 11;
  out.weekly.resize(12);
  for (int k = 0; k < 12; ++k) out.weekly[k].label = k < 11 ? fmt::format("W{}", k + 1) : "This week";
  for (const auto& e : s.events) {
    const int64_t wk = e.at / kWeek;
    // Events outside the twelve weeks are skipped, including any dated after now.
    if (wk < first_week || wk > this_week) continue;
    WeeklyBucket& b = out.weekly[static_cast<size_t>(wk - first_week)];
    if (e.kind == "cleanup") b.cleanupBytes = sat_add(b.cleanupBytes, e.bytes);
    else if (e.kind == "compress") b.compressBytes = sat_add(b.compressBytes, e.bytes);
    else if (e.kind == "uninstall") b.uninstallBytes = sat_add(b.uninstallBytes, e.bytes);
  }

  // givenBack is the stored running total, not a sum over the events kept.
  out.givenBack = s.givenBackTotal;
  out.givenBackLabel = given_back_label(s);
  const size_t n = std::min(s.events.size(), SUMMARY_EVENT_LIMIT);
  out.events.assign(s.events.begin(), s.events.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

void register_activity_commands(CommandTable& t) {
  // The handler ignores its context and arguments and summarizes the stored log at the current
  // time.
  t.add("activity_summary", [](CommandContext&, Args&) {
    ActivityStore s = load_activity_store();
    return json_outcome(activity_summary(s, now_unix()));
  });
}

}  // namespace qv
