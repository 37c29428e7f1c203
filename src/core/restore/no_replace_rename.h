#pragma once
// A rename that never replaces what stands at the destination: the check
// that the destination is free and the rename are one step, so an item that
// appears there in between is never overwritten. This is the platform's call
// (no_replace_rename_linux.cpp); where the file system has no such rename,
// the rename is a plain one and the caller's own check is all there is.
// The error is a typed one: the caller tells EEXIST from the rest.

#include <system_error>

namespace qv {

// Renames `from` (relative to the folder `from_dir`, or AT_FDCWD) to `to`
// (relative to `to_dir`). Answers no error, EEXIST (std::errc::file_exists)
// when something is at `to` (nothing moved), or the system's other error.
std::error_code rename_no_replace(int from_dir, const char* from, int to_dir, const char* to);

}  // namespace qv
