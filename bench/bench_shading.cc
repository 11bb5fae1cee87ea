// The raster output device's shaded and pattern fills: pages per second of
// a shading-heavy page (axial and radial shadings, a function-based one, a
// Gouraud triangle mesh and a Coons patch mesh) and of a pattern-heavy page
// (small cells stamped over the page, rotated and coloured cells, and a
// cell too large to stamp, drawn tile by tile), the device driven directly
// as the interpreter drives it.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "EngineParams.h"
#include "GfxTestObjects.h"
#include "RenderTestDoc.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxState.h"
#include "render/RasterOutputDev.h"

using namespace rendertest;

namespace {

unsigned char white[3] = {255, 255, 255};

// GfxShading is reference counted, so the smart pointer gives up its reference with decRefCnt
// instead of deleting the object.
struct ShadingRelease {
  void operator()(GfxShading *sh) const {
    if (sh) sh->decRefCnt();
  }
};
using ShadingPtr = std::unique_ptr<GfxShading, ShadingRelease>;

// Builds every shading once. The order in all matters: entries 0 to 7 alternate axial and radial,
// then come the function-based shading, the lattice and the patches. drawShadings derives a
// panel's position from the index, so new shadings belong at the end. Because all is declared last
// it is destroyed first, while doc and params still exist.
struct Shadings {
  zztest::EngineParams params;
  gfxtest::TestDoc doc;
  std::vector<ShadingPtr> all;

  Shadings() {
    const char *ramps[] = {"/C0 [1 0 0] /C1 [0 0 1]", "/C0 [0 1 0] /C1 [1 1 0]", "/C0 [0 0 0] /C1 [1 1 1]",
                           "/C0 [0.2 0.4 0.9] /C1 [0.9 0.6 0.1]"};
    // The coordinates here must agree with the clip boxes in drawShadings. For i = 2 the axial
    // shading runs from x = 300 to 430, and its box starts at 20 + 140 * 2 = 300 and is 130 wide.
    for (int i = 0; i < 4; ++i) {
      char d[400];
      snprintf(d, sizeof d,
               "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [%d %d %d %d] /Extend [true true] /Function << "
               "/FunctionType 2 /Domain [0 1] %s /N 1 >> >>",
               20 + 140 * i, 20, 150 + 140 * i, 180, ramps[i]);
      add(doc.parse(d));
      snprintf(d, sizeof d,
               "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [%d 350 10 %d 360 90] /Extend [true true] /Function "
               "<< /FunctionType 2 /Domain [0 1] %s /N 1 >> >>",
               80 + 150 * i, 90 + 150 * i, ramps[i]);
      add(doc.parse(d));
    }
    // The function leaves x, y and x * y on the stack, one value for each of the three colour
    // components: (0.5, 0.4) gives (0.5, 0.4, 0.2). The shading's matrix stretches the unit square
    // over (20, 460)-(300, 610).
    doc.setStream(5, "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ 2 copy mul }");
    add(doc.parse("<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [280 0 0 150 20 460] /Function {5} >>"));
    // Decoding 0..65535 onto itself makes each 16-bit coordinate a plain user space integer, while
    // the 8-bit colours map to 0..1. VerticesPerRow must equal the column count in lattice().
    add(doc.stream("<< /ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                   "/VerticesPerRow 11 /Decode [0 65535 0 65535 0 1 0 1 0 1] >>",
                   lattice()));
    add(doc.stream("<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag "
                   "8 /Decode [0 65535 0 65535 0 1 0 1 0 1] >>",
                   patches()));
  }

  void add(Object o) { all.emplace_back(GfxShading::parse(&o, nullptr)); }

  // A 11 x 11 lattice over (320, 460)-(590, 610) with varied colours.
  static std::string lattice() {
    gfxtest::BitWriter w;
    // A vertex takes 16 + 16 + 3 * 8 = 56 bits, exactly 7 bytes, so the vertices follow one
    // another without padding.
    for (int r = 0; r < 11; ++r) {
      for (int c = 0; c < 11; ++c) {
        w.put(320 + 27 * c, 16);
        w.put(460 + 15 * r, 16);
        w.put((r * 23 + c * 7) % 256, 8);
        w.put((r * 5 + c * 31) % 256, 8);
        w.put((r * c * 3) % 256, 8);
      }
    }
    return w.data();
  }

  // 64 Coons patches of 35 x 20 over (20, 620)-(300, 780), edges bowed.
  static std::string patches() {
    gfxtest::BitWriter w;
    for (int i = 0; i < 64; ++i) {
      int x0 = 20 + 35 * (i % 8), y0 = 620 + 20 * (i / 8);
      auto pt = [&](double x, double y) {
        w.put((unsigned)std::lround(x), 16);
        w.put((unsigned)std::lround(y), 16);
      };
      // Flag 0 starts a patch that borrows no edge from the one before, so all twelve points and
      // all four corner colours must follow.
      w.put(0, 8);
      // The points go once round the border, with the corners at every third point. Opposite edges
      // are bowed alike, so neighbours meet exactly: the top edge passes y0 + 17 and y0 + 23,
      // which are -3 and +3 from the y0 of the row above. Changing one edge alone would open gaps
      // or overlaps.
      pt(x0, y0), pt(x0 + 12, y0 - 3), pt(x0 + 23, y0 + 3), pt(x0 + 35, y0);
      pt(x0 + 37, y0 + 7), pt(x0 + 33, y0 + 13), pt(x0 + 35, y0 + 20);
      pt(x0 + 23, y0 + 23), pt(x0 + 12, y0 + 17), pt(x0, y0 + 20);
      pt(x0 - 2, y0 + 13), pt(x0 + 2, y0 + 7);
      // Twelve bytes are four corner colours of three components.
      for (int k = 0; k < 12; ++k) w.put((i * 37 + k * 71) % 256, 8);
      w.flush();
    }
    return w.data();
  }
};

Shadings &shadings() {
  static Shadings s;
  return s;
}

// A 612 x 792 page at 150 dpi.
std::unique_ptr<GfxState> bigPage() {
  PDFRectangle box(0, 0, 612, 792);
  return std::make_unique<GfxState>(150, 150, &box, 0, 1, nullptr);
}

// Fills the current clip with one shading. State and device are saved and restored in step, the
// state first each time, so the colour space set here does not reach the next shading. The shading
// keeps its own colour space, as the state is given a copy.
void paint(RasterOutputDev *dev, GfxState *state, GfxShading *sh) {
  GfxState *s = state->save();
  dev->saveState(s);
  s->setFillColorSpace(sh->getColorSpace()->copy());
  dev->updateFillColorSpace(s);
  dev->setInShading(1);
  switch (sh->getType()) {
  case 1: dev->functionShadedFill(s, (GfxFunctionShading *)sh); break;
  case 2: dev->axialShadedFill(s, (GfxAxialShading *)sh); break;
  case 3: dev->radialShadedFill(s, (GfxRadialShading *)sh); break;
  case 4:
  case 5: dev->gouraudTriangleShFill(s, (GfxGouraudTriangleShading *)sh); break;
  default: dev->patchMeshShFill(s, (GfxPatchMeshShading *)sh); break;
  }
  dev->setInShading(0);
  GfxState *back = s->restore();
  dev->restoreState(back);
}

// Each radial and axial shading clipped to its own box, as a page of
// shaded panels would be; only those of one kind when kind is not 0.
void drawShadings(RasterOutputDev *dev, GfxState *state, int kind) {
  Shadings &sh = shadings();
  for (size_t i = 0; i < sh.all.size(); ++i) {
    GfxShading *s = sh.all[i].get();
    // Skipping inside the loop keeps i unchanged, so a shading drawn alone lands where it does on
    // the full page.
    if (kind && s->getType() != kind) continue;
    GfxState *g = state->save();
    dev->saveState(g);
    if (s->getType() == 2) {
      double x0 = 20 + 140.0 * (i / 2);
      rectPath(g, x0, 20, x0 + 130, 180);
    } else if (s->getType() == 3) {
      // The integer division turns the alternating index into a panel number: i = 5 is the third
      // radial shading, panel 2, with its box at x = 320.
      double x0 = 20 + 150.0 * (i / 2);
      rectPath(g, x0, 200, x0 + 140, 440);
    } else {
      rectPath(g, 0, 0, 612, 792);
    }
    g->clip();
    dev->clip(g);
    // The path is cleared only after the device has been told of the clip, and before the fill, so
    // that the panel's outline does not stay behind as the current path.
    g->clearPath();
    paint(dev, g, s);
    state = g->restore();
    dev->restoreState(state);
  }
}

//------------------------------------------------------------------------
// Patterns: the interpreter's part fills rectangles given in pattern space.

struct CellRect {
  double x0, y0, x1, y1;
  double r, g, b;
};

// What drawCell needs, passed through the device in the place of the interpreter pointer.
struct Cell {
  RasterOutputDev *dev;
  GfxState *state;
  std::vector<CellRect> rects;
};

// The gfx argument must really point to a Cell; it is cast back here and never used as a Gfx.
void drawCell(Gfx *gfx, Object *, GfxResources *, const double *m, const double *bbox) {
  Cell *cell = reinterpret_cast<Cell *>(gfx);
  GfxState *s = cell->state->save();
  cell->dev->saveState(s);
  s->concatCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
  cell->dev->updateCTM(s, m[0], m[1], m[2], m[3], m[4], m[5]);
  // The matrix is already applied, so the box and the rectangles below are both in pattern space.
  rectPath(s, bbox[0], bbox[1], bbox[2], bbox[3]);
  s->clip();
  cell->dev->clip(s);
  s->clearPath();
  for (const CellRect &r : cell->rects) {
    setFillRGB(cell->dev, s, r.r, r.g, r.b);
    fillRect(cell->dev, s, r.x0, r.y0, r.x1, r.y1);
  }
  GfxState *back = s->restore();
  cell->dev->restoreState(back);
}

// The device with the cell drawing above standing in for the interpreter.
class CellDev : public RasterOutputDev {
public:
  using RasterOutputDev::RasterOutputDev;

protected:
  void drawPatternCell(Gfx *gfx, Object *str, GfxResources *res, const double *m, const double *bbox) override {
    drawCell(gfx, str, res, m, bbox);
  }
};

// The matrix takes pattern space to user space. The step is independent of the box: a larger step
// leaves gaps, a smaller one makes tiles overlap.
struct PatternFill {
  double mat[6];
  double bbox[4];
  double step[2];
  double area[4]; // the filled region, user space
  std::vector<CellRect> rects;
};

// The device must be a CellDev, although the parameter type does not say so, because the pointer
// handed over as the interpreter is a Cell.
void fillWithPattern(RasterOutputDev *dev, GfxState *state, const PatternFill &f) {
  GfxState *g = state->save();
  dev->saveState(g);
  rectPath(g, f.area[0], f.area[1], f.area[2], f.area[3]);
  g->clip();
  dev->clip(g);
  g->clearPath();
  // The tile range over the area, as the interpreter computes it.
  const double *m = f.mat;
  // The corners are taken back to pattern space through the inverse matrix, so the determinant
  // must not be zero. All four are needed because a rotated area has its extremes at any of them.
  double det = m[0] * m[3] - m[1] * m[2];
  double pxMin = 1e300, pyMin = 1e300, pxMax = -1e300, pyMax = -1e300;
  for (double x : {f.area[0], f.area[2]}) {
    for (double y : {f.area[1], f.area[3]}) {
      double dx = x - m[4], dy = y - m[5];
      double px = (m[3] * dx - m[2] * dy) / det, py = (m[0] * dy - m[1] * dx) / det;
      pxMin = std::min(pxMin, px), pxMax = std::max(pxMax, px);
      pyMin = std::min(pyMin, py), pyMax = std::max(pyMax, py);
    }
  }
  // The first tile is the lowest whose box reaches the area, and the end is one past the last. For
  // the scaled dots, x runs from 30 to 280 in pattern space, which gives ceil(26 / 7) = 4 and
  // floor(280 / 7) + 1 = 41.
  int x0 = (int)std::ceil((pxMin - f.bbox[2]) / f.step[0]), x1 = (int)std::floor((pxMax - f.bbox[0]) / f.step[0]) + 1;
  int y0 = (int)std::ceil((pyMin - f.bbox[3]) / f.step[1]), y1 = (int)std::floor((pyMax - f.bbox[1]) / f.step[1]) + 1;
  Cell cell{dev, g, f.rects};
  double mat[6], bbox[4];
  std::copy(f.mat, f.mat + 6, mat);
  std::copy(f.bbox, f.bbox + 4, bbox);
  dev->tilingPatternFill(g, reinterpret_cast<Gfx *>(&cell), nullptr, 1, nullptr, mat, bbox, x0, y0, x1, y1, f.step[0],
                         f.step[1]);
  state = g->restore();
  dev->restoreState(state);
}

const std::vector<PatternFill> &patternFills() {
  static const double c = std::cos(std::numbers::pi / 7), s = std::sin(std::numbers::pi / 7);
  static const std::vector<PatternFill> fills = {
      // A fine check over the whole page: about 12,000 tiles.
      {{1, 0, 0, 1, 0, 0}, {0, 0, 6, 6}, {6, 6}, {0, 0, 612, 792}, {{0, 0, 3, 3, 0.8, 0.1, 0.1}}},
      // Rotated bricks.
      {{c, s, -s, c, 100, 100},
       {0, 0, 24, 12},
       {24, 12},
       {40, 40, 570, 400},
       {{0, 0, 22, 5, 0.6, 0.3, 0.1}, {12, 6, 24, 11, 0.6, 0.3, 0.1}, {0, 6, 10, 11, 0.6, 0.3, 0.1}}},
      // Dots with gaps, scaled.
      {{2, 0, 0, 2, 0, 0}, {0, 0, 4, 4}, {7, 5}, {60, 420, 560, 760}, {{1, 1, 3, 3, 0.1, 0.2, 0.8}}},
      // A cell larger than the stamping limit: drawn tile by tile.
      {{1, 0, 0, 1, 0, 0}, {0, 0, 500, 600}, {300, 300}, {0, 0, 612, 792}, {{0, 0, 40, 40, 0.1, 0.7, 0.2}}},
  };
  return fills;
}

void drawPatternPage(RasterOutputDev *dev, GfxState *state) {
  for (const PatternFill &f : patternFills()) fillWithPattern(dev, state, f);
}

void drawShadingPage(RasterOutputDev *dev, GfxState *state) { drawShadings(dev, state, 0); }

void runPages(benchmark::State &st, const std::function<void(RasterOutputDev *, GfxState *)> &draw) {
  // Builds the shadings before the timed loop, so parsing them is not counted in the first page.
  shadings();
  CellDev dev(RGB8, 4, 0, white, 1, 1);
  dev.startDoc(nullptr);
  auto state = bigPage();
  long pages = 0;
  // One state serves all pages, so draw must leave its saves and restores balanced.
  for (auto _ : st) {
    dev.startPage(1, state.get());
    dev.updateAll(state.get());
    draw(&dev, state.get());
    dev.endPage();
    ++pages;
  }
  st.counters["pages/s"] = benchmark::Counter((double)pages, benchmark::Counter::kIsRate);
}

void BM_ShadingPage(benchmark::State &st) { runPages(st, drawShadingPage); }
void BM_PatternPage(benchmark::State &st) { runPages(st, drawPatternPage); }
// The shading page's pieces of one kind alone.
void BM_ShadingKind(benchmark::State &st) {
  int kind = (int)st.range(0);
  runPages(st, [kind](RasterOutputDev *dev, GfxState *state) { drawShadings(dev, state, kind); });
}

} // namespace

BENCHMARK(BM_ShadingPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternPage)->Unit(benchmark::kMillisecond);
// The arguments are the shading types that Shadings holds; any other nonzero type would match
// nothing and time an empty page.
BENCHMARK(BM_ShadingKind)->ArgName("type")->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);
