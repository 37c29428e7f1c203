#pragma once
// A clone of a whole file where the volume can make one: the copy shares the
// source's blocks until either is written. This is the platform's call
// (file_clone_linux.cpp); a volume without clones answers false, as
// file_clone_other.cpp always does, and the caller copies the bytes instead.

namespace qv {

// Makes `out` (an empty file open for writing) a clone of `in`. False when the
// volume or the pair of files does not allow it; nothing is written then.
bool clone_file_contents(int out, int in);

}  // namespace qv
