// The names of zip entries as their writers meant them, as UTF-8, decided
// on the whole stored name before any separator is looked for: the UTF-8
// flag; else an Info-ZIP Unicode Path field whose CRC matches the stored
// name; else the name when it is valid UTF-8 (Linux and macOS writers);
// else CP932 when the whole name decodes as CP932 (Japanese Windows);
// else CP437, the format's own default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The name stored as raw, with the entry's flags and its central extra
// fields, appended to *name. False for a name flagged UTF-8 whose bytes are
// not UTF-8: such a name has no meaning to decode, and what is appended is
// its bytes with each invalid byte as '?'.
bool DecodeZipName(std::string_view raw, std::uint16_t flags,
                   std::string_view extra, std::string* name);
