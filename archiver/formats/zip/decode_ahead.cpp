/*
 * Couples a decoding thread to the calling thread through a bounded queue of byte runs. Decode's
 * sink copies each run into the Pipe with Put, and Drain takes the runs out in the same order and
 * passes them to the real sink. One mutex guards the queue, the byte count and both end flags, and
 * one condition variable wakes either side.
 */
#include "archiver/formats/zip/decode_ahead.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Bytes decoded ahead of the sink, at most.
constexpr std::size_t kAhead = 4 << 20;

struct Run {
  std::int64_t offset;
  std::vector<std::uint8_t> bytes;
};

class Pipe {
 public:
  // The decoding side: false once the writing side has failed.
  bool Put(std::int64_t offset, const void* data, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The limit is tested before the run is added, so a run of any size gets in once less than
    // kAhead is held: with 3 MiB held, a 2 MiB run makes it 5 MiB and the next Put waits.
    changed_.wait(lock, [this] { return held_ < kAhead || failed_; });
    if (failed_)
      return false;
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    runs_.push_back({offset, std::vector<std::uint8_t>(bytes, bytes + size)});
    held_ += size;
    changed_.notify_all();
    return true;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // The writing side: each run to sink until the decoding side closes;
  // false, with the reason, when sink fails.
  bool Drain(const DataSink& sink, std::string* error) {
    for (;;) {
      Run run;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !runs_.empty(); });
        // Close alone does not end the loop; runs still queued are written first.
        if (runs_.empty())
          return true;
        run = std::move(runs_.front());
        runs_.pop_front();
      }
      // Called without the lock, so that Put can queue more meanwhile. The run counts in held_
      // until it is written.
      bool written = sink(run.offset, run.bytes.data(), run.bytes.size());
      std::lock_guard<std::mutex> lock(mutex_);
      held_ -= run.bytes.size();
      if (!written) {
        *error = std::string("cannot write data: ") + std::strerror(errno);
        failed_ = true;
      }
      changed_.notify_all();
      if (!written)
        return false;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Run> runs_;
  std::size_t held_ = 0;
  bool closed_ = false;
  bool failed_ = false;
};

}  // namespace

Result DecodeAhead(
    const std::function<Result(const DataSink& sink, std::string* error)>&
        decode,
    const DataSink& sink, std::string* error) {
  Pipe pipe;
  Result decoded = Result::kSuccess;
  std::string decode_error;
  std::thread decoder([&] {
    decoded = decode(
        [&pipe](std::int64_t offset, const void* data, std::size_t size) {
          return pipe.Put(offset, data, size);
        },
        &decode_error);
    pipe.Close();
  });
  std::string write_error;
  bool written = pipe.Drain(sink, &write_error);
  // The other thread writes decoded and decode_error, so they may be read only after this.
  decoder.join();
  // The sink's failure goes first, because decode's own result may merely follow from Put
  // returning false.
  if (!written) {
    *error = write_error;
    return Result::kWriteError;
  }
  *error = decode_error;
  return decoded;
}
