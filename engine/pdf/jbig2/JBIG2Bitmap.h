// Bilevel bitmaps of the JBIG2 decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/jbig2/JBIG2Segment.h"

class JBIG2Bitmap : public JBIG2Segment {
public:
  // Largest bitmap (in data bytes) that stream data may ask for.
  static constexpr int64_t maxDataSize = int64_t(1) << 27;

  // Whether a bitmap of that size may be made: both sides at least 1, and
  // the data within maxDataSize (checked in 64-bit arithmetic).
  static bool validSize(int64_t w, int64_t h);

  // Contents undefined (zero). A size that is not valid gives an empty
  // bitmap (0 x 0) on which every operation is harmless.
  JBIG2Bitmap(unsigned segNumA, int wA, int hA);
  JBIG2Bitmap(unsigned segNumA, const JBIG2Bitmap *bitmap);

  int getType() const override { return jbig2SegBitmap; }

  JBIG2Bitmap *copy() const { return new JBIG2Bitmap(0, this); }
  // w x h window at (x, y); 0 outside this bitmap.
  JBIG2Bitmap *getSlice(unsigned x, unsigned y, unsigned wA, unsigned hA) const;
  void expand(int newH, unsigned pixel);
  void clearToZero();
  void clearToOne();
  int getPixel(int x, int y) const {
    if (x < 0 || x >= w || y < 0 || y >= h) {
      return 0;
    }
    return (data[(size_t)y * line + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  void setPixel(int x, int y) { data[(size_t)y * line + (x >> 3)] |= (uint8_t)(0x80 >> (x & 7)); }
  void duplicateRow(int yDest, int ySrc);
  void combine(const JBIG2Bitmap *bitmap, int x, int y, unsigned combOp);

  bool isEmpty() const { return w == 0; }
  int getWidth() const { return w; }
  int getHeight() const { return h; }
  int getLineSize() const { return line; }
  uint8_t *getDataPtr() { return data.data(); }
  const uint8_t *getDataPtr() const { return data.data(); }
  int getDataSize() const { return h * line; }

private:
  int w = 0, h = 0, line = 0;
  std::vector<uint8_t> data; // h * line bytes, then a guard byte that stays 0
};
