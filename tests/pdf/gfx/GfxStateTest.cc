/*
 * Checks path building, the graphics state stack and the base behaviour of an output device by
 * comparing numbers, with nothing rendered. The state tests take a fresh state for a 612 by 792
 * page from one helper, change its matrix, clip, path or dash and read the result back, while the
 * blend mode test calls a static parser. States are deleted by hand, and shared objects are
 * released through reference counts, so the place of a delete or a count check matters. The last
 * part runs a small counting device against the base class code for coordinate conversion and for
 * skipping inline image data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GfxTestObjects.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/stream/Stream.h"
#include "util/gmem.h"

using gfxtest::TestDoc;

namespace {

// The caller owns the returned state and must delete it or the stack built on it. At 72 dpi one
// user unit is one device unit, so the expected numbers are plain page coordinates. By default y
// is flipped: user y = 0 lands on device y = 792.
GfxState *pageState(int rotate = 0, int upsideDown = 1) {
  PDFRectangle box(0, 0, 612, 792);
  return new GfxState(72, 72, &box, rotate, upsideDown, nullptr);
}

} // namespace

TEST(GfxPath, BuildsSubpathsWithFlagsAndBox) {
  GfxPath p;
  p.moveTo(1, 1);
  // A move straight after a move replaces it: the point (1, 1) leaves no trace in the length or in
  // the box below.
  p.moveTo(2, 2);
  p.lineTo(3, 3);
  ASSERT_EQ(p.getLength(), 2);
  EXPECT_EQ(p.getX(0), 2);
  EXPECT_EQ(p.getFlag(0), gfxPathFirst);
  EXPECT_EQ(p.getFlag(1), gfxPathLast);
  double x0, y0, x1, y1;
  p.getBBox(&x0, &y0, &x1, &y1);
  EXPECT_EQ(std::vector<double>({x0, y0, x1, y1}), std::vector<double>({2, 2, 3, 3}));

  GfxPath r;
  r.moveTo(0, 0);
  r.lineTo(10, 0);
  r.lineTo(10, 5);
  r.lineTo(0, 5);
  // Closing appends a copy of the start point, since the last corner (0, 5) differs from (0, 0):
  // four points become five, with the closed flag on both ends.
  r.close();
  ASSERT_EQ(r.getLength(), 5);
  EXPECT_EQ(r.getX(4), 0);
  EXPECT_TRUE(r.getFlag(0) & gfxPathClosed);
  EXPECT_TRUE(r.getFlag(4) & gfxPathClosed);
  r.close(); // already closed
  EXPECT_EQ(r.getLength(), 5);
  r.lineTo(-3, 7); // continues after the close
  EXPECT_FALSE(r.getFlag(4) & gfxPathLast);
  EXPECT_TRUE(r.getFlag(4) & gfxPathClosed);
  r.getBBox(&x0, &y0, &x1, &y1);
  EXPECT_EQ(std::vector<double>({x0, y0, x1, y1}), std::vector<double>({-3, 0, 10, 7}));

  GfxPath t;
  t.moveTo(0, 0);
  t.lineTo(5, 5);
  t.lineTo(0, 0);
  t.close();
  EXPECT_EQ(t.getLength(), 3); // last point equals the first

  GfxPath c;
  c.moveTo(0, 0);
  // The box is taken over the control points, not the drawn curve: y runs from -9 to 9 although
  // the curve itself stays within about 2.6 of the axis.
  c.curveTo(1, 9, 2, -9, 3, 0);
  EXPECT_EQ(c.getLength(), 4);
  EXPECT_EQ(c.getFlag(1), gfxPathCurve);
  c.getBBox(&x0, &y0, &x1, &y1);
  EXPECT_EQ(y0, -9);
  EXPECT_EQ(y1, 9);
}

TEST(GfxPath, CompactAndCopy) {
  GfxPath p;
  for (int i = 0; i < 9; ++i) {
    if (i == 0) {
      p.moveTo(i, i);
    } else {
      p.lineTo(i, i);
    }
  }
  // This move starts no segment, so compacting leaves it out and the length is 9, the points 0 to
  // 8.
  p.moveTo(100, 100);
  EXPECT_EQ(p.getCapacity(), 16);
  p.compact();
  EXPECT_EQ(p.getLength(), 9);
  EXPECT_EQ(p.getCapacity(), 9);
  GfxPath *copy = p.copy();
  EXPECT_EQ(copy->getLength(), 9);
  EXPECT_EQ(copy->getY(8), 8);
  // The copy is released through its reference count and not with delete, as a path may be shared
  // between states.
  copy->decRefCnt();

  GfxPath s;
  s.moveTo(0, 0);
  for (int i = 1; i < 5; ++i) {
    s.lineTo(i, 0);
  }
  // Five points in eight slots stay as they are, whereas nine in sixteen were cut down to nine
  // above.
  s.compact();
  EXPECT_EQ(s.getCapacity(), 8);
}

TEST(GfxState, PageMatrixByRotation) {
  struct Case {
    int rotate;
    int upsideDown;
    double ctm[6];
    double w, h;
  };
  // A quarter turn swaps the page size, so 90 and 270 give 792 by 612. For 270 the user point (0,
  // 0) maps to (792, 612). An angle that is no multiple of 90, here 45, gives the same matrix as
  // 0.
  const Case cases[] = {
      {0, 1, {1, 0, 0, -1, 0, 792}, 612, 792},   {0, 0, {1, 0, 0, 1, 0, 0}, 612, 792},
      {45, 1, {1, 0, 0, -1, 0, 792}, 612, 792},  {90, 1, {0, 1, 1, 0, 0, 0}, 792, 612},
      {180, 1, {-1, 0, 0, 1, 612, 0}, 612, 792}, {270, 1, {0, -1, -1, 0, 792, 612}, 792, 612},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotate);
    GfxState *s = pageState(c.rotate, c.upsideDown);
    for (int i = 0; i < 6; ++i) {
      EXPECT_DOUBLE_EQ(s->getCTM()[i] + 0.0, c.ctm[i]) << i;
    }
    EXPECT_EQ(s->getPageWidth(), c.w);
    EXPECT_EQ(s->getPageHeight(), c.h);
    double x0, y0, x1, y1;
    s->getClipBBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x1, c.w);
    EXPECT_EQ(s->getFillColorSpace()->getMode(), csDeviceGray);
    EXPECT_EQ(s->getLineWidth(), 1);
    EXPECT_EQ(s->getMiterLimit(), 10);
    delete s;
  }
}

TEST(GfxState, MatrixClampAndConcat) {
  GfxState *s = pageState();
  // Entries are limited to 1e10 in size with their sign kept, the translation included: 5e10
  // becomes 1e10.
  s->setCTM(1e12, 0, 0, -1e12, 5e10, 0);
  EXPECT_EQ(s->getCTM()[0], 1e10);
  EXPECT_EQ(s->getCTM()[3], -1e10);
  EXPECT_EQ(s->getCTM()[4], 1e10);
  s->setCTM(2, 0, 0, 2, 10, 20);
  // The new matrix applies before the old one, so its shift is scaled: 5 * 2 + 10 = 20 and 5 * 2 +
  // 20 = 30.
  s->concatCTM(1, 0, 0, 1, 5, 5);
  EXPECT_EQ(s->getCTM()[4], 20);
  EXPECT_EQ(s->getCTM()[5], 30);
  EXPECT_DOUBLE_EQ(s->transformWidth(1), 2);
  s->setFont(nullptr, 10);
  EXPECT_DOUBLE_EQ(s->getTransformedFontSize(), 20);
  double m11, m12, m21, m22;
  s->getFontTransMat(&m11, &m12, &m21, &m22);
  EXPECT_EQ(m11, 20);
  EXPECT_EQ(m22, 20);
  s->setTextMat(2, 0, 0, 1, 0, 0);
  s->setCurPt(1, 1);
  // The shift passes through the text matrix, which doubles x: 1 + 3 * 2 = 7 and 1 + 4 = 5. The
  // line shift keeps the unscaled 3.
  s->textShift(3, 4);
  EXPECT_EQ(s->getCurX(), 7);
  EXPECT_EQ(s->getCurY(), 5);
  EXPECT_EQ(s->getLineShiftX(), 3);
  // This shift is in device units: 20 + 1 = 21, where concatenating the same translation would
  // give 22.
  s->shiftCTM(1, 2);
  EXPECT_EQ(s->getCTM()[4], 21);
  delete s;
}

TEST(GfxState, ClipBoxes) {
  GfxState *s = pageState(0, 0);
  s->setClipBBox(-5, -5, 50, 50);
  s->clip(); // empty path: the point (0, 0)
  double x0, y0, x1, y1;
  s->getClipBBox(&x0, &y0, &x1, &y1);
  EXPECT_EQ(std::vector<double>({x0, y0, x1, y1}), std::vector<double>({0, 0, 0, 0}));

  // Clipping narrows the current box, so the empty box left by the step above must be replaced
  // before the next one.
  s->setClipBBox(0, 0, 612, 792);
  s->setCTM(0, 1, -1, 0, 100, 0); // 90 degrees
  s->moveTo(10, 10);
  s->lineTo(20, 10);
  s->setLineWidth(4);
  // The line maps to device points (90, 10) and (90, 20). Half the line width, 2, is added on each
  // side, which gives 88 to 92 in x and 8 to 22 in y.
  s->clipToStrokePath();
  s->getClipBBox(&x0, &y0, &x1, &y1);
  EXPECT_EQ(y0, 8);
  EXPECT_EQ(y1, 22);
  EXPECT_EQ(x0, 88);
  EXPECT_EQ(x1, 92);

  s->setCTM(2, 0, 0, 2, 0, 0);
  s->setClipBBox(0, 0, 612, 792);
  // The rectangle is given in user space and the clip is kept in device space, so the scale of 2
  // doubles it; asking for the user box divides it again.
  s->clipToRect(10, 20, 30, 40);
  s->getClipBBox(&x0, &y0, &x1, &y1);
  EXPECT_EQ(std::vector<double>({x0, y0, x1, y1}), std::vector<double>({20, 40, 60, 80}));
  s->getUserClipBBox(&x0, &y0, &x1, &y1);
  EXPECT_EQ(std::vector<double>({x0, y0, x1, y1}), std::vector<double>({10, 20, 30, 40}));
  delete s;
}

TEST(GfxState, SaveRestoreHandsPathToParent) {
  GfxState *s = pageState();
  s->moveTo(1, 1);
  s->lineTo(2, 2);
  EXPECT_EQ(s->restore(), s); // bottom state
  GfxState *top = s->save();
  EXPECT_EQ(top->getPath(), s->getPath());
  top->setLineWidth(9);
  top->clearPath();
  top->moveTo(5, 6);
  top->setCurPt(7, 8); // the text position, which a path leaves alone
  // Restoring drops the line width of 9 but hands the path and the current point down, so the
  // parent ends up with the single point (5, 6) and the position (7, 8).
  GfxState *back = top->restore();
  EXPECT_EQ(back, s);
  EXPECT_EQ(s->getLineWidth(), 1);
  EXPECT_EQ(s->getPath()->getLength(), 1);
  EXPECT_EQ(s->getPath()->getX(0), 5);
  EXPECT_EQ(s->getCurX(), 7);
  EXPECT_EQ(s->getCurY(), 8);
  delete s;
}

TEST(GfxState, DeletingAStackWithSharedPathsFreesEachOnce) {
  // Several levels share one path; an upper level clears it, and the whole
  // stack is deleted without restores (as when an interpreter is aborted).
  // The current path is no part of the saved state: l3 draws on the path
  // it shares with l2 (a cleared one takes the line as its first point).
  const int pathLength[3] = {3, 1, 3};
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    GfxState *s = pageState();
    s->moveTo(0, 0);
    s->lineTo(1, 1);
    GfxState *l1 = s->save();
    GfxState *l2 = l1->save();
    if (variant == 1) {
      l2->clearPath();
    } else if (variant == 2) {
      // Clearing at l1 must not reach the path l2 holds: its two points survive and the line makes
      // three. Merging may replace the state, so l2 has to be taken from the return value.
      l1->clearPath();
      l2 = l2->merge();
    }
    GfxState *l3 = l2->save();
    l3->lineTo(4, 4);
    EXPECT_EQ(l3->getSaved(), l2);
    EXPECT_EQ(l3->getPath(), l2->getPath());
    EXPECT_EQ(l3->getPath()->getLength(), pathLength[variant]);
    delete l3; // ASan reports any double free or leak
  }
}

TEST(GfxState, CopyTakesReferencesAndDuplicatesDash) {
  TestDoc doc;
  GfxState *s = pageState();
  GfxColorSpace *rgb = GfxColorSpace::create(nullptr, csDeviceRGB);
  s->setFillColorSpace(rgb);
  Object fo = doc.parse("<< /FunctionType 2 /Domain [0 1] /N 2 >>");
  Function *f = Function::parse(&fo, nullptr, 1, 1, 0);
  Function *funcs[4] = {f, nullptr, nullptr, nullptr};
  s->setTransfer(funcs);
  double *dash = (double *)gmallocn(2, sizeof(double));
  dash[0] = 3;
  dash[1] = 1;
  // The state takes over the array, which is why the test allocates it with gmallocn and does not
  // free it.
  s->setLineDash(dash, 2, 0.5);
  GfxState *c = s->copy(1);
  EXPECT_EQ(rgb->getRefCnt(), 2);
  EXPECT_EQ(f->getRefCnt(), 2);
  double *d2;
  int n;
  double start;
  c->getLineDash(&d2, &n, &start);
  EXPECT_NE(d2, dash);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(d2[0], 3);
  EXPECT_NE(c->getPath(), s->getPath());
  // The copy must outlive the original here: its reference keeps the colour space valid for the
  // count check that follows.
  delete s;
  EXPECT_EQ(rgb->getRefCnt(), 1);
  delete c;
}

TEST(GfxState, ParseBlendMode) {
  TestDoc doc;
  struct Case {
    const char *text;
    int ok;
    GfxBlendMode mode;
  };
  // In an array the first known name wins, and an array of unknown names still succeeds as Normal.
  // A lone unknown name, a number, or an array starting with a number fails.
  const Case cases[] = {
      {"/Compatible", 1, gfxBlendNormal},
      {"/Luminosity", 1, gfxBlendLuminosity},
      {"/Foo", 0, gfxBlendHue},
      {"[3 /Multiply]", 0, gfxBlendHue},
      {"[/Foo /Bar]", 1, gfxBlendNormal},
      {"[/Foo /Screen /Darken]", 1, gfxBlendScreen},
      {"7", 0, gfxBlendHue},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Object obj = doc.parse(c.text);
    // Preset to a mode that no successful case returns, so a failed parse shows that it left the
    // output untouched.
    GfxBlendMode mode = gfxBlendHue;
    EXPECT_EQ(GfxState::parseBlendMode(&obj, &mode), c.ok);
    EXPECT_EQ(mode, c.mode);
  }
}

//------------------------------------------------------------------------
// Output device base behaviour
//------------------------------------------------------------------------

namespace {

// Supplies the required answers and counts image calls. The override still forwards to the base,
// so the base code that skips data keeps running.
class NullDev : public OutputDev {
public:
  int upsideDown() override { return 1; }
  int useDrawChar() override { return 0; }
  int interpretType3Chars() override { return 0; }
  int drawImageCalls = 0;
  void drawImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap, int *maskColors,
                 int inlineImg) override {
    ++drawImageCalls;
    OutputDev::drawImage(state, str, width, height, colorMap, maskColors, inlineImg);
  }
};

} // namespace

TEST(OutputDev, DefaultsAndCoordinateConversion) {
  NullDev dev;
  EXPECT_TRUE(dev.needPatternText());
  EXPECT_FALSE(dev.useShadedFills());
  EXPECT_FALSE(dev.axialShadedFill(nullptr, nullptr));
  EXPECT_TRUE(dev.isBoxVisible(0, 0, 1, 1, 0, nullptr, nullptr, nullptr));
  double m[6] = {1, 0, 0, 1, 0.4, -0.7};
  dev.setDefaultCTM(m);
  int x, y;
  // Conversion adds 0.5 and truncates towards zero: 10.4 gives 10 and -0.7 gives 0. Likewise -1.6
  // gives -1 further down.
  dev.cvtUserToDev(10, 0, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 0);
  double m2[6] = {1, 0, 0, 1, 0, 0};
  dev.setDefaultCTM(m2);
  dev.cvtUserToDev(-1.6, 2.5, &x, &y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 3);
  dev.cvtUserToDev(1e300, -1e300, &x, &y);
  double m3[6] = {2, 0, 0, -2, 10, 100};
  dev.setDefaultCTM(m3);
  double ux, uy;
  // Setting the matrix also prepares its inverse: (14 - 10) / 2 = 2 and (90 - 100) / -2 = 5.
  dev.cvtDevToUser(14, 90, &ux, &uy);
  EXPECT_DOUBLE_EQ(ux, 2);
  EXPECT_DOUBLE_EQ(uy, 5);
}

TEST(OutputDev, InlineImagesAreSkippedExactlyOnce) {
  TestDoc doc;
  NullDev dev;
  // A 10 x 3 mask: 2 bytes per row; 6 bytes consumed, the rest stays.
  Object str = doc.stream("", "ABCDEFGHIJ");
  dev.setSoftMaskFromImageMask(nullptr, &str, 10, 3, 0, 1);
  EXPECT_EQ(str.getStream()->getPos(), 6);
  // The base closes the stream after skipping; the data is gone only once:
  // reading from a MemStream after reset starts again, so count the skip.
  Object str2 = doc.stream("", "ABCDEFGHIJ");
  dev.drawImageMask(nullptr, &str2, 10, 3, 0, 0); // not inline: nothing read
  EXPECT_EQ(str2.getStream()->getPos(), 0);

  GfxColorSpace *rgb = GfxColorSpace::create(nullptr, csDeviceRGB);
  Object none;
  none.initNull();
  GfxImageColorMap *map = new GfxImageColorMap(8, &none, rgb);
  Object str3 = doc.stream("", std::string(40, 'x'));
  dev.drawMaskedImage(nullptr, &str3, 4, 3, map, nullptr, 0, 0, 0);
  EXPECT_EQ(dev.drawImageCalls, 1);
  Object str4 = doc.stream("", std::string(40, 'x'));
  // The qualified call bypasses the counting override. Four pixels of three 8-bit components make
  // 12 bytes per row, so three rows consume 36 of the 40 bytes.
  dev.OutputDev::drawImage(nullptr, &str4, 4, 3, map, nullptr, 1);
  EXPECT_EQ(str4.getStream()->getPos(), 36);
  map->decRefCnt();
}
