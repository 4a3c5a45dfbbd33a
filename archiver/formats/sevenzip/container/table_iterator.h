// Goes through a compact table of a 7z header in order, each entry read
// back whole by the table's operator[].
#pragma once

#include <cstddef>

namespace sevenzip {

template <typename Table, typename Record>
class TableIterator {
 public:
  TableIterator(const Table* table, std::size_t index)
      : table_(table), index_(index) {}
  Record operator*() const { return (*table_)[index_]; }
  TableIterator& operator++() {
    ++index_;
    return *this;
  }
  bool operator!=(const TableIterator& other) const {
    return index_ != other.index_;
  }

 private:
  const Table* table_;
  std::size_t index_;
};

}  // namespace sevenzip
