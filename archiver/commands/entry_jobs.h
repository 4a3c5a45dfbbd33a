// Entries' data decoded on every core, where the format offers decoders,
// while the command decides about each entry on its own thread in archive
// order. The command queues each entry's data with what to do once it is
// decoded (commit a file, report), and its other report lines; those run
// on the command's thread in archive order, so that the files and the
// report are the same for any number of threads.
//
// Entries of one group go to one worker, in order (a solid block);
// different groups run in parallel. A format without decoders, or one
// thread, decodes each entry at once, in place: the plain serial loop.
// At most a window of entries waits to be decoded at a time, which bounds
// the files and descriptors held open; decoded ones may wait longer for
// their turn, up to a larger bound, so that other groups run ahead of a
// slow one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archiver/formats/archive_reader.h"
#include "archiver/report.h"

class EntryJobs {
 public:
  // threads: 0 for one per available core.
  EntryJobs(ArchiveReader& reader, Report& report, unsigned threads);
  ~EntryJobs();
  EntryJobs(const EntryJobs&) = delete;
  EntryJobs& operator=(const EntryJobs&) = delete;

  // Runs on the command's thread with the outcome of the decoding; its
  // result joins the worst of Drain.
  using Finish = std::function<Result(Result decoded, const std::string& error)>;

  // Runs on the decoding thread right after the data, with the outcome of
  // the decoding; its result is what finish gets (committing a file there
  // keeps the command's thread free).
  using Settle = std::function<Result(Result decoded, std::string* error)>;

  // Decodes the data of entry, the one the reader's Next gave last, into
  // sink, then settle (both on a worker thread; settle may be empty), then
  // finish in order.
  void Decode(const Entry& entry, DataSink sink, Settle settle, Finish finish);

  // A report line, in order behind what is queued.
  void Line(const std::string& line);

  // Waits for everything queued and finishes it; the worst result of all
  // the finishes so far.
  Result Drain();

 private:
  struct Job;
  void Work(std::size_t worker);
  Job* Claim(std::size_t worker);
  void FinishReady(bool wait_for_front);
  void WaitForRoom();

  ArchiveReader& reader_;
  Report& report_;
  std::vector<std::unique_ptr<EntryDecoder>> decoders_;  // one per worker
  std::vector<std::thread> workers_;
  std::size_t window_ = 0;         // jobs still to decode, at most
  std::size_t pending_limit_ = 0;  // jobs queued, decoded or not, at most
  std::size_t undecoded_ = 0;
  std::size_t next_order_ = 0;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<std::unique_ptr<Job>> queue_;  // archive order
  // Per group with jobs still to decode: those jobs in order, and the
  // worker that decodes them once one has begun.
  struct Group {
    std::deque<Job*> jobs;
    std::optional<std::size_t> owner;
  };
  std::unordered_map<std::size_t, Group> groups_;
  std::size_t idle_ = 0;  // workers waiting for work
  bool stopping_ = false;
  bool finishing_ = false;  // a finish runs: its lines go straight out
  Result worst_ = Result::kSuccess;
};
