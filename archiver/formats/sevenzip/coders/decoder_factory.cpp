// Picks the decoder for a coder's method and checks its stream counts.
#include <cstdio>

#include "archiver/formats/sevenzip/coders/decoders.h"

namespace sevenzip {
namespace {

Status Unsupported(const char* name) {
  return Fail(Result::kUnsupported,
              std::string("the method ") + name + " is not supported");
}

Status UnknownMethod(const CoderRecord& coder) {
  std::string id;
  for (std::uint8_t byte : coder.id_bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    id += hex;
  }
  return Fail(Result::kUnsupported,
              "the method " + (id.empty() ? "00" : id) + " is not supported");
}

bool IsKnown(std::uint64_t method) {
  return IsLzmaFamily(method) || method == kMethodCopy ||
         method == kMethodAes || method == kMethodBcj2;
}

Status MakeAes(const CoderRecord& coder,
               Sources& inputs,
               std::uint64_t size,
               KeyCache& keys,
               std::unique_ptr<ByteSource>* source) {
  AesParameters parameters;
  if (!ParseAesProperties(coder.properties, &parameters))
    return Fail(Result::kUnsupported, "unsupported AES properties");
  AesKey key;
  if (Status status = keys.Key(parameters, &key); !status.ok())
    return status;
  *source =
      MakeAesDecoder(std::move(inputs[0]), key, parameters.iv.data(), size);
  return {};
}

}  // namespace

Status CheckCoder(const CoderRecord& coder) {
  if (coder.method == kMethodPpmd)
    return Unsupported("PPMd");
  if (coder.method == kMethodDeflate64)
    return Unsupported("Deflate64");
  if (!IsKnown(coder.method) && coder.method != kMethodDeflate &&
      coder.method != kMethodBzip2)
    return UnknownMethod(coder);
  bool bcj2 = coder.method == kMethodBcj2;
  if (coder.out_streams != 1 || coder.in_streams != (bcj2 ? 4u : 1u))
    return Fail(Result::kUnsupported, "a coder with unusual streams");
  return {};
}

std::uint64_t MaxOutput(std::uint64_t method, std::uint64_t input) {
  std::uint64_t ratio = 1;  // Copy, AES, the filters, BCJ2
  if (method == kMethodLzma || method == kMethodLzma2)
    ratio = 1 << 14;
  else if (method == kMethodDeflate)
    ratio = 1032;
  else if (method == kMethodBzip2 || !IsKnown(method))
    return ~std::uint64_t{0};
  return input > ~std::uint64_t{0} / ratio ? ~std::uint64_t{0} : input * ratio;
}

Status MakeDecoder(const CoderRecord& coder,
                       Sources inputs,
                       std::uint64_t size,
                       std::uint64_t input_bytes,
                       KeyCache& keys,
                       std::unique_ptr<ByteSource>* source) {
  switch (coder.method) {
    case kMethodCopy:
      *source = MakeCopyDecoder(std::move(inputs[0]), size);
      return {};
    case kMethodDeflate:
      *source = MakeDeflateDecoder(std::move(inputs[0]), size);
      return {};
    case kMethodBzip2:
      *source = MakeBzip2Decoder(std::move(inputs[0]), size);
      return {};
    case kMethodBcj2:
      *source = MakeBcj2Decoder(std::move(inputs), size);
      return {};
    case kMethodAes:
      return MakeAes(coder, inputs, size, keys, source);
  }
  return MakeLzmaDecoder(coder, std::move(inputs[0]), size,
                        MaxOutput(coder.method, input_bytes), source);
}

}  // namespace sevenzip
