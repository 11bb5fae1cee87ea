// A growable array of unsigned 16-bit values (glyph and character codes).
#pragma once

class GushortList {
public:
  // Capacity 8, or the given one (at least 1).
  GushortList();
  explicit GushortList(int capacity);
  ~GushortList();
  GushortList(const GushortList &) = delete;
  GushortList &operator=(const GushortList &) = delete;

  int getLength() const { return length; }
  int getCapacity() const { return size; }
  // No range check: 0 <= i < getLength().
  unsigned short get(int i) const { return data[i]; }

  void append(unsigned short x);
  // Appends every item of list.
  void append(GushortList *list);
  // Moves the items from i on one place up; i is clamped into 0..length.
  void insert(int i, unsigned short x);
  // Removes and returns item i, then shrinks when enough room is free;
  // 0 for an index out of range.
  unsigned short del(int i);
  void sort(int (*cmp)(const void *, const void *));

  // Growth and shrinking step: the increment, or doubling (halving) while
  // it is 0 or less.
  void setAllocIncr(int incr) { inc = incr; }
  void expand();
  void shrink();

private:
  unsigned short *data;
  int size;
  int length;
  int inc;
};
