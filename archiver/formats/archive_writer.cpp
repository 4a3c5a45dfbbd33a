#include "archiver/formats/archive_writer.h"

#include <algorithm>

#include "archiver/formats/sevenzip/sevenzip_writer.h"
#include "archiver/formats/zip/zip_writer.h"

bool Plan::Changes() const {
  return !added.empty() || !anti_added.empty() ||
         Count(Step::kKeep) != old_steps.size();
}

std::size_t Plan::Count(Step step) const {
  return static_cast<std::size_t>(
      std::count(old_steps.begin(), old_steps.end(), step));
}

Result MakeArchiveWriter(ArchiveType type, const Options& options,
                         std::unique_ptr<ArchiveWriter>* writer,
                         std::string* error) {
  return type == ArchiveType::kZip
             ? MakeZipWriter(options, writer, error)
             : MakeSevenZipWriter(options, writer, error);
}
