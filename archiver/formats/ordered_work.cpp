/*
 * Spreads batches of jobs over threads while one consumer takes the jobs in order. Workers loop in
 * Work, claiming the lowest free batch within the window, making it unlocked and marking it done;
 * Take moves the window forward and returns once the job's batch is done. The mutex guards the
 * batch states, floor_, claim_from_, idle_ and the flags, while next_job_ and ready_ belong to the
 * consumer alone. Workers sleep on room_ until the window moves, the consumer on done_ until a
 * batch is finished.
 */
#include "archiver/formats/ordered_work.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace {

constexpr unsigned kMaxThreads = 128;

}  // namespace

unsigned OrderedWork::AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

OrderedWork::OrderedWork(std::size_t jobs, unsigned threads,
                         std::size_t window, Make make, Consumer consumer)
    : window_(window), make_(std::move(make)), consumer_(consumer) {
  for (std::size_t job = 0; job <= jobs; ++job)
    first_.push_back(job);
  Start(threads);
}

OrderedWork::OrderedWork(const std::vector<std::uint64_t>& costs,
                         unsigned threads, std::size_t window, Make make)
    : first_(BatchStarts(costs)), window_(window), make_(std::move(make)) {
  Start(threads);
}

// Gives each batch's first job and the end. With costs of 100, 100, 100 and 300 KiB and the limit
// of 256 KiB, the result is {0, 2, 3, 4}: the third job would bring the sum to 300, and the fourth
// exceeds the limit alone.
std::vector<std::size_t> OrderedWork::BatchStarts(
    const std::vector<std::uint64_t>& costs) {
  std::vector<std::size_t> first;
  std::uint64_t cost = kBatchCost;
  for (std::size_t job = 0; job < costs.size(); ++job) {
    if (cost + costs[job] > kBatchCost) {
      first.push_back(job);
      cost = 0;
    }
    cost += costs[job];
  }
  first.push_back(costs.size());
  return first;
}

void OrderedWork::Start(unsigned threads) {
  // The states must exist before a thread starts, since Batches() is their count and workers read
  // them at once.
  states_.assign(first_.size() - 1, State::kFree);
  std::size_t count = threads != 0 ? threads : AvailableCores();
  count = std::min({count, Batches(), std::size_t{kMaxThreads}});
  if (consumer_ == Consumer::kWaits)
    ++count;  // the consumer is not among them
  // Number 0 is the consumer, so a count of 8 starts seven workers where it helps, and eight where
  // it waits.
  for (std::size_t i = 1; i < count; ++i) {
    try {
      workers_.emplace_back(&OrderedWork::Work, this,
                            static_cast<unsigned>(i));
    } catch (const std::system_error&) {
      break;  // fewer threads; the same results
    }
  }
}

OrderedWork::~OrderedWork() {
  {
    // Set under the lock, so that a worker cannot test stop_ and then miss the notification before
    // it sleeps. Batches already being made are finished before the join returns.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
}

std::size_t OrderedWork::JobsInReach(const std::vector<std::uint64_t>& costs,
                                     std::size_t window) {
  std::vector<std::size_t> first = BatchStarts(costs);
  std::size_t batches = first.size() - 1;
  std::size_t most = 0;
  for (std::size_t batch = 0; batch < batches; ++batch) {
    // For starts {0, 2, 3, 4} and a window of 2, the reaches are 3, 2 and 1 jobs, so the answer is
    // 3.
    std::size_t end = std::min(batches, batch + window);
    most = std::max(most, first[end] - first[batch]);
  }
  return most;
}

std::size_t OrderedWork::BatchOf(std::size_t job) const {
  return static_cast<std::size_t>(
      std::upper_bound(first_.begin(), first_.end(), job) - first_.begin() - 1);
}

std::size_t OrderedWork::ClaimLocked() {
  std::size_t end = std::min(Batches(), floor_ + window_);
  // The search resumes after the last claim instead of rescanning the window. The consumer may
  // have claimed its own batch directly, hence the test of the state.
  for (std::size_t i = std::max(floor_, claim_from_); i < end; ++i)
    if (states_[i] == State::kFree) {
      states_[i] = State::kClaimed;
      claim_from_ = i + 1;
      return i;
    }
  return Batches();
}

void OrderedWork::MakeBatch(std::size_t batch, unsigned worker) {
  for (std::size_t job = first_[batch]; job < first_[batch + 1]; ++job)
    make_(job, worker);
}

void OrderedWork::Work(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_ && floor_ < Batches()) {
    std::size_t batch = ClaimLocked();
    if (batch == Batches()) {
      ++idle_;
      // No predicate is needed: after any wakeup the loop tests stop_ and looks for a batch again.
      room_.wait(lock);
      --idle_;
      continue;
    }
    lock.unlock();
    MakeBatch(batch, worker);
    lock.lock();
    states_[batch] = State::kDone;
    if (consumer_waits_)
      done_.notify_one();
  }
}

void OrderedWork::Take(std::size_t job) {
  if (job < next_job_) {
    make_(job, 0);  // taken before: no worker touches it any more
    return;
  }
  next_job_ = job + 1;
  // Later jobs of a batch known to be done need neither the search nor the lock.
  std::size_t batch =
      ready_ != SIZE_MAX && job < first_[ready_ + 1] ? ready_ : BatchOf(job);
  if (batch == ready_)
    return;
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t freed = batch - floor_;
  floor_ = batch;
  // With no workers the consumer has to make the batches itself, or it would wait forever.
  bool helps = consumer_ == Consumer::kHelps || workers_.empty();
  while (states_[batch] != State::kDone) {
    std::size_t make = batch;
    if (!helps)
      make = Batches();
    else if (states_[batch] == State::kFree)
      states_[batch] = State::kClaimed;
    else
      make = ClaimLocked();  // a worker has it: help with another meanwhile
    if (make == Batches()) {
      // floor_ has just moved, but the wakeup at the end comes only after this batch is done,
      // which may need one of the sleeping workers.
      if (!helps && idle_ != 0)
        room_.notify_all();  // the batch may be past where they stopped
      consumer_waits_ = true;
      done_.wait(lock);
      consumer_waits_ = false;
      continue;
    }
    lock.unlock();
    MakeBatch(make, 0);
    lock.lock();
    states_[make] = State::kDone;
  }
  ready_ = batch;
  bool wake = freed != 0 && idle_ != 0;
  lock.unlock();
  // Each batch passed opens one place in the window, so a single one needs only one worker.
  if (wake)
    freed == 1 ? room_.notify_one() : room_.notify_all();
}
