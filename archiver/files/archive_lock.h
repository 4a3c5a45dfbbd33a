// Serialises the writers of one archive: an exclusive flock on the archive
// itself, or on its folder while it does not exist yet. Readers take no
// lock and are never held up. The lock follows the archive through the
// rename that replaces it: a writer that waited on the old file finds the
// path naming another one, and waits on that instead.
#pragma once

#include <string>

class ArchiveLock {
 public:
  ArchiveLock() = default;
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;
  ~ArchiveLock();

  // Waits until no other writer holds path, then holds it until destroyed.
  // Whatever keeps the lock from being taken (no such folder, no
  // permission, not a regular file) is left for the writer to report.
  void Acquire(const std::string& path);

 private:
  int fd_ = -1;
};
