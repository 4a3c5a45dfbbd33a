/*
 * Compresses the new folders on worker threads and hands their packed bytes to a sink in folder
 * order. The constructor cuts the folders into jobs and starts the workers, which run Make and
 * leave bytes, CRC segments and any error in the job. Write takes a folder's jobs in order, passes
 * their bytes on and fills in the header record. A worker touches only its own job, stream and
 * buffer, and otherwise reads shared folder data. AddAes can afterwards extend a finished record
 * with encryption.
 */
#include "archiver/formats/sevenzip/write/block_encoder.h"

#include <lzma.h>

#include <algorithm>
#include <exception>

#include "archiver/formats/sevenzip/write/bcj2_block.h"
#include "archiver/formats/sevenzip/coders/stream_encoder.h"
#include "archiver/formats/sevenzip/write/lzma2_pieces.h"

namespace sevenzip {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
// Below this much data, starting threads costs more than it saves.
constexpr std::uint64_t kSmallJob = 1 << 20;
// Threads that open files at once: more only wait on the kernel's lock on
// the table of descriptors (1,000,000 tiny files read fastest on 4 to 8).
constexpr unsigned kReaders = 8;

}  // namespace

HeaderFolder ChainRecord(const std::vector<CoderSpec>& chain,
                         std::uint64_t size, std::uint64_t packed,
                         std::uint64_t fitted_to) {
  // Coders are listed in reverse, so a filter followed by LZMA2 becomes LZMA2 as coder 0 and the
  // filter as coder 1, with the bind {1, 0}. The packed stream enters coder 0. All unpacked sizes
  // are equal because branch filters keep the length.
  HeaderFolder record;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    record.coders.push_back(RecordOf(chain[chain.size() - 1 - k], fitted_to));
    record.unpack_sizes.push_back(size);
    if (k > 0)
      record.binds.push_back({static_cast<std::uint32_t>(k),
                              static_cast<std::uint32_t>(k - 1)});
  }
  record.packed_in = {0};
  record.pack_sizes = {packed};
  return record;
}

void AddAes(const std::vector<HeaderCoder>& aes,
            const std::vector<std::uint64_t>& padded, HeaderFolder* record) {
  // The AES coders go in front, one for each packed stream, so the numbers already in the record
  // move up by count. For one LZMA2 coder with 1001 packed bytes padded to 1008, the result is the
  // bind {1, 0}, unpacked sizes starting with 1001, and a pack size of 1008.
  auto count = static_cast<std::uint32_t>(record->packed_in.size());
  for (auto& [in, out] : record->binds) {
    in += count;
    out += count;
  }
  // Uses the old packed_in, so it must run before that list is refilled below.
  for (std::uint32_t p = 0; p < count; ++p)
    record->binds.push_back({record->packed_in[p] + count, p});
  record->coders.insert(record->coders.begin(), aes.begin(), aes.end());
  // An AES coder gives back the stream without its padding, so its unpacked size is the old pack
  // size, read before padded replaces it.
  record->unpack_sizes.insert(record->unpack_sizes.begin(),
                              record->pack_sizes.begin(),
                              record->pack_sizes.end());
  record->packed_in.clear();
  for (std::uint32_t p = 0; p < count; ++p)
    record->packed_in.push_back(p);
  record->pack_sizes = padded;
}

FolderEncoder::FolderEncoder(std::vector<NewFolder> folders, unsigned threads)
    : folders_(std::move(folders)) {
  std::uint64_t bytes = 0;
  for (const NewFolder& folder : folders_)
    bytes += folder.input.size();
  unsigned count = threads != 0 ? threads : OrderedWork::AvailableCores();
  if (bytes < kSmallJob)
    count = 1;
  count = std::min(count, 128u);
  held_.resize(folders_.size());
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    first_job_.push_back(jobs_.size());
    std::uint64_t size = folders_[f].input.size();
    std::uint64_t step = size;
    if (Pieced(folders_[f]))
      step = Lzma2PieceSize(folders_[f].input,
                            folders_[f].chain.back().dictionary,
                            std::min(count, kReaders), &held_[f]);
    // The last piece can be shorter, but the dictionary is fitted to a full piece, or to the whole
    // folder when that is smaller.
    fitted_to_.push_back(std::min(step, size));
    std::uint64_t offset = 0;
    // Runs at least once, so an empty folder still gets a job. A folder of 100 MiB with a step of
    // 32 MiB gets jobs of 32, 32, 32 and 4 MiB. The step must not be 0 for a folder that has data,
    // or the loop would not end.
    do {
      Job job;
      job.folder = f;
      job.offset = offset;
      job.length = std::min(step, size - offset);
      jobs_.push_back(std::move(job));
      offset += step;
    } while (offset < size);
  }
  // The end mark lets Write find a folder's jobs as first_job_[f] up to first_job_[f + 1], for the
  // last folder too.
  first_job_.push_back(jobs_.size());
  streams_.resize(count);
  buffers_.resize(count);
  for (void*& stream : streams_)
    stream = new lzma_stream(LZMA_STREAM_INIT);
  // Comes last because Make uses the jobs, streams and buffers set up above.
  work_ = std::make_unique<OrderedWork>(
      jobs_.size(), count, 2 * count + 2,
      [this](std::size_t job, unsigned worker) { Make(job, worker); });
}

FolderEncoder::~FolderEncoder() {
  // The workers use the streams, so they have to be gone before these are freed.
  work_.reset();
  for (void* stream : streams_) {
    lzma_end(static_cast<lzma_stream*>(stream));
    delete static_cast<lzma_stream*>(stream);
  }
}

bool FolderEncoder::Pieced(const NewFolder& folder) const {
  return folder.chain.size() == 1 &&
         folder.chain.back().kind == CoderKind::kLzma2;
}

void FolderEncoder::Make(std::size_t index, unsigned worker) {
  Job& job = jobs_[index];
  // An exception, such as running out of memory, must not leave the worker thread. It is kept in
  // the job, and Write reports it when it reaches that job.
  try {
    if (Pieced(folders_[job.folder]))
      MakePiece(&job, worker);
    else
      MakeWhole(&job);
  } catch (const std::exception& exception) {
    job.result = Result::kInternal;
    job.error = std::string("cannot compress: ") + exception.what();
  }
}

void FolderEncoder::MakePiece(Job* job, unsigned worker) {
  const NewFolder& folder = folders_[job->folder];
  const std::vector<std::uint8_t>& held = held_[job->folder];
  std::vector<std::uint8_t>& buffer = buffers_[worker];
  auto length = static_cast<std::size_t>(job->length);
  const std::uint8_t* data = nullptr;
  // Bytes kept from the survey are used in place, which saves a second read; Describe then
  // supplies the segments that Read would have given.
  if (!held.empty()) {
    data = held.data() + job->offset;
    folder.input.Describe(job->offset, length, data, &job->segments);
  } else {
    buffer.resize(length);
    data = buffer.data();
    if (!folder.input.Read(job->offset, length, buffer.data(), &job->segments,
                           &job->error)) {
      job->result = Result::kSourceFile;
      return;
    }
  }
  // Fitted to fitted_to_ and not to this job's length, because one coder record covers all pieces
  // and Write builds it from the same value.
  std::uint32_t dictionary =
      FittedDictionary(folder.chain.back(), fitted_to_[job->folder]);
  job->result = EncodeLzma2Piece(folder.chain.back(), dictionary, data, length,
                                 streams_[worker], &job->piece, &job->error)
                    ? Result::kSuccess
                    : Result::kInternal;
}

void FolderEncoder::MakeWhole(Job* job) {
  const NewFolder& folder = folders_[job->folder];
  if (folder.chain.front().kind == CoderKind::kBcj2) {
    Bcj2Output output;
    job->result = EncodeBcj2Folder(folder.chain, folder.bindings, folder.input,
                                   &output, &job->segments, &job->error);
    // Stored in file order, while sizes stays in stream order; Bcj2Record expects just this mix.
    for (int m : kBcj2PackedOrder)
      job->packed.push_back(std::move(output.packed[m]));
    job->sizes = output.sizes;
    return;
  }
  job->packed.resize(1);
  std::unique_ptr<StreamEncoder> encoder =
      MakeEncoder(folder.chain, folder.input.size(), &job->error);
  // The plain returns here and below leave the result at kInternal, which a job starts with.
  if (!encoder)
    return;
  std::vector<std::uint8_t> buffer(kReadChunk);
  for (std::uint64_t offset = 0; offset < job->length;) {
    std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(kReadChunk, job->length - offset));
    if (!folder.input.Read(offset, chunk, buffer.data(), &job->segments,
                           &job->error)) {
      job->result = Result::kSourceFile;
      return;
    }
    if (!encoder->Write(buffer.data(), chunk, &job->packed[0], &job->error))
      return;
    offset += chunk;
  }
  if (encoder->Finish(&job->packed[0], &job->error))
    job->result = Result::kSuccess;
}

Result FolderEncoder::Write(std::size_t folder, const PackedSink& sink,
                            HeaderFolder* record, std::string* error) {
  const NewFolder& done = folders_[folder];
  std::vector<std::uint64_t> packed = {0};
  std::vector<Segment> segments;
  std::array<std::uint64_t, 4> sizes{};
  bool written = true;
  std::size_t current = 0;  // the packed stream being written
  auto counted = [&](const std::uint8_t* data, std::size_t size) {
    packed[current] += size;
    return sink(current, data, size);
  };
  // All pieces form one packed stream, so its start is announced once here; the other folders
  // announce each stream in the loop.
  if (Pieced(done))
    written = sink(0, nullptr, 0);
  for (std::size_t index = first_job_[folder];
       written && index < first_job_[folder + 1]; ++index) {
    work_->Take(index);
    Job& job = jobs_[index];
    if (job.result != Result::kSuccess) {
      *error = job.error;
      return job.result;
    }
    segments.insert(segments.end(), job.segments.begin(), job.segments.end());
    // Swapping with an empty vector gives the memory back at once, where clear would keep it until
    // the encoder is destroyed.
    std::vector<Segment>().swap(job.segments);
    if (!job.piece.empty())
      written = counted(job.piece.data(), job.piece.size());
    std::vector<std::uint8_t>().swap(job.piece);
    for (std::size_t s = 0; written && s < job.packed.size(); ++s) {
      if (s > 0) {
        current = s;
        packed.push_back(0);
      }
      written = sink(s, nullptr, 0) && job.packed[s].Drain(counted, error);
    }
    sizes = job.sizes;
  }
  std::vector<std::uint8_t>().swap(held_[folder]);
  // A control byte of 0 ends an LZMA2 stream. It follows the last piece and counts towards the
  // packed size.
  static const std::uint8_t kEndMarker = 0;
  if (written && Pieced(done))
    written = counted(&kEndMarker, 1);
  if (!written) {
    // The sink may fail without a message, while Drain can set one, which is then kept.
    if (error->empty())
      *error = "cannot write the new archive";
    return Result::kWriteError;
  }
  if (done.chain.front().kind == CoderKind::kBcj2)
    *record = Bcj2Record(done.chain, done.bindings, done.input.size(), sizes,
                         {packed[0], packed[1], packed[2], packed[3]});
  else
    *record = ChainRecord(done.chain, done.input.size(), packed[0],
                          fitted_to_[folder]);
  for (const InputItem& item : done.input.items())
    record->stream_sizes.push_back(item.size);
  record->stream_crcs = JoinCrcs(done.input.items().size(), segments);
  return Result::kSuccess;
}

}  // namespace sevenzip
