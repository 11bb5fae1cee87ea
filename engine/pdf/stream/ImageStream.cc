#include "pdf/stream/ImageStream.h"

#include "pdf/stream/Stream.h"
#include "util/gmem.h"

ImageStream::ImageStream(Stream *strA, int widthA, int nCompsA, int nBitsA)
    : str(strA), width(widthA), nComps(nCompsA), nBits(nBitsA) {
  // Sizes that overflow 32 bits leave the reader invalid: it yields no line
  // rather than allocating by file data.
  if (width <= 0 || nComps <= 0 || nBits <= 0 || nBits > 16 || width > 2147483647 / nComps) {
    return;
  }
  nVals = width * nComps;
  if (nVals > 2147483647 / nBits - 7) {
    return;
  }
  int imgLineSize = nVals;
  if (nBits == 1) {
    if (nVals > 2147483647 - 7) {
      return;
    }
    imgLineSize = (nVals + 7) & ~7;
  }
  if (imgLineSize > maxLineBytes) {
    return;
  }
  inputLineSize = (nVals * nBits + 7) >> 3;
  inputLine = (unsigned char *)gmallocn(inputLineSize, 1);
  imgLine = nBits == 8 ? inputLine : (unsigned char *)gmallocn(imgLineSize, 1);
  imgIdx = nVals;
}

ImageStream::~ImageStream() {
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
  if (str->getBlock((char *)inputLine, inputLineSize) != inputLineSize) {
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
      imgLine[i] = inputLine[2 * i];
    }
  } else {
    const unsigned mask = (1u << nBits) - 1;
    unsigned buf = 0;
    int bits = 0;
    unsigned char *p = inputLine;
    for (int i = 0; i < nVals; ++i) {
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

void ImageStream::skipLine() {
  if (inputLineSize > 0) {
    str->getBlock((char *)inputLine, inputLineSize);
  }
}
