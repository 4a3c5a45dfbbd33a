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
                         std::size_t window, Make make)
    : states_(jobs, State::kFree), window_(window), make_(std::move(make)) {
  std::size_t count = threads != 0 ? threads : AvailableCores();
  count = std::min({count, jobs, std::size_t{kMaxThreads}});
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
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
}

std::size_t OrderedWork::ClaimLocked() {
  std::size_t end = std::min(states_.size(), floor_ + window_);
  for (std::size_t i = floor_; i < end; ++i)
    if (states_[i] == State::kFree) {
      states_[i] = State::kClaimed;
      return i;
    }
  return states_.size();
}

void OrderedWork::Work(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_ && floor_ < states_.size()) {
    std::size_t job = ClaimLocked();
    if (job == states_.size()) {
      room_.wait(lock);
      continue;
    }
    lock.unlock();
    make_(job, worker);
    lock.lock();
    states_[job] = State::kDone;
    done_.notify_one();
  }
}

void OrderedWork::Take(std::size_t job) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (states_[job] != State::kDone) {
    std::size_t make = job;
    if (states_[job] == State::kFree || states_[job] == State::kTaken)
      states_[job] = State::kClaimed;
    else
      make = ClaimLocked();  // a worker has it: help with another meanwhile
    if (make == states_.size()) {
      done_.wait(lock);
      continue;
    }
    lock.unlock();
    make_(make, 0);
    lock.lock();
    states_[make] = State::kDone;
  }
  states_[job] = State::kTaken;
  while (floor_ < states_.size() && states_[floor_] == State::kTaken)
    ++floor_;
  room_.notify_all();
}
