// The media decorator: a tap's operation on the destination, the point it
// plays at, subtitle hit tests, audio stopping audio, the sub-document's
// screen, the loading mark on every path, the end of playback and the
// player's fate when the decorator goes.
#include <cmath>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "FakePlayers.h"
#include "Lib/Control/Decorator/LMMediaDecorator.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Annotation/LMTreeNode.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/View/Annotation/LMSubtitleView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

using namespace zzcontrol;

namespace {

// Joins a desk of annotations, a registry whose players write to the log and a document player for
// the views. The tests act on a view and then read the log, so the wording of its lines matters.
struct MediaDesk {
  MediaDesk() : installed(&log) {
    lmcontrol::registerDecoratorKinds();
    doc = std::make_shared<LoggingPlayer>("doc", &log);
  }
  ~MediaDesk() { lmdecorators::clear(); }
  std::shared_ptr<LMAnnotationView> view(const std::shared_ptr<LMAnnotation> &a) {
    auto v = LMAnnotationView::initWithAnnotation(a, doc);
    // The desk shares ownership of the view, so a caller may drop the returned pointer, as the
    // end-of-playback test does with the view of the following annotation.
    desk.views.push_back(v);
    return v;
  }
  // A media link of the type with its own clip number.
  std::shared_ptr<LMLink> media(const std::shared_ptr<LMAnnotation> &a, int refNo, const std::string &type,
                                int destRefNo = 0, unsigned long op = 0) {
    auto l = desk.link(a, "U", LMLinkTypeRendition, refNo, destRefNo, op);
    // One number serves as the link's reference number and its clip number. It also turns up in
    // the log: the link made with 21 has its player logged as sized-21, so each link of a test
    // needs a number of its own.
    l->setMediaClipRefNo(refNo);
    l->setContentType(type);
    return l;
  }
  std::shared_ptr<LMMediaDecorator> decorator(const std::shared_ptr<LMAnnotationView> &v) {
    return std::dynamic_pointer_cast<LMMediaDecorator>(v->decoratorsOf("U").at(0));
  }

  // The order of these members matters: installed is constructed with the address of log, so log
  // has to come before it, and in the reverse order of destruction log also outlives it.
  Desk desk;
  PlayerLog log;
  InstalledRegistry installed;
  std::shared_ptr<LoggingPlayer> doc;
};

int count(const PlayerLog &log, const std::string &line) {
  return static_cast<int>(std::count(log.begin(), log.end(), line));
}

} // namespace

TEST(MediaDecorator, RateOperationsScaleTheDestinationsRate) {
  struct Case {
    unsigned long op;
    double slow, normal, fast; // the document's settings; 0: none
    double destRate;
    // The destination's rate times the setting the operation picks: 7 takes the fast one, 5 the
    // slow one, 6 the normal one. The row with 1.5 and 2.0 giving 3.0 is what tells multiplying
    // from replacing. With the settings at 0, operation 7 still gives 1.2 and operation 5 gives
    // 0.8.
    double expected;
  } cases[] = {{7, 0.8, 1.0, 1.2, 1.0, 1.2}, {5, 0.8, 1.0, 1.2, 1.0, 0.8}, {6, 0.8, 1.0, 1.2, 1.0, 1.0},
               {7, 0.5, 1.0, 2.0, 1.5, 3.0}, {5, 0, 0, 0, 1.0, 0.8},       {7, 0, 0, 0, 1.0, 1.2}};
  for (const Case &c : cases) {
    MediaDesk t;
    t.desk.config->setMediaRateSlow(c.slow);
    t.desk.config->setMediaRateNormal(c.normal);
    t.desk.config->setMediaRateFast(c.fast);
    auto button = t.desk.annotate(1, "Widget", {0, 0, 20, 20});
    auto screen = t.desk.annotate(2, "Screen", {100, 100, 200, 150});
    screen->setRate(c.destRate);
    t.media(button, 11, "video/mp4", 2, c.op);
    t.media(screen, 12, "video/mp4");
    auto vb = t.view(button);
    auto vs = t.view(screen);
    vb->operation(std::string("U"));
    EXPECT_DOUBLE_EQ(t.decorator(vs)->rateValue(), c.expected) << "op " << c.op;
    // The button's own decorator keeps its rate.
    EXPECT_DOUBLE_EQ(t.decorator(vb)->rateValue(), 1.0);
  }
}

TEST(MediaDecorator, ATapPlaysItsOwnAnnotationAtThePointAScreenAtZero) {
  MediaDesk t;
  auto own = t.desk.annotate(1, "Screen", {0, 0, 100, 100});
  auto button = t.desk.annotate(2, "Widget", {200, 0, 20, 20});
  auto screen = t.desk.annotate(3, "Screen", {300, 300, 100, 100});
  t.media(own, 21, "video/mp4");
  t.media(button, 22, "video/mp4", 3);
  t.media(screen, 23, "video/mp4");
  auto vo = t.view(own);
  auto vb = t.view(button);
  auto vs = t.view(screen);
  vo->actionTouchUp({30, 40});
  EXPECT_EQ(count(t.log, "player sized-21:play at 30,40 page 1"), 1) << testing::PrintToString(t.log);
  EXPECT_EQ(t.decorator(vo)->playState(), LMPlayStatePlaying);
  t.log.clear();
  // The button's link points at annotation 3. The screen's player starts and gets 0,0 in place of
  // 205,5, since the touched point lies on the button and not on the screen.
  vb->actionTouchUp({205, 5});
  EXPECT_EQ(count(t.log, "player sized-23:play at 0,0 page 1"), 1) << testing::PrintToString(t.log);
  EXPECT_EQ(count(t.log, "registry:make sized-22"), 0);
}

TEST(MediaDecorator, SubtitleHitsCountFromOneInsideTheirOutlines) {
  MediaDesk t;
  auto a = t.desk.annotate(1, "Sound", {100, 100, 300, 200});
  auto l = t.media(a, 31, "audio/mpeg");
  std::vector<std::shared_ptr<LMSubtitle>> subs;
  // Two captions on page 1 and one on page 2 over the same place; frames
  // and outlines in the page view's coordinates.
  for (int i = 0; i < 3; ++i) {
    auto s = std::make_shared<LMSubtitle>();
    s->pageNo = i == 2 ? 2 : 1;
    s->annotation = a;
    const double y = i == 1 ? 200 : 120;
    s->frame = {120, y, 200, 40};
    // A triangle: the frame's lower right half stays outside.
    s->quads = {{{120, y}, {320, y}, {120, y + 40}, {120, y}}};
    subs.push_back(s);
  }
  l->setSubtitles(subs);
  auto v = t.view(a);
  auto d = t.decorator(v);
  struct Case {
    plat::Point p;
    int hit;
  } cases[] = {{{130, 205}, 2}, {{310, 235}, 0}, {{130, 125}, 1}, {{50, 50}, 0}, {{130, 300}, 0}};
  for (const Case &c : cases) EXPECT_EQ(d->isInPoint(c.p), c.hit) << c.p.x << "," << c.p.y;
  // The rectangle is relative to the annotation: 120,200 on the page less the annotation's corner
  // at 100,100 gives 20,100.
  EXPECT_EQ(d->hitRect({130, 205}), (plat::Rect{20, 100, 200, 40}));
  // Two calls must return the same path object, so it is kept between them. Numbers count from one
  // here too, and 4 lies past the three captions.
  EXPECT_EQ(d->getPath(2), d->getPath(2));
  EXPECT_FALSE(d->getPath(2)->color);
  EXPECT_EQ(d->getPath(4), nullptr);
  l->setNoSubtitleFrame(true);
  // Without caption frames the same point gives 1 though it lies in the second caption's frame, so
  // the number no longer names a caption. A point off the annotation still gives 0.
  EXPECT_EQ(d->isInPoint({310, 235}), 1);
  EXPECT_EQ(d->isInPoint({50, 50}), 0);
}

TEST(MediaDecorator, AudioStopsOtherAudioUnlessBackgroundMusic) {
  for (bool bgm : {false, true}) {
    MediaDesk t;
    auto other = std::make_shared<LoggingPlayer>("other", &t.log);
    other->playing = true;
    t.installed.registry->playingAudio = other;
    auto a = t.desk.annotate(1, "Sound", {0, 0, 20, 20});
    a->setIsBGM(bgm);
    t.media(a, 41, "audio/mpeg");
    auto v = t.view(a);
    v->play(nullptr);
    EXPECT_EQ(count(t.log, "other:stop"), bgm ? 0 : 1) << "bgm " << bgm;
  }
}

TEST(MediaDecorator, ASubDocumentOnScreenDisablesTheViewForOneSecond) {
  for (int mode : {0, 1, 3}) {
    MediaDesk t;
    t.installed.registry->documentPlayers = true;
    int disables = 0, enables = 0;
    plat::Observation off = plat::NotificationCenter::defaultCenter().addObserver(
        t.desk.doc->postName("ViewDisable"), nullptr, [&](const plat::Notification &) { ++disables; });
    plat::Observation on = plat::NotificationCenter::defaultCenter().addObserver(
        t.desk.doc->postName("ViewEnable"), nullptr, [&](const plat::Notification &) { ++enables; });
    auto a = t.desk.annotate(1, "Screen", {0, 0, 20, 20});
    t.media(a, 51, "application/pdf")->setScreenMode(mode);
    auto v = t.view(a);
    v->play(nullptr);
    const bool shown = mode != 3;
    EXPECT_EQ(disables, shown ? 1 : 0) << "mode " << mode;
    EXPECT_EQ(t.desk.doc->loading(), shown ? 1 : 0);
    // The waits of 0.99 and 0.02 seconds put the first check just before one second and the second
    // just after, at 1.01. The loading count raised by play() must be back at 0 by then, or the
    // document would stay marked as loading.
    plat::MainLoop::main().runFor(0.99);
    EXPECT_EQ(enables, 0);
    plat::MainLoop::main().runFor(0.02);
    EXPECT_EQ(enables, shown ? 1 : 0) << "mode " << mode;
    EXPECT_EQ(t.desk.doc->loading(), 0);
  }
}

TEST(MediaDecorator, TheLoadingMarkIsClearedOnEveryPath) {
  MediaDesk t;
  auto a = t.desk.annotate(1, "Screen", {0, 0, 20, 20});
  auto l = t.media(a, 61, "video/mp4");
  auto cached = std::make_shared<LoggingPlayer>("cached", &t.log);
  // Stored under the link's key, this player is found by play(), so its lines in the log begin
  // with cached.
  t.installed.registry->players[l->key()] = cached;
  auto v = t.view(a);
  // The document closes while the player would be prepared.
  t.desk.doc->setClosing(true);
  v->play(nullptr);
  // Giving up because the document is closing must leave the mark down, or a later play would be
  // refused as in the next step.
  EXPECT_FALSE(cached->isLoading());
  EXPECT_EQ(count(t.log, "cached:load"), 0);
  t.desk.doc->setClosing(false);
  // A player being prepared elsewhere refuses the request.
  cached->setIsLoading(true);
  v->play(nullptr);
  EXPECT_EQ(count(t.log, "cached:load"), 0);
  cached->setIsLoading(false);
  v->play(nullptr);
  // The log is not cleared in this test, so a count of 1 also shows that the two refused calls
  // loaded nothing.
  EXPECT_EQ(count(t.log, "cached:load"), 1);
  EXPECT_EQ(count(t.log, "cached:play at 0,0 page 1"), 1);
  EXPECT_FALSE(cached->isLoading());
}

TEST(MediaDecorator, TheEndOfItsOwnPlaybackFinishesAndPlaysOnce) {
  MediaDesk t;
  auto a = t.desk.annotate(1, "Screen", {0, 0, 20, 20});
  auto next = t.desk.annotate(2, "Screen", {40, 0, 20, 20});
  a->setPlayOnlyOnce(true);
  auto l = t.media(a, 71, "video/mp4");
  l->setAnimationCompletionRefNo(2);
  auto other = t.media(next, 72, "video/mp4");
  auto v = t.view(a);
  t.view(next);
  std::vector<std::shared_ptr<void>> following;
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      t.desk.doc->postName("DoNextPlay"), nullptr, [&](const plat::Notification &n) { following.push_back(n.object); });
  v->play(nullptr);
  auto d = t.decorator(v);
  ASSERT_EQ(d->playState(), LMPlayStatePlaying);
  // The notice reaches whoever observes it for this document, so the decorator has to compare the
  // link: the end of another one changes nothing.
  plat::NotificationCenter::defaultCenter().post(t.desk.doc->postName("PlayDidFinished"), other);
  EXPECT_EQ(d->playState(), LMPlayStatePlaying);
  EXPECT_TRUE(following.empty());
  plat::NotificationCenter::defaultCenter().post(t.desk.doc->postName("PlayDidFinished"), l);
  EXPECT_EQ(d->playState(), LMPlayStateFinished);
  EXPECT_TRUE(a->oncePlayed());
  ASSERT_EQ(following.size(), 1u);
  EXPECT_EQ(following[0].get(), static_cast<void *>(next.get()));
  t.log.clear();
  // With its player taken away the decorator would have to turn to the registry to play again, and
  // that would show in the log. The empty log proves that an annotation already played once asks
  // for nothing.
  d->setPlayer(nullptr);
  d->playWithTouchPoint({});
  d->resume();
  EXPECT_TRUE(t.log.empty());
}

TEST(MediaDecorator, AFreedDecoratorRemovesItsPlayerUnlessAudioPlays) {
  struct Case {
    const char *type;
    bool playing;
    bool removed;
  } cases[] = {{"video/mp4", true, true}, {"audio/mpeg", true, false}, {"audio/mpeg", false, true}};
  for (const Case &c : cases) {
    MediaDesk t;
    auto a = t.desk.annotate(1, "Screen", {0, 0, 20, 20});
    auto l = t.media(a, 81, c.type);
    {
      // Made without the desk's view(), which would keep the view in desk.views: here the view and
      // its decorator go at the end of the inner block, and that sets off the removal.
      auto v = LMAnnotationView::initWithAnnotation(a, t.doc);
      v->play(nullptr);
      // The player exists by now; its playing flag is set by hand to choose the case. Audio that
      // still plays is the one row that keeps its player.
      t.installed.registry->players.at(l->key())->playing = c.playing;
    }
    EXPECT_EQ(count(t.log, "registry:remove sized-81"), c.removed ? 1 : 0) << c.type << " " << c.playing;
  }
}

TEST(MediaDecorator, NoPlayerKindLeavesEverythingAlone) {
  MediaDesk t;
  t.installed.registry->makes = false;
  auto a = t.desk.annotate(1, "Screen", {0, 0, 20, 20});
  t.media(a, 91, "application/x-unknown");
  auto v = t.view(a);
  v->play(nullptr);
  v->pause(std::nullopt);
  v->resume(std::nullopt);
  v->stop(nullptr);
  t.decorator(v)->popup();
  // The whole log is compared. Five calls left three requests to the registry, so a refusal is not
  // remembered, and two of the calls ask for nothing. No load, play, stop or removal may appear
  // when there is no player.
  EXPECT_EQ(t.log, (PlayerLog{"registry:make sized-91", "registry:make sized-91", "registry:make sized-91"}));
}

TEST(MediaDecorator, CaptionsOnThePageGetViewsThatThePresenterWalksFromTwo) {
  for (int count : {1, 3}) {
    MediaDesk t;
    t.desk.config->setEnableObjectPresenter(true);
    auto a = t.desk.annotate(1, "Sound", {100, 280, 300, 100});
    a->setHasSubtitles(true);
    auto l = t.media(a, 95, "audio/mpeg");
    std::vector<std::shared_ptr<LMSubtitle>> subs;
    for (int i = 0; i < count; ++i) {
      auto s = std::make_shared<LMSubtitle>();
      s->annotation = a;
      s->pageNo = 1;
      s->frame = {120.0 + 40 * i, 300, 30, 20};
      subs.push_back(s);
    }
    // A caption of another page gets no view here.
    auto elsewhere = std::make_shared<LMSubtitle>();
    elsewhere->annotation = a;
    elsewhere->pageNo = 2;
    subs.push_back(elsewhere);
    l->setSubtitles(subs);
    auto v = t.view(a);
    ASSERT_EQ(v->subtitleViews().size(), static_cast<std::size_t>(count)) << count;
    EXPECT_EQ(v->subtitleViews()[0]->frame(), (plat::Rect{20, 20, 30, 20}));
    EXPECT_FALSE(elsewhere->view());
    ASSERT_TRUE(a->node()->kids());
    EXPECT_EQ(a->node()->kids()->size(), static_cast<std::size_t>(count));
    // Made once: a second call adds nothing.
    v->createSubtitleViews();
    EXPECT_EQ(v->subtitleViews().size(), static_cast<std::size_t>(count));
    std::shared_ptr<LMView> first = v->currentObject();
    ASSERT_TRUE(first) << count;
    EXPECT_EQ(v->presenterNextWith(first) != nullptr, count >= 2) << count;
  }
}

TEST(MediaDecorator, APopupMakesItsPlayerOnceAndPlaysItWhileItIsUp) {
  MediaDesk t;
  auto a = t.desk.annotate(1, "Screen", {0, 0, 100, 80});
  t.media(a, 95, "video/mp4");
  auto v = t.view(a);
  auto d = t.decorator(v);
  d->popup();
  // Made by the registry once, loaded, given the link and the view, then
  // popped up.
  EXPECT_EQ(countOf(t.log, "registry:make sized-95"), 1) << testing::PrintToString(t.log);
  EXPECT_EQ(countOf(t.log, "player sized-95:load"), 1) << testing::PrintToString(t.log);
  ASSERT_FALSE(t.log.empty());
  EXPECT_EQ(t.log.back(), "player sized-95:popup");
  auto p = t.installed.registry->players.at("sized-95");
  EXPECT_EQ(p->superview(), v);
  EXPECT_EQ(p->link()->refNo(), 95);
  EXPECT_FALSE(p->isLoading());
  EXPECT_TRUE(d->isPopup());
  // Up already: it plays instead of popping up again.
  t.log.clear();
  d->popup();
  EXPECT_EQ(t.log, (PlayerLog{"player sized-95:play"}));
  // Down again and loaded: popped up without a new player.
  p->dismiss();
  p->playing = false;
  p->loaded = true;
  t.log.clear();
  d->popup();
  EXPECT_EQ(t.log, (PlayerLog{"player sized-95:popup"}));
  // While the document closes nothing is made or shown.
  p->dismiss();
  t.installed.registry->players.clear();
  // Both places a player could come from are now empty, the registry and the decorator, so a popup
  // would have to make one and leave a line in the log.
  d->setPlayer(nullptr);
  t.desk.doc->setClosing(true);
  t.log.clear();
  d->popup();
  EXPECT_TRUE(t.log.empty()) << testing::PrintToString(t.log);
  t.desk.doc->setClosing(false);
}
