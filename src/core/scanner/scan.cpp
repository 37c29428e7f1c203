#include "core/scanner/scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "core/base/activity.h"
#include "core/base/paths.h"
#include "core/model/index.h"
#include "core/scanner/overview.h"
#include "core/base/path_text.h"
#include "core/scanner/walker.h"
#include "core/scanner/memory.h"
#include "core/base/util.h"

namespace qv {

void write_json(JsonWriter& w, const ScanProgress& p) {
  w.begin_object();
  w.field("filesSeen", p.filesSeen);
  w.field("bytesSeen", p.bytesSeen);
  w.field("currentPath", p.currentPath);
  w.field("phase", p.phase);
  w.field("permissionDenied", p.permissionDenied);
  w.end_object();
}

void emit_scan_progress(EventSink& events, const ScanProgress& p) {
  JsonWriter w;
  write_json(w, p);
  events.emit("scan-progress", w.take());
}

std::string root_label(std::string_view path) {
  if (auto home = home_folder(); home && same_path(path, *home)) {
    auto name = last_component(*home);
    return fmt::format("Home ({})", name && is_valid_utf8(*name) ? std::string(*name) : std::string("Home"));
  }
  if (auto name = last_component(path); name && is_valid_utf8(*name)) return std::string(*name);
  return "Scan";
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressEvery = std::chrono::milliseconds(120);
constexpr uint64_t kClockEvery = 64;

// The lookup tables that scans leave to be built beside what follows them.
// The process waits for any still pending when it ends, so that none is left
// holding its tree.
tbb::task_group& table_builds() {
  struct Pending {
    tbb::task_group group;
    ~Pending() { group.wait(); }
  };
  static Pending pending;
  return pending.group;
}

// The bookkeeping of one scan, on the scan thread.
class ScanBuilder {
 public:
  ScanBuilder(std::string root_text, EventSink& events, const std::atomic<bool>& cancel)
      : tree_(std::make_shared<PathTree>(std::move(root_text))), find_(tree_), events_(events), cancel_(cancel) {
    flags_.push_back(IndexNode::kIsDir | IndexNode::kInIndex);
  }

  // Walks the tree; false when cancelled.
  bool walk(const std::string& raw_root, bool deliver_nothing) {
    last_event_ = Clock::now();
    if (deliver_nothing) return true;
    if (cancelled()) return false;
    {
      // The root's own entry: counted, never a second node.
      struct stat st;
      bool ok = ::lstat(raw_root.c_str(), &st) == 0 || ::lstat(raw_root.c_str(), &st) == 0;
      if (!ok) {
        ++denied_;
      } else if (!S_ISLNK(st.st_mode)) {
        uint64_t disk = 0;
        if (!S_ISDIR(st.st_mode)) {
          disk = sat_mul(static_cast<uint64_t>(st.st_blocks), 512);
          if (disk == 0) disk = static_cast<uint64_t>(st.st_size);
        }
        count_entry(disk, 0);
      }
    }

    walk::Walk w(raw_root);
    std::vector<Frame> stack;
    w.wait(w.root());
    stack.push_back({w.root(), 0, 0, kNoNode, {}, false, {}});
    while (!stack.empty()) {
      Frame& f = stack.back();
      walk::Job* job = f.job;
      if (f.next == job->entries.size()) {
        w.done_with(job);
        leave(stack);
        continue;
      }
      const walk::Entry* ep = &job->entries[f.next++];
      if (cancelled()) {
        w.stop();
        return false;
      }
      // A folder's own status comes with its listing.
      walk::Entry own;
      if (ep->kind == walk::Kind::Deferred) {
        w.wait(ep->child);
        until_clock_ = 0;
        own = walk::resolved(*ep);
        ep = &own;
      }
      const walk::Entry& e = *ep;
      switch (e.kind) {
        case walk::Kind::ReadFailed:
        case walk::Kind::StatFailed:
          ++denied_;
          break;
        case walk::Kind::Link:
        case walk::Kind::Deferred:  // resolved above
          break;
        case walk::Kind::Dir:
        case walk::Kind::Other: {
          NodeId id = record(stack, *job, e);
          count_entry(e.disk, id);
          if (e.child) {
            w.wait(e.child);
            until_clock_ = 0;
            stack.push_back({e.child, 0, id, kNoNode, {}, false, {}});
          } else {
            stack.back().sum.add(e.logical, e.disk, 1, e.mtime);
          }
          continue;
        }
      }
      if (e.child) {
        // A folder whose own status failed is still read; its entries find
        // their parent created for them.
        w.wait(e.child);
        until_clock_ = 0;
        stack.push_back({e.child, 0, kNoNode, kNoNode, job->entry_name(e), e.name_invalid, {}});
      }
    }
    return true;
  }

  uint64_t files_seen() const { return files_; }
  uint64_t bytes_seen() const { return bytes_; }
  uint64_t denied() const { return denied_; }

  // Unless every folder's totals were taken as the walk left it, sums every
  // node into its parent, bottom-up. Answers the index. The lookup table is
  // left to whoever needs it first, and to the pool once the scan is out.
  ScanIndex finish(std::string root_name) {
    if (!sums_exact_) {
      for (size_t i = flags_.size(); i-- > 1;) {
        if (!(flags_[i] & IndexNode::kInIndex)) continue;
        const NodeId pid = tree_->parent(static_cast<NodeId>(i));
        if (!(flags_[pid] & IndexNode::kInIndex)) continue;
        const NodeValues& n = tree_->values(static_cast<NodeId>(i));
        NodeValues& p = tree_->values_mut(pid);
        p.logicalSize = sat_add(p.logicalSize, n.logicalSize);
        p.sizeOnDisk = sat_add(p.sizeOnDisk, n.sizeOnDisk);
        p.set_itemCount(sat_add(p.itemCount(), n.itemCount()));
        if (n.modified != kNoTime && (p.modified == kNoTime || n.modified > p.modified)) p.modified = n.modified;
      }
    }
    tree_->table_later();
    return ScanIndex(tree_, std::move(root_name), std::move(flags_));
  }

  // The flat list, once the index is finished, its names and times not
  // worked out yet (FindList::ensure_named).
  FindList take_find() { return std::move(find_); }

 private:
  // Sizes, files and the newest time of a subtree, added with saturation.
  struct Totals {
    uint64_t logical = 0, disk = 0, items = 0;
    int64_t newest = kNoTime;
    void add(uint64_t l, uint64_t d, uint64_t n, int64_t t) {
      logical = sat_add(logical, l);
      disk = sat_add(disk, d);
      items = sat_add(items, n);
      if (t != kNoTime && (newest == kNoTime || t > newest)) newest = t;
    }
  };

  struct Frame {
    walk::Job* job;
    size_t next = 0;
    NodeId node;            // kNoNode: the folder's own entry could not be read
    NodeId last;            // the node's last child so far
    std::string_view name;  // its name (in the parent's listing)
    bool name_invalid = false;
    Totals sum;             // of the entries taken so far
  };

  // While every key has one record and one place (no folder created for an
  // unreadable one), a folder's subtree is complete when the walk leaves it:
  // its totals, its own values and its entries', become its node's values
  // then. Otherwise finish() sums the whole index bottom-up (see
  // sums_inexact).
  void leave(std::vector<Frame>& stack) {
    const Frame f = stack.back();
    stack.pop_back();
    if (!sums_exact_ || f.node == kNoNode) return;
    NodeValues& n = tree_->values_mut(f.node);
    Totals t = f.sum;
    t.add(n.logicalSize, n.sizeOnDisk, n.itemCount(), n.modified);
    n.logicalSize = t.logical;
    n.sizeOnDisk = t.disk;
    n.set_itemCount(t.items);
    n.modified = t.newest;
    if (!stack.empty()) stack.back().sum.add(t.logical, t.disk, t.items, t.newest);
  }

  // The folders left so far get their own values back, for finish() to sum
  // bottom-up: a recorded folder's own sizes and count are 0 and its time is
  // the walk's, kept aside in the flat list. (No key has a second record
  // before this, and the root is left last.)
  void sums_inexact() {
    if (!sums_exact_) return;
    sums_exact_ = false;
    find_.visit_own_times([&](const FindEntry& e, int64_t t) {
      if (!e.isDir) return;
      NodeValues& n = tree_->values_mut(e.node);
      n.logicalSize = n.sizeOnDisk = 0;
      n.set_itemCount(0);
      n.modified = t;
    });
  }

  // Names are kept as listed, so the entries of one folder never share a key.
  NodeId child_for(NodeId parent, std::string_view name, uint8_t flags) {
    NodeId id = tree_->add(parent, name, flags);
    flags_.push_back(0);
    return id;
  }

  NodeId parent_node(std::vector<Frame>& stack, size_t k) {
    if (stack[k].node != kNoNode && (flags_[stack[k].node] & IndexNode::kInIndex)) return stack[k].node;
    // The folder's own entry was not recorded: its key is created now, as a
    // folder that is not among its parent's children. Its missing ancestors
    // are only places in the tree, not keys.
    sums_inexact();
    size_t top = k;
    while (stack[top].node == kNoNode) --top;
    for (size_t i = top + 1; i <= k; ++i) {
      stack[i].node = child_for(stack[i - 1].node, stack[i].name, stack[i].name_invalid ? kNameInvalid : 0);
      stack[i].last = kNoNode;
    }
    if (!(flags_[stack[k].node] & IndexNode::kInIndex)) {
      tree_->values_mut(stack[k].node) = NodeValues{};
      flags_[stack[k].node] = IndexNode::kIsDir | IndexNode::kInIndex;
    }
    return stack[k].node;
  }

  NodeId record(std::vector<Frame>& stack, const walk::Job& job, const walk::Entry& e) {
    const NodeId parent = parent_node(stack, stack.size() - 1);
    Frame& f = stack.back();
    const NodeId id = child_for(parent, job.entry_name(e), e.name_invalid ? kNameInvalid : 0);
    const bool dir = e.kind == walk::Kind::Dir;
    flags_[id] = static_cast<uint8_t>(IndexNode::kInIndex | IndexNode::kLinked | (dir ? IndexNode::kIsDir : 0));
    NodeValues& n = tree_->values_mut(id);
    n.modified = e.mtime;
    if (!dir) {
      n.logicalSize = e.logical;
      n.sizeOnDisk = e.disk;
      n.set_itemCount(1);
    }
    tree_->append_child(parent, id, f.last);
    f.last = id;
    tree_->values_mut(parent).childCount++;
    FindEntry fe;
    fe.node = id;
    fe.isDir = dir;
    find_.push_unnamed(fe);
    // A folder's node ends with its subtree's newest time: its own time is
    // kept aside.
    if (dir) find_.own_time(e.mtime);
    return id;
  }

  void count_entry(uint64_t disk, NodeId id) {
    ++files_;
    bytes_ = sat_add(bytes_, disk);
    // The clock is read for the first entry taken after a folder's listing
    // was waited for, and every kClockEvery entries in between: a reading
    // costs as much as the rest of an entry's bookkeeping, and the entries
    // of one listing follow each other within microseconds.
    if (until_clock_ != 0) {
      --until_clock_;
      return;
    }
    until_clock_ = kClockEvery - 1;
    auto now = Clock::now();
    if (now - last_event_ > kProgressEvery) {
      last_event_ = now;
      ScanProgress p;
      p.filesSeen = files_;
      p.bytesSeen = bytes_;
      p.currentPath = tree_->path(id);
      p.phase = "walking";
      p.permissionDenied = denied_;
      emit_scan_progress(events_, p);
    }
  }

  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }

  std::shared_ptr<PathTree> tree_;
  ChunkedVector<uint8_t> flags_;  // IndexNode flags of every node
  FindList find_;
  bool sums_exact_ = true;
  EventSink& events_;
  const std::atomic<bool>& cancel_;
  uint64_t files_ = 0, bytes_ = 0, denied_ = 0;
  Clock::time_point last_event_;
  uint32_t until_clock_ = 0;
};

// The resolved root as raw bytes.
Result<std::string> resolve_raw(const std::string& root) {
  char* r = ::realpath(root.c_str(), nullptr);
  if (!r) return fail(os_error_text(errno));
  std::string out(r);
  std::free(r);
  return out;
}

// Left out without a home folder (no last scan to keep).
void write_last_scan(const ScanSummary& s) {
  if (!home_folder()) return;
  const std::string dir = app_data_dir();
  (void)write_file_atomic(path_join(dir, "last-scan.json"), write_scan_summary_pretty(s));
}

// Work done on a thread of its own while the scan thread goes on with what
// does not depend on it (a file written, which waits for the disk; free
// memory given back), or here and now when no thread can be started. wait()
// returns once it is done.
class RunBeside {
 public:
  explicit RunBeside(std::function<void()> work) {
    try {
      thread_ = std::thread(work);
    } catch (const std::system_error&) {
      work();
    }
  }
  ~RunBeside() { wait(); }
  RunBeside(const RunBeside&) = delete;
  RunBeside& operator=(const RunBeside&) = delete;
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The scan up to the flat list's names: the index, the list and the summary
// are in the state, the list's names and times not worked out yet. They take
// tens of milliseconds on a large tree and nothing in the summary needs them:
// run_scan works them out before it answers, a scan thread once
// "scan-complete" is out, and a search that comes first does it itself
// (FindList::ensure_named, under the list's lock).
Result<ScanSummary> scan_unnamed(const std::string& root, AppScan& scan, EventSink& events, bool with_activity) {
  if (has_nul(root)) return fail(fmt::format("Cannot open {}: {}", root, os_error_text(EINVAL)));
  auto raw = resolve_raw(root);
  if (!raw) return fail(fmt::format("Cannot open {}: {}", root, raw.error()));
  struct stat st;
  if (::stat(raw->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("Scan root must be a directory");
  const std::string& root_text = *raw;

  {
    Held scan_root(scan.scan_root);
    *scan_root = root_text;
  }
  {
    Held index(scan.scan_index);
    index->clear();
  }
  {
    Held find(scan.find_index);
    find->clear();
  }

  ScanBuilder b(root_text, events, scan.cancel_requested);
  auto last = last_component(*raw);
  if (!b.walk(*raw, last && *last == ".Trash")) return fail("Scan cancelled");

  // What the listings used is given back beside the rest (it takes a few
  // milliseconds), before the names' blocks fill.
  RunBeside trim([] { return_free_memory(); });

  ScanProgress agg;
  agg.filesSeen = b.files_seen();
  agg.bytesSeen = b.bytes_seen();
  agg.phase = "aggregating";
  agg.permissionDenied = b.denied();
  emit_scan_progress(events, agg);

  const std::string label = root_label(*raw);
  ScanIndex index = b.finish(label);

  ScanSummary s;
  const IndexNode rn = index.node(0);
  s.totalLogical = rn.logicalSize;
  s.totalOnDisk = rn.sizeOnDisk;
  s.totalItems = rn.itemCount;
  // Nothing can fail from here on, and the entry needs only the totals.
  std::optional<RunBeside> activity;
  if (with_activity)
    activity.emplace([entry = fmt::format("{} \u00b7 {} items", label, s.totalItems), bytes = s.totalOnDisk] {
      record_activity("scan", "Scan completed", entry, bytes);
    });
  s.permissionDenied = b.denied();
  s.volume = volume_info(root_text);
  s.overview = build_overview(index, root_text, s.volume.totalBytes, s.volume.usedBytes);
  s.fdaNeeded = s.permissionDenied != 0 || !probe_full_disk_access().hasAccess;
  s.rootLabel = label;
  s.scannedAt = std::max<int64_t>(now_unix(), 0);
  s.root = root_text;
  RunBeside last_scan([&s] { write_last_scan(s); });

  FindList find = b.take_find();
  std::shared_ptr<const PathTree> tree = index.shared_tree();
  {
    Held held(scan.scan_index);
    *held = std::move(index);
  }
  {
    Held held(scan.find_index);
    *held = std::move(find);
  }
  {
    Held held(scan.current_summary);
    *held = s;
  }
  last_scan.wait();

  ScanProgress done;
  done.filesSeen = b.files_seen();
  done.bytesSeen = s.totalOnDisk;
  done.phase = "done";
  done.permissionDenied = b.denied();
  emit_scan_progress(events, done);
  // Built now rather than beside the summary, which the scan waits for.
  table_builds().run([tree = std::move(tree)] { tree->ensure_table(); });
  if (activity) activity->wait();
  return s;
}

}  // namespace

Result<ScanSummary> run_scan(const std::string& root, AppScan& scan, EventSink& events, bool with_activity) {
  Result<ScanSummary> result = scan_unnamed(root, scan, events, with_activity);
  if (result) {
    Held find(scan.find_index);
    find->ensure_named();
  }
  return result;
}

void scan_thread_main(std::string root, std::shared_ptr<AppScan> scan, std::shared_ptr<EventSink> events) {
  Result<ScanSummary> result = fail("A scan is already running");
  if (!scan->scan_running.exchange(true)) {
    scan->cancel_requested.store(false);
    result = scan_unnamed(root, *scan, *events, true);
    scan->scan_running.store(false);
  }
  if (!result) {
    scan.reset();
    events->emit("scan-error", json_string(result.error()));
    return;
  }
  events->emit("scan-complete", write_scan_summary(*result));
  // The search's names, unless a search came first and worked them out. A
  // scan started since has cleared the list or put its own in place, whose
  // index is finished too.
  Held find(scan->find_index);
  find->ensure_named();
}

Result<void> start_scan(std::shared_ptr<AppScan> scan, std::shared_ptr<EventSink> events,
                        std::optional<std::string> path) {
  std::string root = path && !path->empty() ? *path : home_or_users();
  try {
    std::thread(scan_thread_main, std::move(root), std::move(scan), std::move(events)).detach();
  } catch (const std::system_error& e) {
    // Nothing runs and nothing has changed yet: the thread sets every flag.
    return fail(os_error_text(e.code().value()));
  }
  return {};
}

bool is_scanning(AppScan& scan) { return scan.scan_running.load(); }

void cancel_scan(AppScan& scan) { scan.cancel_requested.store(true); }

std::optional<ScanSummary> get_snapshot(AppScan& scan) {
  Held summary(scan.current_summary);
  return *summary;
}

}  // namespace qv
