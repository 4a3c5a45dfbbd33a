// The compressed data of an entry decoded in parts (deflate_parts.h), cut
// into parts of equal size, and decoders running through it: the start
// after each cut is looked for once (block_start.h), by whichever part
// needs it first; a part's decoder starts at its own and is fed up to the
// next one found, where it is checked to end exactly, and decodes on past
// one it does not end at. The input is read by place, a buffer at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archiver/deflate/part_inflater.h"

// Reads up to size bytes at offset of the compressed data into buffer:
// the count, 0 past the end, -1 with error on a failure.
using CompressedReadAt = std::function<std::int64_t(
    std::uint64_t offset, void* buffer, std::size_t size, std::string* error)>;

// Why a part's decoding stopped: its output is full; its input reached
// the start of the part Target names, which it ends at exactly; the
// stream ended; damage (or the decoding stops); the input could not be
// read; no part begins after its cut.
enum class PartStop { kFull, kAtStart, kEnd, kDamaged, kFailed, kDead };

// Where a part's input runs to: the start found after cut `cut`, once it
// is looked for; until then the cut itself.
struct Target {
  std::size_t cut = 0;
  std::uint64_t end = 0;  // absolute
  bool known = false;     // end is the start found (or the data's end)
};

// A decoder and its input buffer, taken again from part to part.
struct Kit {
  static constexpr std::size_t kInputBytes = 256 << 10;

  std::unique_ptr<PartInflater> decoder = MakePartInflater();
  std::unique_ptr<std::uint8_t[]> input =
      std::make_unique_for_overwrite<std::uint8_t[]>(kInputBytes);
  std::uint64_t input_at = 0;  // where the bytes in input were read
  std::size_t input_size = 0;
};

// A decoder on its way through the input.
struct Part {
  std::unique_ptr<Kit> kit;
  PartInflater* decoder = nullptr;  // the kit's
  std::uint64_t in_at = 0;  // the next input byte
  std::uint64_t produced = 0;
  Target target;
};

class PartInput {
 public:
  PartInput(const CompressedReadAt& read, std::uint64_t packed,
            std::size_t part_bytes);

  std::size_t Cuts() const { return cuts_; }

  // Starts part at its cut: at the stream's start for cut 0, else at the
  // start found after the cut; false where none is.
  bool Begin(std::size_t cut, Part* part);

  // Decodes into out until it is full, the part ends at the start of
  // another (kAtStart, Target naming it) or the data's end.
  PartStop Run(Part* part, std::uint8_t* out, std::size_t room,
               std::size_t* produced, std::string* error);

  void GiveBack(std::unique_ptr<Kit> kit);

  // Makes every Run stop soon, with kDamaged.
  void Halt() { halted_ = true; }

 private:
  // Looked for under its own lock (std::call_once would make the library
  // need the dynamic loader's TLS call).
  struct Start {
    std::mutex mutex;
    bool looked = false;
    std::optional<BlockStart> found;  // next_in counted from the data's start
    std::uint8_t byte_before = 0;
  };

  std::uint64_t Offset(std::size_t cut) const {
    return std::uint64_t{part_bytes_} * cut;
  }
  const Start* StartAt(std::size_t cut);
  void SetTarget(Part* part, std::size_t cut);
  PartStop Advance(Part* part, std::uint8_t* out, std::size_t room,
                   std::size_t* produced, std::string* error);
  std::unique_ptr<Kit> TakeKit();
  std::unique_ptr<std::uint8_t[]> TakeSearchBuffer();

  const CompressedReadAt& read_;
  std::uint64_t packed_;
  std::size_t part_bytes_;
  std::size_t cuts_;
  std::unique_ptr<Start[]> starts_;
  std::atomic<bool> halted_{false};
  std::mutex spare_mutex_;
  std::vector<std::unique_ptr<Kit>> spare_;
  std::vector<std::unique_ptr<std::uint8_t[]>> spare_search_;
};
