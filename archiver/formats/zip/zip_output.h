// The new archive as a zip writer puts it down: bytes appended through a
// buffer at known offsets, earlier bytes filled in later (a local header
// once its entry's sizes are known), the end moved back (an entry written
// again over what it was), and ranges of another file copied in. The
// first failure sticks: later calls do nothing, and Finish tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ZipOutput {
 public:
  // fd: the file to write, empty, owned by the caller.
  explicit ZipOutput(int fd);
  ZipOutput(const ZipOutput&) = delete;
  ZipOutput& operator=(const ZipOutput&) = delete;

  // Where the next byte goes.
  std::uint64_t Position() const { return start_ + buffer_.size(); }
  bool Failed() const { return errno_ != 0; }

  void Write(const void* data, std::size_t size);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // Bytes put down before, at offset at, written over.
  void Patch(std::uint64_t at, std::string_view bytes);
  // The end moved back to `to`: what follows is written again.
  void MoveBack(std::uint64_t to);
  // size bytes of `from` at offset, appended; false without a write error
  // when `from` ends first or cannot be read.
  bool Copy(int from, std::uint64_t offset, std::uint64_t size);

  // Everything on disk and the file ending at Position(); false with
  // error after any failure.
  bool Finish(std::string* error);

 private:
  bool Flush();
  bool Fail();

  int fd_;
  std::vector<char> buffer_;
  std::uint64_t start_ = 0;  // of the buffer in the file
  std::uint64_t end_ = 0;    // the most the file has held
  int errno_ = 0;
};
