#include "archiver/commands/name_queue.h"

#include <cstring>

void NameQueue::Push(std::string_view name) {
  // What was taken goes once it is most of the buffer: each byte is moved
  // about once.
  if (start_ > 4096 && start_ * 2 > bytes_.size()) {
    bytes_.erase(0, start_);
    start_ = 0;
  }
  std::size_t size = name.size();
  bytes_.append(reinterpret_cast<const char*>(&size), sizeof size);
  bytes_.append(name);
}

std::string_view NameQueue::Pop() {
  std::size_t size = 0;
  std::memcpy(&size, bytes_.data() + start_, sizeof size);
  std::string_view name(bytes_.data() + start_ + sizeof size, size);
  start_ += sizeof size + size;
  return name;
}
