// A growable array of plain values (the path library's lists of indices).
// It grows by its increment, or doubles when the increment is 0, and gives
// back room when values are deleted.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "util/gmem.h"

template <class T> class TList {
  static_assert(std::is_trivially_copyable_v<T>, "TList holds plain values");

public:
  explicit TList(int increment = 0) : inc(increment) { data = (T *)gmallocn(capacity, sizeof(T)); }
  ~TList() { gfree(data); }
  TList(const TList &) = delete;
  TList &operator=(const TList &) = delete;

  int getLength() const { return count; }
  int getCapacity() const { return capacity; }
  T get(int i) const { return data[i]; }
  T *values() { return data; }

  void append(T v) {
    grow();
    data[count++] = v;
  }

  // pos is clamped to 0..count.
  void insert(int pos, T v) {
    grow();
    pos = std::clamp(pos, 0, count);
    memmove((void *)(data + pos + 1), data + pos, (size_t)(count - pos) * sizeof(T));
    data[pos] = v;
    ++count;
  }

  T del(int i) {
    T v = data[i];
    memmove((void *)(data + i), data + i + 1, (size_t)(count - i - 1) * sizeof(T));
    --count;
    int s = inc > 0 ? inc : capacity / 2;
    if (s > 0 && capacity - count >= s && capacity - s > 0) {
      capacity -= s;
      data = (T *)greallocn(data, capacity, sizeof(T));
    }
    return v;
  }

private:
  void grow() {
    if (count < capacity) return;
    capacity += inc > 0 ? inc : capacity;
    data = (T *)greallocn(data, capacity, sizeof(T));
  }

  T *data;
  int capacity = 8;
  int count = 0;
  int inc;
};
