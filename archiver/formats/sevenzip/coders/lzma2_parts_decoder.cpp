// LZMA2 decoded in parts on several threads: the stream is cut at its
// dictionary resets (lzma2_chunks.h), each part decoded by liblzma's raw
// LZMA2 decoder into a buffer of the size its chunk headers give, and the
// buffers handed on in order. Parts are numbered jobs of an OrderedWork,
// whose window bounds the parts held at once. The reader only waits for
// parts: its copying them on in order is the narrow part, which a part of
// its own to decode would hold up.
#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "archiver/formats/ordered_work.h"
#include "archiver/formats/sevenzip/coders/decoders.h"

namespace sevenzip {
namespace {

class Lzma2PartsDecoder : public ByteSource {
 public:
  Lzma2PartsDecoder(ReadAt read, std::vector<Lzma2Part> parts,
                    std::uint32_t dictionary, PartBudget& budget)
      : read_(std::move(read)),
        parts_(std::move(parts)),
        jobs_(parts_.size()),
        dictionary_(dictionary),
        budget_(budget) {}

  ~Lzma2PartsDecoder() override {
    stopping_ = true;
    work_.reset();
    for (lzma_stream& stream : streams_)
      lzma_end(&stream);
    budget_.Give(share_);
  }

  // False where the budget has no threads to spare.
  bool Start() {
    for (const Lzma2Part& part : parts_)
      largest_ = std::max(largest_, part.unpacked_size);
    share_ = budget_.Take(parts_.size(), largest_);
    if (share_.threads < 2)
      return false;
    // Workers count from 1; the reader, 0, decodes none.
    streams_.assign(share_.threads + 1, LZMA_STREAM_INIT);
    inputs_.resize(share_.threads + 1);
    work_ = std::make_unique<OrderedWork>(
        parts_.size(), share_.threads, share_.window,
        [this](std::size_t part, unsigned worker) { Make(part, worker); },
        OrderedWork::Consumer::kWaits);
    return true;
  }

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) override {
    *got = 0;
    while (current_ < parts_.size()) {
      if (!taken_) {
        work_->Take(current_);
        taken_ = true;
      }
      Job& job = jobs_[current_];
      if (at_ < job.filled) {
        *got = std::min(capacity, job.filled - at_);
        std::memcpy(data, job.bytes.get() + at_, *got);
        at_ += *got;
        return Result::kSuccess;
      }
      if (job.result != Result::kSuccess)
        return Fail(job.result, job.error, error);
      GiveBack(std::move(job.bytes));
      ++current_;
      at_ = 0;
      taken_ = false;
    }
    return Result::kSuccess;
  }

 private:
  struct Job {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t filled = 0;  // decoded before the end or a failure
    Result result = Result::kSuccess;
    std::string error;
  };

  // A buffer read before, whose pages are in place, or a new one.
  std::unique_ptr<std::uint8_t[]> Buffer() {
    {
      std::lock_guard<std::mutex> lock(spare_mutex_);
      if (!spare_.empty()) {
        std::unique_ptr<std::uint8_t[]> buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
      }
    }
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[largest_]);
  }

  void GiveBack(std::unique_ptr<std::uint8_t[]> buffer) {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    spare_.push_back(std::move(buffer));
  }

  void Make(std::size_t part, unsigned worker) {
    Job& job = jobs_[part];
    try {
      job.bytes = Buffer();
      inputs_[worker].resize(kInputBlock);
      job.result = Decode(parts_[part], &streams_[worker], inputs_[worker],
                          &job);
    } catch (const std::bad_alloc&) {
      job.result = Fail(Result::kInternal, "out of memory", &job.error);
    }
  }

  Result Decode(const Lzma2Part& part, lzma_stream* stream,
                std::vector<std::uint8_t>& input, Job* job) {
    static const std::uint8_t kEndMarker = 0x00;
    lzma_options_lzma options{};
    options.dict_size = dictionary_;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options},
                             {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(stream, filters) != LZMA_OK)
      return Fail(Result::kInternal, "out of memory", &job->error);
    stream->next_out = job->bytes.get();
    stream->avail_out = static_cast<std::size_t>(part.unpacked_size);
    std::uint64_t offset = part.packed_offset, left = part.packed_size;
    bool marked = false;  // the end marker given after the part
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK && !stopping_) {
      if (stream->avail_in == 0 && left == 0) {
        if (marked)
          break;
        stream->next_in = &kEndMarker;
        stream->avail_in = 1;
        marked = true;
      } else if (stream->avail_in == 0) {
        std::size_t size = ReadSize(input.size(), left);
        if (!read_(offset, input.data(), size))
          return Damaged("the archive cannot be read", &job->error);
        stream->next_in = input.data();
        stream->avail_in = size;
        offset += size;
        left -= size;
      }
      ret = lzma_code(stream, LZMA_RUN);
      job->filled = static_cast<std::size_t>(part.unpacked_size) -
                    stream->avail_out;
    }
    if (ret == LZMA_MEM_ERROR)
      return Fail(Result::kInternal, "out of memory", &job->error);
    if (ret != LZMA_STREAM_END || stream->avail_out != 0 ||
        stream->avail_in != 0)
      return Damaged("the data is damaged", &job->error);
    return Result::kSuccess;
  }

  ReadAt read_;
  std::vector<Lzma2Part> parts_;
  std::vector<Job> jobs_;
  std::uint32_t dictionary_;
  PartBudget& budget_;
  PartBudget::Share share_;
  std::uint64_t largest_ = 0;  // the size of every buffer
  std::mutex spare_mutex_;
  std::vector<std::unique_ptr<std::uint8_t[]>> spare_;
  std::vector<lzma_stream> streams_;  // one per thread, reused part to part
  std::vector<std::vector<std::uint8_t>> inputs_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<OrderedWork> work_;
  std::size_t current_ = 0;  // the part being read
  std::size_t at_ = 0;       // the bytes of it read
  bool taken_ = false;
};

// The dictionary the coder's properties give, and 0 where they give none.
std::uint32_t Lzma2Dictionary(const CoderRecord& coder) {
  lzma_filter filter{LZMA_FILTER_LZMA2, nullptr};
  if (lzma_properties_decode(&filter, nullptr, coder.properties.data(),
                             coder.properties.size()) != LZMA_OK)
    return 0;
  std::uint32_t size = static_cast<lzma_options_lzma*>(filter.options)->dict_size;
  std::free(filter.options);
  return size;
}

}  // namespace

std::unique_ptr<ByteSource> MakeLzma2PartsDecoder(
    const CoderRecord& coder, ReadAt read, std::uint64_t packed_size,
    std::uint64_t size, std::uint64_t min_part, PartBudget& budget) {
  std::uint32_t dictionary = Lzma2Dictionary(coder);
  std::vector<Lzma2Part> parts;
  if (dictionary == 0 || !budget.HasThreads() ||
      !CutLzma2Stream(read, packed_size, size, min_part, &parts) ||
      parts.size() < 2)
    return nullptr;
  std::uint64_t largest = 0;
  for (const Lzma2Part& part : parts) {
    // No buffer larger than its packed bytes can fill.
    if (part.unpacked_size > MaxOutput(kMethodLzma2, part.packed_size))
      return nullptr;
    largest = std::max(largest, part.unpacked_size);
  }
  // A part starts from a reset: it reaches back no further than itself.
  dictionary = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(dictionary, largest)));
  auto decoder = std::make_unique<Lzma2PartsDecoder>(
      std::move(read), std::move(parts), dictionary, budget);
  if (!decoder->Start())
    return nullptr;
  return decoder;
}

}  // namespace sevenzip
