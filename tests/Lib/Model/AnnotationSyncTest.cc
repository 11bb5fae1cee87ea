// An annotation's updates and syncs as sequences of page calls, posts and
// view calls: a recording page answers the page protocol and a recording
// view stands for the annotation view, all into one log.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "AnnotRecordTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Image/LMImage.h"
#include "PlatformFixture.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/layer/Transaction.h"

namespace {

using Log = std::vector<std::string>;

// Streams with the default six significant digits and no trailing zeros, so 40.0 logs as "40",
// 40.0005 stays "40.0005" and 9.99975 + 40.0005 / 2 logs as "30". The expected geometry strings
// depend on this form.
std::string syncNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Answers each call with a fixed result and logs it as "page " plus a label, so the log keeps the
// order in which the annotation made the calls. Tests steer the answers through writes, removes
// and takes.
class SyncRecordingPage : public zztest::FakePage {
public:
  // Keeps a reference to the caller's log, so that log has to outlive the page.
  SyncRecordingPage(const std::shared_ptr<LMDocument> &doc, int n, Log &log) : FakePage(doc, n), log(log) {}

  // Logs before answering, so a refused write still leaves its line. The answer is writes, which a
  // test can set to true, false or no answer at all.
  std::optional<bool> update(const char *name) {
    log.push_back(std::string("page ") + name);
    return writes;
  }
  // Unlike update() this ignores writes: a sync succeeds whatever the test has set there.
  bool sync(const char *name) {
    log.push_back(std::string("page ") + name);
    return true;
  }
  std::optional<bool> updateOpacityModify(const std::shared_ptr<LMAnnotation> &, bool) override {
    return update("updateOpacity");
  }
  std::optional<bool> updateBorderColorModify(const std::shared_ptr<LMAnnotation> &, bool) override {
    return update("updateBorderColor");
  }
  std::optional<bool> updateFlagModify(const std::shared_ptr<LMAnnotation> &, bool) override {
    return update("updateFlag");
  }
  std::optional<bool> updateBoundsModify(const std::shared_ptr<LMAnnotation> &, bool) override {
    return update("updateBounds");
  }
  std::optional<bool> updateImageModify(const std::shared_ptr<LMAnnotation> &, bool) override {
    return update("updateImage");
  }
  std::optional<bool> updateAnnotation(const std::shared_ptr<LMAnnotation> &) override {
    return update("updateAnnotation");
  }
  // The index becomes part of the line, as in "page updateTapOrder 3". The temporary string lives
  // until update() returns, and update() copies the text, so the c_str() pointer stays valid long
  // enough.
  std::optional<bool> updateTapOrderNewIndexModify(const std::shared_ptr<LMAnnotation> &, int index, bool) override {
    return update(("updateTapOrder " + std::to_string(index)).c_str());
  }
  bool updateBegin() override { return sync("updateBegin"); }
  bool updateEnd() override { return sync("updateEnd"); }
  bool syncOpacity(const std::shared_ptr<LMAnnotation> &) override { return sync("syncOpacity"); }
  bool syncBorderColor(const std::shared_ptr<LMAnnotation> &) override { return sync("syncBorderColor"); }
  bool syncFillColor(const std::shared_ptr<LMAnnotation> &) override { return sync("syncFillColor"); }
  bool syncTail(const std::shared_ptr<LMAnnotation> &) override { return sync("syncTail"); }
  bool syncHead(const std::shared_ptr<LMAnnotation> &) override { return sync("syncHead"); }
  bool syncName(const std::shared_ptr<LMAnnotation> &) override { return sync("syncName"); }
  bool syncFontSize(const std::shared_ptr<LMAnnotation> &) override { return sync("syncFontSize"); }
  bool syncFontColor(const std::shared_ptr<LMAnnotation> &) override { return sync("syncFontColor"); }
  bool syncBorderWidth(const std::shared_ptr<LMAnnotation> &) override { return sync("syncBorderWidth"); }
  bool syncFlag(const std::shared_ptr<LMAnnotation> &) override { return sync("syncFlag"); }
  bool syncContents(const std::shared_ptr<LMAnnotation> &) override { return sync("syncContents"); }
  bool syncBounds(const std::shared_ptr<LMAnnotation> &) override { return sync("syncBounds"); }
  bool syncAnnotation(const std::shared_ptr<LMAnnotation> &) override { return sync("syncAnnotation"); }
  // Logs the stroke count rather than the strokes. A missing list and an empty one both read as 0.
  bool syncPathList(const std::shared_ptr<LMAnnotation> &a) override {
    auto paths = a->pathList();
    return sync(("syncPathList " + std::to_string(paths ? paths->size() : 0)).c_str());
  }
  // Marks the annotation as parsed, as a real change to the record and not just a log line; the
  // test that calls parse() twice expects one round of page calls. The post flag is logged as
  // "post" or "quiet".
  bool setAnnotationSendPost(const std::shared_ptr<LMAnnotation> &a, bool post) override {
    a->setParsed(true);
    return sync(post ? "setAnnotation post" : "setAnnotation quiet");
  }
  bool editAnnotation(bool on, const std::shared_ptr<LMAnnotation> &) override {
    return sync(on ? "edit on" : "edit off");
  }
  // The call is logged whatever the answer, so a refusal shows as this line with no view call
  // after it.
  std::optional<bool> removeAnnotation(const std::shared_ptr<LMAnnotation> &) override {
    sync("removeAnnotation");
    return removes;
  }
  // Accepts by handing back the same annotation, or refuses with null. The view is attached before
  // returning, so the caller already finds it on the new annotation.
  std::shared_ptr<LMAnnotation> addAnnotation(const std::shared_ptr<LMAnnotation> &a) override {
    sync(("addAnnotation " + a->type()).c_str());
    // Overwritten on each call, so a refusal also clears what an earlier call had stored.
    added = takes ? a : nullptr;
    if (added && viewForAdded) added->setView(viewForAdded);
    return added;
  }
  bool swapAnnotation(const std::shared_ptr<LMAnnotation> &) override { return sync("swapAnnotation"); }

  Log &log;
  // Answer of the update calls; std::nullopt stands for a page that does not answer.
  std::optional<bool> writes = true;
  // Answer of removeAnnotation(), kept apart from writes so that a removal can be refused alone.
  bool removes = true;
  bool takes = true;
  std::shared_ptr<LMAnnotation> added;
  // Given to an accepted annotation when set; while null, the annotation keeps whatever view it
  // has.
  std::shared_ptr<LMTreeItemView> viewForAdded;
};

// Logs the calls that change or show something and keeps just enough state, a frame and an image,
// to answer the getters. The getters log nothing, so reading the view's geometry or image never
// disturbs an expected sequence.
class SyncRecordingView : public LMTreeItemView, public LMAnnotationViewSync {
public:
  // The name starts each line, which tells "view", "pageMade" and "madeView" apart when several
  // views write into one log.
  SyncRecordingView(Log &log, const char *name = "view") : log(log), name(name) {}
  // The suffix is decided at the moment of the call: "view setAlpha 0 quietly" proves the call
  // came while actions were disabled, and "view setCenter 30,20" that it came while they were not.
  void note(const std::string &what) {
    // Redisplay happens in one transaction without animations.
    log.push_back(name + " " + what + (plat::Transaction::disableActions() ? " quietly" : ""));
  }
  std::shared_ptr<LMImage> lmImage() const override { return image; }
  void setLmImage(std::shared_ptr<LMImage> v) override {
    // Logged before the move, because v is null once it has been moved from.
    note(v ? "setLmImage" : "setLmImage nil");
    image = std::move(v);
  }
  // Leaves a 1 by 1 image behind, so lmImage() is non-null afterwards. The completion-appearance
  // test needs this to see that a second sync finds an image already shown.
  void redraw() override {
    note("redraw");
    image = std::make_shared<LMImage>(1, 1, 8, 32);
  }
  void clearLayerContents() override { note("clearLayerContents"); }
  void displayLayer() override { note("displayLayer"); }
  void setAlpha(double a) override { note("setAlpha " + syncNumber(a)); }
  plat::Rect frame() const override { return frameNow; }
  void setFrame(const plat::Rect &r) override {
    note("setFrame " + syncNumber(r.origin.x) + "," + syncNumber(r.origin.y) + "," + syncNumber(r.size.width) + "," +
         syncNumber(r.size.height));
    frameNow = r;
  }
  // Keeps the size and derives the origin: centre 30,20 with a 40 by 20 frame gives origin 10,10.
  // Later calls then compare against the moved frame.
  void setCenter(plat::Point c) override {
    note("setCenter " + syncNumber(c.x) + "," + syncNumber(c.y));
    frameNow.origin = {c.x - frameNow.size.width / 2, c.y - frameNow.size.height / 2};
  }
  // The view's own coordinates start at 0,0, whatever the frame's origin is.
  plat::Rect bounds() const override { return {0, 0, frameNow.size.width, frameNow.size.height}; }
  std::optional<plat::Rect> superviewBounds() const override { return superview; }
  // A shift by the frame's origin, with no scaling: 0,0 in a view framed at 20,30 becomes 20,30.
  plat::Point convertPointToSuperview(plat::Point p) const override {
    return {p.x + frameNow.origin.x, p.y + frameNow.origin.y};
  }
  void reload() override { note("reload"); }
  void reloadPath() override { note("reloadPath"); }
  void removeFromPage(bool animated) override { note(animated ? "removeFromPage YES" : "removeFromPage NO"); }
  bool displayStrokeBegin() override {
    note("displayStrokeBegin");
    return true;
  }
  // Just the x coordinate is logged, so the point 4,5 shows as "4".
  void displayStrokeAddPoint(plat::Point p) override { note("displayStrokeAddPoint " + syncNumber(p.x)); }
  void displayStrokeEnd() override { note("displayStrokeEnd"); }
  void inputText(plat::Point p) override { note("inputText " + syncNumber(p.x) + "," + syncNumber(p.y)); }

  Log &log;
  std::string name;
  std::shared_ptr<LMImage> image;
  plat::Rect frameNow;
  // Empty until a test sets it, which reads as a view without a superview.
  std::optional<plat::Rect> superview;
};

// Takes views in and makes new ones, logging both into the shared log, so a test can tell a reused
// view from a new one.
class SyncViewHost : public LMAnnotationViewHost {
public:
  explicit SyncViewHost(Log &log) : log(log) {}
  void addAnnotationView(const std::shared_ptr<LMTreeItemView> &v) override {
    // The cast is unchecked: each view handed to this host has to be a SyncRecordingView.
    log.push_back("host addAnnotationView " + std::static_pointer_cast<SyncRecordingView>(v)->name);
    views.push_back(v);
  }
  // Makes a new view on each call, named "madeView" and writing to the same log as the host.
  std::shared_ptr<LMTreeItemView> makeAnnotationView(const std::shared_ptr<LMAnnotation> &a) override {
    log.push_back("host makeAnnotationView " + a->type());
    return std::make_shared<SyncRecordingView>(log, "madeView");
  }
  Log &log;
  std::vector<std::shared_ptr<LMTreeItemView>> views;
};

// Page, view and notification observers all write into one log, so a single comparison checks the
// order across all three. Setters used to prepare an annotation are expected to leave that log
// empty.
class AnnotationSyncTest : public ::testing::Test {
protected:
  AnnotationSyncTest() {
    doc->setDocID("D7");
    page = std::make_shared<SyncRecordingPage>(doc, 1, log);
    doc->pages = {page};
    for (const char *base : {"ReloadPath", "ReloadSelection"}) {
      // The callback copies base, a pointer to a string literal, so it stays valid after the loop;
      // the log it writes to is reached through this.
      watches.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          doc->postName(base), nullptr, [this, base](const plat::Notification &n) {
            // A post from an object other than the watched one gets a suffix, so a plain "post
            // ReloadPath" in an expectation also checks who posted it.
            log.push_back(std::string("post ") + base + (n.object == watched ? "" : " (another object)"));
          }));
    }
  }
  // An annotation of the kind on the page, shown by a recording view.
  std::shared_ptr<LMAnnotation> shown(const std::string &type) {
    auto a = zztest::annotation(type, page, 10);
    view = std::make_shared<SyncRecordingView>(log);
    a->setView(view);
    // Each call to shown() replaces both view and watched. From then on view means the newest
    // annotation's view, and posts from an earlier annotation are marked as another object's.
    watched = a;
    return a;
  }
  // Swaps the log with an empty one, so each check sees what happened since the previous take().
  Log take() {
    Log out;
    out.swap(log);
    return out;
  }

  // Declared first, so it is set up before the document, page and observers and torn down after
  // them.
  zztest::PlatformFixture platform;
  // Stands before page, view and watches because they refer to it; members are destroyed in
  // reverse order, so the log goes after them.
  Log log;
  std::shared_ptr<zztest::FakeDocument> doc = std::make_shared<zztest::FakeDocument>();
  std::shared_ptr<SyncRecordingPage> page;
  std::shared_ptr<SyncRecordingView> view;
  std::shared_ptr<void> watched;
  std::vector<plat::Observation> watches;
};

// The first two calls of a redisplay. The setAlpha line that ends it carries the annotation's
// opacity, so each test adds it.
const Log redisplayed = {"view clearLayerContents quietly", "view displayLayer quietly"};

// Takes head by value, so the shared redisplayed list is not changed. Nested calls chain the
// parts: one page line, the two redisplay lines and one alpha line make four.
Log with(Log head, const Log &tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(AnnotationSyncTest, SyncsWriteOnlyChangedValues) {
  auto square = shown("Square");
  // The plain setter changes the record without telling page or view, so the sync that follows
  // finds its value already there.
  square->setOpacity(0.5);
  square->syncOpacity(0.5);
  EXPECT_EQ(take(), Log{}) << "unchanged: nothing";
  square->syncOpacity(0.25);
  EXPECT_EQ(square->opacity(), 0.25);
  // The page is told first, then the view is redisplayed, with the new opacity applied last.
  EXPECT_EQ(take(), with({"page syncOpacity"}, with(redisplayed, {"view setAlpha 0.25 quietly"})));

  // A half-transparent red differs from the stored opaque red and is stored opaque.
  square->setBorderColor(plat::Color::rgb(1, 0, 0));
  square->syncBorderColor(plat::Color::rgb(1, 0, 0, 0.5));
  EXPECT_EQ(square->borderColor(), plat::Color::rgb(1, 0, 0));
  EXPECT_EQ(take(), with({"page syncBorderColor"}, with(redisplayed, {"view setAlpha 0.25 quietly"})));
  square->syncBorderColor(plat::Color::rgb(1, 0, 0));
  EXPECT_EQ(take(), Log{});
  // The grey level fills all three channels and the alpha of 0.3 is dropped, as it was for the
  // half-transparent red.
  square->syncBorderColor(plat::Color::gray(0.5, 0.3));
  EXPECT_EQ(square->borderColor(), plat::Color::rgb(0.5, 0.5, 0.5)) << "a grey read as RGB";
  // Empties the log so that the fill checks start clean.
  take();

  // Fill: nil clears a Square's; an Ink has none to change.
  square->setFillColor(plat::Color::rgb(0, 1, 0));
  square->syncFillColor(std::nullopt);
  EXPECT_EQ(square->fillColor(), std::nullopt);
  EXPECT_EQ(take(), with({"page syncFillColor"}, with(redisplayed, {"view setAlpha 0.25 quietly"})));
  auto ink = shown("Ink");
  // Neither nil nor a colour reaches the page or the record of an Ink.
  ink->syncFillColor(std::nullopt);
  ink->syncFillColor(plat::Color::rgb(0, 0, 1));
  EXPECT_EQ(ink->fillColor(), std::nullopt);
  EXPECT_EQ(take(), Log{});
}

TEST_F(AnnotationSyncTest, KindsDecideWhatASyncTouches) {
  auto line = shown("Line");
  line->setHead("Circle");
  line->setTail("None");
  line->syncTail("OpenArrow");
  EXPECT_EQ(line->tail(), "OpenArrow");
  EXPECT_EQ(line->head(), "Circle") << "the start ending stays";
  // An ending changes the drawn path, so ReloadPath is expected before the page write. The alpha
  // is 0 here because this test sets no opacity.
  EXPECT_EQ(take(), with({"post ReloadPath", "page syncTail"}, with(redisplayed, {"view setAlpha 0 quietly"})));
  auto square = shown("Square");
  square->syncTail("OpenArrow");
  square->syncHead("OpenArrow");
  square->syncName("Note");
  square->syncFontSize(12);
  square->syncFontColor(plat::Color::rgb(1, 0, 0));
  EXPECT_EQ(square->tail(), "");
  EXPECT_EQ(take(), Log{}) << "a Square has no endings, icon or font";

  auto text = shown("FreeText");
  text->syncFontSize(12);
  text->syncFontColor(plat::Color::rgb(1, 0, 0, 0.5));
  EXPECT_EQ(text->fontColor(), plat::Color::rgb(1, 0, 0, 0.5)) << "the font colour is kept as given";
  text->syncContents(std::string("typed"));
  // The redisplay expected after each of the three syncs. They are not merged: three syncs give
  // three rounds of four lines.
  const Log once = with(redisplayed, {"view setAlpha 0 quietly"});
  EXPECT_EQ(take(), with(with(with({"page syncFontSize"}, once), with({"page syncFontColor"}, once)),
                         with({"page syncContents"}, once)));
  square = shown("Square");
  square->syncContents(std::string("note"));
  // The page is still told about a Square's new text; the redisplay alone is missing.
  EXPECT_EQ(take(), Log{"page syncContents"}) << "only a FreeText is redisplayed for its text";
  square->syncContents(std::string("note"));
  EXPECT_EQ(take(), Log{});
}

TEST_F(AnnotationSyncTest, LockAndSelfPostTheSelection) {
  auto line = shown("Line");
  line->syncLock(true);
  EXPECT_TRUE(line->isLocked());
  // A lock writes the flag and then posts the selection, with no redisplay of the view.
  EXPECT_EQ(take(), (Log{"page syncFlag", "post ReloadSelection"}));
  line->syncLock(true);
  EXPECT_EQ(take(), Log{});
  line->syncSelf();
  // The selection is posted last, after the path post and the whole redisplay.
  EXPECT_EQ(take(), with({"page syncAnnotation", "post ReloadPath"},
                         with(redisplayed, {"view setAlpha 0 quietly", "post ReloadSelection"})));
  // Off the main thread the selection is posted on the main queue.
  std::thread([&] { line->syncLock(false); }).join();
  // The join comes first, so the other thread has finished with the log. Its page write is there,
  // while the post still waits on the main queue.
  EXPECT_EQ(take(), Log{"page syncFlag"});
  // Runs the queued post by hand, which makes its arrival independent of timing.
  plat::Platform::virtualMainLoop()->runDue();
  EXPECT_EQ(take(), Log{"post ReloadSelection"});
}

TEST_F(AnnotationSyncTest, BoundsMoveTheViewOrSetItsFrame) {
  auto square = shown("Square");
  view->frameNow = {0, 0, 40, 20};
  struct Case {
    const char *what;
    plat::Rect bounds;
    std::string geometry;
  };
  // The cases run in order and each starts from the frame the previous one left. The second
  // compares 40.0005 with a width of 40 and centres at 9.99975 + 20.00025 = 30; the third compares
  // 40.01 with that same 40; the fourth keeps 40.01 and changes the height from 20 to 30.
  const Case cases[] = {
      {"a pure move keeps the size", {10, 10, 40, 20}, "view setCenter 30,20"},
      {"0.0005 wider still only moves", {9.99975, 10, 40.0005, 20}, "view setCenter 30,20"},
      {"0.01 wider sets the frame", {10, 10, 40.01, 20}, "view setFrame 10,10,40.01,20"},
      {"taller sets the frame", {10, 10, 40.01, 30}, "view setFrame 10,10,40.01,30"},
  };
  for (const Case &c : cases) {
    square->setBounds(c.bounds);
    square->syncBounds();
    EXPECT_EQ(take(), with({"page syncBounds", c.geometry}, with(redisplayed, {"view setAlpha 0 quietly"}))) << c.what;
  }
  // Paths compare sizes exactly.
  square->setBounds({0, 0, 40.0005, 30});
  square->syncPathList();
  // The 0 is the stroke count, as this Square has no paths. Here the view gets reload and a
  // redisplay, where the Ink in the stroke test gets reloadPath alone.
  EXPECT_EQ(take(), with({"page syncPathList 0", "view setFrame 0,0,40.0005,30", "view reload"},
                         with(redisplayed, {"view setAlpha 0 quietly"})));
}

TEST_F(AnnotationSyncTest, StrokesComeOffOneByOne) {
  const LMAnnotation::PathList three = {{{0, 0}, {1, 1}}, {{2, 2}}, {{3, 3}}};
  auto ink = shown("Ink");
  ink->setBounds({0, 0, 10, 10});
  view->frameNow = {0, 0, 10, 10};
  ink->setPathList(three);
  // With three strokes the valid positions are 0 to 2, so 3 is the first one past the end.
  ink->removeStroke(3);
  ink->removeStroke(-1);
  EXPECT_EQ(take(), Log{}) << "positions outside the strokes";
  ink->removeStroke(0);
  EXPECT_EQ(ink->pathList(), (LMAnnotation::PathList{{{2, 2}}, {{3, 3}}}));
  // The page gets the two strokes that remain. The view is just centred, at 5,5, because its 10 by
  // 10 size still matches the bounds.
  EXPECT_EQ(take(), (Log{"page syncPathList 2", "view setCenter 5,5", "view reloadPath"}));
  // With true the position no longer matters: two strokes are left, yet the annotation as a whole
  // goes.
  ink->removeStroke(1, true);
  EXPECT_EQ(take(), (Log{"page removeAnnotation", "view removeFromPage NO"})) << "the whole annotation";

  auto one = shown("Ink");
  one->setPathList(LMAnnotation::PathList{{{0, 0}}});
  // Taking the only stroke removes the annotation instead of leaving one with an empty list.
  one->removeStroke(0);
  EXPECT_EQ(take(), (Log{"page removeAnnotation", "view removeFromPage NO"})) << "the last stroke";
  // A page that refuses leaves the view alone.
  page->removes = false;
  one->removeFromPage();
  EXPECT_EQ(take(), Log{"page removeAnnotation"});
  page->removes = true;
  one->removeFromPage();
  // Removing the annotation directly animates the view, while removal through removeStroke() does
  // not.
  EXPECT_EQ(take(), (Log{"page removeAnnotation", "view removeFromPage YES"}));
  auto widget = shown("Widget");
  widget->removeFromPageWithRemoveAble();
  EXPECT_EQ(take(), Log{}) << "not removable";
}

TEST_F(AnnotationSyncTest, CompletionAppearanceRedrawsOnce) {
  auto stamp = shown("Stamp");
  stamp->syncComplationAppearance();
  EXPECT_EQ(take(), Log{}) << "not a completion-appearance annotation";
  stamp->setIsComplationAppearance(true);
  stamp->setImageRef(5);
  stamp->setAppearanceName("N");
  // The old image is dropped before the redraw makes a new one, and the usual redisplay follows,
  // all inside the transaction.
  const Log redraw =
      with({"view setLmImage nil quietly", "view redraw quietly"}, with(redisplayed, {"view setAlpha 0 quietly"}));
  // The switch turns the appearance name "N" into "N1", and that change is what calls for a
  // redraw.
  stamp->syncComplationAppearance();
  EXPECT_EQ(stamp->appearanceName(), "N1");
  EXPECT_EQ(take(), redraw);
  stamp->syncComplationAppearance();
  EXPECT_EQ(take(), Log{}) << "N1 and an image already shown";
  // Clears the member directly, not through setLmImage(), so nothing is logged.
  view->image.reset();
  stamp->syncComplationAppearance();
  EXPECT_EQ(take(), redraw) << "N1 but no image shown";
  // An image is shown at this point, so the redraw here comes from the name going back to "N".
  stamp->syncOriginalAppearance();
  EXPECT_EQ(stamp->appearanceName(), "N");
  EXPECT_EQ(take(), redraw);
  // With an image reference of 0 there is nothing to draw from, so even a view without an image is
  // left alone.
  stamp->setImageRef(0);
  view->image.reset();
  stamp->syncOriginalAppearance();
  EXPECT_EQ(take(), Log{}) << "no appearance image to show";
}

TEST_F(AnnotationSyncTest, AMeasureIsNeverWritten) {
  auto measure = shown("Measure");
  // The page would answer true, since writes keeps its default, so the refusal comes from the
  // annotation itself.
  EXPECT_FALSE(measure->updateOpacity(0.5));
  EXPECT_FALSE(measure->updateSelf());
  measure->syncOpacity(0.3);
  measure->syncBorderColor(plat::Color::rgb(0, 0, 1));
  measure->syncBounds();
  measure->parse();
  // rfind from position 0 can match at the start alone, so it returns 0 exactly for lines
  // beginning with "page ". View calls and posts are still allowed.
  for (const std::string &line : take()) EXPECT_NE(line.rfind("page ", 0), 0u) << line;
  EXPECT_EQ(measure->opacity(), 0.3) << "the record still changes";
}

TEST_F(AnnotationSyncTest, UpdatesSetAndWriteNothingElse) {
  auto square = shown("Square");
  EXPECT_TRUE(square->updateOpacity(0.4));
  EXPECT_EQ(square->opacity(), 0.4);
  EXPECT_TRUE(square->updateLock(true));
  EXPECT_TRUE(square->isLocked());
  EXPECT_TRUE(square->updateBounds({1, 2, 3, 4}));
  EXPECT_EQ(square->getBounds(), (plat::Rect{1, 2, 3, 4}));
  EXPECT_TRUE(square->updateTapOrder(3));
  EXPECT_TRUE(square->updateSelf());
  EXPECT_TRUE(square->updateBegin());
  EXPECT_TRUE(square->updateEnd());
  // No view line appears: an update writes to the page and leaves redisplaying to the syncs.
  EXPECT_EQ(take(), (Log{"page updateOpacity", "page updateFlag", "page updateBounds", "page updateTapOrder 3",
                         "page updateAnnotation", "page updateBegin", "page updateEnd"}));
  page->writes = false;
  EXPECT_FALSE(square->updateBorderColor(plat::Color::rgb(0, 1, 0)));
  // The record takes the new colour although the page refused it, so a false result does not mean
  // the annotation is unchanged.
  EXPECT_EQ(square->borderColor(), plat::Color::rgb(0, 1, 0));
  page->writes = std::nullopt;
  EXPECT_FALSE(square->updateOpacity(0.1)) << "a page that does not answer wrote nothing";
  take();
  // A shown image is dropped and the annotation holds the new one.
  view->image = std::make_shared<LMImage>(1, 1, 8, 32);
  auto picture = std::make_shared<LMImage>(3, 2, 8, 32);
  picture->createImage();
  page->writes = true;
  EXPECT_TRUE(square->updateImage(picture->copyImage()));
  // The view lets go of its image before the page is asked to write the new one, and outside any
  // transaction that disables actions.
  EXPECT_EQ(take(), (Log{"view setLmImage nil", "page updateImage"}));
  ASSERT_NE(square->image(), nullptr);
  // Without a page nothing is written, the record still changes.
  auto alone = zztest::annotation("Square");
  // False stands for "not written" here, just as it does for a page that refuses.
  EXPECT_FALSE(alone->updateOpacity(0.7));
  EXPECT_EQ(alone->opacity(), 0.7);
  alone->syncOpacity(0.2);
  EXPECT_EQ(alone->opacity(), 0.2);
  EXPECT_EQ(take(), Log{});
}

TEST_F(AnnotationSyncTest, ParseEditStrokesAndTextInput) {
  auto ink = shown("Ink");
  ink->parse();
  ink->parse();
  // The page's setAnnotation is bracketed by updateBegin and updateEnd and asks for no post.
  EXPECT_EQ(take(), (Log{"page updateBegin", "page setAnnotation quiet", "page updateEnd"})) << "parsed once";
  EXPECT_TRUE(ink->edit(true));
  EXPECT_TRUE(ink->displayStrokeBegin());
  ink->displayStrokeAddPoint({4, 5});
  ink->displayStrokeEnd();
  EXPECT_EQ(take(),
            (Log{"page edit on", "view displayStrokeBegin", "view displayStrokeAddPoint 4", "view displayStrokeEnd"}));
  ink->setView(nullptr);
  // The recording view would answer true, so false shows that a missing view is handled by the
  // annotation.
  EXPECT_FALSE(ink->displayStrokeBegin());

  auto square = shown("Square");
  square->inputContents();
  EXPECT_EQ(take(), Log{}) << "a Square takes no text";
  auto typewriter = shown("FreeText");
  typewriter->setTypeWriter(true);
  view->superview = plat::Rect{0, 0, 200, 300};
  typewriter->inputContents();
  // The view takes the superview's full 200 by 300 before input starts, so the text point lies at
  // its origin.
  EXPECT_EQ(take(), (Log{"view setFrame 0,0,200,300", "view inputText 0,0"}))
      << "never laid out: stretched over the page first";
  view->frameNow = {20, 30, 50, 10};
  typewriter->inputContents();
  // A view that already has a size keeps its frame, and the input point is its origin in superview
  // coordinates.
  EXPECT_EQ(take(), Log{"view inputText 20,30"});
}

TEST_F(AnnotationSyncTest, BackOnThePage) {
  auto host = std::make_shared<SyncViewHost>(log);
  // The host hangs on the page, so every annotation added in this test reaches the same one.
  page->setAnnotationViewHost(host);
  auto square = shown("Square");
  square->setBorderColor(plat::Color::rgb(0, 0, 1));
  square->setPathList(LMAnnotation::PathList{{{1, 1}, {5, 5}}});
  EXPECT_TRUE(square->addToPage());
  // The square brings its own view, so the host is given that one and is not asked to make
  // another.
  EXPECT_EQ(take(), (Log{"page addAnnotation Square", "host addAnnotationView view", "page swapAnnotation"}));
  ASSERT_NE(page->added, nullptr);
  EXPECT_EQ(page->added->borderColor(), plat::Color::rgb(0, 0, 1)) << "made from the annotation's record";
  EXPECT_EQ(page->added->pathList(), square->pathList());

  // Without a view of its own: a Text takes the view the page made for the
  // new annotation; any other kind drops it and gets a new one.
  auto made = std::make_shared<SyncRecordingView>(log, "pageMade");
  // Stays set for the rest of the test, so the line added later is offered this same view.
  page->viewForAdded = made;
  auto note = zztest::annotation("Text", page, 11);
  EXPECT_TRUE(note->addToPage());
  EXPECT_EQ(note->view(), made);
  // The host is not called at all: the Text adopts the page's view as it is.
  EXPECT_EQ(take(), (Log{"page addAnnotation Text", "page swapAnnotation"}));
  auto line = zztest::annotation("Line", page, 12);
  EXPECT_TRUE(line->addToPage());
  // The page's view is removed without animation before the host makes a replacement, and the swap
  // comes last, once the new view is in place.
  EXPECT_EQ(take(), (Log{"page addAnnotation Line", "pageMade removeFromPage NO", "host makeAnnotationView Line",
                         "host addAnnotationView madeView", "page swapAnnotation"}));
  ASSERT_NE(line->view(), nullptr);
  EXPECT_NE(line->view(), made);

  page->takes = false;
  EXPECT_FALSE(square->addToPage());
  // Neither the host nor swapAnnotation is reached once the page has refused.
  EXPECT_EQ(take(), Log{"page addAnnotation Square"}) << "refused: nothing else";
}

} // namespace
