/*
 * Undoes the row prediction applied before compression, one row at a time. The reading calls serve
 * bytes from predLine, and getNextLine refills it from the source once predIdx reaches the row's
 * end. It reads with getRawChar because the source may be a decoder, as LZWStream is, whose
 * getChar leads back here. Each row starts with pixBytes zero bytes, which stand for the pixel
 * left of the first one and are never delivered.
 */
#include "pdf/filter/StreamPredictor.h"

#include <cstdlib>
#include <cstring>

#include "pdf/stream/Stream.h"
#include "util/gmem.h"

StreamPredictor::StreamPredictor(Stream *strA, int predictorA, int widthA, int nCompsA, int nBitsA)
    : str(strA), predictor(predictorA), width(widthA), nComps(nCompsA), nBits(nBitsA) {
  // The limits keep width * nComps and nVals * nBits within int; 32 components is also the size of
  // prev in tiffUndo.
  if (width <= 0 || nComps < 1 || nComps > 32 || nBits < 1 || nBits > 16 || width >= 2147483647 / nComps ||
      width * nComps >= 2147483640 / nBits) {
    return;
  }
  nVals = width * nComps;
  // Three 4-bit components make 12 bits, so 2 bytes; a pixel smaller than a byte counts as 1.
  pixBytes = (nComps * nBits + 7) >> 3;
  long long bytes = (((long long)nVals * nBits + 7) >> 3) + pixBytes;
  if (bytes > maxRowBytes) {
    return;
  }
  rowBytes = (int)bytes;
  predLine = (unsigned char *)gmalloc(rowBytes);
  prevLine = (unsigned char *)gmalloc(rowBytes);
  reset();
  ok = 1;
}

StreamPredictor::~StreamPredictor() {
  gfree(predLine);
  gfree(prevLine);
}

void StreamPredictor::reset() {
  if (!predLine) {
    return;
  }
  std::memset(predLine, 0, rowBytes);
  // An index at the row's end makes the next read fetch a row; the zeroed line then serves as the
  // row above the first.
  predIdx = rowBytes;
}

int StreamPredictor::lookChar() {
  if (predIdx >= rowBytes && !getNextLine()) {
    return EOF;
  }
  return predLine[predIdx];
}

int StreamPredictor::getChar() {
  if (predIdx >= rowBytes && !getNextLine()) {
    return EOF;
  }
  return predLine[predIdx++];
}

int StreamPredictor::getBlock(char *blk, int size) {
  int n = 0;
  while (n < size) {
    if (predIdx >= rowBytes && !getNextLine()) {
      break;
    }
    int k = rowBytes - predIdx;
    if (k > size - n) {
      k = size - n;
    }
    std::memcpy(blk + n, predLine + predIdx, k);
    predIdx += k;
    n += k;
  }
  return n;
}

int StreamPredictor::getNextLine() {
  int curPred = predictor;
  if (predictor >= 10) {
    int c = str->getRawChar();
    if (c == EOF) {
      return 0;
    }
    // The row's own tag picks the filter, whichever predictor of 10 or more was given: tag 2 gives
    // 12, Up.
    curPred = 10 + c;
  }
  std::memcpy(prevLine, predLine, rowBytes);
  for (int i = pixBytes; i < rowBytes; ++i) {
    int c = str->getRawChar();
    if (c == EOF) {
      if (i == pixBytes) {
        return 0;
      }
      // A short last row keeps the previous row's bytes where data is missing.
      break;
    }
    int left = predLine[i - pixBytes];
    int up = prevLine[i];
    int upLeft = prevLine[i - pixBytes];
    switch (curPred) {
    case 11: // Sub
      c += left;
      break;
    case 12: // Up
      c += up;
      break;
    case 13: // Average
      c += (left + up) >> 1;
      break;
    case 14: { // Paeth
      // With left 10, up 20 and upLeft 15, p is 15 and the distances are 5, 5 and 0, so upLeft is
      // added.
      int p = left + up - upLeft;
      int pa = std::abs(p - left);
      int pb = std::abs(p - up);
      int pc = std::abs(p - upLeft);
      c += (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
      break;
    }
    default: // 10 None, unknown row types
      break;
    }
    predLine[i] = (unsigned char)c;
  }
  if (predictor == 2) {
    tiffUndo();
  }
  predIdx = pixBytes;
  return 1;
}

void StreamPredictor::tiffUndo() {
  if (nBits == 8) {
    for (int i = pixBytes; i < rowBytes; ++i) {
      predLine[i] = (unsigned char)(predLine[i] + predLine[i - nComps]);
    }
    return;
  }
  if (nBits == 16) {
    for (int i = pixBytes; i + 1 < rowBytes; i += 2) {
      int sum =
          ((predLine[i] << 8) | predLine[i + 1]) + ((predLine[i - 2 * nComps] << 8) | predLine[i - 2 * nComps + 1]);
      predLine[i] = (unsigned char)(sum >> 8);
      predLine[i + 1] = (unsigned char)sum;
    }
    return;
  }
  // Any other width: unpack MSB first, add the previous pixel's component,
  // repack; the padding bits of the last byte stay as read.
  const unsigned mask = (1u << nBits) - 1;
  unsigned prev[32] = {0};
  unsigned inBuf = 0, outBuf = 0;
  int inBits = 0, outBits = 0;
  int j = pixBytes, k = pixBytes;
  for (int i = 0; i < width; ++i) {
    for (int kk = 0; kk < nComps; ++kk) {
      while (inBits < nBits) {
        inBuf = (inBuf << 8) | predLine[j++];
        inBits += 8;
      }
      // The mask wraps the sum to the sample width: at 4 bits, 9 + 10 = 19 becomes 3.
      unsigned v = ((inBuf >> (inBits - nBits)) + prev[kk]) & mask;
      inBits -= nBits;
      inBuf &= (1u << inBits) - 1;
      prev[kk] = v;
      outBuf = (outBuf << nBits) | v;
      outBits += nBits;
      while (outBits >= 8) {
        predLine[k++] = (unsigned char)(outBuf >> (outBits - 8));
        outBits -= 8;
        outBuf &= (1u << outBits) - 1;
      }
    }
  }
  if (outBits > 0) {
    // Three 4-bit samples leave 4 bits over, which go into the high half of the last byte while
    // its low 4 bits are kept.
    unsigned keep = predLine[k] & ((1u << (8 - outBits)) - 1);
    predLine[k] = (unsigned char)((outBuf << (8 - outBits)) | keep);
  }
}
