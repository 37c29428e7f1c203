/*
 * Linux listing: raw getdents64 records are read into a per-thread buffer and walked record by
 * record, keeping every name except "." and "..".
 */
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/scanner/dir_list.h"

namespace qv::walk {

bool list_folder(int fd, FolderNames& out) {
  // A 64 KiB buffer is allocated once per thread and reused by every later listing on it.
  thread_local std::vector<char> buf(1 << 16);
  for (;;) {
    // The call is repeated until it answers 0 (end of folder); an interrupted call is retried.
    ssize_t n = ::getdents64(fd, buf.data(), buf.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t off = 0; off < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf.data() + off);
      // The offset is advanced before the dot check, so the skip still moves on.
      off += d->d_reclen;
      const char* nm = d->d_name;
      if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
      size_t len = std::strlen(nm);
      out.names.push_back({static_cast<uint32_t>(out.bytes.size()), static_cast<uint16_t>(len), d->d_type});
      out.bytes.append(nm, len + 1);  // keep the NUL for the status calls
    }
  }
}

}  // namespace qv::walk
