/*
 * Builds shadings from object text, paints them on a raster device and checks the pixels that
 * result. ShPage starts the page, one of the parse functions makes the shading, and paintShading
 * draws it under a pushed state; pixelCentre and mix then give the colour to expect at a pixel,
 * which pixelNear compares. patchMeshData and patchMeshDict are used as a pair: the bit widths and
 * ranges in the dictionary describe the bytes of the data, so a change to one needs the same
 * change in the other.
 */
#include "RasterShadingTestUtil.h"

#include <cmath>

#include "pdf/gfx/GfxState.h"
#include "raster/RasterBitmap.h"

namespace shtest {

namespace {
unsigned char paper[3] = {255, 255, 255};
} // namespace

CountingDev::CountingDev(RasterColorMode mode, int aa) : RasterOutputDev(mode, 1, 0, paper, 1, aa) {}

ShPage::ShPage(double w, double h, int aa, RasterColorMode mode) : dev(mode, aa) {
  dev.startDoc(nullptr);
  state = rendertest::pageState(w, h);
  dev.startPage(1, state.get());
  dev.updateAll(state.get());
  // Restarts the count after page setup, so that it covers only what the test paints.
  dev.colorUpdates = 0;
}

ShadingPtr parseShading(gfxtest::TestDoc &doc, const std::string &dict) {
  Object o = doc.parse(dict);
  // The ShadingPtr takes over the reference that parse returns and drops it with decRefCnt; a null
  // result gives an empty pointer.
  return ShadingPtr(GfxShading::parse(&o, nullptr));
}

ShadingPtr parseMeshShading(gfxtest::TestDoc &doc, const std::string &dict, const std::string &data) {
  Object o = doc.stream(dict, data);
  return ShadingPtr(GfxShading::parse(&o, nullptr));
}

int paintShading(RasterOutputDev *dev, GfxState *state, GfxShading *shading) {
  // From here on the work is done on the state that save returns, so the clip and colour space do
  // not reach the caller's state.
  GfxState *s = state->save();
  dev->saveState(s);
  if (shading->getHasBBox()) {
    double x0, y0, x1, y1;
    shading->getBBox(&x0, &y0, &x1, &y1);
    rendertest::rectPath(s, x0, y0, x1, y1);
    // State and device are clipped separately, and both take the box from the current path, so the
    // path is cleared only after the second clip.
    s->clip();
    dev->clip(s);
    s->clearPath();
  }
  s->setFillColorSpace(shading->getColorSpace()->copy());
  dev->updateFillColorSpace(s);
  dev->setInShading(1);
  int res = 0;
  switch (shading->getType()) {
  case 1: res = dev->functionShadedFill(s, (GfxFunctionShading *)shading); break;
  case 2: res = dev->axialShadedFill(s, (GfxAxialShading *)shading); break;
  case 3: res = dev->radialShadedFill(s, (GfxRadialShading *)shading); break;
  case 4:
  case 5: res = dev->gouraudTriangleShFill(s, (GfxGouraudTriangleShading *)shading); break;
  // Takes types 6 and 7. Any other number would be cast to a patch mesh too, so the shading must
  // be of type 1 to 7.
  default: res = dev->patchMeshShFill(s, (GfxPatchMeshShading *)shading); break;
  }
  dev->setInShading(0);
  GfxState *back = s->restore();
  dev->restoreState(back);
  return res;
}

void pixelCentre(GfxState *state, int x, int y, double *ux, double *uy) {
  const double *m = state->getCTM();
  // Inverts the CTM by Cramer's rule, so its determinant must not be zero. With [1 0 0 -1 0 100],
  // pixel (10, 20) gives det -1, dx 10.5 and dy -79.5, hence the user point (10.5, 79.5).
  double det = m[0] * m[3] - m[1] * m[2];
  double dx = x + 0.5 - m[4], dy = y + 0.5 - m[5];
  *ux = (m[3] * dx - m[2] * dy) / det;
  *uy = (m[0] * dy - m[1] * dx) / det;
}

Rgb01 mix(const Rgb01 &a, const Rgb01 &b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

::testing::AssertionResult pixelNear(RasterOutputDev *dev, int x, int y, const Rgb01 &expected, int tol) {
  rendertest::Rgb p = rendertest::pixel(dev, x, y);
  int got[3] = {p.r, p.g, p.b};
  for (int i = 0; i < 3; ++i) {
    // The wanted level is not rounded: a component of 0.5 wants 127.5, which tol 1 meets with 127
    // or 128 and tol 0 with no level at all.
    double want = expected[i] * 255;
    if (std::fabs(got[i] - want) > tol) {
      return ::testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is " << got[0] << " " << got[1] << " " << got[2] << ", expected "
             << expected[0] * 255 << " " << expected[1] * 255 << " " << expected[2] * 255 << " within " << tol;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string patchMeshData(int kind, const std::vector<MeshPatch> &patches, int nComps) {
  gfxtest::BitWriter w;
  for (const MeshPatch &p : patches) {
    // Grid steps are thirds of the box: with x0 = 0 and w = 90, j = 1 lies at 30. After the bulge,
    // coordinates must still round to 0 to 65535 to fit their 16 bits.
    auto pt = [&](int i, int j) {
      double x = p.x0 + p.w * j / 3, y = p.y0 + p.h * i / 3;
      if (i == 0 && (j == 1 || j == 2)) y -= p.bulge;
      w.put((unsigned long long)std::lround(x), 16);
      w.put((unsigned long long)std::lround(y), 16);
    };
    w.put(0, 8);
    // Walks the boundary from p00 by way of p03, p33 and p30 back towards p00; the reader assigns
    // points by their place in this order.
    const int order[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                              {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
    for (auto &o : order) pt(o[0], o[1]);
    if (kind == 7) {
      const int inner[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
      for (auto &o : inner) pt(o[0], o[1]);
    }
    // Colours follow the corners in the order of the boundary walk. nComps may be at most 3, the
    // size of Rgb01. With 3 components a patch takes 1 + 48 + 12 = 61 bytes in kind 6, and 77 in
    // kind 7.
    for (const Rgb01 *c : {&p.c00, &p.c01, &p.c11, &p.c10}) {
      for (int k = 0; k < nComps; ++k) w.put((unsigned long long)std::lround((*c)[k] * 255), 8);
    }
    w.flush();
  }
  return w.data();
}

std::string patchMeshDict(int kind, const std::string &colorSpace, int nComps, const std::string &extra) {
  // A range of 0 to 65535 over 16 bits maps each stored coordinate to itself, and 0 to 1 over 8
  // bits undoes the scaling by 255.
  std::string decode = "[0 65535 0 65535";
  for (int k = 0; k < nComps; ++k) decode += " 0 1";
  decode += "]";
  return "<< /ShadingType " + std::to_string(kind) + " /ColorSpace " + colorSpace +
         " /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 /Decode " + decode + " " + extra + " >>";
}

} // namespace shtest
