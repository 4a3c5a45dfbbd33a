/*
 * Carries data from a reading thread to a writing one through reference-counted slabs. Add copies
 * each piece into the slab being filled and queues a run that points at it; Drain pops the runs in
 * order, passes them to the sink and drops its hold. The last hold to go calls Give, which
 * recycles or frees the slab, so the FeedSlabs must outlive every run.
 */
#include "archiver/commands/entry_feed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Free slabs kept for use again, at most.
constexpr std::size_t kKeptSlabs = 64;

}  // namespace

// The slab being filled goes back before the free ones go.
FeedSlabs::~FeedSlabs() { filling_.reset(); }

// May take less than size, so the caller loops: with 1048570 bytes used, a copy of 10 places 6 and
// leaves 4 for the next slab.
FeedSlabs::Placed FeedSlabs::Copy(const std::uint8_t* data,
                                  std::size_t size) {
  if (filling_ == nullptr || filling_->used == kSlabBytes)
    filling_ = Take();
  Slab& slab = *filling_;
  std::size_t count = std::min(size, kSlabBytes - slab.used);
  std::uint8_t* at = slab.bytes.get() + slab.used;
  std::memcpy(at, data, count);
  slab.used += count;
  return {filling_, at, count};
}

std::shared_ptr<FeedSlabs::Slab> FeedSlabs::Take() {
  std::unique_ptr<Slab> slab;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      slab = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (slab == nullptr)
    slab = std::make_unique<Slab>();
  ++in_use_;
  return std::shared_ptr<Slab>(slab.release(),
                               [this](Slab* done) { Give(done); });
}

// On whichever thread lets go of the slab's last run.
void FeedSlabs::Give(Slab* slab) {
  std::unique_ptr<Slab> owned(slab);
  owned->used = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  --in_use_;
  if (free_.size() < kKeptSlabs)
    free_.push_back(std::move(owned));
}

bool EntryFeed::Add(std::int64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Checked before the copy, so queued_ can pass the bound by up to one slab's worth.
      if (bound_ > 0)
        changed_.wait(lock, [this] { return queued_ < bound_ || failed_; });
      if (failed_)
        return false;
    }
    FeedSlabs::Placed placed = slabs_.Copy(bytes, size);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The last run grows only if both memory and file offset continue it: 100 bytes at 0, then
      // 50 at 100, can make one run of 150.
      Run* last = runs_.empty() ? nullptr : &runs_.back();
      if (last != nullptr && last->slab == placed.slab &&
          last->data + last->size == placed.data &&
          last->offset + static_cast<std::int64_t>(last->size) == offset)
        last->size += placed.count;
      else
        runs_.push_back({offset, placed.slab, placed.data, placed.count});
      queued_ += placed.count;
    }
    changed_.notify_all();
    offset += static_cast<std::int64_t>(placed.count);
    bytes += placed.count;
    size -= placed.count;
  }
  return true;
}

void EntryFeed::End(Result result, const std::string& error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    result_ = result;
    error_ = error;
  }
  changed_.notify_all();
}

Result EntryFeed::Drain(const DataSink& sink, std::string* error) {
  for (;;) {
    Run run;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !runs_.empty() || ended_; });
      // Runs still queued at End are written first; the reading's outcome counts only once none is
      // left.
      if (runs_.empty()) {
        *error = error_;
        return result_;
      }
      run = std::move(runs_.front());
      runs_.pop_front();
      queued_ -= run.size;
    }
    changed_.notify_all();
    bool written = sink(run.offset, run.data, run.size);
    // Saved first, as releasing the slab may change errno.
    int written_errno = errno;
    run.slab.reset();
    if (written)
      continue;
    *error = std::string("cannot write data: ") + std::strerror(written_errno);
    std::lock_guard<std::mutex> lock(mutex_);
    // Releases an Add waiting at the bound, since nothing drains the queue after this.
    failed_ = true;
    changed_.notify_all();
    return Result::kWriteError;
  }
}
