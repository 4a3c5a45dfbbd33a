/*
 * Decodes a compressed file on a producer thread while libarchive reads the result through a
 * callback. A fixed set of blocks goes round: Produce takes one from free_, fills it and queues it
 * in full_, Next makes it current_, and the Next after that puts it back in free_, or in kept_
 * while the start may still be replayed. One mutex guards the queues and flags, and one condition
 * variable wakes both sides.
 */
#include "archiver/formats/libarchive/outer_layer.h"

#include <archive.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
// Blocks decoded ahead of libarchive, at most.
constexpr std::size_t kBlocks = 4;
// Blocks kept for a replay, at most, so that the decoding goes on.
constexpr std::size_t kKept = 2;

}  // namespace

std::unique_ptr<OuterLayer> OuterLayer::ForFile(const std::string& path,
                                                unsigned threads) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  unsigned char magic[kLayerMagicSize] = {};
  std::size_t got = 0;
  std::string error;
  ReadLayerFile(fd, magic, sizeof magic, &got, &error);
  int filter = LayerFilter(magic, got);
  // The magic bytes have been read off the descriptor, so it goes back to the start for the
  // decoder.
  if (filter == ARCHIVE_FILTER_NONE || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<OuterLayer>(new OuterLayer(fd, filter, threads));
}

OuterLayer::OuterLayer(int fd, int filter, unsigned threads)
    : fd_(fd), filter_(filter), decode_(MakeLayerDecode(filter, fd, threads)) {
  for (std::size_t i = 0; i < kBlocks; ++i)
    free_.push_back({std::vector<std::uint8_t>(kBlockSize), 0});
  // Started last, since the thread uses the free blocks and the decoder at once.
  producer_ = std::thread([this] { Produce(); });
}

OuterLayer::~OuterLayer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The producer looks at stopping_ only between blocks, so this may wait for one block to be
  // filled. The descriptor is closed after it, as the decoder may still be reading.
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
    // Decoding runs without the lock, so that Next can go on handing out finished blocks.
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
      // What was decoded before a failure is still queued, so the reader gets those bytes before
      // it meets the error.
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
  // The fourth call finds two blocks kept and gives up the replay; keeping more would leave the
  // producer too few blocks to work with.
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
  // The block stays in current_ until the next call, which keeps the pointer given to libarchive
  // valid until then.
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
  // Read without the lock: Next gives nullptr only once ended_ is set, and the producer writes
  // nothing after that.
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
  // Walked backwards, because each goes to the front: with blocks 0 and 1 kept and 2 current, the
  // queue starts 0, 1, 2 again.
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

// Tells of the decoding, not the reading: blocks may still wait in full_ when this turns true.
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
