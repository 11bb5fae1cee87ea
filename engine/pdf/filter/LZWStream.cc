#include "pdf/filter/LZWStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pdf/filter/StreamPredictor.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

LZWStream::LZWStream(Stream *strA, int predictorA, int columnsA, int colorsA, int bitsA, int earlyA)
    : DecodeFilter(strA), predictor(predictorA), columns(columnsA), colors(colorsA), bits(bitsA), early(earlyA) {
  if (predictor != 1) {
    pred = new StreamPredictor(this, predictor, columns, colors, bits);
    if (!pred->isOk()) {
      error(errSyntaxWarning, -1, "Invalid predictor parameters in LZW stream - ignoring the predictor");
      delete pred;
      pred = nullptr;
      predDropped = 1;
    }
  }
  std::memset(table, 0, sizeof(table));
  for (int i = 0; i < 256; ++i) {
    table[i] = {(uint64_t)i, 0, 1, (unsigned char)i, (unsigned char)i, 1};
  }
}

LZWStream::~LZWStream() {
  delete pred;
  gfree(window);
}

Stream *LZWStream::copy() { return new LZWStream(str->copy(), predictor, columns, colors, bits, early); }

int LZWStream::getKind() { return strLZW; }

void LZWStream::reset() {
  str->reset();
  if (pred) {
    pred->reset();
  }
  if (!window) {
    window = (unsigned char *)gmalloc(windowSize);
  }
  eof = 0;
  input.start(str);
  resetStatus();
  if (predDropped) {
    markDamaged("invalid predictor parameters");
  }
  nextCode = 258;
  nextBits = 9;
  first = 1;
  winPos = winEnd = 0;
}

void LZWStream::close() {
  gfree(window);
  window = nullptr;
  eof = 1;
  winPos = winEnd = 0;
  DecodeFilter::close();
}

int LZWStream::getChar() {
  if (pred) {
    return pred->getChar();
  }
  return getRawChar();
}

int LZWStream::lookChar() {
  if (pred) {
    return pred->lookChar();
  }
  if (winPos >= winEnd && !fillWindow(windowFill)) {
    return EOF;
  }
  return window[winPos];
}

int LZWStream::getRawChar() {
  if (winPos >= winEnd && !fillWindow(windowFill)) {
    return EOF;
  }
  return window[winPos++];
}

int LZWStream::getBlock(char *blk, int size) {
  if (pred) {
    return pred->getBlock(blk, size);
  }
  int n = 0;
  while (n < size) {
    if (winPos >= winEnd) {
      int want = size - n;
      if (want >= directMin && !eof) {
        // Straight into the block, short of the room a last sequence needs.
        n += decodeCodes((unsigned char *)blk + n, want - seqRoom);
        continue;
      }
      // The end of a large read takes no more than it needs from the window,
      // so that the next one starts straight again.
      if (!fillWindow(size >= directMin ? want : windowFill)) {
        break;
      }
    }
    int k = winEnd - winPos;
    if (k > size - n) {
      k = size - n;
    }
    std::memcpy(blk + n, window + winPos, k);
    winPos += k;
    n += k;
  }
  return n;
}

int LZWStream::fillWindow(int fill) {
  winPos = winEnd = 0;
  if (eof) {
    return 0;
  }
  winEnd = decodeCodes(window, fill);
  return winEnd > 0;
}

// The code width once the next free code has reached code (9 to 12 bits:
// widened when the next free code plus the early change is 512, 1024, 2048).
int LZWStream::widthAt(int code) const {
  long long c = (long long)code + early;
  return c == 512 ? 10 : c == 1024 ? 11 : 12;
}

// The next free code, above code, at which the width changes.
int LZWStream::nextWidening(int code) const {
  for (long long t : {512LL, 1024LL, 2048LL}) {
    if (t - early > code) {
      return t - early > 4097 ? 4098 : (int)(t - early);
    }
  }
  return 4098;
}

// The next free code, above code, at which the width changes or the table is
// full (4097).
int LZWStream::nextEvent(int code) const { return code < 4097 ? std::min(nextWidening(code), 4097) : 4098; }

// Writes the sequence of e at dst, backwards along the heads.
inline void LZWStream::writeSequence(unsigned char *dst, const Entry *e) const {
  unsigned char *p = dst + e->length - 1;
  while (p > dst) {
    *p-- = e->tail;
    e = &table[e->head];
  }
  *dst = e->tail;
}

// Decodes codes into out until fill bytes or more stand there, the data ends
// or the output cap is reached; returns the bytes delivered. Every sequence is
// written whole: out has seqRoom bytes of room after fill. The decoder's
// state is kept in locals through the loop: the output writes could alias
// members.
//
// Sequences are copied from where they last stood whole in the window instead
// of following the heads byte by byte: a new entry, the previous sequence
// plus the first byte of the current one, stands where the previous sequence
// was written once the current one follows it, and every sequence written
// stands at its new place. Positions count the bytes decoded since the
// decoder was made, so one from an earlier filling of the window is below
// base.
//
// The codes that need more than the common step (clear, end, the first code
// after a clear, any code once the table is full) are told apart by one
// test, code - 256 <= special: special is 1 normally and takes in every
// code while one of the other two cases is due.
int LZWStream::decodeCodes(unsigned char *out, int fill) {
  Entry *const tab = table;
  SourceBits::Cursor in = input.cur;
  int nBits = nextBits;
  Entry *freeEntry = tab + nextCode;
  Entry *eventEntry = tab + nextEvent(nextCode);
  const unsigned normal = 1, every = ~0u;
  unsigned special = first ? every : normal;
  Entry *prev = tab + prevCode;       // unused while special is every
  const uint64_t base = produced + 1; // the position of out[0]
  // Positions of window bytes are their addresses plus bias.
  const uint64_t bias = base - (uint64_t)(uintptr_t)out;
  unsigned char *op = out;
  // Bytes under the output cap: a sequence passing it ends the data. The
  // loop checks the nearer of the cap and the window's fill.
  unsigned long long room = outputRoom();
  unsigned long long size = (unsigned long long)fill + seqRoom;
  unsigned char *const opCap = out + (room < size ? room : size);
  unsigned char *const opStop = opCap < out + fill ? opCap : out + fill;
  for (;;) {
    if (!in.quickFill(nBits)) {
      input.cur = in;
      bool more = input.fill(nBits);
      in = input.cur;
      if (!more) {
        // No end-of-data code: the data was cut short.
        error(errSyntaxWarning, getPos(), "Unexpected end of data in LZW stream");
        markDamaged("unexpected end of data in LZW stream");
        eof = 1;
        break;
      }
    }
    int code = (int)in.peek(nBits);
    in.consume(nBits);
    Entry *cur = tab + code;
    if ((unsigned)(code - 256) <= special) [[unlikely]] {
      if (code == 257) {
        eof = 1;
        break;
      }
      if (code == 256) {
        freeEntry = tab + 258;
        nBits = 9;
        eventEntry = tab + nextEvent(258);
        special = every;
        continue;
      }
      if (freeEntry >= tab + 4097) {
        error(errSyntaxError, getPos(), "Bad LZW stream - expected clear-table code");
        markDamaged("LZW stream without clear-table code");
        freeEntry = tab + 258;
        nBits = 9;
        eventEntry = tab + nextEvent(258);
      }
      // The first code after a clear: nothing to add to the table, and no
      // previous sequence to extend for a code equal to the next free one.
      if (cur >= freeEntry) {
        error(errSyntaxError, getPos(), "Bad LZW stream - unexpected code");
        markDamaged("unexpected code in LZW stream");
        eof = 1;
        break;
      }
      special = normal;
      goto emit;
    }
    if (cur > freeEntry) [[unlikely]] {
      error(errSyntaxError, getPos(), "Bad LZW stream - unexpected code");
      markDamaged("unexpected code in LZW stream");
      eof = 1;
      break;
    }
    {
      // The previous sequence plus the first byte of this one, which for a
      // code equal to the new entry is the previous sequence's first byte.
      freeEntry->first = prev->first;
      unsigned char tail = cur->first; // the line above when cur is the new entry
      freeEntry->head = (uint16_t)(prev - tab);
      freeEntry->length = (uint16_t)(prev->length + 1);
      freeEntry->tail = tail;
      if (prev->length < shortSeq) {
        freeEntry->posOrBytes = prev->posOrBytes | (uint64_t)tail << (8 * prev->length);
      } else {
        // A long entry got its position when the previous sequence was
        // written. Only long entries keep whether all their bytes are equal:
        // a short one has them at hand.
        int equal = prev->length == shortSeq ? prev->posOrBytes == 0x0101010101010101ULL * prev->tail : prev->repeated;
        freeEntry->repeated = (unsigned char)(equal & (prev->tail == tail));
      }
      if (++freeEntry == eventEntry) [[unlikely]] {
        int c = (int)(freeEntry - tab);
        if (c == nextWidening(c - 1)) {
          nBits = widthAt(c);
        }
        if (c == 4097) {
          special = every; // the next code must clear the table
        }
        eventEntry = tab + nextEvent(c);
      }
    }
  emit:
    prev = cur;
    int len = cur->length;
    // The next entry, made with the next code, will start where this
    // sequence stands.
    uint64_t here = (uint64_t)(uintptr_t)op + bias;
    // A short next entry gets its bytes instead when it is made.
    freeEntry->posOrBytes = here;
    if (len <= shortSeq) {
      // From the entry, one store: a copy from the window would load what
      // was stored there a moment ago, which stalls.
      uint64_t v = cur->posOrBytes;
      if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
      }
      std::memcpy(op, &v, 8);
    } else {
      if (cur->posOrBytes >= base) {
        // All but the last byte from where the sequence stands (which for
        // the entry made just now overlaps op by that byte), then the last.
        const unsigned char *src = (const unsigned char *)(uintptr_t)(cur->posOrBytes - bias);
        if (len <= 16) {
          uint64_t w0, w1;
          std::memcpy(&w0, src, 8);
          std::memcpy(&w1, src + 8, 8);
          std::memcpy(op, &w0, 8);
          std::memcpy(op + 8, &w1, 8);
        } else {
          std::memcpy(op, src, len - 1);
        }
        op[len - 1] = cur->tail;
      } else if (cur->repeated) {
        std::memset(op, cur->tail, len);
      } else {
        writeSequence(op, cur);
      }
      cur->posOrBytes = here;
    }
    if (len > opStop - op) {
      if (len > opCap - op) {
        // The cap: this sequence is delivered up to it and the data ends.
        int n = (int)(op - out);
        takeOutput((unsigned long long)n);
        n += admitOutput(len);
        eof = 1;
        produced += (uint64_t)n;
        input.cur = in;
        return n;
      }
      op += len;
      break;
    }
    op += len;
  }
  int n = (int)(op - out);
  produced += (uint64_t)n;
  takeOutput((unsigned long long)n);
  input.cur = in;
  nextCode = (int)(freeEntry - tab);
  nextBits = nBits;
  prevCode = (int)(prev - tab);
  first = special == every;
  return n;
}

GString *LZWStream::getPSFilter(int psLevel, const char *indent) {
  if (psLevel < 2 || pred) {
    return nullptr;
  }
  GString *s = str->getPSFilter(psLevel, indent);
  if (!s) {
    return nullptr;
  }
  s->append(indent)->append("<< ");
  if (!early) {
    s->append("/EarlyChange 0 ");
  }
  s->append(">> /LZWDecode filter\n");
  return s;
}

int LZWStream::isBinary(int /*last*/) { return str->isBinary(1); }
