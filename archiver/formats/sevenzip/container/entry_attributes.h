// An entry's properties as the format stores them, Windows attributes with
// a Unix mode in the high half and FILETIME times, and the one rule of what
// an entry is, which the reader, the writer's listing of an old archive and
// the writer all follow.
#pragma once

#include <cstdint>

namespace sevenzip {

constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeDirectory = 0x10;
// The high 16 bits hold a Unix mode.
constexpr std::uint32_t kAttributeUnixExtension = 0x8000;

// 100 ns units from 1601 to 1970.
constexpr std::int64_t kFiletimeToUnix = 116444736000000000;

enum class EntryKind { kFile, kFolder, kSymlink, kOther };

// What the stored properties say about an entry.
struct StoredKind {
  bool has_attributes = false;
  std::uint32_t attributes = 0;
  bool has_stream = true;
  bool is_empty_file = false;  // of an entry without a stream
};

// The Unix mode, 0 when the attributes hold none.
std::uint32_t UnixModeOf(const StoredKind& stored);

// The Unix mode's file type where it has one, as other writers store
// regular files without a stream and without the empty-file flag; else a
// folder by the directory attribute, or an empty stream that is no empty
// file.
EntryKind KindOf(const StoredKind& stored);

}  // namespace sevenzip
