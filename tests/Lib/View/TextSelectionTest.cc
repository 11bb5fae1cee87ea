// Text selection on the headless window and the virtual clock: the
// caret-handle overlay a pick or a drag lays over a page view (its handles,
// their hit rectangles, the drag report, the exchange of crossed points,
// deselection and the scroll view's selection lock), the view of a search
// hit and its taps, and the loupe with SyncRemoveView.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Corpus.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/Text/LMMagnifierView.h"
#include "Lib/View/Text/LMTextSelectionView.h"
#include "Lib/View/Text/LMTextTouchMakerView.h"
#include "PageViewTestUtil.h"
#include "ViewTestUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/layer/TilePool.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace {

using zztest::NotificationCount;
using zztest::SizedDocument;
using zztest::Stage;

// One line of five five-letter words: word i covers x 10 + 60 i to
// 60 + 60 i, y 100 to 112, one letter per 10 points. A caret is (word,
// letter); a point off the line has none.
class LinePage : public LMPage {
public:
  using LMPage::LMPage;
  using Caret = std::pair<int, int>;

  // Dividing by 60 truncates, so the gap after a word belongs to that word and the clamp holds it
  // at letter 5. For example x 95 gives word 1 (85 / 60) and 25 / 10 = 2.5, which lround takes
  // away from zero to letter 3. The accepted band is wider than the letters themselves and takes
  // in the centres of both handles, at y 103 and 109.
  static std::optional<Caret> caretAt(plat::Point p) {
    if (p.y < 90 || p.y > 125 || p.x < 0 || p.x > 320) return std::nullopt;
    const int w = std::clamp(static_cast<int>((p.x - 10) / 60), 0, 4);
    const int c = std::clamp(static_cast<int>(std::lround((p.x - 10 - 60 * w) / 10.0)), 0, 5);
    return Caret{w, c};
  }
  // The way back from a caret to its x: caret (3, 3) lies at 10 + 180 + 30 = 220.
  static double xOf(Caret c) { return 10 + 60 * c.first + 10 * c.second; }

  // Finds the text between the selection's two points and writes it into the selection. Each
  // return of false comes before the first setter, so a failed call leaves the former contents,
  // path and carets in place.
  std::optional<bool> textCaret(const std::shared_ptr<LMTextSelection> &s) override {
    ++picks;
    std::optional<Caret> a = caretAt(s->pt1());
    if (!a) return false;
    // A find-only request is answered from pt1 alone: pt2 is not read and nothing is written to
    // the selection.
    if (s->findOnly()) return true;
    std::optional<Caret> b = caretAt(s->pt2());
    if (!b) return false;
    Caret start = *a, end = *b;
    // Pairs compare by word first and then by letter. Only the copies are sorted; a and b keep the
    // order of the points, which needSwapPt is worked out from below.
    if (end < start) std::swap(start, end);
    // Two points at one caret enclose no letter, so only a pick gets past here. It widens to the
    // whole word, or with characterPick to one letter: the one after the caret, or the one before
    // it when the caret is at letter 5. A click at x 95 gives (1, 3) twice and becomes (1, 0) to
    // (1, 5).
    if (start == end) {
      if (!s->textPick()) return false;
      if (!s->characterPick()) {
        start.second = 0, end.second = 5;
      } else if (end.second < 5) {
        ++end.second;
      } else {
        --start.second;
      }
    }
    static const char *const words[] = {"alpha", "bravo", "charl", "delta", "echos"};
    std::string text;
    plat::Path path;
    for (int w = start.first; w <= end.first; ++w) {
      const int from = w == start.first ? start.second : 0, to = w == end.first ? end.second : 5;
      // An end caret at letter 0 takes nothing from its word. Without this skip the range (0, 2)
      // to (1, 0) would end in a space and an empty rectangle instead of giving just "pha".
      if (to <= from) continue;
      if (!text.empty()) text += ' ';
      text += std::string(words[w]).substr(from, to - from);
      path.addRect({10 + 60.0 * w + 10 * from, 100, 10.0 * (to - from), 12});
    }
    // Carets (0, 5) and (1, 0) differ, so they pass the equality check above, yet no letter lies
    // between them.
    if (text.empty()) return false;
    const double sx = xOf(start), ex = xOf(end);
    plat::Path first, last, both;
    first.moveTo({sx, 112});
    first.lineTo({sx, 100});
    // The start handle has its knob above the line and the end handle below it. Their boxes run
    // from y 94 to 112 and from 100 to 118, so their centres are at y 103 and 109, the values the
    // tests expect for pt1 and pt2.
    first.addEllipse({sx - 3, 94, 6, 6});
    last.moveTo({ex, 100});
    last.lineTo({ex, 112});
    last.addEllipse({ex - 3, 112, 6, 6});
    both.append(first);
    both.append(last);
    s->setContents(text);
    s->setPath(path);
    // The frame covers the letters only, not the handles. For "pha" it ends at x 60, while the end
    // handle of caret (1, 0) stands at x 70.
    s->setFrame(path.bounds());
    s->setPage(shared_from_this());
    s->setPageNo(pageNo());
    s->setStartCaret({static_cast<double>(start.first), static_cast<double>(start.second)});
    s->setEndCaret({static_cast<double>(end.first), static_cast<double>(end.second)});
    if (s->textPick()) {
      // True when pt2 lies before pt1 in the text. The carets stored above are already sorted, so
      // this flag is what still tells that the points were crossed.
      s->setNeedSwapPt(*b < *a);
      s->setPathCaret(both);
      s->setPathStartCaret(first);
      s->setPathEndCaret(last);
    }
    return true;
  }
  int picks = 0;
};

// Pages of 600 x 800 at zoom 1 in a window of 800 x 820, page 1 and 2
// lines of words.
struct SelectStage {
  // The caller's changes to the configuration run after the fitting style is set, so they can
  // override it.
  explicit SelectStage(const std::function<void(LMPageConfig &)> &more = {})
      : stage(SizedDocument::uniform(3, {600, 800}), {800, 820}, [&](LMPageConfig &c) {
          c.setPageFittingStyle(7);
          if (more) more(c);
        }) {
    // The word pages go into the document before load(1) below builds views on it. Page 3 stays
    // the plain page of the sized document.
    for (int n : {1, 2}) {
      auto page = std::make_shared<LinePage>(stage.doc, n);
      page->setBounds({0, 0, 600, 800});
      stage.doc->pages[n] = page;
    }
    window = plat::Window::create({800, 820});
    peer = std::make_unique<plat::HeadlessWindowPeer>(window, plat::Size{800, 820});
    window->contentView()->addSubview(stage.host);
    stage.load(1);
  }
  std::shared_ptr<LMPageView> pageView(int page) { return stage.view->getPageView(page); }
  // Converting to a null view gives window coordinates, the ones the peer's mouse calls take.
  // Tests can thus name page points wherever the page lies in the window.
  plat::Point at(int page, plat::Point p) { return pageView(page)->convertPointToView(p, nullptr); }
  std::string name(const char *base) const { return stage.doc->postName(base); }
  std::shared_ptr<LMTextTouchMakerView> overlay(int page) {
    return std::dynamic_pointer_cast<LMTextTouchMakerView>(pageView(page)->textTouchMakerView());
  }
  // Counts the overlays among the subviews instead of asking textTouchMakerView(), which can name
  // one at most. An overlay left behind by a replaced pick shows up only here.
  int overlaysOn(int page) {
    int n = 0;
    for (const auto &v : pageView(page)->subviews()) n += std::dynamic_pointer_cast<LMTextTouchMakerView>(v) ? 1 : 0;
    return n;
  }
  // A drag from one page point to another, pressed and released there.
  void drag(int page, plat::Point from, plat::Point to) { peer->drag(at(page, from), at(page, to), 4); }

  // Members are destroyed in reverse order, so the peer goes before the window it drives, and the
  // window before the stage whose host it shows.
  Stage stage;
  std::shared_ptr<plat::Window> window;
  std::unique_ptr<plat::HeadlessWindowPeer> peer;
};

// The cast is unchecked, so this is for the tap and deselect notifications only. SelectionEnd
// carries the overlay view itself, not a record.
std::shared_ptr<LMTouchCoordination> recordOf(const std::shared_ptr<void> &o) {
  return std::static_pointer_cast<LMTouchCoordination>(o);
}

//----- picks and the overlay

TEST(TextSelection, ALongPressPicksAWordAndDraggingTheEndHandleReportsTheSelection) {
  SelectStage t([](LMPageConfig &c) {
    c.setEnableLongTouchTapEvent(true);
    c.setTextSelectionByLongTouchTapEvent(true);
  });
  NotificationCount taps(t.name("PageViewOneTap"));
  NotificationCount begins(t.name("SelectionBegin"));
  t.peer->mouseDown(t.at(1, {95, 106}));
  plat::MainLoop::main().runFor(1.1);
  // The press is held past the long-press delay before this release. The single report asserted
  // next shows that letting go does not add a plain tap to the long touch.
  t.peer->mouseUp(t.at(1, {95, 106}));
  ASSERT_EQ(taps.objects.size(), 1u);
  auto pick = recordOf(taps.objects[0]);
  EXPECT_EQ(pick->type(), LMTouchCoordinationTypeText);
  EXPECT_EQ(pick->gestureType(), LMGestureTypeLongTouch);
  ASSERT_TRUE(pick->text());
  EXPECT_EQ(pick->text()->contents(), "bravo");
  std::shared_ptr<LMTextTouchMakerView> o = t.overlay(1);
  ASSERT_TRUE(o);
  EXPECT_EQ(pick->textSelectionView(), o);
  EXPECT_EQ(t.pageView(1)->subviews().back(), o) << "topmost";
  EXPECT_EQ(o->frame(), t.pageView(1)->bounds());
  EXPECT_TRUE(o->isSelected());
  EXPECT_EQ(begins.objects.size(), 1u);
  EXPECT_EQ(t.stage.view->selectionObject(), std::static_pointer_cast<plat::View>(o));
  EXPECT_FALSE(t.stage.view->isScrollEnabled()) << "the selection locks scrolling";
  ASSERT_TRUE(pick->annotMakerParam());
  EXPECT_TRUE(pick->annotMakerParam()->nm().has_value());
  // The handles sit on the word's edges; the pick points are their centres.
  EXPECT_EQ(o->textSelection()->pt1(), (plat::Point{70, 103}));
  // These are the centres of the two handles and not the pressed point (95, 106). A drag that
  // starts here therefore takes hold of the end handle.
  EXPECT_EQ(o->textSelection()->pt2(), (plat::Point{120, 109}));
  ASSERT_TRUE(o->currentPathLayer());
  EXPECT_EQ(o->currentPathLayer()->path().bounds(), (plat::Rect{70, 100, 50, 12})) << "the selection is shown";
  EXPECT_EQ(o->currentTextSelectionLayer()->path(), *o->textSelection()->pathCaret());

  // The end handle dragged to the middle of "delta", released there.
  t.drag(1, {120, 109}, {215, 106});
  ASSERT_EQ(taps.objects.size(), 2u);
  // Only the end caret moved. x 215 falls in word 3, and 25 / 10 = 2.5 rounds to letter 3, so the
  // selection ends at x 220 and its frame is 220 - 70 = 150 wide.
  auto report = recordOf(taps.objects[1]);
  EXPECT_EQ(report->type(), LMTouchCoordinationTypeText);
  EXPECT_EQ(report->gestureType(), LMGestureTypeTap);
  ASSERT_TRUE(report->text());
  EXPECT_EQ(report->text()->contents(), "bravo charl del");
  std::shared_ptr<LMMarkupAnnotationParam> param = report->annotMakerParam();
  ASSERT_TRUE(param);
  EXPECT_TRUE(param->isCompletion());
  EXPECT_EQ(param->pageNo(), 1);
  EXPECT_EQ(param->startCaret(), (plat::Point{1, 0}));
  EXPECT_EQ(param->endCaret(), (plat::Point{3, 3}));
  EXPECT_EQ(param->frame(), (plat::Rect{70, 100, 150, 12}));
  EXPECT_EQ(report->frameInnerView(), (plat::Rect{70, 100, 150, 12}));
  // The record holds the raw release point, not the caret it snapped to at x 220.
  EXPECT_EQ(report->pointInnerView(), (plat::Point{215, 106}));
  EXPECT_EQ(o->currentPathLayer()->path().bounds(), (plat::Rect{70, 100, 150, 12})) << "shown as it grows";
  EXPECT_TRUE(o->isSelected()) << "a drag keeps the selection";
}

TEST(TextSelection, TheEndHandleDraggedBeforeTheStartExchangesThePoints) {
  SelectStage t;
  NotificationCount taps(t.name("PageViewOneTap"));
  t.peer->click(t.at(1, {95, 106}));
  std::shared_ptr<LMTextTouchMakerView> o = t.overlay(1);
  ASSERT_TRUE(o);
  t.drag(1, {120, 109}, {25, 106});
  // The first report is the pick made by the click, the second comes from the release of the drag.
  ASSERT_EQ(taps.objects.size(), 2u);
  auto report = recordOf(taps.objects[1]);
  std::shared_ptr<LMTextSelection> s = report->text();
  ASSERT_TRUE(s);
  // x 25 gives caret (0, 2), since 15 / 10 = 1.5 rounds to 2. The start handle at x 70 is caret
  // (1, 0), which adds no letter of "bravo".
  EXPECT_EQ(s->contents(), "pha");
  EXPECT_TRUE(s->needSwapPt());
  EXPECT_EQ(s->pt1(), (plat::Point{25, 106})) << "the dragged point comes first";
  EXPECT_EQ(s->pt2(), (plat::Point{70, 103}));
  EXPECT_EQ(report->annotMakerParam()->startCaret(), (plat::Point{0, 2}));
  EXPECT_EQ(report->annotMakerParam()->endCaret(), (plat::Point{1, 0}));
}

TEST(TextSelection, HandleHitRectanglesAndTheHitDistance) {
  // Screen 1280 x 800, page views 600 wide: 99 x 600 / 800.
  SelectStage t;
  t.peer->click(t.at(1, {95, 106}));
  std::shared_ptr<LMTextTouchMakerView> o = t.overlay(1);
  ASSERT_TRUE(o);
  EXPECT_DOUBLE_EQ(o->hitMaxDistance(), 74.25);
  // The edges agree with half the hit distance, 37.125, on each side of a handle's centre: 70 -
  // 37.125 = 32.875 lies between 32 and 33, and 120 + 37.125 = 157.125 is just past 157. By the
  // same measure x 95 is within reach of both handles.
  const struct {
    plat::Point p;
    int touch;
  } cases[] = {
      {{70, 103}, 1},  // on the start handle
      {{120, 109}, 2}, // on the end handle
      {{95, 105}, 1},  // in both rectangles: the start wins
      {{33, 103}, 1},  // just inside the widened start rectangle
      {{32, 103}, 0},  // just outside it
      {{157, 109}, 2}, // just inside the widened end rectangle
      {{120, 150}, 0}, // below both
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.p.x);
    plat::Event e(plat::EventType::LeftMouseDown, o->convertPointToView(c.p, nullptr), 0);
    o->touchesBegan({&e}, &e);
    EXPECT_EQ(o->touch(), c.touch);
    // Cancelling ends the press, so that each case starts without a handle held from the one
    // before.
    o->touchesCancelled({&e}, &e);
  }

  // A page view whose smaller side is the screen's: the configured distance.
  Stage wide(SizedDocument::uniform(1, {800, 1000}));
  wide.load(1);
  auto sel = std::make_shared<LMTextSelection>();
  auto own = LMTextTouchMakerView::create(wide.view->getPageView(1), sel);
  EXPECT_DOUBLE_EQ(own->hitMaxDistance(), 99.0);
  own->deselect();
}

TEST(TextSelection, AHandleDraggedOffTheTextStaysWhereItWas) {
  SelectStage t;
  NotificationCount taps(t.name("PageViewOneTap"));
  t.peer->click(t.at(1, {95, 106}));
  t.drag(1, {120, 109}, {120, 400});
  // All four moves land below y 125, where caretAt finds nothing, so pt2 keeps its last place on
  // the text. The release is still reported, with the unchanged selection.
  ASSERT_EQ(taps.objects.size(), 2u);
  std::shared_ptr<LMTextSelection> s = recordOf(taps.objects[1])->text();
  EXPECT_EQ(s->pt2(), (plat::Point{120, 109}));
  EXPECT_EQ(s->contents(), "bravo");
}

// The overlay once answered it was never selected: deselect did nothing, so
// every pick left an invisible overlay on top taking the clicks, and the
// scroll view stayed locked.
TEST(TextSelection, ATapOnTheOverlayEndsTheSelectionAndReportsNoTap) {
  SelectStage t;
  NotificationCount taps(t.name("PageViewOneTap"));
  NotificationCount deselects(t.name("DeselectOneTap"));
  NotificationCount ends(t.name("SelectionEnd"));
  t.peer->click(t.at(1, {95, 106}));
  std::shared_ptr<LMTextTouchMakerView> o = t.overlay(1);
  ASSERT_TRUE(o);
  ASSERT_EQ(taps.objects.size(), 1u);
  // The point is far from both handles and off the line of words. The overlay covers the whole
  // page view, so it is the overlay that takes this click.
  t.peer->click(t.at(1, {400, 500}));
  EXPECT_EQ(taps.objects.size(), 1u) << "a tap on the overlay is no page tap";
  ASSERT_EQ(deselects.objects.size(), 1u);
  auto r = recordOf(deselects.objects[0]);
  EXPECT_EQ(r->type(), LMTouchCoordinationTypeCaretDeselect);
  EXPECT_EQ(r->pageNo(), 1);
  ASSERT_EQ(ends.objects.size(), 1u);
  // The notification holds an untyped pointer, so the comparison is by address and the overlay is
  // first cast to the base class it was posted as.
  EXPECT_EQ(ends.objects[0], std::static_pointer_cast<plat::View>(o));
  EXPECT_FALSE(o->isSelected());
  EXPECT_FALSE(o->superview());
  EXPECT_FALSE(o->currentPathLayer());
  EXPECT_EQ(t.overlaysOn(1), 0);
  EXPECT_FALSE(t.pageView(1)->textTouchMakerView());
  EXPECT_FALSE(t.stage.view->selectionObject());
  EXPECT_TRUE(t.stage.view->isScrollEnabled());
  // The next click reaches the page again.
  t.peer->click(t.at(1, {400, 500}));
  EXPECT_EQ(taps.objects.size(), 2u);
  EXPECT_EQ(recordOf(taps.objects[1])->type(), LMTouchCoordinationTypePage);
  o->postDeselect();
  EXPECT_EQ(deselects.objects.size(), 1u) << "a deselected overlay posts nothing";
}

TEST(TextSelection, PicksNeverPileUpOverlays) {
  SelectStage t;
  NotificationCount begins(t.name("SelectionBegin"));
  NotificationCount ends(t.name("SelectionEnd"));
  NotificationCount deselects(t.name("DeselectOneTap"));
  // A pick on page 2 while page 1 shows one: the tap on page 2 deselects
  // page 1's overlay (its report reaches page 1's overlay).
  t.peer->click(t.at(1, {95, 106}));
  std::shared_ptr<LMTextTouchMakerView> first = t.overlay(1);
  ASSERT_TRUE(t.stage.view->getPageView(2));
  // Called on the page view with a page point, so the pick does not depend on page 2 being
  // scrolled into the window.
  t.stage.view->getPageView(2)->singleTapExceptView({215, 106}, nullptr);
  EXPECT_EQ(t.overlaysOn(1), 0);
  EXPECT_EQ(t.overlaysOn(2), 1);
  EXPECT_FALSE(first->isSelected());
  EXPECT_FALSE(first->superview());
  ASSERT_EQ(deselects.objects.size(), 1u);
  EXPECT_EQ(recordOf(deselects.objects[0])->pageNo(), 1);
  EXPECT_EQ(begins.objects.size(), 2u);
  EXPECT_EQ(ends.objects.size(), 1u);
  EXPECT_EQ(t.stage.view->selectionObject(), nullptr) << "the first end let go of the lock";
  // Picks on one page replace the overlay.
  for (double x : {35.0, 155.0, 275.0}) t.pageView(2)->singleTapExceptView({x, 106}, nullptr);
  // The x values 35, 155 and 275 pick words 0, 2 and 4. Each pick ends the overlay before it,
  // which with the end on page 1 makes the four ends counted below; the overlay of "echos" is
  // still selected.
  EXPECT_EQ(t.overlaysOn(2), 1);
  EXPECT_EQ(t.overlay(2)->textSelection()->contents(), "echos");
  EXPECT_EQ(ends.objects.size(), 4u);
}

TEST(TextSelection, ASecondaryClickLeavesTheSelection) {
  SelectStage t;
  t.peer->click(t.at(1, {95, 106}));
  std::shared_ptr<LMTextTouchMakerView> o = t.overlay(1);
  ASSERT_TRUE(o);
  // Made after the click, so the pick's own report is not in the count.
  NotificationCount taps(t.name("PageViewOneTap"));
  t.pageView(1)->rightMouseUp(plat::Event(plat::EventType::RightMouseUp, t.at(1, {400, 500}), 0));
  EXPECT_EQ(taps.objects.size(), 1u);
  EXPECT_TRUE(o->isSelected());
  EXPECT_EQ(t.overlaysOn(1), 1);
}

TEST(TextSelection, ADragOverTextStartsASelectionReportedAtRelease) {
  SelectStage t;
  NotificationCount taps(t.name("PageViewOneTap"));
  // The selection starts at the first move, x 92.5, which is caret (1, 2) because 22.5 / 10 rounds
  // to 2. The release at x 145 is caret (2, 2), so three letters of "bravo" and two of "charl" are
  // taken.
  t.drag(1, {75, 106}, {145, 106});
  ASSERT_EQ(taps.objects.size(), 1u);
  auto report = recordOf(taps.objects[0]);
  EXPECT_EQ(report->type(), LMTouchCoordinationTypeText);
  // From where the first move past the slop landed (92.5) to the release.
  EXPECT_EQ(report->text()->contents(), "avo ch");
  EXPECT_EQ(t.overlaysOn(1), 1);
}

TEST(TextSelection, ClosingThePageViewsOverlayDeselectsIt) {
  SelectStage t;
  t.peer->click(t.at(1, {95, 106}));
  std::shared_ptr<LMTextTouchMakerView> o = t.overlay(1);
  ASSERT_TRUE(o);
  o->close();
  EXPECT_FALSE(o->isSelected());
  EXPECT_FALSE(o->superview());
  EXPECT_FALSE(t.stage.view->selectionObject());
}

// Picks on real pages without text (an image-only document) and on rotated
// pages, at a grid of points and off the page, each picked selection's
// handles dragged across the page and off it; overlays on pages that do not
// exist. Nothing crashes, every selection shown has a finite frame.
TEST(TextSelection, PicksOnImageOnlyAndRotatedPagesAndMissingPages) {
  const std::string dir = zztest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  for (const char *file : {"/007-imagemagick-images/imagemagick-images.pdf", "/015-arabic/habibi-rotated.pdf",
                           "/026-latex-multicolumn/multicolumn.pdf"}) {
    SCOPED_TRACE(file);
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(dir + file, "");
    ASSERT_TRUE(doc->isOpened());
    auto host = plat::View::create({0, 0, 800, 600});
    auto view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    view->loadView(1);
    Stage::turn();
    view->loadViewComplate();
    for (int i = 0; i < 3; ++i) {
      view->layoutSubviews();
      Stage::turn();
    }
    std::shared_ptr<LMPageView> pv = view->getPageView(1);
    ASSERT_TRUE(pv);
    const plat::Rect b = pv->bounds();
    int shown = 0;
    for (int i = -1; i <= 11; ++i) {
      // x runs from a tenth of the width before the page to a tenth past it. Multiplying by 7
      // modulo 13 scatters the rows, from -0.1 to 1.1 of the height for i from 0 to 11. For i = -1
      // the remainder keeps its sign, which gives (-7 - 1) / 10 = -0.8, far above the page.
      const plat::Point at{b.size.width * i / 10, b.size.height * ((i * 7) % 13 - 1) / 10};
      pv->singleTapExceptView(at, nullptr);
      auto o = std::dynamic_pointer_cast<LMTextTouchMakerView>(pv->textTouchMakerView());
      if (!o) continue;
      ++shown;
      EXPECT_TRUE(zztest::finite(o->textSelection()->frame()));
      for (bool end : {false, true}) {
        const std::optional<plat::Path> &h =
            end ? o->textSelection()->pathEndCaret() : o->textSelection()->pathStartCaret();
        ASSERT_TRUE(h);
        // Taken once for both targets, so the second press lands where the handle was before the
        // first drag moved it.
        const plat::Rect r = h->bounds();
        for (plat::Point to : {plat::Point{b.size.width / 2, b.size.height / 3}, plat::Point{-50, 1e6}}) {
          plat::Event down(
              plat::EventType::LeftMouseDown,
              o->convertPointToView({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}, nullptr), 0);
          plat::Event drag(plat::EventType::LeftMouseDragged, o->convertPointToView(to, nullptr), 0);
          o->mouseDown(down);
          o->mouseDragged(drag);
          o->mouseUp(drag);
          EXPECT_TRUE(zztest::finite(o->textSelection()->frame()));
        }
      }
    }
    // The count is checked for two of the files only. The rotated one just has to give finite
    // frames for whatever it selects.
    if (std::string(file).find("imagemagick") != std::string::npos) EXPECT_EQ(shown, 0) << "no text, no selection";
    if (std::string(file).find("multicolumn") != std::string::npos) EXPECT_GT(shown, 0);
    // Pages that do not exist have no page view; an overlay without one
    // is inert.
    for (int n : {0, -1, doc->getPageCount() + 1}) {
      EXPECT_FALSE(view->getPageView(n));
      auto s = std::make_shared<LMTextSelection>();
      s->setPageNo(n);
      // Without a page view the overlay has an empty frame. The calls below run a whole touch
      // sequence and both ways of deselecting on it.
      auto lone = LMTextTouchMakerView::create(nullptr, s);
      EXPECT_EQ(lone->frame(), plat::Rect{});
      plat::Event e(plat::EventType::LeftMouseDown, {5, 5}, 0);
      lone->touchesBegan({&e}, &e);
      lone->touchesMoved({&e}, &e);
      lone->touchesEnded({&e}, &e);
      lone->postDeselect();
      lone->deselect();
      EXPECT_FALSE(lone->isSelected());
    }
    // The order matters: the selection ends and the view closes first, then the queued loads and
    // the tile pool run dry, and the document, which that work may still use, is closed last.
    pv->deselect();
    view->close();
    // The loads still queued end first (a budget of turns, not a time).
    for (int i = 0; i < 500 && doc->loading() != 0; ++i) Stage::turn();
    plat::TilePool::shared().drain();
    EXPECT_EQ(doc->loading(), 0);
    doc->close();
  }
}

//----- the view of a search hit

std::shared_ptr<LMTextSelection> hitOn(const std::shared_ptr<LMPage> &page, const std::string &words) {
  // Builds a selection as a search would leave it: searched words, carets and outline are set
  // directly, without asking the page. The outline lies below the line of words, so clicks on it
  // find no caret in LinePage.
  auto s = std::make_shared<LMTextSelection>();
  s->setSearch(words);
  s->setPage(page);
  s->setPageNo(page->pageNo());
  s->setStartCaret({2, 0});
  s->setEndCaret({2, 5});
  // A triangle: its box's lower right corner lies outside it.
  plat::Path path;
  path.moveTo({100, 200});
  path.lineTo({160, 200});
  path.lineTo({100, 260});
  path.close();
  s->setPath(path);
  s->setFrame(path.bounds());
  return s;
}

TEST(TextSelectionView, AClickInsideAHitPostsItsParameterOutsideTheOutlineAPageTap) {
  SelectStage t;
  std::shared_ptr<LMPageView> pv = t.pageView(1);
  auto hit = hitOn(pv->page(), "charl");
  pv->showHighlight(hit);
  auto view = std::dynamic_pointer_cast<LMTextSelectionView>(hit->view());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame(), (plat::Rect{100, 200, 60, 60}));
  // The view keeps the outline in its own coordinates, so the corner at (100, 200) becomes (0, 0).
  EXPECT_EQ(view->path().bounds(), (plat::Rect{0, 0, 60, 60})) << "moved by (-100, -200)";
  NotificationCount hits(t.name("TextSelectionViewOneTap"));
  NotificationCount taps(t.name("PageViewOneTap"));

  // The slanted side of the triangle is the line x + y = 360. (110, 210) adds up to 320 and is
  // inside, (155, 255) to 410 and is outside, though both are in the view's frame. While an
  // annotation is being inserted, the inside click comes as a page tap that keeps the text type
  // but carries neither text nor parameter.
  const struct {
    plat::Point p;
    bool inserting;
    const char *posted;
    std::int64_t type;
  } cases[] = {{{110, 210}, false, "TextSelectionViewOneTap", LMTouchCoordinationTypeText},
               {{155, 255}, false, "PageViewOneTap", LMTouchCoordinationTypePage},
               {{110, 210}, true, "PageViewOneTap", LMTouchCoordinationTypeText}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.p.x);
    hits.objects.clear();
    taps.objects.clear();
    t.stage.doc->setAnnotationInserting(c.inserting);
    t.peer->click(t.at(1, c.p));
    NotificationCount &got = std::string(c.posted) == "PageViewOneTap" ? taps : hits;
    // The sum over both counters also rules out a click that is posted twice, once under each
    // name.
    EXPECT_EQ(hits.objects.size() + taps.objects.size(), 1u);
    ASSERT_EQ(got.objects.size(), 1u);
    auto r = recordOf(got.objects[0]);
    EXPECT_EQ(r->type(), c.type);
    EXPECT_EQ(r->pointInnerView(), c.p);
    EXPECT_EQ(r->frameInnerView(), (plat::Rect{100, 200, 60, 60}));
    EXPECT_EQ(r->pageView(), pv);
    EXPECT_EQ(r->scrollView(), t.stage.view);
    if (&got == &hits) {
      EXPECT_EQ(r->text(), hit);
      ASSERT_TRUE(r->annotMakerParam());
      EXPECT_EQ(r->annotMakerParam()->contents(), "charl") << "the searched words";
      EXPECT_EQ(r->annotMakerParam()->startCaret(), (plat::Point{2, 0}));
      EXPECT_EQ(r->annotMakerParam()->endCaret(), (plat::Point{2, 5}));
      EXPECT_EQ(r->annotMakerParam()->pageNo(), 1);
      EXPECT_TRUE(r->annotMakerParam()->isCompletion());
    } else {
      EXPECT_FALSE(r->text());
      EXPECT_FALSE(r->annotMakerParam());
    }
  }
  // The last case left inserting on, which would turn hits into page taps and let the check below
  // pass for the wrong reason.
  t.stage.doc->setAnnotationInserting(false);
  // A press that moves is no tap.
  hits.objects.clear();
  taps.objects.clear();
  // Both ends lie inside the triangle, with sums of 310 and 335, so it is the movement and not the
  // outline that keeps the hit from being posted.
  t.drag(1, {105, 205}, {120, 215});
  EXPECT_TRUE(hits.objects.empty());
}

//----- the loupe and SyncRemoveView

TEST(Magnifier, NoLoupeIsMadeAndOneBuiltFollowsTheTouch) {
  auto target = plat::View::create({0, 0, 100, 100});
  EXPECT_FALSE(LMMagnifierView::hasMagnifier(target.get(), target.get()));
  EXPECT_FALSE(LMMagnifierView::begin(target));

  auto window = plat::Window::create({1200, 900});
  window->makeKeyAndOrderFront();
  auto loupe = std::make_shared<LMMagnifierView>(plat::Rect{5, 5, 5, 5});
  // The rectangle passed in does not set the size. The width is a third of the window's 1200
  // points, and the height a third of that width.
  EXPECT_DOUBLE_EQ(loupe->frame().size.width, 400);
  EXPECT_NEAR(loupe->frame().size.height, 133.333, 0.001);
  EXPECT_TRUE(loupe->isHidden());
  EXPECT_EQ(loupe->scale(), 1.5);
  auto host = plat::View::create({0, 0, 1200, 900});
  window->contentView()->addSubview(host);
  host->addSubview(loupe);
  plat::Event e(plat::EventType::LeftMouseDragged, {300, 200}, 0);
  loupe->move(e, host.get(), {});
  EXPECT_FALSE(loupe->isHidden());
  EXPECT_EQ(loupe->drawPoint(), (plat::Point{300, 200}));
  // 1200 / 400 = 3 replaces the initial 1.5 once the loupe has a superview and moves.
  EXPECT_DOUBLE_EQ(loupe->scale(), 3.0) << "the superview's larger side over the width";
  EXPECT_NEAR(loupe->frame().origin.x, 100, 1e-9);
  // The loupe is centred on the touch in x, 300 - 400 / 2 = 100. In y its origin is half its
  // height past the touch, so the touched point stays uncovered.
  EXPECT_NEAR(loupe->frame().origin.y, 200 + 133.333 / 2, 0.001);
  loupe->end();
  EXPECT_FALSE(loupe->superview());
}

TEST(Magnifier, SyncRemoveViewRemovesOnTheMainThreadOnly) {
  SyncRemoveView(nullptr);
  auto parent = plat::View::create();
  auto child = plat::View::create();
  parent->addSubview(child);
  SyncRemoveView(child);
  EXPECT_FALSE(child->superview()) << "at once on the main thread";

  auto other = plat::View::create();
  parent->addSubview(other);
  // The shared pointer is moved into the thread's lambda and is null afterwards, so the view is
  // watched through a weak one.
  std::weak_ptr<plat::View> weak = other;
  std::thread([moved = std::move(other)] { SyncRemoveView(moved); }).join();
  ASSERT_FALSE(weak.expired()) << "the queued removal keeps it";
  EXPECT_EQ(weak.lock()->superview(), parent.get()) << "not before the main queue runs";
  // The thread has been joined by now, so its removal is already queued and this short run carries
  // it out.
  plat::MainLoop::main().runFor(0.01);
  EXPECT_TRUE(parent->subviews().empty());
}

} // namespace
