#pragma once
// The names in one open folder, as the system lists them: the fastest call
// the platform has (getdents64 on Linux, readdir elsewhere). "." and ".."
// are left out; every other name is kept as raw bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace qv::walk {

struct ListedName {
  uint32_t off;        // in FolderNames::bytes, followed by a NUL
  uint16_t len;
  unsigned char type;  // the listing's own type hint (DT_DIR, ...), DT_UNKNOWN if none
};

struct FolderNames {
  std::vector<ListedName> names;
  std::string bytes;
};

// Lists the folder open as `fd` (which stays open and usable). Answers false
// when the listing broke off with an error; what was read until then is kept.
bool list_folder(int fd, FolderNames& out);

}  // namespace qv::walk
