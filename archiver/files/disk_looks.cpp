#include "archiver/files/disk_looks.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace {

// Names a thread takes at a time, and the threads: more than 4 to 8 gain
// nothing (measured on 1,000 folders of 1,000 files).
constexpr std::size_t kRun = 64;
constexpr unsigned kThreads = 8;

}  // namespace

std::vector<LookedAt> LookAtAll(int folder_fd,
                                const std::vector<const char*>& names) {
  std::vector<LookedAt> looks(names.size());
  std::atomic<std::size_t> next{0};
  auto look = [&] {
    for (std::size_t start; (start = next.fetch_add(kRun)) < names.size();)
      for (std::size_t i = start; i < std::min(start + kRun, names.size()); ++i)
        if (fstatat(folder_fd, names[i], &looks[i].info, AT_SYMLINK_NOFOLLOW) != 0)
          looks[i].error = errno;
  };
  auto threads = static_cast<unsigned>(std::min<std::size_t>(
      {kThreads, std::max(1u, std::thread::hardware_concurrency()),
       names.size() / kRun + 1}));
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(look);
    } catch (const std::system_error&) {
      break;  // the threads started and this one do it all
    }
  }
  look();
  for (std::thread& helper : helpers)
    helper.join();
  return looks;
}
