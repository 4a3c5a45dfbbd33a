// The lstat of many names in one folder at once, on a few threads: the
// kernel looks names up in parallel, and a folder of thousands of files is
// described in a fraction of the time one thread takes.
#pragma once

#include <sys/stat.h>

#include <vector>

struct LookedAt {
  int error = 0;  // lstat's errno, 0 when info holds what it found
  struct stat info;
};

// One result per name of the folder open as folder_fd, in their order.
std::vector<LookedAt> LookAtAll(int folder_fd,
                                const std::vector<const char*>& names);
