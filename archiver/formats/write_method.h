// The -m parameters of zip, mapped onto what its writer can do. Whatever
// would change what is written or how it is protected and cannot be done
// is refused by name, never ignored.
#pragma once

#include <string>
#include <vector>

#include "archiver/language/options.h"
#include "archiver/result_codes.h"

enum class ZipCompression { kStore, kDeflate, kBzip2 };

struct ZipMethod {
  ZipCompression compression = ZipCompression::kDeflate;
  int level = 5;  // 1..9 where it compresses
  unsigned threads = 0;  // 0: one per available core
};


// With error naming the parameter: unsupported for one that cannot be
// honoured, a usage error for one that is malformed or unknown.
// The threads that t, e and x decode on, from -mmt among the -m
// parameters (the others are for writing); 0: one per available core.
Result MapDecodeThreads(const std::vector<MethodParam>& params,
                        unsigned* threads, std::string* error);

Result MapZipMethod(const std::vector<MethodParam>& params, ZipMethod* method,
                    std::string* error);
