#pragma once
// Hints to the system about how an open file is about to be read. They only
// change speed; where the system takes no such hints they do nothing.

namespace qv::dup {

// The whole file will be read front to back: read ahead generously.
void hint_sequential(int fd);
// A few small reads at scattered offsets follow: read nothing beyond them.
void hint_sampled(int fd);

}  // namespace qv::dup
