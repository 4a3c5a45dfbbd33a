// One chain of coders run over one stream: branch filters and LZMA or
// LZMA2 in one liblzma encoder, or Deflate (zlib, raw), BZip2 or Copy.
// The coder records say how it was done, for the header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/coders/coder_spec.h"
#include "archiver/formats/sevenzip/coders/spill_buffer.h"
#include "archiver/formats/sevenzip/container/write_model.h"

namespace sevenzip {

class StreamEncoder {
 public:
  virtual ~StreamEncoder() = default;
  virtual bool Write(const std::uint8_t* data, std::size_t size,
                     SpillBuffer* out, std::string* error) = 0;
  virtual bool Finish(SpillBuffer* out, std::string* error) = 0;
};

// chain: filters first, the compressor last; size: how much will come,
// so that no coder reserves more dictionary than the data can use.
std::unique_ptr<StreamEncoder> MakeEncoder(const std::vector<CoderSpec>& chain,
                                           std::uint64_t size,
                                           std::string* error);

// The dictionary a coder uses for size bytes of data.
std::uint32_t FittedDictionary(const CoderSpec& coder, std::uint64_t size);
HeaderCoder RecordOf(const CoderSpec& coder, std::uint64_t size);

// One piece of an LZMA2 stream, from a dictionary reset and without the
// end marker; `stream` is kept between pieces to reuse its memory (it is
// a lzma_stream).
bool EncodeLzma2Piece(const CoderSpec& coder, std::uint32_t dictionary,
                      const std::uint8_t* data, std::size_t size,
                      void* stream, std::vector<std::uint8_t>* out,
                      std::string* error);

}  // namespace sevenzip
