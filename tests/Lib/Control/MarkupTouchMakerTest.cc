// The markup drawing surface on the headless window and the virtual clock:
// what each tool commits and reports, the surface's rules (jitter square,
// taps, one-point ink, polygon counts, boxes dragged backwards), the text
// tools, the eraser, the long touch, scraps, the pen filter, and input that
// must cost bounded work and commit nothing wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Lib/View/LMAnnotationView.h"
#include "MarkupStage.h"
#include "platform/layer/ShapeLayer.h"

namespace zzcontrol {
namespace {

using Codes = std::vector<unsigned long>;

constexpr double markupTestPi() { return 3.14159265358979323846; }
using Points = std::vector<plat::Point>;

// Both axes are checked without stopping, so one failure message can show the full error of a
// point. The tolerance absorbs rounding from the sines, cosines and square roots in the expected
// values, and a NaN in the result fails because it is never within a tolerance.
void expectNear(plat::Point got, plat::Point want, const std::string &what) {
  EXPECT_NEAR(got.x, want.x, 1e-6) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6) << what;
}

// Sizes are compared with their sign, so a box of width -50 does not match the standardised box
// covering the same area. The backwards drag test relies on this.
void expectRect(const plat::Rect &got, const plat::Rect &want, const std::string &what) {
  EXPECT_NEAR(got.origin.x, want.origin.x, 1e-6) << what;
  EXPECT_NEAR(got.origin.y, want.origin.y, 1e-6) << what;
  EXPECT_NEAR(got.size.width, want.size.width, 1e-6) << what;
  EXPECT_NEAR(got.size.height, want.size.height, 1e-6) << what;
}

//----- one stroke per shape tool

struct ShapeCase {
  const char *tool;
  // Applied to the parameter before load() builds the surface with it. An empty function leaves
  // the stage's defaults, border width 2 and opacity 1.
  std::function<void(LMMarkupAnnotationParam &)> style;
  Points stroke;
  // The whole expected sequence, so a missing, extra or misplaced report fails the case.
  Codes reports;
  plat::Rect frame; // committed, after the outset
  // For the box tools this is empty, which is itself a check: the committed record must then hold
  // no paths at all.
  std::vector<Points> paths;
};

TEST(MarkupSurface, EachShapeToolCommitsItsShapeAndReportsInOrder) {
  // In the polygon case the drag spans a box of 100 by 100 centred on (150, 150), so the radius is
  // 50. The first vertex is 50 above the centre at (150, 100), and the other two lie 25 below it
  // at y 175, about 43.3 to either side. Its frame is that box grown by 1 on each side, half the
  // border width of 2.
  const std::vector<ShapeCase> cases = {
      {"Ink",
       {},
       {{100, 100}, {110, 100}, {120, 105}, {130, 110}},
       {1, 5, 5, 5, 7},
       {},
       {{{100, 100}, {110, 100}, {120, 105}, {130, 110}}}},
      {"Line", {}, {{100, 100}, {150, 120}, {200, 150}}, {1, 5, 5}, {}, {{{100, 100}, {200, 150}}}},
      {"Measure", {}, {{100, 100}, {200, 150}}, {1, 5}, {100, 100, 100, 50}, {{{100, 100}, {200, 150}}}},
      // Dragged up and left: standardised and outset by half the width.
      {"Square", {}, {{200, 200}, {150, 120}}, {1, 9}, {149, 119, 52, 82}, {}},
      {"Circle", {}, {{100, 100}, {160, 140}}, {1, 9}, {99, 99, 62, 42}, {}},
      {"Redact", {}, {{100, 100}, {160, 140}}, {1, 9}, {99, 99, 62, 42}, {}},
      {"Polygon",
       [](LMMarkupAnnotationParam &p) { p.setPolygonCount(3); },
       {{100, 100}, {200, 200}},
       {1, 9},
       {99, 99, 102, 102},
       {{{150, 100}, {150 - 50 * std::sqrt(3.0) / 2, 175}, {150 + 50 * std::sqrt(3.0) / 2, 175}}}},
  };
  for (const ShapeCase &c : cases) {
    // A fresh stage for each case starts with an empty page and an empty report list, so no tool
    // sees what the one before it left.
    MarkupStage t(c.tool);
    if (c.style) c.style(*t.param);
    t.load();
    t.stroke(c.stroke);
    // Began reports arrive through the maker and the later ones through the scroll view's block,
    // but both append to the same list. Comparing it therefore also checks the order between the
    // two channels.
    EXPECT_EQ(t.reports, c.reports) << c.tool;
    // This must stop the test, because the next line takes a reference to the first element.
    ASSERT_EQ(t.page().added.size(), 1u) << c.tool;
    const Added &a = t.page().added[0];
    EXPECT_EQ(a.type, c.tool);
    // An empty expected frame means the case does not check the frame; it does not mean that an
    // empty frame is expected.
    if (!c.frame.isEmpty()) expectRect(a.frame, c.frame, c.tool);
    ASSERT_EQ(a.paths.size(), c.paths.size()) << c.tool;
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      ASSERT_EQ(a.paths[i].size(), c.paths[i].size()) << c.tool;
      for (std::size_t k = 0; k < c.paths[i].size(); ++k) expectNear(a.paths[i][k], c.paths[i][k], c.tool);
    }
    // The preview is gone once committed.
    EXPECT_FALSE(t.surface->currentPathLayer()) << c.tool;
  }
}

TEST(MarkupSurface, LineEndingsFollowTheCrossedHeadAndTailRule) {
  // head names the ending at the end point, shown only when tail is set.
  struct Case {
    const char *head, *tail;
    // Elements in the preview path: 2 for the line itself, plus 3 for an open arrow or 5 for a
    // square at each ending drawn.
    std::size_t elements;
  };
  // The first two cases differ only in the tail: "None" counts as set and lets the head's arrow
  // show, while an empty string hides it. In the last case both are "None" and only the bare line
  // is left.
  for (const Case &c : {Case{"OpenArrow", "None", 2 + 3}, Case{"OpenArrow", "", 2}, Case{"Square", "Square", 2 + 5 + 5},
                        Case{"None", "None", 2}}) {
    // The touch is left down in each case because the preview layer is removed when the stroke is
    // committed.
    MarkupStage t("Line");
    t.param->setHead(c.head);
    t.param->setTail(c.tail);
    t.load();
    t.down({100, 100});
    t.move({200, 100});
    ASSERT_TRUE(t.surface->currentPathLayer());
    EXPECT_EQ(t.surface->currentPathLayer()->path().elements().size(), c.elements) << c.head << "/" << c.tail;
  }
  // The open arrow at (200, 100) from the left: wings 10 w long at 30 degrees
  // about the point a tenth of the way back (w = 2).
  MarkupStage t("Line");
  t.param->setHead("OpenArrow");
  t.param->setTail("None");
  t.load();
  t.down({100, 100});
  t.move({200, 100});
  const std::vector<plat::PathElement> &e = t.surface->currentPathLayer()->path().elements();
  // Elements 0 and 1 are the line, so the arrow is read from elements 2 to 4.
  ASSERT_EQ(e.size(), 5u);
  // With w = 2 a wing is 20 long, and a tenth of that moves the pivot from 200 back to 198 and
  // leaves 18 to its end. At 30 degrees this gives about 15.59 back and 9 sideways, so the wings
  // end near (182.41, 91) and (182.41, 109).
  const double back = 18 * std::cos(markupTestPi() / 6), side = 18 * std::sin(markupTestPi() / 6);
  expectNear(e[2].points[0], {198 - back, 100 - side}, "wing 1");
  expectNear(e[3].points[0], {200, 100}, "tip");
  expectNear(e[4].points[0], {198 - back, 100 + side}, "wing 2");
}

//----- surface rules

TEST(MarkupSurface, MovesStrictlyInsideTheUnitSquareAboutTheStartAreIgnored) {
  MarkupStage t("Line");
  t.load();
  t.down({100, 100});
  // Both offsets are 0.999, just under the limit of 1, so the move is dropped before it can change
  // any state.
  t.move({100.999, 99.001});
  EXPECT_EQ(t.reports, (Codes{1})) << "inside: no report";
  EXPECT_TRUE(t.surface->isLongTouchBegan()) << "inside: the long touch goes on";
  expectNear(t.surface->lastPt(), {100, 100}, "inside: lastPt unchanged");
  // One axis reaching the limit is enough, even though the other has not moved.
  t.move({101, 100});
  EXPECT_EQ(t.reports, (Codes{1, 5})) << "exactly 1.0 on one axis counts";
  EXPECT_FALSE(t.surface->isLongTouchBegan());
  // The square is about the start point: coming back inside is ignored again.
  t.move({100.5, 100.5});
  EXPECT_EQ(t.reports, (Codes{1, 5}));
}

TEST(MarkupSurface, ATapWithAShapeToolCommitsNothingAndSendsNoEndReport) {
  for (const char *tool : {"Line", "Measure", "Square", "Circle", "Redact", "Polygon"}) {
    // The tap distance goes in through the configure hook, which runs before the document and the
    // scroll view are made from the config.
    MarkupStage t(tool, [](LMPageConfig &c) { c.setTapDistance(3); });
    // Counts of 1 and 2 draw nothing, so a real polygon is needed here: the empty page must come
    // from the tap rule and not from the count.
    t.param->setPolygonCount(5);
    t.load();
    // tapDis 3 at zoom 1: a drag of 1.5 is a tap.
    t.stroke({{100, 100}, {101.5, 100}});
    // The drag of 1.5 leaves the unit square, so its move is accepted, yet it stays under the tap
    // distance of 3. That isolates the tap rule from the jitter rule.
    EXPECT_TRUE(t.page().added.empty()) << tool;
    EXPECT_EQ(t.reports.front(), 1u) << tool;
    // Only the first and last reports are fixed, because the move may add a report of its own
    // between them and its code depends on the tool.
    EXPECT_NE(t.reports.back(), 7u) << tool;
  }
}

TEST(MarkupSurface, InkIsNeverATapAndCommitsAOnePointStroke) {
  MarkupStage t("Ink");
  t.load();
  // A single point gives a down and an up at the same place with no move, which is why no 5
  // appears in the reports.
  t.stroke({{100, 100}});
  EXPECT_EQ(t.reports, (Codes{1, 7}));
  ASSERT_EQ(t.page().added.size(), 1u);
  ASSERT_EQ(t.page().added[0].paths.size(), 1u);
  EXPECT_EQ(t.page().added[0].paths[0], (Points{{100, 100}}));
  // Each stroke is its own annotation, each reported as a new one.
  t.stroke({{200, 200}, {220, 220}});
  // The list is not cleared between strokes, so it shows the second stroke opening with a new
  // began report and not continuing the first annotation.
  EXPECT_EQ(t.reports, (Codes{1, 7, 1, 5, 7}));
  EXPECT_EQ(t.page().added.size(), 2u);
  EXPECT_TRUE(t.surface->paths().empty());
  // False means there was nothing to commit: each stroke was already added on its own touch up.
  EXPECT_FALSE(t.surface->finish()) << "nothing left to commit at the end";
}

// Ink drawn beside the page (the grey area of a spread, which the nearest
// page takes) stays on the page: points are kept on its edge, and a stroke
// that never reaches the page leaves no annotation and nothing in the record.
TEST(MarkupSurface, InkIsKeptOnThePageAndAStrokeBesideItIsDropped) {
  // Each coordinate is limited separately, to 0 to 600 across and 0 to 800 down. So (700, -20)
  // becomes (600, 0), while (590, 790) is kept as it is. A stroke with no point on the page would
  // collapse onto an edge, and it is dropped instead.
  struct Case {
    const char *what;
    Points stroke;
    std::optional<Points> kept; // the committed stroke, or none
  } cases[] = {
      {"wholly below the page", {{200, 850}, {260, 870}, {320, 900}}, std::nullopt},
      {"wholly left of the page", {{-40, 100}, {-30, 200}, {-20, 300}}, std::nullopt},
      {"out over the bottom edge", {{100, 700}, {150, 790}, {200, 900}}, Points{{100, 700}, {150, 790}, {200, 800}}},
      {"in from beside the page", {{-50, 300}, {50, 320}, {650, 340}}, Points{{0, 300}, {50, 320}, {600, 340}}},
      {"round a corner", {{610, 810}, {590, 790}, {700, -20}}, Points{{600, 800}, {590, 790}, {600, 0}}},
  };
  for (const Case &c : cases) {
    MarkupStage t("Ink");
    t.load();
    // The expected points are worked out from these bounds, so other bounds would make the
    // comparisons below meaningless.
    ASSERT_EQ(t.surface->bounds(), (plat::Rect{0, 0, 600, 800})) << "the page view's bounds are the page";
    t.stroke(c.stroke);
    if (!c.kept) {
      EXPECT_TRUE(t.page().added.empty()) << c.what;
      // The parameter is checked as well as the page, since a dropped stroke left in it could be
      // carried into the next commit.
      EXPECT_TRUE(t.param->paths().empty()) << c.what;
      EXPECT_EQ(t.reports.back(), LMTouchActionTypeStrokeEnded) << c.what << ": the host still hears the end";
    } else {
      ASSERT_EQ(t.page().added.size(), 1u) << c.what;
      ASSERT_EQ(t.page().added[0].paths.size(), 1u) << c.what;
      EXPECT_EQ(t.page().added[0].paths[0], *c.kept) << c.what;
    }
    EXPECT_TRUE(t.surface->paths().empty()) << c.what;
    EXPECT_FALSE(t.surface->finish()) << c.what;
  }
}

TEST(MarkupSurface, PolygonCountsPreviewACrossNothingOrAPolygon) {
  struct Case {
    // The values -5, 1 and 2 cannot form a polygon. The preview layer still exists for them but
    // its path is empty, and the move sends no report.
    int count;
    std::size_t elements;
    Codes reports;
  };
  // 0: two lines; 1 and 2: nothing; 3 inscribed: move, 3 lines (closing one included).
  for (const Case &c : {Case{0, 4, {1, 9}}, Case{1, 0, {1}}, Case{2, 0, {1}}, Case{3, 4, {1, 9}}, Case{-5, 0, {1}}}) {
    MarkupStage t("Polygon");
    t.param->setPolygonCount(c.count);
    t.load();
    // The touch is never lifted, so this covers the preview and the move reports, not the commit.
    t.down({100, 100});
    t.move({200, 160});
    ASSERT_TRUE(t.surface->currentPathLayer());
    EXPECT_EQ(t.surface->currentPathLayer()->path().elements().size(), c.elements) << c.count;
    EXPECT_EQ(t.reports, c.reports) << c.count;
  }
}

TEST(MarkupSurface, ARegularPolygonStartsWithAVertexAboveTheStartAndTurnsWithTheDrag) {
  MarkupStage t("Polygon");
  t.param->setPolygonCount(3);
  t.param->setPolygonRight(true);
  t.load();
  t.down({300, 300});
  // The start point is the centre here and the drag length is the radius, unlike the plain
  // polygon, which is fitted into the dragged box. The move also reports 11 instead of 9.
  t.move({300, 340}); // radius 40, straight down
  EXPECT_EQ(t.reports, (Codes{1, 11}));
  ASSERT_EQ(t.param->paths().size(), 1u);
  Points v = t.param->paths()[0];
  ASSERT_EQ(v.size(), 3u);
  expectNear(v[0], {300, 260}, "first vertex straight above");
  // A third of a turn gives about (334.64, 320). With y growing downwards, the vertices run
  // clockwise on screen.
  expectNear(v[1], {300 + 40 * std::sin(2 * markupTestPi() / 3), 300 - 40 * std::cos(2 * markupTestPi() / 3)},
             "next vertex a third of a turn on");
  // A quarter turn of the drag (down to left of the start) turns it a quarter.
  t.move({260, 300});
  v = t.param->paths()[0];
  ASSERT_EQ(v.size(), 3u);
  // The first vertex lies opposite the dragged point: a drag 40 to the left of (300, 300) puts it
  // 40 to the right.
  expectNear(v[0], {340, 300}, "the first vertex turned by 90 degrees");
  t.up({260, 300});
  ASSERT_EQ(t.page().added.size(), 1u);
  EXPECT_EQ(t.page().added[0].paths[0].size(), 3u);
}

TEST(MarkupSurface, ASquareDraggedBackwardsHasANegativeSizeWhileMoving) {
  MarkupStage t("Square");
  t.load();
  t.down({200, 200});
  t.move({150, 120});
  // The raw drag is kept, with the origin at the touch down and signed sizes. Code that reads the
  // frame during a stroke must expect negative values.
  expectRect(t.param->frame(), {200, 200, -50, -80}, "while moving");
  t.up({150, 120});
  // Standardising gives the origin (150, 120) and the size 50 by 80; half the border width is then
  // added on every side.
  expectRect(t.page().added.at(0).frame, {149, 119, 52, 82}, "committed");
}

//----- mended faults

TEST(MarkupSurface, ACloudWithTooSmallAnIntensityKeepsThePlainBorder) {
  for (const char *tool : {"Line", "Square", "Circle"}) {
    // NaN is listed because it makes ordinary comparisons false, so a check written only as "too
    // small" would let it through.
    for (double intensity : {0.0, 0.1, std::numeric_limits<double>::quiet_NaN()}) {
      MarkupStage t(tool);
      t.param->setBorderStyle(6);
      t.param->setBorderEffectIntensity(intensity);
      t.load();
      t.down({100, 100});
      t.move({200, 180});
      ASSERT_TRUE(t.surface->currentPathLayer());
      // One drag gives all three tools the same extent, 100 by 80, so a single expected rectangle
      // serves the line, the square and the circle.
      const plat::Rect b = t.surface->currentPathLayer()->path().bounds();
      expectRect(b, {100, 100, 100, 80}, std::string(tool) + " shows its plain outline");
    }
  }
  // A true cloud: arcs at a spacing of 16 instead of four sides.
  MarkupStage t("Square");
  t.param->setBorderStyle(6);
  t.param->setBorderEffectIntensity(2);
  t.load();
  t.down({100, 100});
  t.move({200, 180});
  // The outline is 2 x (100 + 80) = 360 long, and at a spacing of 16 that makes about 22 arcs. A
  // plain square needs only a handful of elements.
  EXPECT_GT(t.surface->currentPathLayer()->path().elements().size(), 20u);
}

TEST(MarkupSurface, WithTouchTypeStylusThePenDrawsAndTheMouseScrolls) {
  MarkupStage t("Ink", [](LMPageConfig &c) { c.setTouchTypeStylus(true); });
  t.load();
  t.pointer = plat::PointerKind::Mouse;
  // Scrolling is switched off first so that the later check proves the mouse stroke turned it on.
  t.view->setScrollEnabled(false);
  t.stroke({{100, 100}, {150, 150}, {200, 200}});
  EXPECT_TRUE(t.page().added.empty());
  EXPECT_TRUE(t.reports.empty());
  EXPECT_TRUE(t.view->isScrollEnabled());
  expectNear(t.surface->lastPt(), {200, 200}, "the mouse's point is followed");
  // The stage reads the pointer kind for each touch it makes, so the same surface now receives pen
  // touches.
  t.pointer = plat::PointerKind::Pen;
  t.stroke({{100, 100}, {150, 150}, {200, 200}});
  EXPECT_EQ(t.page().added.size(), 1u);
  // The list holds the pen's stroke alone, because the mouse stroke added nothing to it.
  EXPECT_EQ(t.reports, (Codes{1, 5, 5, 7}));
  EXPECT_FALSE(t.view->isScrollEnabled());
}

TEST(MarkupSurface, TheHighlightNoticeFollowsOnlyAnAddedAnnotation) {
  for (bool closing : {false, true}) {
    for (bool tap : {false, true}) {
      MarkupStage t("Highlight");
      t.load();
      // The page then returns null from the add, which is the case where no notice may be posted.
      t.page().closingAdds = closing;
      NotificationCount notices(t.name("DisplayAddedHighlightMarkupAnnotationParam"));
      if (tap) {
        t.stroke({{100, 106}});
      } else {
        // The drag runs from word 0 at x 20 to word 2 at x 150, since (150 - 10) / 60 is 2.33 and
        // is cut to 2.
        t.stroke({{20, 106}, {100, 106}, {150, 106}});
      }
      EXPECT_EQ(notices.objects.size(), closing ? 0u : 1u) << (tap ? "tap" : "drag") << " closing " << closing;
      // The stage page names an annotation by its running count, so the first one is "added-1".
      if (!closing && tap) EXPECT_EQ(t.param->nm(), "added-1") << "a tap names the new annotation";
    }
  }
}

//----- text markup, free text, notes, scraps

TEST(MarkupSurface, TheSameWordTappedTwiceAddsOneMarkup) {
  MarkupStage t("Underline");
  t.load();
  t.stroke({{100, 106}});
  // Both taps fall in word 1, as 90 / 60 and 91 / 60 are each cut to 1. The points differ, so the
  // repeat has to be recognised by the word and not by the position.
  t.stroke({{101, 107}});
  ASSERT_EQ(t.page().added.size(), 1u);
  EXPECT_EQ(t.page().added[0].startCaret, (plat::Point{1, 0}));
  EXPECT_EQ(t.page().added[0].endCaret, (plat::Point{1, 5}));
  // Another word is a new markup.
  t.stroke({{160, 106}});
  // At x 160 the result is 150 / 60 = 2.5, which is word 2.
  EXPECT_EQ(t.page().added.size(), 2u);
  EXPECT_EQ(t.surface->lastHighlightedPage(), 1);
}

TEST(MarkupSurface, ADragOverTextWithoutCaretsAddsAndPostsNothing) {
  MarkupStage t("Highlight");
  t.load();
  // The page now answers false to every caret request, as it would for a drag that meets no text.
  t.page().noText = true;
  NotificationCount notices(t.name("DisplayAddedHighlightMarkupAnnotationParam"));
  t.stroke({{20, 106}, {100, 106}, {150, 106}});
  EXPECT_TRUE(t.page().added.empty());
  EXPECT_TRUE(notices.objects.empty());
  EXPECT_EQ(t.reports, (Codes{1, 5, 5})) << "every accepted move still reports";
}

TEST(MarkupSurface, ATypewriterIsAddedAtTouchDownOverThePageView) {
  MarkupStage t("FreeText");
  t.param->setTypeWriter(true);
  t.load();
  t.down({100, 100});
  // Checked before any move or touch up, to show that the touch down alone adds it.
  ASSERT_EQ(t.page().added.size(), 1u);
  expectRect(t.page().added[0].frame, t.pageView()->bounds(), "the page view's bounds");
  t.move({200, 200});
  t.up({200, 200});
  EXPECT_EQ(t.page().added.size(), 1u) << "moves and the end add nothing";
  // A box free text is added at its drag's end, outset.
  MarkupStage box("FreeText");
  box.load();
  box.stroke({{100, 100}, {200, 150}});
  EXPECT_EQ(box.reports, (Codes{1, 9}));
  ASSERT_EQ(box.page().added.size(), 1u);
  expectRect(box.page().added[0].frame, {99, 99, 102, 52}, "box");
}

TEST(MarkupSurface, ANoteTapPostsAPageTapWithThePageViewAsObject) {
  MarkupStage t("Text");
  t.load();
  NotificationCount taps(t.name("PageViewOneTap"));
  t.stroke({{100, 100}, {140, 100}}); // any distance is a tap
  EXPECT_TRUE(t.page().added.empty());
  ASSERT_EQ(taps.objects.size(), 1u);
  // The cast is unchecked, so it relies on this notice carrying a touch coordination as its
  // object.
  auto c = std::static_pointer_cast<LMTouchCoordination>(taps.objects[0]);
  EXPECT_EQ(c->type(), LMTouchCoordinationTypePage);
  EXPECT_EQ(c->gestureType(), LMGestureTypeTap);
  EXPECT_EQ(c->objectView(), t.pageView());
  EXPECT_EQ(c->annotMakerParam(), t.param);
  // The frame sits where the touch ended, not where it went down.
  expectRect(c->frameInnerView(), {140, 100, 1, 1}, "a unit frame at the touch");
  EXPECT_EQ(t.param->pageNo(), 1);
}

TEST(MarkupSurface, AScrapDragHandsTheOutlineToThePageAndLeaves) {
  MarkupStage t("Scrap");
  t.load();
  // A short tap first: kept, reported as a stroke end, the surface stays.
  t.stroke({{100, 100}});
  EXPECT_EQ(t.reports, (Codes{1, 7}));
  EXPECT_TRUE(t.surface->superview());
  t.stroke({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
  // The second stroke begins with 3 instead of 1, because the tap's stroke is still held and this
  // one joins it.
  EXPECT_EQ(t.reports, (Codes{1, 7, 3, 5, 5, 5, 7}));
  // The stage keeps its own pointer to the surface, so the surface can still be queried after it
  // has left the view tree.
  EXPECT_FALSE(t.surface->superview()) << "finish removed it";
  EXPECT_FALSE(t.surface->param());
  ASSERT_EQ(t.page().scraps.size(), 1u);
  EXPECT_EQ(t.page().scraps[0]->scrapView(), t.surface);
  // The two paths are the kept tap and the dragged outline.
  EXPECT_EQ(t.page().scraps[0]->paths().size(), 2u);
  EXPECT_EQ(t.page().scraps[0]->pageNo(), 1);
}

//----- eraser

// A markup behaviour that answers the stroke under a point: 1 + the index
// of the first stroke with a point within 5 of it.
class StrokeHitDecorator : public LMDecorator {
public:
  using LMDecorator::LMDecorator;
  // The size argument is ignored in favour of a fixed reach of 5. A result of 0 means no hit,
  // which is why stroke indexes are shifted up by one.
  int isInPointHitSize(plat::Point p, double) override {
    std::shared_ptr<LMAnnotation> a = annotation();
    std::optional<LMAnnotation::PathList> list = a ? a->pathList() : std::nullopt;
    if (!list) return 0;
    for (std::size_t i = 0; i < list->size(); ++i) {
      for (const plat::Point &q : (*list)[i]) {
        if (std::hypot(q.x - p.x, q.y - p.y) <= 5) return static_cast<int>(i) + 1;
      }
    }
    return 0;
  }
};

// The view maker and the decorator registry are shared by the whole process, not owned by the
// stage. They are set in the constructor, before load() shows the page, and reset in the
// destructor so that later tests do not inherit them. That destructor body runs before the base
// stage's members are destroyed, so the views still exist when it resets them.
struct EraserStage : MarkupStage {
  EraserStage() : MarkupStage("Eraser") {
    LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
    lmdecorators::registerKind(LMDecoratorKind::Markup,
                               [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                                  const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d) {
                                 return LMDecorator::make<StrokeHitDecorator>(a, l, p, d, LMDecoratorKind::Markup);
                               });
  }
  ~EraserStage() {
    lmdecorators::clear();
    LMAnnotationView::setMaker(nullptr);
  }
  // Tests call this before load(), so the annotations are already on the page when it is first
  // shown.
  std::shared_ptr<LMAnnotation> markup(int refNo, const std::string &type, std::vector<Points> strokes) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType(type);
    a->setRefNo(refNo);
    a->setNm("m" + std::to_string(refNo));
    a->setParsed(true);
    // The bounds cover the whole page, so which stroke is hit is left to the decorator's distance
    // test.
    a->setBounds({0, 0, 600, 800});
    a->setPathList(LMAnnotation::PathList(strokes.begin(), strokes.end()));
    a->setPage(pages[0]);
    pages[0]->append(a);
    return a;
  }
  // Compares pointers, so an equal copy of the annotation would not count.
  bool onPage(const std::shared_ptr<LMAnnotation> &a) {
    for (const auto &x : pages[0]->getAnnotations())
      if (x == a) return true;
    return false;
  }
};

TEST(MarkupEraser, StrokesGoOneByOneAndTheLastTakesTheAnnotation) {
  EraserStage t;
  auto ink = t.markup(1, "Ink", {{{100, 100}, {110, 100}}, {{100, 200}, {110, 200}}, {{100, 300}, {110, 300}}});
  t.load();
  // The stroke starts away from the ink, touches only the second of its three strokes at (100,
  // 200), and ends away from it again.
  t.stroke({{50, 50}, {100, 200}, {60, 60}});
  EXPECT_EQ(t.reports, (Codes{2, 12, 4, 6}));
  ASSERT_TRUE(ink->pathList());
  EXPECT_EQ(ink->pathList()->size(), 2u);
}

TEST(MarkupEraser, ListedTypesAreProtectedSilentlyAndATapReportsNoEnd) {
  EraserStage t;
  auto highlight = t.markup(1, "Highlight", {{{100, 100}, {200, 100}, {100, 110}, {200, 110}}});
  // Types listed here are the ones the eraser leaves alone.
  t.param->setFillterTypes({"Highlight"});
  t.load();
  t.stroke({{50, 50}, {100, 100}});
  EXPECT_EQ(t.reports, (Codes{2, 6})) << "no report for the protected hit";
  EXPECT_TRUE(t.onPage(highlight));
  t.reports.clear();
  // The tap lands on the protected highlight too, so neither a hit nor an end is reported.
  t.stroke({{100, 100}});
  EXPECT_EQ(t.reports, (Codes{2})) << "a tap: began, no end";
}

TEST(MarkupEraser, TheHostDecidesRemovalAndChange) {
  EraserStage t;
  auto square = t.markup(1, "Square", {{{300, 300}}});
  auto ink = t.markup(2, "Ink", {{{100, 100}}, {{100, 200}}});
  t.maker->willRemoveAnnotation = [](const std::shared_ptr<LMAnnotation> &) { return false; };
  t.maker->willModifiedAnnotation = [](const std::shared_ptr<LMAnnotation> &) { return false; };
  t.load();
  // The path meets the square first and the ink's second stroke next, so the single 4 belongs to
  // the refused removal.
  t.stroke({{50, 50}, {300, 300}, {100, 200}});
  // A refused removal reports erasing; a refused change reports nothing.
  EXPECT_EQ(t.reports, (Codes{2, 4, 6}));
  EXPECT_TRUE(t.onPage(square));
  EXPECT_EQ(ink->pathList()->size(), 2u);
  // An empty callback puts up no objection, so the same hit now removes the square. This time no 4
  // is reported.
  t.maker->willRemoveAnnotation = {};
  t.reports.clear();
  t.stroke({{50, 50}, {300, 300}});
  EXPECT_FALSE(t.onPage(square));
  EXPECT_EQ(t.reports, (Codes{2, 6}));
}

//----- long touch

TEST(MarkupSurface, HoldingStillPostsOneLongTouchAndAMoveCancelsIt) {
  MarkupStage t("Ink");
  t.load();
  NotificationCount taps(t.name("PageViewOneTap"));
  t.down({100, 100});
  t.move({100.5, 100.5});
  // The virtual clock is advanced, so nothing really waits. The earlier move of 0.5 stayed inside
  // the unit square and did not restart or cancel the hold.
  plat::MainLoop::main().runFor(1.05);
  ASSERT_EQ(taps.objects.size(), 1u);
  auto c = std::static_pointer_cast<LMTouchCoordination>(taps.objects[0]);
  EXPECT_EQ(c->gestureType(), LMGestureTypeLongTouch);
  EXPECT_EQ(c->type(), LMTouchCoordinationTypePage);
  EXPECT_TRUE(t.surface->beganTouch()) << "the stroke goes on";
  plat::MainLoop::main().runFor(2);
  EXPECT_EQ(taps.objects.size(), 1u) << "once";
  t.up({100, 100});
  // A long touch does not use up the stroke: the ink is still committed on touch up.
  EXPECT_EQ(t.page().added.size(), 1u);

  t.down({200, 200});
  t.move({201, 200});
  plat::MainLoop::main().runFor(2);
  // The count is still the one from the first hold, although this touch also stayed down past the
  // hold time.
  EXPECT_EQ(taps.objects.size(), 1u) << "a move of 1 cancelled it";
  t.up({201, 200});
}

//----- bad input

TEST(MarkupSurface, HostileStrokesAndStylesCostBoundedWorkAndCommitNothingWrong) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  {
    // A stroke of 100 000 points keeps the bounded count (the host's per
    // move report, a copy of the stroke each time, is left out here).
    MarkupStage t("Ink");
    t.load();
    t.maker->modifingAnnotation = {};
    t.down({10, 10});
    // No move here is lost to the jitter rule: x sweeps from 10 to 509, and when it returns to 10,
    // y is already at least 1 below the start. The points also stay within the page, so the final
    // count reflects the cap alone.
    for (int i = 1; i < 100000; ++i) t.move({10.0 + (i % 500), 10 + i / 500.0});
    t.up({20, 20});
    ASSERT_EQ(t.page().added.size(), 1u);
    EXPECT_EQ(t.page().added[0].paths.at(0).size(), LMMarkupTouchMakerView::maxStrokePoints);
  }
  for (const char *tool : {"Ink", "Line", "Square", "Circle", "Polygon", "Scrap", "Highlight", "Eraser", "Stamp"}) {
    MarkupStage t(tool);
    t.param->setBorderWidth(nan);
    t.param->setBorderEffectIntensity(nan);
    t.param->setBorderStyle(6);
    t.param->setPolygonCount(1000000);
    t.param->setHead("OpenArrow");
    t.param->setTail(std::string(65536, 'x'));
    t.load();
    // A NaN and a pair of huge coordinates sit between two ordinary points, so the surface has to
    // cope with them in the middle of a live stroke.
    t.stroke({{100, 100}, {nan, 100}, {1e12, -1e12}, {300, 300}});
    // Some of these tools may add nothing, and that passes; the limits apply to whatever was
    // committed.
    for (const Added &a : t.page().added) {
      for (const auto &stroke : a.paths) {
        for (const plat::Point &p : stroke) {
          EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << tool;
          EXPECT_LE(std::fabs(p.x), LMMarkupTouchMakerView::maxCoordinate) << tool;
        }
        EXPECT_LE(stroke.size(), static_cast<std::size_t>(LMMarkupTouchMakerView::maxPolygonCount)) << tool;
      }
    }
  }
  {
    // Negative widths, unknown tools and a page that refuses: nothing added,
    // only the began report.
    MarkupStage t(std::string(65536, 'Q'));
    // The width is negative as well, so neither it nor the long unknown tool name may cause a
    // commit or a move report.
    t.param->setBorderWidth(-5);
    t.load();
    t.stroke({{100, 100}, {200, 200}});
    EXPECT_TRUE(t.page().added.empty());
    EXPECT_EQ(t.reports, (Codes{1}));
  }
  {
    MarkupStage t("Ink");
    t.load();
    t.page().closingAdds = true;
    t.stroke({{100, 100}, {200, 200}});
    EXPECT_TRUE(t.page().added.empty());
    // Had the refused stroke been kept, finish() or the next stroke could try to add it again.
    EXPECT_TRUE(t.surface->paths().empty()) << "the stroke is still cleared";
    EXPECT_FALSE(t.surface->finish());
  }
}

} // namespace
} // namespace zzcontrol
