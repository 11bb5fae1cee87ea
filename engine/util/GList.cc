/*
 * Keeps pointers in one contiguous array whose capacity follows the length. Additions grow the
 * array before writing, and del shrinks it after closing the gap, so a pointer into the array does
 * not outlast either.
 */
#include "util/GList.h"

#include <cstdlib>
#include <cstring>

#include "util/gmem.h"

GList::GList() : GList(8) {}

GList::GList(int sizeA) {
  size = sizeA > 0 ? sizeA : 8;
  data = static_cast<void **>(gmallocn(size, sizeof(void *)));
  length = 0;
  inc = 0;
}

GList::~GList() { gfree(data); }

GList *GList::copy() {
  GList *list = new GList(length);
  if (length) {
    memcpy(list->data, data, static_cast<size_t>(length) * sizeof(void *));
  }
  list->length = length;
  list->inc = inc;
  return list;
}

void GList::append(void *p) {
  if (length >= size) expand();
  data[length++] = p;
}

void GList::append(GList *list) {
  int n = list->length;
  while (length + n > size) expand();
  // length changes only after the loop and list->data is read after growth, so a list can be
  // appended to itself.
  for (int i = 0; i < n; ++i) data[length + i] = list->data[i];
  length += n;
}

void GList::insert(int i, void *p) {
  if (i < 0) i = 0;
  if (i > length) i = length;
  if (length >= size) expand();
  if (i < length) {
    memmove(data + i + 1, data + i, static_cast<size_t>(length - i) * sizeof(void *));
  }
  data[i] = p;
  ++length;
}

void *GList::del(int i) {
  if (i < 0 || i >= length) return nullptr;
  void *p = data[i];
  if (i < length - 1) {
    memmove(data + i, data + i + 1, static_cast<size_t>(length - i - 1) * sizeof(void *));
  }
  --length;
  shrink();
  return p;
}

// cmp receives the addresses of two slots, not the items, and must dereference once to reach them.
void GList::sort(int (*cmp)(const void *ptr1, const void *ptr2)) {
  if (length > 1) qsort(data, static_cast<size_t>(length), sizeof(void *), cmp);
}

void GList::reverse() {
  for (int i = 0, j = length - 1; i < j; ++i, --j) {
    void *t = data[i];
    data[i] = data[j];
    data[j] = t;
  }
}

void GList::expand() {
  int grow = inc > 0 ? inc : size;
  if (grow > 0x7fffffff - size) {
    gMemError("Bogus memory allocation size");
  }
  size += grow;
  data = static_cast<void **>(greallocn(data, size, sizeof(void *)));
}

void GList::shrink() {
  int step = inc > 0 ? inc : size / 2;
  // Gives back one step only if the items still fit and some capacity remains: with inc 0, 16
  // slots holding 8 items become 8.
  if (step > 0 && size - length >= step && size - step > 0) {
    size -= step;
    data = static_cast<void **>(greallocn(data, size, sizeof(void *)));
  }
}
