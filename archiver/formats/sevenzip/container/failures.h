// How the 7z code fails, as the rest of the library does: a result code
// returned, and the text for the report in *error.
#pragma once

#include <string>
#include <utility>

#include "archiver/result_codes.h"

namespace sevenzip {

inline Result Fail(Result result, std::string text, std::string* error) {
  *error = std::move(text);
  return result;
}

inline Result Damaged(std::string text, std::string* error) {
  return Fail(Result::kDamaged, std::move(text), error);
}

// The two password texts the commands show.
inline Result PasswordNeeded(std::string* error) {
  return Fail(Result::kPassword, "a password is needed", error);
}
inline Result PasswordWrong(std::string* error) {
  return Fail(Result::kPassword, "the password is wrong", error);
}

}  // namespace sevenzip
