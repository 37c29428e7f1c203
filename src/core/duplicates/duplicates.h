#pragma once
// The duplicate finder: sets of byte-identical files among the last scan's
// files, with the copy to keep and the extras to stage.
//
// The user moves the "Extra" copies to the Trash on this finder's word, so it
// never calls two different files the same: every group is confirmed by a
// BLAKE3 digest of each file's whole contents, and `hash` is that digest (the
// text b3sum prints for the file).
//
// Cost, cheapest test first:
//   1. Candidates come from the flat list of the last scan (no disk access);
//      they are grouped by size on disk and length together, and a file that
//      shares both with no other candidate is never opened.
//   2. Small files (up to kSampleAbove bytes) are read whole once.
//   3. Larger files are first told apart by a digest of three 64 KiB samples
//      (start, middle, end, and the length); only files whose samples agree
//      with another file's are then read whole, and hard links of one such
//      file only once.
// The size groups, and the files of each group, are hashed in parallel on the
// process-wide oneTBB pool; each worker reads into one buffer of its own, so
// the memory used is bounded by the number of workers, whatever the sizes.
//
// Only regular files are read: a candidate is opened non-blocking and checked
// on the open descriptor (a FIFO, socket or device that took its path since
// the scan is left out at once), and a file whose length is not the one of its
// group, or changes while it is read, is left out. Anything that cannot be
// examined, opened or read is left out silently; a group that falls below two
// files disappears.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/model/app_scan.h"

namespace qv {

// Files above this length are sampled before they are read whole.
inline constexpr uint64_t kSampleAbove = 4'194'304;
inline constexpr uint64_t kSampleBytes = 65'536;

// One hashed candidate.
struct HashedFile {
  std::optional<int64_t> modified;  // Unix seconds; none before 1970
  std::string path;
  std::string hash;   // BLAKE3 of the whole file, 64 lower-case hex digits
  uint64_t size = 0;  // size on disk of its size group
  uint64_t ino = 0;
  uint64_t dev = 0;
};

// Candidates of one size on disk and one length, in walk order.
struct SizeGroup {
  uint64_t size = 0;
  uint64_t length = 0;
  std::vector<std::string> paths;
};

struct DuplicateFile {
  std::string path;
  std::optional<int64_t> modified;
  bool kept = false;  // "Kept" for the first file of a group, "Extra" for the others
};

struct DuplicateGroup {
  std::string hash;
  std::string name;
  uint64_t size = 0;
  uint64_t copies = 0;
  std::vector<DuplicateFile> files;  // oldest first
};

struct DuplicateReport {
  std::vector<DuplicateGroup> groups;
  uint64_t extraBytes = 0;  // before the cut, saturating
  uint64_t fileCount = 0;   // before the cut
  uint64_t groupCount = 0;  // groups.size()
};

void write_json(JsonWriter& w, const DuplicateReport& r);

// Scratch space for reading, one per worker.
class ReadBuffer {
 public:
  static constexpr size_t kSize = size_t{1} << 20;
  ReadBuffer() : data_(new unsigned char[kSize]) {}
  unsigned char* data() { return data_.get(); }

 private:
  std::unique_ptr<unsigned char[]> data_;
};

// The candidates of the last scan of at least `min_size` bytes on disk (files
// with 0 bytes on disk never are), grouped by size on disk and length; only
// groups of two or more. The find index lock is held while the entries are
// copied.
std::vector<SizeGroup> duplicate_size_groups(AppScan& scan, uint64_t min_size);

// Hashes the groups in parallel. Answers the files that can still form a
// group, in the order of the groups and, within each, of its paths; a file
// whose samples agree with no other file of its group is not read whole and
// not answered.
std::vector<HashedFile> hash_size_groups(const std::vector<SizeGroup>& groups);

// The whole-file digest of one candidate of a group with this size on disk and
// length, or nothing when the file is left out.
std::optional<HashedFile> hash_file_for_duplicates(const std::string& path, uint64_t size, uint64_t length,
                                                   ReadBuffer& buf);

// The hashed files grouped: files of one size group with one digest, hard
// links of an earlier file dropped, oldest first (no time before any time),
// at least two files; then totals, the order by wasted bytes and the cut.
DuplicateReport build_duplicate_report(const std::vector<HashedFile>& files, uint64_t limit);

// The command: candidates, hashing, report.
DuplicateReport find_duplicates(AppScan& scan, uint64_t min_size, uint64_t limit);

}  // namespace qv
