// Picks the decoder for a coder's method and checks its stream counts.
#include <cstdio>

#include "archiver/formats/sevenzip/coders/decoders.h"

namespace sevenzip {
namespace {

Result Unsupported(const char* name, std::string* error) {
  return Fail(Result::kUnsupported,
              std::string("the method ") + name + " is not supported", error);
}

// Names the method by its id in hex, so bytes 03 04 01 read as 030401.
Result UnknownMethod(const CoderRecord& coder, std::string* error) {
  std::string id;
  for (std::uint8_t byte : coder.id_bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    id += hex;
  }
  return Fail(Result::kUnsupported,
              "the method " + (id.empty() ? "00" : id) + " is not supported",
              error);
}

// Deflate and BZip2 are left out, so CheckCoder and MaxOutput have to test for them separately.
bool IsKnown(std::uint64_t method) {
  return IsLzmaFamily(method) || method == kMethodCopy ||
         method == kMethodAes || method == kMethodBcj2;
}

Result MakeAes(const CoderRecord& coder, Sources& inputs, std::uint64_t size,
               KeyCache& keys, std::unique_ptr<ByteSource>* source,
               std::string* error) {
  AesParameters parameters;
  if (!ParseAesProperties(coder.properties, &parameters))
    return Fail(Result::kUnsupported, "unsupported AES properties", error);
  // The input is moved from only after the key is there, so a missing password or a spent budget
  // leaves `inputs` untouched.
  AesKey key;
  if (Result result = keys.Key(parameters, &key, error);
      result != Result::kSuccess)
    return result;
  *source =
      MakeAesDecoder(std::move(inputs[0]), key, parameters.iv.data(), size);
  return Result::kSuccess;
}

}  // namespace

Result CheckCoder(const CoderRecord& coder, std::string* error) {
  // These two come first to be reported by name; the check for unknown methods would give only
  // their ids.
  if (coder.method == kMethodPpmd)
    return Unsupported("PPMd", error);
  if (coder.method == kMethodDeflate64)
    return Unsupported("Deflate64", error);
  if (!IsKnown(coder.method) && coder.method != kMethodDeflate &&
      coder.method != kMethodBzip2)
    return UnknownMethod(coder, error);
  bool bcj2 = coder.method == kMethodBcj2;
  // MakeDecoder takes inputs[0], or all four for BCJ2, without looking at the count, so it depends
  // on this test.
  if (coder.out_streams != 1 || coder.in_streams != (bcj2 ? 4u : 1u))
    return Fail(Result::kUnsupported, "a coder with unusual streams", error);
  return Result::kSuccess;
}

// An upper bound, not an estimate: the result limits the dictionary in MakeLzmaDecoder, so a ratio
// set too low could break valid data. BZip2 and methods not known here get the largest value,
// meaning no limit.
std::uint64_t MaxOutput(std::uint64_t method, std::uint64_t input) {
  std::uint64_t ratio = 1;  // Copy, AES, the filters, BCJ2
  if (method == kMethodLzma || method == kMethodLzma2)
    ratio = 1 << 14;
  else if (method == kMethodDeflate)
    ratio = 1032;
  else if (method == kMethodBzip2 || !IsKnown(method))
    return ~std::uint64_t{0};
  // Dividing first finds an overflow before it happens, and the result then stays at the maximum.
  // Ten bytes of Deflate give 10,320.
  return input > ~std::uint64_t{0} / ratio ? ~std::uint64_t{0} : input * ratio;
}

Result MakeDecoder(const CoderRecord& coder, Sources inputs, std::uint64_t size,
                   std::uint64_t input_bytes, KeyCache& keys,
                   std::unique_ptr<ByteSource>* source, std::string* error) {
  // `size` is the exact output length each decoder has to deliver, while input_bytes serves only
  // to bound the LZMA family's output.
  switch (coder.method) {
    case kMethodCopy:
      *source = MakeCopyDecoder(std::move(inputs[0]), size);
      return Result::kSuccess;
    case kMethodDeflate:
      *source = MakeDeflateDecoder(std::move(inputs[0]), size);
      return Result::kSuccess;
    case kMethodBzip2:
      *source = MakeBzip2Decoder(std::move(inputs[0]), size);
      return Result::kSuccess;
    case kMethodBcj2:
      *source = MakeBcj2Decoder(std::move(inputs), size);
      return Result::kSuccess;
    case kMethodAes:
      return MakeAes(coder, inputs, size, keys, source, error);
  }
  // Whatever has no case above goes to liblzma. After CheckCoder, that leaves just the methods
  // IsLzmaFamily accepts.
  return MakeLzmaDecoder(coder, std::move(inputs[0]), size,
                         MaxOutput(coder.method, input_bytes), source, error);
}

}  // namespace sevenzip
