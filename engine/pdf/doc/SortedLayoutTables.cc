/*
 * Expands the page runs of a sorted-layout file into flat arrays with one slot per page, indexed
 * by page number minus one. readGeometry passes each array of triples through applyTriples, which
 * clips the run and hands the covered indexes to a lambda that fills the slots. insertPage and
 * removePage later shift those arrays and known together, so one index means the same page in all
 * of them. The object owns the boxes, and a table pointer stays null until its key has been read.
 */
#include "pdf/doc/SortedLayoutTables.h"

#include <algorithm>

#include "util/gmem.h"

SortedLayoutTables::SortedLayoutTables(int numPagesA)
    : numPages(numPagesA > 0 ? numPagesA : 0), rotations(nullptr), mediaBoxes(nullptr), cropBoxes(nullptr) {
  known.assign(static_cast<size_t>(numPages), 1);
}

SortedLayoutTables::~SortedLayoutTables() {
  for (int i = 0; i < numPages; ++i) {
    if (mediaBoxes) {
      delete mediaBoxes[i];
    }
    if (cropBoxes) {
      delete cropBoxes[i];
    }
  }
  gfree(rotations);
  gfree(mediaBoxes);
  gfree(cropBoxes);
}

int SortedLayoutTables::readPageRefs(Object *pStream, int n, std::vector<Ref> *refs) {
  if (!pStream->isStream() || n <= 0) {
    return 0;
  }
  // Collect into a buffer that grows with the data actually present, so that
  // a huge /N over a short stream allocates nothing large.
  long long want = 4LL * n;
  // Buffer sizes go to greallocn as ints, so an n above 536870911 is refused here.
  if (want > 0x7fffffffLL) {
    return 0;
  }
  unsigned char *buf = nullptr;
  long long len = 0, cap = 0;
  pStream->streamReset();
  int c;
  while (len < want && (c = pStream->streamGetChar()) != EOF) {
    if (len == cap) {
      cap = std::min(want, cap ? cap * 2 : 4096LL);
      buf = static_cast<unsigned char *>(greallocn(buf, static_cast<int>(cap), 1));
    }
    buf[len++] = static_cast<unsigned char>(c);
  }
  pStream->streamClose();
  if (len < want) {
    gfree(buf);
    return 0;
  }
  refs->resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const unsigned char *p = buf + 4LL * i;
    // The top byte is widened to unsigned before its shift, as 128 or more would not fit an int
    // there. Bytes 0A 01 00 00 give 10 + 256 = 266.
    unsigned int v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned int>(p[3]) << 24);
    (*refs)[i].num = static_cast<int>(v);
    (*refs)[i].gen = 0;
  }
  gfree(buf);
  return 1;
}

bool SortedLayoutTables::readTripleBox(Object *boxObj, PDFRectangle *box) {
  if (!boxObj->isArray() || boxObj->arrayGetLength() != 4) {
    return false;
  }
  double v[4];
  for (int i = 0; i < 4; ++i) {
    Object e;
    boxObj->arrayGetNF(i, &e);
    v[i] = e.isNum() ? e.getNum() : 0;
  }
  // An element that is not a direct number, such as a reference, counted as 0 above. The negated
  // tests reject NaN as well as empty or inverted boxes.
  if (!(v[2] > v[0]) || !(v[3] > v[1])) {
    return false;
  }
  *box = PDFRectangle(v[0], v[1], v[2], v[3]);
  return true;
}

template <class F> void SortedLayoutTables::applyTriples(Object *arr, bool boxes, F set) {
  int len = arr->arrayGetLength();
  for (int t = 0; t + 3 <= len; t += 3) {
    Object first, count, value;
    arr->arrayGetNF(t, &first);
    arr->arrayGetNF(t + 1, &count);
    arr->arrayGetNF(t + 2, &value);
    if (!first.isInt() || !count.isInt() || (boxes ? !value.isArray() : !value.isInt())) {
      continue;
    }
    PDFRectangle box;
    if (boxes && !readTripleBox(&value, &box)) {
      continue;
    }
    // Only the pages inside 1..numPages; the run may be huge or start below 1.
    long long from = std::max<long long>(first.getInt(), 1);
    // Summed in long long because first + count can exceed an int. With 5 pages, first 3 and count
    // 4 give 3..6, cut to 3..5, so indexes 2 to 4; a count of 0 or less covers no page.
    long long to = std::min<long long>(static_cast<long long>(first.getInt()) + count.getInt() - 1, numPages);
    for (long long p = from; p <= to; ++p) {
      set(static_cast<int>(p - 1), value, box);
    }
  }
}

int SortedLayoutTables::readGeometry(Dict *p2) {
  Object arr;
  if (p2->lookup("Rotate", &arr)->isArray()) {
    if (!rotations) {
      rotations = static_cast<int *>(gmallocn(std::max(numPages, 1), sizeof(int)));
    }
    std::fill(rotations, rotations + numPages, 0);
    applyTriples(&arr, false, [&](int i, Object &v, const PDFRectangle &) { rotations[i] = v.getInt(); });
  }

  if (!p2->lookup("MediaBox", &arr)->isArray()) {
    return 0;
  }
  if (!mediaBoxes) {
    mediaBoxes = static_cast<PDFRectangle **>(gmallocn(std::max(numPages, 1), sizeof(PDFRectangle *)));
    std::fill(mediaBoxes, mediaBoxes + numPages, nullptr);
  }
  applyTriples(&arr, true, [&](int i, Object &, const PDFRectangle &box) {
    delete mediaBoxes[i];
    mediaBoxes[i] = new PDFRectangle(box);
  });
  // Pages that no triple covered get a 612 by 792 box, unlike crop boxes, where null marks an
  // uncovered page.
  for (int i = 0; i < numPages; ++i) {
    if (!mediaBoxes[i]) {
      mediaBoxes[i] = new PDFRectangle(0, 0, 612, 792);
    }
  }

  if (p2->lookup("CropBox", &arr)->isArray()) {
    if (!cropBoxes) {
      cropBoxes = static_cast<PDFRectangle **>(gmallocn(std::max(numPages, 1), sizeof(PDFRectangle *)));
      std::fill(cropBoxes, cropBoxes + numPages, nullptr);
    }
    applyTriples(&arr, true, [&](int i, Object &, const PDFRectangle &box) {
      delete cropBoxes[i];
      cropBoxes[i] = new PDFRectangle(box);
    });
  }
  return 1;
}

void SortedLayoutTables::insertPage(int n) {
  if (n < 1 || n > numPages + 1) {
    return;
  }
  int i = n - 1;
  known.insert(known.begin() + i, 0);
  if (rotations) {
    rotations = static_cast<int *>(greallocn(rotations, numPages + 1, sizeof(int)));
    // Copying from the back keeps the overlapping ranges intact. Inserting at page 2 of 3 moves
    // indexes 1 and 2 to 2 and 3, then clears index 1.
    std::copy_backward(rotations + i, rotations + numPages, rotations + numPages + 1);
    rotations[i] = 0;
  }
  // Holds the addresses of the members, because greallocn may move an array and the new pointer
  // must be stored back.
  PDFRectangle ***tables[] = {&mediaBoxes, &cropBoxes};
  for (PDFRectangle ***t : tables) {
    if (!*t) {
      continue;
    }
    *t = static_cast<PDFRectangle **>(greallocn(*t, numPages + 1, sizeof(PDFRectangle *)));
    std::copy_backward(*t + i, *t + numPages, *t + numPages + 1);
    (*t)[i] = nullptr;
  }
  ++numPages;
}

void SortedLayoutTables::removePage(int n) {
  if (n < 1 || n > numPages) {
    return;
  }
  int i = n - 1;
  known.erase(known.begin() + i);
  if (rotations) {
    std::copy(rotations + i + 1, rotations + numPages, rotations + i);
  }
  PDFRectangle **tables[] = {mediaBoxes, cropBoxes};
  for (PDFRectangle **t : tables) {
    if (!t) {
      continue;
    }
    // The box is deleted first, since the shift overwrites the slot holding its pointer.
    delete t[i];
    std::copy(t + i + 1, t + numPages, t + i);
    t[numPages - 1] = nullptr;
  }
  --numPages;
}
