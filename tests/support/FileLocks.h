// FileLocks.h: who holds a file lock, read from the kernel's table, so that a test can
// check a lock without taking it (a test that took it, even for a moment, could keep the
// process it watches from getting it).
#pragma once

#include <sys/types.h>

#include <string>

namespace qztest {

// The process holding an advisory whole-file lock (flock) on the file; 0 when none does
// or the file cannot be found.
pid_t FlockHolder(const std::string& path);

}  // namespace qztest
