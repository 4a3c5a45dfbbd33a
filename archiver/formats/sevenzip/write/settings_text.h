// Small helpers for reading the -m parameters of the native type: case,
// digits, sizes, and the two kinds of refusal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/result_codes.h"

namespace sevenzip {

std::string Lower(std::string_view text);
bool Digits(std::string_view text);
// Unsupported: the writer cannot honour what token asks.
Result Refuse(const std::string& token, const std::string& why,
              std::string* error);
// A usage error: token is malformed.
Result Bad(const std::string& token, const std::string& why,
           std::string* error);
// "{N}" alone (2^N bytes when `power`), or "{N}b|k|m|g".
bool Size(std::string_view text, bool power, std::uint64_t* size);

}  // namespace sevenzip
