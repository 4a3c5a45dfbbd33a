// The outcome of a reader operation: a result code and, on failure, the
// text for the report.
#pragma once

#include <string>
#include <utility>

#include "archiver/result_codes.h"

namespace sevenzip {

struct Status {
  Result result = Result::kSuccess;
  std::string text;

  bool ok() const { return result == Result::kSuccess; }
};

inline Status Fail(Result result, std::string text) {
  return Status{result, std::move(text)};
}

inline Status Damaged(std::string text) {
  return Fail(Result::kDamaged, std::move(text));
}

// The two password texts the commands show.
inline Status PasswordNeeded() {
  return Fail(Result::kPassword, "a password is needed");
}
inline Status PasswordWrong() {
  return Fail(Result::kPassword, "the password is wrong");
}

}  // namespace sevenzip
