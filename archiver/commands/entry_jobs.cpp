#include "archiver/commands/entry_jobs.h"

#include <algorithm>
#include <chrono>

namespace {

// More threads than this do not decode faster: the disk is the limit.
constexpr unsigned kMaxThreads = 64;
// Entries still to decode per worker, and at most in all: enough to keep
// every worker busy on a batch and the next while the command's thread
// commits in order, with batches large enough (half a worker's share of
// the window, 64 entries) that a tiny entry's share of waking a worker is
// small: t of 100,000 one-line entries took 0.20 s with 32 per worker,
// 0.10 s so.
constexpr std::size_t kWindowPerWorker = 128;
constexpr std::size_t kMaxWindow = 4096;
// Decoded entries waiting for their turn per worker: lets the other groups
// run ahead while one is slow. They hold only their report's closure.
constexpr std::size_t kPendingPerWorker = 512;
// A format that reads in order: entries are read on the command's thread
// and written on the workers (every core: x of 100,000 tiny files in one
// solid 7z block took 1.8 s so, 2.4 s on 8 of 15 cores). Those up to
// kWholeEntry are read whole before a worker takes them, in at most
// kSlabs slabs of 1 MiB at a time; larger ones stream through their feed,
// kStreamBytes at most queued.
constexpr std::int64_t kWholeEntry = 1 << 20;
constexpr std::size_t kSlabs = 32;
constexpr std::size_t kStreamBytes = 8 << 20;
// A batch is published once its entries hold this much data.
constexpr std::int64_t kBatchBytes = 1 << 20;
// How long the worker that runs out of batches waits awake for the next.
constexpr std::chrono::microseconds kSpin{50};
// Files this large are written beside others of their folder: creating
// them is a small part of their time.
constexpr std::int64_t kLargeEntry = 64 << 10;

unsigned ThreadsFor(unsigned asked) {
  unsigned threads =
      asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
  return std::min(threads, kMaxThreads);
}

}  // namespace

struct EntryJobs::Job {
  std::size_t index = 0;
  std::optional<std::size_t> folder;
  Batch* batch = nullptr;  // none for a report line
  DataSink sink;
  Settle settle;
  Finish finish;
  std::string line;
  Result result = Result::kSuccess;
  std::string error;
  // Read on the command's thread (a format that reads in order), for the
  // worker to write.
  std::shared_ptr<EntryFeed> feed;

  // As a new job, keeping the strings' storage.
  void Reset() {
    folder.reset();
    batch = nullptr;
    sink = nullptr;
    settle = nullptr;
    finish = nullptr;
    line.clear();
    result = Result::kSuccess;
    error.clear();
    feed = nullptr;
  }
};

struct EntryJobs::Batch {
  std::vector<Job*> jobs;  // in archive order
  std::int64_t bytes = 0;
  std::size_t finished = 0;  // the command thread's count
  // Under the mutex: earlier batches of its groups not decoded yet, and
  // the later ones waiting for this one.
  std::size_t waiting_on = 0;
  std::vector<Batch*> followers;
  std::atomic<bool> done{false};  // set under the mutex
  bool follows = false;  // waits for an earlier batch (the command's own)
};

EntryJobs::EntryJobs(ArchiveReader& reader, Report& report, unsigned threads)
    : reader_(reader), report_(report) {
  unsigned count = ThreadsFor(threads);
  for (unsigned i = 0; count > 1 && i < count; ++i) {
    std::unique_ptr<EntryDecoder> decoder = reader.MakeDecoder();
    if (decoder == nullptr)
      break;
    decoders_.push_back(std::move(decoder));
  }
  std::size_t workers = decoders_.size();
  if (workers < 2) {
    // The format reads in order: entries' data is read here, their files
    // are written on the workers.
    decoders_.clear();
    workers = count > 1 ? count : 0;
    if (workers == 0)
      return;
  }
  window_ = std::min(workers * kWindowPerWorker, kMaxWindow);
  batch_jobs_ = std::max<std::size_t>(1, window_ / (2 * workers));
  pending_limit_ = workers * kPendingPerWorker;
  writers_ = decoders_.empty() ? workers : 0;
  if (writers_ == 0)
    StartWorkers(workers);
}

void EntryJobs::StartWorkers(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    workers_.emplace_back([this, i] { Work(i); });
}

EntryJobs::~EntryJobs() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
}

void EntryJobs::Decode(const Entry& entry, DataSink sink, Settle settle,
                       Finish finish, std::optional<std::size_t> folder) {
  bool held = decoders_.empty() && writers_ > 0 && settle;
  // Writers start with the first file they write: t needs none.
  if (held && workers_.empty())
    StartWorkers(writers_);
  if (workers_.empty() || (decoders_.empty() && !held)) {
    if (!workers_.empty())
      Drain();  // what is queued comes first
    std::string error;
    Result decoded = reader_.ReadData(sink, &error);
    if (settle)
      decoded = settle(decoded, &error);
    worst_ = Worse(worst_, finish(decoded, error));
    return;
  }
  std::unique_ptr<Job> job = NewJob();
  if (entry.size >= kLargeEntry)
    folder.reset();
  if (open_ != nullptr && open_->follows &&
      !(!held && GroupIsOpen(entry.group)) &&
      !(folder && LastIsOpen(last_of_folder_, *folder)))
    Publish();
  if (open_ == nullptr)
    open_ = std::make_unique<Batch>();
  Batch* batch = open_.get();
  if (!held)
    FollowGroup(entry.group, batch);
  if (folder)
    Follow(last_of_folder_, *folder, batch);
  job->folder = folder;
  job->index = entry.index;
  job->batch = batch;
  job->sink = std::move(sink);
  job->settle = std::move(settle);
  job->finish = std::move(finish);
  batch->jobs.push_back(job.get());
  batch->bytes += std::max<std::int64_t>(entry.size, 0);
  queue_.push_back(std::move(job));
  if (held)
    Feed(entry, queue_.back().get());
  if (batch->jobs.size() >= batch_jobs_ || batch->bytes >= kBatchBytes)
    Publish();
  FinishReady(false);
  WaitForRoom();
}

// Reads the entry's data into the job's feed: a small one whole, before
// its batch is published; a large one while a worker writes it (and may
// drop the job's hold on the feed once the writing fails).
void EntryJobs::Feed(const Entry& entry, Job* job) {
  bool streams = !entry.size_known || entry.size > kWholeEntry;
  auto feed =
      std::make_shared<EntryFeed>(slabs_, streams ? kStreamBytes : 0);
  job->feed = feed;
  if (streams)
    Publish();
  std::string error;
  Result result = reader_.ReadData(
      [feed](std::int64_t offset, const void* data, std::size_t size) {
        return feed->Add(offset, data, size);
      },
      &error);
  feed->End(result, error);
}

// Makes batch, the open one, wait for the earlier batch that last took
// key, if that is not decoded yet.
void EntryJobs::Follow(LastBatches& last_of, std::size_t key, Batch* batch) {
  auto [last, fresh] = last_of.try_emplace(key, batch);
  if (!fresh && last->second != batch) {
    Await(last->second, batch);
    last->second = batch;
  }
}

// A group's entries are consecutive: only the last one's batch matters (a
// map of groups cost an allocation per entry where each is a group).
void EntryJobs::FollowGroup(std::size_t group, Batch* batch) {
  if (group_batch_ != nullptr && group_ == group && group_batch_ != batch)
    Await(group_batch_, batch);
  group_ = group;
  group_batch_ = batch;
}

// Makes later wait for earlier, if that is not decoded yet.
void EntryJobs::Await(Batch* earlier, Batch* later) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!earlier->done) {
    earlier->followers.push_back(later);
    ++later->waiting_on;
    later->follows = true;
  }
}

bool EntryJobs::GroupIsOpen(std::size_t group) const {
  return group_batch_ != nullptr && group_ == group &&
         group_batch_ == open_.get();
}

// Whether the open batch is the last that took key. An entry that shares
// neither its group nor its folder with a waiting open batch starts a new
// one: otherwise each batch that spans two folders waits for the one
// before, and a tree stored folder by folder is decoded one batch at a time.
bool EntryJobs::LastIsOpen(const LastBatches& last_of, std::size_t key) const {
  auto last = last_of.find(key);
  return last != last_of.end() && last->second == open_.get();
}

// Hands the open batch to the workers.
void EntryJobs::Publish() {
  if (open_ == nullptr)
    return;
  Batch* batch = open_.get();
  batches_.push_back(std::move(open_));
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unclaimed_.push_back(batch);
    undecoded_ += batch->jobs.size();
    ++published_;
    // A worker at work (or the one that spins, see Claim) takes the next
    // batch itself, and wakes another while more are ready: this thread
    // wakes one only when none works or one batch already waits. A wake
    // here for each batch of tiny entries was a fifth of this thread's time
    // in t of 100,000 of them.
    wake = idle_ > 0 && batch->waiting_on == 0 && !spinning_ &&
           (idle_ == workers_.size() || ReadyUnclaimed() > 1);
  }
  if (wake)
    work_ready_.notify_one();
}

// Finishes what is ready until both the entries still to decode and all
// those queued are under their limits.
void EntryJobs::WaitForRoom() {
  std::size_t open = open_ != nullptr ? open_->jobs.size() : 0;
  auto room = [&] {
    return undecoded_ + open < window_ && queue_.size() < pending_limit_ &&
           slabs_.InUse() < kSlabs;
  };
  for (;;) {
    FinishReady(false);
    if (room())
      return;
    Publish();
    open = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    command_waits_ = true;
    batch_done_.wait(lock, [&] {
      return room() || queue_.empty() || queue_.front()->batch == nullptr ||
             queue_.front()->batch->done;
    });
    command_waits_ = false;
  }
}

void EntryJobs::Line(const std::string& line) {
  if (finishing_ || queue_.empty()) {
    report_.Line(line);
    return;
  }
  std::unique_ptr<Job> job = NewJob();
  job->line = line;
  queue_.push_back(std::move(job));
}

Result EntryJobs::Drain() {
  Publish();
  while (!queue_.empty())
    FinishReady(true);
  return worst_;
}

// Finishes the done jobs at the front of the queue, in order; with
// wait_for_front, waits for the front one first.
void EntryJobs::FinishReady(bool wait_for_front) {
  while (!queue_.empty()) {
    Batch* batch = queue_.front()->batch;
    if (batch != nullptr && !batch->done) {
      if (!wait_for_front)
        return;
      Publish();  // the front one may be in the open batch
      std::unique_lock<std::mutex> lock(mutex_);
      command_waits_ = true;
      batch_done_.wait(lock, [batch] { return batch->done.load(); });
      command_waits_ = false;
    }
    wait_for_front = false;
    std::unique_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    FinishJob(job.get());
    if (spare_jobs_.size() < pending_limit_) {
      job->Reset();
      spare_jobs_.push_back(std::move(job));
    }
  }
}

std::unique_ptr<EntryJobs::Job> EntryJobs::NewJob() {
  if (spare_jobs_.empty())
    return std::make_unique<Job>();
  std::unique_ptr<Job> job = std::move(spare_jobs_.back());
  spare_jobs_.pop_back();
  return job;
}

void EntryJobs::FinishJob(Job* job) {
  finishing_ = true;
  if (job->finish)
    worst_ = Worse(worst_, job->finish(job->result, job->error));
  else
    report_.Line(job->line);
  finishing_ = false;
  Batch* batch = job->batch;
  if (batch == nullptr)
    return;
  if (job->folder)
    Forget(last_of_folder_, *job->folder, batch);
  if (++batch->finished < batch->jobs.size())
    return;
  if (group_batch_ == batch)
    group_batch_ = nullptr;
  batches_.pop_front();  // batches finish in order: it is the first
}

void EntryJobs::Forget(LastBatches& last_of, std::size_t key, Batch* batch) {
  auto last = last_of.find(key);
  if (last != last_of.end() && last->second == batch)
    last_of.erase(last);
}

void EntryJobs::Work(std::size_t worker) {
  for (;;) {
    Batch* batch = Claim();
    if (batch == nullptr)
      return;
    DecodeBatch(batch, worker);
    bool wake_command = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      undecoded_ -= batch->jobs.size();
      for (Batch* follower : batch->followers)
        --follower->waiting_on;
      wake_command = command_waits_;
      // Last: the command's thread reads done without the lock, and may
      // finish and free the batch as soon as it sees it.
      batch->done = true;
    }
    if (wake_command)
      batch_done_.notify_one();
  }
}

void EntryJobs::DecodeBatch(Batch* batch, std::size_t worker) {
  for (Job* job : batch->jobs) {
    try {
      job->result = job->feed != nullptr
                        ? job->feed->Drain(job->sink, &job->error)
                        : decoders_[worker]->ReadData(job->index, job->sink,
                                                      &job->error);
      if (job->settle)
        job->result = job->settle(job->result, &job->error);
    } catch (...) {
      job->result = Result::kInternal;
      job->error = "out of memory";
    }
    // Frees what the decoding held (an extracted file's folder descriptor)
    // while the job waits for its turn.
    job->sink = nullptr;
    job->settle = nullptr;
    job->feed = nullptr;
  }
}

std::size_t EntryJobs::ReadyUnclaimed() const {
  return static_cast<std::size_t>(
      std::count_if(unclaimed_.begin(), unclaimed_.end(),
                    [](Batch* batch) { return batch->waiting_on == 0; }));
}

// The earliest published batch that waits for no other; nullptr once the
// jobs are stopping. Wakes another worker while more are ready.
EntryJobs::Batch* EntryJobs::Claim() {
  std::unique_lock<std::mutex> lock(mutex_);
  bool spun = false;
  for (;;) {
    if (stopping_)
      return nullptr;
    auto ready = std::find_if(unclaimed_.begin(), unclaimed_.end(),
                              [](Batch* batch) { return batch->waiting_on == 0; });
    if (ready != unclaimed_.end()) {
      Batch* batch = *ready;
      unclaimed_.erase(ready);
      bool more = idle_ > 0 && ReadyUnclaimed() > 0;
      lock.unlock();
      if (more)
        work_ready_.notify_one();
      return batch;
    }
    if (!spinning_ && !spun) {
      // One worker waits awake for a while before it sleeps: the next
      // batch of tiny entries comes sooner than a sleeping one wakes.
      spinning_ = true;
      std::size_t seen = published_;
      lock.unlock();
      auto until = std::chrono::steady_clock::now() + kSpin;
      while (published_ == seen && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      lock.lock();
      spinning_ = false;
      spun = true;
      continue;  // to look again, at the batches and at stopping_
    }
    ++idle_;
    work_ready_.wait(lock);
    --idle_;
  }
}
