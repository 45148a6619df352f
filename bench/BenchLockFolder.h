// BenchLockFolder.h: a lock folder of the benchmark's own, as every test takes one. The
// library refuses to start beside another copy of the program, which it finds by a lock
// in the lock folder; by default every program of the user shares that folder, so a game
// or a test running as the same user would keep a benchmark from starting (and a running
// benchmark would keep them). A benchmark that starts the library in a working folder of
// its own may take that folder instead (ptest::SetWindowLockFolder).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/testing.h"

namespace qzbench {

namespace lock_folder_detail {

inline char g_folder[] = "/tmp/qzbench-locks-XXXXXX";

// The lock files go with the folder; a lock still held goes too, as the process ends.
inline void Remove() {
    if (DIR* dir = opendir(g_folder)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") unlink((std::string(g_folder) + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(g_folder);
}

}  // namespace lock_folder_detail

// Makes a fresh lock folder for this process, the first time, and takes it as the lock
// folder; it is removed when the process exits. Call it before the library starts, and
// again after ptest::ResetControls. False, with a line on standard error, when no folder
// can be made: the library then uses the shared one.
inline bool TakeOwnLockFolder() {
    using lock_folder_detail::g_folder;
    static const bool made = [] {
        if (mkdtemp(g_folder) == nullptr) {
            std::perror("benchmark: cannot make a lock folder of its own");
            return false;
        }
        std::atexit(lock_folder_detail::Remove);
        return true;
    }();
    if (made) ptest::SetWindowLockFolder(g_folder);
    return made;
}

}  // namespace qzbench
