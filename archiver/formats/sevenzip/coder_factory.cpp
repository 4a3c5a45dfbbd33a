// Picks the decoder for a coder's method and checks its stream counts.
#include <cstdio>

#include "archiver/formats/sevenzip/coders.h"

namespace sevenzip {
namespace {

Status Unsupported(const char* name) {
  return Fail(Result::kUnsupported,
              std::string("the method ") + name + " is not supported");
}

// Names the method by its id in hexadecimal, so the bytes 03 04 01 read "030401"; an empty id is
// shown as "00".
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

// The input is moved only after the properties are parsed and the key is found, so a failure in
// either leaves it with the caller's list.
Status MakeAes(const CoderRecord& coder, Sources& inputs, std::uint64_t size,
               KeyCache& keys, std::unique_ptr<ByteSource>* source) {
  AesParameters parameters;
  if (!ParseAesProperties(coder.properties, &parameters))
    return Fail(Result::kUnsupported, "unsupported AES properties");
  AesKey key;
  if (Status status = keys.Key(parameters, &key); !status.ok())
    return status;
  *source = MakeAesSource(std::move(inputs[0]), key, parameters.iv.data(), size);
  return {};
}

}  // namespace

Status MakeCoderSource(const CoderRecord& coder, Sources inputs,
                       std::uint64_t size, KeyCache& keys,
                       std::unique_ptr<ByteSource>* source) {
  // These two are turned down before the stream counts are looked at, so that the message names
  // the method whatever its streams are.
  if (coder.method == kMethodPpmd)
    return Unsupported("PPMd");
  if (coder.method == kMethodDeflate64)
    return Unsupported("Deflate64");
  bool bcj2 = coder.method == kMethodBcj2;
  // BCJ2 takes four inputs and the others one, each with a single output. The cases below use
  // inputs[0] unchecked, so the caller must pass as many sources as the coder declares.
  if (coder.out_streams != 1 || coder.in_streams != (bcj2 ? 4u : 1u))
    return Fail(Result::kUnsupported, "a coder with unusual streams");
  switch (coder.method) {
    case kMethodCopy:
      *source = MakeCopySource(std::move(inputs[0]), size);
      return {};
    case kMethodDeflate:
      *source = MakeDeflateSource(std::move(inputs[0]), size);
      return {};
    case kMethodBzip2:
      *source = MakeBzip2Source(std::move(inputs[0]), size);
      return {};
    case kMethodBcj2:
      *source = MakeBcj2Source(std::move(inputs), size);
      return {};
    case kMethodAes:
      return MakeAes(coder, inputs, size, keys, source);
  }
  // The family covers several method ids, so it is tested by a function after the switch; whatever
  // is left is reported by its id.
  if (IsLzmaFamily(coder.method))
    return MakeLzmaSource(coder, std::move(inputs[0]), size, source);
  return UnknownMethod(coder);
}

}  // namespace sevenzip
