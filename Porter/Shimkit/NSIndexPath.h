// A row index path: one index, the row (the section is not kept).
#pragma once

#include <cstddef>

class NSIndexPath {
public:
  static NSIndexPath indexPathForRow(long row, long section);
  // The index at position 0.
  long row() const { return first; }
  std::size_t length() const { return 1; }
  bool operator==(const NSIndexPath &o) const = default;

private:
  explicit NSIndexPath(long row) : first(row) {}
  long first;
};
