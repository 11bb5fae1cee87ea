/*
 * Turns the packed samples of a source stream into lines of one byte per sample. The constructor
 * checks the sizes and allocates the line buffers. getLine then reads and unpacks one stored line
 * into imgLine, or hands over to getSampledLine when only some pixels are wanted. getPixel serves
 * pixels out of imgLine and calls getLine when they run out, so a returned line holds only until
 * the next read. reset rewinds the source and must not be skipped when reading again from the
 * start.
 */
#include "pdf/stream/ImageStream.h"

#include "pdf/stream/Stream.h"
#include "util/gmem.h"

#include <algorithm>

ImageStream::ImageStream(Stream *strA, int widthA, int nCompsA, int nBitsA, int xStepA)
    : str(strA), width(widthA), nComps(nCompsA), nBits(nBitsA), xStep(xStepA < 1 ? 1 : xStepA) {
  // Sizes that overflow 32 bits leave the reader invalid: it yields no line
  // rather than allocating by file data.
  if (width <= 0 || nComps <= 0 || nComps > 32 || nBits <= 0 || nBits > 16) {
    return;
  }
  // Samples that may share bytes with the next are read whole lines at a time.
  if (nBits != 16 && 8 % nBits) xStep = 1;
  // Rounded up, so a last partial step still gives a pixel: width 10 with step 4 gives 3.
  outWidth = (int)(((long long)width + xStep - 1) / xStep);
  if (outWidth > 2147483647 / nComps) {
    return;
  }
  nVals = outWidth * nComps;
  if (nVals > 2147483647 - 7) {
    return;
  }
  // One-bit lines are unpacked eight samples at a time, so the buffer is rounded up: 10 values
  // need 16 bytes.
  int imgLineSize = nBits == 1 ? (nVals + 7) & ~7 : nVals;
  if (imgLineSize > maxLineBytes) {
    return;
  }
  const long long storedLine = ((long long)width * nComps * nBits + 7) >> 3;
  if (xStep == 1) {
    inputLineSize = storedLine;
    inputLine = (unsigned char *)gmallocn((int)inputLineSize, 1);
    imgLine = nBits == 8 ? inputLine : (unsigned char *)gmallocn(imgLineSize, 1);
  } else {
    inputLineSize = storedLine;
    // 16-bit samples keep both bytes, as an unsampled line does.
    inputLine = (unsigned char *)gmallocn(nBits == 16 ? 2 * nVals : 1, 1);
    imgLine = (unsigned char *)gmallocn(imgLineSize, 1);
  }
  // Marks the line as used up, so the first getPixel fetches one.
  imgIdx = nVals;
}

ImageStream::~ImageStream() {
  // With 8-bit samples both pointers are the same buffer, which must be freed once.
  if (imgLine != inputLine) {
    gfree(imgLine);
  }
  gfree(inputLine);
}

void ImageStream::reset() {
  str->reset();
  imgIdx = nVals;
}

void ImageStream::close() { str->close(); }

int ImageStream::getPixel(unsigned char *pix) {
  if (imgIdx >= nVals) {
    if (!getLine()) {
      return 0;
    }
    imgIdx = 0;
  }
  for (int i = 0; i < nComps; ++i) {
    pix[i] = imgLine[imgIdx++];
  }
  return 1;
}

unsigned char *ImageStream::getLine() {
  if (inputLineSize <= 0) {
    return nullptr;
  }
  if (xStep > 1) {
    unsigned char *line = getSampledLine();
    ended = ended || !line;
    return line;
  }
  if (str->getBlock((char *)inputLine, (int)inputLineSize) != inputLineSize) {
    ended = true;
    return nullptr;
  }
  if (nBits == 1) {
    unsigned char *p = inputLine;
    for (int i = 0; i < nVals; i += 8) {
      int c = *p++;
      for (int k = 0; k < 8; ++k) {
        imgLine[i + k] = (unsigned char)((c >> (7 - k)) & 1);
      }
    }
  } else if (nBits == 8) {
    // imgLine is inputLine
  } else if (nBits == 16) {
    for (int i = 0; i < nVals; ++i) {
      // The high byte comes first and is the one kept.
      imgLine[i] = inputLine[2 * i];
    }
  } else {
    const unsigned mask = (1u << nBits) - 1;
    unsigned buf = 0;
    int bits = 0;
    unsigned char *p = inputLine;
    for (int i = 0; i < nVals; ++i) {
      // With 5-bit samples, the first byte gives one sample and leaves 3 bits; the next byte makes
      // 11, enough for two more.
      while (bits < nBits) {
        buf = (buf << 8) | *p++;
        bits += 8;
      }
      imgLine[i] = (unsigned char)((buf >> (bits - nBits)) & mask);
      bits -= nBits;
      buf &= (1u << bits) - 1;
    }
  }
  return imgLine;
}

unsigned char *ImageStream::getSampledLine() {
  const int pieceBytes = 1 << 16;
  if (piece.empty()) piece.resize(pieceBytes);
  long long pieceStart = 0, pieceEnd = 0; // bytes of the stored line in piece
  // Reads up to and including byte b of the stored line; false when the data
  // end before it.
  auto reach = [&](long long b) {
    // Pieces only move forward, so callers must ask for bytes in rising order.
    while (b >= pieceEnd) {
      int n = (int)std::min<long long>(pieceBytes, inputLineSize - pieceEnd);
      if (n <= 0 || str->getBlock((char *)piece.data(), n) != n) return false;
      pieceStart = pieceEnd;
      pieceEnd += n;
    }
    return true;
  };
  const unsigned mask = nBits >= 8 ? 0xff : (1u << nBits) - 1;
  for (int j = 0, k = 0; j < outWidth; ++j) {
    // The middle pixel of the step, held inside the line: width 10 with step 4 picks 2, 6 and 9.
    const long long px = std::min<long long>((long long)j * xStep + xStep / 2, width - 1);
    for (int c = 0; c < nComps; ++c, ++k) {
      const long long bit = (px * nComps + c) * nBits;
      const long long byte = bit >> 3;
      if (!reach(byte)) return nullptr;
      // Copied out now, because reaching the next byte may replace the piece.
      const unsigned char hi = piece[byte - pieceStart];
      if (nBits == 16) {
        if (!reach(byte + 1)) return nullptr;
        inputLine[2 * k] = hi;
        inputLine[2 * k + 1] = piece[byte + 1 - pieceStart];
        imgLine[k] = hi;
      } else if (nBits == 8) {
        imgLine[k] = hi;
      } else {
        // For 2-bit samples at bit 12, the shift is 8 - 2 - 4 = 2.
        imgLine[k] = (unsigned char)((hi >> (8 - nBits - (bit & 7))) & mask);
      }
    }
  }
  // The rest of the stored line.
  if (pieceEnd < inputLineSize && !reach(inputLineSize - 1)) return nullptr;
  return imgLine;
}

void ImageStream::skipLine() {
  if (inputLineSize <= 0) return;
  if (xStep > 1) {
    // inputLine is too small for a whole stored line here, so it is passed over in pieces.
    getSampledLine();
    return;
  }
  str->getBlock((char *)inputLine, (int)inputLineSize);
}
