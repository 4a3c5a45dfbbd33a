// An entry's data read on the command's thread, where the format reads in
// order only (libarchive's), for a worker to write out: the reading moves
// on to the next entries while the worker creates and writes the file,
// which is the slow part of extracting many files. A feed with a bound
// lets its reader wait while that much is queued, so a large entry streams
// through it, written while it is read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archiver/formats/archive_reader.h"
#include "archiver/result_codes.h"

// The memory of the feeds: slabs of 1 MiB that the reading thread fills
// with the data of one entry after another, each used again once all it
// holds is written. So the data costs one copy and no allocation or fresh
// pages (those were a third of the reading thread's time on many small
// files, where each run had a buffer of its own).
class FeedSlabs {
 public:
  static constexpr std::size_t kSlabBytes = 1 << 20;
  struct Slab {
    std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kSlabBytes]};
    std::size_t used = 0;
  };
  // Where a copy landed: in slab, at data, count bytes.
  struct Placed {
    std::shared_ptr<Slab> slab;
    const std::uint8_t* data = nullptr;
    std::size_t count = 0;
  };

  FeedSlabs() = default;
  ~FeedSlabs();
  FeedSlabs(const FeedSlabs&) = delete;
  FeedSlabs& operator=(const FeedSlabs&) = delete;

  // On the reading thread: copies as much of data as the slab being
  // filled takes, a fresh one when it is full.
  Placed Copy(const std::uint8_t* data, std::size_t size);
  // The slabs taken and not given back.
  std::size_t InUse() const { return in_use_; }

 private:
  std::shared_ptr<Slab> Take();
  void Give(Slab* slab);

  std::mutex mutex_;
  std::vector<std::unique_ptr<Slab>> free_;
  std::atomic<std::size_t> in_use_{0};
  std::shared_ptr<Slab> filling_;  // the reading thread's
};

class EntryFeed {
 public:
  // bound: the bytes queued at most before Add waits; 0 for no bound (an
  // entry read whole before a worker takes it).
  EntryFeed(FeedSlabs& slabs, std::size_t bound)
      : slabs_(slabs), bound_(bound) {}

  // On the reading thread: a copy of a run of the data. False once the
  // writing has failed, so that the reading stops.
  bool Add(std::int64_t offset, const void* data, std::size_t size);
  // The reading's end and its outcome.
  void End(Result result, const std::string& error);

  // On the worker: every run, in order, to sink, then the reading's
  // outcome; kWriteError where sink fails.
  Result Drain(const DataSink& sink, std::string* error);

 private:
  struct Run {
    std::int64_t offset = 0;
    std::shared_ptr<FeedSlabs::Slab> slab;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };

  FeedSlabs& slabs_;
  const std::size_t bound_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Run> runs_;
  std::size_t queued_ = 0;  // bytes in runs_
  bool ended_ = false;
  bool failed_ = false;  // the writing
  Result result_ = Result::kSuccess;
  std::string error_;
};
