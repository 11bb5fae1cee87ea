// Files in the sorted layout for the tests of progressive reading: the
// header with /Sorted, /N, /L0, /LN and /P2, the cross-reference table right
// after it, object 1 with the page table (/P: the page object numbers,
// 32-bit little-endian; /P2: the geometry), the catalog and the page tree,
// then the pages in order, each page's objects numbered after the previous
// page's object and its page object last, and a startxref at the end.
#pragma once

#include <string>
#include <vector>

namespace zztest {

struct SortedLayoutSpec {
  int pages = 3;
  // An unreferenced stream of this many bytes before each page's contents,
  // so that a page's range is large enough to be seen.
  int filler = 0;
  // The /P2 dictionary; empty: every page 0 0 612 792.
  std::string geometry;
  // /N of the /P stream; -1: the page count.
  long tableCount = -1;
  // The /P stream's data; empty: the page object numbers.
  std::string tableBytes;
  // Pages two by two under intermediate nodes; the first node has
  // /Rotate 90, which its pages inherit.
  bool nested = false;
  // Added to the file's length in /LN.
  long lengthDelta = 0;
};

struct SortedLayoutFile {
  std::string bytes;
  std::vector<int> pageObjects; // object number of page k at k - 1
  std::vector<long> offsets;    // offset of object i at i (0 for object 0)
  long firstSection = 0;        // /L0: the bytes up to page 2's first object
  // The bytes of page k (k >= 2) as the table describes them, inclusive.
  long pageStart(int k) const { return offsets[(size_t)pageObjects[(size_t)k - 2] + 1]; }
  long pageEnd(int k) const {
    return k == (int)pageObjects.size() ? (long)bytes.size() - 1 : offsets[(size_t)pageObjects[(size_t)k - 1] + 1] - 1;
  }
};

// Page k draws a red 50 50 200 300 rectangle.
SortedLayoutFile buildSortedLayout(const SortedLayoutSpec &spec);

} // namespace zztest
