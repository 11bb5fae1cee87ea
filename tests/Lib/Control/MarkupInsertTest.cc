// The markup annotation maker (records in, records out, the kinds' defaults
// learning), markup insertion through the document player (at once or by
// drawing mode with its touch maker), and the player's guards around the
// bulk annotation operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DocumentPlayerTestUtil.h"
#include "Lib/Control/Markup/LMMarkupAnnotationMaker.h"
#include "Lib/Control/Markup/LMMarkupTouchMaker.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageSyncManager.h"
#include "Lib/View/Text/LMTextSelectionView.h"
#include "MarkupStage.h"
#include "platform/base/Log.h"

namespace {

using zzcontrol::DrawPage;
using zztest::SizedDocument;

// A page that tells the document's player of what it adds, as the PDF page
// does.
class PostingPage : public DrawPage {
public:
  using DrawPage::DrawPage;
  // The base class does the adding. A null result goes back without a post, so a listener is told
  // of real annotations only. The post name is taken from the document, which is how the player of
  // this document, and not some other one, hears it.
  std::shared_ptr<LMAnnotation> addMarkupAnnotation(const std::shared_ptr<LMMarkupAnnotationParam> &p) override {
    std::shared_ptr<LMAnnotation> a = DrawPage::addMarkupAnnotation(p);
    if (a) plat::NotificationCenter::defaultCenter().post(doc()->postName("DisplayAddedAnnotation"), a);
    return a;
  }
  // One hit a page, kept for the page's highlights as the PDF page keeps
  // its matches.
  std::optional<std::vector<std::shared_ptr<LMTextSelection>>>
  searchText(const std::shared_ptr<LMTextSelection> &request) override {
    // The hit is the same box whatever is searched for; only its search text comes from the
    // request. That text matters, because searchMarks counts a selection view as a highlight by
    // its search not being empty.
    auto hit = std::make_shared<LMTextSelection>();
    hit->setPage(shared_from_this());
    hit->setPageNo(pageNo());
    hit->setSearch(request->search());
    plat::Path box;
    box.addRect({50, 50, 80, 12});
    hit->setPath(box);
    // The same object is kept on the page and returned: the returned list is for the finder's
    // results, the kept one for drawing the highlights.
    setSearchedTextSelections({hit});
    return std::vector<std::shared_ptr<LMTextSelection>>{hit};
  }
};

// The search highlights a page view shows.
int searchMarks(const std::shared_ptr<LMPageView> &pv) {
  // A null page view counts as 0, the same as a page without highlights. A caller that wants to
  // know that the page is shown must check for that itself.
  int n = 0;
  for (const auto &sub : pv ? pv->subviews() : std::vector<std::shared_ptr<plat::View>>{}) {
    // Subviews of other types fail the cast and are passed over, and so is a text selection view
    // whose selection carries no search text.
    auto *shown = dynamic_cast<LMTextSelectionView *>(sub.get());
    if (shown && shown->selection() && !shown->selection()->search().empty()) ++n;
  }
  return n;
}

// A document of pages whose bulk operations note themselves in a log.
class BulkDocument : public SizedDocument {
public:
  // The name is logged before the callback runs, so an operation started from inside another
  // stands after it in the log. Of the log's names, one that is absent means the player stopped
  // the call before it reached the document.
  bool exportXFDF(const std::shared_ptr<LMXFDFParam> &p) override {
    log.push_back("export");
    if (during) during();
    return p != nullptr;
  }
  bool importXFDF(const std::shared_ptr<LMXFDFParam> &p) override {
    log.push_back("import");
    if (during) during();
    return p != nullptr;
  }
  bool removeAllMarkupAnnotation() override {
    log.push_back("removeAll");
    if (during) during();
    return true;
  }
  std::vector<std::string> log;
  // Runs in the middle of a bulk operation, which lets a test look at the player's state, or call
  // the player again, while the operation is under way. Empty unless a test sets it.
  std::function<void()> during;
};

// A player with its view in a window, over a four-page document of 600 by 800 pages. The block in
// added captures this, so a desk must stay where it was built and not be copied or moved. Members
// initialised in place, such as that block, are ready before the constructor body uses them.
struct PlayerDesk {
  PlayerDesk() {
    config = std::make_shared<LMPageConfig>();
    doc = std::make_shared<BulkDocument>();
    doc->sizes = SizedDocument::uniform(4, {600, 800});
    doc->setDocID("bulk");
    doc->setPageConfig(config);
    for (int n = 1; n <= 4; ++n) {
      // Pages are numbered from 1, and each one is a PostingPage, which the cast in page() relies
      // on.
      auto p = std::make_shared<PostingPage>(doc, n);
      p->setBounds({0, 0, 600, 800});
      doc->pages[n] = p;
    }
    // New annotations get assembled views, as the player library installs.
    LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
    // The host's view is put in the window before the player loads into it, because the touch
    // helpers convert points to window coordinates and need the view to be in one.
    window = plat::Window::create({800, 600});
    window->contentView()->addSubview(host.view);
    player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
    player->setAddedAnnotation(added);
    player->loadView(host.view, config);
    // Lets the work queued by loading run, so that a test finds the page views laid out as soon as
    // the desk is built.
    host.pump();
  }
  // The view maker is a static setting shared by all desks, so it is cleared here lest it carry
  // over into the next test. The player is closed first, while the maker is still set. When two
  // desks live at once, as in the stylus test, the later one goes first and clears the maker for
  // both.
  ~PlayerDesk() {
    player->close(false);
    LMAnnotationView::setMaker(nullptr);
  }

  // The cast is unchecked; n must be 1 to 4, the pages the constructor makes.
  DrawPage &page(int n) { return static_cast<DrawPage &>(*doc->pages[n]); }
  std::shared_ptr<LMScrollView> view() { return player->scrollView(); }

  // A touch at a point of the zoom view (the pages' container).
  plat::Event touchAt(plat::Point inZoom) {
    std::shared_ptr<LMContainView> z = view()->zoomView();
    // Converting to a null view gives window coordinates, the same kind of point that drag() puts
    // into its events directly.
    plat::Event e(plat::EventType::LeftMouseDown, z->convertPointToView(inZoom, nullptr),
                  plat::MainLoop::main().clock().now());
    e.setWindow(window);
    // A pen draws whether or not the stylus setting is on, so stroke() behaves the same under
    // both.
    e.setPointerKind(plat::PointerKind::Pen);
    return e;
  }
  // A drag through the scroll view at points of the window.
  void drag(const std::vector<plat::Point> &inWindow, plat::PointerKind kind) {
    // All events are built before any pointer to one is taken, since a growing vector may move its
    // elements. The list must not be empty.
    std::vector<plat::Event> events;
    for (const plat::Point &p : inWindow) {
      events.emplace_back(plat::EventType::LeftMouseDown, p, plat::MainLoop::main().clock().now());
      events.back().setWindow(window);
      events.back().setPointerKind(kind);
    }
    view()->touchesBegan({&events.front()}, &events.front());
    // The moves include the last point, and the end then repeats it. Points at x 400, 350 and 300
    // give a beginning at 400, moves to 350 and 300, and an end at 300. Every event has the type
    // LeftMouseDown; the phase is told by the method called.
    for (std::size_t i = 1; i < events.size(); ++i) view()->touchesMoved({&events[i]}, &events[i]);
    view()->touchesEnded({&events.back()}, &events.back());
  }
  // A stroke through the scroll view, as the window would send it.
  void stroke(const std::vector<plat::Point> &inZoom) {
    // Each point is converted just before it is sent, so it still names the same place in the zoom
    // view if that view has moved in the meantime. As in drag(), the last point is sent twice, as
    // a move and as the end.
    plat::Event first = touchAt(inZoom.front());
    view()->touchesBegan({&first}, &first);
    for (std::size_t i = 1; i < inZoom.size(); ++i) {
      plat::Event e = touchAt(inZoom[i]);
      view()->touchesMoved({&e}, &e);
    }
    plat::Event last = touchAt(inZoom.back());
    view()->touchesEnded({&last}, &last);
  }
  // A point of a page in the zoom view.
  plat::Point onPage(int n, plat::Point p) {
    std::shared_ptr<LMPageView> pv = view()->getPageView(n);
    // Without a view for the page the answer is (-1, -1), so the page must be laid out for the
    // point to mean anything.
    return pv ? pv->convertPointToView(p, view()->zoomView().get()) : plat::Point{-1, -1};
  }

  zzdocplayer::Host host;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<BulkDocument> doc;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<LMDocumentPlayer> player;
  std::vector<std::shared_ptr<LMAnnotation>> addedLog;
  std::shared_ptr<LMDocumentPlayer::AnnotationBlock> added = std::make_shared<LMDocumentPlayer::AnnotationBlock>(
      [this](const std::shared_ptr<LMAnnotation> &a) { addedLog.push_back(a); });
};

// A record ready to be made at once. It starts from the kind's current defaults, and the
// completion flag is what keeps the player from asking for it to be drawn by touch.
std::shared_ptr<LMMarkupAnnotationParam> finished(LMDocumentPlayer &player, const std::string &kind, int pageNo,
                                                  plat::Rect frame) {
  std::shared_ptr<LMMarkupAnnotationParam> p = player.markupAnnotationParam(kind);
  p->setPageNo(pageNo);
  p->setFrame(frame);
  p->setIsCompletion(true);
  return p;
}

//----- the maker

TEST(MarkupAnnotationMaker, RecordsTakeAndTeachTheKindsDefaults) {
  zztest::PlatformFixture platform;
  auto doc = SizedDocument::make(SizedDocument::uniform(1, {600, 800}));
  LMMarkupAnnotationMaker maker(nullptr, doc);
  // The records are left unfinished on purpose: the maker returns null for them, yet still fills
  // their unset values from the kind's defaults and learns from the set ones. The returned record
  // is the one the maker filled in.
  auto make = [&](const std::string &kind, const std::function<void(LMMarkupAnnotationParam &)> &set) {
    auto p = std::make_shared<LMMarkupAnnotationParam>();
    p->setType(kind);
    p->setPageNo(1);
    if (set) set(*p);
    EXPECT_EQ(maker.annotationWithParam(p), nullptr) << "not finished: drawn by touch";
    return p;
  };

  // A highlight with nothing set comes out yellow, opaque, width 1.
  auto h = make("Highlight", {});
  EXPECT_EQ(h->borderColor(), plat::Color::rgb(1, 1, 0));
  EXPECT_EQ(h->opacity(), 1.0);
  EXPECT_EQ(h->borderWidth(), 1.0);
  EXPECT_EQ(h->subject(), "Highlight");
  EXPECT_EQ(h->author(), LMMarkupAnnotationMaker::author());
  // Opacity 0.5 is learned by the next one, of that kind only.
  make("Highlight", [](LMMarkupAnnotationParam &p) { p.setOpacity(0.5); });
  EXPECT_EQ(make("Highlight", {})->opacity(), 0.5);
  // The same default seen the other way, in a record handed out by param instead of one passed in
  // and completed.
  EXPECT_EQ(maker.param("Highlight")->opacity(), 0.5);
  EXPECT_EQ(make("Underline", {})->opacity(), 1.0);

  struct Step {
    std::string kind;
    long alignment; // 4 leaves it unset
    long expected;
  };
  // Free text starts at 0; 2 becomes the default, 4 takes it, 0 becomes it.
  for (const Step &s : {Step{"FreeText", 4, 0}, Step{"FreeText", 2, 2}, Step{"FreeText", 4, 2}, Step{"FreeText", 0, 0},
                        Step{"FreeText", 4, 0}}) {
    auto p = make(s.kind, [&](LMMarkupAnnotationParam &r) { r.setTextAlignment(s.alignment); });
    EXPECT_EQ(p->textAlignment(), s.expected) << "alignment " << s.alignment;
  }
  struct Count {
    int given, expected;
  };
  // Polygons start at 3: 5 becomes the default, 2 and 1 take it, 0 becomes it.
  for (const Count &c : {Count{1, 3}, Count{5, 5}, Count{2, 5}, Count{0, 0}, Count{1, 0}, Count{-4, -4}}) {
    auto p = make("Polygon", [&](LMMarkupAnnotationParam &r) { r.setPolygonCount(c.given); });
    EXPECT_EQ(p->polygonCount(), c.expected) << "count " << c.given;
  }
  // Set colours and line ends become the default; absent ones are taken.
  make("Line", [](LMMarkupAnnotationParam &p) {
    p.setHead("OpenArrow");
    p.setBorderColor(plat::Color::rgb(0, 1, 0));
  });
  auto line = make("Line", {});
  EXPECT_EQ(line->head(), "OpenArrow");
  // The teaching record set no tail, so the tail keeps its starting default while head and border
  // colour have changed: each value is learned by itself.
  EXPECT_EQ(line->tail(), "None");
  EXPECT_EQ(line->borderColor(), plat::Color::rgb(0, 1, 0));
  EXPECT_EQ(make("Text", {})->name(), "Note");
}

TEST(MarkupAnnotationMaker, KindsIdentifiersAndSpecialRecords) {
  zztest::PlatformFixture platform;
  auto doc = SizedDocument::make(SizedDocument::uniform(1, {600, 800}));
  LMMarkupAnnotationMaker maker(nullptr, doc);

  // The eraser never makes anything.
  auto eraser = maker.param("Eraser");
  // The record is marked finished so that the null result comes from the kind and not from a
  // missing completion flag. The maker also clears the flag.
  eraser->setIsCompletion(true);
  eraser->setPageNo(1);
  EXPECT_EQ(maker.annotationWithParam(eraser), nullptr);
  EXPECT_FALSE(eraser->isCompletion());

  // nm kept when given, fresh (and different) when not.
  auto a = maker.param("Ink"), b = maker.param("Ink"), c = maker.param("Ink");
  a->setNm(std::string("mine"));
  // The list holds copies of the shared pointers, not of the records, so identifiers written by
  // the maker show through a, b and c below.
  for (auto &p : {a, b, c}) {
    p->setPageNo(1);
    maker.annotationWithParam(p);
  }
  EXPECT_EQ(a->nm(), std::optional<std::string>("mine"));
  ASSERT_TRUE(b->nm() && c->nm());
  // A fresh identifier cannot be predicted, so its length is checked and that two of them differ.
  EXPECT_EQ(b->nm()->size(), 36u);
  EXPECT_NE(*b->nm(), *c->nm());

  // A scrap never carries the last scrap's contents.
  maker.defaultParam("Scrap")->setContents("the last scrap");
  EXPECT_EQ(maker.param("Scrap")->contents(), "");
  EXPECT_EQ(maker.param("Scrap")->fillColor(), plat::Color::rgb(0.2, 181.0 / 255, 229.0 / 255, 68.0 / 255));
  EXPECT_EQ(maker.param("Scrap")->lineDashPattern(), (std::vector<double>{10, 5}));

  // A kind of no default: an empty record of that type.
  auto widget = maker.param("Widget");
  EXPECT_EQ(widget->type(), "Widget");
  // In a record without defaults, -1 marks an unset opacity or width and an empty value an unset
  // colour. These are the values the maker would otherwise replace.
  EXPECT_EQ(widget->opacity(), -1);
  EXPECT_EQ(widget->borderWidth(), -1);
  EXPECT_FALSE(widget->borderColor());
  EXPECT_EQ(maker.defaultParam("Widget"), nullptr);
}

TEST(MarkupAnnotationMaker, ModifiedAnnotationsTeachTheirKindButScrapsNothing) {
  zztest::PlatformFixture platform;
  auto doc = SizedDocument::make(SizedDocument::uniform(1, {600, 800}));
  LMMarkupAnnotationMaker maker(nullptr, doc);
  // Opacity 0.25, width 7 and the purple border all differ from the starting defaults, so any
  // learning from these annotations shows up in the next record.
  auto styled = [](const std::string &kind) {
    auto p = std::make_shared<LMMarkupAnnotationParam>();
    p->setType(kind);
    p->setOpacity(0.25);
    p->setBorderWidth(7);
    p->setBorderColor(plat::Color::rgb(0.5, 0, 0.5));
    return LMAnnotation::makeWithParam(p);
  };
  // Each call of param gives a separate record, as the differing identifiers of b and c in the
  // test above show, so this one keeps the values from before the call and can be compared with
  // the later one.
  const auto scrapBefore = maker.param("Scrap");
  maker.modified(styled("Scrap"));
  const auto scrapAfter = maker.param("Scrap");
  EXPECT_EQ(scrapAfter->opacity(), scrapBefore->opacity());
  EXPECT_EQ(scrapAfter->borderWidth(), scrapBefore->borderWidth());
  EXPECT_EQ(scrapAfter->borderColor(), scrapBefore->borderColor());

  maker.modified(styled("Square"));
  const auto square = maker.param("Square");
  EXPECT_EQ(square->opacity(), 0.25);
  EXPECT_EQ(square->borderWidth(), 7);
  EXPECT_EQ(square->borderColor(), plat::Color::rgb(0.5, 0, 0.5));
  EXPECT_EQ(maker.param("Circle")->borderWidth(), 1.0) << "other kinds keep theirs";
}

TEST(MarkupAnnotationMaker, BadFinishedRecordsAreRefusedAndNothingIsAdded) {
  zztest::PlatformFixture platform;
  auto doc = SizedDocument::make(SizedDocument::uniform(1, {600, 800}));
  // The page records what is added to it, which lets the test tell a refusal from a record that
  // was made but not returned.
  auto page = std::make_shared<DrawPage>(doc, 1);
  page->setBounds({0, 0, 600, 800});
  doc->pages[1] = page;
  LMMarkupAnnotationMaker maker(nullptr, doc);
  // Every ordering comparison with NaN is false, so a check such as width below 0 would let it
  // through; the maker has to test for it in another way.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string kind;
    plat::Rect frame;
    const char *message;
  };
  // The rectangles fail in different ways: a negative width, a NaN origin, an infinite width, and
  // a size that is finite but far too large. The last two rows have a good frame and an unknown
  // kind, one of them 70000 characters long.
  for (const Case &c :
       {Case{"Square", {10, 10, -5, 20}, "no rectangle"}, Case{"Square", {nan, 0, 10, 10}, "no rectangle"},
        Case{"Circle", {0, 0, inf, 10}, "no rectangle"}, Case{"Ink", {0, 0, 1e9, 1e9}, "no rectangle"},
        Case{"Bogus", {0, 0, 10, 10}, "no markup of kind"},
        Case{std::string(70000, 'K'), {0, 0, 10, 10}, "no markup of kind"}}) {
    // A new capture for each row, so that a message logged for an earlier row cannot satisfy a
    // later one.
    plat::LogCapture capture;
    auto p = maker.param(c.kind);
    p->setPageNo(1);
    p->setFrame(c.frame);
    // A value unlike the default of 1.0. If a refused Square taught its kind, the check after the
    // loop would read 0.125.
    p->setOpacity(0.125);
    p->setIsCompletion(true);
    // The kind is cut to ten characters to keep a failure message readable for the very long one.
    EXPECT_EQ(maker.annotationWithParam(p), nullptr) << c.kind.substr(0, 10);
    // After a refusal the flag is off, just as in a record still to be drawn, and the result is
    // null in both cases. A caller that must tell the two apart has to look at the flag before the
    // call.
    EXPECT_FALSE(p->isCompletion());
    bool said = false;
    for (const plat::LogEntry &e : capture.entries()) said = said || e.message.find(c.message) != std::string::npos;
    EXPECT_TRUE(said) << c.message;
  }
  EXPECT_TRUE(page->added.empty());
  EXPECT_EQ(maker.param("Square")->opacity(), 1.0) << "a refused record teaches nothing";

  // The same records, well formed, are made.
  auto good = maker.param("Square");
  good->setPageNo(1);
  good->setFrame({10, 10, 50, 20});
  good->setIsCompletion(true);
  EXPECT_NE(maker.annotationWithParam(good), nullptr);
  EXPECT_EQ(page->added.size(), 1u);
}

//----- insertion through the player

TEST(MarkupInsert, AFinishedRecordIsCreatedAtOnceAndShown) {
  PlayerDesk desk;
  ASSERT_NE(desk.view(), nullptr);
  auto p = finished(*desk.player, "Square", 1, {20, 20, 100, 50});
  p->setCreateHidden(true);
  desk.player->markupAnnotationInsert(p);
  ASSERT_EQ(desk.page(1).added.size(), 1u);
  // The page chooses the identifier, and it is written back into the record that was passed in.
  EXPECT_EQ(p->nm(), std::optional<std::string>("added-1")) << "the caller learns the new identifier";
  EXPECT_TRUE(desk.view()->isScrollEnabled());
  EXPECT_EQ(desk.player->touchMaker(), nullptr);
  std::shared_ptr<LMAnnotation> a = desk.page(1).getAnnotations().back();
  std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(a);
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(v->isHidden());
  EXPECT_FALSE(a->createHidden()) << "a record with createHidden comes out visible";
  // A refused record starts no drawing mode.
  auto bad = finished(*desk.player, "Square", 1, {0, 0, -1, -1});
  // The maker gives null for this record and also for one waiting to be drawn. The player must not
  // take the first for the second, or a bad rectangle would leave the view unable to scroll with a
  // drawing mode nobody asked for.
  desk.player->markupAnnotationInsert(bad);
  EXPECT_EQ(desk.player->touchMaker(), nullptr);
  EXPECT_TRUE(desk.view()->isScrollEnabled());
  EXPECT_EQ(desk.page(1).added.size(), 1u);
}

TEST(MarkupInsert, InsertingOnOnlyStopsScrollingAndOffWithEmptyViewsAddsNothing) {
  PlayerDesk desk;
  desk.player->setAnnotationInserting(true);
  EXPECT_FALSE(desk.view()->isScrollEnabled());
  EXPECT_TRUE(desk.player->getAnnotationInserting());
  EXPECT_EQ(desk.player->touchMaker(), nullptr) << "no drawing view until a record comes";
  EXPECT_EQ(desk.view()->touchMaker(), nullptr);

  // This record is not marked finished, so it opens the drawing mode instead of being made.
  desk.player->markupAnnotationInsert(desk.player->markupAnnotationParam("Ink"));
  std::shared_ptr<LMMarkupTouchMaker> maker = desk.player->touchMaker();
  ASSERT_NE(maker, nullptr);
  // Player and scroll view hold the same touch maker: the player starts and ends it, the scroll
  // view passes it the touches.
  EXPECT_EQ(desk.view()->touchMaker(), maker);
  ASSERT_FALSE(maker->makerViews()->empty());
  // Kept as a shared pointer of its own, so the view can still be examined after the touch maker
  // has let it go.
  const std::shared_ptr<LMMarkupTouchMakerView> surface = maker->makerViews()->front();
  EXPECT_NE(surface->superview(), nullptr);
  EXPECT_EQ(surface->maker(), maker) << "the surface's callbacks are the touch maker's";
  EXPECT_TRUE(maker->param()->createHidden()) << "ink is made hidden until it ends";

  // Nothing was drawn, so ending the mode has no path to commit; it takes the surface off its
  // page, drops both references and lets scrolling resume.
  desk.player->setAnnotationInserting(false);
  EXPECT_EQ(desk.player->touchMaker(), nullptr);
  EXPECT_EQ(desk.view()->touchMaker(), nullptr);
  EXPECT_EQ(surface->superview(), nullptr);
  EXPECT_TRUE(desk.page(1).added.empty());
  EXPECT_TRUE(desk.view()->isScrollEnabled());
}

TEST(MarkupInsert, AStrokeIsRoutedToItsPageAndBecomesInkWhenInsertionEnds) {
  PlayerDesk desk;
  desk.player->markupAnnotationInsert(desk.player->markupAnnotationParam("Ink"));
  ASSERT_NE(desk.player->touchMaker(), nullptr);
  const auto p1 = desk.onPage(1, {100, 100}), p2 = desk.onPage(1, {200, 150}), p3 = desk.onPage(1, {250, 300});
  desk.stroke({p1, p2, p3});
  // The stroke is committed when it ends; the page tells the player.
  EXPECT_EQ(desk.page(1).added.size(), 1u);
  // This entry shows the whole route: the page posts, the player hears the post and calls the
  // host's added block.
  EXPECT_EQ(desk.addedLog.size(), 1u);
  EXPECT_EQ(desk.page(2).added.size(), 0u);
  desk.player->setAnnotationInserting(false);
  // Still one: ending the mode must not commit again what was committed when the stroke ended.
  ASSERT_EQ(desk.page(1).added.size(), 1u);
  EXPECT_EQ(desk.page(1).added[0].type, "Ink");
  ASSERT_EQ(desk.page(1).added[0].paths.size(), 1u);
  // Three points reach the view as four events, the last point being sent twice, so the path may
  // hold more than three.
  EXPECT_GE(desk.page(1).added[0].paths[0].size(), 3u);
  // The point went from page to zoom view to window and back to page coordinates; the tolerance is
  // for rounding in those conversions.
  EXPECT_NEAR(desk.page(1).added[0].paths[0].front().x, 100, 1e-6);
  EXPECT_NEAR(desk.page(1).added[0].paths[0].front().y, 100, 1e-6);
  EXPECT_NE(LMAnnotationView::viewOf(desk.page(1).getAnnotations().back()), nullptr);
  EXPECT_TRUE(desk.view()->isScrollEnabled());
}

TEST(MarkupInsert, AStrokeBetweenPagesReachesNoDrawingView) {
  PlayerDesk desk;
  desk.player->markupAnnotationInsert(desk.player->markupAnnotationParam("Ink"));
  std::shared_ptr<LMMarkupTouchMaker> maker = desk.player->touchMaker();
  ASSERT_NE(maker, nullptr);
  std::shared_ptr<LMPageView> pv = desk.view()->getPageView(1);
  ASSERT_NE(pv, nullptr);
  // Left of page 1, in the margin of its page group.
  const plat::Point outside = desk.onPage(1, {-0.5, 100});
  // Makes sure that the starting point lies on no page; otherwise the checks below would say
  // nothing about strokes from outside.
  ASSERT_EQ(desk.view()->getPageViewWithTouchPoint(outside), nullptr);
  // Only the first point is off the page. The two that follow lie on page 1 and still draw
  // nothing, since a stroke belongs to the page on which it begins.
  desk.stroke({outside, desk.onPage(1, {100, 120}), desk.onPage(1, {200, 140})});
  EXPECT_EQ(maker->focusMakerView(), nullptr);
  for (const auto &s : *maker->makerViews()) EXPECT_TRUE(s->paths().empty());
  desk.player->setAnnotationInserting(false);
  EXPECT_TRUE(desk.page(1).added.empty());
}

TEST(MarkupInsert, WithTouchTypeStylusAMouseDragScrollsAndThePenDraws) {
  PlayerDesk desk;
  desk.config->setTouchTypeStylus(true);
  desk.player->markupAnnotationInsert(desk.player->markupAnnotationParam("Ink"));
  ASSERT_NE(desk.player->touchMaker(), nullptr);
  const plat::Point before = desk.view()->contentOffset();
  const double zoom = desk.view()->zoomScale();
  ASSERT_GT(zoom, 0);
  // The pages lie side by side. Left by 100 in three steps: the content
  // follows the mouse.
  desk.drag({{400, 300}, {350, 300}, {320, 302}, {300, 302}}, plat::PointerKind::Mouse);
  const plat::Point mid = desk.view()->contentOffset();
  // The drag covers 400 to 300 in window units, while the offset is measured before zooming, hence
  // the division: at a zoom of 0.5 the offset would grow by 200.
  EXPECT_NEAR(mid.x - before.x, 100 / zoom, 1) << "scrolled along with the drag";
  EXPECT_TRUE(desk.view()->isDragging()) << "a scroll gesture, ended as the wheel's is";
  // The end of the gesture is settled by work on the main loop, so dragging is still reported
  // until the loop has run.
  desk.host.pump();
  EXPECT_FALSE(desk.view()->isDragging());
  EXPECT_TRUE(desk.page(1).added.empty());
  for (const auto &s : *desk.player->touchMaker()->makerViews()) EXPECT_TRUE(s->paths().empty()) << "nothing drawn";

  // The pen draws and leaves the view where it is.
  const plat::Point still = desk.view()->contentOffset();
  desk.drag({{400, 300}, {350, 300}, {300, 302}}, plat::PointerKind::Pen);
  EXPECT_EQ(desk.view()->contentOffset(), still);
  // Scrolling stays disabled for the whole mode. The mouse drag above moved the content even so,
  // which means that it does not depend on this switch.
  EXPECT_FALSE(desk.view()->isScrollEnabled());
  desk.player->setAnnotationInserting(false);
  // Which page lies under these window points depends on the layout, so both are counted; together
  // they must hold exactly the pen's one stroke.
  EXPECT_EQ(desk.page(1).added.size() + desk.page(2).added.size(), 1u);

  // Without the setting the mouse draws.
  PlayerDesk plain;
  plain.player->markupAnnotationInsert(plain.player->markupAnnotationParam("Ink"));
  const plat::Point start = plain.view()->contentOffset();
  plain.drag({{400, 300}, {350, 300}, {300, 302}}, plat::PointerKind::Mouse);
  EXPECT_EQ(plain.view()->contentOffset(), start);
  plain.player->setAnnotationInserting(false);
  EXPECT_EQ(plain.page(1).added.size() + plain.page(2).added.size(), 1u);
}

TEST(MarkupInsert, NewPageViewsGetDrawingViewsAndEarlierOnesStay) {
  PlayerDesk desk;
  desk.player->markupAnnotationInsert(desk.player->markupAnnotationParam("Square"));
  std::shared_ptr<LMMarkupTouchMaker> maker = desk.player->touchMaker();
  ASSERT_NE(maker, nullptr);
  // A copy, because the layout below adds to the list itself. The reference called after reads
  // that live list.
  const std::vector<std::shared_ptr<LMMarkupTouchMakerView>> before = *maker->makerViews();
  ASSERT_FALSE(before.empty());
  // Show the last page; the layout adds its drawing view.
  desk.view()->gotoPage(4, LMScrollView::Completion());
  desk.host.pump();
  std::shared_ptr<LMPageView> fourth = desk.view()->getPageView(4);
  ASSERT_NE(fourth, nullptr);
  const std::vector<std::shared_ptr<LMMarkupTouchMakerView>> &after = *maker->makerViews();
  // Also a precondition of the next check: std::equal is given no end for the second range, so
  // that range must be at least as long as the first.
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "the earlier stay, first";
  EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                          [&](const auto &v) { return v->pageView() == fourth && v->superview() == fourth.get(); }));
  // A second layout adds nothing more.
  const std::size_t now = maker->makerViews()->size();
  // Layout can run many times for the same pages, so adding drawing views has to skip pages that
  // already have one.
  desk.view()->layoutSubviews();
  EXPECT_EQ(maker->makerViews()->size(), now);
}

//----- the bulk operations' guards

TEST(DocumentPlayerEditing, BulkOperationsWaitForLoadingPagesAndNeverNest) {
  PlayerDesk desk;
  // While a page loads nothing runs.
  desk.view()->pageSyncer()->loadBegin(2);
  EXPECT_FALSE(desk.player->importXFDF(std::make_shared<LMXFDFParam>()));
  EXPECT_FALSE(desk.player->exportXFDF(std::make_shared<LMXFDFParam>()));
  EXPECT_FALSE(desk.player->removeAllMarkupAnnotation());
  EXPECT_TRUE(desk.doc->log.empty());
  desk.view()->pageSyncer()->loadEnd(2);

  // One inside another returns without acting; another kind may run.
  std::vector<bool> nested;
  int depth = 0;
  // The depth count keeps the test from recursing without end should the guard fail. With the
  // guard working, the callback runs once, its inner export returns false without reaching the
  // document, and the log holds a single export.
  desk.doc->during = [&] {
    if (++depth > 2) return;
    nested.push_back(desk.player->exportXFDF(std::make_shared<LMXFDFParam>()));
  };
  EXPECT_TRUE(desk.player->exportXFDF(std::make_shared<LMXFDFParam>()));
  EXPECT_EQ(nested, std::vector<bool>{false});
  EXPECT_EQ(desk.doc->log, std::vector<std::string>{"export"});
  nested.clear();
  depth = 0;
  // Here the inner operation is of another kind and does reach the document, so the callback runs
  // a second time from inside the import; at depth 2 it returns at once. The log goes on from the
  // first part, which is why it still begins with export.
  desk.doc->during = [&] {
    if (++depth > 1) return;
    nested.push_back(desk.player->importXFDF(std::make_shared<LMXFDFParam>()));
  };
  EXPECT_TRUE(desk.player->removeAllMarkupAnnotation());
  EXPECT_EQ(nested, std::vector<bool>{true});
  EXPECT_EQ(desk.doc->log, (std::vector<std::string>{"export", "removeAll", "import"}));
  // The guard is let go after each call.
  desk.doc->during = nullptr;
  EXPECT_TRUE(desk.player->exportXFDF(std::make_shared<LMXFDFParam>()));
}

TEST(DocumentPlayerEditing, ImportShowsItsAnnotationsButTellsTheHostNothing) {
  PlayerDesk desk;
  // Does by hand what a page does for a new annotation: append it, then post it under the
  // document's name. Used both inside and outside an import, so the two cases differ in nothing
  // but the player's state.
  auto post = [&](const std::string &nm) {
    auto p = std::make_shared<LMMarkupAnnotationParam>();
    p->setType("Square");
    p->setFrame({10, 10, 40, 40});
    std::shared_ptr<LMAnnotation> a = LMAnnotation::makeWithParam(p);
    a->setNm(nm);
    a->setPage(desk.doc->pages[1]);
    desk.page(1).append(a);
    plat::NotificationCenter::defaultCenter().post(desk.doc->postName("DisplayAddedAnnotation"), a);
    return a;
  };
  std::shared_ptr<LMAnnotation> imported;
  // The post is sent from within the document's import, while the player is holding back its calls
  // to the host.
  desk.doc->during = [&] { imported = post("imported"); };
  EXPECT_TRUE(desk.player->importXFDF(std::make_shared<LMXFDFParam>()));
  ASSERT_NE(imported, nullptr);
  EXPECT_NE(LMAnnotationView::viewOf(imported), nullptr) << "shown";
  EXPECT_TRUE(desk.addedLog.empty()) << "no addedAnnotation for an import";
  // The flag has to be reset when the import returns, or the host would hear of no later
  // annotation.
  EXPECT_FALSE(desk.player->noCallback());
  post("drawn");
  EXPECT_EQ(desk.addedLog.size(), 1u) << "after the import the host hears again";
}

TEST(DocumentPlayerEditing, ExportEndsDrawingAndRemovalDeselectsFirst) {
  PlayerDesk desk;
  desk.player->markupAnnotationInsert(desk.player->markupAnnotationParam("Ink"));
  ASSERT_NE(desk.player->touchMaker(), nullptr);
  desk.stroke({desk.onPage(1, {100, 100}), desk.onPage(1, {150, 160})});
  // Starts as true so that the check below also fails if the callback is never run.
  bool drawingDuringExport = true;
  desk.doc->during = [&] { drawingDuringExport = desk.player->touchMaker() != nullptr; };
  EXPECT_TRUE(desk.player->exportXFDF(std::make_shared<LMXFDFParam>()));
  EXPECT_FALSE(drawingDuringExport);
  EXPECT_EQ(desk.page(1).added.size(), 1u) << "the stroke was committed before the export";
  EXPECT_TRUE(desk.view()->isScrollEnabled());

  // Removal: the markup editors hear the deselecting tap before it runs.
  plat::Observation tap = plat::NotificationCenter::defaultCenter().addObserver(
      desk.doc->postName("PageViewOneTap"), nullptr,
      [&](const plat::Notification &n) { desk.doc->log.push_back(n.object ? "tap with object" : "deselect"); });
  // The callback must go before the removal runs, as it is no longer wanted there, and the log is
  // cleared of the earlier export so that it shows just the order of the two events.
  desk.doc->during = nullptr;
  desk.doc->log.clear();
  EXPECT_TRUE(desk.player->removeAllMarkupAnnotation());
  EXPECT_EQ(desk.doc->log, (std::vector<std::string>{"deselect", "removeAll"}));
}

TEST(DocumentPlayerEditing, ModifiedAnnotationTeachesTheMakerWhenTheHostListens) {
  PlayerDesk desk;
  auto p = std::make_shared<LMMarkupAnnotationParam>();
  p->setType("Circle");
  p->setBorderWidth(9);
  std::shared_ptr<LMAnnotation> a = LMAnnotation::makeWithParam(p);
  a->setPage(desk.doc->pages[1]);
  auto record = std::make_shared<LMModifiedCallback>();
  record->setTarget(a);
  // Posted before the host has set a block, to show that the player then does not pass the change
  // on to the maker; the width stays at the starting 1.0.
  plat::NotificationCenter::defaultCenter().post(desk.doc->postName("ModifiedAnnotation"), record);
  EXPECT_EQ(desk.player->markupAnnotationParam("Circle")->borderWidth(), 1.0) << "no host block: nothing learned";
  int heard = 0;
  auto block =
      std::make_shared<LMDocumentPlayer::ModifiedBlock>([&](const std::shared_ptr<LMModifiedCallback> &) { ++heard; });
  desk.player->setModifiedAnnotation(block);
  // The same record is posted again, so the block set in between is the one thing that makes the
  // difference.
  plat::NotificationCenter::defaultCenter().post(desk.doc->postName("ModifiedAnnotation"), record);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(desk.player->markupAnnotationParam("Circle")->borderWidth(), 9.0);
}

//----- search through the player with its view

TEST(DocumentPlayerSearch, PageZeroStartsOnTheCurrentPageAndStopHidesTheHighlights) {
  PlayerDesk desk;
  desk.view()->gotoPage(3, LMScrollView::Completion());
  desk.host.pump();
  const int current = desk.view()->currentPageNo();
  ASSERT_EQ(current, 3);
  std::vector<int> pages, codes;
  auto request = std::make_shared<LMTextSelection>();
  request->setSearch("the");
  desk.player->searchText(
      request, [&](const LMTextFinder::Results &, int pageNo, int) { pages.push_back(pageNo); },
      [&](int code) { codes.push_back(code); });
  // The player writes the page it chose into the caller's own request, which had been left at page
  // 0.
  EXPECT_EQ(request->pageNo(), current);
  ASSERT_NE(desk.player->textFinder(), nullptr) << "made by the first search";
  const std::shared_ptr<LMTextFinder> finder = desk.player->textFinder();
  // A single step of the executor and one turn of the main loop carry out and deliver the search
  // of one page. A full pump here would let the search run on before it could be stopped.
  plat::Platform::stepExecutor()->step();
  plat::MainLoop::main().runFor(0);
  ASSERT_EQ(pages, std::vector<int>{current});
  EXPECT_EQ(searchMarks(desk.view()->getPageView(current)), 1) << "the page's hit is shown";
  desk.player->stopSearchText();
  // Checked before the loop is pumped, so the highlights must go during the call to stop and not
  // when the cancellation is delivered.
  EXPECT_EQ(searchMarks(desk.view()->getPageView(current)), 0) << "stop hides the highlights";
  desk.host.pump();
  EXPECT_EQ(codes, std::vector<int>{LMTextFinder::searchCancelled});
  // Work already under way when the search is stopped may still report, so the number of pages is
  // bounded and not exact; it stays below the document's four.
  EXPECT_LE(pages.size(), 3u);
  // A count of loads that does not return to 0 would mean that the cancelled search left a page
  // marked as loading.
  EXPECT_EQ(desk.doc->loading(), 0);
  // Later searches reuse the finder; a request with a page keeps it.
  auto second = std::make_shared<LMTextSelection>();
  second->setSearch("fox");
  second->setPageNo(2);
  // Both callbacks may be left out; the search still runs and still leaves no page loading.
  desk.player->searchText(second, nullptr, nullptr);
  EXPECT_EQ(second->pageNo(), 2);
  EXPECT_EQ(desk.player->textFinder(), finder);
  desk.host.pump();
  EXPECT_EQ(desk.doc->loading(), 0);
}

} // namespace
