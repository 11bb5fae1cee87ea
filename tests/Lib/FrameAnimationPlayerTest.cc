// The frame animation view and its player on the virtual clock: the frames
// seen in a headless snapshot at each moment, repeats, the rate, the
// transitions' alphas, the blinds half-way against a picture worked out by
// hand, and the player's screens, end and bad archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Player/LMFrameAnimationPlayer.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/View/Player/LMAnimationView.h"
#include "Lib/lumPDFPlayer.h"
#include "LinkPlayerStage.h"
#include "Model/ImageDocTestUtil.h"
#include "Porter/Shimkit/UIView.h"
#include "SizedDocument.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/layer/Compositor.h"

namespace {

constexpr std::uint32_t red = 0xff0000ff, green = 0x00ff00ff, blue = 0x0000ffff;

// Frame lists: "delay,transition" per frame, colours in order.
std::string frameList(const std::vector<std::pair<int, int>> &frames, std::optional<int> repeat) {
  std::string xml = "<ANIM>";
  if (repeat) xml += "<REPEAT_COUNT>" + std::to_string(*repeat) + "</REPEAT_COUNT>";
  xml += "<FRAME_LIST>";
  for (std::size_t i = 0; i < frames.size(); ++i)
    xml += "<F no='" + std::to_string(i + 1) + "' delay='" + std::to_string(frames[i].first) + "' filename='f" +
           std::to_string(i + 1) + ".png' transition='" + std::to_string(frames[i].second) + "'/>";
  return xml + "</FRAME_LIST></ANIM>";
}

class FrameTest : public zztest::PictureDocTest {
protected:
  // An archive of solid frames of the side, the list given.
  std::string archive(const std::string &name, const std::vector<std::uint32_t> &colours, const std::string &xml,
                      int side = 8) {
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < colours.size(); ++i)
      files.push_back({"f" + std::to_string(i + 1) + ".png", zztest::solidPng(side, side, colours[i])});
    files.push_back({"list.xml", xml});
    return temp.write(name, zztest::zipOf(files));
  }
  std::shared_ptr<LMFrameAnimationDocument> openDoc(const std::string &path) {
    auto d = std::make_shared<LMFrameAnimationDocument>();
    d->setPath(path);
    d->open();
    return d;
  }
  static void advance(double s) { plat::Platform::virtualMainLoop()->advanceBy(s); }
  static double now() { return plat::Clock::current().now(); }
  // The colour at the centre of the host as composed now.
  static std::uint32_t centre(UIView &host) {
    plat::ImageRef shot = plat::Compositor::snapshot(*host.layer(), host.bounds().size, 1);
    return shot ? shot->pixel(int(host.bounds().width() / 2), int(host.bounds().height() / 2)) : 0;
  }
  static int frameOf(std::uint32_t argb) {
    switch (argb) {
    case 0xffff0000: return 1;
    case 0xff00ff00: return 2;
    case 0xff0000ff: return 3;
    default: return 0;
    }
  }
  // The frames seen every 10 ms for the time, runs of one frame collapsed.
  static std::vector<int> watch(UIView &host, double seconds) {
    std::vector<int> seen;
    for (int i = 0; i * 0.01 < seconds; ++i) {
      const int f = frameOf(centre(host));
      if (seen.empty() || seen.back() != f) seen.push_back(f);
      advance(0.01);
    }
    return seen;
  }
};

// Counts ends; like the player, it stops the view at the end.
struct EndCounter : LMAnimationViewDelegate {
  void animaitonDidFinished() override {
    ++ends;
    endedAt = plat::Clock::current().now();
    if (auto v = view.lock()) v->stop();
  }
  std::weak_ptr<LMAnimationView> view;
  int ends = 0;
  double endedAt = -1;
};

struct ViewStage {
  ViewStage(const std::shared_ptr<LMFrameAnimationDocument> &doc, double side = 8) : doc(doc) {
    host = UIView::create({0, 0, side, side});
    view = LMAnimationView::initWithDocument(doc);
    view->setFrame({0, 0, side, side});
    host->addSubview(view);
    counter->view = view;
    view->setDelegate(counter);
  }
  std::shared_ptr<LMFrameAnimationDocument> doc;
  std::shared_ptr<UIView> host;
  std::shared_ptr<LMAnimationView> view;
  std::shared_ptr<EndCounter> counter = std::make_shared<EndCounter>();
};

} // namespace

TEST_F(FrameTest, ThreeFramesRepeatedTwiceShowInOrderAndEndOnce) {
  auto doc = openDoc(archive("three.zip", {red, green, blue}, frameList({{100, 0}, {100, 0}, {100, 0}}, 2)));
  ViewStage s(doc);
  const double start = now();
  s.view->play();
  EXPECT_EQ(watch(*s.host, 1.0), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(s.counter->ends, 1);
  // Six frames of 0.1 s and five 10 ms gaps between steps: the last frame
  // keeps its time before the end.
  EXPECT_NEAR(s.counter->endedAt - start, 0.65, 1e-6);
  EXPECT_TRUE(s.view->isPause());
  EXPECT_EQ(doc->loading(), 0);
}

TEST_F(FrameTest, RepeatZeroNeverEndsAndOneFrameWrapsToItself) {
  auto doc = openDoc(archive("endless.zip", {red, green}, frameList({{100, 44}, {100, 44}}, 0)));
  ViewStage s(doc);
  s.view->play();
  advance(20);
  EXPECT_EQ(s.counter->ends, 0);
  EXPECT_TRUE(s.view->isPlaying());

  auto one = openDoc(archive("one.zip", {blue}, frameList({{100, 0}}, 3)));
  ViewStage o(one);
  const double start = now();
  o.view->play();
  std::vector<int> seen = watch(*o.host, 1.0);
  EXPECT_EQ(seen, (std::vector<int>{3}));
  EXPECT_EQ(o.view->currentIndex(), 0);
  // Each step wraps: three passes, one end.
  EXPECT_EQ(o.counter->ends, 1);
  EXPECT_NEAR(o.counter->endedAt - start, 0.32, 1e-6);
}

// The rate divides every delay: 2 shows the second frame after 50 ms.
TEST_F(FrameTest, RateTwoHalvesTheDelays) {
  struct Case {
    double rate;
    int at60ms, at160ms;
  } cases[] = {{1.0, 1, 2}, {2.0, 2, 3}, {0.5, 1, 1}};
  for (const Case &c : cases) {
    auto doc = openDoc(archive("rate.zip", {red, green, blue}, frameList({{100, 0}, {100, 0}, {100, 0}}, 1)));
    ViewStage s(doc);
    s.view->rate(c.rate);
    s.view->play();
    advance(0.06);
    EXPECT_EQ(frameOf(centre(*s.host)), c.at60ms) << "rate " << c.rate;
    advance(0.10);
    EXPECT_EQ(frameOf(centre(*s.host)), c.at160ms) << "rate " << c.rate;
    s.view->stop();
  }
}

TEST_F(FrameTest, TransitionsSetTheAlphasAnUnknownOneLeavesThem) {
  struct Case {
    int transition;
    double first, second;
  } cases[] = {{0, 0, 1}, {44, 0, 1}, {5, 0, 1}, {6, 0, 1}, {7, 1, 1}, {12345, 1, 1}};
  for (const Case &c : cases) {
    auto doc = openDoc(archive("t.zip", {red, green}, frameList({{100, c.transition}, {100, c.transition}}, 0)));
    ViewStage s(doc);
    s.view->play();
    // After the first step's wait, its transition and the gap.
    advance(0.1 + 0.3 + 0.005);
    EXPECT_EQ(s.view->firstView()->alpha(), c.first) << c.transition;
    EXPECT_EQ(s.view->secondView()->alpha(), c.second) << c.transition;
    EXPECT_TRUE(s.view->strips().empty()) << c.transition;
    EXPECT_TRUE(s.view->secondView()->subviews().empty()) << c.transition;
    s.view->stop();
  }
}

// Half-way through the blinds each strip has kept the lower (right) half of
// its piece of the old frame; the new frame shows above it (left of it).
TEST_F(FrameTest, BlindsHalfWayEqualAPictureOfEightStrips) {
  for (int transition : {5, 6}) {
    const int side = 32;
    auto doc = openDoc(archive("b.zip", {red, blue}, frameList({{100, 0}, {100, transition}}, 0), side));
    ViewStage s(doc, side);
    s.view->play();
    advance(0.1);
    EXPECT_EQ(s.view->strips().size(), 8u);
    advance(0.15);
    plat::ImageRef shot = plat::Compositor::snapshot(*s.host->layer(), {double(side), double(side)}, 1);
    ASSERT_TRUE(shot);
    int wrong = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const int along = transition == 5 ? y : x;
        // Strips of 4 pixels: the first 2 have shrunk away, the last 2 stay old.
        const std::uint32_t expected = along % 4 < 2 ? 0xff0000ff : 0xffff0000;
        const std::uint32_t got = shot->pixel(x, y);
        int diff = 0;
        for (int shift : {0, 8, 16, 24})
          diff = std::max(diff, std::abs(int((got >> shift) & 255) - int((expected >> shift) & 255)));
        if (diff > 2) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "transition " << transition;
    advance(0.2);
    EXPECT_TRUE(s.view->strips().empty());
    EXPECT_EQ(frameOf(centre(*s.host)), 3);
    s.view->stop();
  }
}

TEST_F(FrameTest, StopOfAFreshViewTouchesNothing) {
  auto doc = openDoc(archive("s.zip", {red}, frameList({{100, 0}}, 0)));
  ViewStage s(doc);
  s.view->stop();
  EXPECT_TRUE(s.view->isPause());
  EXPECT_EQ(s.view->currentIndex(), 0);
  // A pause and resume keep one cycle: the frames still advance at their pace.
  auto two = openDoc(archive("p.zip", {red, green, blue}, frameList({{100, 0}, {100, 0}, {100, 0}}, 0)));
  ViewStage p(two);
  p.view->play();
  advance(0.05);
  p.view->pause();
  p.view->resume();
  advance(0.5);
  EXPECT_EQ(two->loading(), 1); // one step waiting, not two
  p.view->stop();
  advance(1);
  EXPECT_EQ(two->loading(), 0);
}

//----- the player

using zztest::PlayerStage;

TEST_F(FrameTest, ThePlayerPlaysInlineRestoresThePlaceAndEndsOnce) {
  PlayerStage st;
  const std::string path = archive("inline.zip", {red, green}, frameList({{100, 0}, {100, 0}}, std::nullopt));
  auto l = st.link(path, 3, 2);
  auto p = st.player<LMFrameAnimationPlayer>(l);
  ASSERT_TRUE(p);
  EXPECT_EQ(st.placeOfLinkView(), 1u);
  // The decorator's rate comes before the view: the view takes it.
  p->rate(2);
  EXPECT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  ASSERT_TRUE(p->view());
  EXPECT_EQ(p->view()->currentRate(), 2);
  // The list has no repeat count: the link's 2 plays.
  EXPECT_EQ(p->repeatCount(), 2);
  EXPECT_EQ(st.decorator->playState(), LMPlayStatePlaying);
  ASSERT_TRUE(p->view());
  EXPECT_EQ(p->view()->superview(), st.annotationViews[1].get());
  EXPECT_EQ(st.placeOfLinkView(), 2u); // brought to the front
  advance(2);
  EXPECT_EQ(st.count("PlayDidFinished"), 1);
  EXPECT_EQ(st.count("dismissedPlayer"), 1);
  EXPECT_EQ(st.count("popupedPlayer"), 0);
  EXPECT_EQ(st.placeOfLinkView(), 1u); // mode 3: back in its place
  EXPECT_FALSE(p->view());
  EXPECT_EQ(st.decorator->playState(), LMPlayStateStopped);
  EXPECT_EQ(st.registry->playerWithLinkInCache(l), nullptr);
  // A finish after the end changes nothing.
  p->finish();
  advance(1);
  EXPECT_EQ(st.count("PlayDidFinished"), 1);
}

TEST_F(FrameTest, TheListsRepeatBeatsTheLinksAndModeTwoStillEnds) {
  PlayerStage st;
  const std::string path = archive("hidden.zip", {red, green}, frameList({{100, 0}, {100, 0}}, 1));
  auto l = st.link(path, 2, 5);
  auto p = st.player<LMFrameAnimationPlayer>(l);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->playWithTouchPoint({0, 0}, 1));
  EXPECT_EQ(p->repeatCount(), 1);
  ASSERT_TRUE(p->view());
  EXPECT_EQ(p->view()->superview(), nullptr); // hidden
  advance(0.5);
  EXPECT_EQ(st.count("PlayDidFinished"), 1);
  // Mode 4: inline, the annotation view stays in front afterwards.
  PlayerStage other;
  auto l4 = other.link(archive("four.zip", {red}, frameList({{100, 0}}, 1)), 4);
  auto p4 = other.player<LMFrameAnimationPlayer>(l4);
  ASSERT_TRUE(p4);
  p4->play();
  advance(0.5);
  EXPECT_EQ(other.count("PlayDidFinished"), 1);
  EXPECT_EQ(other.placeOfLinkView(), 2u);
}

TEST_F(FrameTest, FloatingAndFullScreens) {
  PlayerStage st;
  // Frames of 8 x 8 in a 800 x 600 host: the middle two thirds, square.
  auto l = st.link(archive("float.zip", {red}, frameList({{100, 0}}, 0)), 0);
  auto p = st.player<LMFrameAnimationPlayer>(l);
  ASSERT_TRUE(p);
  p->play();
  ASSERT_TRUE(p->backgroundView());
  EXPECT_EQ(p->backgroundView()->frame(), (plat::Rect{0, 0, 800, 600}));
  const plat::Rect box = p->view()->superview()->frame();
  EXPECT_NEAR(box.minX(), 200, 1e-9);
  EXPECT_NEAR(box.minY(), 100, 1e-9);
  EXPECT_NEAR(box.width(), 400, 1e-9);
  EXPECT_NEAR(box.height(), 400, 1e-9);
  EXPECT_EQ(p->isPopup(), std::optional<bool>(true));
  EXPECT_EQ(st.count("popupedPlayer"), 1);
  p->close();
  EXPECT_FALSE(p->backgroundView());
  EXPECT_EQ(st.count("dismissedPlayer"), 1);

  PlayerStage full;
  auto lf = full.link(archive("full.zip", {red}, frameList({{100, 0}}, 0)), 1);
  auto pf = full.player<LMFrameAnimationPlayer>(lf);
  ASSERT_TRUE(pf);
  pf->play();
  ASSERT_TRUE(pf->backgroundView());
  EXPECT_EQ(pf->view()->frame(), (plat::Rect{0, 0, 800, 600}));
  pf->stop();
  // stop without a view posts nothing more.
  pf->stop();
  EXPECT_EQ(full.count("dismissedPlayer"), 1);
}

// Archives that give no frames end the link at once, once; a list naming
// pictures the archive lacks plays what it has without a crash.
TEST_F(FrameTest, BadArchivesEndOnce) {
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"not a zip", "PK\x03\x04 this is not an archive"},
      {"empty list", zztest::zipOf({{"list.xml", "<ANIM><FRAME_LIST/></ANIM>"}})},
      {"missing pictures",
       zztest::zipOf(
           {{"list.xml", "<ANIM><REPEAT_COUNT>1</REPEAT_COUNT><FRAME_LIST><F no='1' delay='100' "
                         "filename='gone.png'/><F no='2' delay='100' filename='also.png'/></FRAME_LIST></ANIM>"}})},
      {"climbing names",
       zztest::zipOf({{"../evil.png", zztest::solidPng(4, 4)}, {"/abs.png", zztest::solidPng(4, 4)}})},
  };
  for (const Case &c : cases) {
    PlayerStage st;
    auto l = st.link(temp.write(std::string("bad-") + std::to_string(&c - cases) + ".zip", c.bytes), 3);
    auto p = st.player<LMFrameAnimationPlayer>(l);
    ASSERT_TRUE(p) << c.name;
    p->play();
    advance(1);
    EXPECT_EQ(st.count("PlayDidFinished"), 1) << c.name;
    EXPECT_FALSE(p->view()) << c.name;
  }
}
