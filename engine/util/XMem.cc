#include "util/XMem.h"

#include <climits>
#include <cstring>

#include "util/gmem.h"

namespace {

// Sizes above INT_MAX reach gmalloc as negative and end there like any
// impossible allocation.
int toGSize(uint32_t size) { return size > uint32_t(INT_MAX) ? -1 : int(size); }

} // namespace

void *xmalloc(uint32_t size) { return gmalloc(toGSize(size)); }

void *xrealloc(void *p, uint32_t size) { return grealloc(p, toGSize(size)); }

void *xcalloc(uint32_t count, uint32_t size) {
  uint32_t total;
  if (__builtin_mul_overflow(count, size, &total)) total = UINT32_MAX;
  void *p = gmalloc(toGSize(total));
  if (p) memset(p, 0, total);
  return p;
}

void xfree(void *p) { gfree(p); }
