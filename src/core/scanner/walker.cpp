#include "core/scanner/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/util.h"

namespace qv::walk {

namespace {

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool has_ascii_upper(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct RawName {
  uint32_t off;
  uint16_t len;
  unsigned char type;
};

}  // namespace

void skip_trash_children(std::vector<ReadItem>& items) {
  std::erase_if(items, [](const ReadItem& it) { return !it.failed && it.name == ".Trash"; });
}

Walk::Walk(std::string root) {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    budget_ = static_cast<int>(std::clamp<rlim_t>((rl.rlim_cur > 128 ? rl.rlim_cur - 128 : 0) / 2, 8, 4096));
  else
    budget_ = 4096;
  root_ = new Job;
  root_->name = std::move(root);
  root_->pinned = true;
  spawn(root_);
}

Walk::~Walk() {
  stop();
  tg_.wait();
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

void Walk::spawn(Job* j) {
  tg_.run([this, j] { run(j); });
}

void Walk::wait(Job* j) {
  // Not taken up by a worker yet: read it here rather than wait for it.
  if (!j->claimed.exchange(true, std::memory_order_acq_rel)) read(j);
  while (j->ready.load(std::memory_order_acquire) == 0) {
    uint64_t e = epoch_.load(std::memory_order_acquire);
    if (j->ready.load(std::memory_order_acquire) != 0) break;
    epoch_.wait(e, std::memory_order_acquire);
  }
}

void Walk::publish(Job* j) {
  // The last touch of the job by its task: the scan thread may free it soon after.
  j->ready.store(1, std::memory_order_release);
  epoch_.fetch_add(1, std::memory_order_acq_rel);
  epoch_.notify_all();
}

void Walk::done_with(Job* j) {
  for (auto& e : j->entries) {
    if (!e.child) continue;
    Job* c = e.child;
    e.child = nullptr;
    // Its own subjobs were let go when the scan thread left it.
    release(c);
  }
  std::vector<Entry>().swap(j->entries);
  std::string().swap(j->names);
}

int Walk::open_job(Job* j) {
  if (!j->parent) return ::open(j->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Job* p = j->parent;
  {
    std::lock_guard g(p->mu);
    if (p->fd >= 0) {
      int fd = ::openat(p->fd, j->name.c_str(), kDirFlags);
      int err = errno;
      if (--p->unopened == 0 && !p->pinned) {
        ::close(p->fd);
        p->fd = -1;
        kept_.fetch_sub(1, std::memory_order_relaxed);
      }
      errno = err;
      return fd;
    }
  }
  // The parent kept no descriptor: open the chain of names from the nearest
  // ancestor that did (the root always does).
  std::vector<const Job*> chain{j};
  Job* a = p;
  std::unique_lock<std::mutex> lock;
  for (;;) {
    lock = std::unique_lock<std::mutex>(a->mu);
    if (a->fd >= 0) break;
    lock.unlock();
    chain.push_back(a);
    a = a->parent;
    if (!a) {
      errno = EBADF;
      return -1;
    }
  }
  int cur = ::openat(a->fd, chain.back()->name.c_str(), kDirFlags);
  lock.unlock();
  for (size_t i = chain.size() - 1; i-- > 0 && cur >= 0;) {
    int next = ::openat(cur, chain[i]->name.c_str(), kDirFlags);
    int err = errno;
    ::close(cur);
    errno = err;
    cur = next;
  }
  return cur;
}

void Walk::run(Job* j) {
  if (!j->claimed.exchange(true, std::memory_order_acq_rel)) read(j);
  release(j);
}

void Walk::release(Job* j) {
  if (j->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (j->fd >= 0) ::close(j->fd);
  delete j;
}

void Walk::read(Job* j) {
  if (stop_.load(std::memory_order_relaxed)) {
    publish(j);
    return;
  }
  int fd = open_job(j);
  if (fd < 0) {
    Entry e;
    e.kind = Kind::ReadFailed;
    j->entries.push_back(e);
    publish(j);
    return;
  }

  // 1. List the folder.
  thread_local std::vector<char> buf(1 << 16);
  std::vector<RawName> raw;
  std::string raw_names;
  bool broke_off = false;
  for (;;) {
    ssize_t n = ::getdents64(fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      broke_off = true;
      break;
    }
    for (ssize_t off = 0; off < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf.data() + off);
      off += d->d_reclen;
      const char* nm = d->d_name;
      if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
      size_t len = std::strlen(nm);
      raw.push_back({static_cast<uint32_t>(raw_names.size()), static_cast<uint16_t>(len), d->d_type});
      raw_names.append(nm, len + 1);  // keep the NUL for the status calls
    }
  }

  // 2. The read hook.
  std::vector<ReadItem> items;
  items.reserve(raw.size());
  for (const auto& r : raw) items.push_back({std::string_view(raw_names).substr(r.off, r.len), false});
  skip_trash_children(items);

  // 3. Status and names of what is left.
  j->entries.reserve(items.size() + (broke_off ? 1 : 0));
  size_t ri = 0;
  std::vector<Job*> subjobs;
  for (const auto& it : items) {
    while (raw_names.data() + raw[ri].off != it.name.data()) ++ri;
    const RawName& r = raw[ri];
    const char* cname = raw_names.data() + r.off;
    Entry e;
    struct stat st;
    bool ok = ::fstatat(fd, cname, &st, AT_SYMLINK_NOFOLLOW) == 0 ||
              ::fstatat(fd, cname, &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool descend = false;
    if (!ok) {
      e.kind = Kind::StatFailed;
      descend = r.type == DT_DIR;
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

    // The name as text, and the walk's name lower-cased.
    std::string_view name = it.name;
    if (is_ascii(name)) {
      e.name_off = static_cast<uint32_t>(j->names.size());
      e.name_len = static_cast<uint16_t>(name.size());
      j->names.append(name);
      if (has_ascii_upper(name)) {
        e.lower_off = static_cast<uint32_t>(j->names.size());
        e.lower_len = static_cast<uint16_t>(name.size());
        j->names.append(ascii_lower(name));
      }
    } else {
      bool valid = is_valid_utf8(name);
      std::string text = valid ? std::string(name) : utf8_lossy(name);
      e.name_invalid = !valid;
      e.name_off = static_cast<uint32_t>(j->names.size());
      e.name_len = static_cast<uint16_t>(text.size());
      j->names.append(text);
      std::string lower = valid ? to_lower_unicode(text) : std::string();
      if (valid && lower != text) {
        e.lower_off = static_cast<uint32_t>(j->names.size());
        e.lower_len = static_cast<uint16_t>(lower.size());
        j->names.append(lower);
      }
    }

    if (descend) {
      Job* c = new Job;
      c->parent = j;
      c->name.assign(cname, r.len);
      e.child = c;
      subjobs.push_back(c);
    }
    j->entries.push_back(e);
  }
  if (broke_off) {
    Entry e;
    e.kind = Kind::ReadFailed;
    j->entries.push_back(e);
  }

  // 4. Share the descriptor with the subfolders, or let them find their way.
  bool keep = false;
  if (!subjobs.empty()) {
    if (j->pinned || kept_.fetch_add(1, std::memory_order_relaxed) < budget_) keep = true;
    else kept_.fetch_sub(1, std::memory_order_relaxed);
  }
  if (keep || j->pinned) {
    std::lock_guard g(j->mu);
    j->fd = fd;
    j->unopened = static_cast<uint32_t>(subjobs.size());
  } else {
    ::close(fd);
  }
  // Last first: this worker takes the newest task first, so the first
  // subfolder is read first.
  for (size_t i = subjobs.size(); i-- > 0;) spawn(subjobs[i]);
  publish(j);
}

}  // namespace qv::walk
