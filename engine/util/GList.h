// Growable list of untyped pointers; the items are never owned.
#pragma once

class GList {
public:
  GList();
  explicit GList(int sizeA);
  ~GList();

  GList(const GList &) = delete;
  GList &operator=(const GList &) = delete;

  GList *copy();

  int getLength() const { return length; }
  int getCapacity() const { return size; }
  void *get(int i) const { return data[i]; }

  void append(void *p);
  void append(GList *list);
  // A negative index inserts at the front; one beyond the length appends.
  void insert(int i, void *p);
  void *del(int i);
  void sort(int (*cmp)(const void *ptr1, const void *ptr2));
  void reverse();

  // Growth step; 0 or less doubles the capacity.
  void setAllocIncr(int incA) { inc = incA; }

private:
  void expand();
  void shrink();

  void **data;
  int size;
  int length;
  int inc;
};
