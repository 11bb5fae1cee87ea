/*
 * Keeps 16-bit values in one block that grows and shrinks with its contents. append and insert
 * call expand before they write, and del calls shrink once a whole step is free, with setAllocIncr
 * choosing the step for both. Any of these may move the block.
 */
#include "diDAZWriter/TTSubset/GushortList.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/gmem.h"

namespace {

constexpr int defaultCapacity = 8;

} // namespace

GushortList::GushortList() : GushortList(defaultCapacity) {}

// At least one slot is needed because expand doubles size, and doubling zero would never make
// room.
GushortList::GushortList(int capacity) : size(capacity > 0 ? capacity : 1), length(0), inc(0) {
  data = static_cast<unsigned short *>(gmallocn(size, sizeof(unsigned short)));
}

GushortList::~GushortList() { gfree(data); }

void GushortList::expand() {
  // Doubling past INT_MAX is an internal error that gmallocn reports.
  const int step = inc > 0 ? inc : size;
  // The test subtracts instead of adding, so the sum is not computed when it would overflow.
  if (step > INT_MAX - size) gMemError("GushortList too large");
  size += step;
  data = static_cast<unsigned short *>(greallocn(data, size, sizeof(unsigned short)));
}

void GushortList::shrink() {
  // Halving a capacity of 1 gives a step of 0, which the next test turns into no change.
  const int step = inc > 0 ? inc : size / 2;
  // Never below the items held, nor to nothing.
  if (step <= 0 || size - step < length || size - step < 1) return;
  size -= step;
  data = static_cast<unsigned short *>(greallocn(data, size, sizeof(unsigned short)));
}

void GushortList::append(unsigned short x) {
  if (length >= size) expand();
  data[length++] = x;
}

void GushortList::append(GushortList *list) {
  if (!list) return;
  // The count is taken before anything changes and list->data is read after growth, so a list can
  // be appended to itself.
  const int n = list->length;
  while (length + n > size) expand();
  if (n) memmove(data + length, list->data, (size_t)n * sizeof(unsigned short));
  length += n;
}

void GushortList::insert(int i, unsigned short x) {
  // Room is made first because the shift below writes one item past the old end. An index clamped
  // to length moves nothing and acts as an append.
  if (length >= size) expand();
  if (i < 0) i = 0;
  if (i > length) i = length;
  if (i < length) memmove(data + i + 1, data + i, (size_t)(length - i) * sizeof(unsigned short));
  data[i] = x;
  ++length;
}

unsigned short GushortList::del(int i) {
  if (i < 0 || i >= length) return 0;
  const unsigned short x = data[i];
  if (i < length - 1) memmove(data + i, data + i + 1, (size_t)(length - i - 1) * sizeof(unsigned short));
  --length;
  // This is the same step shrink uses. At capacity 8 with no increment, the block drops to 4 when
  // the length falls to 4.
  const int step = inc > 0 ? inc : size / 2;
  if (step > 0 && size - length >= step) shrink();
  return x;
}

// cmp receives pointers to unsigned short. qsort promises no order among items that compare equal.
void GushortList::sort(int (*cmp)(const void *, const void *)) {
  if (length > 1) qsort(data, (size_t)length, sizeof(unsigned short), cmp);
}
