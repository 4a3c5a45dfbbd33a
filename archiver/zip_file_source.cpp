/*
 * Lets libzip read a file from disk through callbacks, passing open, read and close on to a
 * SourceFile. Size and time come from the DiskItem, not from the file as it is now. A failure
 * leaves its text in the caller's list and its code in the state, where libzip asks for it.
 */
#include "archiver/zip_file_source.h"

#include "archiver/source_file.h"

namespace {

struct FileState {
  FileState(const DiskItem& disk_item, std::vector<std::string>* notes)
      : item(disk_item), file(disk_item), problems(notes) {
    zip_error_init(&error);
  }

  zip_int64_t Fail(const std::string& problem) {
    problems->push_back(problem);
    zip_error_set(&error, ZIP_ER_CHANGED, 0);
    return -1;
  }

  // Held by reference, so the DiskItem must outlive the source.
  const DiskItem& item;
  SourceFile file;
  std::vector<std::string>* problems;
  zip_error_t error;
};

zip_int64_t Stat(FileState* state, void* data, zip_uint64_t length) {
  zip_stat_t* stat =
      ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &state->error);
  if (stat == nullptr)
    return -1;
  zip_stat_init(stat);
  stat->size = state->item.size;
  // Nanoseconds to whole seconds, the fraction dropped: 1,500,000,000 becomes 1.
  stat->mtime = static_cast<time_t>(state->item.mtime_ns / 1000000000);
  stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  return sizeof *stat;
}

zip_int64_t Callback(void* userdata, void* data, zip_uint64_t length,
                     zip_source_cmd_t command) {
  auto* state = static_cast<FileState*>(userdata);
  std::string problem;
  switch (command) {
    case ZIP_SOURCE_OPEN:
      return state->file.Open(&problem) ? 0 : state->Fail(problem);
    case ZIP_SOURCE_READ: {
      ssize_t got = state->file.Read(data, length, &problem);
      // 0 is no failure but the end of the file; only a negative count is.
      return got >= 0 ? got : state->Fail(problem);
    }
    case ZIP_SOURCE_CLOSE:
      state->file.Close();
      return 0;
    case ZIP_SOURCE_STAT:
      return Stat(state, data, length);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&state->error, data, length);
    // After this the state is gone; libzip sends no further command.
    case ZIP_SOURCE_FREE:
      delete state;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
      zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* MakeZipFileSource(zip_t* zip, const DiskItem& item,
                                std::vector<std::string>* problems) {
  auto* state = new FileState(item, problems);
  zip_source_t* source = zip_source_function(zip, Callback, state);
  // libzip took no ownership, so the state must be freed here.
  if (source == nullptr)
    delete state;
  return source;
}
