// The helper threads and the memory for decoded parts that the folders of
// one reader share when LZMA2 is decoded in parts. A folder takes what is
// free when its decoding starts and gives it back when it ends, so that
// however many folders decode at once, or wait idle for their next file,
// the reader holds at most its threads and its bytes. Nothing waits: a
// folder that finds nothing free decodes on one thread, as one stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace sevenzip {

class PartBudget {
 public:
  // What one folder took: the threads that decode its parts (as many as
  // the threads taken from the budget and the folder's own, which hands
  // the parts on) and the parts that may be decoded ahead of its reader.
  struct Share {
    unsigned threads = 1;
    std::size_t window = 0;
    std::uint64_t bytes = 0;
  };

  // threads: 0 for one per available core; bytes: the most that decoded
  // parts of all folders, and their decoders' dictionaries, may hold.
  PartBudget(unsigned threads, std::uint64_t bytes);

  // A share for `parts` parts of at most `largest` bytes each: two or more
  // threads, or none (threads 1) when too little is free to be worth it.
  Share Take(std::size_t parts, std::uint64_t largest);
  // Whether any thread is free now: where none is, a folder need not be
  // looked at for parts.
  bool HasThreads();
  void Give(const Share& share);

 private:
  std::mutex mutex_;
  unsigned helpers_;  // threads beyond the ones that read the folders
  std::uint64_t bytes_;
};

}  // namespace sevenzip
