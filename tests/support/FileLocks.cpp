// FileLocks.cpp: /proc/locks names each lock by the holder's process and the file's
// device (major:minor, hex) and inode.
#include "FileLocks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>

namespace qztest {

pid_t FlockHolder(const std::string& path) {
    struct stat file;
    if (stat(path.c_str(), &file) != 0) return 0;
    std::ifstream table("/proc/locks");
    std::string line;
    while (std::getline(table, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:131090 0 EOF"; a waiter's line has "->"
        // before its kind and holds nothing.
        int pid = 0;
        unsigned devMajor = 0, devMinor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*d: FLOCK %*s %*s %d %x:%x:%lu", &pid, &devMajor, &devMinor, &inode) != 4) continue;
        if (inode == file.st_ino && devMajor == major(file.st_dev) && devMinor == minor(file.st_dev)) return pid;
    }
    return 0;
}

}  // namespace qztest
