/*
 * Feeds data to libzip by answering the commands it sends to a source function. Make ties a
 * FileSourceState to a new source; from then on libzip drives it through Callback, which opens,
 * reads and closes by the virtual methods and deletes the state on ZIP_SOURCE_FREE. A failure
 * leaves its text in the problems list and a code in error_, which libzip fetches with
 * ZIP_SOURCE_ERROR.
 */
#include "archiver/formats/zip/zip_file_source.h"

#include "archiver/files/source_file.h"

namespace {

class PlainFileState : public FileSourceState {
 public:
  PlainFileState(const DiskItem& item, std::vector<std::string>* problems)
      : FileSourceState(item, problems), file_(item) {}

 private:
  bool Open(std::string* problem) override { return file_.Open(problem); }
  zip_int64_t Read(void* data, zip_uint64_t length,
                   std::string* problem) override {
    return file_.Read(data, length, problem);
  }
  void Close() override { file_.Close(); }

  SourceFile file_;
};

}  // namespace

// The item is held by reference and read again in Stat, so it must live as long as the source.
FileSourceState::FileSourceState(const DiskItem& item,
                                 std::vector<std::string>* problems)
    : item_(item), problems_(problems) {
  zip_error_init(&error_);
}

zip_source_t* FileSourceState::Make(zip_t* zip, FileSourceState* state) {
  zip_source_t* source = zip_source_function(zip, Callback, state);
  // Without a source libzip will never send ZIP_SOURCE_FREE, so the state is deleted here. Either
  // way the caller must not touch it after Make.
  if (source == nullptr)
    delete state;
  return source;
}

// The -1 returned is what tells libzip to ask for error_.
zip_int64_t FileSourceState::Fail(const std::string& problem) {
  problems_->push_back(problem);
  zip_error_set(&error_, ZIP_ER_CHANGED, 0);
  return -1;
}

zip_int64_t FileSourceState::Stat(void* data, zip_uint64_t length) {
  // Checks that libzip's buffer can hold a zip_stat_t, and sets error_ where it cannot.
  zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
  if (stat == nullptr)
    return -1;
  zip_stat_init(stat);
  stat->size = item_.size;
  // Whole seconds: 1500000000 ns becomes 1.
  stat->mtime = static_cast<time_t>(item_.mtime_ns / 1000000000);
  stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  // Comes last, so that a derived class can add to the fields and to valid, or replace what was
  // set.
  Describe(stat);
  return sizeof *stat;
}

zip_int64_t FileSourceState::Callback(void* userdata, void* data,
                                      zip_uint64_t length,
                                      zip_source_cmd_t command) {
  auto* state = static_cast<FileSourceState*>(userdata);
  std::string problem;
  switch (command) {
    case ZIP_SOURCE_OPEN:
      return state->Open(&problem) ? 0 : state->Fail(problem);
    case ZIP_SOURCE_READ: {
      zip_int64_t got = state->Read(data, length, &problem);
      // Zero passes through as the end of the data; only a negative count is a failure.
      return got >= 0 ? got : state->Fail(problem);
    }
    case ZIP_SOURCE_CLOSE:
      state->Close();
      return 0;
    case ZIP_SOURCE_STAT:
      return state->Stat(data, length);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&state->error_, data, length);
    case ZIP_SOURCE_FREE:
      delete state;
      return 0;
    // Readable means read from start to end: libzip is not offered seeking.
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
      zip_error_set(&state->error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_source_t* MakeZipFileSource(zip_t* zip, const DiskItem& item,
                                std::vector<std::string>* problems) {
  return FileSourceState::Make(zip, new PlainFileState(item, problems));
}
