// The decoders of the coders, each a ByteSource over its input(s) that
// yields exactly the coder's unpack size or fails.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archiver/formats/sevenzip/aes_key.h"
#include "archiver/formats/sevenzip/archive_model.h"
#include "archiver/formats/sevenzip/byte_source.h"

namespace sevenzip {

using Sources = std::vector<std::unique_ptr<ByteSource>>;

// Builds the decoder for `coder`, whose out stream has `size` bytes.
// Methods this reader lacks give kUnsupported naming them.
Status MakeCoderSource(const CoderRecord& coder, Sources inputs,
                       std::uint64_t size, KeyCache& keys,
                       std::unique_ptr<ByteSource>* source);

// The methods liblzma decodes: LZMA, LZMA2, the branch filters and Delta.
bool IsLzmaFamily(std::uint64_t method);
Status MakeLzmaSource(const CoderRecord& coder,
                      std::unique_ptr<ByteSource> input, std::uint64_t size,
                      std::unique_ptr<ByteSource>* source);

std::unique_ptr<ByteSource> MakeDeflateSource(
    std::unique_ptr<ByteSource> input, std::uint64_t size);
std::unique_ptr<ByteSource> MakeBzip2Source(std::unique_ptr<ByteSource> input,
                                            std::uint64_t size);
// AES-256 in CBC mode, its output cut to `size`.
std::unique_ptr<ByteSource> MakeAesSource(std::unique_ptr<ByteSource> input,
                                          const AesKey& key,
                                          const std::uint8_t* iv,
                                          std::uint64_t size);
// The branch converter for x86 with four inputs: the main stream, the
// call addresses, the jump addresses and the range-coded flags.
std::unique_ptr<ByteSource> MakeBcj2Source(Sources inputs, std::uint64_t size);

}  // namespace sevenzip
