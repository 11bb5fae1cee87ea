/*
 * Slow path of the bit reader, for when fewer than 8 bytes of the block are left: bytes join the
 * buffer singly, and a new block is read once the old one runs out.
 */
#include "pdf/filter/SourceBits.h"

#include "pdf/stream/Stream.h"

void SourceBits::start(Stream *src) {
  str = src;
  embedded = src->isEmbedStream();
  cur = Cursor();
  cur.next = cur.end = block;
}

bool SourceBits::refill(int n) {
  while (cur.count < n) {
    if (cur.next == cur.end) {
      int got;
      if (embedded) {
        int c = str->getChar();
        if (c == EOF) {
          return false;
        }
        block[0] = (unsigned char)c;
        got = 1;
      } else {
        got = str->getBlock((char *)block, blockSize);
        if (got <= 0) {
          return false;
        }
      }
      cur.next = block;
      cur.end = block + got;
      if (cur.quickFill(n)) {
        return true;
      }
    }
    // With 10 bits held the shift is 46, right below them. quickFill may have left these same bits
    // there already, and then the OR changes nothing.
    cur.buf |= (uint64_t)*cur.next++ << (56 - cur.count);
    cur.count += 8;
  }
  return true;
}
