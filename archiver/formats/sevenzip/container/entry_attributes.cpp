/*
 * Decides what an entry is from its stored properties, letting a Unix file type overrule the
 * directory attribute and the stream flags.
 */
#include "archiver/formats/sevenzip/container/entry_attributes.h"

namespace sevenzip {

namespace {

constexpr std::uint32_t kUnixType = 0170000;

}  // namespace

std::uint32_t UnixModeOf(const StoredKind& stored) {
  bool unix_mode = stored.has_attributes &&
                   (stored.attributes & kAttributeUnixExtension) != 0;
  // Attributes 0x81A48000 give 0x81A4, octal 0100644, which KindOf takes as a regular file.
  return unix_mode ? stored.attributes >> 16 : 0;
}

EntryKind KindOf(const StoredKind& stored) {
  switch (UnixModeOf(stored) & kUnixType) {
    // Without a Unix type, the flags below decide.
    case 0: break;
    case 0100000: return EntryKind::kFile;
    case 0040000: return EntryKind::kFolder;
    case 0120000: return EntryKind::kSymlink;
    default: return EntryKind::kOther;
  }
  bool folder = (!stored.has_stream && !stored.is_empty_file) ||
                (stored.has_attributes &&
                 (stored.attributes & kAttributeDirectory) != 0);
  return folder ? EntryKind::kFolder : EntryKind::kFile;
}

}  // namespace sevenzip
