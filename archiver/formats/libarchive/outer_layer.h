// The outermost compression of an archive file, when it is gzip, xz,
// bzip2, zstd or lz4, decoded by the library itself rather than by
// libarchive's filters (see layer_decoders.h): gzip with the library's
// gzip reader (ISA-L), xz with liblzma's multi-threaded decoder (a file of
// several blocks, as `xz -T0` writes, decodes on every core), each with
// all its checks made as it goes, to the layer's end. A thread of its own
// decodes a few blocks ahead, and libarchive reads the archive from them
// through its read callback, so that decoding runs beside the reading of
// the entries and the writing of their files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archiver/formats/libarchive/layer_decoders.h"
#include "archiver/result_codes.h"

struct archive;

class OuterLayer {
 public:
  // The layer of the file at path, or nullptr when it starts with none of
  // their magic bytes. threads: for xz, the threads to decode on (0: one
  // per available core).
  static std::unique_ptr<OuterLayer> ForFile(const std::string& path,
                                             unsigned threads);

  ~OuterLayer();
  OuterLayer(const OuterLayer&) = delete;
  OuterLayer& operator=(const OuterLayer&) = delete;

  // libarchive's code of the layer's filter.
  int FilterCode() const { return filter_; }

  // Opens a to read from the decoded layer.
  int OpenOn(archive* a);

  // Reads the layer to its end, so that its last check is made: the
  // reading of the archive stops at the archive's end marker.
  Result Finish(std::string* error);

  // The first blocks read are kept, a few at most, so that the layer can
  // be read again from its start by another reader after the first gave
  // up (no format took the file): Replay gives true when it can, and the
  // next reads start again there. Forget lets the kept blocks go.
  bool Replay();
  void Forget();

  // Whether the layer is decoded to its end, every check passed; whether
  // it failed, and why.
  bool Passed();
  bool Failed(Result* result, std::string* error);

 private:
  OuterLayer(int fd, int filter, unsigned threads);
  void Produce();
  // The next decoded block, or nullptr at the end or on a failure.
  const std::vector<std::uint8_t>* Next(std::size_t* size);
  static long Read(archive* a, void* self, const void** buffer);

  struct Block {
    std::vector<std::uint8_t> data;
    std::size_t size = 0;
  };

  int fd_;
  int filter_;
  LayerDecode decode_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> full_;
  std::vector<Block> free_;
  Block current_;  // the block libarchive reads from
  std::vector<Block> kept_;  // read before it, while keeping_
  bool keeping_ = true;
  bool ended_ = false;
  bool stopping_ = false;
  Result result_ = Result::kSuccess;
  std::string error_;
  std::thread producer_;
};
