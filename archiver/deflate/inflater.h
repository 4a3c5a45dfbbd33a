// Deflate decoding for every reader of the library: zip entries, 7z
// Deflate coders and the gzip layers it checks itself all decode through
// an Inflater made here, so that they share one decoder and its faults.
// The build picks the engine: Intel's ISA-L where it is built (QH_ISAL),
// else zlib, which stays the encoder either way. Deflate64 (zip method 9)
// has a decoder of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum class InflateStatus {
  kMore,     // the input is used up or the output is full: call again
  kEnd,      // the final block is decoded; the input after it is left
  kDamaged,  // not a valid stream
  kNoMemory,
};

// A raw Deflate stream, decoded step by step.
class Inflater {
 public:
  virtual ~Inflater() = default;

  // Decodes from in (in_left bytes) into out (out_left bytes of room),
  // advancing both past what it took and gave.
  virtual InflateStatus Step(const std::uint8_t** in, std::size_t* in_left,
                             std::uint8_t** out, std::size_t* out_left) = 0;

  // Forgets the stream, to decode another one from its start.
  virtual void Reset() = 0;

  // The bytes of input the stream took, exact once Step returned kEnd: an
  // engine may have read a few bytes past the stream's end (ISA-L up to
  // 8), which a caller that reads on behind the stream goes back to.
  virtual std::uint64_t StreamSize() const = 0;
};

// The build's engine for Deflate.
std::unique_ptr<Inflater> MakeInflater();

// zlib's inflate, whatever the build: the fallback engine, and the one the
// tests compare the build's engine with.
std::unique_ptr<Inflater> MakeZlibInflater();

// Deflate64: Deflate with a 64 KiB window, length code 285 with 16 extra
// bits and distance codes 30 and 31.
std::unique_ptr<Inflater> MakeDeflate64Inflater();

// The name of the build's engine, for benchmarks and tests.
const char* InflateEngineName();
