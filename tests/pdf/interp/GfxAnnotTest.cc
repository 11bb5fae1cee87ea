// Annotation drawing: appearances fitted into their rectangles (and turned
// back on rotated pages), and link borders of a width that stays the same
// on the device at every zoom.
#include <gtest/gtest.h>

#include <memory>

#include "InterpTestUtil.h"
#include "pdf/annot/AnnotBorderStyle.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Page.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/interp/Gfx.h"
#include "util/gmem.h"

using namespace interptest;

namespace {

// A page with an appearance form (object 10, box 0 0 10 20) and one with a
// degenerate box (object 11).
struct AnnotPage {
  AnnotPage()
      : d("", "<< >>",
          {ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 20]", "0 0 10 20 re f"),
           ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 0 20]", "0 0 1 1 re f")}) {}

  GfxFormXObject *form(int num) {
    Object ref;
    ref.initRef(num, 0);
    GfxXObject *x = GfxXObject::parse(&ref, d.xref(), nullptr);
    EXPECT_NE(x, nullptr);
    EXPECT_EQ(x ? x->getType() : 0, 2);
    return (GfxFormXObject *)x;
  }

  // Draws on dev through a page interpreter at the resolution and rotation
  // given; returns what came after the interpreter's set-up.
  template <class F> Lines draw(RecordingOutputDev &dev, double dpi, int rotate, F f) {
    PDFRectangle box(0, 0, 200, 200);
    Gfx *gfx = new Gfx(d.doc(), &dev, 1, d.page()->getAttrs()->getResources(d.xref()), dpi, dpi, &box, nullptr, rotate,
                       1, nullptr, nullptr);
    size_t start = dev.lines().size();
    f(gfx);
    Lines out(dev.lines().begin() + (long)start, dev.lines().end());
    delete gfx;
    return out;
  }

  ContentDoc d;
};

} // namespace

TEST(GfxAnnots, AppearancesFitTheirRectangles) {
  AnnotPage p;
  GfxFormXObject *form = p.form(10);
  RecordingOutputDev dev;
  Lines lines = p.draw(dev, 72, 0, [&](Gfx *gfx) { gfx->drawAnnot(form, nullptr, 100, 100, 130, 160, 0); });
  EXPECT_EQ(lines,
            (Lines{"isBoxVisible 100 100 130 160 kind=5", "beginForm 10 0 R [3 0 0 3 100 100] [0 0 10 20] 1",
                   "saveState", "updateCTM [3 0 0 3 100 100] ctm=[3 0 0 -3 100 100]",
                   "clip m 0 0 l 10 0 l 10 20 l 0 20 l 0 0 h", "saveState", "fill m 0 0 l 10 0 l 10 20 l 0 20 l 0 0 h",
                   "restoreState", "restoreState", "endForm 10 0 R 1"}));
  // A counter-rotated appearance on a page turned by 90: exchanged extents,
  // and the 90-degree turn applied to the form before the fitting.
  RecordingOutputDev rot;
  Lines turned = p.draw(rot, 72, 90, [&](Gfx *gfx) { gfx->drawAnnot(form, nullptr, 100, 100, 130, 160, 1); });
  EXPECT_EQ(turned[1], "beginForm 10 0 R [0 1.5 -6 0 220 100] [0 0 10 20] 1");
  // Without the flag the page's rotation is left alone.
  RecordingOutputDev plain;
  Lines unturned = p.draw(plain, 72, 90, [&](Gfx *gfx) { gfx->drawAnnot(form, nullptr, 100, 100, 130, 160, 0); });
  EXPECT_EQ(unturned[1], "beginForm 10 0 R [3 0 0 3 100 100] [0 0 10 20] 1");
  form->decRefCnt();

  // A degenerate box scales by 1 in that direction.
  GfxFormXObject *flat = p.form(11);
  RecordingOutputDev dflat;
  Lines f = p.draw(dflat, 72, 0, [&](Gfx *gfx) { gfx->drawAnnot(flat, nullptr, 100, 100, 130, 160, 0); });
  EXPECT_EQ(f[1], "beginForm 11 0 R [1 0 0 3 100 100] [0 0 0 20] 1");
  flat->decRefCnt();
}

TEST(GfxAnnots, NothingForAnEmptyOrHiddenRectangle) {
  AnnotPage p;
  GfxFormXObject *form = p.form(10);
  RecordingOutputDev dev;
  EXPECT_EQ(p.draw(dev, 72, 0, [&](Gfx *gfx) { gfx->drawAnnot(form, nullptr, 100, 100, 100, 160, 0); }),
            Lines{"isBoxVisible 100 100 100 160 kind=5"});
  RecordingOutputDev::Options o;
  o.boxVisible = [](double, double, double, double, int) { return 0; };
  RecordingOutputDev hidden(o);
  EXPECT_EQ(p.draw(hidden, 72, 0, [&](Gfx *gfx) { gfx->drawAnnot(form, nullptr, 100, 100, 130, 160, 0); }),
            Lines{"isBoxVisible 100 100 130 160 kind=5"});
  form->decRefCnt();
}

namespace {

double *values(std::initializer_list<double> v) {
  double *a = (double *)gmallocn((int)v.size(), sizeof(double));
  int i = 0;
  for (double x : v) a[i++] = x;
  return a;
}

} // namespace

TEST(GfxAnnots, Borders) {
  AnnotPage p;
  // Dashed, width 2, at 144 dpi (2 device units per user unit): width 1 and
  // dashes halved in user space.
  std::unique_ptr<AnnotBorderStyle> dashed(
      new AnnotBorderStyle(annotBorderDashed, 2, values({4, 2}), 2, 1, 0, 0, 0, nullptr, 0));
  RecordingOutputDev dev;
  EXPECT_EQ(p.draw(dev, 144, 0, [&](Gfx *gfx) { gfx->drawAnnot(nullptr, dashed.get(), 10, 10, 50, 30, 0); }),
            (Lines{"isBoxVisible 10 10 50 30 kind=5", "saveState", "updateStrokeColorSpace DeviceRGB",
                   "updateStrokeColor 1 0 0", "updateLineWidth 1", "updateLineDash [2 1] 0", "updateLineJoin 0",
                   "stroke m 10.5 10.5 l 49.5 10.5 l 49.5 29.5 l 10.5 29.5 l 10.5 10.5 h", "restoreState"}));

  // Beveled, inset and cloudy borders draw as solid ones.
  for (AnnotBorderType t : {annotBorderSolid, annotBorderBeveled, annotBorderInset, annotBorderCloudy}) {
    AnnotBorderStyle b(t, 1, nullptr, 0, 0, 0, 1, 0, nullptr, 0);
    RecordingOutputDev d;
    Lines lines = p.draw(d, 72, 0, [&](Gfx *gfx) { gfx->drawAnnot(nullptr, &b, 10, 10, 50, 30, 0); });
    EXPECT_EQ(onlyOps(lines, {"stroke", "updateLineDash"}),
              Lines{"stroke m 10.5 10.5 l 49.5 10.5 l 49.5 29.5 l 10.5 29.5 l 10.5 10.5 h"})
        << t;
  }

  // Underlines: the bottom edge, or the first edge of each quadrilateral.
  AnnotBorderStyle under(annotBorderUnderline, 2, nullptr, 0, 0, 0, 0, 0, nullptr, 0);
  RecordingOutputDev du;
  EXPECT_EQ(onlyOps(p.draw(du, 72, 0, [&](Gfx *gfx) { gfx->drawAnnot(nullptr, &under, 10, 10, 50, 30, 0); }),
                    {"updateLineCap", "stroke"}),
            (Lines{"updateLineCap 0", "stroke m 10 11 l 50 11"}));
  AnnotBorderStyle quads(annotBorderUnderline, 1, nullptr, 0, 0, 0, 0, 2,
                         values({0, 0, 10, 0, 10, 5, 0, 5, 20, 0, 30, 0, 30, 5, 20, 5}), 0);
  RecordingOutputDev dq;
  EXPECT_EQ(onlyOps(p.draw(dq, 72, 0, [&](Gfx *gfx) { gfx->drawAnnot(nullptr, &quads, 0, 0, 30, 5, 0); }), {"stroke"}),
            Lines{"stroke m 0 0 l 10 0 m 20 0 l 30 0"});
  AnnotBorderStyle boxes(annotBorderSolid, 1, nullptr, 0, 0, 0, 0, 1, values({0, 0, 10, 0, 10, 5, 0, 5}), 0);
  RecordingOutputDev db;
  EXPECT_EQ(onlyOps(p.draw(db, 72, 0, [&](Gfx *gfx) { gfx->drawAnnot(nullptr, &boxes, 0, 0, 10, 5, 0); }), {"stroke"}),
            Lines{"stroke m 0 0 l 10 0 l 10 5 l 0 5 l 0 0 h"});
  // A border wider than a quarter of the shorter side keeps to that quarter
  // (on the device: at 144 dpi the 20-point side is 40 pixels), so that the
  // middle half of the link stays clear; a narrower one keeps its width.
  struct Wide {
    double width, dpi;
    Lines expected;
  } wide[] = {
      {112, 72, {"updateLineWidth 5", "stroke m 2.5 2.5 l 147.5 2.5 l 147.5 17.5 l 2.5 17.5 l 2.5 2.5 h"}},
      {112, 144, {"updateLineWidth 5", "stroke m 2.5 2.5 l 147.5 2.5 l 147.5 17.5 l 2.5 17.5 l 2.5 2.5 h"}},
      {4, 72, {"updateLineWidth 4", "stroke m 2 2 l 148 2 l 148 18 l 2 18 l 2 2 h"}},
  };
  for (const Wide &w : wide) {
    AnnotBorderStyle b(annotBorderSolid, w.width, nullptr, 0, 0, 0, 1, 0, nullptr, 0);
    RecordingOutputDev d;
    EXPECT_EQ(onlyOps(p.draw(d, w.dpi, 0, [&](Gfx *gfx) { gfx->drawAnnot(nullptr, &b, 0, 0, 150, 20, 0); }),
                      {"updateLineWidth", "stroke"}),
              w.expected)
        << w.width << " at " << w.dpi;
  }

  // No border for width 0.
  AnnotBorderStyle none(annotBorderSolid, 0, nullptr, 0, 0, 0, 0, 0, nullptr, 0);
  RecordingOutputDev dn;
  EXPECT_EQ(p.draw(dn, 72, 0, [&](Gfx *gfx) { gfx->drawAnnot(nullptr, &none, 0, 0, 10, 5, 0); }),
            Lines{"isBoxVisible 0 0 10 5 kind=5"});
}
