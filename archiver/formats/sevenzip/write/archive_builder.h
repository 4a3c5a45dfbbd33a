// Archives of the native type, written by the project's own writer.
// Folders of the old archive that hold no deleted or changed file are
// copied byte for byte, packed streams and coder records alike; only the
// folders that change are compressed again, with the new files.
#pragma once

#include <string>
#include <vector>

#include "archiver/files/disk_selection.h"
#include "archiver/formats/sevenzip/container/write_model.h"
#include "archiver/formats/sevenzip/write/write_settings.h"
#include "archiver/result_codes.h"
#include "archiver/formats/archive_writer.h"

namespace sevenzip {

// The old archive as the plan's old entries are numbered: its files in
// the order of its header.
struct OldSource : OldArchive {
  std::string path;  // empty for a new archive
  OldHeader archive;

  bool DataEncrypted() const override { return archive.data_encrypted; }
};

Result WriteArchive(const OldSource& old, const Plan& plan,
                    const DiskScan& disk, const WriteSettings& settings,
                    int fd, std::string* error);

}  // namespace sevenzip
