/*
 * Portable listing through a readdir stream on a duplicate of the caller's descriptor, with the
 * same name filtering and packing as the Linux version.
 */
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/scanner/dir_list.h"

namespace qv::walk {

bool list_folder(int fd, FolderNames& out) {
  // The stream takes its own descriptor, so `fd` stays the caller's.
  int own = ::dup(fd);
  if (own < 0) return false;
  // On success the stream owns `own`; only a failure leaves it to close by hand.
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return false;
  }
  ::rewinddir(dir);
  bool complete = true;
  for (;;) {
    // readdir answers null both at the end and on error; only errno tells them apart.
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      complete = errno == 0;
      break;
    }
    const char* nm = d->d_name;
    if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
    size_t len = std::strlen(nm);
    out.names.push_back({static_cast<uint32_t>(out.bytes.size()), static_cast<uint16_t>(len), d->d_type});
    out.bytes.append(nm, len + 1);
  }
  ::closedir(dir);
  return complete;
}

}  // namespace qv::walk
