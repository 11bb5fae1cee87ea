// zzplat draw writes its scene as a bitmap and as a PDF through Cairo's PDF
// surface; our engine renders that PDF at the bitmap's resolution and the two
// must agree: anti-aliasing and glyph rasterisation may differ, shapes,
// colours and text positions may not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "TempDir.h"
#include "platform/base/FileManager.h"
#include "platform/graphics/ImageSource.h"

using namespace plat;

namespace {

// Tolerances, in 8-bit levels and device pixels.
constexpr int flatLevels = 6;          // inside shapes: colours must match
constexpr int blurredLevels = 48;      // after a 3 × 3 blur, a pixel may differ this much …
constexpr double blurredShare = 0.003; // … in at most this share of the pixels
constexpr double meanLevels = 1.0;     // mean difference over the whole page
// The engine hints glyphs, Pango here does not: at 16 points and scale 1 a
// line of text comes out up to 2 pixels wider.
constexpr int inkPixels = 2;     // text ink box edges may move this far
constexpr double inkLevels = 12; // mean ink of a 16 × 16 point text cell may differ this much

struct Rgb {
  int r, g, b;
};

// The picture flattened onto white paper.
std::vector<Rgb> onWhite(const Image &image) {
  std::vector<Rgb> out;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      std::uint32_t p = image.pixel(x, y);
      int a = p >> 24;
      out.push_back({int((p >> 16) & 0xff) + 255 - a, int((p >> 8) & 0xff) + 255 - a, int(p & 0xff) + 255 - a});
    }
  }
  return out;
}

int diff(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

std::vector<Rgb> blurred(const std::vector<Rgb> &p, int w, int h) {
  std::vector<Rgb> out(p.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int r = 0, g = 0, b = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
          const Rgb &q = p[std::size_t(yy) * w + xx];
          r += q.r, g += q.g, b += q.b, ++n;
        }
      }
      out[std::size_t(y) * w + x] = {r / n, g / n, b / n};
    }
  }
  return out;
}

// The box of dark pixels (text ink) inside a region, in device pixels.
Rect ink(const std::vector<Rgb> &p, int w, Rect region) {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  for (int y = int(region.minY()); y < int(region.maxY()); ++y) {
    for (int x = int(region.minX()); x < int(region.maxX()); ++x) {
      if (p[std::size_t(y) * w + x].r < 128)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

ImageRef readPng(const std::string &path) {
  std::string error;
  std::optional<std::string> bytes = FileManager::read(path, 64u << 20, &error);
  if (!bytes) return nullptr;
  return Image::decode(*bytes, 0, &error);
}

TEST(ZzplatDraw, ThePdfRendersLikeTheBitmap) {
  zztest::TempDir dir;
  for (int scale : {1, 2}) {
    std::string png = dir.file("scene.png"), pdf = dir.file("scene.pdf"), rendered = dir.file("rendered.png");
    std::string draw = std::string(ZZPLAT) + " draw " + png + " --scale " + std::to_string(scale) + " --pdf " + pdf;
    ASSERT_EQ(std::system(draw.c_str()), 0) << draw;
    std::string render =
        std::string(ZZPDF) + " render " + pdf + " -o " + rendered + " -r " + std::to_string(72 * scale);
    ASSERT_EQ(std::system(render.c_str()), 0) << render;
    ImageRef a = readPng(png), b = readPng(rendered);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->pixelWidth(), b->pixelWidth());
    ASSERT_EQ(a->pixelHeight(), b->pixelHeight());
    int w = a->pixelWidth(), h = a->pixelHeight();
    std::vector<Rgb> pa = onWhite(*a), pb = onWhite(*b);

    // Flat colours: the middle of each shape the scene paints (points).
    const Point flat[] = {{18, 18}, {34, 34}, {62, 18}, {78, 34}, {342, 64}, {380, 64}, {44, 254}, {52, 254}};
    for (Point p : flat) {
      std::size_t i = std::size_t(p.y * scale) * w + std::size_t(p.x * scale);
      EXPECT_LE(diff(pa[i], pb[i]), flatLevels) << "at " << p.x << "," << p.y << " scale " << scale;
    }
    // Every blend cell's overlap: 7 to a row, 44 points apart, overlap at (+21, +21).
    for (int n = 0; n < 27; ++n) {
      double x = 10 + (n % 7) * 44 + 21, y = 10 + (n / 7) * 44 + 21;
      std::size_t i = std::size_t(y * scale) * w + std::size_t(x * scale);
      EXPECT_LE(diff(pa[i], pb[i]), flatLevels) << "blend cell " << n << " scale " << scale;
    }

    // Outside the text, after a 3 × 3 blur that evens out anti-aliasing.
    Rect text{100.0 * scale, 240.0 * scale, 250.0 * scale, 60.0 * scale};
    std::vector<Rgb> ba = blurred(pa, w, h), bb = blurred(pb, w, h);
    std::size_t far = 0, counted = 0;
    double sum = 0;
    for (std::size_t i = 0; i < ba.size(); ++i) {
      if (text.contains({double(i % w), double(i / w)})) continue;
      ++counted;
      far += diff(ba[i], bb[i]) > blurredLevels;
      sum += diff(pa[i], pb[i]);
    }
    EXPECT_LE(double(far) / counted, blurredShare) << far << " pixels, scale " << scale;
    EXPECT_LE(sum / counted, meanLevels) << "scale " << scale;

    // Text: glyphs are rasterised differently, so compare where the ink lies:
    // its box, and its amount in cells of 16 × 16 points.
    Rect ia = ink(pa, w, text), ib = ink(pb, w, text);
    EXPECT_NEAR(ia.minX(), ib.minX(), inkPixels) << "scale " << scale;
    EXPECT_NEAR(ia.minY(), ib.minY(), inkPixels) << "scale " << scale;
    EXPECT_NEAR(ia.maxX(), ib.maxX(), inkPixels) << "scale " << scale;
    EXPECT_NEAR(ia.maxY(), ib.maxY(), inkPixels) << "scale " << scale;
    int c = 16 * scale;
    for (int y = int(text.minY()); y + c <= int(text.maxY()); y += c) {
      for (int x = int(text.minX()); x + c <= int(text.maxX()); x += c) {
        double da = 0, db = 0;
        for (int j = 0; j < c; ++j) {
          for (int i = 0; i < c; ++i) {
            std::size_t k = std::size_t(y + j) * w + x + i;
            da += 255 - pa[k].r, db += 255 - pb[k].r;
          }
        }
        EXPECT_LE(std::fabs(da - db) / (c * c), inkLevels) << "text cell at " << x << "," << y << " scale " << scale;
      }
    }
  }
}

} // namespace
