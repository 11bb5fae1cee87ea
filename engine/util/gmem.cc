/*
 * Wraps malloc and realloc with int sizes so that callers need not test for failure: a bad size or
 * exhausted memory goes to gMemError, which does not return. The array forms bound the product
 * first and then pass through the single-block ones. A zero size or count yields null without an
 * error, so null stands for an empty block.
 */
#include "util/gmem.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<GMemErrorReporter> memErrorReporter{nullptr};
}

void setGMemErrorReporter(GMemErrorReporter reporter) { memErrorReporter.store(reporter); }

void gMemError(const char *msg) {
  if (GMemErrorReporter reporter = memErrorReporter.load()) {
    reporter(msg);
  }
  fprintf(stderr, "%s\n", msg);
  exit(1);
}

void *gmalloc(int size) {
  if (size < 0) {
    gMemError("Invalid memory allocation size");
  }
  if (size == 0) {
    return nullptr;
  }
  void *p = malloc(static_cast<size_t>(size));
  if (!p) {
    gMemError("Out of memory");
  }
  return p;
}

void *grealloc(void *p, int size) {
  if (size < 0) {
    gMemError("Invalid memory allocation size");
  }
  if (size == 0) {
    free(p);
    return nullptr;
  }
  void *q = p ? realloc(p, static_cast<size_t>(size)) : malloc(static_cast<size_t>(size));
  if (!q) {
    gMemError("Out of memory");
  }
  return q;
}

void *gmallocn(int count, int size) {
  if (count == 0) {
    return nullptr;
  }
  // size <= 0 is tested first, so the division never sees zero. The quotient keeps count * size
  // within int, a little strictly: with size 4, a count of 536870911 is refused although its
  // product would fit.
  if (count < 0 || size <= 0 || count >= INT_MAX / size) {
    gMemError("Bogus memory allocation size");
  }
  return gmalloc(count * size);
}

void *greallocn(void *p, int count, int size) {
  if (count == 0) {
    free(p);
    return nullptr;
  }
  if (count < 0 || size <= 0 || count >= INT_MAX / size) {
    gMemError("Bogus memory allocation size");
  }
  return grealloc(p, count * size);
}

void gfree(void *p) { free(p); }

char *copyString(const char *s) {
  if (!s) {
    s = "";
  }
  size_t n = strlen(s);
  if (n >= static_cast<size_t>(INT_MAX)) {
    gMemError("Bogus memory allocation size");
  }
  char *r = static_cast<char *>(gmalloc(static_cast<int>(n) + 1));
  memcpy(r, s, n + 1);
  return r;
}

bool checkedAllocSize(long long count, long long size, int *result, long long limit) {
  if (count < 0 || size < 0 || limit < 0) {
    return false;
  }
  long long product;
  if (__builtin_mul_overflow(count, size, &product)) {
    return false;
  }
  if (product > limit || product > INT_MAX) {
    return false;
  }
  *result = static_cast<int>(product);
  return true;
}

// Skips leading delimiters, cuts the token at the next delimiter (overwritten
// with NUL) and remembers where to continue in *context.
char *strtok_s(char *text, const char *delims, char **context) {
  if (!delims || !context) {
    return nullptr;
  }
  char *p = text ? text : *context;
  if (!p) {
    return nullptr;
  }
  // The test of *p must stay: strchr also finds the NUL that ends delims, so without it the loop
  // would run past the end of the text.
  while (*p && strchr(delims, *p)) {
    ++p;
  }
  if (!*p) {
    *context = p;
    return nullptr;
  }
  char *token = p;
  while (*p && !strchr(delims, *p)) {
    ++p;
  }
  // At the end of the text *context stays on the NUL, so the next call with null text returns
  // null.
  if (*p) {
    *p = '\0';
    *context = p + 1;
  } else {
    *context = p;
  }
  return token;
}
