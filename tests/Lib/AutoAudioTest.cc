// The audio auto player and the subtitle audio player in a document opened
// through the façade into an 800 x 600 host view: audio links played page
// after page, the page-synchronised turns, the searches' exclusions, and the
// captions' clicks, stepping and read-along ticks, on the scripted media
// engine and the virtual clock.
#include <gtest/gtest.h>

#include <any>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Player/LMAudioesAutoPlayer.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Control/Player/LMSubtileAudioPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "PlatformFixture.h"
#include "Porter/Shimkit/UIView.h"
#include "TempDir.h"
#include "platform/base/Clock.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/graphics/Image.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/MediaEngine.h"

namespace autoaudio_test {

// A Screen annotation (object ref) on a page playing clip NAME.mp3; with
// captions, its rendition carries them (each a range in ms, a title and
// one quad on page 1).
struct Screen {
  // Counted from 1; page p is object p + 2 in the built document.
  int page;
  // The rendition and the media clip take the next two object numbers, so two screens need numbers
  // at least three apart, clear of the page objects.
  int ref;
  std::string clip;
  std::string captions;   // the DIDAZ_SUBTITLES array's items
  std::string extra = {}; // more entries of the annotation's dictionary
};

// more: further annotations of page 1 (object number and dictionary).
std::string audioDocument(int pages, const std::vector<Screen> &screens, const std::map<int, std::string> &more = {}) {
  // Objects are collected by number and annotation references by page, because a page's dictionary
  // can be written only once its whole /Annots list is known.
  std::map<int, std::string> objects;
  std::map<int, std::string> annots;
  // These come before the screens in page 1's annotation list.
  for (const auto &[ref, dict] : more) {
    objects[ref] = dict;
    annots[1] += std::to_string(ref) + " 0 R ";
  }
  for (const Screen &s : screens) {
    // Each screen has the same rectangle, 200 by 100 points. Its action names the screen itself as
    // /AN and the rendition, the next object, as /R.
    objects[s.ref] = "<< /Type /Annot /Subtype /Screen /Rect [100 592 300 692] " + s.extra +
                     " /A << /S /Rendition /OP 0 /AN " + std::to_string(s.ref) + " 0 R /R " +
                     std::to_string(s.ref + 1) + " 0 R >> >>";
    objects[s.ref + 1] = "<< /Type /Rendition /S /MR /C " + std::to_string(s.ref + 2) + " 0 R" +
                         (s.captions.empty() ? "" : " /DIDAZ_SUBTITLES [" + s.captions + "]") + " >>";
    objects[s.ref + 2] =
        "<< /Type /MediaClip /S /MCD /CT (audio/mpeg) /D << /Type /Filespec /F (" + s.clip + ".mp3) >> >>";
    annots[s.page] += std::to_string(s.ref) + " 0 R ";
  }
  // Pages 1, 2 and so on become objects 3, 4 and so on, which is why the caption strings below
  // name page 1 as 3 0 R. A page without annotations gets an empty array, since annots[p] creates
  // an empty string.
  for (int p = 1; p <= pages; ++p)
    objects[p + 2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots[p] + "] >>";
  return zztest::PdfBuilder::documentWith(pages, "", objects);
}

// A document opened in a host view, with a log of what happened and when. The constructor opens it
// and gives each audio link a scripted clip, the tests drive time with turn(), and the log is read
// with saw(), count() and all(). A failed opening can leave doc null, so each test asserts doc
// before going on.
struct Stage {
  explicit Stage(const std::string &pdf, double clipSeconds = 2) {
    // The scripted engine and this stage's registry are installed before the façade exists, so
    // that they are in place for whatever it starts.
    plat::MediaEngine::install(engine);
    LMPlayerManager::install(registry);
    host = UIView::create({0, 0, 800, 600});
    facade = lumPDFPlayer::create();
    facade->setRootView(host);
    // The façade's callbacks and the notifications observed further down go into one log, so a
    // test can compare their times and count them together.
    facade->setChangedPage([this](int p) { note("changedPage " + std::to_string(p)); });
    facade->setAudioPlayFinished([this](int p) { note("audioPlayFinished " + std::to_string(p)); });
    facade->setAudioStateChanged(
        [this](int p, int s) { note("state " + std::to_string(p) + " " + std::to_string(s)); });
    // -1 means no answer yet. The opening completes while turn() runs the loops, so up to 500
    // steps, 5 virtual seconds, are allowed for it; the 0.1 s after that lets follow-up work
    // finish.
    int code = -1;
    facade->openWithPath(dir.write("audio.pdf", pdf), host,
                         [&code](const std::shared_ptr<lumPDFPlayer> &, int c) { code = c; });
    for (int i = 0; i < 500 && code < 0; ++i) turn(0.01);
    turn(0.1);
    EXPECT_EQ(code, 0);
    doc = facade->player() ? facade->player()->doc() : nullptr;
    if (!doc) return;
    for (int p = 1; p <= doc->getPageCount(); ++p) {
      for (const std::shared_ptr<LMAnnotation> &a : doc->page(p)->getAnnotations()) {
        // Each annotation is parsed before its links are asked for; an annotation without a link
        // list counts as having an empty one.
        a->parse();
        for (const std::shared_ptr<LMLink> &l : a->getAllLinks().value_or(LMAnnotation::LinkList{})) {
          if (!l || !l->isAudio()) continue;
          // The clip beside the document, where the link finds it.
          dir.write(l->destURI(), "clip");
          // The length is scripted, so a clip ends at an exact virtual time: with the default of 2
          // seconds, one started at 0.00 ends at 2.00.
          plat::FakeMediaEngine::Script s;
          s.duration = clipSeconds;
          // The clip is registered both as a plain path and as a file URL, so it is found under
          // either form.
          engine->addMedia(l->absolutePath(), s);
          engine->addMedia("file://" + l->absolutePath(), s);
          // The key is the annotation's object number, the same number that a test gives as the
          // screen's ref.
          links[a->refNo()] = l;
        }
      }
    }
    plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
    for (const char *n : {"DoNextAutoAudioPlay", "DoPrevAutoAudioPlay", "AudioFinished", "AudioStop"}) {
      // postName() turns the plain name into the one used for this document. The log keeps the
      // plain name, which is what the tests look for.
      std::string name = n;
      // The observations are kept in seen for as long as the stage lives. The link's page is
      // logged, or 0 if the notification carries no link with an annotation.
      seen.push_back(centre.addObserver(doc->postName(name), nullptr, [this, name](const plat::Notification &n) {
        std::shared_ptr<LMLink> l = n.objectAs<LMLink>();
        note(name + " " + std::to_string(l && l->annotation() ? l->annotation()->pageNo() : 0));
      }));
    }
    // Set last, so that time 0.00 is the moment the stage is ready. Whatever was logged during the
    // opening was stamped while start was still 0.
    start = now();
  }
  // The document is closed while the engine and the registry are still installed; the global
  // pointers are cleared after that, before the members themselves go.
  ~Stage() {
    facade->close();
    LMPlayerManager::install(nullptr);
    plat::MediaEngine::install(nullptr);
  }
  static double now() { return plat::Clock::current().now(); }
  // The stamp is the time since start, rounded to hundredths, so an entry reads "2.00
  // DoNextAutoAudioPlay 3". Tests that want times from a later moment set start again.
  void note(const std::string &what) {
    char at[32];
    std::snprintf(at, sizeof at, "%.2f ", now() - start);
    events.push_back(at + what);
  }
  // Time moves in steps of 0.01 s, which also limits how finely a test can place an event. The
  // small tolerance absorbs floating-point remainders: ten steps out of 0.1 may leave a tiny rest,
  // which must not cost an eleventh step.
  void turn(double seconds) {
    for (double left = seconds; left > 1e-9; left -= 0.01) {
      // Queued background steps run before the main loop, so that results they post to it can be
      // handled in the same step.
      if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
      plat::MainLoop::main().runFor(0.01);
      // The scroll views are laid out by hand after each step, so that page changes reach the view
      // as time passes.
      for (const auto &v : host->subviews()) {
        if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
      }
    }
  }
  // The whole entry must match, time included, so this checks when something happened as well as
  // that it did.
  bool saw(const std::string &event) const {
    for (const std::string &e : events)
      if (e == event) return true;
    return false;
  }
  // Compares from just after the time stamp and as a prefix, so "changedPage" counts the entry
  // "3.00 changedPage 3" whatever its time and page.
  int count(const std::string &name) const {
    int n = 0;
    for (const std::string &e : events) n += e.compare(e.find(' ') + 1, name.size(), name) == 0;
    return n;
  }
  std::string all() const {
    std::string text;
    for (const std::string &e : events) text += e + "\n";
    return text;
  }
  std::shared_ptr<LMAudioesAutoPlayer> autoPlayer() const { return facade->audioesAutoPlayer(); }
  // Throws if the document has no audio link under that number, so a mistyped ref does not go
  // unnoticed.
  std::shared_ptr<LMAnnotation> annotation(int ref) const { return links.at(ref)->annotation(); }

  // Members are destroyed in reverse order, so the platform and the temporary folder, declared
  // first, outlive the façade and the document.
  zztest::PlatformFixture platform;
  zztest::TempDir dir;
  std::shared_ptr<plat::FakeMediaEngine> engine = std::make_shared<plat::FakeMediaEngine>();
  std::shared_ptr<LMPlayerRegistry> registry = std::make_shared<LMPlayerRegistry>();
  std::shared_ptr<UIView> host;
  std::shared_ptr<lumPDFPlayer> facade;
  std::shared_ptr<LMDocument> doc;
  std::map<int, std::shared_ptr<LMLink>> links;
  std::vector<plat::Observation> seen;
  std::vector<std::string> events;
  double start = 0;
};

// Audio on pages 1, 3 and 4 of five.
const std::vector<Screen> threeScreens = {{1, 20, "a", ""}, {3, 30, "b", ""}, {4, 40, "c", ""}};

TEST(AudioAutoPlayer, PlaysTheAudioLinksInPageOrder) {
  EXPECT_EQ(LMAudioesAutoPlayer::initWithRootPlayer(nullptr)->getPlayState(), LMAudioesAutoPlayer::stateStopped)
      << "before load";
  Stage t(audioDocument(5, threeScreens));
  ASSERT_TRUE(t.doc);
  EXPECT_TRUE(t.facade->hasAudio(4));
  EXPECT_FALSE(t.facade->hasAudio(5));
  // Page 9 lies beyond the five pages: the answer is plain false.
  EXPECT_FALSE(t.facade->hasAudio(9));
  bool started = false;
  t.facade->setEnableAudioesAutoPlay(true);
  t.facade->firstAudioPlay(1, [&](int, bool s) { started = s; });
  EXPECT_TRUE(started);
  // In this test 2 is read while audio plays, 3 while it is paused and 1 after the end.
  EXPECT_EQ(t.facade->getAudioPlayState(), 2);
  // Three clips of 2 s end at 6.00. The extra second would reveal a fourth start, which the count
  // below rules out.
  t.turn(7);
  for (const char *e : {"0.00 DoNextAutoAudioPlay 1", "2.00 DoNextAutoAudioPlay 3", "4.00 DoNextAutoAudioPlay 4",
                        "6.00 audioPlayFinished 4", "6.00 state 4 4", "2.00 changedPage 3", "4.00 changedPage 4"})
    EXPECT_TRUE(t.saw(e)) << e << "\n" << t.all();
  EXPECT_EQ(t.count("DoNextAutoAudioPlay"), 3) << t.all();
  EXPECT_FALSE(t.facade->getEnableAudioesAutoPlay()) << "auto play switches itself off";
  EXPECT_EQ(t.facade->getAudioPlayState(), 1);

  // The last page's audio alone, not page-synchronised.
  t.events.clear();
  // The log and its zero point are reset together, so the second half can again expect times from
  // 0.00.
  t.start = Stage::now();
  t.facade->setEnableAudioesAutoPlay(true);
  EXPECT_TRUE(t.autoPlayer()->playWithTouchPoint({0, 0}, 4));
  EXPECT_TRUE(t.saw("0.00 DoNextAutoAudioPlay 4")) << t.all();
  t.turn(0.5);
  // No virtual time passes between here and the stop, so the finish is stamped 0.50 although 1.5 s
  // of the clip remain.
  t.facade->audioPause();
  EXPECT_TRUE(t.facade->isAudioPause());
  EXPECT_EQ(t.facade->getAudioPlayState(), 3);
  EXPECT_TRUE(t.facade->audioResume());
  t.facade->audioStop();
  EXPECT_TRUE(t.saw("0.50 audioPlayFinished 4")) << t.all();
  EXPECT_FALSE(t.facade->getEnableAudioesAutoPlay());
}

TEST(AudioAutoPlayer, UnderAutoPlayThePlayingLinkIsThePresentersSelection) {
  Stage t(audioDocument(5, threeScreens));
  ASSERT_TRUE(t.doc);
  std::shared_ptr<LMScrollView> scroll = t.facade->scrollView();
  std::shared_ptr<LMAnnotationView> view = LMAnnotationView::viewOf(t.annotation(20));
  ASSERT_TRUE(scroll);
  ASSERT_TRUE(view) << "page 1 is shown";
  // Played by a tap while auto play is off: the presenter selects nothing.
  std::shared_ptr<LMPlayer> tapped = t.registry->playerWithLink(t.links.at(20), t.facade->player());
  ASSERT_TRUE(tapped);
  EXPECT_TRUE(tapped->playWithTouchPoint({150, 150}, 1));
  EXPECT_FALSE(scroll->currentObjectView());
  tapped->stop();
  t.turn(0.1);
  // Auto play: the link that plays is selected, up to the scroll view.
  t.facade->setEnableAudioesAutoPlay(true);
  t.facade->firstAudioPlay(1, [](int, bool) {});
  t.turn(0.1);
  // The view is the one of screen 20, the first audio from page 1 on, whose view was looked up
  // before anything played.
  EXPECT_EQ(scroll->currentObjectView(), view);
}

TEST(AudioAutoPlayer, PageSynchronisedTurnsAfterThreeSecondsAndFinishesOnTheLastGroup) {
  Stage t(audioDocument(5, threeScreens));
  ASSERT_TRUE(t.doc);
  t.facade->setEnableAudioesAutoPlay(true);
  t.facade->setEnableAudioesAutoPlayFocusPageSynchronize(true);
  // The move to page 2 and its settling time come before the log is cleared, so that its own
  // changedPage is not counted as a turn.
  t.facade->gotoPage(2, nullptr);
  t.turn(0.5);
  t.events.clear();
  t.start = Stage::now();
  EXPECT_TRUE(t.autoPlayer()->playWithTouchPoint({0, 0}, 2)) << "a group without audio waits";
  // Stops just short of the 3 s wait; the next 0.02 s carries the clock across it, so the turn is
  // pinned from both sides.
  t.turn(2.99);
  EXPECT_EQ(t.count("changedPage"), 0) << t.all();
  t.turn(0.02);
  EXPECT_TRUE(t.saw("3.00 changedPage 3")) << t.all();
  t.turn(0.3);
  EXPECT_TRUE(t.saw("3.30 DoNextAutoAudioPlay 3")) << t.all();
  // Page 3's clip ends; page 4's audio is in the next group: 0.3 s, turn,
  // 0.3 s, play.
  t.turn(2.7);
  // Page 3's clip runs from 3.30 to 5.30. The turn follows at 5.60 and the audio at 5.90, and the
  // clock now stands at 6.01.
  EXPECT_TRUE(t.saw("5.60 changedPage 4")) << t.all();
  EXPECT_TRUE(t.saw("5.90 DoNextAutoAudioPlay 4")) << t.all();

  // The last group without audio finishes at once and answers NO.
  t.facade->audioStop();
  t.facade->gotoPage(5, nullptr);
  t.turn(0.5);
  t.events.clear();
  // The stop above switched auto play off, so it has to be switched on again for this part.
  t.facade->setEnableAudioesAutoPlay(true);
  EXPECT_FALSE(t.autoPlayer()->playWithTouchPoint({0, 0}, 5));
  // A single entry proves that neither a page turn nor a start was logged along with the finish.
  ASSERT_EQ(t.events.size(), 1u) << t.all();
  EXPECT_EQ(t.events[0].substr(t.events[0].find(' ') + 1), "audioPlayFinished 5");
}

TEST(AudioAutoPlayer, APageChangeStopsTheAudioAndStartsTheNewPagesOnceLoaded) {
  Stage t(audioDocument(5, threeScreens));
  ASSERT_TRUE(t.doc);
  t.facade->setEnableAudioesAutoPlay(true);
  t.facade->setEnableAudioesAutoPlayFocusPageSynchronize(true);
  t.facade->firstAudioPlay(1, nullptr);
  t.turn(0.5);
  int code = -1;
  t.facade->gotoPage(3, [&code](int c) { code = c; });
  // The stop is logged within the gotoPage call itself, before any time passes; the new page's
  // audio has to wait for the page.
  EXPECT_TRUE(t.saw("0.50 AudioStop 1")) << t.all();
  EXPECT_EQ(t.count("audioPlayFinished"), 0) << "auto play stays on\n" << t.all();
  // The reservation bridges the gap between the stop and the loaded page. It is set while page 3
  // is on its way and cleared once the page's audio has been started.
  EXPECT_TRUE(t.facade->player()->reserveAutoPlay());
  t.turn(0.5);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(t.facade->player()->reserveAutoPlay());
  // One start for page 1 and one for page 3: the jump starts the new page's audio just once.
  EXPECT_EQ(t.count("DoNextAutoAudioPlay"), 2) << t.all();
  EXPECT_EQ(t.events.back().substr(t.events.back().find(' ') + 1), "DoNextAutoAudioPlay 3") << t.all();
  t.facade->audioStop();
}

TEST(AudioAutoPlayer, PresenterTransportDrivesAutoPlayWhileItIsOn) {
  Stage t(audioDocument(5, threeScreens));
  ASSERT_TRUE(t.doc);
  t.facade->setEnableAudioesAutoPlay(true);
  EXPECT_FALSE(t.facade->isPresenterGroup());
  EXPECT_FALSE(t.facade->presenterGroupPlay());
  EXPECT_TRUE(t.facade->presenterPlay());
  EXPECT_TRUE(t.facade->isPresenterPlaying());
  EXPECT_TRUE(t.facade->presenterPause());
  EXPECT_TRUE(t.facade->isPresenterPause());
  EXPECT_TRUE(t.facade->presenterResume());
  EXPECT_TRUE(t.facade->isAudioPlaying());
  EXPECT_TRUE(t.facade->presenterStop());
  EXPECT_FALSE(t.facade->getEnableAudioesAutoPlay()) << "a stop ends auto play";
  EXPECT_FALSE(t.facade->isPresenterPlaying());
  // One start in all: pausing and resuming carry on with the same audio and do not announce a new
  // one.
  EXPECT_EQ(t.count("DoNextAutoAudioPlay"), 1) << t.all();
}

TEST(AudioAutoPlayer, StopCancelsAPendingTurn) {
  Stage t(audioDocument(5, threeScreens));
  ASSERT_TRUE(t.doc);
  t.facade->setEnableAudioesAutoPlay(true);
  t.facade->setEnableAudioesAutoPlayFocusPageSynchronize(true);
  t.facade->gotoPage(2, nullptr);
  t.turn(0.5);
  t.events.clear();
  EXPECT_TRUE(t.autoPlayer()->playWithTouchPoint({0, 0}, 2));
  t.turn(1);
  // The turn would be due 3 s after the start. The stop comes at 1 s, and the 5 s that follow run
  // well past the due time.
  t.autoPlayer()->stop();
  t.turn(5);
  EXPECT_EQ(t.count("changedPage"), 0) << t.all();
  EXPECT_EQ(t.count("DoNextAutoAudioPlay"), 0) << t.all();
}

TEST(AudioAutoPlayer, SearchesSkipTheScreensOwnLinksSwitchedOffAndPlayedOnceAudio) {
  // Page 1: screens 20 and 30 (one screen's two links), page 2: screen 40
  // (switched off), page 3: screen 50 (played once), page 4: screen 60.
  Stage t(audioDocument(4, {{1, 20, "a", ""}, {1, 30, "b", ""}, {2, 40, "c", ""}, {3, 50, "d", ""}, {4, 60, "e", ""}}));
  ASSERT_TRUE(t.doc);
  std::shared_ptr<LMAudioesAutoPlayer> a = t.autoPlayer();
  // A shared screen number is what makes the two links count as one screen's, although they sit on
  // separate annotations.
  t.links[20]->setScreenRefNo(77);
  t.links[30]->setScreenRefNo(77);
  t.annotation(40)->setDisableAutoPlay(true);
  t.annotation(50)->setPlayOnlyOnce(true);
  t.annotation(50)->setOncePlayed(true);
  // Auto play off: the played-once audio is no candidate.
  EXPECT_EQ(a->firstAudioLink(2), t.links[60]);
  // Screen 30 comes next in order but shares its screen number with 20, so it is passed over as
  // well.
  EXPECT_EQ(a->nextAudioLink(t.links[20]), t.links[60]);
  t.facade->setEnableAudioesAutoPlay(true);
  EXPECT_EQ(a->firstAudioLink(2), t.links[50]) << "while auto play is on it plays again";
  EXPECT_EQ(a->nextAudioLink(t.links[20]), t.links[50]);
  EXPECT_EQ(a->prevAudioLink(t.links[60]), t.links[50]);
  // Going backwards, the switched-off screen 40 is skipped and the nearest link on page 1 is the
  // later one, 30.
  EXPECT_EQ(a->prevAudioLink(t.links[50]), t.links[30]);
  EXPECT_EQ(a->prevAudioLink(t.links[30]), nullptr) << "the screen's other link is skipped";
  // Asking for a single page applies the switched-off rule too, so page 2 has no audio to offer;
  // page 1 gives its first link.
  EXPECT_EQ(a->audioLink(2), nullptr);
  EXPECT_EQ(a->audioLink(1), t.links[20]);

  // Background music does not become the player, nor does its end advance.
  t.annotation(60)->setIsBGM(true);
  // Screen 60 was page 4's one candidate, so as background music it leaves that search empty.
  EXPECT_EQ(a->firstAudioLink(4), nullptr);
  std::shared_ptr<LMPlayer> bgm = t.registry->playerWithLink(t.links[60], t.facade->player());
  ASSERT_TRUE(bgm);
  bgm->play();
  EXPECT_EQ(a->player(), nullptr);
  t.facade->setEnableAudioesAutoPlay(false);
}

TEST(AudioAutoPlayer, ABusyTurnSchedulesNothing) {
  Stage t(audioDocument(5, threeScreens));
  ASSERT_TRUE(t.doc);
  t.facade->setEnableAudioesAutoPlay(true);
  // The turn is asked while the view still moves to page 2: busy, and
  // nothing follows.
  t.facade->player()->gotoPage(2, nullptr);
  int code = -1;
  t.facade->player()->nextPage([&code](int c) { code = c; });
  // The refusal arrives before nextPage returns. The auto player's own request on the next line
  // meets the same state, and the 3 s afterwards would show any start it had scheduled.
  EXPECT_EQ(code, LMDocumentPlayer::navigationBusy);
  t.autoPlayer()->nextPage();
  t.turn(3);
  EXPECT_EQ(t.count("DoNextAutoAudioPlay"), 0) << t.all();
  // Not busy: the turn is followed by the new page's audio 0.3 s later.
  t.events.clear();
  t.start = Stage::now();
  // By now page 2 has settled, so this turn leads to page 3, which has audio.
  t.autoPlayer()->nextPage();
  t.turn(0.5);
  EXPECT_TRUE(t.saw("0.30 DoNextAutoAudioPlay 3")) << t.all();
  t.facade->audioStop();
}

//----- the subtitle audio player

plat::Point centre(const plat::Rect &r) { return {r.minX() + r.width() / 2, r.minY() + r.height() / 2}; }

// Two captions on page 1 in one quad each, and a third on page 2.
const std::string captionItems = "<< /Range [0 1000] /Title (one) /Page 3 0 R /QuadPoints [100 700 150 700 100 680 150 "
                                 "680] >> << /Range [1000 2000] /Title (two) /Page 3 0 R /QuadPoints [200 700 260 700 "
                                 "200 680 260 680] >> << /Range [2000 0] /Title (three) /Page 4 0 R >>";

TEST(SubtitleAudioPlayer, MadeByTheFactoryAndIndexedByPage) {
  Stage t(audioDocument(2, {{1, 20, "a", captionItems}}), 4);
  ASSERT_TRUE(t.doc);
  std::shared_ptr<LMLink> l = t.links.at(20);
  ASSERT_EQ(l->subtitles().size(), 3u);
  auto p = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(t.registry->playerWithLink(l, t.facade->player()));
  ASSERT_TRUE(p) << "a link with captions gets the subtitle audio player";
  EXPECT_TRUE(p->hasSubPlayer());
  // Captions are numbered from 1 across the document, and 0 means none. Page 1 holds captions 1
  // and 2, so its first is 1 and its last is 2; page 2 holds caption 3 alone.
  EXPECT_EQ(p->indexOfPageNo(1), 1);
  EXPECT_EQ(p->reverseIndexOfPageNo(1), 2);
  EXPECT_EQ(p->reverseIndexOfPageNo(2), 3);
  EXPECT_EQ(p->indexOfPageNo(5), 0);
  EXPECT_EQ(p->reverseIndexOfPageNo(5), 0) << "a page without captions has no last caption";
  EXPECT_FALSE(p->equalAnnotationView(0, 1));
  EXPECT_TRUE(p->equalFirstPageNo(1));

  // A corner click on a page without captions plays the clip plainly.
  std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(l->annotation());
  ASSERT_TRUE(v);
  const plat::Rect f = v->frame();
  EXPECT_TRUE(p->playWithTouchPoint({f.maxX(), f.maxY()}, 5));
  EXPECT_EQ(p->selectedNumber(), 0);
  // The fallback of -1 keeps an unknown time from passing as the expected 0.
  EXPECT_EQ(p->currentTime().value_or(-1), 0);
  EXPECT_TRUE(p->isPlaying().value_or(false));
  p->stop();
}

TEST(SubtitleAudioPlayer, AClickOnACaptionsWordsPlaysFromItsStart) {
  Stage t(audioDocument(2, {{1, 20, "a", captionItems}}), 4);
  ASSERT_TRUE(t.doc);
  std::shared_ptr<LMLink> l = t.links.at(20);
  auto p = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(t.registry->playerWithLink(l, t.facade->player()));
  ASSERT_TRUE(p);
  p->setPageConfig(t.doc->getPageConfig());
  std::shared_ptr<LMSubtitle> second = l->subtitles()[1];
  ASSERT_FALSE(second->quads.empty());
  const plat::Rect words = second->frame;
  // Outside every caption's words: nothing.
  EXPECT_FALSE(p->playWithTouchPoint({words.minX() - 30, words.minY() + 1}, 1));
  EXPECT_FALSE(p->isPlaying().value_or(false));
  EXPECT_TRUE(p->playWithTouchPoint(centre(words), 1));
  EXPECT_EQ(p->selectedNumber(), 2);
  EXPECT_EQ(l->selectedSubtitle(), second);
  // Caption two's range starts at 1000 ms, so playing begins at 1.0 s instead of at the clip's
  // start.
  EXPECT_DOUBLE_EQ(p->currentTime().value_or(0), 1.0);
  EXPECT_FALSE(p->ticksFull()) << "one caption only";
  // One-caption mode stops at the caption's end.
  t.turn(1.05);
  EXPECT_FALSE(p->isPlaying().value_or(false));
  EXPECT_EQ(p->selectedNumber(), 0);

  // With auto play on, reading goes on caption after caption.
  t.facade->setEnableAudioesAutoPlay(true);
  auto q = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(t.registry->playerWithLink(l, t.facade->player()));
  ASSERT_TRUE(q);
  q->setPageConfig(t.doc->getPageConfig());
  ASSERT_TRUE(q->playWithTouchPoint(centre(words), 1));
  EXPECT_TRUE(q->ticksFull());
  // Playing starts at 1.0 s, so the position is now about 2.05 s, inside caption three, whose
  // range starts at 2000 ms and gives 0 as its end.
  t.turn(1.05);
  EXPECT_EQ(q->selectedNumber(), 3);
  EXPECT_TRUE(q->isPlaying().value_or(false));
  t.facade->setEnableAudioesAutoPlay(false);
  q->stop();
}

TEST(SubtitleAudioPlayer, ShiftAndLinksWithoutCaptionFramesPlayPlainly) {
  Stage t(audioDocument(2, {{1, 20, "a", captionItems}}), 4);
  ASSERT_TRUE(t.doc);
  std::shared_ptr<LMLink> l = t.links.at(20);
  const plat::Point onSecond = centre(l->subtitles()[1]->frame);
  struct Case {
    const char *what;
    bool shift, noFrame;
  } cases[] = {{"Shift held", true, false}, {"no caption frames", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    t.facade->setPressedShiftKey(c.shift);
    l->setNoSubtitleFrame(c.noFrame);
    auto p = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(t.registry->playerWithLink(l, t.facade->player()));
    ASSERT_TRUE(p);
    // The point lies on caption two, which would normally start at 1.0 s. A start at 0 with no
    // caption selected shows that the caption was ignored.
    EXPECT_TRUE(p->playWithTouchPoint(onSecond, 1));
    EXPECT_EQ(p->selectedNumber(), 0) << "not the caption under the point";
    EXPECT_DOUBLE_EQ(p->currentTime().value_or(-1), 0);
    EXPECT_TRUE(p->ticksFull());
    p->stop();
    // Lets the stop settle before the next case asks the registry for a player of the same link.
    t.turn(0.1);
  }
  t.facade->setPressedShiftKey(false);
  l->setNoSubtitleFrame(false);
}

TEST(SubtitleAudioPlayer, AStopStopsTheLinkedAnimationAtTwoSeconds) {
  // Caption 1 animates screen 30 (background music, so it plays beside the
  // captions) with duration setting 2.
  const std::string items = "<< /Range [0 1000] /Title (one) /Page 3 0 R /Animation 30 0 R /AnimationDuration 2000 "
                            "/QuadPoints [100 700 150 700 100 680 150 680] >>";
  Stage t(audioDocument(1, {{1, 20, "a", items}, {1, 30, "b", ""}}), 4);
  ASSERT_TRUE(t.doc);
  t.annotation(30)->setIsBGM(true);
  std::shared_ptr<LMLink> l = t.links.at(20);
  ASSERT_EQ(l->subtitles().size(), 1u);
  EXPECT_EQ(l->subtitles()[0]->animationRefNum, 30);
  // The dictionary gives 2000, in milliseconds like the ranges, and the caption holds seconds.
  EXPECT_EQ(l->subtitles()[0]->animationDuration, 2);
  auto p = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(t.registry->playerWithLink(l, t.facade->player()));
  ASSERT_TRUE(p);
  p->play();
  t.turn(0.5);
  ASSERT_EQ(p->selectedNumber(), 1);
  std::shared_ptr<LMPlayer> linked = t.registry->playerWithLinkInCache(t.links.at(30));
  ASSERT_TRUE(linked) << "the caption plays its animation";
  EXPECT_TRUE(linked->isPlaying().value_or(false));
  t.events.clear();
  p->stop();
  // The stop comes 0.5 s into the animation, so 1.49 s more brings it to 1.99 s and the next 0.02
  // s to 2.01 s. Its clip lasts 4 s, so it cannot have ended by itself.
  t.turn(1.49);
  EXPECT_TRUE(linked->isPlaying().value_or(false)) << t.all();
  t.turn(0.02);
  EXPECT_FALSE(linked->isPlaying().value_or(false)) << t.all();
}

TEST(SubtitleAudioPlayer, ContinuousReadingStopsAtTheEndOfACaptionGroupUnlessAutoPlayIsOn) {
  // Captions 1 and 2 belong to the screen's group on page 1; caption 3 is
  // on page 2, outside it.
  Stage t(audioDocument(2, {{1, 20, "a", captionItems}}), 4);
  ASSERT_TRUE(t.doc);
  std::shared_ptr<LMLink> l = t.links.at(20);
  const std::vector<std::shared_ptr<LMSubtitle>> captions = l->subtitles();
  ASSERT_EQ(captions.size(), 3u);
  // The end of reading depends on this grouping, so it is confirmed before playing.
  ASSERT_TRUE(captions[1]->node() && captions[1]->node()->parent()) << "the caption views group the page's captions";
  for (bool autoPlay : {false, true}) {
    SCOPED_TRACE(autoPlay);
    t.facade->setEnableAudioesAutoPlay(autoPlay);
    auto p = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(t.registry->playerWithLink(l, t.facade->player()));
    ASSERT_TRUE(p);
    p->play();
    // The position 1.95 s is still inside caption two; the 0.1 s that follows crosses its end at
    // 2.0 s, which is also the end of the group.
    t.turn(1.95);
    EXPECT_EQ(p->selectedNumber(), 2);
    t.turn(0.1);
    EXPECT_EQ(p->isPlaying().value_or(false), autoPlay);
    // With auto play on, reading crosses into caption three on page 2; otherwise it stops and the
    // selection is cleared.
    EXPECT_EQ(p->selectedNumber(), autoPlay ? 3 : 0);
    t.facade->setEnableAudioesAutoPlay(false);
    p->stop();
    t.turn(0.1);
  }
}

TEST(SubtitleAudioPlayer, StepsAndPointerHighlight) {
  Stage t(audioDocument(2, {{1, 20, "a", captionItems}}), 4);
  ASSERT_TRUE(t.doc);
  std::shared_ptr<LMLink> l = t.links.at(20);
  auto p = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(t.registry->playerWithLink(l, t.facade->player()));
  ASSERT_TRUE(p);
  p->play();
  // No time has passed since play(), so no caption has been selected yet and the first step lands
  // on caption one.
  EXPECT_TRUE(p->nextStep());
  EXPECT_EQ(p->selectedNumber(), 1);
  EXPECT_TRUE(p->nextStep());
  // The second step also moves the clip to the start of caption two, not just the selection.
  EXPECT_DOUBLE_EQ(p->currentTime().value_or(0), 1.0);
  EXPECT_TRUE(p->prevStep());
  EXPECT_EQ(p->selectedNumber(), 1);
  EXPECT_FALSE(p->prevStep()) << "before the first caption nothing is selected";
  EXPECT_EQ(l->selectedSubtitle(), nullptr);

  // A pointer-over highlight of duration 0 stays until cleared.
  const plat::Rect first = l->subtitles()[0]->frame;
  p->highlighWithTouchPointPageNo(centre(first), 1);
  // The highlight is separate from the selection: stepping back has just left no caption selected,
  // and one can still be highlighted.
  EXPECT_EQ(p->highlightedNumber(), 1);
  t.turn(3);
  EXPECT_EQ(p->highlightedNumber(), 1);
  p->clearHighlight();
  EXPECT_EQ(p->highlightedNumber(), 0);
  // With a duration it clears itself.
  l->subtitles()[0]->animationMouseOverDuration = 1;
  p->highlighWithTouchPointPageNo(centre(first), 1);
  t.turn(1.05);
  EXPECT_EQ(p->highlightedNumber(), 0);
  p->stop();
}

// A caption whose screen names a zoom box: each caption shown posts
// "HandyTextZOOM" with the box's number, the caption's length and page, and
// the page's picture cut to the box.
TEST(SubtitleAudioPlayer, ACaptionShownPostsItsZoomBoxPicture) {
  {
    // This stage lives in its own block. Its destructor clears the global engine and registry,
    // which must happen before the second stage installs its own.
    Stage t(audioDocument(2, {{1, 20, "a", captionItems, "/DIDAZ_SCREEN_SUBTILTE_ZOOMBOX 50 0 R"}},
                          {{50, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] >>"}}),
            4);
    ASSERT_TRUE(t.doc);
    std::shared_ptr<LMLink> l = t.links.at(20);
    auto p = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(t.registry->playerWithLink(l, t.facade->player()));
    ASSERT_TRUE(p);
    // The notifications are copied, so that their contents can be examined after the posting is
    // over.
    std::vector<plat::Notification> zooms;
    plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
        "HandyTextZOOM", nullptr, [&zooms](const plat::Notification &n) { zooms.push_back(n); });
    p->play();
    ASSERT_TRUE(p->nextStep());
    ASSERT_EQ(p->selectedNumber(), 1);
    // Checked before back() is called, which is undefined on an empty vector. The latest posting
    // is the one examined.
    ASSERT_FALSE(zooms.empty());
    const plat::Notification &n = zooms.back();
    EXPECT_EQ(n.objectAs<LMSubtitle>(), l->subtitles()[0]);
    // The number travels as text. any_cast throws if the stored type differs, and at() throws if
    // the key is missing, so the test fixes both the keys and their types.
    EXPECT_EQ(std::any_cast<std::string>(n.userInfo.at("SubtitleZoomboxRefNumStr")), "50");
    // Caption one runs from 0 to 1000 ms, which makes 1.0 s.
    EXPECT_DOUBLE_EQ(std::any_cast<double>(n.userInfo.at("SubtitleDuration")), 1.0);
    EXPECT_EQ(std::any_cast<int>(n.userInfo.at("CurrentPageNo")), 1);
    // The box's 100 x 50 points of the page's picture.
    std::shared_ptr<LMAnnotation> box = t.doc->page(1)->getAnnotationWithRefNo(50);
    ASSERT_TRUE(box);
    plat::ImageRef picture = std::any_cast<plat::ImageRef>(n.userInfo.at("ZoomboxImage"));
    ASSERT_TRUE(picture);
    // Dividing pixels by the picture's scale gives view units, which can be compared with the
    // box's bounds. The tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(picture->pixelWidth() / picture->scale(), box->getBounds().width(), 1);
    EXPECT_NEAR(picture->pixelHeight() / picture->scale(), box->getBounds().height(), 1);
    p->stop();
  }
  // A screen without a zoom box posts nothing.
  Stage t(audioDocument(2, {{1, 20, "a", captionItems}}), 4);
  ASSERT_TRUE(t.doc);
  auto p =
      std::dynamic_pointer_cast<LMSubtileAudioPlayer>(t.registry->playerWithLink(t.links.at(20), t.facade->player()));
  ASSERT_TRUE(p);
  int zooms = 0;
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      "HandyTextZOOM", nullptr, [&zooms](const plat::Notification &) { ++zooms; });
  p->play();
  // The step must succeed for the count to mean anything: a caption was shown and still nothing
  // was posted.
  ASSERT_TRUE(p->nextStep());
  EXPECT_EQ(zooms, 0);
  p->stop();
}

} // namespace autoaudio_test
