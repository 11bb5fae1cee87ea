// A run's heap in one huge page.
//
// A short run (one page drawn, one text run) writes some 150 pages of heap
// for the first time, a page fault each; on a virtual machine a fault costs
// about 10 µs, more than the run's own work on a small page. The heap is
// grown here once, by a few megabytes past a 2 MB boundary, and the block
// above the boundary is asked for as a huge page: one fault for all of it.
// A filler block, allocated and never written, keeps malloc off the
// addresses below the boundary, whose 2 MB block already has small pages.
// Where the heap is not malloc's own brk heap (sanitizers, another
// allocator) or the system grants no huge page, the heap stays as it was.
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Commands.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZZ_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZZ_OWN_MALLOC 0
#endif
#endif
#ifndef ZZ_OWN_MALLOC
#define ZZ_OWN_MALLOC 1
#endif

namespace {

constexpr uintptr_t hugePage = uintptr_t{2} << 20;
constexpr size_t topPad = size_t{4} << 20;

// Kept for the whole run: its addresses stay out of use.
void *filler = nullptr;

} // namespace

void zzpdf::startHeapInHugePage() {
  if (!ZZ_OWN_MALLOC || filler) return;
  // Each growth of the heap asks for 4 MB more than it needs, so the one
  // below reaches past a whole huge block; blocks below 4 MB (the filler,
  // a font program's copies, the compressor's window) come from the heap.
  if (!mallopt(M_TOP_PAD, (int)topPad) || !mallopt(M_MMAP_THRESHOLD, (int)topPad)) return;
  void *brk0 = sbrk(0);
  if (brk0 == (void *)-1) return;
  const uintptr_t end = (uintptr_t)brk0;
  const size_t topSize = mallinfo2().keepcost; // the top chunk, up to the break
  if (topSize > end) return;
  const uintptr_t top = end - topSize;
  uintptr_t from = (end + hugePage - 1) & ~(hugePage - 1);
  // The top chunk's new header must fall below the boundary.
  if (from - top < 4096) from += hugePage;
  const size_t request = from - top - 64;
  filler = malloc(request);
  if (!filler) return;
  if ((uintptr_t)filler != top + 2 * sizeof(size_t)) {
    // Not carved from the top chunk as expected: leave the heap alone.
    free(filler);
    filler = nullptr;
    return;
  }
  const uintptr_t to = (uintptr_t)sbrk(0) & ~(hugePage - 1);
  if (to < from + hugePage || madvise((void *)from, to - from, MADV_HUGEPAGE) != 0) return;
  // Faulted in by a write, as a whole: a first read would map the shared
  // zero page, and the write after it split the block into small pages.
  madvise((void *)from, 4096, MADV_POPULATE_WRITE);
}
