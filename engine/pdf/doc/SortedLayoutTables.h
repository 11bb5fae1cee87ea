// Page geometry of a file written in the sorted layout: rotations, media
// boxes and crop boxes given for runs of pages by (first page, page count,
// value) triples. The catalog reads them once and answers page geometry from
// them without making the pages.
#pragma once

#include <vector>

#include "pdf/core/Object.h"
#include "pdf/core/PDFRectangle.h"

class Dict;

class SortedLayoutTables {
public:
  explicit SortedLayoutTables(int numPagesA);
  ~SortedLayoutTables();

  SortedLayoutTables(const SortedLayoutTables &) = delete;
  SortedLayoutTables &operator=(const SortedLayoutTables &) = delete;

  // The page object numbers of the table's /P stream: 4 x n bytes, 32-bit
  // little-endian each, generation 0. Returns 0 (refs untouched) when the
  // stream holds fewer bytes. Memory grows with the bytes actually read, so
  // a huge n over a short stream allocates nothing large.
  static int readPageRefs(Object *pStream, int n, std::vector<Ref> *refs);

  // Reads the /P2 geometry dictionary: /Rotate (optional), /MediaBox
  // (required; 1 when present) and /CropBox (optional). Tables read before a
  // failure stay.
  int readGeometry(Dict *p2);

  int getNumPages() const { return numPages; }

  // Keeps the tables in step with the catalog's page table: an inserted page
  // has no entries (its own attributes answer), a removed page's entries go.
  void insertPage(int n);
  void removePage(int n);
  // Whether page n has entries from the file (pages inserted later do not).
  bool isKnown(int n) const { return n >= 1 && n <= numPages && known[n - 1]; }
  bool hasRotations() const { return rotations != nullptr; }
  bool hasMediaBoxes() const { return mediaBoxes != nullptr; }
  bool hasCropBoxes() const { return cropBoxes != nullptr; }

  // Page n (1-based); the caller has tested the table exists and n is in
  // range.
  int getRotate(int n) const { return rotations[n - 1]; }
  PDFRectangle *getMediaBox(int n) const { return mediaBoxes[n - 1]; }
  // nullptr for a page no crop-box triple covers.
  PDFRectangle *getCropBox(int n) const { return cropBoxes[n - 1]; }

private:
  // Calls set(page index, value object) for every page a well-formed triple
  // of arr covers.
  template <class F> void applyTriples(Object *arr, bool boxes, F set);
  static bool readTripleBox(Object *boxObj, PDFRectangle *box);

  int numPages;
  std::vector<unsigned char> known;
  int *rotations;
  PDFRectangle **mediaBoxes;
  PDFRectangle **cropBoxes;
};
