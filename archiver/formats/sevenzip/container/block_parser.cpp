// A folder record: its coders, bind pairs and packed streams, and the
// check that they form one acyclic chain with every stream bound once.
#include <vector>

#include "archiver/formats/sevenzip/container/header_parts.h"

namespace sevenzip {
namespace {

// The flag byte steers the parse: the low four bits give the id's length, 0x10 says that stream
// counts follow, 0x20 that properties follow. Id and properties are copied out of the reader's
// bytes.
Result ParseCoder(ByteReader& reader, CoderRecord* coder, std::string* error) {
  std::uint8_t flags;
  if (!reader.ReadByte(&flags))
    return HeaderDamaged("coder", error);
  if (flags & 0x80)
    return Fail(Result::kUnsupported, "coders with alternative methods", error);
  const std::uint8_t* id;
  if (!reader.ReadBytes(flags & 0x0F, &id))
    return HeaderDamaged("coder id", error);
  coder->id_bytes.assign(id, id + (flags & 0x0F));
  coder->method = 0;
  // The id is read with its first byte highest, so 03 01 01 becomes 0x030101.
  for (std::uint8_t byte : coder->id_bytes)
    coder->method = coder->method << 8 | byte;
  // Beyond eight bytes the leading ones have been shifted out, and the rest could equal a known
  // method. All ones replaces that value.
  if (coder->id_bytes.size() > 8)
    coder->method = ~std::uint64_t{0};
  coder->is_complex = (flags & 0x10) != 0;
  if (coder->is_complex) {
    std::uint64_t in, out;
    // The limits are checked on the 64-bit values, before the casts could cut a huge count down to
    // a small one.
    if (!reader.ReadNumber(&in) || !reader.ReadNumber(&out) ||
        in > kMaxFolderStreams || out > kMaxFolderStreams)
      return HeaderDamaged("coder streams", error);
    coder->in_streams = static_cast<std::uint32_t>(in);
    coder->out_streams = static_cast<std::uint32_t>(out);
  }
  if (flags & 0x20) {
    std::uint64_t size;
    const std::uint8_t* properties;
    if (!reader.ReadNumber(&size) || size > reader.remaining() ||
        !reader.ReadBytes(size, &properties))
      return HeaderDamaged("coder properties", error);
    coder->properties.assign(properties, properties + size);
  }
  return Result::kSuccess;
}

// Accepts only values below limit, so the callers can use the result as a vector index without
// another check.
bool ReadIndex(ByteReader& reader, std::uint32_t limit, std::uint32_t* index) {
  std::uint64_t value;
  if (!reader.ReadNumber(&value) || value >= limit)
    return false;
  *index = static_cast<std::uint32_t>(value);
  return true;
}

// Each coder's first in and out stream, across the folder.
struct StreamMap {
  // Indexed by stream number, holding the coder's index. Coders with 4 and 1 in streams give
  // coder_of_in {0, 0, 0, 0, 1}, the same running numbering that the bind pairs use.
  std::vector<std::uint32_t> coder_of_in, coder_of_out;
};

StreamMap MapStreams(const Folder& folder) {
  StreamMap map;
  for (std::uint32_t c = 0; c < folder.coders.size(); ++c) {
    map.coder_of_in.insert(map.coder_of_in.end(), folder.coders[c].in_streams,
                           c);
    map.coder_of_out.insert(map.coder_of_out.end(),
                            folder.coders[c].out_streams, c);
  }
  return map;
}

// True when following bind pairs from coder `c` toward its inputs never
// comes back to a coder on the current path.
bool Acyclic(const Folder& folder,
             const StreamMap& map,
             std::uint32_t c,
             std::vector<int>& state) {
  // State 0 is not visited, 1 is on the current path and 2 is finished without a cycle. Reaching a
  // 1 again closes a loop; stopping at a 2 keeps shared inputs from being walked twice.
  if (state[c] == 2)
    return true;
  if (state[c] == 1)
    return false;
  state[c] = 1;
  for (const BindPair& pair : folder.bind_pairs) {
    if (map.coder_of_in[pair.in_index] == c &&
        !Acyclic(folder, map, map.coder_of_out[pair.out_index], state))
      return false;
  }
  state[c] = 2;
  return true;
}

// Relies on the counts set up by ParseBindings: there are out_total - 1 pairs, and pairs and
// packed streams together number in_total. With no duplicates, every in stream is therefore used
// exactly once and a single out stream is left over.
Result CheckChain(Folder* folder, std::uint32_t in_total,
                  std::uint32_t out_total, std::string* error) {
  std::vector<bool> in_used(in_total), out_used(out_total);
  for (const BindPair& pair : folder->bind_pairs) {
    if (in_used[pair.in_index] || out_used[pair.out_index])
      return HeaderDamaged("a stream bound twice", error);
    in_used[pair.in_index] = out_used[pair.out_index] = true;
  }
  for (std::uint32_t in : folder->packed_streams) {
    if (in_used[in])
      return HeaderDamaged("a stream bound twice", error);
    in_used[in] = true;
  }
  // The one unbound out stream is the folder's final output.
  for (std::uint32_t out = 0; out < out_total; ++out) {
    if (!out_used[out])
      folder->main_out_stream = out;
  }
  StreamMap map = MapStreams(*folder);
  std::vector<int> state(folder->coders.size(), 0);
  // Starting from each coder in turn also finds a loop that the main output does not lead to.
  for (std::uint32_t c = 0; c < folder->coders.size(); ++c) {
    if (!Acyclic(*folder, map, c, state))
      return HeaderDamaged("a cycle of coders", error);
  }
  return Result::kSuccess;
}

// Needs the totals over all coders, as the number of pairs is not stored but follows from them. A
// coder with 4 in streams and 1 out, plus three with one of each, gives 7 in and 4 out: 3 pairs
// and 4 packed streams.
Result ParseBindings(ByteReader& reader, Folder* folder, std::uint32_t in_total,
                     std::uint32_t out_total, std::string* error) {
  // Keeps out_total - 1 from wrapping below zero and leaves at least one packed stream.
  if (out_total == 0 || in_total < out_total)
    return HeaderDamaged("coder streams", error);
  folder->bind_pairs.resize(out_total - 1);
  for (BindPair& pair : folder->bind_pairs) {
    if (!ReadIndex(reader, in_total, &pair.in_index) ||
        !ReadIndex(reader, out_total, &pair.out_index))
      return HeaderDamaged("bind pair", error);
  }
  std::uint32_t packed = in_total - (out_total - 1);
  // The format stores no index for a single packed stream; it is the in stream that no pair binds.
  // If a pair repeats an in stream, several stay unbound and the last is taken, but CheckChain
  // then rejects the repeat.
  if (packed == 1) {
    std::vector<bool> bound(in_total);
    for (const BindPair& pair : folder->bind_pairs)
      bound[pair.in_index] = true;
    for (std::uint32_t in = 0; in < in_total; ++in) {
      if (!bound[in])
        folder->packed_streams = {in};
    }
    if (folder->packed_streams.empty())
      return HeaderDamaged("a stream bound twice", error);
  } else {
    folder->packed_streams.resize(packed);
    for (std::uint32_t& in : folder->packed_streams) {
      if (!ReadIndex(reader, in_total, &in))
        return HeaderDamaged("packed stream", error);
    }
  }
  return CheckChain(folder, in_total, out_total, error);
}

// These methods turn each input byte into one output byte. A method not listed is left unchecked
// by CheckSizeKeepingCoders.
bool KeepsSize(std::uint64_t method) {
  switch (method) {
    case kMethodCopy: case kMethodDelta: case kMethodX86:
    case kMethodPowerPc: case kMethodIa64: case kMethodArm:
    case kMethodArmThumb: case kMethodSparc: case kMethodArm64:
      return true;
    default:
      return false;
  }
}

// The size of folder f's in stream `in`: the out stream bound to it, or
// its packed stream.
std::uint64_t InputSize(const ArchiveModel& model, std::size_t f,
                        std::uint32_t in) {
  const FolderChain& chain = model.folders.chain(f);
  for (const BindPair& pair : chain.bind_pairs) {
    if (pair.in_index == in)
      return model.folders.UnpackSizes(f)[pair.out_index];
  }
  // The search has no bound of its own. It ends because CheckChain accepted the folder, so an in
  // stream without a pair is in packed_streams. Position k there is also its place among the
  // folder's pack streams.
  std::size_t k = 0;
  while (chain.packed_streams[k] != in)
    ++k;
  return model.pack_streams[model.folders.stored(f).first_pack_stream + k]
      .size;
}

}  // namespace

// Runs on a model whose folders, unpack sizes and pack streams are all filled in, since it
// compares across them.
Result CheckSizeKeepingCoders(const ArchiveModel& model, std::string* error) {
  for (std::size_t f = 0; f < model.folders.size(); ++f) {
    std::uint32_t in = 0, out = 0;
    for (const CoderRecord& coder : model.folders.chain(f).coders) {
      if (KeepsSize(coder.method) && coder.in_streams == 1 &&
          coder.out_streams == 1 &&
          InputSize(model, f, in) != model.folders.UnpackSizes(f)[out])
        return HeaderDamaged("a coder's input and output sizes differ", error);
      in += coder.in_streams;
      // Both totals advance for unchecked coders too, as they number the next coder's first
      // streams: after one with 4 in and 1 out, the next starts at in 4 and out 1.
      out += coder.out_streams;
    }
  }
  return Result::kSuccess;
}

// Reads the coders first, because the bindings depend on their stream totals. On failure the
// folder is left partly filled.
Result ParseFolder(ByteReader& reader, Folder* folder, std::string* error) {
  std::uint64_t coder_count;
  if (!reader.ReadNumber(&coder_count) || coder_count == 0 ||
      coder_count > kMaxCoders)
    return HeaderDamaged("coder count", error);
  // The count has been held to kMaxCoders by now, so a damaged header cannot ask for a huge
  // allocation.
  folder->coders.resize(coder_count);
  std::uint32_t in_total = 0, out_total = 0;
  for (CoderRecord& coder : folder->coders) {
    if (Result result = ParseCoder(reader, &coder, error);
        result != Result::kSuccess)
      return result;
    in_total += coder.in_streams;
    out_total += coder.out_streams;
  }
  // Each coder passed this limit alone; the sum is checked before ParseBindings sizes its vectors
  // by it.
  if (in_total > kMaxFolderStreams || out_total > kMaxFolderStreams)
    return HeaderDamaged("coder streams", error);
  if (Result result = ParseBindings(reader, folder, in_total, out_total, error);
      result != Result::kSuccess)
    return result;
  return Result::kSuccess;
}

}  // namespace sevenzip
