// Decoding one folder: its coders stacked as the bind pairs say, over its
// packed streams read from the file with pread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archiver/formats/sevenzip/coders/aes_key.h"
#include "archiver/formats/sevenzip/coders/part_budget.h"
#include "archiver/formats/sevenzip/container/archive_model.h"
#include "archiver/formats/sevenzip/read/block_sink.h"
#include "archiver/formats/sevenzip/container/failures.h"

namespace sevenzip {

bool FolderUsesMethod(const std::vector<CoderRecord>& coders,
                      std::uint64_t method);

// Decodes the folder's files one after another into `sink`. A CRC mismatch
// is told to the sink and decoding goes on; the result is then kDamaged.
// For an encrypted folder, damage is reported as a wrong password. LZMA2
// is decoded in parts on the threads of `budget` where it can be (nullptr:
// on this thread alone).
Result DecodeFolderFiles(const ArchiveModel& model, std::size_t folder, int fd,
                         KeyCache& keys, PartBudget* budget, FolderSink& sink,
                         std::string* error);

// Decodes the whole folder into `data` (an encoded header), refusing a
// folder larger than `limit`.
Result DecodeFolderToMemory(const ArchiveModel& model, std::size_t folder,
                            int fd, KeyCache& keys, std::uint64_t limit,
                            std::vector<std::uint8_t>* data,
                            std::string* error);

}  // namespace sevenzip
