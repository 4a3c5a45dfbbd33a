/*
 * Compresses a folder that starts with BCJ2 and builds the header record a reader needs to undo
 * it. EncodeBcj2Folder splits the input into four streams, passes each through its own encoder or
 * stores it, and keeps count of the bytes before compression. Bcj2Record turns those counts and
 * the packed sizes into coders, binds and packed streams. Both take the bindings through Targets,
 * so they must be given the same chain and bindings for the record to match the data.
 */
#include "archiver/formats/sevenzip/write/bcj2_block.h"

#include <memory>

#include "archiver/formats/sevenzip/coders/bcj2_encoder.h"
#include "archiver/formats/sevenzip/coders/stream_encoder.h"

namespace sevenzip {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

// The coder each stream is bound to, by its -m number; 0 when stored.
std::array<int, 4> Targets(const std::vector<Binding>& bindings) {
  // 0 can stand for stored because coder 0 is BCJ2 itself, which takes none of its own streams.
  std::array<int, 4> targets{};
  for (const Binding& binding : bindings)
    targets[binding.out_stream] = binding.to;
  return targets;
}

}  // namespace

Result EncodeBcj2Folder(const std::vector<CoderSpec>& chain,
                        const std::vector<Binding>& bindings,
                        const FolderInput& input, Bcj2Output* output,
                        std::vector<Segment>* segments, std::string* error) {
  std::array<int, 4> targets = Targets(bindings);
  std::array<std::unique_ptr<StreamEncoder>, 4> encoders;
  for (int m = 0; m < 4; ++m)
    if (targets[m] != 0 &&
        !(encoders[m] = MakeEncoder({chain[targets[m]]}, input.size(), error)))
      return Result::kInternal;
  Bcj2Encoder bcj2(input.size());
  // Hands on what BCJ2 has put out so far and empties its buffers, so that they do not grow with
  // the folder. Sizes are counted before the encoders, since the record gives them as the coders'
  // unpacked sizes.
  auto drain = [&]() {
    for (int m = 0; m < 4; ++m) {
      std::vector<std::uint8_t>& bytes = bcj2.streams[m];
      output->sizes[m] += bytes.size();
      bool ok = encoders[m] ? encoders[m]->Write(bytes.data(), bytes.size(),
                                                 &output->packed[m], error)
                            : output->packed[m].Append(bytes.data(),
                                                       bytes.size(), error);
      bytes.clear();
      if (!ok)
        return false;
    }
    return true;
  };
  std::vector<std::uint8_t> buffer(kReadChunk);
  for (std::uint64_t offset = 0; offset < input.size();) {
    std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(kReadChunk, input.size() - offset));
    if (!input.Read(offset, chunk, buffer.data(), segments, error))
      return Result::kSourceFile;
    bcj2.Write(buffer.data(), chunk);
    if (!drain())
      return Result::kInternal;
    offset += chunk;
  }
  // Finishing BCJ2 can put out more bytes, so the last drain has to come before the encoders are
  // finished.
  bcj2.Finish();
  if (!drain())
    return Result::kInternal;
  for (int m = 0; m < 4; ++m)
    if (encoders[m] && !encoders[m]->Finish(&output->packed[m], error))
      return Result::kInternal;
  return Result::kSuccess;
}

HeaderFolder Bcj2Record(const std::vector<CoderSpec>& chain,
                        const std::vector<Binding>& bindings,
                        std::uint64_t size,
                        const std::array<std::uint64_t, 4>& sizes,
                        const std::array<std::uint64_t, 4>& packed) {
  std::array<int, 4> targets = Targets(bindings);
  auto k = static_cast<std::uint32_t>(chain.size() - 1);
  // Method j (1..k) is coder k - j; BCJ2 is coder k, its inputs k..k+3.
  HeaderFolder record;
  // The stream that record coder h gives back. Four places are enough as long as each coder after
  // BCJ2 has a stream of its own.
  std::array<int, 4> stream_of{};
  for (std::uint32_t h = 0; h < k; ++h) {
    int method = static_cast<int>(k - h);
    record.coders.push_back(RecordOf(chain[method], size));
    for (int m = 0; m < 4; ++m)
      if (targets[m] == method)
        stream_of[h] = m;
    record.unpack_sizes.push_back(sizes[stream_of[h]]);
  }
  record.coders.push_back(RecordOf(chain[0], size));
  record.unpack_sizes.push_back(size);
  // With s0, s1 and s2 bound to methods 1, 2 and 3, k is 3 and the binds are {5, 0}, {4, 1} and
  // {3, 2}. packed_in then becomes {2, 6, 1, 0}, where 6 is BCJ2's own input for the stored s3.
  for (int m = 3; m >= 0; --m)
    if (targets[m] != 0)
      record.binds.push_back({k + static_cast<std::uint32_t>(m),
                              k - static_cast<std::uint32_t>(targets[m])});
  for (int p = 0; p < 4; ++p) {
    int m = kBcj2PackedOrder[p];
    record.packed_in.push_back(targets[m] != 0
                                   ? k - static_cast<std::uint32_t>(targets[m])
                                   : k + static_cast<std::uint32_t>(m));
    record.pack_sizes.push_back(packed[p]);
  }
  return record;
}

}  // namespace sevenzip
