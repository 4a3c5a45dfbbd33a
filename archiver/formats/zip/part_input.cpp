#include "archiver/formats/zip/part_input.h"

#include <algorithm>

namespace {

// A part's start is looked for in its first bytes only.
constexpr std::size_t kSearchBytes = 1 << 20;
// A search reads this many bytes at a time (real blocks begin every few
// ten KiB), and the bytes after them that the checks of a start near
// their end may read: a stored block's data and the header after it.
constexpr std::size_t kSearchStep = 64 << 10;
constexpr std::size_t kLookahead = (64 << 10) + 1024;
constexpr std::size_t kInputBytes = Kit::kInputBytes;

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


}  // namespace

PartInput::PartInput(const CompressedReadAt& read, std::uint64_t packed,
                     std::size_t part_bytes)
    : read_(read),
      packed_(packed),
      part_bytes_(part_bytes),
      // One part at least, for data that is empty.
      cuts_(std::max<std::size_t>(
          1, static_cast<std::size_t>((packed + part_bytes - 1) / part_bytes))),
      starts_(std::make_unique<Start[]>(cuts_)) {}

bool PartInput::Begin(std::size_t cut, Part* part) {
  const Start* start = cut == 0 ? nullptr : StartAt(cut);
  if (cut != 0 && start == nullptr)
    return false;
  part->kit = TakeKit();
  part->decoder = part->kit->decoder.get();
  if (start == nullptr) {
    part->decoder->StartAtStream();
  } else {
    part->decoder->StartAtBlock(*start->found, start->byte_before);
    part->in_at = start->found->next_in;
  }
  SetTarget(part, cut + 1);
  return true;
}

// The start after a cut, looked for once by whichever part asks first.
const PartInput::Start* PartInput::StartAt(std::size_t cut) {
  Start& start = starts_[cut];
  std::lock_guard<std::mutex> looking(start.mutex);
  if (!start.looked) {
    start.looked = true;
    // Read by step, with the bytes after each.
    std::unique_ptr<std::uint8_t[]> buffer = TakeSearchBuffer();
    std::uint64_t end =
        std::min(Offset(cut) + std::min(part_bytes_, kSearchBytes), packed_);
    for (std::uint64_t at = Offset(cut); at < end && !start.found;
         at += kSearchStep) {
      std::size_t held = static_cast<std::size_t>(
          std::min<std::uint64_t>(kSearchStep + kLookahead, packed_ - at));
      std::string ignored;
      if (!ReadFully(read_, at, buffer.get(), held, &ignored))
        break;
      std::size_t to = static_cast<std::size_t>(
          std::min<std::uint64_t>(kSearchStep, end - at));
      start.found = FindBlockStart(buffer.get(), held, 0, to);
      if (start.found) {
        start.byte_before = buffer[start.found->next_in - 1];
        start.found->next_in += static_cast<std::size_t>(at);
      }
    }
    std::lock_guard<std::mutex> lock(spare_mutex_);
    spare_search_.push_back(std::move(buffer));
  }
  return start.found ? &start : nullptr;
}

void PartInput::SetTarget(Part* part, std::size_t cut) {
  part->target.cut = cut;
  part->target.known = cut == cuts_;
  part->target.end = part->target.known ? packed_ : Offset(cut);
}

// Decodes into out until it is full, the input reaches the target's start
// (kAtStart: the caller checks whether the part ends there) or the data's
// end.
PartStop PartInput::Advance(Part* part, std::uint8_t* out,
                            std::size_t room, std::size_t* produced,
                            std::string* error) {
  *produced = 0;
  while (room > 0 && !halted_) {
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
          return PartStop::kFailed;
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
      return PartStop::kEnd;
    if (status != InflateStatus::kMore)
      return PartStop::kDamaged;
    // With the input given up to the target and the output all out: at
    // the next part's start, or at a data's end that comes too soon.
    if (part->in_at == target.end && given == 0) {
      if (!target.known)
        continue;  // the start after the cut is looked for first
      return target.cut < cuts_ ? PartStop::kAtStart : PartStop::kDamaged;
    }
    if (in == was_in && given == 0)
      return PartStop::kDamaged;
  }
  return halted_ ? PartStop::kDamaged : PartStop::kFull;
}

// Advance, going on past a start that the part does not end at.
PartStop PartInput::Run(Part* part, std::uint8_t* out, std::size_t room,
                       std::size_t* produced, std::string* error) {
  *produced = 0;
  for (;;) {
    std::size_t more = 0;
    PartStop stop =
        Advance(part, out + *produced, room - *produced, &more, error);
    *produced += more;
    if (stop != PartStop::kAtStart)
      return stop;
    const Start* start = StartAt(part->target.cut);
    if (part->decoder->EndsAt(*start->found, start->byte_before))
      return stop;
    SetTarget(part, part->target.cut + 1);
  }
}

// Search buffers are taken again, their pages in place.
std::unique_ptr<std::uint8_t[]> PartInput::TakeSearchBuffer() {
  {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (!spare_search_.empty()) {
      std::unique_ptr<std::uint8_t[]> buffer = std::move(spare_search_.back());
      spare_search_.pop_back();
      return buffer;
    }
  }
  return std::make_unique_for_overwrite<std::uint8_t[]>(kSearchStep +
                                                         kLookahead);
}

// Kits are taken again too, with the room their marks took.
std::unique_ptr<Kit> PartInput::TakeKit() {
  {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (!spare_.empty()) {
      std::unique_ptr<Kit> kit = std::move(spare_.back());
      spare_.pop_back();
      kit->input_size = 0;
      return kit;
    }
  }
  return std::make_unique<Kit>();
}

void PartInput::GiveBack(std::unique_ptr<Kit> kit) {
  if (!kit)
    return;
  std::lock_guard<std::mutex> lock(spare_mutex_);
  spare_.push_back(std::move(kit));
}

