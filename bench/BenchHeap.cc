/*
 * Replaces the C allocation functions with versions that forward to glibc's own and keep three
 * atomic counters. Blocks are added after they are obtained and subtracted before they are
 * released, both by usable size, so the two sides match without a header on each block. The
 * benchheap functions only read these counters, apart from startPeak, which resets the peak.
 */
#include "BenchHeap.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

std::atomic<long long> heapNow{0};
std::atomic<long long> heapPeak{0};
std::atomic<long long> heapBlocks{0};

void counted(void *p) {
  if (!p) return;
  heapBlocks.fetch_add(1, std::memory_order_relaxed);
  long long now =
      heapNow.fetch_add((long long)malloc_usable_size(p), std::memory_order_relaxed) + (long long)malloc_usable_size(p);
  // A failed exchange reloads peak, so the loop ends once this thread's total is stored or another
  // thread has recorded one at least as high.
  long long peak = heapPeak.load(std::memory_order_relaxed);
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void uncounted(void *p) {
  if (p) heapNow.fetch_sub((long long)malloc_usable_size(p), std::memory_order_relaxed);
}

} // namespace

extern "C" {
void *malloc(size_t n) {
  void *p = __libc_malloc(n);
  counted(p);
  return p;
}
void *calloc(size_t n, size_t m) {
  void *p = __libc_calloc(n, m);
  counted(p);
  return p;
}
void *realloc(void *old, size_t n) {
  // Subtracted before the call, since the old block's size cannot be read once realloc has freed
  // or moved it.
  uncounted(old);
  void *p = __libc_realloc(old, n);
  // A failed realloc keeps the old block.
  counted(p ? p : (n ? old : nullptr));
  return p;
}
void free(void *p) {
  uncounted(p);
  __libc_free(p);
}
void *memalign(size_t a, size_t n) {
  void *p = __libc_memalign(a, n);
  counted(p);
  return p;
}
void *aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void **out, size_t a, size_t n) {
  void *p = memalign(a, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace benchheap {

long long inUse() { return heapNow.load(); }

long long startPeak() {
  const long long now = heapNow.load();
  heapPeak.store(now);
  return now;
}

long long peak() { return heapPeak.load(); }

long long allocations() { return heapBlocks.load(); }

} // namespace benchheap
