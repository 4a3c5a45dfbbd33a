// The engine of a build with ISA-L (QH_ISAL).
#include <isa-l/crc.h>

#include "archiver/deflate/crc32.h"
#include "archiver/deflate/isal_inflater.h"

std::unique_ptr<Inflater> MakeInflater() { return MakeIsalInflater(); }

const char* InflateEngineName() { return "ISA-L"; }

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}
