// The content scanners' visibility test: exclusion areas and glyph cores,
// clip boxes and the graphics-state clip, stroke widths, optional content,
// characters by position, text-only and image filters, and the clip mask.
#include <memory>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "Geometry/PathLib/TPath.h"
#include "diDAZWriter/MCScanOutputDev.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/gfx/GfxState.h"
#include "raster/RasterBitmap.h"
#include "util/GList.h"

namespace {

// A marked-content scanner whose character position the test sets.
class Probe : public MCScanOutputDev {
public:
  // The four null pointers leave the scanner without the objects it would normally be given, so a
  // test has to supply each input itself: clip areas, page state, position and optional content.
  Probe(int checkClip, int textOnly, int imageFilter)
      : MCScanOutputDev(nullptr, nullptr, nullptr, nullptr, checkClip, 0, 0, 0, textOnly, imageFilter) {}
  void setCharPos(int p) { charPos = p; }
};

struct Box {
  double x1, y1, x2, y2;
};

// Each row gets a fresh scanner, so no clip area or position set carries over. The state argument
// of isBoxVisible stays null here, which keeps line width and the state's own clip out of the
// result; the tests below cover those.
TEST(ScanVisibility, Table) {
  struct Case {
    const char *name;
    // These decide which objects are tested at all; an exempt object counts as visible even
    // outside the clip. With textOnly, an area at 110..190 stays while a character there is
    // hidden. An imageFilter of 7 tests just the image with object number 7, -2 leaves non-images
    // alone, and 0 sets no filter.
    int checkClip, textOnly, imageFilter;
    // Meeting one box is enough, and a shared edge counts, as at x = 100. The boxes are not merged
    // into one extent: 110..190 lies between 0..100 and 200..300 and is hidden.
    std::vector<CPDFRect> clipBoxes;
    // An area is hidden when wholly inside an exclusion, a glyph as soon as its core meets one.
    // The core leaves out a quarter of the width on either side: a glyph at 8..18 has its core at
    // 10.5..15.5, clear of the exclusion ending at 10, while one at 5..15 has 7.5..12.5 and is
    // hidden.
    std::vector<CQuadrilateral> exclusion;
    // With positions given, membership decides for characters instead of geometry: position 5 is
    // hidden although inside the clip box, position 4 stays although outside it.
    std::vector<int> positions;
    int charPos;
    int oc;
    Box box;
    // 0 is an area, 1 a stroke, 2 an image, 3 a character.
    int kind;
    int refNum;
    int visible;
  } cases[] = {
      {"area inside a clip box", 1, 0, 0, {{0, 0, 100, 100}}, {}, {}, 0, 1, {10, 10, 20, 20}, 0, 0, 1},
      {"area outside every clip box",
       1,
       0,
       0,
       {{0, 0, 100, 100}, {200, 0, 300, 100}},
       {},
       {},
       0,
       1,
       {110, 10, 190, 20},
       0,
       0,
       0},
      {"touching a clip box", 1, 0, 0, {{0, 0, 100, 100}}, {}, {}, 0, 1, {100, 10, 120, 20}, 0, 0, 1},
      {"no clip check", 0, 0, 0, {{0, 0, 100, 100}}, {}, {}, 0, 1, {110, 10, 190, 20}, 0, 0, 1},
      {"hidden under optional content", 0, 0, 0, {}, {}, {}, 0, 0, {10, 10, 20, 20}, 0, 0, 0},
      {"text only: areas stay", 1, 1, 0, {{0, 0, 100, 100}}, {}, {}, 0, 1, {110, 10, 190, 20}, 0, 0, 1},
      {"text only: characters tested", 1, 1, 0, {{0, 0, 100, 100}}, {}, {}, 0, 1, {110, 10, 190, 20}, 3, 0, 0},
      {"glyph meeting an area in its outer quarter",
       1,
       0,
       0,
       {},
       {CQuadrilateral(0, 0, 10, 0, 10, 10, 0, 10)},
       {},
       0,
       1,
       {8, 0, 18, 10},
       3,
       0,
       1},
      {"glyph whose core meets an area",
       1,
       0,
       0,
       {},
       {CQuadrilateral(0, 0, 10, 0, 10, 10, 0, 10)},
       {},
       0,
       1,
       {5, 0, 15, 10},
       3,
       0,
       0},
      {"area wholly inside an exclusion",
       1,
       0,
       0,
       {},
       {CQuadrilateral(0, 0, 10, 0, 10, 10, 0, 10)},
       {},
       0,
       1,
       {2, 2, 8, 8},
       0,
       0,
       0},
      {"area partly inside an exclusion",
       1,
       0,
       0,
       {},
       {CQuadrilateral(0, 0, 10, 0, 10, 10, 0, 10)},
       {},
       0,
       1,
       {5, 5, 15, 15},
       0,
       0,
       1},
      {"character at a removed position", 1, 0, 0, {{0, 0, 100, 100}}, {}, {2, 5}, 5, 1, {10, 10, 20, 20}, 3, 0, 0},
      {"character at a kept position, outside",
       1,
       0,
       0,
       {{0, 0, 100, 100}},
       {},
       {2, 5},
       4,
       1,
       {110, 10, 120, 20},
       3,
       0,
       1},
      {"image filter: other objects stay", 1, 0, 7, {{0, 0, 100, 100}}, {}, {}, 0, 1, {110, 10, 190, 20}, 0, 0, 1},
      {"image filter: that image tested", 1, 0, 7, {{0, 0, 100, 100}}, {}, {}, 0, 1, {110, 10, 190, 20}, 2, 7, 0},
      {"image filter: another image stays", 1, 0, 7, {{0, 0, 100, 100}}, {}, {}, 0, 1, {110, 10, 190, 20}, 2, 8, 1},
      {"images only: areas stay", 1, 0, -2, {{0, 0, 100, 100}}, {}, {}, 0, 1, {110, 10, 190, 20}, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Probe p(c.checkClip, c.textOnly, c.imageFilter);
    p.setClipBoxes(c.clipBoxes);
    p.setExclusionBoxes(c.exclusion);
    if (!c.positions.empty()) {
      std::unordered_set<int> set(c.positions.begin(), c.positions.end());
      p.setCharPositionsToRemove(&set);
    }
    PDFRectangle page{0, 0, 300, 300};
    // At 72 dpi, unrotated and not flipped, one device unit is one point, so the boxes in the
    // table can be read directly as page coordinates.
    GfxState state(72, 72, &page, 0, 0, nullptr);
    p.startPage(1, &state);
    p.setCharPos(c.charPos);
    // The operator n paints nothing; the call is there to hand the scanner the optional-content
    // state before the box is tested.
    p.execOP(nullptr, (char *)"n", nullptr, 0, c.oc);
    Ref ref{c.refNum, 0};
    EXPECT_EQ(
        p.isBoxVisible(c.box.x1, c.box.y1, c.box.x2, c.box.y2, c.kind, nullptr, nullptr, c.refNum ? &ref : nullptr),
        c.visible);
  }
}

// The object is a flat line at y = 102 above a clip box ending at 100. It grows by the full line
// width, not half: width 2 reaches 100 and touches, width 1 stops at 101.
TEST(ScanVisibility, StrokesWidenedByTheirWidth) {
  struct Case {
    double width;
    int kind;
    int visible;
  } cases[] = {
      {2, 1, 1}, // 102 - 2 reaches the box
      {1, 1, 0},
      {2, 0, 0}, // a fill has no width
      {0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.kind);
    Probe p(1, 0, 0);
    p.setClipBoxes({{0, 0, 100, 100}});
    PDFRectangle page{0, 0, 300, 300};
    GfxState state(72, 72, &page, 0, 0, nullptr);
    p.startPage(1, &state);
    state.setLineWidth(c.width);
    EXPECT_EQ(p.isBoxVisible(0, 102, 50, 102, c.kind, nullptr, &state, nullptr), c.visible);
  }
}

// No clip boxes or paths are set, so the state's clip of 0..50 alone decides.
TEST(ScanVisibility, GraphicsStateClip) {
  Probe p(1, 0, 0);
  PDFRectangle page{0, 0, 300, 300};
  GfxState state(72, 72, &page, 0, 0, nullptr);
  p.startPage(1, &state);
  state.clipToRect(0, 0, 50, 50);
  EXPECT_EQ(p.isBoxVisible(10, 10, 20, 20, 0, nullptr, &state, nullptr), 1);
  EXPECT_EQ(p.isBoxVisible(60, 60, 70, 70, 0, nullptr, &state, nullptr), 0);
  // The object's matrix moves it into the clip.
  double m[6] = {1, 0, 0, 1, -50, -50};
  // Shifted by -50, 60..70 becomes 10..20, the area already found visible above.
  EXPECT_EQ(p.isBoxVisible(60, 60, 70, 70, 0, m, &state, nullptr), 1);
  // A singular matrix skips the object-space refinement only.
  double flat[6] = {0, 0, 0, 0, 10, 10};
  // This matrix sends every point to (10, 10), which is inside the clip, and has no inverse to
  // carry the clip back into object space.
  EXPECT_EQ(p.isBoxVisible(60, 60, 70, 70, 0, flat, &state, nullptr), 1);
}

TEST(ScanVisibility, ClipMask) {
  // A triangle: its box is not enough, the mask decides.
  TPath tri;
  tri.MoveTo(TFPoint{0, 0});
  tri.LineTo(TFPoint{1000, 0});
  tri.LineTo(TFPoint{0, 1000});
  tri.ClosePath();
  GList paths;
  paths.append(&tri);
  // The mask has one pixel per point until the longer side would pass 2048. For 3000 x 1500 the
  // scale is 2048 / 3000, giving a height of 1024 and 72 * 2048 / 3000 = 49.152 dpi.
  struct Case {
    double w, h;
    int maskW, maskH;
    double dpi;
  } sizes[] = {{1200, 1200, 1200, 1200, 72}, {3000, 1500, 2048, 1024, 49.152}};
  for (const Case &c : sizes) {
    SCOPED_TRACE(c.w);
    Probe p(1, 0, 0);
    // The paths must be set before startPage, since the mask is expected right after it; endPage
    // drops the mask again.
    p.setClipPaths(&paths);
    PDFRectangle page{0, 0, c.w, c.h};
    GfxState state(72, 72, &page, 0, 0, nullptr);
    p.startPage(1, &state);
    ASSERT_NE(p.getClipMask(), nullptr);
    EXPECT_EQ(p.getClipMask()->getWidth(), c.maskW);
    EXPECT_EQ(p.getClipMask()->getHeight(), c.maskH);
    EXPECT_NEAR(p.getClipMaskDPI(), c.dpi, 1e-9);
    EXPECT_EQ(p.isBoxVisible(100, 100, 120, 120, 0, nullptr, &state, nullptr), 1);
    // Inside the triangle's box, beyond its hypotenuse.
    EXPECT_EQ(p.isBoxVisible(700, 700, 800, 800, 0, nullptr, &state, nullptr), 0);
    // Straddling the hypotenuse.
    EXPECT_EQ(p.isBoxVisible(480, 480, 530, 530, 0, nullptr, &state, nullptr), 1);
    // Beyond the box.
    EXPECT_EQ(p.isBoxVisible(1100, 10, 1150, 20, 0, nullptr, &state, nullptr), 0);
    p.endPage();
    EXPECT_EQ(p.getClipMask(), nullptr);
  }
}

TEST(ScanVisibility, MarkedContentKinds) {
  struct Case {
    const char *op;
    std::vector<std::string> args; // "N:x" a name, "D:k" an inline dictionary with key k
    // 0 is optional content, 1 ActualText, 2 an MCID under either tag, 3 everything else,
    // including a property list given by name.
    int kind;
  } cases[] = {
      {"BMC", {"N:Tag"}, 3},       {"BDC", {"N:OC", "N:L1"}, 0}, {"BDC", {"N:Span", "A"}, 1},
      {"BDC", {"N:Span", "M"}, 2}, {"BDC", {"N:P", "M"}, 2},     {"BDC", {"N:P", "N:Props"}, 3},
      {"BDC", {"N:Span", "E"}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.args.size() << " " << c.kind);
    Object args[2];
    for (size_t i = 0; i < c.args.size(); ++i) {
      const std::string &a = c.args[i];
      if (a.rfind("N:", 0) == 0) {
        args[i].initName(a.c_str() + 2);
        continue;
      }
      Object v;
      // A, M and E all become inline dictionaries; E matches neither test below and stays empty.
      // Their values are direct, so no XRef is needed.
      args[i].initDict((XRef *)nullptr);
      if (a == "A") args[i].dictSet("ActualText", v.initString(new GString("x")));
      if (a == "M") args[i].dictSet("MCID", v.initInt(3));
    }
    EXPECT_EQ(ScanOutputDevBase::markedContentKind(c.op, args, (int)c.args.size()), c.kind);
  }
}

TEST(ScanVisibility, MatrixHelpers) {
  double m[6] = {2, 0, 0, 2, 10, 20};
  // The new matrix applies first, so its offset is scaled by the old one: 2 * 5 + 10 = 20 and 2 *
  // 5 + 20 = 30. The reverse order would give 15 and 25.
  ScanOutputDevBase::concatCTM(m, 1, 0, 0, 1, 5, 5);
  const double want[6] = {2, 0, 0, 2, 20, 30};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(m[i], want[i]);
  double huge[6] = {1e9, 0, 0, 1e9, 0, 0};
  // The products of 1e14 are limited to 1e10 in magnitude, with the sign kept.
  ScanOutputDevBase::concatCTM(huge, 1e5, 0, 0, -1e5, 0, 0);
  EXPECT_EQ(huge[0], 1e10);
  EXPECT_EQ(huge[3], -1e10);
  // The sevens show whether a failed inversion writes to its output: the determinant 1 * 4 - 2 * 2
  // is 0, so the call returns 0 and leaves them.
  double inv[6] = {7, 7, 7, 7, 7, 7};
  const double singular[6] = {1, 2, 2, 4, 0, 0};
  EXPECT_EQ(ScanOutputDevBase::GetICTM(singular, inv), 0);
  EXPECT_EQ(inv[0], 7);
  const double scale[6] = {2, 0, 0, 4, 10, 20};
  ASSERT_EQ(ScanOutputDevBase::GetICTM(scale, inv), 1);
  // The offsets are -10 / 2 and -20 / 4, both -5.
  const double back[6] = {0.5, 0, 0, 0.25, -5, -5};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(inv[i], back[i]);
}

} // namespace
