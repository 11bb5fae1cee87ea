#pragma once

// A glyph image: anti-aliased glyphs hold one coverage byte a pixel (rows of
// w bytes), monochrome ones one bit a pixel, most significant bit first
// (rows of (w + 7) / 8 bytes); rows run top to bottom. x and y are the
// origin's offset inside the image.
struct RasterGlyphBitmap {
  int x = 0, y = 0;
  int w = 0, h = 0;
  int aa = 0;
  unsigned char *data = nullptr;
  int freeData = 0;
};
