#include "textout/TextArena.h"

#include <climits>
#include <cstddef>

#include "util/gmem.h"

namespace {

// Below the allocator's own threshold for mapping blocks separately, so a
// chunk comes from the heap like the blocks it replaces.
constexpr size_t chunkSize = 64 * 1024;
// What a reset keeps for the next page; a page with far more text than
// this gives the rest back.
constexpr size_t keptAfterReset = 1024 * 1024;
constexpr size_t blockAlign = alignof(std::max_align_t);

constexpr size_t roundUp(size_t n) { return (n + blockAlign - 1) & ~(blockAlign - 1); }

constexpr size_t headerSize = roundUp(sizeof(void *) + sizeof(size_t));

} // namespace

TextArena::~TextArena() {
  for (Chunk *lists[] = {chunks, spare}; Chunk * c : lists) {
    while (c) {
      Chunk *next = c->next;
      gfree(c);
      c = next;
    }
  }
}

void *TextArena::alloc(size_t n) {
  n = roundUp(n ? n : 1);
  if (!chunks || chunks->size - used < n) {
    Chunk **link = &spare;
    while (*link && (*link)->size < n) link = &(*link)->next;
    Chunk *c = *link;
    if (c) {
      *link = c->next;
    } else {
      const size_t size = n > chunkSize - headerSize ? n : chunkSize - headerSize;
      if (size > static_cast<size_t>(INT_MAX) - headerSize) gMemError("Bogus memory allocation size");
      c = static_cast<Chunk *>(gmalloc(static_cast<int>(headerSize + size)));
      c->size = size;
      held += size;
    }
    c->next = chunks;
    chunks = c;
    used = 0;
  }
  void *p = reinterpret_cast<unsigned char *>(chunks) + headerSize + used;
  used += n;
  return p;
}

void TextArena::reset() {
  size_t kept = 0;
  for (Chunk *c = spare; c; c = c->next) kept += c->size;
  while (chunks) {
    Chunk *c = chunks;
    chunks = c->next;
    if (kept + c->size <= keptAfterReset) {
      c->next = spare;
      spare = c;
      kept += c->size;
    } else {
      held -= c->size;
      gfree(c);
    }
  }
  used = 0;
}
