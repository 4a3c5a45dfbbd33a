// The decoders of the outermost compressions that the library reads itself
// (see outer_layer.h), each with every check its format has, made as it
// goes: gzip (the library's gzip reader, ISA-L), xz (liblzma's threads),
// bzip2 (libbz2: each block's CRC and the stream's), zstd (libzstd: a
// frame's checksum where it has one) and lz4 (a frame's block and content
// checksums). Streams, members or frames follow one another; bytes after
// the last that do not begin another (the zeros that pad a block) are
// ignored, as gzip does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archiver/result_codes.h"

// Fills data with decoded bytes: *got 0 at the end of the layer.
using LayerDecode = std::function<Result(std::uint8_t* data, std::size_t size,
                                         std::size_t* got, std::string* error)>;

// The bytes needed to tell a layer from a file's start.
constexpr std::size_t kLayerMagicSize = 10;

// libarchive's code of the filter of a layer that starts with magic, or
// ARCHIVE_FILTER_NONE (0) for one read by libarchive's own filters.
int LayerFilter(const unsigned char* magic, std::size_t size);

// The decoder of the layer of that filter, read from fd. threads: for xz,
// the threads to decode on (0: one per available core).
LayerDecode MakeLayerDecode(int filter, int fd, unsigned threads);

// The layer's name, as libarchive names its filter ("gzip", "bzip2"...).
const char* LayerName(int filter);

// Reads from fd into data: kDamaged where the file cannot be read.
Result ReadLayerFile(int fd, void* data, std::size_t size, std::size_t* got,
                     std::string* error);
