// One large Deflate entry on every core. The compressed bytes are cut
// into parts of equal size; a worker looks for the first block start
// after its part's cut (block_start.h) and decodes from there with marks
// for the unknown 32 KiB before it (part_inflater.h), on to the start the
// next part found. A part is trusted only when the part before it, itself
// trusted, ended exactly at that start (the first part starts at the
// stream's start); where that fails, the part before simply decodes on
// past it, so the result never depends on the search. The reader takes
// the parts in order: it replaces their marks by the bytes before them,
// sums the CRC-32 and hands the bytes on. Parts are jobs of the shared
// pool (ordered_work.h): at most threads + 2 are held, each with a
// bounded output (a part that fills it is decoded on by the reader).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/zip/part_input.h"

// Whether an entry is decoded in parts: Deflate, more than one thread (0:
// one per core), an engine that can, and QH_TEST_DEFLATE_PART set (the
// bytes of compressed data per part; entries of more than two parts).
// It is off otherwise: on the 15 shared cores measured here it took
// longer than ISA-L on one thread (README, Benchmarks), whose output stays
// in the cache while the parts' output goes through fresh memory.
bool DecodesInParts(std::uint16_t method, std::uint64_t packed,
                    unsigned threads);

// Decodes packed bytes of Deflate read by place with source into sink, as
// DecodeStream does: the same bytes, checks and results. part_bytes: the
// compressed bytes per part (at least 1 KiB), 0 for QH_TEST_DEFLATE_PART's.
Result InflateInParts(const CompressedReadAt& source, std::uint64_t packed,
                      std::uint64_t size, std::optional<std::uint32_t> crc,
                      unsigned threads, std::size_t part_bytes,
                      const DataSink& sink, std::string* error);
