// Fixtures of the raster output device's shading and pattern tests: a
// device that counts the piece colours it is given, shadings parsed from
// object text, painting a shading the way the content interpreter does,
// mesh data writers, and pixel checks against expected colours.
#pragma once

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "GfxTestObjects.h"
#include "RenderTestDoc.h"
#include "pdf/gfx/GfxShading.h"
#include "render/RasterOutputDev.h"

namespace shtest {

// Counts updateFillColor calls: one per piece of a shaded fill.
class CountingDev : public RasterOutputDev {
public:
  CountingDev(RasterColorMode mode, int aa);
  void updateFillColor(GfxState *state) override {
    ++colorUpdates;
    RasterOutputDev::updateFillColor(state);
  }
  int colorUpdates = 0;
  // Stands in for the interpreter that draws a tiling pattern's cell, when
  // set.
  void (*cellStub)(Gfx *gfx, Object *str, GfxResources *res, const double *m, const double *bbox) = nullptr;

protected:
  void drawPatternCell(Gfx *gfx, Object *str, GfxResources *res, const double *m, const double *bbox) override {
    if (cellStub) {
      cellStub(gfx, str, res, m, bbox);
    } else {
      RasterOutputDev::drawPatternCell(gfx, str, res, m, bbox);
    }
  }
};

// A started page of w x h points at 72 dpi, top-down, on white paper.
struct ShPage {
  CountingDev dev;
  std::unique_ptr<GfxState> state;
  explicit ShPage(double w = 100, double h = 100, int aa = 0, RasterColorMode mode = RGB8);
  GfxState *s() { return state.get(); }
};

struct ShadingRelease {
  void operator()(GfxShading *sh) const {
    if (sh) sh->decRefCnt();
  }
};
using ShadingPtr = std::unique_ptr<GfxShading, ShadingRelease>;

// A shading from dictionary text (kinds 1 to 3) or from dictionary text and
// stream data (kinds 4 to 7).
ShadingPtr parseShading(gfxtest::TestDoc &doc, const std::string &dict);
ShadingPtr parseMeshShading(gfxtest::TestDoc &doc, const std::string &dict, const std::string &data);

// Paints the shading as the interpreter does: on a pushed state clipped to
// the shading's box, with its colour space as fill space and the device in
// shading mode. Returns the device's answer.
int paintShading(RasterOutputDev *dev, GfxState *state, GfxShading *shading);

// The user-space point of the centre of device pixel (x, y).
void pixelCentre(GfxState *state, int x, int y, double *ux, double *uy);

// A colour of three components 0 to 1.
using Rgb01 = std::array<double, 3>;
Rgb01 mix(const Rgb01 &a, const Rgb01 &b, double t);

// Pixel (x, y) within tol levels of the colour (components 0 to 1).
::testing::AssertionResult pixelNear(RasterOutputDev *dev, int x, int y, const Rgb01 &expected, int tol);

// One patch of a mesh: control points p[i][j] on a grid over the box
// (x0, y0)-(x0 + w, y0 + h), j along x and i along y, with the middle of
// the edge p00-p03 pushed by bulge (user units, towards smaller y), and
// corner colours c00 (at p00), c01 (p03), c11 (p33), c10 (p30).
struct MeshPatch {
  double x0, y0, w, h;
  Rgb01 c00, c01, c11, c10;
  double bulge = 0;
};
// Mesh data of kind 6 or 7 with flag 0 for each patch: 16-bit coordinates
// (Decode 0 to 65535 in user units) and nComps 8-bit components (0 to 1);
// a parametric mesh writes component 0 of each colour as its t.
std::string patchMeshData(int kind, const std::vector<MeshPatch> &patches, int nComps);
// The dictionary text for that data.
std::string patchMeshDict(int kind, const std::string &colorSpace, int nComps, const std::string &extra = "");

} // namespace shtest
