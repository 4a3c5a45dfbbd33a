// A file's data as a libzip source of Deflate data already compressed by
// a pipeline, so that libzip stores it as it is. Each failure is noted in
// problems, which must outlive the source.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "archiver/formats/zip/deflate_pipeline.h"

// file: the file's number in the pipeline.
zip_source_t* MakeZipDeflatedSource(zip_t* zip, DeflatePipeline* pipeline,
                                    std::size_t file, const DiskItem& item,
                                    std::vector<std::string>* problems);
