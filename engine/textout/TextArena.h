// Memory for the many small blocks of one page's text (glyph records while
// the page runs, words and their glyph arrays afterwards): handed out in
// order from large chunks and given back all at once, so that a page costs
// a few allocations instead of several per glyph and per word.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

class TextArena {
public:
  TextArena() = default;
  ~TextArena();
  TextArena(const TextArena &) = delete;
  TextArena &operator=(const TextArena &) = delete;

  // An uninitialised block of n bytes, aligned for any scalar type; valid
  // until reset or destruction.
  void *alloc(size_t n);
  template <class T, class... Args> T *make(Args &&...args) {
    return new (alloc(sizeof(T))) T(std::forward<Args>(args)...);
  }
  // Forgets every block but keeps the chunks for what comes next.
  void reset();
  // Bytes held in chunks.
  size_t capacity() const { return held; }

private:
  struct Chunk {
    Chunk *next;
    size_t size;
  };
  // Blocks are taken from the first chunk; later chunks are full or spare.
  Chunk *chunks = nullptr;
  Chunk *spare = nullptr;
  size_t used = 0;
  size_t held = 0;
};
