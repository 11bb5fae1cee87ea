// Transparency through the raster output device: the sixteen blend modes
// against the blend formulas computed here in floating point, isolated,
// non-isolated and knockout groups, alpha and luminosity soft masks, and
// the bitmap budget for groups and masks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "RenderTestDoc.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxState.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutBlend.h"
#include "render/RasterOutputDev.h"

using namespace rendertest;

namespace {

// The blend modes as the PDF reference defines them, on 0..1 values.
struct Color3 {
  // Red, green and blue in that order. Inputs lie in 0..1, but setLum can push a component outside
  // that range until clipColor pulls it back.
  double c[3];
};

// The weights add up to 1, so adding the same amount to the three components moves the luminosity
// by exactly that amount. setLum relies on this.
double lum(const Color3 &c) { return 0.3 * c.c[0] + 0.59 * c.c[1] + 0.11 * c.c[2]; }

// Pulls an out-of-range colour back by scaling it towards its own luminosity l, which leaves l
// unchanged because the weights sum to 1. l must lie in 0..1, as it does for the callers here;
// then n < 0 implies l > n and x > 1 implies x > l, so neither divisor is zero.
Color3 clipColor(Color3 c) {
  double l = lum(c);
  // Both extremes are taken before any scaling, and x is not refreshed after the first loop. That
  // works because the colours that reach this point span at most 1 from minimum to maximum, so n <
  // 0 and x > 1 cannot both hold.
  double n = std::min({c.c[0], c.c[1], c.c[2]}), x = std::max({c.c[0], c.c[1], c.c[2]});
  for (double &v : c.c) {
    if (n < 0) v = l + (v - l) * l / (l - n);
  }
  if (x > 1) {
    for (double &v : c.c) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}

// Shifts the components equally to reach luminosity l, then clips. Red (1, 0, 0) with l = 0.5 has
// luminosity 0.3, so it becomes (1.2, 0.2, 0.2); clipping scales the distances from 0.5 by 0.5 /
// 0.7 and gives about (1, 0.286, 0.286), whose luminosity is again 0.5.
Color3 setLum(Color3 c, double l) {
  double d = l - lum(c);
  for (double &v : c.c) v += d;
  return clipColor(c);
}

double sat(const Color3 &c) { return std::max({c.c[0], c.c[1], c.c[2]}) - std::min({c.c[0], c.c[1], c.c[2]}); }

// Stretches the components so that the smallest is 0 and the largest is s, keeping the middle one
// in proportion. (0.2, 0.6, 0.4) with s = 0.8 becomes (0, 0.8, 0.4). The result has a different
// luminosity, so blend follows it with setLum.
Color3 setSat(Color3 c, double s) {
  int idx[3] = {0, 1, 2};
  std::sort(idx, idx + 3, [&](int a, int b) { return c.c[a] < c.c[b]; });
  // References into the local copy c: writing through them puts the new values back in their
  // original channels, whatever the sorted order was.
  double &mn = c.c[idx[0]], &mid = c.c[idx[1]], &mx = c.c[idx[2]];
  if (mx > mn) {
    // mid must be computed first, since it needs the old mn and mx that the following lines
    // overwrite.
    mid = (mid - mn) * s / (mx - mn);
    mx = s;
  } else {
    // A gray has no spread to stretch and would divide by zero above, so it becomes black whatever
    // s is.
    mid = mx = 0;
  }
  mn = 0;
  return c;
}

// Blends one channel, with cb the backdrop and cs the source, both in 0..1. The non-separable
// modes need the three channels together and are handled in blend before this is called.
double separable(GfxBlendMode mode, double cb, double cs) {
  auto screen = [](double b, double s) { return b + s - b * s; };
  // Multiplies with the doubled source up to 0.5 and screens with the rest above it. At s = 0.5
  // both branches give b, so there is no jump.
  auto hardLight = [&](double b, double s) { return s <= 0.5 ? b * 2 * s : screen(b, 2 * s - 1); };
  switch (mode) {
  case gfxBlendNormal: return cs;
  case gfxBlendMultiply: return cb * cs;
  case gfxBlendScreen: return screen(cb, cs);
  // Overlay is hard light with the arguments swapped: here the backdrop decides between multiply
  // and screen.
  case gfxBlendOverlay: return hardLight(cs, cb);
  case gfxBlendDarken: return std::min(cb, cs);
  case gfxBlendLighten: return std::max(cb, cs);
  // The test for a full source comes first to avoid dividing by zero, so even a black backdrop
  // turns white.
  case gfxBlendColorDodge: return cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));
  // The order of the tests matters when cb is 1 and cs is 0: the backdrop wins and the result is
  // 1. EdgeValuesOfTheIntegerForms expects the same of the integer version.
  case gfxBlendColorBurn: return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
  case gfxBlendHardLight: return hardLight(cb, cs);
  case gfxBlendSoftLight: {
    if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
    // The polynomial and the square root meet at cb = 0.25, where both give 0.5.
    double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
  }
  case gfxBlendDifference: return std::fabs(cb - cs);
  case gfxBlendExclusion: return cb + cs - 2 * cb * cs;
  default: return 0;
  }
}

// In the first three modes setLum comes last with the backdrop's luminosity, so the result keeps
// the backdrop's lightness. Luminosity is Color with the two roles exchanged.
Color3 blend(GfxBlendMode mode, const Color3 &cb, const Color3 &cs) {
  switch (mode) {
  case gfxBlendHue: return setLum(setSat(cs, sat(cb)), lum(cb));
  case gfxBlendSaturation: return setLum(setSat(cb, sat(cs)), lum(cb));
  case gfxBlendColor: return setLum(cs, lum(cb));
  case gfxBlendLuminosity: return setLum(cb, lum(cs));
  default: {
    Color3 r;
    for (int i = 0; i < 3; ++i) r.c[i] = separable(mode, cb.c[i], cs.c[i]);
    return r;
  }
  }
}

Color3 bytes(int r, int g, int b) { return {{r / 255.0, g / 255.0, b / 255.0}}; }

} // namespace

TEST(RasterOutputDevBlend, AllSixteenModesMatchTheFormulas) {
  zztest::EngineParams params;
  // The values reach the special branches: 128 / 255 is just above the 0.5 thresholds, sources 255
  // and 0 hit the dodge and burn guards, a backdrop of 30 takes the soft light polynomial, and the
  // gray backdrop has zero saturation.
  struct Pair {
    int b[3], s[3];
  } pairs[] = {{{200, 100, 30}, {60, 180, 240}},
               {{30, 200, 120}, {220, 40, 90}},
               {{128, 128, 128}, {255, 0, 64}},
               {{10, 250, 90}, {128, 128, 200}}};
  for (int mode = 0; mode < 16; ++mode) {
    for (const Pair &p : pairs) {
      // A new page for each pair and mode, so no blend mode or paint carries over from the
      // previous round.
      DevPage page(4, 4);
      GfxState *s = page.s();
      setFillRGB(&page.dev, s, p.b[0] / 255.0, p.b[1] / 255.0, p.b[2] / 255.0);
      fillRect(&page.dev, s, 0, 0, 4, 4);
      // Set after the backdrop is painted, so that the first rectangle goes down plainly. Both
      // fills are opaque, which makes the pixel the bare blend result.
      s->setBlendMode((GfxBlendMode)mode);
      page.dev.updateBlendMode(s);
      setFillRGB(&page.dev, s, p.s[0] / 255.0, p.s[1] / 255.0, p.s[2] / 255.0);
      fillRect(&page.dev, s, 0, 0, 4, 4);
      page.dev.endPage();
      Color3 want = blend((GfxBlendMode)mode, bytes(p.b[0], p.b[1], p.b[2]), bytes(p.s[0], p.s[1], p.s[2]));
      Rgb got = pixel(&page.dev, 2, 2);
      // The integer forms round differently; the luminosity weights of the
      // non-separable modes are 77/150/28 of 256.
      double tol = mode >= gfxBlendHue ? 4 : 2;
      // The backdrop's red value is enough to identify the pair in a failure message, since it
      // differs in all four.
      EXPECT_NEAR(got.r, want.c[0] * 255, tol) << gfxBlendModeNames[mode + 1].name << " pair " << p.b[0];
      EXPECT_NEAR(got.g, want.c[1] * 255, tol) << gfxBlendModeNames[mode + 1].name << " pair " << p.b[0];
      EXPECT_NEAR(got.b, want.c[2] * 255, tol) << gfxBlendModeNames[mode + 1].name << " pair " << p.b[0];
    }
  }
}

TEST(RasterOutputDevBlend, HalfTransparentSourceMixesTheBlendResult) {
  zztest::EngineParams params;
  DevPage page(4, 4);
  GfxState *s = page.s();
  setFillRGB(&page.dev, s, 200 / 255.0, 100 / 255.0, 30 / 255.0);
  fillRect(&page.dev, s, 0, 0, 4, 4);
  // Difference gives |200 - 60| = 140, |100 - 180| = 80 and |30 - 240| = 210. Mixed half and half
  // with the backdrop, the expected pixel is (170, 90, 120).
  s->setBlendMode(gfxBlendDifference);
  page.dev.updateBlendMode(s);
  s->setFillOpacity(0.5);
  page.dev.updateFillOpacity(s);
  setFillRGB(&page.dev, s, 60 / 255.0, 180 / 255.0, 240 / 255.0);
  fillRect(&page.dev, s, 0, 0, 4, 4);
  page.dev.endPage();
  Rgb got = pixel(&page.dev, 2, 2);
  // (1 - 0.5) * backdrop + 0.5 * |backdrop - source|
  EXPECT_NEAR(got.r, 0.5 * 200 + 0.5 * 140, 1);
  EXPECT_NEAR(got.g, 0.5 * 100 + 0.5 * 80, 1);
  EXPECT_NEAR(got.b, 0.5 * 30 + 0.5 * 210, 1);
}

TEST(RasterOutputDevBlend, EdgeValuesOfTheIntegerForms) {
  unsigned char out[3];
  // 255 is 17 x 15, so the steps include both ends of the range.
  for (int s = 0; s < 256; s += 15) {
    unsigned char src[3] = {(unsigned char)s, 0, 0}, dst[3] = {255, 0, 0};
    rasterOutBlendColorBurn(src, dst, out, Mono8);
    EXPECT_EQ(out[0], 255) << s;
  }
  // Stops short of 255, because burning a full backdrop with a zero source gives 255, as the loop
  // above checks.
  for (int d = 0; d < 255; d += 15) {
    unsigned char src[3] = {0, 0, 0}, dst[3] = {(unsigned char)d, 0, 0};
    rasterOutBlendColorBurn(src, dst, out, Mono8);
    EXPECT_EQ(out[0], 0) << d;
    unsigned char full[3] = {255, 0, 0};
    rasterOutBlendColorDodge(full, dst, out, Mono8);
    EXPECT_EQ(out[0], 255) << d;
  }
  int r, g, b;
  for (int s : {0, 100, 255}) {
    rasterOutSetSat(10, 10, 10, s, &r, &g, &b);
    EXPECT_EQ(r + g + b, 0) << s;
  }
  // The weights 77, 150 and 28 total 255 of 256, so a gray of 250 can weigh in near 249 and be
  // shifted by 6 to 256. The result must end at 255 and not wrap.
  rasterOutSetLum(250, 250, 250, 255, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  // Non-separable modes keep the backdrop of a gray page.
  unsigned char src[3] = {30, 0, 0}, dst[3] = {90, 0, 0};
  for (auto f : {rasterOutBlendHue, rasterOutBlendSaturation, rasterOutBlendColor, rasterOutBlendLuminosity}) {
    f(src, dst, out, Mono8);
    EXPECT_EQ(out[0], 90);
  }
}

TEST(RasterOutputDevGroups, IsolatedNonIsolatedAndKnockout) {
  zztest::EngineParams params;
  double box[4] = {0, 0, 10, 10};
  {
    // A half-transparent group content over an opaque backdrop.
    DevPage page(10, 10);
    GfxState *s = page.s();
    setFillRGB(&page.dev, s, 0, 0, 1);
    fillRect(&page.dev, s, 0, 0, 10, 10);
    // The two flags after the null colour space are isolated and knockout. The opacity is set on
    // the state handed to the callback, not on the page's.
    runGroup(&page.dev, &s, box, nullptr, true, false, [&](GfxState *in) {
      in->setFillOpacity(0.5);
      page.dev.updateFillOpacity(in);
      setFillRGB(&page.dev, in, 1, 0, 0);
      fillRect(&page.dev, in, 0, 0, 10, 10);
    });
    page.dev.endPage();
    Rgb px = pixel(&page.dev, 5, 5);
    EXPECT_NEAR(px.r, 127.5, 1);
    EXPECT_EQ(px.g, 0);
    EXPECT_NEAR(px.b, 127.5, 1);
  }
  // Multiply inside a group sees the backdrop only when the group is not
  // isolated: 128 x 200 / 255 against 200.
  for (bool isolated : {false, true}) {
    DevPage page(10, 10);
    GfxState *s = page.s();
    setFillGray(&page.dev, s, 128 / 255.0);
    fillRect(&page.dev, s, 0, 0, 10, 10);
    runGroup(&page.dev, &s, box, nullptr, isolated, false, [&](GfxState *in) {
      in->setBlendMode(gfxBlendMultiply);
      page.dev.updateBlendMode(in);
      setFillGray(&page.dev, in, 200 / 255.0);
      fillRect(&page.dev, in, 0, 0, 10, 10);
    });
    page.dev.endPage();
    // An isolated group starts empty, so multiply finds nothing to darken and 200 comes through.
    // Otherwise the result is about 100.4.
    EXPECT_NEAR(pixel(&page.dev, 5, 5).r, isolated ? 200 : 128 * 200 / 255.0, 1) << isolated;
  }
  // Two half-transparent fills overlapping: in a knockout group the second
  // replaces the first.
  for (bool knockout : {false, true}) {
    DevPage page(10, 10);
    GfxState *s = page.s();
    runGroup(&page.dev, &s, box, nullptr, true, knockout, [&](GfxState *in) {
      in->setFillOpacity(0.5);
      page.dev.updateFillOpacity(in);
      setFillRGB(&page.dev, in, 1, 0, 0);
      fillRect(&page.dev, in, 0, 0, 10, 10);
      setFillRGB(&page.dev, in, 0, 0, 1);
      fillRect(&page.dev, in, 0, 0, 10, 10);
    });
    page.dev.endPage();
    Rgb px = pixel(&page.dev, 5, 5);
    // Half blue over the white page gives (127.5, 127.5, 255). Without knockout the red fill
    // counts first, giving (255, 127.5, 127.5), and half blue over that gives (127.5, 63.75,
    // 191.25).
    if (knockout) {
      EXPECT_NEAR(px.r, 127.5, 1);
      EXPECT_NEAR(px.g, 127.5, 1);
      EXPECT_EQ(px.b, 255);
    } else {
      EXPECT_NEAR(px.r, 127.5, 1);
      EXPECT_NEAR(px.g, 63.75, 1);
      EXPECT_NEAR(px.b, 191.25, 1);
    }
  }
}

TEST(RasterOutputDevGroups, GroupBoxesClampToTheBitmap) {
  zztest::EngineParams params;
  DevPage page(10, 10);
  GfxState *s = page.s();
  // Wholly left of the page: a one-pixel group at x 0 whose content misses it.
  double left[4] = {-50, 0, -10, 10};
  runGroup(&page.dev, &s, left, nullptr, true, false, [&](GfxState *in) { fillRect(&page.dev, in, -50, 0, -10, 10); });
  // Hanging over the right edge: composited up to the edge.
  double right[4] = {6, 0, 30, 10};
  runGroup(&page.dev, &s, right, nullptr, true, false, [&](GfxState *in) { fillRect(&page.dev, in, 6, 0, 30, 10); });
  page.dev.endPage();
  // Column 0 shows that the clamped group left no mark; columns 5 and 6 straddle the second
  // group's left edge, and 9 is the last column.
  EXPECT_EQ(pixel(&page.dev, 0, 5).r, 255);
  EXPECT_EQ(pixel(&page.dev, 5, 5).r, 255);
  EXPECT_EQ(pixel(&page.dev, 6, 5).r, 0);
  EXPECT_EQ(pixel(&page.dev, 9, 5).r, 0);
}

TEST(RasterOutputDevSoftMask, AlphaAndLuminosityMasks) {
  RenderDoc doc;
  double box[4] = {0, 0, 10, 10};
  {
    DevPage page(10, 10);
    GfxState *s = page.s();
    // The flag after the colour space selects an alpha mask when true and a luminosity mask when
    // false. The mask then acts on the fill that follows the group.
    runSoftMaskGroup(&page.dev, &s, box, nullptr, true, nullptr, 0, [&](GfxState *in) {
      in->setFillOpacity(0.25);
      page.dev.updateFillOpacity(in);
      fillRect(&page.dev, in, 0, 0, 5, 10);
    });
    fillRect(&page.dev, s, 0, 0, 10, 10);
    page.dev.endPage();
    // A mask of 0.25 lets a quarter of the black through, leaving 191.25. At x = 7 the group
    // painted nothing, so its alpha is 0 and the page stays white.
    EXPECT_NEAR(pixel(&page.dev, 2, 5).r, 255 - 0.25 * 255, 1);
    EXPECT_EQ(pixel(&page.dev, 7, 5).r, 255);
  }
  {
    // A DeviceGray luminosity group renders in gray on an RGB page; the
    // backdrop (black) shows where the group paints nothing.
    DevPage page(10, 10);
    GfxState *s = page.s();
    GfxColorSpace *gray = GfxColorSpace::create(nullptr, csDeviceGray);
    // Starts as the page's mode, so the Mono8 check fails if the callback does not run or the mode
    // does not change.
    RasterColorMode inside = RGB8;
    runSoftMaskGroup(&page.dev, &s, box, gray, false, nullptr, 0, [&](GfxState *in) {
      inside = page.dev.getColorMode();
      setFillGray(&page.dev, in, 0.6);
      fillRect(&page.dev, in, 0, 0, 5, 10);
    });
    EXPECT_EQ(inside, Mono8);
    EXPECT_EQ(page.dev.getColorMode(), RGB8);
    // Gives up the reference from create, once the mask group that uses the colour space is
    // finished.
    gray->decRefCnt();
    fillRect(&page.dev, s, 0, 0, 10, 10);
    page.dev.endPage();
    EXPECT_NEAR(pixel(&page.dev, 2, 5).r, 255 - 0.6 * 255, 1);
    EXPECT_EQ(pixel(&page.dev, 7, 5).r, 255);
  }
  {
    // A transfer function of 1 makes the mask opaque, also outside the
    // group's region, where the backdrop goes through it.
    DevPage page(10, 10);
    GfxState *s = page.s();
    Function *one = doc.function(RenderDoc::oneFunctionObj);
    double half[4] = {0, 0, 5, 10};
    // The group draws nothing and covers just the left half, so black at both x = 2 and x = 8 can
    // come only from the transfer function.
    runSoftMaskGroup(&page.dev, &s, half, nullptr, false, one, 0, [](GfxState *) {});
    one->decRefCnt();
    fillRect(&page.dev, s, 0, 0, 10, 10);
    page.dev.endPage();
    EXPECT_EQ(pixel(&page.dev, 2, 5).r, 0);
    EXPECT_EQ(pixel(&page.dev, 8, 5).r, 0);
  }
}

TEST(RasterOutputDevSoftMask, TransparentMaskHidesUntilCleared) {
  zztest::EngineParams params;
  DevPage page(10, 10);
  GfxState *s = page.s();
  EXPECT_TRUE(page.dev.setTransparentSoftMask(s));
  fillRect(&page.dev, s, 0, 0, 10, 10);
  EXPECT_EQ(inkBox(&page.dev).count, 0);
  page.dev.clearSoftMask(s);
  fillRect(&page.dev, s, 0, 0, 10, 10);
  EXPECT_EQ(inkBox(&page.dev).count, 100);
}

TEST(RasterOutputDevLimits, GroupsAndMasksHonourTheBudget) {
  zztest::EngineParams params;
  double box[4] = {0, 0, 100, 100};
  // A 100 x 100 RGB8 page with alpha is 40000 bytes.
  {
    // A second page-sized group does not fit in 100000 bytes.
    zztest::ErrorCapture errors;
    DevPage page(100, 100);
    page.dev.setMaxBitmapBytes(100000);
    // The page is started after the limit is set, so it begins under this budget, and s is fetched
    // after that.
    page.dev.startPage(1, page.s());
    GfxState *s = page.s();
    runGroup(&page.dev, &s, box, nullptr, true, false, [&](GfxState *in) {
      fillRect(&page.dev, in, 0, 0, 50, 100);
      // Nested, so the outer group's bitmap is still held: page and outer group take 80000 bytes,
      // and another 40000 would pass 100000.
      runGroup(&page.dev, &in, box, nullptr, true, false, [&](GfxState *inner) {
        setFillRGB(&page.dev, inner, 1, 0, 0);
        fillRect(&page.dev, inner, 50, 0, 100, 100);
      });
    });
    EXPECT_EQ(page.dev.getErrorCode(), rasterOutErrBitmapTooLarge);
    EXPECT_EQ(errors.count("Transparency group bitmap of 100 x 100 pixels exceeds the renderer's limit"), 1);
    page.dev.endPage();
    EXPECT_EQ(pixel(&page.dev, 20, 50).r, 0);   // the outer group
    EXPECT_EQ(pixel(&page.dev, 70, 50).r, 255); // the refused one is dropped
  }
  {
    // The mask does not fit beside the page and its group: no mask.
    zztest::ErrorCapture errors;
    DevPage page(100, 100);
    // The gray group takes 20000 bytes at two per pixel, which fits beside the page's 40000. The
    // mask's further 10000 would make 70000.
    page.dev.setMaxBitmapBytes(65000);
    page.dev.startPage(1, page.s());
    GfxState *s = page.s();
    GfxColorSpace *gray = GfxColorSpace::create(nullptr, csDeviceGray);
    runSoftMaskGroup(&page.dev, &s, box, gray, false, nullptr, 0, [](GfxState *) {});
    gray->decRefCnt();
    EXPECT_EQ(errors.count("Soft mask bitmap of 100 x 100 pixels exceeds the renderer's limit"), 1);
    fillRect(&page.dev, s, 0, 0, 100, 100);
    // A refused mask leaves the fill unmasked rather than hidden, so the whole page has ink.
    EXPECT_EQ(inkBox(&page.dev).count, 10000);
  }
  {
    // Masks kept at outer save levels count too.
    zztest::ErrorCapture errors;
    DevPage page(100, 100);
    page.dev.setMaxBitmapBytes(65000);
    page.dev.startPage(1, page.s());
    GfxState *s = page.s();
    int installed = 0;
    for (int level = 0; level < 4; ++level) {
      // Saving before each mask keeps the earlier ones alive at the outer levels instead of
      // replacing them.
      page.dev.saveState(s);
      installed += page.dev.setTransparentSoftMask(s);
    }
    // The page leaves 25000 bytes, room for two masks of 10000. The third and fourth attempts are
    // refused, with one message each.
    EXPECT_EQ(installed, 2);
    EXPECT_EQ(errors.countContaining("Soft mask bitmap"), 2);
    for (int level = 0; level < 4; ++level) page.dev.restoreState(s);
  }
}
