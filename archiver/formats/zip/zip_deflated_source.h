// A file's data as a libzip source of Deflate data already compressed by
// a pipeline, so that libzip stores it as it is. A file that Deflate does
// not make smaller is stored instead, as zip does: decided when libzip
// asks for the entry's description, right before it writes it, from the
// pieces taken until the file is sure to shrink, or all of them. Each
// failure is noted in problems, which must outlive the source.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "archiver/formats/zip/deflate_pipeline.h"

// file: the file's number in the pipeline; index: its entry's in zip.
zip_source_t* MakeZipDeflatedSource(zip_t* zip, zip_uint64_t index,
                                    DeflatePipeline* pipeline,
                                    std::size_t file, const DiskItem& item,
                                    std::vector<std::string>* problems);
