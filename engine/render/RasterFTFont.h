// A FreeType face at one font matrix: glyph bitmaps (anti-aliased or one
// bit a pixel) and glyph outlines as rasteriser paths.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include "raster/RasterFont.h"

class RasterFTFontFile;

class RasterFTFont : public RasterFont {
public:
  // Takes one reference of the file over.
  RasterFTFont(RasterFTFontFile *fontFileA, const double *matA, const double *textMatA);
  ~RasterFTFont() override;

  void getGlyphKey(int c, int xFrac, int yFrac, RasterGlyphCacheKey *key) override;
  // Only horizontal positions count: the vertical fraction is dropped.
  bool getGlyph(int c, int xFrac, int yFrac, RasterGlyphBitmap *bitmap) override;
  bool makeGlyph(int c, int xFrac, int yFrac, RasterGlyphBitmap *bitmap) override;
  RasterPath *getGlyphPath(int c) override;
  bool hasGlyph(int c) override;
  bool hasVerticalFractions() const override { return false; }

  int getSize() const { return size; }
  double getTextScale() const { return textScale; }

  // Largest glyph bitmap side and pixel count that is copied out.
  static constexpr int maxGlyphSide = 16384;
  static constexpr long long maxGlyphPixels = 1 << 24;

private:
  // Glyph loading flags for this font's kind and origin.
  int loadFlags() const;

  FT_Matrix matrix;
  FT_Matrix textMatrix;
  double textScale;
  int size;
};
