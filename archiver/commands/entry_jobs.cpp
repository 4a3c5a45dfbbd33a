#include "archiver/commands/entry_jobs.h"

#include <algorithm>

namespace {

// More threads than this do not decode faster: the disk is the limit.
constexpr unsigned kMaxThreads = 64;
// Entries still to decode per worker: enough to keep every worker busy
// while the command's thread commits in order. They hold a descriptor each.
constexpr std::size_t kWindowPerWorker = 4;
// Decoded entries waiting for their turn per worker: lets the other groups
// run ahead while one is slow. They hold only their report's closure.
constexpr std::size_t kPendingPerWorker = 512;

unsigned ThreadsFor(unsigned asked) {
  unsigned threads =
      asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
  return std::min(threads, kMaxThreads);
}

}  // namespace

struct EntryJobs::Job {
  std::size_t index = 0;
  std::size_t group = 0;
  std::size_t order = 0;  // place in the archive among the decoded jobs
  DataSink sink;  // empty for a report line
  Settle settle;
  Finish finish;
  std::string line;
  enum class State { kQueued, kRunning, kDone } state = State::kQueued;
  Result result = Result::kSuccess;
  std::string error;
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
  if (decoders_.size() < 2) {
    decoders_.clear();
    return;
  }
  window_ = decoders_.size() * kWindowPerWorker;
  pending_limit_ = decoders_.size() * kPendingPerWorker;
  for (std::size_t i = 0; i < decoders_.size(); ++i)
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
                       Finish finish) {
  if (workers_.empty()) {
    std::string error;
    Result decoded = reader_.ReadData(sink, &error);
    if (settle)
      decoded = settle(decoded, &error);
    worst_ = Worse(worst_, finish(decoded, error));
    return;
  }
  auto job = std::make_unique<Job>();
  job->index = entry.index;
  job->group = entry.group;
  job->sink = std::move(sink);
  job->settle = std::move(settle);
  job->finish = std::move(finish);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job->order = next_order_++;
    groups_[job->group].jobs.push_back(job.get());
    queue_.push_back(std::move(job));
    ++undecoded_;
    wake = idle_ > 0;
  }
  if (wake)
    work_ready_.notify_one();
  FinishReady(false);
  WaitForRoom();
}

// Finishes what is ready until both the entries still to decode and all
// those queued are under their limits.
void EntryJobs::WaitForRoom() {
  for (;;) {
    FinishReady(false);
    std::unique_lock<std::mutex> lock(mutex_);
    auto room = [this] {
      return undecoded_ < window_ && queue_.size() < pending_limit_;
    };
    if (room())
      return;
    job_done_.wait(lock, [&] {
      return room() || queue_.front()->state == Job::State::kDone;
    });
  }
}

void EntryJobs::Line(const std::string& line) {
  if (finishing_ || queue_.empty()) {
    report_.Line(line);
    return;
  }
  auto job = std::make_unique<Job>();
  job->line = line;
  job->state = Job::State::kDone;
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(job));
}

Result EntryJobs::Drain() {
  while (!queue_.empty())
    FinishReady(true);
  return worst_;
}

// Finishes the done jobs at the front of the queue, in order; with
// wait_for_front, waits for the front one first.
void EntryJobs::FinishReady(bool wait_for_front) {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wait_for_front)
        job_done_.wait(lock, [this] {
          return queue_.empty() || queue_.front()->state == Job::State::kDone;
        });
      if (queue_.empty() || queue_.front()->state != Job::State::kDone)
        return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    wait_for_front = false;
    finishing_ = true;
    if (job->finish)
      worst_ = Worse(worst_, job->finish(job->result, job->error));
    else
      report_.Line(job->line);
    finishing_ = false;
  }
}

void EntryJobs::Work(std::size_t worker) {
  for (;;) {
    Job* job = Claim(worker);
    if (job == nullptr)
      return;
    try {
      job->result = decoders_[worker]->ReadData(job->index, job->sink,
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->state = Job::State::kDone;
      --undecoded_;
      auto group = groups_.find(job->group);
      group->second.jobs.pop_front();
      if (group->second.jobs.empty())
        groups_.erase(group);
    }
    job_done_.notify_one();
  }
}

// The earliest job this worker may take: the first still to decode of a
// group that no other worker has begun. nullptr once the jobs are
// stopping. Only groups with jobs to decode are scanned, which the window
// bounds.
EntryJobs::Job* EntryJobs::Claim(std::size_t worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_)
      return nullptr;
    Group* chosen = nullptr;
    for (auto& [key, group] : groups_) {
      Job* front = group.jobs.front();
      if (front->state != Job::State::kQueued ||
          (group.owner && *group.owner != worker))
        continue;
      if (chosen == nullptr || front->order < chosen->jobs.front()->order)
        chosen = &group;
    }
    if (chosen != nullptr) {
      Job* job = chosen->jobs.front();
      job->state = Job::State::kRunning;
      chosen->owner = worker;
      return job;
    }
    ++idle_;
    work_ready_.wait(lock);
    --idle_;
  }
}
