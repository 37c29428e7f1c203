#pragma once
// The few system calls whose best form differs by platform, each behind one
// function: system_io_linux.cpp (getrandom, pipe2) and system_io_other.cpp
// (getentropy, pipe with FD_CLOEXEC).

#include <cstddef>
#include <system_error>

namespace qv {

// Fills `out` with `size` bytes from the system's random source; false when
// there is none (callers treat that as an internal fault).
bool random_bytes(void* out, size_t size);

// A pipe whose two ends are closed on exec. Answers no error, or the system's
// (typed: the caller reports its number).
std::error_code cloexec_pipe(int fds[2]);

}  // namespace qv
