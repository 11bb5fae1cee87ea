// The raster output device's shaded fills, driven as the interpreter drives
// them: every kind of shading is painted and its pixels compared with
// colours the test computes from the shading's geometry and functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

#include "RasterShadingTestUtil.h"
#include "pdf/gfx/GfxState.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"

using namespace shtest;
using rendertest::pixel;

namespace {

// Components run from 0 to 1 and checkPixels scales them by 255. White also stands for the bare
// paper: it is the expected colour wherever an Expect has no colour.
const Rgb01 red = {1, 0, 0}, green = {0, 1, 0}, blue = {0, 0, 1}, white = {1, 1, 1}, black = {0, 0, 0};

// What the shading should show at a user-space point: a colour, or
// nothing (the paper stays), and a region: pixels near a region's border
// are not checked.
struct Expect {
  // Empty means the shading leaves this point alone, which checkPixels then tests against white.
  std::optional<Rgb01> color;
  // Regions are only compared for equality, so the numbers are free labels. Two places that look
  // alike but should not be mixed, such as the bare areas before and after an axial ramp, get
  // different numbers.
  int region;
};

// Checks a grid of pixels: each must show a colour that the shading takes
// within radius pixels of it (pieces are floored to whole pixels and widened
// by one to the left), give or take slack levels (the corners of a piece
// differ by up to 1/64 of the range, 4 levels, and a mesh piece takes one
// corner's colour or their mean). Pixels whose neighbourhood spans two regions are
// skipped. Returns how many were checked.
int checkPixels(ShPage &p, const std::function<Expect(double, double)> &expect, double radius, int slack = 5,
                int step = 5) {
  RasterBitmap *b = p.dev.getBitmap();
  // The count guards the tests themselves. Since border pixels are passed over silently, a wrong
  // expectation could skip nearly all of them and still pass, so callers demand a minimum.
  int checked = 0;
  // With the default step a 200 x 100 page offers 40 x 20 = 800 pixels, so a caller that wants
  // more than 400 asks for over half of the grid to be usable.
  for (int y = 1; y < b->height; y += step) {
    for (int x = 1; x < b->width; x += step) {
      double ux, uy;
      // The expectation works in user space, so the pixel's centre is taken back there first. The
      // offsets below are added to user coordinates and count as pixels because one user unit
      // covers one pixel on these pages.
      pixelCentre(p.s(), x, y, &ux, &uy);
      Expect e = expect(ux, uy);
      bool border = false;
      // The accepted range starts as the colour at the pixel's own centre and widens with each
      // neighbour. For an unpainted pixel it stays at white, because a coloured neighbour would
      // mark the pixel as border.
      Rgb01 lo = e.color ? *e.color : white, hi = lo;
      // Steps of radius / 4 give 9 offsets per axis, 81 samples in all. The 1e-9 keeps the last
      // offset in the loop when the summed steps round to slightly more than radius.
      for (double dy = -radius; dy <= radius + 1e-9; dy += radius / 4) {
        for (double dx = -radius; dx <= radius + 1e-9; dx += radius / 4) {
          Expect n = expect(ux + dx, uy + dy);
          // A change between painted and unpainted counts as a border even when the region numbers
          // agree, so an expectation cannot lose an edge by labelling both sides alike.
          if (n.region != e.region || n.color.has_value() != e.color.has_value()) border = true;
          if (!n.color) continue;
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], (*n.color)[k]);
            hi[k] = std::max(hi[k], (*n.color)[k]);
          }
        }
      }
      // The decision waits until the whole neighbourhood has been sampled, and the pixel is
      // dropped before it is read or counted.
      if (border) continue;
      ++checked;
      rendertest::Rgb px = pixel(&p.dev, x, y);
      int got[3] = {px.r, px.g, px.b};
      for (int k = 0; k < 3; ++k) {
        // A failed pixel is reported and the scan goes on. A fatal assertion could not be used
        // here, since it needs a function returning void. With lo at 0.5 and slack 5 the limit is
        // 127.5 - 5 = 122.5, so 123 is the lowest level that passes.
        EXPECT_TRUE(got[k] >= lo[k] * 255 - slack && got[k] <= hi[k] * 255 + slack)
            << "pixel (" << x << ", " << y << ") component " << k << " is " << got[k] << ", expected " << lo[k] * 255
            << " to " << hi[k] * 255;
      }
    }
  }
  return checked;
}

// A two-colour ramp from C0 to C1 on [0, 1].
std::string ramp(const Rgb01 &a, const Rgb01 &b) {
  // An exponent of 1 makes the function linear, so the tests can compute the expected colour as
  // mix(a, b, t). The text stays well inside 200 characters for the 0 to 1 components used here;
  // snprintf would cut a longer one short.
  char buf[200];
  snprintf(buf, sizeof buf, "<< /FunctionType 2 /Domain [0 1] /C0 [%g %g %g] /C1 [%g %g %g] /N 1 >>", a[0], a[1], a[2],
           b[0], b[1], b[2]);
  return buf;
}

// The largest s in [sLo, sHi] whose circle passes through (px, py) with a
// radius of at least 0, or none.
std::optional<double> radialParameter(const double *c, double px, double py, double sLo, double sHi) {
  // Circle s has centre c0 + s * dc and radius r0 + s * dr. Setting the point's squared distance
  // from that centre equal to the squared radius gives a * s^2 + b * s + cc = 0, with q the point
  // relative to the first centre.
  double qx = px - c[0], qy = py - c[1];
  double dcx = c[3] - c[0], dcy = c[4] - c[1], dr = c[5] - c[2];
  double a = dcx * dcx + dcy * dcy - dr * dr;
  double b = -2 * (qx * dcx + qy * dcy + c[2] * dr);
  double cc = qx * qx + qy * qy - c[2] * c[2];
  std::vector<double> roots;
  // The quadratic term vanishes when the centre moves exactly as fast as the radius changes. For
  // the circles (70, 100, 20) and (110, 100, 60) it is 40^2 - 40^2 = 0, which leaves one root, -cc
  // / b. At their common point (50, 100) b is zero too and no root is taken.
  if (std::fabs(a) < 1e-9) {
    if (std::fabs(b) > 1e-12) roots.push_back(-cc / b);
  } else {
    double disc = b * b - 4 * a * cc;
    // A negative discriminant means that no circle of the family reaches the point, for instance
    // beside the cone that two separate circles span.
    if (disc >= 0) {
      roots.push_back((-b + std::sqrt(disc)) / (2 * a));
      roots.push_back((-b - std::sqrt(disc)) / (2 * a));
    }
  }
  std::optional<double> best;
  for (double s : roots) {
    // Squaring the radius also lets in roots with a negative radius, which are no circles. Going
    // from radius 30 to 0, any s above 1 is such a root, so an extended end adds nothing past the
    // apex.
    if (s < sLo || s > sHi || c[2] + s * dr < 0) continue;
    // Circles are painted in order of rising s, so where two of them cover a point the one with
    // the larger s stays visible.
    if (!best || s > *best) best = s;
  }
  return best;
}

} // namespace

//------------------------------------------------------------------------
// Axial

TEST(RasterOutputDevShading, AxialFollowsTheProjectionOnItsAxis) {
  zztest::EngineParams params;
  struct Case {
    const char *name;
    // Start x, start y, end x, end y of the axis. The values t0 and t1 belong to those two ends,
    // and e0 and e1 say whether the colour goes on beyond them.
    double coords[4];
    double t0, t1;
    bool e0, e1;
  } cases[] = {
      {"no extension", {50, 50, 150, 50}, 0, 1, false, false},
      {"both extended", {50, 50, 150, 50}, 0, 1, true, true},
      {"diagonal, end extended", {20, 10, 180, 90}, 0, 1, false, true},
      {"vertical, start extended", {100, 90, 100, 20}, 0, 1, true, false},
      {"part of the domain", {30, 30, 170, 70}, 0.2, 0.7, true, true},
      {"reversed domain", {50, 50, 150, 50}, 1, 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gfxtest::TestDoc doc;
    char dict[400];
    snprintf(dict, sizeof dict,
             "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [%g %g %g %g] /Domain [%g %g] /Extend [%s %s] "
             "/Function %s >>",
             c.coords[0], c.coords[1], c.coords[2], c.coords[3], c.t0, c.t1, c.e0 ? "true" : "false",
             c.e1 ? "true" : "false", ramp(red, blue).c_str());
    ShadingPtr sh = parseShading(doc, dict);
    // A fatal check, because the shading is dereferenced just below.
    ASSERT_NE(sh, nullptr);
    ShPage p(200, 100);
    EXPECT_EQ(paintShading(&p.dev, p.s(), sh.get()), 1);
    double dx = c.coords[2] - c.coords[0], dy = c.coords[3] - c.coords[1];
    auto expect = [&](double x, double y) -> Expect {
      // The point's projection on the axis as a fraction of its length. For the axis (20, 10) to
      // (180, 90) and the point (100, 50) it is (80 * 160 + 40 * 80) / (160^2 + 80^2) = 16000 /
      // 32000 = 0.5.
      double s = ((x - c.coords[0]) * dx + (y - c.coords[1]) * dy) / (dx * dx + dy * dy);
      if (s < 0 && !c.e0) return {std::nullopt, 0};
      if (s > 1 && !c.e1) return {std::nullopt, 2};
      // Beyond an extended end the colour stays at that end's value. Within the axis s is spread
      // over the domain: from 0.2 to 0.7, s = 0.5 gives t = 0.45, and with the domain reversed s =
      // 0.25 gives t = 0.75. The colour has no jump at s = 0 or 1, so the extensions share region
      // 1 with the ramp.
      double t = s < 0 ? c.t0 : s > 1 ? c.t1 : c.t0 + s * (c.t1 - c.t0);
      return {mix(red, blue, t), 1};
    };
    EXPECT_GT(checkPixels(p, expect, 2.5), 400);
  }
}

// The number of colour changes is taken as the number of bands. Both limits matter: too few would
// show as visible steps, and too many would be wasted work on a short axis.
TEST(RasterOutputDevShading, AxialBandCountFollowsTheAxisLength) {
  zztest::EngineParams params;
  struct Case {
    double length;
    int minBands, maxBands;
  } cases[] = {
      // Neighbouring steps of a black-to-white ramp differ by 1/n of the
      // range: with 128 steps two of them are close (1024), so bands
      // span one or two steps.
      {5, 4, 8},
      {60, 15, 60},
      {300, 64, 128},
  };
  for (const Case &c : cases) {
    gfxtest::TestDoc doc;
    char dict[300];
    snprintf(dict, sizeof dict,
             "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 5 %g 5] /Function << /FunctionType 2 /Domain [0 "
             "1] /C0 [0] /C1 [1] /N 1 >> >>",
             c.length);
    ShadingPtr sh = parseShading(doc, dict);
    // The page is wider than the longest axis, so clipping removes no band of the 300 unit case
    // and the count depends on the axis alone.
    ShPage p(320, 10);
    paintShading(&p.dev, p.s(), sh.get());
    EXPECT_GE(p.dev.colorUpdates, c.minBands) << c.length;
    EXPECT_LE(p.dev.colorUpdates, c.maxBands) << c.length;
  }
}

// The axis ends at x = 40 and the clip begins at x = 60. With no Extend entry both ends stop, so
// the visible part of the page lies wholly past the ramp. The paint call still returns 1, as it
// does for a fill that leaves marks.
TEST(RasterOutputDevShading, AxialBeyondItsEndWithoutExtensionDrawsNothing) {
  zztest::EngineParams params;
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseShading(doc, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 50 40 50] /Function " +
                                        ramp(red, blue) + " >>");
  ShPage p(100, 100);
  rendertest::rectPath(p.s(), 60, 0, 100, 100);
  // The state is clipped first and then the device, both while the rectangle is still the current
  // path. Clearing it any earlier would leave them without the path they clip to.
  p.s()->clip();
  p.dev.clip(p.s());
  p.s()->clearPath();
  EXPECT_EQ(paintShading(&p.dev, p.s(), sh.get()), 1);
  EXPECT_EQ(p.dev.colorUpdates, 0);
  EXPECT_EQ(rendertest::inkBox(&p.dev, 255).count, 0);
}

//------------------------------------------------------------------------
// Radial

TEST(RasterOutputDevShading, RadialFollowsItsCircles) {
  zztest::EngineParams params;
  struct Case {
    const char *name;
    // The first circle's centre x, centre y and radius, then the same for the second, in the order
    // of the Coords entry and of radialParameter.
    double c[6];
    double t0, t1;
    bool e0, e1;
  } cases[] = {
      {"nested, both extended", {100, 100, 15, 100, 100, 80}, 0, 1, true, true},
      {"nested, not extended", {100, 100, 15, 100, 100, 80}, 0, 1, false, false},
      {"nested off centre", {90, 100, 10, 110, 105, 85}, 0, 1, true, true},
      {"shrinking, nested", {100, 100, 80, 100, 100, 15}, 0, 1, true, true},
      // All circles pass through (50, 100): nothing left of it.
      {"touching inside", {70, 100, 20, 110, 100, 60}, 0, 1, true, true},
      {"touching inside, shrinking", {110, 100, 60, 70, 100, 20}, 0, 1, true, true},
      {"touching outside", {60, 100, 20, 140, 100, 60}, 0, 1, true, true},
      {"apart", {50, 100, 10, 150, 100, 30}, 0, 1, false, false},
      {"apart, extended", {60, 90, 15, 140, 110, 25}, 0, 1, true, true},
      {"reversed domain", {100, 100, 15, 100, 100, 80}, 1, 0, false, false},
      {"reversed part of the domain", {60, 100, 20, 140, 100, 40}, 0.9, 0.3, true, false},
      // The start circle a point outside the end circle: nothing past the
      // apex, and the end circle all in the end colour.
      {"apart, from a point", {180, 80, 0, 147, 80, 27}, 0, 1, true, true},
      {"apart, to a point", {60, 100, 30, 100, 100, 0}, 0, 1, true, true},
      // Circles that grow nearly as fast as they move reach the box's edge
      // long after their radius passes its diagonal.
      {"apart, a narrow cone", {150, 100, 0, 110, 100, 35}, 0, 1, true, true},
      {"apart, a narrow cone from a circle", {150, 60, 5, 110, 70, 38}, 0, 1, true, true},
      {"apart, larger than the page", {100, 100, 300, 120, 100, 310}, 0, 1, false, true},
      {"apart, larger than the page, start extended", {120, 100, 310, 100, 100, 300}, 0, 1, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gfxtest::TestDoc doc;
    char dict[400];
    snprintf(dict, sizeof dict,
             "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [%g %g %g %g %g %g] /Domain [%g %g] /Extend [%s %s] "
             "/Function %s >>",
             c.c[0], c.c[1], c.c[2], c.c[3], c.c[4], c.c[5], c.t0, c.t1, c.e0 ? "true" : "false",
             c.e1 ? "true" : "false", ramp(red, blue).c_str());
    ShadingPtr sh = parseShading(doc, dict);
    ASSERT_NE(sh, nullptr);
    ShPage p(200, 200);
    EXPECT_EQ(paintShading(&p.dev, p.s(), sh.get()), 1);
    auto expect = [&](double x, double y) -> Expect {
      // An extended end is given a limit of 1e9 in place of infinity, far more than any s that
      // matters on this page. An end without extension stops at its own circle, s = 0 or s = 1.
      std::optional<double> s = radialParameter(c.c, x, y, c.e0 ? -1e9 : 0, c.e1 ? 1e9 : 1);
      if (!s) return {std::nullopt, 0};
      double t = *s < 0 ? c.t0 : *s > 1 ? c.t1 : c.t0 + *s * (c.t1 - c.t0);
      // The start extension, the main range and the end extension are separate regions, so pixels
      // close to the first or last circle are left out of the comparison.
      return {mix(red, blue, t), *s < 0 ? 1 : *s > 1 ? 3 : 2};
    };
    // The step of 6 thins the larger page: 34 x 34 = 1156 pixels are looked at, and more than 200
    // of them must lie clear of borders.
    EXPECT_GT(checkPixels(p, expect, 2.5, 5, 6), 200);
  }
}

// The main range of a radial shading whose domain runs backwards goes from
// the colour of t0 at the first circle to that of t1 at the last.
TEST(RasterOutputDevShading, RadialReversedDomainRunsAcrossTheRings) {
  zztest::EngineParams params;
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseShading(doc, "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 10 100 100 90] "
                                    "/Domain [1 0] /Function " +
                                        ramp(red, blue) + " >>");
  ShPage p(200, 200);
  paintShading(&p.dev, p.s(), sh.get());
  // Device (100 + r, 100) lies on the circle of s = (r - 10) / 80.
  struct Sample {
    double r;
    Rgb01 color;
  } samples[] = {{13, mix(red, blue, 1 - 3.0 / 80)}, {50, mix(red, blue, 0.5)}, {86, mix(red, blue, 4.0 / 80)}};
  // The samples stay a few pixels inside the rings' limits of 10 and 90. At r = 13, s is 3 / 80,
  // and the reversed domain turns that into t = 1 - 3 / 80, nearly blue. At r = 86, s is 76 / 80
  // and t is 4 / 80, nearly red.
  for (const Sample &s : samples) EXPECT_TRUE(pixelNear(&p.dev, (int)(100 + s.r), 100, s.color, 10)) << s.r;
  EXPECT_TRUE(pixelNear(&p.dev, 100, 100, white, 0)); // inside the first circle: not extended
}

//------------------------------------------------------------------------
// Function-based

TEST(RasterOutputDevShading, FunctionBasedFollowsItsFunction) {
  zztest::EngineParams params;
  gfxtest::TestDoc doc;
  // The program leaves u, v and u * v on the stack, which become red, green and blue: (0.5, 0.25)
  // gives (0.5, 0.25, 0.125). The object is stored before parsing because the shading's dictionary
  // refers to it as {5}.
  doc.setStream(5, "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ 2 copy mul }");
  ShadingPtr sh =
      parseShading(doc, "<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [160 0 0 80 20 10] /Function {5} >>");
  ASSERT_NE(sh, nullptr);
  ShPage p(200, 100);
  EXPECT_EQ(paintShading(&p.dev, p.s(), sh.get()), 1);
  auto expect = [](double x, double y) -> Expect {
    // This undoes the matrix, which puts the unit square at x 20 to 180 and y 10 to 90.
    double u = (x - 20) / 160, v = (y - 10) / 80;
    if (u < 0 || u > 1 || v < 0 || v > 1) return {std::nullopt, 0};
    return {Rgb01{u, v, u * v}, 1};
  };
  EXPECT_GT(checkPixels(p, expect, 2), 400);
  // 4096 is 4^6, as many pieces as six rounds of splitting into four would give.
  EXPECT_LE(p.dev.colorUpdates, 4096);
}

// The function returns the same value everywhere, so the colours never ask for a split and the
// piece count is decided by size alone.
TEST(RasterOutputDevShading, FunctionBasedPieceCounts) {
  zztest::EngineParams params;
  struct Case {
    const char *name;
    const char *matrix;
    int pieces;
  } cases[] = {
      // Equal corners: split once, then four rectangles.
      {"constant", "[50 0 0 50 10 10]", 4},
      // Under 2 x 2 pixels: one rectangle in the centre's colour.
      {"tiny", "[1.5 0 0 1.5 10 10]", 1},
  };
  for (const Case &c : cases) {
    gfxtest::TestDoc doc;
    doc.setStream(5, "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ pop pop 0.25 }");
    ShadingPtr sh = parseShading(doc, std::string("<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix ") + c.matrix +
                                          " /Function {5} >>");
    ShPage p(100, 100);
    paintShading(&p.dev, p.s(), sh.get());
    EXPECT_EQ(p.dev.colorUpdates, c.pieces) << c.name;
    // Column 10 and row 88 cover user x 10 to 11 and y 11 to 12, a spot that both matrices reach:
    // the tiny square ends at 11.5.
    EXPECT_TRUE(pixelNear(&p.dev, 10, 88, {0.25, 0.25, 0.25}, 1)) << c.name;
  }
}

//------------------------------------------------------------------------
// Gouraud-shaded triangles

namespace {

// One corner of a mesh triangle, used both to write the stream and to compute the expected
// colours.
struct Vertex {
  double x, y;
  Rgb01 c; // or t in c[0] with a function
};

// Packs vertices as the mesh dictionaries describe them: an optional flag byte, two 16-bit
// coordinates, then nComps bytes of colour. Decode maps coordinates to 0 to 65535, so the stored
// integer is the user coordinate and x and y must be whole numbers in that range. Flags are either
// empty, as for a lattice, or one per vertex.
std::string triangleData(const std::vector<Vertex> &vs, const std::vector<int> &flags, int nComps) {
  gfxtest::BitWriter w;
  for (size_t i = 0; i < vs.size(); ++i) {
    if (!flags.empty()) w.put(flags[i], 8);
    w.put((unsigned long long)std::lround(vs[i].x), 16);
    w.put((unsigned long long)std::lround(vs[i].y), 16);
    for (int k = 0; k < nComps; ++k) w.put((unsigned long long)std::lround(vs[i].c[k] * 255), 8);
    w.flush();
  }
  return w.data();
}

// Linear interpolation over a triangle; region is the triangle's index
// (borders of 2 pixels skipped) or -1 outside.
Expect inTriangles(const std::vector<std::array<Vertex, 3>> &tris, double x, double y,
                   const std::function<Rgb01(const Rgb01 &)> &map) {
  // The first triangle containing the point decides, so the triangles passed in may share edges
  // but should not overlap.
  for (size_t i = 0; i < tris.size(); ++i) {
    const auto &t = tris[i];
    // Twice the signed area. Dividing by it makes the weights independent of the corners' winding,
    // but the triangle must not be flat. For (20, 10), (180, 10), (20, 90) it is 160 * 80 = 12800,
    // and the point (60, 30) gets b1 = 3200 / 12800 = 0.25, b2 = 0.25 and b0 = 0.5.
    double det = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
    double b1 = ((x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (y - t[0].y)) / det;
    double b2 = ((t[1].x - t[0].x) * (y - t[0].y) - (x - t[0].x) * (t[1].y - t[0].y)) / det;
    double b0 = 1 - b1 - b2;
    if (b0 < 0 || b1 < 0 || b2 < 0) continue;
    Rgb01 c;
    for (int k = 0; k < 3; ++k) c[k] = b0 * t[0].c[k] + b1 * t[1].c[k] + b2 * t[2].c[k];
    // The map is applied after interpolation: a function takes the interpolated parameter, and its
    // results at the corners are not what is blended.
    return {map(c), (int)i};
  }
  return {std::nullopt, -1};
}

// The identity map, for meshes whose vertices carry colours directly.
Rgb01 same(const Rgb01 &c) { return c; }

} // namespace

// Flag 0 starts a new triangle with three vertices of its own. The fourth vertex has flag 1 and
// reuses the last two, so the second triangle is vs[1], vs[2], vs[3] and the pair fills the whole
// rectangle.
TEST(RasterOutputDevShading, FreeFormTrianglesInterpolateTheirVertices) {
  zztest::EngineParams params;
  std::vector<Vertex> vs = {{20, 10, red}, {180, 10, green}, {20, 90, blue}, {180, 90, white}};
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseMeshShading(doc,
                                   "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent "
                                   "8 /BitsPerFlag 8 /Decode [0 65535 0 65535 0 1 0 1 0 1] >>",
                                   triangleData(vs, {0, 0, 0, 1}, 3));
  ASSERT_NE(sh, nullptr);
  ShPage p(200, 100);
  EXPECT_EQ(paintShading(&p.dev, p.s(), sh.get()), 1);
  // Both triangles share the edge from vs[1] to vs[2]. The colour is continuous there, but the
  // region number changes, so a strip along the diagonal is not compared.
  std::vector<std::array<Vertex, 3>> tris = {{vs[0], vs[1], vs[2]}, {vs[1], vs[2], vs[3]}};
  EXPECT_GT(checkPixels(
                p, [&](double x, double y) { return inTriangles(tris, x, y, same); }, 2, 9),
            400);
}

// A lattice carries no flags: VerticesPerRow alone tells how the nine vertices connect. They stand
// at x 20, 100, 180 and y 10, 50, 90, row by row in the order of the grid.
TEST(RasterOutputDevShading, LatticeTrianglesInterpolateTheirVertices) {
  zztest::EngineParams params;
  const Rgb01 grid[3][3] = {{red, green, blue}, {white, black, red}, {blue, white, green}};
  std::vector<Vertex> vs;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) vs.push_back({20.0 + 80 * c, 10.0 + 40 * r, grid[r][c]});
  }
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseMeshShading(doc,
                                   "<< /ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent "
                                   "8 /VerticesPerRow 3 /Decode [0 65535 0 65535 0 1 0 1 0 1] >>",
                                   triangleData(vs, {}, 3));
  ASSERT_NE(sh, nullptr);
  ShPage p(200, 100);
  paintShading(&p.dev, p.s(), sh.get());
  std::vector<std::array<Vertex, 3>> tris;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      // a and b are the cell's first corners in this row and the next. For r = 0, c = 1 they are 1
      // and 4, giving triangles (1, 2, 4) and (2, 4, 5). The diagonal has to run from a + 1 to b,
      // since the other one would give different colours inside the cell.
      int a = r * 3 + c, b = (r + 1) * 3 + c;
      tris.push_back({vs[a], vs[a + 1], vs[b]});
      tris.push_back({vs[a + 1], vs[b], vs[b + 1]});
    }
  }
  EXPECT_GT(checkPixels(
                p, [&](double x, double y) { return inTriangles(tris, x, y, same); }, 2, 9),
            400);
}

TEST(RasterOutputDevShading, TrianglesWithAFunctionMapTheirParameter) {
  zztest::EngineParams params;
  // Only the first component is written, as the parameter t; the zeros merely fill the colour
  // type. The value 0.5 is stored as the byte 128, a shift of half a level that the slack absorbs.
  std::vector<Vertex> vs = {{20, 10, {0, 0, 0}}, {180, 10, {1, 0, 0}}, {20, 90, {0.5, 0, 0}}};
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseMeshShading(doc,
                                   "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent "
                                   "8 /BitsPerFlag 8 /Decode [0 65535 0 65535 0 1] /Function " +
                                       ramp(red, green) + " >>",
                                   triangleData(vs, {0, 0, 0}, 1));
  ASSERT_NE(sh, nullptr);
  ShPage p(200, 100);
  paintShading(&p.dev, p.s(), sh.get());
  std::vector<std::array<Vertex, 3>> tris = {{vs[0], vs[1], vs[2]}};
  auto map = [](const Rgb01 &c) { return mix(red, green, c[0]); };
  EXPECT_GT(checkPixels(
                p, [&](double x, double y) { return inTriangles(tris, x, y, map); }, 2, 9),
            150);
}

TEST(RasterOutputDevShading, CloseVertexColoursPaintOnePiece) {
  zztest::EngineParams params;
  // Components within 1024 / 65536 of each other.
  std::vector<Vertex> vs = {{20, 10, {0.5, 0.5, 0.5}}, {180, 10, {0.51, 0.5, 0.5}}, {20, 90, {0.5, 0.51, 0.5}}};
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseMeshShading(doc,
                                   "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent "
                                   "16 /BitsPerFlag 8 /Decode [0 65535 0 65535 0 1 0 1 0 1] >>",
                                   [&] {
                                     // The stream is built here because triangleData writes 8-bit
                                     // components, while this mesh declares 16 bits.
                                     gfxtest::BitWriter w;
                                     for (const Vertex &v : vs) {
                                       w.put(0, 8);
                                       w.put((unsigned)v.x, 16);
                                       w.put((unsigned)v.y, 16);
                                       for (int k = 0; k < 3; ++k) w.put(std::lround(v.c[k] * 65535), 16);
                                     }
                                     return w.data();
                                   }());
  ASSERT_NE(sh, nullptr);
  ShPage p(200, 100);
  paintShading(&p.dev, p.s(), sh.get());
  EXPECT_EQ(p.dev.colorUpdates, 1);
  // The first vertex's colour everywhere.
  EXPECT_TRUE(pixelNear(&p.dev, 60, 70, {0.5, 0.5, 0.5}, 1));
  // This pixel is close to the second vertex. Its own red of 0.51 would be level 130, outside the
  // tolerance of 1 around 127.5, so the check can tell the two vertices apart.
  EXPECT_TRUE(pixelNear(&p.dev, 150, 88, {0.5, 0.5, 0.5}, 1));
}

//------------------------------------------------------------------------
// Patch meshes

namespace {

// Bilinear colours over a patch on a regular grid (no bulge).
Expect inPatch(const MeshPatch &m, double x, double y, const std::function<Rgb01(const Rgb01 &)> &map) {
  // The position within the patch, each from 0 to 1. In the corner names the first digit follows v
  // and the second follows u, so c01 is the corner at u = 1, v = 0.
  double u = (x - m.x0) / m.w, v = (y - m.y0) / m.h;
  if (u < 0 || u > 1 || v < 0 || v > 1) return {std::nullopt, 0};
  Rgb01 c;
  for (int k = 0; k < 3; ++k) {
    // The four weights add up to 1. In the middle each is 0.25, so corners of 0, 1, 1 and 0.25
    // give 0.5625.
    c[k] = (1 - u) * (1 - v) * m.c00[k] + u * (1 - v) * m.c01[k] + u * v * m.c11[k] + (1 - u) * v * m.c10[k];
  }
  return {map(c), 1};
}

} // namespace

// Type 6 stores only the boundary's control points, while type 7 adds four inner ones. On a
// regular grid both surfaces are the plain rectangle, so one bilinear expectation serves the two
// kinds.
TEST(RasterOutputDevShading, CoonsAndTensorPatchesInterpolateTheirCorners) {
  zztest::EngineParams params;
  for (int kind : {6, 7}) {
    SCOPED_TRACE(kind);
    MeshPatch m{20, 10, 160, 80, red, green, blue, white};
    // The second kind gets another rectangle and other corner colours, so the orientation is
    // tested with a second arrangement.
    if (kind == 7) m = {30, 15, 150, 70, white, blue, black, green};
    gfxtest::TestDoc doc;
    ShadingPtr sh = parseMeshShading(doc, patchMeshDict(kind, "/DeviceRGB", 3), patchMeshData(kind, {m}, 3));
    ASSERT_NE(sh, nullptr);
    ShPage p(200, 100);
    EXPECT_EQ(paintShading(&p.dev, p.s(), sh.get()), 1);
    EXPECT_GT(checkPixels(
                  p, [&](double x, double y) { return inPatch(m, x, y, same); }, 2, 9),
              300);
  }
}

// A curved edge is followed: the edge p00-p03 bulges out by 3/4 of its
// control points' offset at its middle.
TEST(RasterOutputDevShading, PatchFollowsACurvedEdge) {
  zztest::EngineParams params;
  MeshPatch m{40, 40, 120, 40, black, black, black, black, 20};
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseMeshShading(doc, patchMeshDict(6, "/DeviceGray", 1), patchMeshData(6, {m}, 1));
  ShPage p(200, 100);
  paintShading(&p.dev, p.s(), sh.get());
  // User y 40 - 15 = 25 at the middle of the edge: device row 75.
  EXPECT_TRUE(pixelNear(&p.dev, 100, 72, black, 0));
  // Row 72 is user y 27.5, just inside the bulge. Row 78 is y 21.5, which is beyond the curve
  // although still above the control points at y 20: the edge is drawn towards them without
  // reaching them.
  EXPECT_TRUE(pixelNear(&p.dev, 100, 78, white, 0));
  // Near the corners the edge is still close to y 40.
  EXPECT_TRUE(pixelNear(&p.dev, 42, 66, white, 0));
}

// With a function, the corners carry t: the painted colour is the
// function's value, not t read as a colour.
TEST(RasterOutputDevShading, PatchMeshWithAFunctionMapsItsParameter) {
  zztest::EngineParams params;
  for (int kind : {6, 7}) {
    SCOPED_TRACE(kind);
    MeshPatch m{20, 10, 160, 80, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0.25, 0, 0}};
    gfxtest::TestDoc doc;
    ShadingPtr sh = parseMeshShading(doc, patchMeshDict(kind, "/DeviceRGB", 1, "/Function " + ramp(red, blue)),
                                     patchMeshData(kind, {m}, 1));
    ASSERT_NE(sh, nullptr);
    ShPage p(200, 100);
    paintShading(&p.dev, p.s(), sh.get());
    auto map = [](const Rgb01 &c) { return mix(red, blue, c[0]); };
    EXPECT_GT(checkPixels(
                  p, [&](double x, double y) { return inPatch(m, x, y, map); }, 2, 9),
              300);
    // The right end is blue.
    EXPECT_TRUE(pixelNear(&p.dev, 175, 50, blue, 12));
  }
}

// 200 patches start at depth 3: never-close corners give 4^3 pieces each.
TEST(RasterOutputDevShading, LargeMeshesAreRefinedLess) {
  zztest::EngineParams params;
  std::vector<MeshPatch> patches;
  // The patches tile the 400 x 200 page, 20 to a row and 10 rows high; patch 25 sits at (100, 20).
  // All of them lie on the page, so the exact count below loses none to clipping.
  for (int i = 0; i < 200; ++i)
    patches.push_back({20.0 * (i % 20), 20.0 * (i / 20), 20, 20, black, white, black, white});
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseMeshShading(doc, patchMeshDict(6, "/DeviceGray", 1), patchMeshData(6, patches, 1));
  ASSERT_NE(sh, nullptr);
  ShPage p(400, 200);
  paintShading(&p.dev, p.s(), sh.get());
  EXPECT_EQ(p.dev.colorUpdates, 200 * 64);
}

//------------------------------------------------------------------------
// The frame common to all shaded fills

// With fill alpha 0.5, or a blend mode other than Normal, the overlapping
// pieces go into a group painted once: every pixel is blended once.
TEST(RasterOutputDevShading, TranslucentShadingIsPaintedOnceThroughAGroup) {
  zztest::EngineParams params;
  const Rgb01 gray = {0.5, 0.5, 0.5};
  struct Case {
    const char *name;
    double alpha;
    GfxBlendMode blend;
    // Both cases should end at 127.5 on white paper: black at half alpha gives 0.5 * 255, and so
    // does gray multiplied with white. A pixel blended twice would drop to about 64, which makes
    // overlapping pieces easy to see.
    Rgb01 color;
  } cases[] = {{"half alpha", 0.5, gfxBlendNormal, black}, {"multiply", 1, gfxBlendMultiply, gray}};
  for (const Case &c : cases) {
    gfxtest::TestDoc doc;
    std::vector<ShadingPtr> shadings;
    // Start and end colours are equal, so the ramp is flat and any unevenness on the page comes
    // from blending.
    shadings.push_back(parseShading(doc, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 100] /Extend "
                                         "[true true] /Function " +
                                             ramp(c.color, c.color) + " >>"));
    shadings.push_back(parseShading(doc, "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 40] "
                                         "/Extend [true true] /Function " +
                                             ramp(c.color, c.color) + " >>"));
    for (ShadingPtr &sh : shadings) {
      SCOPED_TRACE(c.name);
      ShPage p(100, 100);
      RasterBitmap *page = p.dev.getBitmap();
      p.s()->setFillOpacity(c.alpha);
      // The device takes over the opacity and blend mode when its update methods are called with
      // the state, so each update follows the setter it depends on.
      p.dev.updateFillOpacity(p.s());
      p.s()->setBlendMode(c.blend);
      p.dev.updateBlendMode(p.s());
      paintShading(&p.dev, p.s(), sh.get());
      // Once the fill returns, the page's own bitmap must be the drawing target again and the fill
      // alpha must be back at the caller's value, or later drawing would go wrong.
      EXPECT_EQ(p.dev.getBitmap(), page);
      EXPECT_EQ(p.dev.getRaster()->getFillAlpha(), c.alpha);
      p.dev.endPage();
      for (int y = 0; y < 100; y += 3) {
        for (int x = 0; x < 100; x += 3) ASSERT_NEAR(pixel(&p.dev, x, y).r, 127.5, 1) << x << "," << y;
      }
    }
  }
}

// Under an anti-aliased clip path the pieces go into a group whose edge is
// smoothed when it is painted.
TEST(RasterOutputDevShading, ComplexClipIsSmoothedThroughAGroup) {
  zztest::EngineParams params;
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseShading(doc, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true "
                                    "true] /Function " +
                                        ramp(black, black) + " >>");
  ShPage p(100, 100, 1);
  p.s()->clearPath();
  // A diamond: its slanting sides cut through pixels, which a rectangle aligned to whole pixels
  // would not do.
  p.s()->moveTo(50, 10);
  p.s()->lineTo(90, 50);
  p.s()->lineTo(50, 90);
  p.s()->lineTo(10, 50);
  p.s()->closePath();
  p.s()->clip();
  p.dev.clip(p.s());
  p.s()->clearPath();
  paintShading(&p.dev, p.s(), sh.get());
  p.dev.endPage();
  int partial = 0;
  for (int x = 0; x < 100; ++x) {
    int r = pixel(&p.dev, x, 50).r;
    // Black paint on white paper leaves only 0 and 255 unless a pixel is partly covered. Row 50
    // meets the clip once near its left corner and once near its right, hence the minimum of two.
    if (r != 0 && r != 255) ++partial;
  }
  EXPECT_GE(partial, 2);
  EXPECT_EQ(pixel(&p.dev, 50, 50).r, 0);
  EXPECT_EQ(pixel(&p.dev, 5, 5).r, 255);
}

TEST(RasterOutputDevShading, InvisibleClipDrawsNothing) {
  zztest::EngineParams params;
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseShading(doc, "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 40] /Function " +
                                        ramp(red, blue) + " >>");
  ShPage p(100, 100);
  // The minimum of 1 lies above the maximum of 0 on both axes, so the clip box is empty.
  p.s()->setClipBBox(1, 1, 0, 0);
  EXPECT_EQ(paintShading(&p.dev, p.s(), sh.get()), 1);
  EXPECT_EQ(p.dev.colorUpdates, 0);
}

namespace {
// Counts how often the device asks whether to stop and says yes after limit calls. It is passed as
// a plain function and a data pointer, so it must stay alive as long as the fill may ask.
struct AbortAfter {
  int limit;
  int calls = 0;
  static int check(void *data) {
    auto *a = static_cast<AbortAfter *>(data);
    // The count goes up before the comparison: with a limit of 30, calls 1 to 30 answer no and
    // call 31 answers yes.
    return ++a->calls > a->limit;
  }
};
} // namespace

// An abort stops the remaining pieces (patches, bands, triangles); a group
// begun for the fill is still ended and painted.
TEST(RasterOutputDevShading, AbortStopsTheFillAndEndsItsGroup) {
  zztest::EngineParams params;
  std::vector<MeshPatch> patches;
  for (int i = 0; i < 200; ++i)
    patches.push_back({20.0 * (i % 20), 20.0 * (i / 20), 20, 20, black, white, black, white});
  gfxtest::TestDoc doc;
  std::vector<ShadingPtr> shadings;
  shadings.push_back(parseMeshShading(doc, patchMeshDict(6, "/DeviceGray", 1), patchMeshData(6, patches, 1)));
  shadings.push_back(parseShading(doc, "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [200 100 5 200 100 95] "
                                       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"));
  shadings.push_back(parseShading(doc, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 400 0] "
                                       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"));
  for (ShadingPtr &sh : shadings) {
    ASSERT_NE(sh, nullptr);
    ShPage p(400, 200);
    AbortAfter abort{30};
    p.dev.setAbortCheck(&AbortAfter::check, &abort);
    RasterBitmap *page = p.dev.getBitmap();
    // Half alpha sends the fill through a group, so that stopping early has something to clean up.
    p.s()->setFillOpacity(0.5);
    p.dev.updateFillOpacity(p.s());
    EXPECT_EQ(paintShading(&p.dev, p.s(), sh.get()), 1);
    EXPECT_EQ(p.dev.getBitmap(), page);
    // At most 31 pieces, and the group's own colour set-up.
    EXPECT_LE(p.dev.colorUpdates, 32);
    // Exact equality shows that the fill asks no further once it has been told to stop.
    EXPECT_EQ(abort.calls, abort.limit + 1);
    // Something was drawn before the stop.
    EXPECT_GT(rendertest::inkBox(&p.dev, 250).count, 0);
  }
}

// Geometry far beyond the page, and meshes that would refine without end,
// draw what they can in bounded time.
TEST(RasterOutputDevShading, MalformedGeometryDrawsSafely) {
  zztest::EngineParams params;
  gfxtest::TestDoc doc;
  // The mean of the two inputs, which stays within the declared range over the whole domain.
  doc.setStream(5, "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add 0.5 mul }");
  const std::string gray = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  std::vector<ShadingPtr> shadings;
  // Coordinates of 1e300 are valid doubles, but their squares overflow, so the squared axis length
  // becomes infinite.
  shadings.push_back(parseShading(doc, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [-1e300 0 1e300 1] "
                                       "/Extend [true true] /Function " +
                                           gray + " >>"));
  // Here the difference between the ends already overflows: 1e308 - (-1e308) is past the largest
  // double.
  shadings.push_back(parseShading(doc, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [1e308 1e308 -1e308 -1e308] "
                                       "/Function " +
                                           gray + " >>"));
  shadings.push_back(parseShading(doc, "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 50 1e300] "
                                       "/Extend [true true] /Function " +
                                           gray + " >>"));
  shadings.push_back(parseShading(doc, "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [-1e300 50 1 1e300 50 2] "
                                       "/Extend [true true] /Function " +
                                           gray + " >>"));
  // The opposite extreme: the squares of 1e-300 underflow to zero, so two distinct circles look
  // identical to a formula that uses squared distances.
  shadings.push_back(parseShading(doc, "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1e-300 1e-300 0 0] "
                                       "/Extend [true true] /Function " +
                                           gray + " >>"));
  shadings.push_back(
      parseShading(doc, "<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [1e300 0 0 1e300 0 0] /Function {5} >>"));
  // All four coefficients are equal, so the matrix flattens the plane onto a line and has no
  // inverse, and the products in its determinant overflow as well.
  shadings.push_back(parseShading(doc,
                                  "<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [1e308 1e308 1e308 1e308 0 0] "
                                  "/Function {5} >>"));
  gfxtest::BitWriter tri;
  for (int v = 0; v < 3; ++v) {
    tri.put(0, 8);
    // Decode turns the integer 0 into -1e308 and the largest one into 1e308, so the sides of the
    // triangle are longer than a double can hold.
    tri.put(v == 1 ? 0xffffffffu : 0, 32);
    tri.put(v == 2 ? 0xffffffffu : 0, 32);
    tri.put(v * 100, 8);
  }
  shadings.push_back(parseMeshShading(doc,
                                      "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 32 "
                                      "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [-1e308 1e308 -1e308 1e308 0 1] >>",
                                      tri.data()));
  // Only a tiny corner of this patch falls on the 100 x 100 page, while its corner colours never
  // get close enough to end the splitting.
  MeshPatch wide{0, 0, 60000, 60000, black, white, black, white};
  shadings.push_back(parseMeshShading(doc, patchMeshDict(6, "/DeviceGray", 1), patchMeshData(6, {wide}, 1)));
  for (size_t i = 0; i < shadings.size(); ++i) {
    ASSERT_NE(shadings[i], nullptr) << i;
    ShPage p(100, 100);
    EXPECT_EQ(paintShading(&p.dev, p.s(), shadings[i].get()), 1) << i;
    // The limit on pieces keeps the time bounded, and the return value of 1 shows that none of
    // these shadings is turned down.
    EXPECT_LE(p.dev.colorUpdates, 5000) << i;
  }
}

TEST(RasterOutputDevShading, RefinementStopsAtThePieceBudget) {
  zztest::EngineParams params;
  // 50 page-sized triangles whose corners are never close.
  std::vector<Vertex> vs;
  std::vector<int> flags;
  for (int i = 0; i < 50; ++i) {
    vs.push_back({0, 0, black});
    vs.push_back({200, 0, white});
    vs.push_back({0, 100, black});
    // Flag 0 throughout makes the triangles independent, with 150 vertices for 50 triangles.
    flags.insert(flags.end(), {0, 0, 0});
  }
  gfxtest::TestDoc doc;
  ShadingPtr sh = parseMeshShading(doc,
                                   "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent "
                                   "8 /BitsPerFlag 8 /Decode [0 65535 0 65535 0 1 0 1 0 1] >>",
                                   triangleData(vs, flags, 3));
  ASSERT_NE(sh, nullptr);
  ShPage whole(200, 100), cut(200, 100);
  // Only the second page gets the small budget. The first keeps its default and serves as the
  // comparison.
  cut.dev.setMaxShadingPieces(1000);
  paintShading(&whole.dev, whole.s(), sh.get());
  paintShading(&cut.dev, cut.s(), sh.get());
  // Without the small budget this mesh takes over 1000 pieces per triangle on average. That gap is
  // what makes the limit of 1074 below a real test of the budget.
  EXPECT_GT(whole.dev.colorUpdates, 50 * 1000);
  // The budget, the triangles left, and the pieces of the one being split.
  EXPECT_GE(cut.dev.colorUpdates, 1000);
  EXPECT_LE(cut.dev.colorUpdates, 1000 + 50 + 4 * 6);
}
