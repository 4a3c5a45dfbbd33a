// Numbered jobs done on worker threads and taken by one consumer in their
// order. Consecutive small jobs form one batch, which a thread claims and
// finishes under one lock each, so that many tiny jobs cost no more locking
// than a few large ones. Workers run at most `window` batches ahead of the
// consumer, which does a batch itself rather than wait idle (unless it
// waits by choice): memory stays bounded and the results never depend on
// which thread, or how many, did the work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class OrderedWork {
 public:
  // Does job `job` as worker `worker` (0 is the consumer, workers count
  // from 1), keeping its results where the caller finds them.
  using Make = std::function<void(std::size_t job, unsigned worker)>;

  // A batch holds jobs up to this cost, or one job that costs more.
  static constexpr std::uint64_t kBatchCost = 256 << 10;

  // kWaits: for a consumer whose own work on the results is the narrow
  // part (bytes handed on in order), which leaves every job to workers
  // (unless none could be started).
  enum class Consumer { kHelps, kWaits };

  // threads: how many may work, the consumer among them where it helps;
  // 0 for one per available core, as the zip writer counts them. Every
  // job a batch of its own.
  OrderedWork(std::size_t jobs, unsigned threads, std::size_t window,
              Make make, Consumer consumer = Consumer::kHelps);
  // costs: each job's cost, in bytes of data, with what starting a job
  // costs counted in the same unit.
  OrderedWork(const std::vector<std::uint64_t>& costs, unsigned threads,
              std::size_t window, Make make);
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;
  ~OrderedWork();

  // The workers and the consumer: one more than the highest worker
  // number Make is given.
  unsigned Workers() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // The most jobs that may be done and not yet taken at once, for the
  // work of the second constructor: those of the consumer's batch and of
  // the batches after it within the window. A caller that keeps each
  // job's results in a ring of this many places, by job number, never
  // finds one in use.
  static std::size_t JobsInReach(const std::vector<std::uint64_t>& costs,
                                 std::size_t window);

  // Waits for job `job`, or does it, and lets workers move on past the
  // batches before it. Jobs are taken in order; one taken again is done
  // again, on the consumer (for a reader that reads a stream twice).
  void Take(std::size_t job);

  static unsigned AvailableCores();

 private:
  enum class State { kFree, kClaimed, kDone };

  // Each batch's first job, and the end.
  static std::vector<std::size_t> BatchStarts(
      const std::vector<std::uint64_t>& costs);
  void Start(unsigned threads);
  void Work(unsigned worker);
  std::size_t BatchOf(std::size_t job) const;
  std::size_t ClaimLocked();  // Batches() when there is none within reach
  void MakeBatch(std::size_t batch, unsigned worker);
  std::size_t Batches() const { return states_.size(); }

  std::vector<std::size_t> first_;  // each batch's first job, and the end
  std::vector<State> states_;       // per batch
  std::size_t window_;
  Make make_;
  Consumer consumer_ = Consumer::kHelps;
  std::size_t floor_ = 0;       // the batch the consumer takes from
  std::size_t claim_from_ = 0;  // no batch below it and above floor_ is free
  std::size_t next_job_ = 0;    // the consumer's: the first job not taken
  std::size_t ready_ = SIZE_MAX;  // the consumer's: a batch known done
  bool consumer_waits_ = false;
  unsigned idle_ = 0;  // workers waiting for room
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable done_;
  std::condition_variable room_;
  std::vector<std::thread> workers_;
};
