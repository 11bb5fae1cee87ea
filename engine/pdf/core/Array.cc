/*
 * Stores Objects in one owned block, of which the first length of size slots are in use. Adding
 * and inserting move the caller's Object in and grow the block when it is full.
 */
#include "pdf/core/Array.h"

#include <climits>
#include <utility>

Array::Array(XRef *xrefA) : xref(xrefA), elems(nullptr), size(0), length(0), ref(1) {}

Array::~Array() { delete[] elems; }

// Capacity goes 0, 8, 16, 32; the check keeps the doubling from overflowing int.
void Array::grow() {
  int newSize = size == 0 ? 8 : size;
  if (size > 0) {
    if (size > INT_MAX / 2) {
      gMemError("Bogus memory allocation size");
    }
    newSize = 2 * size;
  }
  Object *newElems = new Object[newSize];
  for (int i = 0; i < length; ++i) {
    newElems[i] = std::move(elems[i]);
  }
  delete[] elems;
  elems = newElems;
  size = newSize;
}

void Array::add(Object *elem) {
  if (length == size) grow();
  elems[length++] = std::move(*elem);
}

Object *Array::get(int i, Object *obj, int recursion) const {
  if (i < 0 || i >= length) return obj->initNull();
  return elems[i].fetch(xref, obj, recursion);
}

Object *Array::getNF(int i, Object *obj) const {
  if (i < 0 || i >= length) return obj->initNull();
  return elems[i].copy(obj);
}

void Array::del(int i) {
  if (i < 0 || i >= length) return;
  elems[i].free();
  for (int j = i; j < length - 1; ++j) {
    elems[j] = std::move(elems[j + 1]);
  }
  --length;
}

void Array::insert(int i, Object *elem) {
  if (i < 0) i = 0;
  if (i > length) i = length;
  if (length == size) grow();
  // Runs from the end down, so no element is overwritten before it has moved.
  for (int j = length; j > i; --j) {
    elems[j] = std::move(elems[j - 1]);
  }
  elems[i] = std::move(*elem);
  ++length;
}
