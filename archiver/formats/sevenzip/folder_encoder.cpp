/*
 * Compresses new folders on worker threads and writes them out in order. The constructor cuts the
 * folders into jobs: a folder whose chain is LZMA2 alone becomes separate pieces, another one a
 * single job. Make runs a job, and Write takes a folder's jobs by index, passes their output to
 * the sink and fills the folder's record. A failure stays in its job until Write reports it. Write
 * also releases the jobs' data, so a folder can be written once.
 */
#include "archiver/formats/sevenzip/folder_encoder.h"

#include <lzma.h>

#include <algorithm>
#include <exception>

#include "archiver/formats/sevenzip/stream_encoder.h"

namespace sevenzip {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
// Below this much data, starting threads costs more than it saves.
constexpr std::uint64_t kSmallJob = 1 << 20;

}  // namespace

FolderRecord ChainRecord(const std::vector<CoderSpec>& chain,
                         std::uint64_t size, std::uint64_t packed) {
  FolderRecord record;
  // The record lists the coders in decoding order, the reverse of the chain: {x86, LZMA2} becomes
  // LZMA2, x86 with bind (1, 0), coder 0's output feeding coder 1. This numbering needs coders
  // with one stream each way, and the shared `size` needs filters that keep the length.
  for (std::size_t k = 0; k < chain.size(); ++k) {
    record.coders.push_back(RecordOf(chain[chain.size() - 1 - k], size));
    record.unpack_sizes.push_back(size);
    if (k > 0)
      record.binds.push_back({static_cast<std::uint32_t>(k),
                              static_cast<std::uint32_t>(k - 1)});
  }
  record.packed_in = {0};
  record.pack_sizes = {packed};
  return record;
}

// Puts AES in front as coder 0, which moves the other stream numbers up by one. For 1000 bytes
// packed to 405 and padded to 416, the unpack sizes become {405, 1000} and the pack size 416.
void AddAes(const CoderRecord& aes, std::uint64_t padded,
            FolderRecord* record) {
  for (auto& [in, out] : record->binds) {
    ++in;
    ++out;
  }
  record->binds.push_back({record->packed_in[0] + 1, 0});
  record->coders.insert(record->coders.begin(), aes);
  record->unpack_sizes.insert(record->unpack_sizes.begin(),
                              record->pack_sizes[0]);
  record->packed_in = {0};
  record->pack_sizes = {padded};
}

FolderEncoder::FolderEncoder(std::vector<NewFolder> folders, unsigned threads)
    : folders_(std::move(folders)) {
  std::uint64_t bytes = 0;
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    first_job_.push_back(jobs_.size());
    std::uint64_t size = folders_[f].input.size();
    bytes += size;
    std::uint64_t step = size;
    if (Pieced(folders_[f]))
      step = Lzma2PieceSize(FittedDictionary(folders_[f].chain.back(), size));
    std::uint64_t offset = 0;
    // Runs once even for an empty folder, which then has one job of length 0. A 10 MiB folder with
    // a 4 MiB step gives lengths of 4, 4 and 2 MiB.
    do {
      Job job;
      job.folder = f;
      job.offset = offset;
      job.length = std::min(step, size - offset);
      jobs_.push_back(std::move(job));
      offset += step;
    } while (offset < size);
  }
  // An end entry, so folder f's jobs run from first_job_[f] up to, not including, first_job_[f +
  // 1].
  first_job_.push_back(jobs_.size());
  unsigned count = threads != 0 ? threads : OrderedWork::AvailableCores();
  if (bytes < kSmallJob)
    count = 1;
  count = std::min(count, 128u);
  streams_.resize(count);
  buffers_.resize(count);
  for (void*& stream : streams_)
    stream = new lzma_stream(LZMA_STREAM_INIT);
  // Made last, because Make uses jobs_, streams_ and buffers_, which must not be resized from here
  // on.
  work_ = std::make_unique<OrderedWork>(
      jobs_.size(), count, 2 * count + 2,
      [this](std::size_t job, unsigned worker) { Make(job, worker); });
}

FolderEncoder::~FolderEncoder() {
  // The work goes before the streams that its jobs use.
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
  // An exception, such as a failed allocation, becomes the job's error and surfaces in Write.
  try {
    if (Pieced(folders_[job.folder]))
      MakePiece(&job, worker);
    else
      MakeWhole(&job);
  } catch (const std::exception& exception) {
    job.ok = false;
    job.error = std::string("cannot compress: ") + exception.what();
  }
}

void FolderEncoder::MakePiece(Job* job, unsigned worker) {
  const NewFolder& folder = folders_[job->folder];
  std::vector<std::uint8_t>& buffer = buffers_[worker];
  buffer.resize(static_cast<std::size_t>(job->length));
  // Fitted to the whole folder and not to the piece, as in the constructor, so the pieces share
  // one dictionary size.
  std::uint32_t dictionary =
      FittedDictionary(folder.chain.back(), folder.input.size());
  job->ok = folder.input.Read(job->offset, buffer.size(), buffer.data(),
                              &job->segments, &job->error) &&
            EncodeLzma2Piece(folder.chain.back(), dictionary, buffer.data(),
                             buffer.size(), streams_[worker], &job->piece,
                             &job->error);
}

// The early returns leave job->ok untouched, so it has to be false to begin with.
void FolderEncoder::MakeWhole(Job* job) {
  const NewFolder& folder = folders_[job->folder];
  std::unique_ptr<StreamEncoder> encoder =
      MakeEncoder(folder.chain, folder.input.size(), &job->error);
  if (!encoder)
    return;
  std::vector<std::uint8_t> buffer(kReadChunk);
  for (std::uint64_t offset = 0; offset < job->length;) {
    std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(kReadChunk, job->length - offset));
    if (!folder.input.Read(offset, chunk, buffer.data(), &job->segments,
                           &job->error) ||
        !encoder->Write(buffer.data(), chunk, &job->whole, &job->error))
      return;
    offset += chunk;
  }
  job->ok = encoder->Finish(&job->whole, &job->error);
}

bool FolderEncoder::Write(std::size_t folder, const PackedSink& sink,
                          FolderRecord* record, std::string* error) {
  std::uint64_t packed = 0;
  std::vector<Segment> segments;
  auto counted = [&](const std::uint8_t* data, std::size_t size) {
    packed += size;
    return sink(data, size);
  };
  for (std::size_t index = first_job_[folder]; index < first_job_[folder + 1];
       ++index) {
    work_->Take(index);
    Job& job = jobs_[index];
    if (!job.ok) {
      *error = job.error;
      return false;
    }
    segments.insert(segments.end(), job.segments.begin(), job.segments.end());
    // The swap frees the memory now; clear() would keep the capacity.
    std::vector<Segment>().swap(job.segments);
    bool written = Pieced(folders_[folder])
                       ? counted(job.piece.data(), job.piece.size())
                       : job.whole.Drain(counted, error);
    std::vector<std::uint8_t>().swap(job.piece);
    if (!written) {
      if (error->empty())
        *error = "cannot write the new archive";
      return false;
    }
  }
  // A zero byte ends LZMA2 data. It is added once after the joined pieces and counts towards the
  // packed size.
  static const std::uint8_t kEndMarker = 0;
  if (Pieced(folders_[folder]) && !counted(&kEndMarker, 1)) {
    *error = "cannot write the new archive";
    return false;
  }
  // The record is set after the last write, so a failure leaves *record as it was.
  const NewFolder& done = folders_[folder];
  *record = ChainRecord(done.chain, done.input.size(), packed);
  for (const InputItem& item : done.input.items())
    record->stream_sizes.push_back(item.size);
  record->stream_crcs = JoinCrcs(done.input.items().size(), segments);
  return true;
}

}  // namespace sevenzip
