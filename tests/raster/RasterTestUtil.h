/*
 * Lets a test draw into memory and compare the picture as text. A test draws through a Canvas's
 * raster, for instance with a path from rectPath, then reads the shared bitmap back with gray or
 * art; joinRows turns art's rows into one string.
 */
#pragma once

#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterPath.h"
#include <memory>
#include <string>
#include <vector>

// A bitmap and a rasteriser on it, cleared to white (alpha 255 when present).
struct Canvas {
  std::unique_ptr<RasterBitmap> bitmap;
  // Holds a bare pointer to the bitmap, so it is declared second: members are destroyed in reverse
  // order, and the raster goes first.
  std::unique_ptr<Raster> raster;
  Canvas(int w, int h, RasterColorMode mode, bool aa, bool alpha = false) {
    bitmap = std::make_unique<RasterBitmap>(w, h, 1, mode, alpha ? 1 : 0, 1);
    raster = std::make_unique<Raster>(bitmap.get(), aa ? 1 : 0, (RasterScreenParams *)nullptr);
    unsigned char white[3] = {255, 255, 255};
    raster->clear(white, 255);
  }
  // Gray (first component) of pixel (x, y).
  int gray(int x, int y) {
    unsigned char p[3] = {0, 0, 0};
    bitmap->getPixel(x, y, p);
    return p[0];
  }
  // One char per pixel: '#' black, '.' white, '+' anything between.
  std::vector<std::string> art() {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap->height; ++y) {
      std::string r;
      for (int x = 0; x < bitmap->width; ++x) {
        int g = gray(x, y);
        // Just the exact ends count: a gray of 254 already gives '+'.
        r += g == 0 ? '#' : g == 255 ? '.' : '+';
      }
      rows.push_back(r);
    }
    return rows;
  }
};

inline std::unique_ptr<RasterPath> rectPath(double x0, double y0, double x1, double y1) {
  auto p = std::make_unique<RasterPath>();
  p->moveTo(x0, y0);
  p->lineTo(x1, y0);
  p->lineTo(x1, y1);
  p->lineTo(x0, y1);
  p->close();
  return p;
}

inline std::string joinRows(const std::vector<std::string> &rows) {
  std::string s;
  // The last row gets a line break too: rows "#." and ".#" give six characters.
  for (auto &r : rows) s += r + "\n";
  return s;
}
