#include "core/scanner/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <tbb/task_arena.h>

#include "core/scanner/dir_list.h"
#include "core/base/util.h"

namespace qv::walk {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr size_t kKeptNames = 4096;
constexpr int kSpins = 256;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Takes the lock, spinning for a moment before sleeping on it: the walk's
// lock is held for a few hundred nanoseconds at a time, far less than a
// waiter that went to sleep needs to wake up, and with many readers a
// sleeping waiter holds up the ones behind it.
void lock_spinning(Mutex& m) QV_ACQUIRE(m) {
  for (int i = 0; i < 128; ++i) {
    if (m.try_lock()) return;
    cpu_relax();
  }
  m.lock();
}

// Drops one hold on the job; answers whether it was the last, its descriptor
// then closed (the caller frees the job).
bool drop_hold(Job* j) {
  if (j->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  if (const int fd = j->fd.load(std::memory_order_relaxed); fd >= 0) ::close(fd);
  return true;
}

// One entry's status (not following links, tried twice) and whether the walk
// descends into it: every folder, and a name listed as a folder whose status
// failed.
Entry stat_entry(int fd, const char* name, unsigned char listed_type, bool& descend) {
  Entry e;
  struct stat st;
  bool ok = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  descend = false;
  if (!ok) {
    e.kind = Kind::StatFailed;
    descend = listed_type == DT_DIR;
  } else if (S_ISLNK(st.st_mode)) {
    e.kind = Kind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    e.kind = Kind::Dir;
    descend = true;
  } else {
    e.kind = Kind::Other;
    e.logical = static_cast<uint64_t>(st.st_size);
    e.disk = sat_mul(static_cast<uint64_t>(st.st_blocks), 512);
    if (e.disk == 0) e.disk = e.logical;
  }
  if (ok && st.st_mtim.tv_sec >= 0) e.mtime = st.st_mtim.tv_sec;
  return e;
}

// The status of a name listed as a folder, in its parent `fd`.
Entry stat_folder(int fd, const char* name) {
  bool descend;
  return stat_entry(fd, name, DT_DIR, descend);
}

// A folder's status from its own descriptor (opened as a folder without
// following a link, so it is the entry's own), tried twice.
Entry stat_opened(int fd) {
  Entry e;
  struct stat st;
  if (::fstat(fd, &st) != 0 && ::fstat(fd, &st) != 0) {
    e.kind = Kind::StatFailed;
    return e;
  }
  e.kind = Kind::Dir;
  if (st.st_mtim.tv_sec >= 0) e.mtime = st.st_mtim.tv_sec;
  return e;
}

}  // namespace

Entry resolved(const Entry& e) {
  if (e.kind != Kind::Deferred) return e;
  Entry r = e;
  const Entry& own = e.child->own;
  r.kind = own.kind;
  r.logical = own.logical;
  r.disk = own.disk;
  r.mtime = own.mtime;
  if (r.kind != Kind::Dir && r.kind != Kind::StatFailed) r.child = nullptr;
  return r;
}

void skip_trash_children(std::vector<ReadItem>& items) {
  std::erase_if(items, [](const ReadItem& it) { return !it.failed && it.name == ".Trash"; });
}

Walk::Walk(std::string root, DiskWait disk_wait) : disk_wait_(disk_wait) {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    budget_ = static_cast<int>(std::clamp<rlim_t>((rl.rlim_cur > 128 ? rl.rlim_cur - 128 : 0) / 2, 8, 4096));
  else
    budget_ = 4096;
  graves_ = std::make_unique<Grave[]>(static_cast<size_t>(readers_) + 1);
  root_ = new Job;
  root_->name = std::move(root);
  root_->pinned = true;
  push(root_);
  arena_.execute([this] {
    for (int i = 0; i < readers_; ++i) tg_.run([this] { reader(); });
  });
}

Walk::~Walk() {
  stop();
  arena_.execute([this] { tg_.wait(); });
  // Folders never taken up: their readings are given up.
  for (const Waiting& w : waiting_) release(w.job);
  waiting_.clear();
  // Free what is left, iteratively (the tree may be very deep).
  std::vector<Job*> todo{root_};
  while (!todo.empty()) {
    Job* j = todo.back();
    todo.pop_back();
    for (auto& e : j->entries)
      if (e.child) todo.push_back(e.child);
    release(j);
  }
}

void Walk::stop() {
  stop_.store(true, std::memory_order_relaxed);
  MutexLock g(mu_);
  cv_.notify_all();
  gate_cv_.notify_all();
}

Walk::Waiting Walk::Waiting::of(Job* j) {
  unsigned char b[16] = {};
  std::memcpy(b, j->key.data(), std::min<size_t>(16, j->key.size()));
  Waiting w{0, 0, j};
  for (int i = 0; i < 8; ++i) {
    w.k0 = w.k0 << 8 | b[i];
    w.k1 = w.k1 << 8 | b[8 + i];
  }
  return w;
}

void Walk::push(Job* j) {
  MutexLock g(mu_);
  const Waiting w = Waiting::of(j);
  waiting_.insert(std::lower_bound(waiting_.begin(), waiting_.end(), w, Earlier{}), w);
  ++inflight_;
  cv_.notify_one();
}

// The waiting folder first in walk order, or null when the walk is over (or
// stopped). Waits for a reader's slot (`slot`: the caller holds one), and
// while the scan thread lags too far behind. `finished`: the caller's last
// folder is done with, counted off here rather than under a lock of its own.
Job* Walk::take(bool& slot, bool finished, std::vector<Job*>& found) {
  lock_spinning(mu_);
  MutexLock lock(mu_, MutexLock::Adopt{});
  // Idle readers to wake for the folders handed over, once the lock is free.
  size_t wake = push_locked(found, true);
  // Sent after the lock is released on the way out with a folder, and
  // before this reader waits.
  auto wake_now = [&] {
    for (; wake > 0; --wake) cv_.notify_one();
  };
  if (finished) finish_locked();
  for (;;) {
    if (stop_.load(std::memory_order_relaxed)) return nullptr;
    if (slot && active_ > allowed_) {
      slot = false;
      --active_;
    }
    if (!slot) {
      if (inflight_ == 0) return nullptr;
      if (active_ >= allowed_) {
        wake_now();
        lock.wait(gate_cv_);
        continue;
      }
      slot = true;
      ++active_;
    }
    if (!waiting_.empty()) {
      if (ahead_.load() > kAheadLimit) {
        // Told to go on by done_with (the two orders of these stores and
        // loads make sure that one of the two sides sees the other).
        paused_.store(true);
        if (ahead_.load() > kAheadLimit) {
          wake_now();
          ++idle_;
          lock.wait(cv_);
          --idle_;
          continue;
        }
      }
      Job* j = waiting_.front().job;
      waiting_.pop_front();
      lock.unlock();
      wake_now();
      return j;
    }
    if (inflight_ == 0) return nullptr;
    wake_now();
    ++idle_;
    lock.wait(cv_);
    --idle_;
  }
}

void Walk::reader() {
  const uint32_t me = next_reader_.fetch_add(1, std::memory_order_relaxed);
  Grave& grave = graves_[me];
  bool slot = false, finished = false;
  // The subfolders of the folder just read, pushed by the next take (one
  // round trip through the lock per folder).
  std::vector<Job*> found;
  while (Job* j = take(slot, finished, found)) {
    if (!j->claimed.exchange(true, std::memory_order_acq_rel)) {
      const auto start = std::chrono::steady_clock::now();
      const size_t entries = read(j, found, me);
      note_read(std::chrono::steady_clock::now() - start, entries);
    }
    release(j);
    finished = true;
    if (grave.any.load(std::memory_order_relaxed)) reap(grave);
  }
  {
    MutexLock g(grave.mu);
    grave.open = false;
  }
  reap(grave);
  if (slot) {
    MutexLock g(mu_);
    --active_;
    gate_cv_.notify_one();
  }
}

// Opens the walk to every reader after kSlowReads slow reads in a row, and
// narrows it after kQuickReads quick ones. The counts are approximate when
// readers finish at the same time, which only shifts the moment.
void Walk::note_read(std::chrono::steady_clock::duration took, size_t entries) {
  // A slow read counts only when this thread read from the disk since it
  // last looked: on a busy machine a cached read can be slow too.
  thread_local uint64_t disk_reads = 0;
  bool slow = took > disk_wait_.slow_per_entry * static_cast<int64_t>(entries + 1);
  if (slow) {
    const uint64_t now = disk_wait_.disk_reads();
    slow = now != disk_reads;
    disk_reads = now;
  }
  if (slow) {
    quick_.store(0, std::memory_order_relaxed);
    if (slow_.fetch_add(1, std::memory_order_relaxed) + 1 >= kSlowReads && !wide_.load(std::memory_order_relaxed)) {
      MutexLock g(mu_);
      wide_.store(true, std::memory_order_relaxed);
      allowed_ = readers_;
      gate_cv_.notify_all();
    }
    return;
  }
  slow_.store(0, std::memory_order_relaxed);
  if (wide_.load(std::memory_order_relaxed) && quick_.fetch_add(1, std::memory_order_relaxed) + 1 >= kQuickReads) {
    MutexLock g(mu_);
    wide_.store(false, std::memory_order_relaxed);
    quick_.store(0, std::memory_order_relaxed);
    allowed_ = base_readers_;
  }
}

void Walk::finish_locked() {
  if (--inflight_ == 0) {
    cv_.notify_all();
    gate_cv_.notify_all();
  }
}

void Walk::wait(Job* j) {
  // Not taken up by a reader yet: read it here rather than wait for it. The
  // reading counts as one in flight, so that no reader ends meanwhile.
  if (!j->claimed.exchange(true, std::memory_order_acq_rel)) {
    {
      MutexLock g(mu_);
      ++inflight_;
    }
    std::vector<Job*> found;
    read(j, found, 0);
    size_t wake;
    {
      MutexLock g(mu_);
      wake = push_locked(found, false);
      finish_locked();
    }
    while (wake-- > 0) cv_.notify_one();
  }
  // The listing is usually a few microseconds away: spin for a moment, then
  // sleep on the job's own flag until its publish sees this thread waiting
  // for it (the two sides store, then read the other's, so one of them sees
  // the other). No lock is shared with the readers: they publish many
  // listings while this thread sleeps, and only this one's publish wakes it.
  for (int i = 0; i < kSpins && j->ready.load(std::memory_order_acquire) == 0; ++i) cpu_relax();
  if (j->ready.load(std::memory_order_acquire) != 0) return;
  waiting_for_.store(j);
  while (j->ready.load() == 0) j->ready.wait(0);
  waiting_for_.store(nullptr);
}

void Walk::publish(Job* j) {
  ahead_.fetch_add(static_cast<int64_t>(j->entries.size()));
  // The job stays alive until its reading lets it go, after this.
  j->ready.store(1);
  if (waiting_for_.load() == j) j->ready.notify_all();
}

void Walk::done_with(Job* j) {
  for (auto& e : j->entries) {
    if (!e.child) continue;
    Job* c = e.child;
    e.child = nullptr;
    // Its own subjobs were let go when the scan thread left it.
    if (drop_hold(c)) dead_.push_back(c);
  }
  const int64_t left = ahead_.fetch_sub(static_cast<int64_t>(j->entries.size())) - static_cast<int64_t>(j->entries.size());
  // The listing and the subjobs were allocated by the job's reader.
  bool given = false;
  if (j->reader != 0) {
    const size_t bytes = j->entries.capacity() * sizeof(Entry) + j->names.capacity() + dead_.size() * sizeof(Job);
    Grave& g = graves_[j->reader];
    MutexLock lock(g.mu);
    if (g.open && g.bytes + bytes <= kGraveBytes) {
      g.jobs.insert(g.jobs.end(), dead_.begin(), dead_.end());
      g.entries.push_back(std::move(j->entries));
      g.names.push_back(std::move(j->names));
      g.bytes += bytes;
      g.any.store(true, std::memory_order_relaxed);
      given = true;
    }
  }
  if (!given)
    for (Job* c : dead_) delete c;
  dead_.clear();
  std::vector<Entry>().swap(j->entries);
  std::string().swap(j->names);
  // A reader that saw the walk too far ahead goes on once half of it is taken.
  if (left < kAheadLimit / 2 && paused_.load()) {
    MutexLock g(mu_);
    paused_.store(false);
    cv_.notify_all();
  }
}

void Walk::reap(Grave& g) {
  std::vector<Job*> jobs;
  std::vector<std::vector<Entry>> entries;
  std::vector<std::string> names;
  {
    MutexLock lock(g.mu);
    jobs.swap(g.jobs);
    entries.swap(g.entries);
    names.swap(g.names);
    g.bytes = 0;
    g.any.store(false, std::memory_order_relaxed);
  }
  for (Job* c : jobs) delete c;
}

// Opens `name` below the folder `a` through its descriptor; -2 when `a`
// keeps none. No lock is taken: `pending` counts the subfolders of `a` that
// have not opened themselves yet (`direct`: `name` is one of them, and holds
// one count from the start) and the other opens in progress through it; the
// one that brings it to 0 closes the descriptor. The root's stays open.
int Walk::open_through(Job* a, const char* name, bool direct, Entry* own) {
  if (!direct && !a->pinned) {
    uint32_t p = a->pending.load(std::memory_order_acquire);
    do {
      if (p == 0) return -2;
    } while (!a->pending.compare_exchange_weak(p, p + 1, std::memory_order_acq_rel));
  }
  const int dirfd = a->fd.load(std::memory_order_acquire);
  // Only a direct subfolder of a folder that kept no descriptor finds none.
  if (dirfd < 0) return -2;
  int fd = ::openat(dirfd, name, kDirFlags);
  int err = errno;
  if (fd < 0 && own) *own = stat_folder(dirfd, name);
  if (!a->pinned && a->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    a->fd.store(-1, std::memory_order_relaxed);
    ::close(dirfd);
    kept_.fetch_sub(1, std::memory_order_relaxed);
  }
  errno = err;
  return fd;
}

int Walk::open_job(Job* j, Entry* own) {
  if (!j->parent) return ::open(j->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (int fd = open_through(j->parent, j->name.c_str(), true, own); fd != -2) return fd;
  // The parent kept no descriptor: open the chain of names from the nearest
  // ancestor that did (the root always does).
  std::vector<const Job*> chain{j};
  int cur = -2;
  for (Job* a = j->parent; cur == -2; a = a->parent) {
    chain.push_back(a);
    if (!a->parent) {
      errno = EBADF;
      return -1;
    }
    cur = open_through(a->parent, a->name.c_str(), false, nullptr);
  }
  // chain: j, its parent, ..., the folder just opened.
  for (size_t i = chain.size() - 1; i-- > 0 && cur >= 0;) {
    int next = ::openat(cur, chain[i]->name.c_str(), kDirFlags);
    int err = errno;
    if (next < 0 && i == 0 && own) *own = stat_folder(cur, j->name.c_str());
    ::close(cur);
    errno = err;
    cur = next;
  }
  return cur;
}

void Walk::release(Job* j) {
  if (drop_hold(j)) delete j;
}

namespace {

// The entry's name, its bytes as listed, into the job's name bytes, with
// whether it is valid UTF-8.
void add_name(Job& j, Entry& e, std::string_view name) {
  e.name_off = static_cast<uint32_t>(j.names.size());
  e.name_len = static_cast<uint16_t>(name.size());
  j.names.append(name);
  e.name_invalid = !is_ascii(name) && !is_valid_utf8(name);
}

// The entries of `items` (listed in `listing`) into the job; adds the
// subfolders to read next to `subjobs`.
void record_entries(Job& j, int fd, const FolderNames& listing, const std::vector<ReadItem>& items, bool broke_off,
                    std::vector<Job*>& subjobs) {
  j.entries.reserve(items.size() + (broke_off ? 1 : 0));
  j.names.reserve(listing.bytes.size());
  size_t ri = 0;
  for (const auto& it : items) {
    while (listing.bytes.data() + listing.names[ri].off != it.name.data()) ++ri;
    const ListedName& r = listing.names[ri];
    const char* cname = listing.bytes.data() + r.off;
    bool descend = true;
    Entry e;
    if (r.type == DT_DIR) e.kind = Kind::Deferred;
    else e = stat_entry(fd, cname, r.type, descend);
    add_name(j, e, it.name);
    if (descend) {
      Job* c = new Job;
      c->parent = &j;
      c->deferred = e.kind == Kind::Deferred;
      c->name.assign(cname, r.len);
      const uint32_t at = static_cast<uint32_t>(j.entries.size());
      c->key.reserve(j.key.size() + 4);
      c->key = j.key;
      for (int shift = 24; shift >= 0; shift -= 8) c->key.push_back(static_cast<char>((at >> shift) & 0xFF));
      e.child = c;
      subjobs.push_back(c);
    }
    j.entries.push_back(e);
  }
  if (broke_off) {
    Entry e;
    e.kind = Kind::ReadFailed;
    j.entries.push_back(e);
  }
}

}  // namespace

size_t Walk::read(Job* j, std::vector<Job*>& found, uint32_t reader) {
  j->reader = reader;
  if (stop_.load(std::memory_order_relaxed)) {
    publish(j);
    return 0;
  }
  int fd = open_job(j, j->deferred ? &j->own : nullptr);
  if (j->deferred && fd >= 0) j->own = stat_opened(fd);
  if (fd < 0 && j->deferred && j->own.kind != Kind::Dir && j->own.kind != Kind::StatFailed) {
    // Listed as a folder but no longer one: nothing to list.
    publish(j);
    return 0;
  }
  if (fd < 0) {
    Entry e;
    e.kind = Kind::ReadFailed;
    j->entries.push_back(e);
    publish(j);
    return 1;
  }

  // Kept from one folder to the next, so that a reading allocates little.
  thread_local FolderNames listing;
  thread_local std::vector<ReadItem> items;
  listing.names.clear();
  listing.bytes.clear();
  items.clear();
  const bool complete = list_folder(fd, listing);

  items.reserve(listing.names.size());
  for (const auto& r : listing.names) items.push_back({std::string_view(listing.bytes).substr(r.off, r.len), false});
  skip_trash_children(items);

  const size_t before = found.size();
  record_entries(*j, fd, listing, items, !complete, found);
  if (listing.names.capacity() > kKeptNames) {
    // A very large folder's buffers are not kept for the thread's lifetime.
    listing = FolderNames();
    std::vector<ReadItem>().swap(items);
  }
  keep_or_close(j, fd, found.size() - before);
  const size_t entries = j->entries.size();
  publish(j);
  return entries;
}

// Hands folders found by a reading over to the readers (with mu_ held); the
// caller takes one of them itself when `taking`.
size_t Walk::push_locked(std::vector<Job*>& found, bool taking) {
  if (found.empty()) return 0;
  // Siblings, in walk order (see waiting_).
  const Waiting first = Waiting::of(found.front());
  auto at = std::lower_bound(waiting_.begin(), waiting_.end(), first, Earlier{});
  at = waiting_.insert(at, found.size(), first);
  for (size_t i = 1; i < found.size(); ++i) at[i] = Waiting::of(found[i]);
  inflight_ += found.size();
  // As many idle readers as there are new folders, not all of them.
  const size_t wake = std::min(found.size() - (taking ? 1 : 0), idle_);
  found.clear();
  return wake;
}

// Shares the descriptor with the subfolders while the budget of kept
// descriptors allows (the root always keeps its own), or closes it and lets
// them find their way by name.
void Walk::keep_or_close(Job* j, int fd, size_t subfolders) {
  bool keep = false;
  if (subfolders != 0) {
    if (j->pinned || kept_.fetch_add(1, std::memory_order_relaxed) < budget_) keep = true;
    else kept_.fetch_sub(1, std::memory_order_relaxed);
  }
  if (keep || j->pinned) {
    // Seen by the subfolders' readers through the lock that hands them out.
    j->pending.store(static_cast<uint32_t>(subfolders), std::memory_order_relaxed);
    j->fd.store(fd, std::memory_order_relaxed);
  } else {
    ::close(fd);
  }
}

}  // namespace qv::walk
