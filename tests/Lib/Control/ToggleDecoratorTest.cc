// The toggle-layer decorator: groups that open one member at a time or
// move together, per page; group resets; opacities by the initial
// visibility; "Zoom" toggles; the modal popup and its key; leaving a group;
// a very large group.
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "FakePlayers.h"
#include "Lib/Control/Decorator/LMKnowledgeTapDecorator.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Annotation/LMKnowledgeTap.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

using namespace zzcontrol;
using V = plat::Value;

namespace {

struct ToggleDesk {
  explicit ToggleDesk(int pages = 1) : desk(pages), installed(&log) {
    lmcontrol::registerDecoratorKinds();
    doc = std::make_shared<LoggingPlayer>("doc", &log);
  }
  ~ToggleDesk() {
    // Views close their toggles, as the page view does when it goes.
    for (const auto &v : desk.views) v->close();
    lmdecorators::clear();
  }
  // A toggle layer on the page with its settings; its view, made.
  std::shared_ptr<LMAnnotationView> layer(int refNo, std::map<std::string, V> settings, int page = 1,
                                          const std::string &action = "Toggle") {
    auto a = desk.annotate(refNo, "Square", {10.0 * refNo, 10, 8, 8}, page);
    for (auto &[k, v] : settings) desk.pages[page - 1]->entries[refNo]["DIDAZ_TOGGLELAYER." + k] = v;
    a->setToggleAction(action);
    a->setKnowledgeTap(LMKnowledgeTap::make(a));
    auto v = LMAnnotationView::initWithAnnotation(a, doc);
    desk.views.push_back(v);
    return v;
  }
  static std::shared_ptr<LMKnowledgeTapDecorator> tap(const std::shared_ptr<LMAnnotationView> &v) {
    return std::dynamic_pointer_cast<LMKnowledgeTapDecorator>(v->tapDecorator());
  }
  static void tapOn(const std::shared_ptr<LMAnnotationView> &v) {
    const plat::Point c{v->frame().origin.x + 1, v->frame().origin.y + 1};
    v->operationTouchPoint(std::string("U"), c);
  }
  static bool open(const std::shared_ptr<LMAnnotationView> &v) { return v->annotation()->knowledgeTap()->state(); }
  std::string states() {
    std::string s;
    for (const auto &v : desk.views) s += open(v) ? 'O' : '-';
    return s;
  }

  Desk desk;
  PlayerLog log;
  InstalledRegistry installed;
  std::shared_ptr<LoggingPlayer> doc;
};

std::map<std::string, V> grouped(const char *type, std::map<std::string, V> more = {}) {
  more["GROUP"] = V::string("G");
  more["GROUPTYPE"] = V::string(type);
  return more;
}

} // namespace

TEST(ToggleDecorator, MutuallyExclusiveOpensOneAtATimeOnItsPage) {
  ToggleDesk t(2);
  auto a = t.layer(1, grouped("MutuallyExclusive"));
  auto b = t.layer(2, grouped("MutuallyExclusive"));
  auto c = t.layer(3, grouped("MutuallyExclusive"));
  auto d = t.layer(4, grouped("MutuallyExclusive"), 2);
  t.tapOn(a);
  EXPECT_EQ(t.states(), "O---");
  // An open member takes no tap until another closes it.
  EXPECT_FALSE(a->isInteraction());
  t.tapOn(a);
  EXPECT_EQ(t.states(), "O---");
  t.tapOn(b);
  EXPECT_EQ(t.states(), "-O--");
  EXPECT_TRUE(a->isInteraction());
  EXPECT_FALSE(b->isInteraction());
  // Page 2's member opens without touching page 1's.
  t.tapOn(d);
  EXPECT_EQ(t.states(), "-O-O");
  // The opacities follow the states: a shown layer is transparent when open.
  EXPECT_EQ(a->alpha(), 1.0);
  EXPECT_EQ(b->alpha(), 0.0);
  EXPECT_EQ(b->annotation()->opacity(), 0.0);
  EXPECT_EQ(c->alpha(), 1.0);
}

TEST(ToggleDecorator, TheOpeningMembersAnimationStaysOpen) {
  ToggleDesk t;
  auto a = t.layer(1, grouped("MutuallyExclusive"));
  auto b = t.layer(2, grouped("MutuallyExclusive", {{"ANIMATION", V::int32(1)}}));
  t.tapOn(a);
  t.tapOn(b);
  EXPECT_EQ(t.states(), "OO");
}

TEST(ToggleDecorator, InUnisonMovesThePageTogether) {
  ToggleDesk t(2);
  auto a = t.layer(1, grouped("InUnison"));
  t.layer(2, grouped("InUnison"));
  t.layer(3, grouped("InUnison"));
  t.layer(4, grouped("InUnison"), 2);
  t.tapOn(a);
  EXPECT_EQ(t.states(), "OOO-");
  t.tapOn(a);
  EXPECT_EQ(t.states(), "----");
  // A programmatic play only opens.
  a->play(nullptr);
  EXPECT_EQ(t.states(), "OOO-");
  a->play(nullptr);
  EXPECT_EQ(t.states(), "OOO-");
}

TEST(ToggleDecorator, GroupResetsCloseOrOpenEveryMemberOfThePage) {
  for (int reset : {1, 2}) {
    ToggleDesk t;
    auto a = t.layer(1, grouped("None", {{"RESETGROUP", V::int32(reset)}}));
    auto b = t.layer(2, grouped("None"));
    auto c = t.layer(3, grouped("None"));
    if (reset == 2) {
      t.tap(b)->openState();
      t.tap(c)->openState();
      ASSERT_EQ(t.states(), "-OO");
    }
    t.tapOn(a);
    EXPECT_EQ(t.states(), reset == 1 ? "OOO" : "---") << "reset " << reset;
  }
}

TEST(ToggleDecorator, OpacityFollowsTheInitialVisibility) {
  for (bool hidden : {false, true}) {
    ToggleDesk t;
    auto v = t.layer(1, {{"INITIALHIDDEN", V::boolean(hidden)}});
    EXPECT_EQ(v->alpha(), hidden ? 0.0 : 1.0);
    t.tapOn(v);
    EXPECT_TRUE(t.open(v));
    EXPECT_EQ(v->alpha(), hidden ? 1.0 : 0.0) << "hidden " << hidden;
    t.tapOn(v);
    EXPECT_EQ(v->alpha(), hidden ? 0.0 : 1.0) << "hidden " << hidden;
    // Back to the initial state without a sub-action.
    t.tap(v)->openState();
    t.tap(v)->initialState();
    EXPECT_FALSE(t.open(v));
  }
}

TEST(ToggleDecorator, AZoomToggleKeepsItsStateAndLetsThePresenterFocus) {
  ToggleDesk t;
  auto v = t.layer(1, {{"INITIALHIDDEN", V::boolean(true)}}, 1, "Zoom");
  v->setAlpha(0.5);
  t.tapOn(v);
  EXPECT_FALSE(t.open(v));
  // The opacity of its state is put back.
  EXPECT_EQ(v->alpha(), 0.0);
  EXPECT_TRUE(t.tap(v)->canPresenterFocusIn());
  EXPECT_TRUE(v->canPresenterFocusIn());
  // Without a scroll view it is not zoomed into.
  EXPECT_FALSE(v->isPlaying());
}

TEST(ToggleDecorator, AModalToggleShowsItsPictureAndClosesWithThePopup) {
  ToggleDesk t;
  int disables = 0, enables = 0;
  plat::Observation off = plat::NotificationCenter::defaultCenter().addObserver(
      t.desk.doc->postName("ViewDisable"), nullptr, [&](const plat::Notification &) { ++disables; });
  plat::Observation on = plat::NotificationCenter::defaultCenter().addObserver(
      t.desk.doc->postName("ViewEnable"), nullptr, [&](const plat::Notification &) { ++enables; });
  auto v = t.layer(7, {{"MODAL", V::boolean(true)}});
  v->setAlpha(1);
  t.tapOn(v);
  // The picture goes to a player keyed by the document and the annotation.
  EXPECT_EQ(t.log, (PlayerLog{"registry:data sized-7.png image/png sized-7.png", "picture sized-7.png:popup"}));
  EXPECT_EQ(v->alpha(), 1.0);
  EXPECT_TRUE(t.open(v));
  EXPECT_EQ(disables, 1);
  EXPECT_EQ(t.desk.doc->loading(), 1);
  plat::MainLoop::main().runFor(1.01);
  EXPECT_EQ(enables, 1);
  EXPECT_EQ(t.desk.doc->loading(), 0);
  auto picture = t.installed.registry->players.at("sized-7.png");
  picture->dismiss();
  EXPECT_FALSE(t.open(v));
  // Asked again while the document closes: the player is not left marked
  // as being prepared.
  t.desk.doc->setClosing(true);
  t.log.clear();
  t.tapOn(v);
  EXPECT_FALSE(picture->isLoading());
  EXPECT_EQ(countOf(t.log, "registry:data sized-7.png image/png sized-7.png"), 0);
  EXPECT_EQ(countOf(t.log, "picture sized-7.png:popup"), 0);
  t.desk.doc->setClosing(false);
}

TEST(ToggleDecorator, TheModalKeyNamesTheDocument) {
  ToggleDesk t;
  auto a = t.layer(7, {{"MODAL", V::boolean(true)}});
  EXPECT_EQ(t.tap(a)->popupKey(), "sized-7.png");
  // Annotation 7 of another document has another key.
  t.desk.doc->setDocID("other");
  EXPECT_EQ(t.tap(a)->popupKey(), "other-7.png");
}

TEST(ToggleDecorator, StopClosesThePageAndTheLastMemberTakesTheGroupAway) {
  ToggleDesk t;
  auto a = t.layer(1, grouped("InUnison"));
  auto b = t.layer(2, grouped("InUnison"));
  t.tapOn(a);
  ASSERT_EQ(t.states(), "OO");
  int dismissed = 0;
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      "dismissedPlayer", nullptr, [&](const plat::Notification &) { ++dismissed; });
  // While a play runs, stop does nothing.
  t.tap(a)->setPlayState(LMPlayStatePlaying);
  t.tap(a)->stop();
  EXPECT_EQ(t.states(), "OO");
  t.tap(a)->setPlayState(LMPlayStateFinished);
  t.tap(a)->stop();
  EXPECT_EQ(t.states(), "--");
  EXPECT_EQ(dismissed, 1);
  std::shared_ptr<LMTapGroups> groups = t.doc->tapGroups();
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->groups.at("G").size(), 2u);
  std::shared_ptr<LMKnowledgeTapDecorator> last = t.tap(b);
  a->close();
  EXPECT_EQ(groups->groups.at("G").size(), 1u);
  b->close();
  EXPECT_EQ(groups->groups.count("G"), 0u);
  // initProperties again changes nothing.
  last->initProperties();
  EXPECT_EQ(groups->groups.count("G"), 0u);
}

TEST(ToggleDecorator, AGroupOfTenThousandMembersTogglesInOnePass) {
  ToggleDesk t;
  // Made in one go: the page's list is set once.
  std::shared_ptr<RefPage> page = t.desk.pages[0];
  std::vector<std::shared_ptr<LMAnnotation>> all;
  for (int i = 1; i <= 10000; ++i) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Square");
    a->setRefNo(i);
    a->setParsed(true);
    a->setBounds({static_cast<double>(i % 500), static_cast<double>(i / 500), 1, 1});
    a->setPage(page);
    a->setToggleAction("Toggle");
    page->entries[i] = {{"DIDAZ_TOGGLELAYER.GROUP", V::string("G")},
                        {"DIDAZ_TOGGLELAYER.GROUPTYPE", V::string("InUnison")}};
    all.push_back(a);
  }
  page->setAnnotations(all);
  page->changed();
  for (const auto &a : all) {
    a->setKnowledgeTap(LMKnowledgeTap::make(a));
    t.desk.views.push_back(LMAnnotationView::initWithAnnotation(a, t.doc));
  }
  t.tapOn(t.desk.views.front());
  const std::string after = t.states();
  EXPECT_EQ(std::count(after.begin(), after.end(), 'O'), 10000);
}

TEST(ToggleDecorator, OpeningPlaysItsLinkedAnimationAndClosingStopsIt) {
  // The linked annotation as another toggle (its own behaviour plays) and as
  // a media annotation (its view plays, its player records it).
  for (bool linkedToggle : {true, false}) {
    ToggleDesk t;
    std::shared_ptr<LMAnnotationView> linked;
    if (linkedToggle) {
      linked = t.layer(9, {{"INITIAL", V::boolean(false)}});
    } else {
      auto m = t.desk.annotate(9, "Screen", {200, 200, 50, 50});
      auto l = t.desk.link(m, "U", LMLinkTypeRendition, 99);
      l->setMediaClipRefNo(99);
      l->setContentType("video/mp4");
      linked = LMAnnotationView::initWithAnnotation(m, t.doc);
      t.desk.views.push_back(linked);
    }
    t.desk.pages[0]->entries[3]["DIDAZ_TOGGLELAYER.ANIMATION"] = V::int32(9);
    auto v = t.layer(3, {});
    ASSERT_EQ(t.open(v), false);
    t.log.clear();
    t.tapOn(v);
    ASSERT_TRUE(t.open(v));
    if (linkedToggle) {
      EXPECT_TRUE(t.open(linked));
    } else {
      EXPECT_EQ(countOf(t.log, "player sized-99:play at 0,0 page 1"), 1) << testing::PrintToString(t.log);
    }
    t.tapOn(v);
    ASSERT_FALSE(t.open(v));
    if (linkedToggle) {
      EXPECT_FALSE(t.open(linked));
    } else {
      EXPECT_EQ(countOf(t.log, "player sized-99:stop"), 1) << testing::PrintToString(t.log);
    }
  }
}
