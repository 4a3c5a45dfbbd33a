// Names waiting for their entries' finish, first in, first out, one after
// another in one buffer: a name for each of many entries without an
// allocation each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class NameQueue {
 public:
  void Push(std::string_view name);
  // The oldest name, taken out; valid until the next Push.
  std::string_view Pop();

 private:
  std::string bytes_;  // each name behind its length
  std::size_t start_ = 0;
};
