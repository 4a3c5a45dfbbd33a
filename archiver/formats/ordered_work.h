// Numbered jobs done on worker threads and taken by one consumer in their
// order. Workers run at most `window` jobs ahead of the consumer, which
// does a job itself rather than wait idle: memory stays bounded and the
// results never depend on which thread, or how many, did the work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class OrderedWork {
 public:
  // Does job `job` as worker `worker` (0 is the consumer, workers count
  // from 1), keeping its results where the caller finds them.
  using Make = std::function<void(std::size_t job, unsigned worker)>;

  // threads: how many may work, the consumer among them; 0 for one per
  // available core, as the zip writer counts them.
  OrderedWork(std::size_t jobs, unsigned threads, std::size_t window,
              Make make);
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;
  ~OrderedWork();

  // How many threads may run a job at once, the consumer among them.
  unsigned Workers() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Waits for job `job`, or does it, and lets workers move on past it.
  // Jobs are taken in order; one taken again is done again (for a reader
  // that reads a stream twice).
  void Take(std::size_t job);

  static unsigned AvailableCores();

 private:
  enum class State { kFree, kClaimed, kDone, kTaken };

  void Work(unsigned worker);
  std::size_t ClaimLocked();  // jobs_ when there is none within reach

  std::vector<State> states_;
  std::size_t window_;
  Make make_;
  std::size_t floor_ = 0;  // the lowest job not taken
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable done_;
  std::condition_variable room_;
  std::vector<std::thread> workers_;
};
