// Decoding beside the writing: a large entry is decoded on a thread of its
// own a few blocks ahead of the caller's sink, which writes them, so that
// decoding and writing a file overlap instead of taking turns (x of a zip
// of one 256 MiB Deflate entry: about a third less time).
#pragma once

#include <functional>
#include <string>

#include "archiver/formats/archive_reader.h"

// Runs decode with a sink of its own on another thread and hands what it
// gives to sink on this one, in order. The result is decode's, or the
// failure of sink (kWriteError, with the reason).
Result DecodeAhead(
    const std::function<Result(const DataSink& sink, std::string* error)>&
        decode,
    const DataSink& sink, std::string* error);
