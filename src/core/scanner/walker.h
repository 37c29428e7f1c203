#pragma once
// The parallel directory walker.
//
// Folders are read on the process-wide oneTBB pool: each folder is opened
// relative to its parent's descriptor (O_NOFOLLOW), listed by list_folder
// (dir_list.h), and every entry's status is read there too (fstatat without
// following links, tried twice). An entry listed as a folder is the exception:
// its own reading takes its status from the descriptor it opens (fstat, with
// no lookup of the name), or as above through the parent's descriptor when it
// cannot be opened. The scan thread then takes the listings in walk order:
// the root first, depth first, each folder before its contents, a folder's
// entries in the order the system lists them.
//
// Readers: tasks on the pool, a quarter more than the pool has threads, take
// the folders (a cached read blocks only briefly, and each reader more takes
// processor time from the scan thread, which has to take every entry in
// order). Reads that wait on the disk (they take far longer than the status
// calls of a cached folder, and the thread read from the device meanwhile,
// disk_reads.h) open the walk to eight times as many readers as threads: on a
// cold disk most of them wait, and more requests in flight keep it busy (a
// virtual disk here kept getting faster up to about 64 requests at once). Once
// reads are quick again, the walk narrows back, so that a cached walk does
// not crowd the scan thread off its core.
//
// Order of reading: the readers always take the waiting folder that comes
// first in walk order, so they read just ahead of the scan thread instead of
// spreading over the whole tree, and they pause while the listings that the
// scan thread has not taken yet hold more than kAheadLimit entries. The scan
// thread reads a folder itself when no reader has taken it up yet, so the
// walk ends even when the pool is busy elsewhere.
//
// Locking: one lock guards the waiting folders. A reader passes through it
// once per folder (handing over the subfolders it found and taking the next
// folder in one go), and takes it spinning for a moment before sleeping,
// because it is held for far less time than a sleeping waiter needs to wake.
// The scan thread waits for a listing the same way: a short spin, then a
// sleep on that job's ready flag, which its publish wakes only when the scan
// thread sleeps on that very job (the readers share no lock with it).
//
// Descriptors: a listed folder keeps its descriptor only until its subfolders
// have opened theirs, and only while fewer than a budget are kept; a folder
// whose parent kept none is reached from the nearest ancestor that did. A tree
// of any depth therefore never needs one descriptor per level. The sharing
// takes no lock (Job::pending).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "core/base/locked.h"
#include "core/scanner/disk_reads.h"
#include "core/model/index.h"

namespace qv::walk {

enum class Kind : uint8_t {
  ReadFailed,  // the folder could not be listed (or listing broke off)
  StatFailed,  // the entry's status could not be read on two attempts
  Link,
  Dir,
  Other,     // regular files and special files
  Deferred,  // listed as a folder: its status comes with its listing (resolved())
};

struct Job;

// 40 bytes: the scan thread reads one per entry, written on another core.
struct Entry {
  uint32_t name_off = 0;  // the name's bytes as listed, in Job::names
  uint16_t name_len = 0;
  Kind kind : 3 = Kind::Other;
  bool name_invalid : 1 = false;  // the name is not valid UTF-8
  uint64_t logical = 0;
  uint64_t disk = 0;
  int64_t mtime = kNoTime;
  Job* child = nullptr;  // the folder's own listing, when the walk descends into it
};
static_assert(sizeof(Entry) == 40);

// One folder to read. Held by its reading and by its owner: the job of its
// parent folder (the Walk for the root), which lets its subjobs go once the
// scan thread has left it.
struct Job {
  Job* parent = nullptr;
  std::string name;  // raw name inside the parent; the full path for the root
  // The place in walk order: the parent's key and this folder's position in
  // the parent's entries, as big-endian 32-bit numbers (compares bytewise).
  std::string key;
  std::vector<Entry> entries;
  std::string names;
  std::atomic<uint32_t> ready{0};
  std::atomic<bool> claimed{false};  // a worker or the scan thread reads it
  std::atomic<int> refs{2};          // its reading and its owner

  std::string_view text(uint32_t off, uint16_t len) const { return std::string_view(names).substr(off, len); }
  std::string_view entry_name(const Entry& e) const { return text(e.name_off, e.name_len); }

  // A folder listed as one (`deferred`): its own status (kind, sizes and
  // time), taken by its reading, valid once the listing is ready.
  bool deferred = false;
  Entry own{.kind = Kind::StatFailed};

  // Descriptor sharing with the subfolders (Walk::open_through): it is
  // closed once every subfolder has opened itself and no open below is
  // using it.
  std::atomic<int> fd{-1};
  std::atomic<uint32_t> pending{0};  // subfolders not opened yet, and opens in progress through fd
  bool pinned = false;               // the root keeps its descriptor for the whole walk
  // The reader that read it, and so allocated its listing and its subjobs
  // (Walk::done_with gives them back to it); 0: the scan thread.
  uint32_t reader = 0;
};

// The entry with its status: a Deferred one takes its folder's own (call it
// once e.child's listing is ready), and keeps its listing only when it is a
// folder or its status failed (a folder listed as one is read even then).
Entry resolved(const Entry& e);

// One entry of a directory read, as the read hook sees it.
struct ReadItem {
  std::string_view name;  // raw bytes
  bool failed = false;
};
// The read hook: removes every entry named ".Trash" (as text); failures and
// the order of the rest are kept.
void skip_trash_children(std::vector<ReadItem>& items);

// How the walk tells the reads that wait on the disk: slower than
// `slow_per_entry` per entry (the folder itself counting as one), and the
// thread read from the device meanwhile. Tests replace it.
struct DiskWait {
  std::chrono::nanoseconds slow_per_entry = std::chrono::microseconds(20);
  uint64_t (*disk_reads)() = thread_disk_reads;
};

class Walk {
 public:
  // kSlowReads reads in a row that waited on the disk open the walk to
  // every reader, kQuickReads quick ones narrow it again.
  static constexpr int kSlowReads = 4;
  static constexpr int kQuickReads = 256;

  // Starts reading at `root` (a resolved folder path).
  explicit Walk(std::string root, DiskWait disk_wait = {});
  ~Walk();  // stops the walk, waits for the workers and frees everything
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  Job* root() { return root_; }
  // Whether the walk is open to every reader now.
  bool wide() const { return wide_.load(std::memory_order_relaxed); }
  // Blocks until the job's listing is there.
  void wait(Job* j);
  // The scan thread has taken every entry of `j` (and left its subfolders):
  // frees the subjobs and the listing.
  void done_with(Job* j);
  // Discards the pending work; folders not taken up yet are not read.
  void stop();

  // Entries listed but not yet taken by the scan thread, beyond which the
  // readers wait.
  static constexpr int64_t kAheadLimit = 1 << 17;

 private:
  // A waiting folder with the first 16 bytes of its key (big-endian, zero
  // padded), so that ordering the waiting folders rarely reads the jobs
  // themselves, which other threads wrote.
  struct Waiting {
    uint64_t k0, k1;
    Job* job;
    static Waiting of(Job* j);
  };
  struct Earlier {
    bool operator()(const Waiting& a, const Waiting& b) const {
      if (a.k0 != b.k0) return a.k0 < b.k0;
      if (a.k1 != b.k1) return a.k1 < b.k1;
      return a.job->key < b.job->key;
    }
  };
  void push(Job* j) QV_EXCLUDES(mu_);
  Job* take(bool& slot, bool finished, std::vector<Job*>& found) QV_EXCLUDES(mu_);
  // Answers how many idle readers to wake once mu_ is released.
  size_t push_locked(std::vector<Job*>& found, bool taking) QV_REQUIRES(mu_);
  void reader() QV_EXCLUDES(mu_);
  void note_read(std::chrono::steady_clock::duration took, size_t entries) QV_EXCLUDES(mu_);
  void finish_locked() QV_REQUIRES(mu_);
  // Reads the folder and publishes its listing; answers its entries and adds
  // its subfolders to `found`, for the caller to hand over.
  size_t read(Job* j, std::vector<Job*>& found, uint32_t reader);
  void keep_or_close(Job* j, int fd, size_t subfolders);
  void release(Job* j);
  // When a deferred job cannot be opened, its status is taken through its
  // parent's descriptor, into `own`.
  int open_job(Job* j, Entry* own);
  int open_through(Job* a, const char* name, bool direct, Entry* own);
  void publish(Job* j);

  Job* root_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> kept_{0};
  int budget_ = 64;
  std::atomic<int64_t> ahead_{0};

  // The folders waiting to be read, in walk order (guarded by mu_). The
  // subfolders of one folder are next to each other in that order (nothing
  // can lie between them before the first is read), so each reading's are
  // inserted in one place, and that is near the front: the readers take the
  // first folder, so what they find comes before most of what waits. Each
  // holds the reference of its reading; `inflight_` counts them and the
  // readings in progress, so the readers end when it drops to 0.
  Mutex mu_;
  std::condition_variable cv_;
  std::deque<Waiting> waiting_ QV_GUARDED_BY(mu_);
  size_t inflight_ QV_GUARDED_BY(mu_) = 0;
  size_t idle_ QV_GUARDED_BY(mu_) = 0;  // readers waiting on cv_
  std::atomic<bool> paused_{false};  // a reader may be waiting for the scan thread to catch up

  // What the scan thread is done with (a listing, and the subjobs it let go)
  // goes back to the reader that allocated it, to be freed there: freeing
  // what another thread allocated contends with that thread's own
  // allocations, and the scan thread, which has to take every entry in
  // order, would wait on them. A reader frees its grave's contents between
  // two folders. done_with frees at once what the scan thread read itself,
  // and what would take a grave past kGraveBytes (a reader waiting for a
  // slot frees nothing meanwhile) or whose reader has ended.
  struct Grave {
    Mutex mu;
    std::vector<Job*> jobs QV_GUARDED_BY(mu);
    std::vector<std::vector<Entry>> entries QV_GUARDED_BY(mu);
    std::vector<std::string> names QV_GUARDED_BY(mu);
    size_t bytes QV_GUARDED_BY(mu) = 0;
    bool open QV_GUARDED_BY(mu) = true;  // its reader still runs
    std::atomic<bool> any{false};
  };
  static constexpr size_t kGraveBytes = size_t{256} << 10;
  void reap(Grave& g) QV_EXCLUDES(g.mu);
  std::unique_ptr<Grave[]> graves_;  // 1 + readers_, by reader
  std::atomic<uint32_t> next_reader_{1};
  std::vector<Job*> dead_;  // done_with's, on the scan thread

  // The job whose listing the scan thread sleeps on in wait(), if any.
  std::atomic<Job*> waiting_for_{nullptr};

  // Readers that may take folders (guarded by mu_): `allowed_` of the
  // `readers_` hold a slot, the others wait on gate_cv_.
  int base_readers_ = std::max(1, tbb::info::default_concurrency()) * 5 / 4;
  int readers_ = std::min(256, 8 * std::max(1, tbb::info::default_concurrency()));
  int allowed_ QV_GUARDED_BY(mu_) = base_readers_;
  int active_ QV_GUARDED_BY(mu_) = 0;
  std::condition_variable gate_cv_;
  DiskWait disk_wait_;
  std::atomic<bool> wide_{false};
  std::atomic<int> slow_{0}, quick_{0};

  // The pool may grow to as many threads as there are readers while the walk
  // runs.
  tbb::global_control pool_size_{tbb::global_control::max_allowed_parallelism,
                                 std::max<size_t>(tbb::global_control::active_value(
                                                      tbb::global_control::max_allowed_parallelism),
                                                  static_cast<size_t>(readers_) + 1)};
  tbb::task_arena arena_{readers_, 0};
  tbb::task_group tg_;
};

}  // namespace qv::walk
