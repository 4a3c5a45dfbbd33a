// Opening a file that has to be a regular one: an archive or a list file.
// A fifo would hang the open and a device such as /dev/zero never ends,
// so the file is opened without waiting and looked at before anything is
// read from it.
#pragma once

#include <sys/stat.h>

#include <string>

enum class FileState { kRegular, kMissing, kUnreadable, kFolder, kNotRegular };

// For kRegular, *fd is open for reading (the caller closes it) and *info
// describes it; for the others *fd is -1 and errno tells why.
FileState OpenRegularFile(const std::string& path, int* fd,
                          struct stat* info);
