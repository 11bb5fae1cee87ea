// Temporary stand-in for the engine allocation functions until engine/util lands.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <climits>

// Allocates through malloc with int sizes so that callers need no failure test: a negative or
// overflowing size, or an exhausted heap, prints a message and ends the process. A size or count
// of zero yields null, and in the reallocating forms also frees the old block. The array forms
// refuse products close to INT_MAX, so 268435455 items of 8 bytes are rejected.
static inline void *gmalloc(int size) {
  if (size < 0) { fprintf(stderr, "Invalid memory allocation size\n"); exit(1); }
  if (size == 0) return nullptr;
  void *p = malloc((size_t)size);
  if (!p) { fprintf(stderr, "Out of memory\n"); exit(1); }
  return p;
}
static inline void *grealloc(void *p, int size) {
  if (size < 0) { fprintf(stderr, "Invalid memory allocation size\n"); exit(1); }
  if (size == 0) { free(p); return nullptr; }
  void *q = realloc(p, (size_t)size);
  if (!q) { fprintf(stderr, "Out of memory\n"); exit(1); }
  return q;
}
static inline void *gmallocn(int count, int size) {
  if (count == 0) return nullptr;
  if (count < 0 || size <= 0 || count >= INT_MAX / size) { fprintf(stderr, "Bogus memory allocation size\n"); exit(1); }
  return gmalloc(count * size);
}
static inline void *greallocn(void *p, int count, int size) {
  if (count == 0) { free(p); return nullptr; }
  if (count < 0 || size <= 0 || count >= INT_MAX / size) { fprintf(stderr, "Bogus memory allocation size\n"); exit(1); }
  return grealloc(p, count * size);
}
static inline void gfree(void *p) { free(p); }
