// Reference-counted array of Objects bound to a document's XRef.
#pragma once

#include <atomic>

#include "pdf/core/Object.h"

class Array {
public:
  explicit Array(XRef *xrefA);
  ~Array();

  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;

  int incRef() { return ++ref + 0; }
  int decRef() { return --ref + 0; }

  XRef *getXRef() const { return xref; }
  int getLength() const { return length; }

  // Takes elem over (it is left empty).
  void add(Object *elem);
  // Element i resolved; out of range gives null.
  Object *get(int i, Object *obj, int recursion = 0) const;
  // Copy of element i as stored; out of range gives null.
  Object *getNF(int i, Object *obj) const;
  // Element i as stored, not copied: valid while the array is unchanged;
  // NULL out of range.
  const Object *peekNF(int i) const { return i >= 0 && i < length ? &elems[i] : nullptr; }
  // Frees element i and closes the gap; out of range does nothing.
  void del(int i);
  // Inserts before i (clamped to 0..length), taking elem over.
  void insert(int i, Object *elem);

private:
  void grow();

  XRef *xref;
  Object *elems;
  int size;
  int length;
  std::atomic<int> ref;
};
