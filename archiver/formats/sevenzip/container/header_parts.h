// The parts of the header parser, one per section of the header.
#pragma once

#include <cstdint>

#include "archiver/formats/sevenzip/container/archive_model.h"
#include "archiver/formats/sevenzip/container/byte_reader.h"
#include "archiver/formats/sevenzip/container/header_ids.h"
#include "archiver/formats/sevenzip/container/failures.h"

namespace sevenzip {

// Limits on one folder, far above what writers use; they bound the work
// of checking a hostile chain.
constexpr std::uint64_t kMaxCoders = 32;
constexpr std::uint64_t kMaxFolderStreams = 32;

inline Result HeaderDamaged(const char* what, std::string* error) {
  return Damaged(std::string("the header is damaged (") + what + ")", error);
}

// Pack info, unpack info (folders) and substreams, up to their end id.
// Packed streams must lie within `file_size`.
Result ParseStreamsInfo(ByteReader& reader, std::uint64_t file_size,
                        ArchiveModel* model, std::string* error);

// One folder record, its coder chain checked.
Result ParseFolder(ByteReader& reader, Folder* folder, std::string* error);

// The sizes of the coders that keep them (Copy, the branch filters,
// Delta): each one's input holds exactly its output.
Result CheckSizeKeepingCoders(const ArchiveModel& model, std::string* error);

// The file properties.
Result ParseFilesInfo(ByteReader& reader, ArchiveModel* model,
                      std::string* error);

// Ties each file with data to its substream, in order: a stream that no
// file owns, or a file without its stream, is damage.
Result TieSubstreams(ArchiveModel* model, std::string* error);

}  // namespace sevenzip
