// Decoding one part of a Deflate stream, for a stream decoded in parts on
// several threads: from the stream's start, or from a block start found
// in the middle of it (block_start.h) while the 32 KiB before that are
// not known yet. The bytes copied out of that unknown window come out as
// marks, which Resolve turns into the real bytes once the window is
// known. Marks stop once the last 32 KiB decoded hold none, as no later
// byte can reach further back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archiver/deflate/block_start.h"
#include "archiver/deflate/inflater.h"

class PartInflater {
 public:
  static constexpr std::size_t kWindow = 32 << 10;

  virtual ~PartInflater() = default;

  // Starts at the stream's first bit.
  virtual void StartAtStream() = 0;
  // Starts at a block start; byte_before is the byte before
  // start.next_in. The input then begins at start.next_in.
  virtual void StartAtBlock(const BlockStart& start,
                            std::uint8_t byte_before) = 0;

  // As Inflater::Step.
  virtual InflateStatus Step(const std::uint8_t** in, std::size_t* in_left,
                             std::uint8_t** out, std::size_t* out_left) = 0;

  // After the input given ended right before next.next_in (and the last
  // step left output room): whether the last block decoded ends exactly
  // where next begins. byte_before as for StartAtBlock.
  virtual bool EndsAt(const BlockStart& next,
                      std::uint8_t byte_before) const = 0;

  // The bytes decoded so far that may hold marks: the first this many.
  virtual std::uint64_t MarkedEnd() const = 0;

  // Replaces the marks among count decoded bytes that begin at byte `at`
  // of the part's output with the bytes of window (the kWindow bytes
  // before the part, of which the last `known` are data). False where a
  // mark reaches before those: a copy from before the stream's start.
  virtual bool Resolve(std::uint64_t at, std::uint8_t* bytes,
                       std::size_t count, const std::uint8_t* window,
                       std::size_t known) const = 0;
};

// The build's part decoder, nullptr where its engine cannot start in the
// middle of a stream (zlib): the stream is then decoded in one piece.
std::unique_ptr<PartInflater> MakePartInflater();
