/*
 * Checks that jobs run by background threads are finished when the consumer, here the test thread,
 * takes them in rising order. Each test builds an OrderedWork from job costs or a job count, a
 * number of threads, a window and a job function, then calls Take and reads the counters that the
 * job function raises. Those counters are atomic because several threads may raise them. They are
 * declared before the OrderedWork, so they are destroyed after it.
 */
#include "archiver/formats/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace {

// Jobs of tiny, middling and large costs, so that batches hold one job or
// thousands.
std::vector<std::uint64_t> MixedCosts(std::size_t jobs) {
  // The fixed seed gives the same costs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::uint64_t> costs;
  for (std::size_t i = 0; i < jobs; ++i) {
    std::uint64_t pick = random() % 10;
    // Of the ten values, 0 to 6 give a cost of 1 to 100, 7 and 8 a third of a batch, and 9 two
    // whole batches.
    costs.push_back(pick < 7 ? 1 + random() % 100
                    : pick < 9 ? OrderedWork::kBatchCost / 3
                               : 2 * OrderedWork::kBatchCost);
  }
  return costs;
}

struct Counts {
  // Atomics can be neither copied nor moved, so the vector gets its full size here, all zeros, and
  // must not grow later.
  explicit Counts(std::size_t jobs) : made(jobs) {}
  std::vector<std::atomic<int>> made;
};

TEST(OrderedWork, EveryJobIsDoneOnceBeforeItIsTaken) {
  const std::size_t kJobs = 20000;
  for (unsigned threads : {1u, 2u, 8u}) {
    Counts counts(kJobs);
    {
      OrderedWork work(MixedCosts(kJobs), threads, 4 * threads + 4,
                       [&](std::size_t job, unsigned) { ++counts.made[job]; });
      for (std::size_t job = 0; job < kJobs; ++job) {
        work.Take(job);
        ASSERT_EQ(counts.made[job].load(), 1) << job << " on " << threads;
      }
    }
    // The inner block has destroyed the OrderedWork by now, so a second run after the Take would
    // show here as a 2.
    for (std::size_t job = 0; job < kJobs; ++job)
      ASSERT_EQ(counts.made[job].load(), 1) << job;
  }
}

TEST(OrderedWork, AJobTakenAgainIsDoneAgainOnTheConsumer) {
  Counts counts(300);
  std::vector<unsigned> again_by;
  OrderedWork work(std::vector<std::uint64_t>(300, 10), 4, 20,
                   [&](std::size_t job, unsigned worker) {
                     // The list has no lock: a second run is expected only on the thread that
                     // calls Take.
                     if (++counts.made[job] > 1)
                       again_by.push_back(worker);
                   });
  for (std::size_t job = 0; job < 200; ++job)
    work.Take(job);
  // Jobs 150 to 199 were taken above already, so these 50 are the repeats.
  for (std::size_t job = 150; job < 300; ++job)
    work.Take(job);
  for (std::size_t job = 0; job < 300; ++job)
    EXPECT_EQ(counts.made[job].load(), job >= 150 && job < 200 ? 2 : 1) << job;
  // Worker 0 is the consumer's own number.
  EXPECT_EQ(again_by, std::vector<unsigned>(50, 0));
}

TEST(OrderedWork, JobsPassedOverLetTheWorkersGoOn) {
  const std::size_t kJobs = 5000;
  Counts counts(kJobs);
  OrderedWork work(MixedCosts(kJobs), 6, 8,
                   [&](std::size_t job, unsigned) { ++counts.made[job]; });
  // A stride of 37 is wider than the window of 8, so each Take lands beyond it, and workers that
  // waited for the jobs between to be taken would hang the test.
  for (std::size_t job = 0; job < kJobs; job += 37) {
    work.Take(job);
    ASSERT_EQ(counts.made[job].load(), 1) << job;
  }
}

TEST(OrderedWork, AConsumerThatWaitsLeavesEveryJobToItsWorkers) {
  const std::size_t kJobs = 400, kWindow = 5;
  for (unsigned threads : {1u, 3u}) {
    Counts counts(kJobs);
    std::atomic<int> by_consumer{0}, ahead{0}, most_ahead{0};
    OrderedWork work(kJobs, threads, kWindow,
                     [&](std::size_t job, unsigned worker) {
                       by_consumer += worker == 0;
                       ++counts.made[job];
                       int now = ++ahead;
                       // Keeps a running maximum: a failed exchange reloads `seen`, and the loop
                       // ends once `now` is stored or is no longer larger.
                       for (int seen = most_ahead; now > seen &&
                            !most_ahead.compare_exchange_weak(seen, now);) {
                       }
                     },
                     OrderedWork::Consumer::kWaits);
    // The count includes the consumer although it runs no jobs here, so one thread gives two
    // workers.
    EXPECT_EQ(work.Workers(), threads + 1);
    for (std::size_t job = 0; job < kJobs; ++job) {
      work.Take(job);
      ASSERT_EQ(counts.made[job].load(), 1) << job;
      --ahead;
    }
    EXPECT_EQ(by_consumer.load(), 0);
    // The jobs taken and not yet counted off, and those made ahead.
    EXPECT_LE(most_ahead.load(), static_cast<int>(kWindow) + 1);
  }
}

}  // namespace
