// The decoders of the coders, each a ByteSource over its input(s) that
// yields exactly the coder's unpack size or fails.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archiver/formats/sevenzip/coders/aes_key.h"
#include "archiver/formats/sevenzip/container/archive_model.h"
#include "archiver/formats/sevenzip/coders/byte_source.h"
#include "archiver/formats/sevenzip/coders/lzma2_chunks.h"
#include "archiver/formats/sevenzip/coders/part_budget.h"

namespace sevenzip {

using Sources = std::vector<std::unique_ptr<ByteSource>>;

// The most bytes a coder of `method` can make from `input` bytes: LZMA
// codes a run of 273 bytes in no less than about a third of a bit (some
// 8,300 to one; zeros give 7,000), Deflate at most 1,032 to one. What a
// hostile header claims is cut to this before anything is allocated.
std::uint64_t MaxOutput(std::uint64_t method, std::uint64_t input);

// Whether this reader decodes `coder`: kUnsupported naming the method it
// lacks, or for stream counts other than one out and one in (four for
// BCJ2). Checked before a coder's inputs are built, so that the chain
// built is a tree, each coder in it once.
Result CheckCoder(const CoderRecord& coder, std::string* error);

// Builds the decoder for `coder`, checked, whose out stream has `size`
// bytes and whose inputs hold at most `input_bytes` together.
Result MakeDecoder(const CoderRecord& coder, Sources inputs, std::uint64_t size,
                   std::uint64_t input_bytes, KeyCache& keys,
                   std::unique_ptr<ByteSource>* source, std::string* error);

// The methods liblzma decodes: LZMA, LZMA2, the branch filters and Delta.
// The dictionary is held to `reachable`, the most the coder can output.
bool IsLzmaFamily(std::uint64_t method);
Result MakeLzmaDecoder(const CoderRecord& coder,
                       std::unique_ptr<ByteSource> input, std::uint64_t size,
                       std::uint64_t reachable,
                       std::unique_ptr<ByteSource>* source, std::string* error);

// LZMA2 of `size` bytes from a packed stream of `packed_size` bytes that
// `read` reads at any offset, decoded in parts of at least `min_part`
// bytes on the threads that `budget` has free, where the stream resets its
// dictionary often enough (lzma2_chunks.h). nullptr where it does not,
// where its chunks do not add up to `size` (or claim more than their
// packed bytes can hold), or where no thread is free: the stream is then
// left to the decoder of one stream, which finds what is wrong with it, if
// anything, as it goes.
std::unique_ptr<ByteSource> MakeLzma2PartsDecoder(
    const CoderRecord& coder, ReadAt read, std::uint64_t packed_size,
    std::uint64_t size, std::uint64_t min_part, PartBudget& budget);

std::unique_ptr<ByteSource> MakeDeflateDecoder(std::unique_ptr<ByteSource> input,
                                              std::uint64_t size);
std::unique_ptr<ByteSource> MakeBzip2Decoder(std::unique_ptr<ByteSource> input,
                                            std::uint64_t size);
// AES-256 in CBC mode, its output cut to `size`.
std::unique_ptr<ByteSource> MakeAesDecoder(std::unique_ptr<ByteSource> input,
                                          const AesKey& key,
                                          const std::uint8_t* iv,
                                          std::uint64_t size);
// The branch converter for x86 with four inputs: the main stream, the
// call addresses, the jump addresses and the range-coded flags.
std::unique_ptr<ByteSource> MakeBcj2Decoder(Sources inputs, std::uint64_t size);

}  // namespace sevenzip
