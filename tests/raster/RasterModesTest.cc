// The same drawings in every colour mode, with and without anti-aliasing and
// an alpha plane, must agree with the Mono8 rendering: same gray in RGB8 and
// BGR8, and in Mono1 wherever the reference is pure black or white.
#include "RasterTestUtil.h"
#include "raster/RasterState.h"
#include <functional>
#include <gtest/gtest.h>

namespace {

// The drawing runs on many fresh canvases, so it must set all the state it needs itself.
struct Scene {
  const char *name;
  std::function<void(Raster &)> draw;
};

// All coordinates fit the 30 by 20 canvas used below. No scene sets a colour, so each relies on
// the paint a new Canvas starts with.
std::vector<Scene> scenes() {
  return {
      {"fill nonzero",
       [](Raster &r) {
         auto p = rectPath(3.3, 2.7, 20.6, 14.2);
         r.fill(p.get(), 0);
       }},
      {"fill even-odd",
       [](Raster &r) {
         RasterPath p;
         p.moveTo(2, 2);
         p.lineTo(28, 2);
         p.lineTo(28, 18);
         p.lineTo(2, 18);
         p.close();
         // The inner rectangle runs the same way round as the outer, so its winding number is 2:
         // the nonzero rule would fill it, and only even-odd leaves a hole.
         p.moveTo(8, 6);
         p.lineTo(22, 6);
         p.lineTo(22, 14);
         p.lineTo(8, 14);
         p.close();
         r.fill(&p, 1);
       }},
      {"fill curve under clip path",
       [](Raster &r) {
         RasterPath clip;
         clip.moveTo(0, 0);
         clip.lineTo(30, 0);
         clip.lineTo(0, 20);
         clip.close();
         r.clipToPath(&clip, 0);
         RasterPath p;
         p.moveTo(2, 10);
         p.curveTo(2, 0, 28, 0, 28, 10);
         p.curveTo(28, 20, 2, 20, 2, 10);
         r.fill(&p, 0);
       }},
      {"fill under fractional clip rect",
       [](Raster &r) {
         // The path covers the whole canvas, so the fractional clip edges alone shape the result.
         r.clipToRect(4.5, 3.25, 21.75, 15.5);
         auto p = rectPath(0, 0, 30, 20);
         r.fill(p.get(), 0);
       }},
      {"round stroke",
       [](Raster &r) {
         r.setLineWidth(3);
         r.setLineCap(1);
         r.setLineJoin(1);
         RasterPath p;
         p.moveTo(3, 3);
         p.lineTo(25, 6);
         p.lineTo(8, 16);
         r.stroke(&p);
       }},
      {"miter limit",
       [](Raster &r) {
         r.setLineWidth(2);
         // Each leg rises 14 over a run of 12, so the miter ratio at the tip is sqrt(340) / 12,
         // about 1.54, just past the limit.
         r.setMiterLimit(1.5);
         RasterPath p;
         p.moveTo(3, 17);
         p.lineTo(15, 3);
         p.lineTo(27, 17);
         r.stroke(&p);
       }},
      {"dashed negative phase",
       [](Raster &r) {
         r.setLineWidth(2);
         double dash[3] = {4, 2, 1};
         // Three entries make a 7 unit cycle in which dashes and gaps swap roles at each repeat.
         r.setLineDash(dash, 3, -2.5);
         RasterPath p;
         p.moveTo(2, 4);
         p.lineTo(28, 4);
         p.lineTo(28, 16);
         p.lineTo(2, 16);
         p.close();
         r.stroke(&p);
       }},
      {"square caps with stroke adjust",
       [](Raster &r) {
         r.setLineWidth(1.3);
         r.setLineCap(2);
         r.setStrokeAdjust(1);
         RasterPath p;
         p.moveTo(4.2, 5.3);
         p.lineTo(24.7, 5.3);
         p.moveTo(6.6, 8.1);
         p.lineTo(6.6, 17.4);
         r.stroke(&p);
       }},
      {"hairlines",
       [](Raster &r) {
         RasterPath p;
         p.moveTo(1.5, 1.5);
         p.lineTo(28.5, 18.5);
         p.lineTo(28.5, 1.5);
         r.stroke(&p);
       }},
  };
}

} // namespace

TEST(RasterModes, EveryModeAgreesWithMono8) {
  const int w = 30, h = 20;
  for (const Scene &scene : scenes()) {
    for (bool aa : {false, true}) {
      Canvas ref(w, h, Mono8, aa);
      scene.draw(*ref.raster);
      int dark = 0;
      for (int y = 0; y < h; ++y) {
        // Counts the pixels that are not white. Without this check a scene that drew nothing would
        // agree in every mode and pass.
        for (int x = 0; x < w; ++x) dark += ref.gray(x, y) < 255;
      }
      EXPECT_GT(dark, 10) << scene.name;
      // Mono8 comes round again because its canvas with an alpha plane still has to match the
      // reference, which has none.
      for (RasterColorMode mode : {Mono1, Mono8, RGB8, BGR8}) {
        for (bool alpha : {false, true}) {
          Canvas cv(w, h, mode, aa, alpha);
          scene.draw(*cv.raster);
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              int g = ref.gray(x, y);
              // A single bit can show a middle gray only as a pattern over several pixels, so one
              // pixel has nothing to compare.
              if (mode == Mono1 && g != 0 && g != 255) continue;
              ASSERT_EQ(cv.gray(x, y), g)
                  << scene.name << " mode " << mode << " aa " << aa << " alpha " << alpha << " at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// Pinned rendering of a few operations at exact values.
TEST(RasterModes, PinnedRenderings) {
  // Projecting caps: the outline runs 2..9 by 2.5..4.5; edges mark their pixels.
  {
    Canvas cv(12, 7, Mono8, false);
    cv.raster->setLineWidth(2);
    cv.raster->setLineCap(2);
    RasterPath p;
    p.moveTo(3, 3.5);
    p.lineTo(8, 3.5);
    cv.raster->stroke(&p);
    // The right edge at exactly 9 still marks column 9, and 2.5 to 4.5 touches rows 2, 3 and 4,
    // which gives 8 by 3 pixels.
    EXPECT_EQ(joinRows(cv.art()), "............\n"
                                  "............\n"
                                  "..########..\n"
                                  "..########..\n"
                                  "..########..\n"
                                  "............\n"
                                  "............\n");
  }
  // A hairline: one run per row, cut at the clip's left edge.
  {
    Canvas cv(10, 6, Mono8, false);
    cv.raster->clipToRect(2, 0, 10, 6);
    RasterPath p;
    p.moveTo(0, 1);
    p.lineTo(9, 4);
    // The line moves 3 columns per row: row 1 would take columns 0 to 2, of which the clip keeps
    // only column 2, and the end point alone marks column 9 in row 4.
    cv.raster->stroke(&p);
    EXPECT_EQ(joinRows(cv.art()), "..........\n"
                                  "..#.......\n"
                                  "...###....\n"
                                  "......###.\n"
                                  ".........#\n"
                                  "..........\n");
  }
}
