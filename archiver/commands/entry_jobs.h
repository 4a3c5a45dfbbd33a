// Entries' data decoded on every core, where the format offers decoders,
// while the command decides about each entry on its own thread in archive
// order. The command queues each entry's data with what to do once it is
// decoded (commit a file, report), and its other report lines; those run
// on the command's thread in archive order, so that the files and the
// report are the same for any number of threads.
//
// Consecutive entries form batches, sized by their data, that a worker
// claims and hands back under one lock each: many small entries cost the
// locking of a few large ones. A batch waits for the earlier batches of its
// groups (a solid block is decoded in order) and, for small files, of the
// folder its files go to; the others run in parallel. A format without
// decoders reads each entry in place; where it is written to a file
// (settle), its data goes into a feed (see entry_feed.h) for a worker that
// writes the file, a large one while it is read. One thread is the plain
// serial loop. At most a window of entries waits to be decoded at a time,
// which bounds the files and descriptors held open; decoded ones may wait
// longer for their turn, up to a larger bound, so that other groups run
// ahead of a slow one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archiver/commands/entry_feed.h"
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
  // finish in order. folder: where settle creates a file, as a key. Small
  // files of one folder are created by one worker at a time: threads that
  // create files in one folder wait on its lock in the kernel, and take
  // longer together than one alone.
  void Decode(const Entry& entry, DataSink sink, Settle settle, Finish finish,
              std::optional<std::size_t> folder = std::nullopt);

  // A report line, in order behind what is queued.
  void Line(const std::string& line);

  // Waits for everything queued and finishes it; the worst result of all
  // the finishes so far.
  Result Drain();

 private:
  struct Job;
  struct Batch;
  using LastBatches = std::unordered_map<std::size_t, Batch*>;
  void Follow(LastBatches& last_of, std::size_t key, Batch* batch);
  bool LastIsOpen(const LastBatches& last_of, std::size_t key) const;
  void Forget(LastBatches& last_of, std::size_t key, Batch* batch);
  void FollowGroup(std::size_t group, Batch* batch);
  bool GroupIsOpen(std::size_t group) const;
  void Await(Batch* earlier, Batch* later);
  void StartWorkers(std::size_t count);
  void Publish();
  void Work(std::size_t worker);
  Batch* Claim();
  std::size_t ReadyUnclaimed() const;
  void DecodeBatch(Batch* batch, std::size_t worker);
  void Feed(const Entry& entry, Job* job);
  void FinishReady(bool wait_for_front);
  void FinishJob(Job* job);
  std::unique_ptr<Job> NewJob();
  void WaitForRoom();

  ArchiveReader& reader_;
  Report& report_;
  std::vector<std::unique_ptr<EntryDecoder>> decoders_;  // one per worker
  std::vector<std::thread> workers_;
  std::size_t window_ = 0;         // jobs still to decode, at most
  std::size_t pending_limit_ = 0;  // jobs queued, decoded or not, at most
  std::size_t batch_jobs_ = 0;     // jobs in a batch, at most
  std::size_t writers_ = 0;  // workers to start for a format read in order
  FeedSlabs slabs_;          // of their feeds
  // The command thread's own: the jobs in archive order, the batches not
  // finished yet (the last one open until it is published), the batch that
  // took the last entry's group while it is queued, and the one that last
  // took each folder still queued.
  std::deque<std::unique_ptr<Job>> queue_;
  // Finished jobs kept for the next ones: a job per entry from malloc was
  // a tenth of t of 100,000 tiny entries (they outnumber its caches).
  std::vector<std::unique_ptr<Job>> spare_jobs_;
  std::deque<std::unique_ptr<Batch>> batches_;
  std::unique_ptr<Batch> open_;
  std::size_t group_ = 0;
  Batch* group_batch_ = nullptr;
  LastBatches last_of_folder_;
  bool finishing_ = false;  // a finish runs: its lines go straight out
  Result worst_ = Result::kSuccess;
  // Shared with the workers, under mutex_.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::deque<Batch*> unclaimed_;  // published, in archive order
  // Jobs published, not decoded yet: changed under the mutex, read by the
  // command's thread without it.
  std::atomic<std::size_t> undecoded_{0};
  std::size_t idle_ = 0;          // workers asleep, waiting for work
  bool spinning_ = false;         // a worker waits awake for the next batch
  // Batches published so far: the waking worker watches it unlocked.
  std::atomic<std::size_t> published_{0};
  bool command_waits_ = false;
  bool stopping_ = false;
};
