// Reading and hashing the candidates of the duplicate finder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include <blake3.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/duplicates/duplicates.h"
#include "core/duplicates/read_hints.h"

namespace qv {

namespace {

using Digest = std::array<uint8_t, BLAKE3_OUT_LEN>;
// One read buffer per worker thread. A buffer is taken at the start of a task
// body and used only by the plain reads inside it; since those never wait on
// the pool, a thread that steals other work meanwhile cannot be inside a body
// that holds its buffer.
using Buffers = tbb::enumerable_thread_specific<ReadBuffer>;

// An open candidate: a regular file of the expected length, checked on the
// descriptor itself so that what is read is what was checked.
class Candidate {
 public:
  Candidate(const std::string& path, uint64_t length) {
    // Only regular files are opened at all (opening a device can have effects
    // of its own); what took the path between this look and the open is
    // caught on the descriptor. Non-blocking: opening a FIFO must not wait for
    // a writer.
    struct stat before;
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    if (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode) || static_cast<uint64_t>(st_.st_size) != length) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Candidate() {
    if (fd_ >= 0) ::close(fd_);
  }
  Candidate(const Candidate&) = delete;
  Candidate& operator=(const Candidate&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const struct stat& status() const { return st_; }

  // The file still has the length and modification time it was opened with.
  bool unchanged() const {
    struct stat now;
    return ::fstat(fd_, &now) == 0 && now.st_size == st_.st_size && now.st_mtim.tv_sec == st_.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == st_.st_mtim.tv_nsec;
  }

 private:
  int fd_ = -1;
  struct stat st_ {};
};

// One read, retried when a signal interrupts it: bytes read, 0 at the end of
// the file, -1 on failure.
ssize_t read_some(int fd, unsigned char* p, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, p, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Reads n bytes at `off` unless the file ends first (a short read is not the
// end). Bytes read, or -1 on failure.
ssize_t pread_full(int fd, unsigned char* p, size_t n, off_t off) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, off + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

std::string hex_of(const Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string out(d.size() * 2, '0');
  for (size_t i = 0; i < d.size(); ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 15];
  }
  return out;
}

struct Sample {
  Digest digest{};
  uint64_t ino = 0;
  uint64_t dev = 0;
};

// A digest of the first, middle and last 64 KiB and the length, for files
// above kSampleAbove: it only rules files out; equal samples prove nothing.
std::optional<Sample> sample_file(const std::string& path, uint64_t length, ReadBuffer& buf) {
  Candidate f(path, length);
  if (!f.ok()) return std::nullopt;
  dup::hint_sampled(f.fd());
  blake3_hasher h;
  blake3_hasher_init(&h);
  const uint64_t offsets[3] = {0, length / 2, length - kSampleBytes};
  for (uint64_t off : offsets) {
    ssize_t n = pread_full(f.fd(), buf.data(), kSampleBytes, static_cast<off_t>(off));
    if (n != static_cast<ssize_t>(kSampleBytes)) return std::nullopt;  // failed, or the file shrank
    blake3_hasher_update(&h, buf.data(), kSampleBytes);
  }
  unsigned char le[8];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(length >> (8 * i));
  blake3_hasher_update(&h, le, sizeof le);
  Sample s;
  blake3_hasher_finalize(&h, s.digest.data(), s.digest.size());
  s.ino = f.status().st_ino;
  s.dev = f.status().st_dev;
  return s;
}

std::vector<std::optional<HashedFile>> hash_group(const SizeGroup& g, Buffers& buffers) {
  const size_t n = g.paths.size();
  std::vector<std::optional<HashedFile>> out(n);
  auto hash_all = [&](const std::vector<size_t>& which) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, which.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
      ReadBuffer& buf = buffers.local();
      for (size_t k = r.begin(); k < r.end(); ++k)
        out[which[k]] = hash_file_for_duplicates(g.paths[which[k]], g.size, g.length, buf);
    });
  };

  if (g.length <= kSampleAbove) {
    std::vector<size_t> all(n);
    for (size_t i = 0; i < n; ++i) all[i] = i;
    hash_all(all);
    return out;
  }

  std::vector<std::optional<Sample>> samples(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1), [&](const tbb::blocked_range<size_t>& r) {
    ReadBuffer& buf = buffers.local();
    for (size_t i = r.begin(); i < r.end(); ++i) samples[i] = sample_file(g.paths[i], g.length, buf);
  });
  // Files with equal samples, in path order.
  std::map<Digest, std::vector<size_t>> alike;
  for (size_t i = 0; i < n; ++i)
    if (samples[i]) alike[samples[i]->digest].push_back(i);
  // Of each set, one file per inode is read whole; its other links take its
  // digest. A set of fewer than two inodes cannot form a group.
  std::vector<size_t> read;
  std::vector<std::pair<size_t, size_t>> links;  // (file, the file it is a link of)
  for (const auto& [digest, files] : alike) {
    std::map<std::pair<uint64_t, uint64_t>, size_t> first;
    for (size_t i : files) first.try_emplace({samples[i]->ino, samples[i]->dev}, i);
    if (first.size() < 2) continue;
    for (size_t i : files) {
      size_t f = first.at({samples[i]->ino, samples[i]->dev});
      if (f == i) read.push_back(i);
      else links.emplace_back(i, f);
    }
  }
  hash_all(read);
  for (auto [i, f] : links) {
    if (!out[f]) continue;
    out[i] = *out[f];
    out[i]->path = g.paths[i];
  }
  return out;
}

}  // namespace

std::optional<HashedFile> hash_file_for_duplicates(const std::string& path, uint64_t size, uint64_t length,
                                                   ReadBuffer& buf) {
  Candidate f(path, length);
  if (!f.ok()) return std::nullopt;
  dup::hint_sequential(f.fd());
  blake3_hasher h;
  blake3_hasher_init(&h);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = read_some(f.fd(), buf.data(), ReadBuffer::kSize);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > length) return std::nullopt;  // grew while read
    blake3_hasher_update(&h, buf.data(), static_cast<size_t>(n));
  }
  if (total != length || !f.unchanged()) return std::nullopt;
  Digest d;
  blake3_hasher_finalize(&h, d.data(), d.size());

  HashedFile out;
  const struct stat& st = f.status();
  if (st.st_mtim.tv_sec >= 0) out.modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  out.path = path;
  out.hash = hex_of(d);
  out.size = size;
  out.ino = st.st_ino;
  out.dev = st.st_dev;
  return out;
}

std::vector<HashedFile> hash_size_groups(const std::vector<SizeGroup>& groups) {
  Buffers buffers;
  std::vector<std::vector<std::optional<HashedFile>>> per_group(groups.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, groups.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) per_group[i] = hash_group(groups[i], buffers);
  });
  std::vector<HashedFile> out;
  for (auto& files : per_group)
    for (auto& f : files)
      if (f) out.push_back(std::move(*f));
  return out;
}

}  // namespace qv
