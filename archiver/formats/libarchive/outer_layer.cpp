#include "archiver/formats/libarchive/outer_layer.h"

#include <archive.h>
#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/deflate/gzip_reader.h"

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
// Blocks decoded ahead of libarchive, at most.
constexpr std::size_t kBlocks = 4;
// Blocks kept for a replay, at most, so that the decoding goes on.
constexpr std::size_t kKept = 2;

Result ReadFile(int fd, void* data, std::size_t size, std::size_t* got,
                std::string* error) {
  ssize_t count;
  do {
    count = read(fd, data, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    *error = std::string("cannot read the archive: ") + std::strerror(errno);
    return Result::kDamaged;
  }
  *got = static_cast<std::size_t>(count);
  return Result::kSuccess;
}

// xz streams one after another, decoded with liblzma's threads.
class XzDecode {
 public:
  XzDecode(int fd, unsigned threads) : fd_(fd), input_(kBlockSize) {
    lzma_mt options{};
    options.flags = LZMA_CONCATENATED;
    options.threads =
        threads != 0 ? threads : std::max(1u, lzma_cputhreads());
    options.memlimit_threading = lzma_physmem() / 4;
    options.memlimit_stop = UINT64_MAX;
    ready_ = lzma_stream_decoder_mt(&stream_, &options) == LZMA_OK;
  }
  ~XzDecode() { lzma_end(&stream_); }

  Result operator()(std::uint8_t* data, std::size_t size, std::size_t* got,
                    std::string* error) {
    *got = 0;
    if (!ready_)
      return Failed(LZMA_MEM_ERROR, error);
    stream_.next_out = data;
    stream_.avail_out = size;
    while (stream_.avail_out == size && !ended_) {
      if (stream_.avail_in == 0 && !input_ended_) {
        std::size_t count = 0;
        if (Result result = ReadFile(fd_, input_.data(), input_.size(), &count,
                                     error);
            result != Result::kSuccess)
          return result;
        input_ended_ = count == 0;
        stream_.next_in = input_.data();
        stream_.avail_in = count;
      }
      lzma_ret status = lzma_code(&stream_, input_ended_ ? LZMA_FINISH
                                                         : LZMA_RUN);
      ended_ = status == LZMA_STREAM_END;
      if (status != LZMA_OK && !ended_)
        return Failed(status, error);
    }
    *got = size - stream_.avail_out;
    return Result::kSuccess;
  }

 private:
  static Result Failed(lzma_ret status, std::string* error) {
    switch (status) {
      case LZMA_MEM_ERROR: *error = "out of memory"; return Result::kInternal;
      case LZMA_BUF_ERROR: *error = "the xz stream is cut off"; break;
      case LZMA_FORMAT_ERROR: *error = "xz: not an xz stream"; break;
      case LZMA_OPTIONS_ERROR:
        *error = "xz: the stream's options are not supported";
        return Result::kUnsupported;
      default: *error = "xz: the compressed data is damaged"; break;
    }
    return Result::kDamaged;
  }

  int fd_;
  std::vector<std::uint8_t> input_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ready_ = false;
  bool input_ended_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<OuterLayer> OuterLayer::ForFile(const std::string& path,
                                                unsigned threads) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  unsigned char magic[6] = {};
  std::size_t got = 0;
  std::string error;
  ReadFile(fd, magic, sizeof magic, &got, &error);
  int filter = ARCHIVE_FILTER_NONE;
  if (got >= 2 && magic[0] == 0x1F && magic[1] == 0x8B)
    filter = ARCHIVE_FILTER_GZIP;
  else if (got == 6 && std::memcmp(magic, "\xFD" "7zXZ\0", 6) == 0)
    filter = ARCHIVE_FILTER_XZ;
  if (filter == ARCHIVE_FILTER_NONE || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<OuterLayer>(new OuterLayer(fd, filter, threads));
}

OuterLayer::OuterLayer(int fd, int filter, unsigned threads)
    : fd_(fd), filter_(filter) {
  if (filter == ARCHIVE_FILTER_XZ) {
    decode_ = [xz = std::make_shared<XzDecode>(fd, threads)](
                  std::uint8_t* data, std::size_t size, std::size_t* got,
                  std::string* error) { return (*xz)(data, size, got, error); };
  } else {
    auto gzip = std::make_shared<GzipReader>(
        [fd](void* data, std::size_t size, std::size_t* got,
             std::string* error) { return ReadFile(fd, data, size, got, error); });
    decode_ = [gzip](std::uint8_t* data, std::size_t size, std::size_t* got,
                     std::string* error) {
      return gzip->Read(data, size, got, error);
    };
  }
  for (std::size_t i = 0; i < kBlocks; ++i)
    free_.push_back({std::vector<std::uint8_t>(kBlockSize), 0});
  producer_ = std::thread([this] { Produce(); });
}

OuterLayer::~OuterLayer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  producer_.join();
  close(fd_);
}

// Fills free blocks whole, in order, until the layer ends or fails.
void OuterLayer::Produce() {
  for (;;) {
    Block block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
      if (stopping_)
        return;
      block = std::move(free_.back());
      free_.pop_back();
    }
    Result result = Result::kSuccess;
    std::string error;
    std::size_t got = 1;
    block.size = 0;
    while (block.size < block.data.size() && got > 0) {
      result = decode_(block.data.data() + block.size,
                       block.data.size() - block.size, &got, &error);
      if (result != Result::kSuccess)
        break;
      block.size += got;
    }
    bool last = result != Result::kSuccess || got == 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (block.size > 0)
        full_.push_back(std::move(block));
      if (last) {
        result_ = result;
        error_ = error;
        ended_ = true;
      }
    }
    changed_.notify_all();
    if (last)
      return;
  }
}

const std::vector<std::uint8_t>* OuterLayer::Next(std::size_t* size) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (keeping_ && kept_.size() == kKept) {
    keeping_ = false;
    for (Block& block : kept_)
      free_.push_back(std::move(block));
    kept_.clear();
  }
  if (!current_.data.empty())
    (keeping_ ? kept_ : free_).push_back(std::move(current_));
  current_ = Block();
  changed_.notify_all();
  changed_.wait(lock, [this] { return ended_ || !full_.empty(); });
  if (full_.empty())
    return nullptr;
  current_ = std::move(full_.front());
  full_.pop_front();
  *size = current_.size;
  return &current_.data;
}

long OuterLayer::Read(archive* a, void* self, const void** buffer) {
  OuterLayer* layer = static_cast<OuterLayer*>(self);
  std::size_t size = 0;
  const std::vector<std::uint8_t>* block = layer->Next(&size);
  if (block != nullptr) {
    *buffer = block->data();
    return static_cast<long>(size);
  }
  if (layer->result_ == Result::kSuccess)
    return 0;
  archive_set_error(a, layer->result_ == Result::kInternal ? ENOMEM : EILSEQ,
                    "%s", layer->error_.c_str());
  return -1;
}

int OuterLayer::OpenOn(archive* a) {
  return archive_read_open(a, this, nullptr, Read, nullptr);
}

Result OuterLayer::Finish(std::string* error) {
  std::size_t size = 0;
  while (Next(&size) != nullptr) {
  }
  *error = error_;
  return result_;
}

bool OuterLayer::Replay() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!keeping_)
    return false;
  keeping_ = false;
  if (!current_.data.empty())
    full_.push_front(std::move(current_));
  current_ = Block();
  for (auto block = kept_.rbegin(); block != kept_.rend(); ++block)
    full_.push_front(std::move(*block));
  kept_.clear();
  return true;
}

void OuterLayer::Forget() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keeping_ = false;
    for (Block& block : kept_)
      free_.push_back(std::move(block));
    kept_.clear();
  }
  changed_.notify_all();
}

bool OuterLayer::Passed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_ && result_ == Result::kSuccess;
}

bool OuterLayer::Failed(Result* result, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ended_ || result_ == Result::kSuccess)
    return false;
  *result = result_;
  *error = error_;
  return true;
}
