// A font without a font program: its glyphs are solid boxes of a given
// size and coverage, so that glyph drawing can be checked pixel by pixel.
#pragma once

#include <cstring>
#include <vector>

#include "raster/RasterFont.h"
#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterPath.h"
#include "util/gmem.h"

class StubFontFile : public RasterFontFile {
public:
  explicit StubFontFile(int num = 1, int serial = 0)
      : RasterFontFile(new RasterFontFileID(num, 0, serial), nullptr, 1) {}
  RasterFont *makeFont(const double *mat, const double *textMat) override;
};

class StubFont : public RasterFont {
public:
  // Glyph boxes of w x h pixels whose origin lies at (ox, oy) inside the box.
  StubFont(RasterFontFile *file, const double *matA, const double *textMatA, int aaA, int w = 4, int h = 6)
      : RasterFont(file, matA, textMatA, aaA), gw(w), gh(h) {
    xMin = 0;
    yMin = -h;
    xMax = w;
    yMax = 0;
  }
  // Sets the font's glyph box (as a backend would).
  void setBBox(int x0, int y0, int x1, int y1) {
    xMin = x0;
    yMin = y0;
    xMax = x1;
    yMax = y1;
  }
  bool makeGlyph(int c, int xFrac, int yFrac, RasterGlyphBitmap *b) override {
    ++made;
    fracs.push_back(xFrac * 10 + yFrac);
    if (c == missingCode) return false;
    b->x = ox;
    b->y = oy < 0 ? gh : oy;
    b->w = gw;
    b->h = gh;
    b->aa = aa;
    int rowBytes = aa ? gw : (gw + 7) / 8;
    b->data = (unsigned char *)gmallocn(rowBytes, gh);
    memset(b->data, aa ? coverage : 0xff, (size_t)rowBytes * gh);
    if (!aa && gw % 8) {
      // Clear the padding bits of each row.
      for (int r = 0; r < gh; ++r) b->data[r * rowBytes + rowBytes - 1] &= (unsigned char)(0xff << (8 - gw % 8));
    }
    b->freeData = 1;
    return true;
  }
  RasterPath *getGlyphPath(int c) override {
    if (c == missingCode) return nullptr;
    auto *p = new RasterPath();
    p->moveTo(0, 0);
    p->lineTo(pathSize, 0);
    p->lineTo(pathSize, pathSize);
    p->lineTo(0, pathSize);
    p->close();
    return p;
  }
  bool hasGlyph(int c) override { return c != missingCode; }
  bool hasVerticalFractions() const override { return verticalFractions; }

  int gw, gh;
  int ox = 0, oy = -1; // origin inside the bitmap; oy -1: at the bottom
  unsigned char coverage = 255;
  int missingCode = -1;
  double pathSize = 2;
  bool verticalFractions = true;
  int made = 0;
  std::vector<int> fracs;
};

inline RasterFont *StubFontFile::makeFont(const double *mat, const double *textMat) {
  incRefCnt();
  return new StubFont(this, mat, textMat, 1);
}
