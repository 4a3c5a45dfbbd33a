#include "archiver/formats/zip/deflate_parts.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "archiver/deflate/crc32.h"
#include "archiver/deflate/part_inflater.h"
#include "archiver/formats/ordered_work.h"
#include "archiver/formats/zip/part_windows.h"

namespace {

constexpr std::uint16_t kDeflate = 8;
constexpr std::size_t kSmallestPart = 32 << 10;
// A part of this much compressed data decodes in a few milliseconds, long
// beside the search for its start.
constexpr std::size_t kPartBytes = 4 << 20;
// Parts per thread, so that the last ones spread out.
constexpr std::uint64_t kPartsPerThread = 2;
// A part's start is looked for in its first bytes only.
constexpr std::size_t kSearchBytes = 1 << 20;
// A part's output, at most this many times its compressed bytes; the
// reader decodes on past it itself.
constexpr std::size_t kOutputFactor = 32;
constexpr std::size_t kHandOn = 1 << 20;  // bytes per call of the sink
// Compressed bytes read at once: into a buffer of each decoder's, the
// same from part to part.
constexpr std::size_t kInputBytes = 256 << 10;
// A search for a start reads this many bytes at a time, and the bytes
// after them that the checks of a start near their end may read.
constexpr std::size_t kSearchStep = 256 << 10;
constexpr std::size_t kLookahead = 128 << 10;
constexpr std::size_t kWindow = PartInflater::kWindow;

std::size_t TestPartBytes() {
  static const std::size_t bytes = [] {
    const char* value = std::getenv("QH_TEST_DEFLATE_PART");
    return value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10))
                 : 0;
  }();
  return bytes;
}

enum class Stop { kFull, kAtStart, kEnd, kDamaged, kFailed, kDead };

struct Free {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
using PartBuffer = std::unique_ptr<std::uint8_t, Free>;

PartBuffer NewBuffer(std::size_t size) {
  void* bytes = std::malloc(size);
  if (bytes == nullptr)
    throw std::bad_alloc();
  return PartBuffer(static_cast<std::uint8_t*>(bytes));
}

// Where a part's input runs to: the start found after cut `cut`, once it
// is looked for; until then the cut itself.
struct Target {
  std::size_t cut = 0;
  std::uint64_t end = 0;  // absolute
  bool known = false;     // end is the start found (or the data's end)
};

// A decoder and its input buffer, taken again from part to part.
struct Kit {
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

// Reads size bytes at offset, all of them; false with error where the
// data ends before them or the reading fails.
bool ReadFully(const CompressedReadAt& read, std::uint64_t offset,
               std::uint8_t* buffer, std::size_t size, std::string* error) {
  for (std::size_t got = 0; got < size;) {
    std::int64_t count = read(offset + got, buffer + got, size - got, error);
    if (count <= 0) {
      if (count == 0)
        *error = "the entry's data is cut off";
      return false;
    }
    got += static_cast<std::size_t>(count);
  }
  return true;
}

struct Slot {
  Part part;
  PartBuffer bytes;
  std::size_t filled = 0;
  Stop stop = Stop::kDead;
  std::string error;
  // Once the part's start is trusted: the window before it, and the sum
  // of its bytes with the marks replaced.
  const PartWindows::Window* window = nullptr;
  std::uint32_t crc = 0;
};

struct Start {
  std::once_flag once;
  std::optional<BlockStart> found;  // next_in absolute
  std::uint8_t byte_before = 0;
};

class PartsDecoder {
 public:
  PartsDecoder(const CompressedReadAt& source, std::uint64_t packed,
               std::uint64_t size, std::size_t part_bytes)
      : read_(source),
        part_bytes_(part_bytes),
        cuts_(static_cast<std::size_t>((packed + part_bytes - 1) / part_bytes)),
        packed_(packed),
        size_(size),
        output_(static_cast<std::size_t>(std::min<std::uint64_t>(
            kOutputFactor * part_bytes, size + 1))),
        starts_(std::make_unique<Start[]>(cuts_)),
        slots_(cuts_),
        windows_(cuts_) {}

  ~PartsDecoder() {
    stopping_ = true;
    windows_.Stop();
    work_.reset();
  }

  Result Decode(unsigned threads, std::optional<std::uint32_t> crc,
                const DataSink& sink, std::string* error);

 private:
  const Start* StartAt(std::size_t cut);
  void SetTarget(Part* part, std::size_t cut);
  Stop Advance(Part* part, std::uint8_t* out, std::size_t room,
               std::size_t* produced, std::string* error);
  Stop Run(Part* part, std::uint8_t* out, std::size_t room,
           std::size_t* produced, std::string* error);
  void Make(std::size_t cut);
  void Settle(std::size_t cut, Slot* slot);
  PartBuffer Buffer();
  void GiveBack(PartBuffer buffer);
  std::unique_ptr<Kit> TakeKit();
  void GiveBack(std::unique_ptr<Kit> kit);
  Result Follow(std::size_t cut, Stop* stop, std::string* error);
  Result GoOn(Slot* slot, Stop* stop, std::string* error);
  Result HandOn(const std::uint8_t* bytes, std::size_t count,
                std::uint32_t crc, std::string* error);
  Result Finish(std::optional<std::uint32_t> crc, std::string* error) const;

  std::uint64_t Offset(std::size_t cut) const {
    return std::uint64_t{part_bytes_} * cut;
  }

  const CompressedReadAt& read_;
  std::size_t part_bytes_;
  std::size_t cuts_;
  std::uint64_t packed_, size_;
  std::size_t output_;
  std::unique_ptr<Start[]> starts_;
  std::vector<Slot> slots_;
  PartWindows windows_;
  std::unique_ptr<OrderedWork> work_;
  std::atomic<bool> stopping_{false};
  std::mutex spare_mutex_;
  std::vector<PartBuffer> spare_;
  std::vector<std::unique_ptr<Kit>> spare_kits_;
  // The reader's: what it handed on, its sum and last kWindow bytes.
  const DataSink* sink_ = nullptr;
  std::uint64_t handed_ = 0;
  std::uint32_t sum_ = 0;
  PartWindows::Window window_;
};

// The start after a cut, looked for once by whichever part asks first.
const Start* PartsDecoder::StartAt(std::size_t cut) {
  Start& start = starts_[cut];
  std::call_once(start.once, [&] {
    // Read by step, with the bytes after each, on this thread's buffer.
    thread_local std::vector<std::uint8_t> buffer;
    buffer.resize(kSearchStep + kLookahead);
    std::uint64_t end = std::min(Offset(cut) + std::min(part_bytes_, kSearchBytes), packed_);
    for (std::uint64_t at = Offset(cut); at < end && !start.found;
         at += kSearchStep) {
      std::size_t held = static_cast<std::size_t>(
          std::min<std::uint64_t>(kSearchStep + kLookahead, packed_ - at));
      std::string ignored;
      if (!ReadFully(read_, at, buffer.data(), held, &ignored))
        return;
      start.found = FindBlockStart(
          buffer.data(), held, 0,
          static_cast<std::size_t>(std::min<std::uint64_t>(kSearchStep, end - at)));
      if (start.found) {
        start.byte_before = buffer[start.found->next_in - 1];
        start.found->next_in += static_cast<std::size_t>(at);
      }
    }
  });
  return start.found ? &start : nullptr;
}

void PartsDecoder::SetTarget(Part* part, std::size_t cut) {
  part->target.cut = cut;
  part->target.known = cut == cuts_;
  part->target.end = part->target.known ? packed_ : Offset(cut);
}

// Decodes into out until it is full, the input reaches the target's start
// (kAtStart: the caller checks whether the part ends there) or the data's
// end.
Stop PartsDecoder::Advance(Part* part, std::uint8_t* out, std::size_t room,
                           std::size_t* produced, std::string* error) {
  *produced = 0;
  while (room > 0 && !stopping_) {
    Target& target = part->target;
    const std::uint8_t* in = nullptr;
    std::size_t in_left = 0;
    if (part->in_at == target.end && !target.known) {
      const Start* start = StartAt(target.cut);
      if (start == nullptr) {
        SetTarget(part, target.cut + 1);
      } else {
        target.end = start->found->next_in;
        target.known = true;
      }
      continue;
    }
    if (part->in_at < target.end) {
      Kit& kit = *part->kit;
      if (part->in_at < kit.input_at ||
          part->in_at >= kit.input_at + kit.input_size) {
        kit.input_at = part->in_at;
        kit.input_size = static_cast<std::size_t>(
            std::min<std::uint64_t>(kInputBytes, packed_ - part->in_at));
        if (!ReadFully(read_, kit.input_at, kit.input.get(), kit.input_size,
                       error)) {
          kit.input_size = 0;
          return Stop::kFailed;
        }
      }
      in = kit.input.get() + (part->in_at - kit.input_at);
      in_left = static_cast<std::size_t>(
          std::min(kit.input_at + kit.input_size, target.end) - part->in_at);
    }
    const std::uint8_t* was_in = in;
    std::uint8_t* was_out = out;
    InflateStatus status = part->decoder->Step(&in, &in_left, &out, &room);
    std::size_t given = static_cast<std::size_t>(out - was_out);
    part->in_at += static_cast<std::uint64_t>(in - was_in);
    part->produced += given;
    *produced += given;
    if (status == InflateStatus::kEnd)
      return Stop::kEnd;
    if (status != InflateStatus::kMore)
      return Stop::kDamaged;
    // With the input given up to the target and the output all out: at
    // the next part's start, or at a data's end that comes too soon.
    if (part->in_at == target.end && given == 0)
      return target.cut < cuts_ ? Stop::kAtStart : Stop::kDamaged;
    if (in == was_in && given == 0)
      return Stop::kDamaged;
  }
  return stopping_ ? Stop::kDamaged : Stop::kFull;
}

// Advance, going on past a start that the part does not end at.
Stop PartsDecoder::Run(Part* part, std::uint8_t* out, std::size_t room,
                       std::size_t* produced, std::string* error) {
  *produced = 0;
  for (;;) {
    std::size_t more = 0;
    Stop stop = Advance(part, out + *produced, room - *produced, &more, error);
    *produced += more;
    if (stop != Stop::kAtStart)
      return stop;
    const Start* start = StartAt(part->target.cut);
    if (part->decoder->EndsAt(*start->found, start->byte_before))
      return stop;
    SetTarget(part, part->target.cut + 1);
  }
}

PartBuffer PartsDecoder::Buffer() {
  {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (!spare_.empty()) {
      PartBuffer buffer = std::move(spare_.back());
      spare_.pop_back();
      return buffer;
    }
  }
  return NewBuffer(output_);
}

void PartsDecoder::GiveBack(PartBuffer buffer) {
  if (!buffer)
    return;
  std::lock_guard<std::mutex> lock(spare_mutex_);
  spare_.push_back(std::move(buffer));
}

// Kits are taken again too, with the room their marks took.
std::unique_ptr<Kit> PartsDecoder::TakeKit() {
  {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (!spare_kits_.empty()) {
      std::unique_ptr<Kit> kit = std::move(spare_kits_.back());
      spare_kits_.pop_back();
      kit->input_size = 0;
      return kit;
    }
  }
  return std::make_unique<Kit>();
}

void PartsDecoder::GiveBack(std::unique_ptr<Kit> kit) {
  if (!kit)
    return;
  std::lock_guard<std::mutex> lock(spare_mutex_);
  spare_kits_.push_back(std::move(kit));
}

// Part `cut`: from the stream's start, or from the start after its cut.
void PartsDecoder::Make(std::size_t cut) {
  Slot& slot = slots_[cut];
  try {
    const Start* start = cut == 0 ? nullptr : StartAt(cut);
    if (cut != 0 && start == nullptr)
      return;  // kDead: no part begins in this one
    Part& part = slot.part;
    part.kit = TakeKit();
    part.decoder = part.kit->decoder.get();
    if (start == nullptr) {
      part.decoder->StartAtStream();
    } else {
      part.decoder->StartAtBlock(*start->found, start->byte_before);
      part.in_at = start->found->next_in;
    }
    SetTarget(&part, cut + 1);
    slot.bytes = Buffer();
    slot.stop = Run(&part, slot.bytes.get(), output_, &slot.filled,
                    &slot.error);
    Settle(cut, &slot);
  } catch (const std::bad_alloc&) {
    slot.stop = Stop::kFailed;
    slot.error = "out of memory";
  }
}

// The part's window, once its start is trusted (part_windows.h): then its
// marks replaced and its sum.
void PartsDecoder::Settle(std::size_t cut, Slot* slot) {
  PartWindows::Decoded decoded{slot->part.decoder, slot->bytes.get(),
                               slot->filled, std::nullopt};
  if (slot->stop == Stop::kAtStart)
    decoded.ends_at = slot->part.target.cut;
  windows_.Add(cut, decoded);
  const PartWindows::Window* window = windows_.Wait(cut);
  if (window == nullptr)
    return;  // the part before ran past this one's start
  slot->window = window;
  if (slot->part.decoder->MarkedEnd() > 0 &&
      !slot->part.decoder->Resolve(0, slot->bytes.get(), slot->filled,
                                   window->bytes.data(), window->known)) {
    slot->stop = Stop::kDamaged;
    return;
  }
  slot->crc = Crc32(0, slot->bytes.get(), slot->filled);
}

Result PartsDecoder::Decode(unsigned threads, std::optional<std::uint32_t> crc,
                            const DataSink& sink, std::string* error) {
  sink_ = &sink;
  unsigned count = static_cast<unsigned>(
      std::min<std::size_t>(threads, cuts_));
  work_ = std::make_unique<OrderedWork>(
      cuts_, count, std::size_t{count} + 2,
      [this](std::size_t cut, unsigned) { Make(cut); },
      OrderedWork::Consumer::kWaits);
  std::size_t cut = 0;
  work_->Take(0);
  for (;;) {
    Stop stop = Stop::kDead;
    Result result = Follow(cut, &stop, error);
    if (result != Result::kSuccess)
      return result;
    if (stop == Stop::kEnd)
      return Finish(crc, error);
    // The next trusted part; those between began at chance matches.
    std::size_t next = slots_[cut].part.target.cut;
    GiveBack(std::move(slots_[cut].part.kit));
    for (std::size_t skipped = cut + 1; skipped <= next; ++skipped) {
      work_->Take(skipped);
      if (skipped < next) {
        GiveBack(std::move(slots_[skipped].bytes));
        GiveBack(std::move(slots_[skipped].part.kit));
      }
    }
    cut = next;
  }
}

// Hands on the trusted part `cut` and, where its output filled up,
// decodes on to the data's end or the next trusted part.
Result PartsDecoder::Follow(std::size_t cut, Stop* stop, std::string* error) {
  Slot& slot = slots_[cut];
  *stop = slot.stop;
  Result result = Result::kSuccess;
  if (slot.bytes)
    result = HandOn(slot.bytes.get(), slot.filled, slot.crc, error);
  GiveBack(std::move(slot.bytes));
  if (result == Result::kSuccess && *stop == Stop::kFull) {
    result = GoOn(&slot, stop, error);
    if (result == Result::kSuccess && *stop == Stop::kAtStart)
      windows_.Give(cut, slot.part.target.cut, window_);
  }
  if (result != Result::kSuccess)
    return result;
  if (*stop == Stop::kDamaged) {
    *error = "the compressed data is damaged";
    return Result::kDamaged;
  }
  if (*stop == Stop::kFailed) {
    *error = slot.error;
    return slot.error == "out of memory" ? Result::kInternal
                                         : Result::kDamaged;
  }
  return Result::kSuccess;
}

// The reader decodes on where a part's output filled up.
Result PartsDecoder::GoOn(Slot* slot, Stop* stop, std::string* error) {
  Part& part = slot->part;
  PartBuffer scratch = NewBuffer(kHandOn);
  Result result = Result::kSuccess;
  while (result == Result::kSuccess && *stop == Stop::kFull) {
    std::uint64_t at = part.produced;
    std::size_t produced = 0;
    *stop = Run(&part, scratch.get(), kHandOn, &produced, &slot->error);
    if (at < part.decoder->MarkedEnd() &&
        !part.decoder->Resolve(at, scratch.get(), produced,
                               slot->window->bytes.data(),
                               slot->window->known)) {
      *stop = Stop::kDamaged;
      break;
    }
    result = HandOn(scratch.get(), produced,
                    Crc32(0, scratch.get(), produced), error);
  }
  return result;
}

// Hands count bytes whose sum is crc on: the sink, the sum and the window.
Result PartsDecoder::HandOn(const std::uint8_t* bytes, std::size_t count,
                            std::uint32_t crc, std::string* error) {
  if (handed_ + count > size_) {
    *error = "wrong size (stated " + std::to_string(size_) + ", decoded " +
             std::to_string(handed_ + count) + ")";
    return Result::kDamaged;
  }
  for (std::size_t done = 0; done < count;) {
    std::size_t step = std::min(kHandOn, count - done);
    if (!(*sink_)(static_cast<std::int64_t>(handed_), bytes + done, step)) {
      *error = std::string("cannot write data: ") + std::strerror(errno);
      return Result::kWriteError;
    }
    handed_ += step;
    done += step;
  }
  sum_ = static_cast<std::uint32_t>(
      crc32_combine(sum_, crc, static_cast<z_off_t>(count)));
  std::size_t kept = kWindow - std::min(count, kWindow);
  std::memmove(window_.bytes.data(), window_.bytes.data() + kWindow - kept,
               kept);
  std::memcpy(window_.bytes.data() + kept, bytes + count - (kWindow - kept),
              kWindow - kept);
  window_.known = static_cast<std::size_t>(
      std::min<std::uint64_t>(handed_, kWindow));
  return Result::kSuccess;
}

Result PartsDecoder::Finish(std::optional<std::uint32_t> crc,
                            std::string* error) const {
  if (handed_ != size_) {
    *error = "wrong size (stated " + std::to_string(size_) + ", decoded " +
             std::to_string(handed_) + ")";
    return Result::kDamaged;
  }
  if (crc && sum_ != *crc) {
    *error = "CRC failed";
    return Result::kDamaged;
  }
  return Result::kSuccess;
}

std::size_t PartBytes(std::uint64_t packed, unsigned threads) {
  if (TestPartBytes() != 0)
    return std::max(TestPartBytes(), kSmallestPart);
  std::uint64_t even = packed / (kPartsPerThread * threads);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(even, kPartBytes, 2 * kPartBytes));
}

}  // namespace

bool DecodesInParts(std::uint16_t method, std::uint64_t packed,
                    unsigned threads) {
  if (method != kDeflate || threads == 1 || TestPartBytes() == 0 ||
      MakePartInflater() == nullptr)
    return false;
  return packed > 2 * std::max(TestPartBytes(), kSmallestPart);
}

Result InflateInParts(const CompressedReadAt& source, std::uint64_t packed,
                      std::uint64_t size, std::optional<std::uint32_t> crc,
                      unsigned threads, std::size_t part_bytes,
                      const DataSink& sink, std::string* error) {
  if (threads == 0)
    threads = OrderedWork::AvailableCores();
  part_bytes = part_bytes != 0 ? std::max(part_bytes, kSmallestPart)
                               : PartBytes(packed, threads);
  try {
    PartsDecoder decoder(source, packed, size, part_bytes);
    return decoder.Decode(threads, crc, sink, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return Result::kInternal;
  }
}
