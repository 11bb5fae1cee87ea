// The sticker decorator: a press that becomes a drag or stays a tap, drops
// onto targets (capacities, fitting, sequences), misses and cancelled drags
// that hand the selection back, moves along a drag path, flips, the two
// motions' keyframes, and a frame animation's loading mark.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "FakePlayers.h"
#include "Lib/Control/Decorator/LMStickerDecorator.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Annotation/LMSticker.h"
#include "Lib/Model/Annotation/LMStickerDragMap.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/layer/Layer.h"

using namespace zzcontrol;

namespace {

using Entries = std::map<std::string, plat::Value>;

// The fixture behind the sticker tests: one page, one logging player, and the sticker last built
// by sticker(), kept in a and v so that a test can check model and view side by side. The
// observers capture this, so a desk must stay where it was built and not be copied or moved.
struct StickerDesk {
  StickerDesk() : installed(&log) {
    lmcontrol::registerDecoratorKinds();
    desk.config->setHitDistance(20); // 15 points on a 600 x 800 page; a move may go 7.5 along the path
    page = UIView::create({0, 0, 600, 800});
    player = std::make_shared<LoggingPlayer>("doc", &log);
    auto &center = plat::NotificationCenter::defaultCenter();
    // A begin hands the scroll view the sticker's touch entry points.
    begin = center.addObserver(desk.doc->postName("SelectionBegin"), nullptr, [this](const plat::Notification &n) {
      posted.push_back(n.userInfo.count(LMScrollView::kSelectionOwnerTouchesKey) ? "begin" : "begin without touches");
    });
    end = center.addObserver(desk.doc->postName("SelectionEnd"), nullptr,
                             [this](const plat::Notification &) { posted.push_back("end"); });
  }
  // The decorator kinds and the drag map are reached through free and static functions, so what a
  // test registered would outlive the desk and be found by the next test unless it is taken out
  // here.
  ~StickerDesk() {
    lmdecorators::clear();
    LMStickerDragMap::removeDocument(desk.doc);
  }

  // Makes a drop area and registers it under id, the name a sticker's TARGET entry refers to. Call
  // it before sticker(): the targets are already looked up when sticker() returns, so an area
  // registered later is missed until dragReset() is called. A capacity of 0 sets no limit.
  std::shared_ptr<LMAnnotation> area(int refNo, const std::string &id, plat::Rect r,
                                     const std::string &align = "Center", const std::string &fit = "None",
                                     int capacity = 0) {
    auto a = desk.annotate(refNo, "Square", r);
    a->setAlign(align);
    a->setFit(fit);
    a->setCapacity(capacity);
    a->setDragndropID(id);
    LMStickerDragMap::setDragNDrapObjectForKeyType(a, id, "area");
    return a;
  }
  // Registers an Ink annotation as the drag path named id, with all the points in a single stroke.
  // As with area(), it has to exist before the sticker that names it.
  std::shared_ptr<LMAnnotation> path(int refNo, const std::string &id, std::vector<plat::Point> points) {
    auto a = desk.annotate(refNo, "Ink", {0, 0, 600, 800});
    a->setPathList(LMAnnotation::PathList{std::move(points)});
    a->setDragndropID(id);
    LMStickerDragMap::setDragNDrapObjectForKeyType(a, id, "path");
    return a;
  }
  // Builds a sticker from its raw entries. The order matters: the entries go onto the page first,
  // because the sticker record and the view are handed just the annotation and have to find their
  // settings through it. The result is null if the view made some other decorator, which is why
  // the tests assert it before use.
  std::shared_ptr<LMStickerDecorator> sticker(int refNo, plat::Rect r, Entries entries) {
    a = desk.annotate(refNo, "Stamp", r);
    a->setIsSticker(true);
    a->setOpacity(1);
    // emplace leaves an existing key alone, so "s" is just the default identifier and a test may
    // pass its own.
    entries.emplace("DIDAZ_DRAGNDROP.ID", plat::Value::string("s"));
    desk.pages[0]->entries[refNo] = std::move(entries);
    a->setSticker(LMSticker::make(a));
    a->sticker()->setIsDragable(true);
    v = LMAnnotationView::initWithAnnotation(a, player);
    page->addSubview(v);
    desk.views.push_back(v);
    return std::dynamic_pointer_cast<LMStickerDecorator>(v->stickerDecorator());
  }

  static plat::Event at(plat::EventType type, plat::Point p) { return plat::Event(type, p, 0); }
  // The event is a local whose address is passed on, so it is valid just for the length of the
  // call. The same goes for move() and release().
  void press(LMStickerDecorator &d, plat::Point p) {
    const plat::Event e = at(plat::EventType::LeftMouseDown, p);
    d.touchesBegan({&e}, &e);
  }
  void move(LMStickerDecorator &d, plat::Point p) {
    const plat::Event e = at(plat::EventType::LeftMouseDragged, p);
    d.touchesMoved({&e}, &e);
  }
  void release(LMStickerDecorator &d, plat::Point p, bool cancel = false) {
    const plat::Event e = at(plat::EventType::LeftMouseUp, p);
    if (cancel) {
      d.touchesCancelled({&e}, &e);
    } else {
      d.touchesEnded({&e}, &e);
    }
  }
  // A whole drag: press, a jump past the tap distance, steps to the drop.
  void drag(LMStickerDecorator &d, plat::Point from, plat::Point to, bool cancel = false) {
    press(d, from);
    // Four points is over the three that separate a tap from a drag, so the drag starts here
    // without waiting for the half-second timer.
    move(d, {from.x + 4, from.y});
    // The steps are fractions of the whole way, counted from the press and not from the jump, and
    // step 20 lands exactly on the drop point. From 120 to 350 a step is 11.5: 131.5, 143, and so
    // on up to 350.
    for (int i = 1; i <= 20; ++i) move(d, {from.x + (to.x - from.x) * i / 20, from.y + (to.y - from.y) * i / 20});
    release(d, to, cancel);
    plat::MainLoop::main().runFor(0.5); // the placement's animation
  }

  Desk desk;
  // log must stay ahead of installed: members are built in the order they are declared, and
  // installed is given the address of log.
  PlayerLog log;
  InstalledRegistry installed;
  std::shared_ptr<UIView> page;
  std::shared_ptr<LoggingPlayer> player;
  std::shared_ptr<LMAnnotation> a;
  std::shared_ptr<LMAnnotationView> v;
  std::vector<std::string> posted;
  // Declared after posted, so the observations are destroyed before the list their callbacks write
  // to.
  plat::Observation begin, end;
};

// Reads the positions out of a keyframe animation. A null pointer or another kind of animation
// gives an empty list, so a missing motion shows up as a wrong size and not as a crash. A keyframe
// that holds something other than a point makes std::get throw, which fails the test.
std::vector<plat::Point> pointsOf(const std::shared_ptr<plat::Animation> &animation) {
  std::vector<plat::Point> out;
  auto k = std::dynamic_pointer_cast<plat::KeyframeAnimation>(animation);
  if (!k) return out;
  for (const plat::AnimValue &value : k->values()) out.push_back(std::get<plat::Point>(value));
  return out;
}

// The counterpart of pointsOf() for animations of single numbers, such as rotation angles in
// radians, with the same empty result when there is no keyframe animation.
std::vector<double> numbersOf(const std::shared_ptr<plat::Animation> &animation) {
  std::vector<double> out;
  auto k = std::dynamic_pointer_cast<plat::KeyframeAnimation>(animation);
  if (!k) return out;
  for (const plat::AnimValue &value : k->values()) out.push_back(std::get<double>(value));
  return out;
}

} // namespace

TEST(StickerDecorator, APressWaitsForTheDragAndATapPlaysInstead) {
  StickerDesk t;
  auto d = t.sticker(1, {100, 100, 40, 40}, {});
  ASSERT_TRUE(d);
  // A tap: the waiting drag is called off.
  t.press(*d, {120, 120});
  EXPECT_TRUE(d->dragPending());
  d->playWithTouchPoint({120, 120});
  EXPECT_FALSE(d->dragPending());
  // Runs past the half second after which a waiting press would turn into a drag, so the missing
  // "begin" shows that the tap really called the timer off.
  plat::MainLoop::main().runFor(0.6);
  EXPECT_EQ(countOf(t.posted, "begin"), 0);
  EXPECT_EQ(d->playState(), LMPlayStateFinished); // no motion to run
  t.posted.clear();
  // A small move waits; one over 3 points drags at once.
  t.press(*d, {120, 120});
  // This point is about 2.24 from the press, under the limit of 3. The next one is 4 from the
  // press but again just 2.24 from this one, so measuring from move to move would not start the
  // drag there.
  t.move(*d, {122, 121});
  EXPECT_FALSE(d->touchesBeganFlag());
  t.move(*d, {124, 120});
  EXPECT_TRUE(d->touchesBeganFlag());
  EXPECT_FALSE(d->dragPending());
  EXPECT_EQ(t.posted, std::vector<std::string>{"begin"});
  // Left alone, the press drags after half a second.
  t.release(*d, {124, 120});
  // Drops the "end" of the release above, so that the list checked below belongs to the new press
  // alone.
  t.posted.clear();
  t.press(*d, {120, 120});
  // The two runs, 0.49 and then 0.02, close in on the half second from both sides: no drag just
  // before it, a drag just after it, with no move in between.
  plat::MainLoop::main().runFor(0.49);
  EXPECT_FALSE(d->touchesBeganFlag());
  plat::MainLoop::main().runFor(0.02);
  EXPECT_TRUE(d->touchesBeganFlag());
  EXPECT_EQ(t.posted, std::vector<std::string>{"begin"});
}

// The same sticker is dropped three times on one area. The area keeps its count from drop to drop,
// and a sticker that comes back takes another place: with capacity 1 the second drop is already
// refused. Capacity 0 accepts all three.
TEST(StickerDecorator, DropsFillAPositiveCapacityThenMiss) {
  struct Case {
    int capacity;
    std::vector<bool> accepted; // by drop
  } cases[] = {{2, {true, true, false}}, {0, {true, true, true}}, {1, {true, false, false}}};
  for (const Case &c : cases) {
    StickerDesk t;
    auto target = t.area(2, "t", {300, 300, 100, 100}, "Center", "None", c.capacity);
    auto d = t.sticker(1, {100, 100, 40, 40}, {{"DIDAZ_DRAGNDROP.TARGET", plat::Value::string("t")}});
    ASSERT_TRUE(d);
    ASSERT_EQ(t.a->sticker()->target().size(), 1u);
    for (std::size_t i = 0; i < c.accepted.size(); ++i) {
      // Each drop starts from the place the sticker was last put.
      t.a->setBounds({100, 100, 40, 40});
      t.v->setFrame({100, 100, 40, 40});
      // A drop that completes a target sequence locks the sticker and empties its target list, so
      // both are put back. Without this a later drop could be refused for that reason and not
      // because the area is full.
      t.a->sticker()->setIsDragable(true);
      t.a->sticker()->setTarget({target});
      t.posted.clear();
      t.drag(*d, {120, 120}, {350, 350});
      // A 40 x 40 sticker centred on the area at 300 to 400 has its corner at 350 - 20 = 330. A
      // refused one returns to where the drag began.
      const plat::Rect expected = c.accepted[i] ? plat::Rect{330, 330, 40, 40} : plat::Rect{100, 100, 40, 40};
      EXPECT_EQ(t.v->frame(), expected) << "capacity " << c.capacity << " drop " << i;
      // A refused drop still posts its "end", so whoever gave up the selection at "begin" gets it
      // back either way.
      EXPECT_EQ(t.posted, (std::vector<std::string>{"begin", "end"})) << "capacity " << c.capacity << " drop " << i;
    }
  }
}

// Alignment places the sticker within the area and centres it on the axis the name does not
// mention: "Left" gives y = 300 + (50 - 40) / 2 = 305, and "Bottom" gives y = 300 + 50 - 40 = 310.
// With FitH the rectangle is 20 high, so "Bottom" gives 300 + 20 - 40 = 280, above the area's own
// top edge.
TEST(StickerDecorator, PlacingOnATargetFollowsItsFitAndAlignment) {
  struct Case {
    const char *align, *fit;
    plat::Rect expected;
    // True for FitH as well as Fit, although FitH leaves the sticker at 40 x 40; the flag says
    // that a fit was applied, not that the size changed.
    bool fited;
  } cases[] = {
      // 40 x 40 on 100 x 50: the smaller ratio (1.25), centred.
      {"Center", "Fit", {325, 300, 50, 50}, true},
      {"Left", "None", {300, 305, 40, 40}, false},
      {"Bottom", "None", {330, 310, 40, 40}, false},
      // FitH only changes the rectangle aligned to: height 50 × 40 / 100.
      {"Top", "FitH", {330, 300, 40, 40}, true},
      {"Bottom", "FitH", {330, 280, 40, 40}, true},
  };
  for (const Case &c : cases) {
    StickerDesk t;
    auto target = t.area(2, "t", {300, 300, 100, 50}, c.align, c.fit);
    // The sticker takes over its target's turn. The area holds degrees and the sticker record
    // radians, so 90 is expected back as π/2.
    target->setRotate(90);
    auto d = t.sticker(1, {100, 100, 40, 40}, {{"DIDAZ_DRAGNDROP.TARGET", plat::Value::string("t")}});
    ASSERT_TRUE(d);
    // The main loop is not run before this is checked, so without animation the completion has to
    // be called, with true, before setTargetFrameAnimated returns.
    bool called = false;
    d->setTargetFrameAnimated(target, false, [&](bool finished) { called = finished; });
    EXPECT_TRUE(called);
    // The model's bounds and the view's frame are set separately and have to agree after a
    // placement.
    EXPECT_EQ(t.a->getBounds(), c.expected) << c.align << " " << c.fit;
    EXPECT_EQ(t.v->frame(), c.expected) << c.align << " " << c.fit;
    EXPECT_EQ(t.a->sticker()->isFited(), c.fited) << c.align << " " << c.fit;
    EXPECT_DOUBLE_EQ(t.a->sticker()->rotation(), M_PI / 2);
  }
}

// Both ways a drag can fail must leave the same state: one "begin" and one "end", full opacity, no
// scaling, and the old frame. All of it is checked straight after the release without running the
// main loop, so the sticker jumps back and does not glide.
TEST(StickerDecorator, ACancelledOrMissedDragHandsTheSelectionBackAndJumpsBack) {
  for (bool cancel : {true, false}) {
    StickerDesk t;
    t.area(2, "t", {300, 300, 100, 100});
    auto d = t.sticker(1, {100, 100, 40, 40},
                       {{"DIDAZ_DRAGNDROP.TARGET", plat::Value::string("t")},
                        {"DIDAZ_DRAGNDROP.SCALE", plat::Value::int32(150)},
                        {"DIDAZ_DRAGNDROP.ALPHA", plat::Value::int32(50)}});
    ASSERT_TRUE(d);
    t.press(*d, {120, 120});
    // Ten points start the drag at once, and with it the look of a dragged sticker: ALPHA 50
    // becomes an opacity of 0.5, and SCALE 150 puts a transform on the view.
    t.move(*d, {130, 120});
    EXPECT_DOUBLE_EQ(t.v->alpha(), 0.5);
    EXPECT_FALSE(t.v->transform().isIdentity());
    t.move(*d, {200, 500}); // outside every target
    t.release(*d, {200, 500}, cancel);
    EXPECT_EQ(t.posted, (std::vector<std::string>{"begin", "end"})) << cancel;
    EXPECT_DOUBLE_EQ(t.v->alpha(), 1.0) << cancel;
    EXPECT_TRUE(t.v->transform().isIdentity()) << cancel;
    EXPECT_EQ(t.v->frame(), (plat::Rect{100, 100, 40, 40})) << cancel;
    EXPECT_FALSE(d->touchesBeganFlag());
    // The next press starts afresh.
    t.posted.clear();
    // An accepted drop after the failed one shows that nothing was left behind. A scale still in
    // force would also give a frame larger than 40 x 40.
    t.drag(*d, {120, 120}, {350, 350});
    EXPECT_EQ(t.v->frame(), (plat::Rect{330, 330, 40, 40})) << cancel;
  }
}

// Each move is tried against the path from the place reached so far. A point counts if it lies
// within 15 of the path and its place along the path is ahead by no more than 7.5. From 110, the
// move to 106 goes back, 150 is 40 ahead, and (115, 140) is 40 off the line, so all three are
// refused; 115 is 5 ahead and is taken.
TEST(StickerDecorator, OnAPathOnlyForwardStepsWithinReachMove) {
  StickerDesk t;
  t.path(3, "p", {{100, 100}, {400, 100}});
  auto d = t.sticker(1, {80, 80, 40, 40}, {{"DIDAZ_DRAGNDROP.PATH", plat::Value::string("p")}});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->flatPoints().size(), 2u);
  EXPECT_DOUBLE_EQ(d->flatPointsLength(), 300);
  t.press(*d, {100, 100});
  t.move(*d, {104, 100});
  ASSERT_TRUE(d->touchesBeganFlag());
  struct Step {
    const char *what;
    plat::Point to;
    bool moves;
  } steps[] = {
      {"forward", {105, 101}, true},       {"forward again", {110, 99}, true},
      {"backwards", {106, 100}, false},    {"skipping ahead", {150, 100}, false},
      {"off the path", {115, 140}, false}, {"forward once more", {115, 102}, true},
  };
  for (const Step &s : steps) {
    // Taken anew before each step, because a refused move has to leave both the point and the
    // progress exactly as they were. That is what lets the last step go on from 110.
    const plat::Point before = d->oldPoint();
    const double progress = d->oldProcessPercent();
    t.move(*d, s.to);
    if (s.moves) {
      EXPECT_GT(d->oldProcessPercent(), progress) << s.what;
      EXPECT_NEAR(d->getCenter().x, s.to.x, 1.0) << s.what;
    } else {
      EXPECT_EQ(d->oldPoint(), before) << s.what;
      EXPECT_DOUBLE_EQ(d->oldProcessPercent(), progress) << s.what;
    }
  }
  t.release(*d, {115, 102});
  EXPECT_EQ(t.posted, (std::vector<std::string>{"begin", "end"}));
}

// Guards against picking the nearest leg of the path. The point (108, 105) is 5 from the way out
// and 3 from the way back. The path is 300 + 8 + 300 = 608 long, so the way out gives a progress
// of about 8 / 608 = 0.01, and the way back about 600 / 608 = 0.99.
TEST(StickerDecorator, AHairpinPathIsFollowedOnTheLegTheDragIsOn) {
  StickerDesk t;
  // Out along y = 100 and back along y = 108, 300 long each way.
  t.path(3, "p", {{100, 100}, {400, 100}, {400, 108}, {100, 108}});
  auto d = t.sticker(1, {80, 80, 40, 40}, {{"DIDAZ_DRAGNDROP.PATH", plat::Value::string("p")}});
  ASSERT_TRUE(d);
  t.press(*d, {100, 100});
  t.move(*d, {104, 100});
  ASSERT_TRUE(d->touchesBeganFlag());
  // Nearer the way back, yet the drag is on the way out.
  const double progress = d->oldProcessPercent();
  t.move(*d, {108, 105});
  EXPECT_GT(d->oldProcessPercent(), progress);
  EXPECT_LT(d->oldProcessPercent(), 0.5) << "still on the way out";
}

TEST(StickerDecorator, FlipXMirrorsLeftwardMovesOnly) {
  struct Case {
    plat::Point to;
    double a; // the transform's a: mirrored or not
  } cases[] = {{{60, 120}, -1}, {{180, 120}, 1}, {{120, 180}, 1}};
  for (const Case &c : cases) {
    StickerDesk t;
    auto d = t.sticker(1, {100, 100, 40, 40}, {{"DIDAZ_DRAGNDROP.FLIPX", plat::Value::boolean(true)}});
    ASSERT_TRUE(d);
    t.press(*d, {120, 120});
    // Lets the timer start the drag, so the move below is the first one and its direction is taken
    // from the press point. Starting with a sideways jump could already decide the mirroring.
    plat::MainLoop::main().runFor(0.6);
    t.move(*d, c.to);
    EXPECT_DOUBLE_EQ(t.v->transform().a, c.a) << c.to.x << "," << c.to.y;
    // Mirroring flips the horizontal axis alone; the vertical scale has to stay 1 in all three
    // cases.
    EXPECT_DOUBLE_EQ(t.v->transform().d, 1) << c.to.x << "," << c.to.y;
  }
}

// One pass lasts FRAMES times DELAY, 10 x 100 milliseconds = 1 second, and the way back adds a
// second one. Positions are those of the sticker's centre: it starts at 120 and DX1 takes it to
// 170.
TEST(StickerDecorator, TheStationaryMotionGoesThereAndBackAtTwiceTheDuration) {
  for (bool oneWay : {false, true}) {
    StickerDesk t;
    auto d = t.sticker(1, {100, 100, 40, 40},
                       {{"DIDAZ_DRAGNDROP.ANIMATION.TYPE", plat::Value::int32(1)},
                        {"DIDAZ_DRAGNDROP.ANIMATION.DX1", plat::Value::int32(50)},
                        {"DIDAZ_DRAGNDROP.ANIMATION.R1", plat::Value::int32(90)},
                        {"DIDAZ_DRAGNDROP.ANIMATION.ONEWAY", plat::Value::boolean(oneWay)},
                        {"DIDAZ_DRAGNDROP.ANIMATION.FRAMES", plat::Value::int32(10)},
                        {"DIDAZ_DRAGNDROP.ANIMATION.DELAY", plat::Value::int32(100)}});
    ASSERT_TRUE(d);
    d->play();
    EXPECT_EQ(d->playState(), LMPlayStatePlaying);
    auto layer = t.v->layer();
    auto position = layer->animationForKey("CALayerKeyframes");
    ASSERT_TRUE(position);
    const std::vector<plat::Point> there{{120, 120}, {170, 120}};
    // The far point appears twice, as the end of the way there and the start of the way back. The
    // angles below are doubled in the same way and must keep the same number of keyframes.
    const std::vector<plat::Point> both{{120, 120}, {170, 120}, {170, 120}, {120, 120}};
    EXPECT_EQ(pointsOf(position), oneWay ? there : both);
    EXPECT_DOUBLE_EQ(position->duration(), oneWay ? 1.0 : 2.0);
    // A repeat count of 0 is forever.
    EXPECT_EQ(position->repeatCount(), plat::Animation::repeatForever);
    // The lists are compared exactly, so the expected angle has to go through float just as the
    // decorator's does; a plain double π/2 differs in its last digits.
    const double quarter = static_cast<float>(M_PI / 2);
    const std::vector<double> angles =
        oneWay ? std::vector<double>{0, quarter} : std::vector<double>{0, quarter, quarter, 0};
    EXPECT_EQ(numbersOf(layer->animationForKey("CALayerRotateKeyframes")), angles);
    EXPECT_TRUE(d->isPlaying());
    // Stopping removes the motion; its end runs the play's end.
    d->stop();
    // The end of a removed animation is delivered by the main loop, so the state becomes stopped
    // when the loop runs.
    plat::MainLoop::main().runFor(0.1);
    EXPECT_EQ(d->playState(), LMPlayStateStopped);
    EXPECT_FALSE(layer->hasAnimations());
  }
}

// A pass of n frames has n + 1 positions, since both ends count. Going back shares the turning
// point, so 10 frames give 11 positions one way and 2 x 10 + 1 = 21 both ways. A count of zero or
// less, or a path without length, gives the starting point alone.
TEST(StickerDecorator, APathMotionHasFramesNumPlusOnePositionsAPassAndEndsForBadCounts) {
  struct Case {
    int frames;
    bool oneWay;
    std::vector<plat::Point> path;
    // 0 is a marker and not an expected size: it picks the check that a huge frame count is cut
    // down to maxFrames, give or take the one extra end point.
    std::size_t positions;
  } cases[] = {
      {10, true, {{100, 100}, {400, 100}}, 11},        {10, false, {{100, 100}, {400, 100}}, 21},
      {0, true, {{100, 100}, {400, 100}}, 1},          {-3, false, {{100, 100}, {400, 100}}, 1},
      {10, true, {{100, 100}, {100, 100}}, 1},         // no length
      {1000000000, true, {{100, 100}, {400, 100}}, 0}, // held to a bounded number
  };
  for (const Case &c : cases) {
    StickerDesk t;
    t.path(3, "p", c.path);
    auto d = t.sticker(1, {80, 80, 40, 40},
                       {{"DIDAZ_DRAGNDROP.PATH", plat::Value::string("p")},
                        {"DIDAZ_DRAGNDROP.ANIMATION.FRAMES", plat::Value::int32(c.frames)},
                        {"DIDAZ_DRAGNDROP.ANIMATION.ONEWAY", plat::Value::boolean(c.oneWay)}});
    ASSERT_TRUE(d);
    auto animations = d->dragPathAnimationRepeatCountOneWay(1.0, 1, c.oneWay);
    const std::vector<plat::Point> positions = pointsOf(animations["move"]);
    if (c.positions == 0) {
      EXPECT_GE(positions.size(), std::size_t{LMStickerDecorator::maxFrames});
      EXPECT_LE(positions.size(), std::size_t{LMStickerDecorator::maxFrames} + 1);
      continue;
    }
    // An assertion and not an expectation, because it ends the test before front() or positions[5]
    // could read from a list that is too short.
    ASSERT_EQ(positions.size(), c.positions) << c.frames << " " << c.oneWay;
    EXPECT_EQ(positions.front(), c.path.front());
    // Halfway through ten frames over 300 points is 100 + 300 x 5 / 10 = 250.
    if (c.positions == 11) {
      EXPECT_NEAR(positions[5].x, 250, 1e-9);
      EXPECT_NEAR(positions.back().x, 400, 1e-9);
    }
    if (c.positions == 21) EXPECT_NEAR(positions.back().x, 100, 1e-9);
  }
}

// A direction taken from a single side lies between -π and π and would jump back by a whole turn
// once a round. The rotation has to carry on past that limit, or the sticker would spin backwards
// at the seam.
TEST(StickerDecorator, ARotatableStickerKeepsTurningRoundALoop) {
  StickerDesk t;
  // Twice round a square, clockwise on screen.
  std::vector<plat::Point> loop;
  for (int round = 0; round < 2; ++round) {
    for (plat::Point p : {plat::Point{100, 100}, plat::Point{300, 100}, plat::Point{300, 300}, plat::Point{100, 300}}) {
      loop.push_back(p);
    }
  }
  loop.push_back({100, 100});
  t.path(3, "p", loop);
  auto d = t.sticker(1, {80, 80, 40, 40},
                     {{"DIDAZ_DRAGNDROP.PATH", plat::Value::string("p")},
                      {"DIDAZ_DRAGNDROP.ROTATABLE", plat::Value::boolean(true)},
                      {"DIDAZ_DRAGNDROP.ANIMATION.FRAMES", plat::Value::int32(40)}});
  ASSERT_TRUE(d);
  auto animations = d->dragPathAnimationRepeatCountOneWay(1.0, 1, true);
  ASSERT_TRUE(animations.count("rotate"));
  // Nine points make eight sides with seven corners between the first and the last. At π/2 a
  // corner, the angles must grow by 7π/2 in all, which is the 3π/2 + 2π checked at the end.
  const std::vector<double> angles = numbersOf(animations["rotate"]);
  ASSERT_GT(angles.size(), 10u);
  for (std::size_t i = 1; i < angles.size(); ++i) {
    // No step may exceed half a turn, and the next check allows no step back beyond rounding.
    // Together they rule out both a missed wrap and a whole turn added by mistake.
    EXPECT_LE(std::fabs(angles[i] - angles[i - 1]), M_PI) << i;
    EXPECT_GE(angles[i], angles[i - 1] - 1e-9) << i; // never turns back
  }
  // Two rounds: past ±π, four whole turns' worth of corners.
  EXPECT_NEAR(angles.back() - angles.front(), 3 * 2 * M_PI / 4 + 2 * M_PI, 1e-9);
}

// The sticker names just "goal#1". After that drop the decorator finds "goal#2" by itself, and the
// area just reached becomes the source. When no next number is registered, the target list ends up
// empty and the sticker can no longer be dragged.
TEST(StickerDecorator, TheLastStepOfATargetSequenceLocksTheSticker) {
  StickerDesk t;
  auto first = t.area(2, "goal#1", {300, 300, 100, 100});
  auto second = t.area(3, "goal#2", {300, 500, 100, 100});
  auto d = t.sticker(1, {100, 100, 40, 40}, {{"DIDAZ_DRAGNDROP.TARGET", plat::Value::string("goal#1")}});
  ASSERT_TRUE(d);
  t.drag(*d, {120, 120}, {350, 350});
  auto s = t.a->sticker();
  EXPECT_EQ(s->src(), LMSticker::AnnotationList{first});
  EXPECT_EQ(s->target(), LMSticker::AnnotationList{second});
  EXPECT_TRUE(s->isDragable());
  // Starts from the middle of the first area, where the sticker now lies, and not from its
  // original place.
  t.drag(*d, {350, 350}, {350, 550});
  EXPECT_EQ(t.v->frame(), (plat::Rect{330, 530, 40, 40}));
  EXPECT_EQ(s->src(), LMSticker::AnnotationList{second});
  EXPECT_TRUE(s->target().empty());
  EXPECT_FALSE(s->isDragable());
}

// A cached player marked as loading has to lose that mark whether or not the load goes ahead. With
// the document closing, it is neither loaded nor played, yet the mark must still be cleared.
TEST(StickerDecorator, TheFramePlayersLoadingMarkIsClearedOnEveryPath) {
  for (bool closing : {false, true}) {
    StickerDesk t;
    auto d = t.sticker(1, {100, 100, 40, 40}, {{"DIDAZ_DRAGNDROP.ANIMATION.TYPE", plat::Value::int32(2)}});
    ASSERT_TRUE(d);
    auto l = t.desk.link(t.a, "DIDAZ_DRAGNDROP", LMLinkTypeRendition, 40);
    l->setMediaClipRefNo(40);
    // A cached player that is not loaded yet.
    auto cached = std::dynamic_pointer_cast<LoggingPlayer>(t.installed.registry->playerWithLink(l, nullptr));
    ASSERT_TRUE(cached);
    // The decorator from sticker() was made before the link existed. A second one is made now, so
    // that it starts out with the link and the cached player in place.
    d = std::dynamic_pointer_cast<LMStickerDecorator>(
        LMDecorator::make<LMStickerDecorator>(t.a, nullptr, t.player, t.desk.doc));
    ASSERT_TRUE(d);
    t.desk.doc->setClosing(closing);
    d->framePlay();
    EXPECT_FALSE(cached->isLoading()) << closing;
    EXPECT_EQ(cached->loaded, !closing) << closing;
    EXPECT_EQ(countOf(t.log, cached->name + ":play"), closing ? 0 : 1) << closing;
    t.desk.doc->setClosing(false);
  }
}

TEST(StickerDecorator, ThePresenterWalksTheTargetsAndPlaysOntoTheOneInFocus) {
  StickerDesk t;
  auto goal = t.area(2, "t", {300, 300, 100, 100});
  // Registered under another identifier, so the single candidate found below shows that the
  // presenter walks the sticker's own targets and not all the areas on the page.
  auto other = t.area(3, "u", {300, 500, 100, 100});
  auto goalView = t.desk.view(goal);
  auto otherView = t.desk.view(other);
  t.page->addSubview(goalView);
  t.page->addSubview(otherView);
  auto d = t.sticker(1, {100, 100, 40, 40}, {{"DIDAZ_DRAGNDROP.TARGET", plat::Value::string("t")}});
  ASSERT_TRUE(d);
  d->forcePlay();
  ASSERT_EQ(d->precenterTargets().size(), 1u);
  EXPECT_EQ(d->currentObjectView(), goalView);
  EXPECT_EQ(t.player->precenterDecorator(), d);
  // One candidate, already current: nothing to step to.
  EXPECT_FALSE(d->presenterNext());
  EXPECT_FALSE(d->presenterPrev());
  EXPECT_EQ(d->currentObjectView(), goalView);
  // The return value is false although the placement goes ahead, as the frame shows once the loop
  // has run. Do not read it as a failure.
  EXPECT_FALSE(d->presenterPlay());
  plat::MainLoop::main().runFor(0.5);
  EXPECT_EQ(t.v->frame(), (plat::Rect{330, 330, 40, 40}));
  EXPECT_FALSE(d->currentObjectView());
  EXPECT_FALSE(t.player->precenterDecorator());
  EXPECT_FALSE(d->finishAnimating());
  (void)otherView;
}

// A candidate that notes the focus moves it is asked for.
class FocusSpyView : public LMAnnotationView {
public:
  using LMAnnotationView::LMAnnotationView;
  // push_back returns nothing, so the comma makes the result true. The spy agrees to whatever it
  // is asked; a false from the decorator therefore means that the spy was not asked at all, which
  // the log confirms.
  bool presenterFocusIn() override { return log.push_back("in"), true; }
  bool presenterFocusOut() override { return log.push_back("out"), true; }
  bool presenterFocusStepOut() override { return log.push_back("step out"), true; }
  std::vector<std::string> log;
};

TEST(StickerDecorator, ThePresenterFocusMovesGoToTheCandidateInOrOutOfZoomingOnly) {
  StickerDesk t;
  auto goal = t.area(2, "t", {300, 300, 100, 100});
  auto spy = std::make_shared<FocusSpyView>(goal);
  goal->setView(spy);
  t.page->addSubview(spy);
  // The zoom state belongs to the scroll view around the page, so the page has to be placed inside
  // one before the decorator can tell zoomed from not zoomed.
  auto scroll = LMScrollView::create(t.desk.doc, nullptr, {0, 0, 600, 800});
  scroll->addSubview(t.page);
  auto d = t.sticker(1, {100, 100, 40, 40}, {{"DIDAZ_DRAGNDROP.TARGET", plat::Value::string("t")}});
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->presenterFocusIn()) << "no candidate yet";
  EXPECT_FALSE(d->presenterFocusOut());
  EXPECT_FALSE(d->presenterFocusStepOut());
  d->forcePlay();
  ASSERT_EQ(d->currentObjectView(), spy);
  EXPECT_FALSE(d->isPresenterFocusIn());
  EXPECT_FALSE(d->presenterFocusOut()) << "not zoomed: nothing to leave";
  EXPECT_FALSE(d->presenterFocusStepOut());
  EXPECT_TRUE(d->presenterFocusIn());
  EXPECT_EQ(spy->log, (std::vector<std::string>{"in"}));
  scroll->setPrecenterZooming(true);
  EXPECT_TRUE(d->isPresenterFocusIn());
  EXPECT_FALSE(d->presenterFocusIn()) << "already zoomed";
  EXPECT_TRUE(d->presenterFocusOut());
  EXPECT_TRUE(d->presenterFocusStepOut());
  EXPECT_EQ(spy->log, (std::vector<std::string>{"in", "out", "step out"}));
  // Zooming is turned off again so that the refusal after the escape can come just from the
  // missing candidate. While zoomed, presenterFocusIn() would be refused anyway.
  scroll->setPrecenterZooming(false);
  EXPECT_TRUE(d->presenterEscape());
  EXPECT_FALSE(d->presenterFocusIn()) << "the candidate is gone after an escape";
  goal->setView(nullptr);
}

TEST(StickerDecorator, HostileSettingsAndTenThousandAreasStayBounded) {
  StickerDesk t;
  // Ten thousand areas under one identifier, put on the page at once.
  std::vector<std::shared_ptr<LMAnnotation>> list = t.desk.pages[0]->getAnnotations();
  // The areas form a 100 x 100 grid of single points from (300, 300): k = 250 lands at (350, 302).
  for (int k = 0; k < 10000; ++k) {
    auto area = std::make_shared<LMAnnotation>();
    area->setType("Square");
    area->setRefNo(100 + k);
    area->setParsed(true);
    area->setBounds({300.0 + k % 100, 300.0 + k / 100, 1, 1});
    // The map call is given no document or page number, so the area must know its page before it
    // is registered.
    area->setPage(t.desk.pages[0]);
    area->setCapacity(1);
    area->setDragndropID("many");
    list.push_back(area);
    LMStickerDragMap::setDragNDrapObjectForKeyType(area, "many", "area");
  }
  t.desk.pages[0]->setAnnotations(list);
  t.desk.pages[0]->changed();
  t.path(3, "p", {{100, 100}, {0, 0}, {400, 100}, {400, 100}});
  auto d = t.sticker(1, {80, 80, 40, 40},
                     {{"DIDAZ_DRAGNDROP.TARGET", plat::Value::string("many")},
                      {"DIDAZ_DRAGNDROP.PATH", plat::Value::string("p")},
                      {"DIDAZ_DRAGNDROP.ANIMATION.TYPE", plat::Value::int32(1)},
                      {"DIDAZ_DRAGNDROP.ANIMATION.USEPATH", plat::Value::boolean(true)},
                      {"DIDAZ_DRAGNDROP.ANIMATION.FRAMES", plat::Value::int32(2147483647)},
                      {"DIDAZ_DRAGNDROP.ANIMATION.DELAY", plat::Value::int32(2147483647)},
                      {"DIDAZ_DRAGNDROP.ANIMATION.REPEAT", plat::Value::int32(-7)},
                      {"DIDAZ_DRAGNDROP.HOTSPOT", plat::Value::int32(-2147483647)},
                      {"DIDAZ_DRAGNDROP.SCALE", plat::Value::int32(-100)},
                      {"DIDAZ_DRAGNDROP.PATH_WIDTH", plat::Value::int32(-5)},
                      {"DIDAZ_DRAGNDROP.PATH_DRAW", plat::Value::boolean(true)}});
  ASSERT_TRUE(d);
  EXPECT_EQ(t.a->sticker()->target().size(), 10000u);
  // The product of frames and delay does not wrap: a long, positive run.
  d->play();
  EXPECT_GT(d->totalAnimationTime(), 0);
  auto move = t.v->layer()->animationForKey("CALayerKeyframes");
  ASSERT_TRUE(move);
  // Allows for a pass out and one back, each held to maxFrames, plus a few end points. Without the
  // limit, the frame count above would ask for billions of positions.
  EXPECT_LE(pointsOf(move).size(), std::size_t{2} * LMStickerDecorator::maxFrames + 4);
  d->stop();
  plat::MainLoop::main().runFor(0.1);
  // A drop onto the crowd takes one area's one place.
  const plat::Point start = d->flatPoints().front();
  // After the first jump the steps are just 0.3 long. What counts here is that the drag comes to
  // an end with these settings: the last posting is "end" and the flag is down.
  t.drag(*d, start, {start.x + 6, start.y});
  EXPECT_EQ(t.posted.back(), "end");
  EXPECT_FALSE(d->touchesBeganFlag());
}

// The sticker's own identifier defaults to "s", the same as its target, so a lookup by name alone
// would offer it itself, the other sticker and the plain area.
TEST(StickerDecorator, AStickerNamingItselfOrAnotherStickerAsItsTargetGetsNone) {
  StickerDesk t;
  // A sticker registered under "s" (as the page registers every
  // identifier), and a second one whose target is "s" too.
  auto other = t.desk.annotate(2, "Stamp", {300, 300, 40, 40});
  other->setIsSticker(true);
  other->setSticker(LMSticker::make(other));
  LMStickerDragMap::setDragNDrapObjectForKeyType(other, "s", "area");
  auto plain = t.area(3, "s", {400, 400, 50, 50});
  auto d = t.sticker(1, {100, 100, 40, 40}, {{"DIDAZ_DRAGNDROP.TARGET", plat::Value::string("s")}});
  ASSERT_TRUE(d);
  // The sticker can be registered just after it has been made, so dragReset() is needed to look
  // the targets up again with it among them.
  LMStickerDragMap::setDragNDrapObjectForKeyType(t.a, "s", "area");
  d->dragReset();
  // Only the plain area: a sticker's record holding another sticker (or
  // itself) would keep both alive for ever.
  EXPECT_EQ(t.a->sticker()->target(), LMSticker::AnnotationList{plain});
  // A weak pointer does not keep the sticker alive. Once the page's list and the local pointer let
  // go of it, it expires, unless a sticker record or the drag map still holds a strong reference.
  std::weak_ptr<LMAnnotation> gone = other;
  t.desk.pages[0]->setAnnotations({t.a, plain});
  t.desk.pages[0]->changed();
  other.reset();
  EXPECT_TRUE(gone.expired());
}

// Pages 1, 10 and 11 begin with the same digit, so matching entries by the start of a page number
// would mix them up. The second document has the same page number, reference number and identifier
// as the first, so the document alone tells those entries apart.
TEST(StickerDragMap, APagesAreasAreItsOwnAndACloseLeavesOtherDocuments) {
  Desk first(11);
  // A second document with a page 1 of its own.
  auto secondDoc = SizedDocument::make(SizedDocument::uniform(1, {600, 800}), first.config);
  auto secondPage = std::make_shared<RefPage>(secondDoc, 1);
  auto onPage = [&](int refNo, int page) {
    auto a = first.annotate(refNo, "Square", {0, 0, 10, 10}, page);
    LMStickerDragMap::setDragNDrapObjectForKeyType(a, "x", "area");
    return a;
  };
  auto one = onPage(1, 1), ten = onPage(2, 10), eleven = onPage(3, 11);
  auto path = first.annotate(4, "Ink", {0, 0, 10, 10}, 1);
  LMStickerDragMap::setDragNDrapObjectForKeyType(path, "y", "path");
  auto elsewhere = std::make_shared<LMAnnotation>();
  elsewhere->setRefNo(1);
  elsewhere->setPage(secondPage);
  secondPage->append(elsewhere);
  LMStickerDragMap::setDragNDrapObjectForKeyType(elsewhere, "x", "area");
  using List = std::vector<std::shared_ptr<LMAnnotation>>;
  List page1 = LMStickerDragMap::objectsOfPage(first.doc, 1);
  // The order of the page's objects is not part of the promise, so both lists are sorted by
  // address before they are compared.
  std::sort(page1.begin(), page1.end());
  List expected{one, path};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(page1, expected);
  EXPECT_EQ(LMStickerDragMap::objectsOfPage(first.doc, 10), List{ten});
  EXPECT_EQ(LMStickerDragMap::objectsOfPage(first.doc, 11), List{eleven});
  // Registered again: listed once.
  LMStickerDragMap::setDragNDrapObjectForKeyType(one, "x", "area");
  EXPECT_EQ(LMStickerDragMap::objectsForKeyType(first.doc, 1, "x", "area"), List{one});
  LMStickerDragMap::removeDocument(first.doc);
  EXPECT_TRUE(LMStickerDragMap::objectsOfPage(first.doc, 1).empty());
  EXPECT_EQ(LMStickerDragMap::objectsOfPage(secondDoc, 1), List{elsewhere});
  // The map outlives the test, so the second document's entry is taken out here; the first one's
  // went with the call above.
  LMStickerDragMap::removeDocument(secondDoc);
}

TEST(StickerDragMap, ClosingTheDocumentPlayerEmptiesItsDocumentsEntries) {
  Desk desk;
  lmcontrol::registerAnnotationViews();
  auto area = desk.annotate(1, "Square", {0, 0, 10, 10});
  LMStickerDragMap::setDragNDrapObjectForKeyType(area, "x", "area");
  auto player = LMDocumentPlayer::initWithDocument(desk.doc, nullptr, nullptr);
  ASSERT_TRUE(player);
  ASSERT_EQ(LMStickerDragMap::objectsOfPage(desk.doc, 1).size(), 1u);
  player->close();
  EXPECT_TRUE(LMStickerDragMap::objectsOfPage(desk.doc, 1).empty());
  // No StickerDesk cleans up in this test, so the process-wide hooks and decorator kinds are
  // emptied by hand, or later tests would run with them still installed.
  LMDocumentPlayer::setStickerCloser({});
  LMAnnotationView::setMaker(nullptr);
  lmdecorators::clear();
}
