#include "archiver/formats/sevenzip/coders/part_budget.h"

#include <algorithm>

#include "archiver/formats/ordered_work.h"

namespace sevenzip {
namespace {

// Parts decoded ahead beyond one per thread, so that a thread that ends
// its part finds another while the reader is still on an earlier one.
constexpr std::size_t kAhead = 2;

}  // namespace

PartBudget::PartBudget(unsigned threads, std::uint64_t bytes)
    : helpers_((threads != 0 ? threads : OrderedWork::AvailableCores()) - 1),
      bytes_(bytes) {}

PartBudget::Share PartBudget::Take(std::size_t parts, std::uint64_t largest) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (parts < 2 || largest == 0 || largest > bytes_)
    return {};
  unsigned most = static_cast<unsigned>(
      std::min<std::size_t>(helpers_, parts - 1));
  for (unsigned helpers = most; helpers > 0; --helpers) {
    Share share;
    share.threads = helpers + 1;
    share.window = std::min<std::size_t>(parts, share.threads + kAhead);
    // The parts ahead, the one being read and each thread's dictionary,
    // none larger than a part.
    std::uint64_t count = share.window + 1 + share.threads;
    if (largest > bytes_ / count)
      continue;
    share.bytes = count * largest;
    helpers_ -= helpers;
    bytes_ -= share.bytes;
    return share;
  }
  return {};
}

bool PartBudget::HasThreads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return helpers_ > 0;
}

void PartBudget::Give(const Share& share) {
  if (share.threads < 2)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  helpers_ += share.threads - 1;
  bytes_ += share.bytes;
}

}  // namespace sevenzip
