// Animations on the virtual clock: what the presentation shows when, when
// each animation ends and how its stop is reported, groups and transactions.
#include <gtest/gtest.h>

#include <cmath>

#include "PlatformFixture.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualClock.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/layer/AnimationClock.h"
#include "platform/layer/AnimationContext.h"
#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"

using namespace plat;

namespace {

// Drives layer animations on a virtual clock and compares what each layer presents with values
// worked out for chosen instants. The fixture owns the main loop and one Recorder: advanceTo moves
// the loop to an absolute time, which also brings on the ends due by then, and runDue runs what
// waits for the next turn. Tests that check stops set the Recorder as the delegate before adding
// the animation and then read its stops in order of report. Two sources of values matter
// throughout: the model, set at once by the setters, and the presentation, which follows the
// running animations and falls back to the model.
ImageRef solid(double r, double g, double b) {
  auto ctx = BitmapContext::create({1, 1}, true, 1);
  ctx->setFillColor(Color::rgb(r, g, b));
  ctx->fillRect({0, 0, 1, 1});
  return ctx->makeImage();
}

// One report of an ended animation; at is the clock's time in seconds when the report came, not
// the time the animation was due to end.
struct Stop {
  std::string key;
  bool finished;
  double at;
};

// Keeps stops in the order they are reported, so tests can check both the order and that nothing
// is reported twice.
class Recorder : public AnimationDelegate {
public:
  std::vector<Stop> stops;
  std::function<void(Animation &)> onStop;
  void animationDidStop(Animation &a, bool finished) override {
    // Animations on the same key path are told apart by a value stored under "name"; without one
    // the key path stands in. The value must be a std::string, as any_cast throws for a plain char
    // pointer.
    std::any key = a.value("name");
    stops.push_back(
        {key.has_value() ? std::any_cast<std::string>(key) : a.keyPath(), finished, Clock::current().now()});
    // The hook runs after the record is stored, so it may change the layer without losing the stop
    // being reported.
    if (onStop) onStop(a);
  }
};

class AnimationTest : public ::testing::Test {
protected:
  // Takes a time counted from the clock's zero, not a step: advanceTo(0.5) followed by
  // advanceTo(1) moves on by 0.5 s.
  void advanceTo(double t) { loop().advanceToNanos(toNanos(t)); }
  VirtualMainLoop &loop() { return *Platform::virtualMainLoop(); }

  zztest::PlatformFixture platform;
  // Each test gets a new fixture, so the stops start empty.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Three frames over 0.9 s: each shows for 0.3 s.
KeyframeAnimation threeFrames(const std::vector<ImageRef> &frames) {
  // The argument needs at least three entries, as the indexes are not checked; null images are
  // allowed.
  KeyframeAnimation a("contents");
  // Discrete mode holds a value until the next one's time, without blending: 0.9 s over three
  // values gives changes at 0.3 and 0.6.
  a.setCalculationMode(KeyframeAnimation::CalculationMode::Discrete);
  a.setValues({frames[0], frames[1], frames[2]});
  a.setDuration(0.9);
  return a;
}

TEST_F(AnimationTest, DiscreteFramesEachShowForTheirShare) {
  std::vector<ImageRef> frames{solid(1, 0, 0), solid(0, 1, 0), solid(0, 0, 1)};
  auto layer = Layer::create();
  layer->addAnimation(threeFrames(frames), "contents");
  const struct {
    double at;
    ImageRef shown;
  } cases[] = {{0, frames[0]}, {0.29, frames[0]}, {0.31, frames[1]}, {0.61, frames[2]}, {0.89, frames[2]}};
  // The samples lie 0.01 s or more from the changes at 0.3 and 0.6, so rounding at a change cannot
  // decide the result.
  for (const auto &c : cases) {
    advanceTo(c.at);
    EXPECT_EQ(layer->presentation().contents, c.shown) << c.at;
  }
  // Ended and removed: the model shows again.
  advanceTo(0.9);
  // The end belongs to the time after the animation: at exactly 0.9 it is already gone, and the
  // model's contents were never set.
  EXPECT_EQ(layer->presentation().contents, nullptr);
  EXPECT_FALSE(layer->hasAnimations());
}

// Frames from a source step as the same frames held would, asked only for
// the frame shown; a frame the source cannot give shows the model.
TEST_F(AnimationTest, FramesFromASourceStepAsHeldFramesDo) {
  // Logs each index it is asked for, so the test can see which frames are fetched as well as which
  // are shown.
  struct Frames : KeyframeSource {
    std::vector<ImageRef> images;
    std::vector<std::size_t> asked;
    std::size_t count() const override { return images.size(); }
    AnimValue value(std::size_t i) override {
      asked.push_back(i);
      // An empty AnimValue says that the frame cannot be given; it is not the same as a value
      // holding a null image.
      return images[i] ? AnimValue(images[i]) : AnimValue();
    }
  };
  auto source = std::make_shared<Frames>();
  source->images = {solid(1, 0, 0), nullptr, solid(0, 0, 1)};
  ImageRef model = solid(1, 1, 1);
  auto layer = Layer::create();
  layer->setContents(model);
  // Only the mode and the duration are wanted from the helper; its three null values are cleared
  // so that the frames come from the source.
  KeyframeAnimation a = threeFrames({nullptr, nullptr, nullptr});
  a.setValues({});
  a.setSource(source);
  layer->addAnimation(a, "contents");
  const struct {
    double at;
    ImageRef shown;
    std::size_t asked;
  } cases[] = {{0, source->images[0], 0}, {0.29, source->images[0], 0}, {0.31, model, 1}, {0.61, source->images[2], 2}};
  for (const auto &c : cases) {
    advanceTo(c.at);
    // Cleared after the clock has moved and before the presentation is read, so only the requests
    // made by that one reading count.
    source->asked.clear();
    EXPECT_EQ(layer->presentation().contents, c.shown) << c.at;
    EXPECT_EQ(source->asked, std::vector<std::size_t>{c.asked}) << c.at;
  }
  // No frames: the model.
  source->images.clear();
  // Still inside the 0.9 s, so the model shows because the source now counts no frames, not
  // because the animation has ended.
  advanceTo(0.7);
  EXPECT_EQ(layer->presentation().contents, model);
}

TEST_F(AnimationTest, KeyframesWithoutValuesShowTheModel) {
  ImageRef image = solid(1, 0, 0);
  auto layer = Layer::create();
  layer->setContents(image);
  layer->setOpacity(0.5f);
  // An image and a number take the same path here: at 0.5 s both animations still run, yet with no
  // values they must leave the model alone.
  for (const char *key : {"contents", "opacity"}) {
    KeyframeAnimation empty(key);
    empty.setCalculationMode(KeyframeAnimation::CalculationMode::Discrete);
    empty.setDuration(1);
    layer->addAnimation(empty, key);
  }
  advanceTo(0.5);
  EXPECT_EQ(layer->presentation().contents, image);
  // An exact comparison works because 0.5 has the same value as a float and as a double.
  EXPECT_EQ(layer->presentation().opacity, 0.5);
}

TEST_F(AnimationTest, RepeatCountTwoEndsExactlyAtTwiceTheDuration) {
  std::vector<ImageRef> frames{solid(1, 0, 0), solid(0, 1, 0), solid(0, 0, 1)};
  auto layer = Layer::create();
  advanceTo(0.1); // a begin time that is not 0 must not shift the end by rounding
  KeyframeAnimation a = threeFrames(frames);
  a.setRepeatCount(2);
  a.setDelegate(recorder);
  layer->addAnimation(a, "contents");
  // The animation began at 0.1, so this is 0.95 s into it: one pass of 0.9 and 0.05 of the next.
  advanceTo(1.05); // second pass, first frame
  EXPECT_EQ(layer->presentation().contents, frames[0]);
  // One nanosecond before the end at 0.1 + 2 × 0.9 = 1.9: the last frame still shows and no stop
  // has come.
  loop().advanceToNanos(toNanos(1.9) - 1);
  EXPECT_TRUE(recorder->stops.empty());
  EXPECT_EQ(layer->presentation().contents, frames[2]);
  loop().advanceToNanos(toNanos(1.9));
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_TRUE(recorder->stops[0].finished);
  // Compared in whole nanoseconds, since the time in seconds is a rounded double.
  EXPECT_EQ(toNanos(recorder->stops[0].at), toNanos(1.9));
  EXPECT_FALSE(layer->hasAnimations());
}

TEST_F(AnimationTest, ACubicPathPassesEveryKeyframeAtItsTime) {
  auto layer = Layer::create();
  KeyframeAnimation a("position");
  a.setCalculationMode(KeyframeAnimation::CalculationMode::Cubic);
  std::vector<Point> points{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 50}};
  std::vector<AnimValue> values(points.begin(), points.end());
  a.setValues(values);
  // Five keyframes leave four segments of 0.5 s, so keyframe i falls at 0.5 × i.
  a.setDuration(2);
  // The last keyframe falls exactly on the end. Without the forwards fill and the animation kept
  // on the layer, the model would show there instead.
  a.setFillMode(FillMode::Forwards);
  a.setRemovedOnCompletion(false);
  layer->addAnimation(a, "position");
  for (std::size_t i = 0; i < points.size(); ++i) {
    advanceTo(0.5 * double(i));
    Point p = layer->presentation().position;
    EXPECT_NEAR(p.x, points[i].x, 1e-9) << i;
    EXPECT_NEAR(p.y, points[i].y, 1e-9) << i;
    // The midpoint is read only between keyframes 1 and 2, at 0.75, before the loop moves the
    // clock on to 1.0.
    if (i != 1) continue;
    // Between keyframes the spline bulges: the uniform Catmull-Rom midpoint
    // of the second segment, worked out by hand from its four points
    // (0,0) (100,0) (100,100) (0,100).
    advanceTo(0.75);
    Point mid = layer->presentation().position;
    // The midpoint is (-p0 + 9 p1 + 9 p2 - p3) / 16: x is (900 + 900) / 16 = 112.5 and y is (900 -
    // 100) / 16 = 50.
    EXPECT_NEAR(mid.x, 112.5, 1e-9);
    EXPECT_NEAR(mid.y, 50, 1e-9);
  }
}

TEST_F(AnimationTest, LinearKeyframesTimingAndTransformPaths) {
  auto layer = Layer::create();
  KeyframeAnimation opacity("opacity");
  // Evenly spaced keyframes at 0, 0.5 and 1 s, so a quarter of the way in gives 0.5 and half way
  // gives 1.
  opacity.setValues({0.0, 1.0, 0.5});
  opacity.setDuration(1);
  layer->addAnimation(opacity, "o");
  KeyframeAnimation rotate("transform");
  // The values are plain angles, which the value function turns into rotations.
  rotate.setValueFunction(KeyframeAnimation::ValueFunction::RotateZ);
  rotate.setValues({0.0, M_PI});
  rotate.setDuration(1);
  layer->addAnimation(rotate, "r");
  // Works on the same transform as the rotation, so both effects must show in one matrix: the
  // length of (a, b) is the scale and its direction the angle.
  BasicAnimation scale("transform.scale");
  scale.setFromValue(1.0);
  scale.setToValue(3.0);
  scale.setDuration(1);
  scale.setTimingFunction(TimingFunction::named(TimingFunction::Name::EaseInEaseOut));
  layer->addAnimation(scale, "s");
  advanceTo(0.25);
  LayerValues v = layer->presentation();
  EXPECT_NEAR(v.opacity, 0.5, 1e-12);
  // A quarter turn, then scaled: the ease-in-ease-out curve is symmetric, so
  // at a quarter it has covered under a quarter of the way.
  double s = std::hypot(v.transform.a, v.transform.b);
  EXPECT_GT(s, 1.0);
  // Linear timing would give 1 + 2 × 0.25 = 1.5 here; the slow start must stay below that.
  EXPECT_LT(s, 1.5);
  EXPECT_NEAR(std::atan2(v.transform.b, v.transform.a), M_PI / 4, 1e-9);
  advanceTo(0.5);
  v = layer->presentation();
  EXPECT_NEAR(std::hypot(v.transform.a, v.transform.b), 2.0, 1e-9); // half way by symmetry
  EXPECT_NEAR(v.opacity, 1.0, 1e-12);
  EXPECT_NEAR(TimingFunction::named(TimingFunction::Name::EaseInEaseOut).apply(0.5), 0.5, 1e-9);
}

TEST_F(AnimationTest, SpeedZeroFreezesAndResumeContinuesFromTheFrozenFrame) {
  std::vector<ImageRef> frames{solid(1, 0, 0), solid(0, 1, 0), solid(0, 0, 1)};
  auto view = Layer::create();
  KeyframeAnimation a = threeFrames(frames);
  a.setDelegate(recorder);
  view->addAnimation(a, "contents");
  // The GIF view's pause: freeze at the layer's time now.
  advanceTo(0.4);
  // Taken while the layer's time still runs, here 0.4. Once the speed is 0 the layer's time is
  // held at its offset, so this value has to become the offset.
  double t = view->convertTime(Clock::current().now(), nullptr);
  view->setSpeed(0);
  view->setTimeOffset(t);
  advanceTo(5);
  EXPECT_EQ(view->presentation().contents, frames[1]);
  EXPECT_TRUE(recorder->stops.empty()); // no end while frozen
  // A frozen animation has no end to wait for and gives the clock no reason to run.
  EXPECT_FALSE(AnimationClock::shared().nextEnd());
  EXPECT_FALSE(AnimationClock::shared().isAnimating());
  // Its resume: speed back, offset cleared, begin time re-anchored.
  double p = view->timeOffset();
  view->setSpeed(1);
  view->setTimeOffset(0);
  // The begin time is cleared first so that the conversion below gives the unshifted time, 5. Less
  // the frozen 0.4 that makes a begin time of 4.6, and 5 - 4.6 is 0.4 again.
  view->setBeginTime(0);
  view->setBeginTime(view->convertTime(Clock::current().now(), nullptr) - p);
  EXPECT_EQ(view->presentation().contents, frames[1]);
  // The next change falls at 4.6 + 0.6 = 5.2, and the end at 4.6 + 0.9 = 5.5.
  advanceTo(5.19);
  EXPECT_EQ(view->presentation().contents, frames[1]);
  advanceTo(5.21);
  EXPECT_EQ(view->presentation().contents, frames[2]);
  advanceTo(5.5);
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_NEAR(recorder->stops[0].at, 5.5, 1e-9);
}

TEST_F(AnimationTest, EachStopIsReportedOnce) {
  auto layer = Layer::create();
  // The removed flag sets removal and fill together: an animation either goes at its end or stays
  // and holds its last value.
  auto animation = [&](const char *name, double duration, bool removed, const char *keyPath = "opacity") {
    BasicAnimation a(keyPath);
    a.setFromValue(0.0);
    a.setToValue(1.0);
    a.setDuration(duration);
    a.setRemovedOnCompletion(removed);
    a.setFillMode(removed ? FillMode::Removed : FillMode::Forwards);
    a.setDelegate(recorder);
    a.setValue("name", std::string(name));
    return a;
  };
  layer->addAnimation(animation("ends", 1, true), "ends");
  layer->addAnimation(animation("stays", 1, false), "stays");
  layer->addAnimation(animation("removed", 5, true, "strokeEnd"), "removed");
  layer->addAnimation(animation("replaced", 5, true, "strokeEnd"), "replaced");
  advanceTo(0.5);
  layer->removeAnimation("removed");
  // Adding under a key in use takes the old animation off, which counts as an unfinished stop. The
  // new one begins at 0.5 and would end at 5.5.
  layer->addAnimation(animation("replacement", 5, true, "strokeEnd"), "replaced");
  EXPECT_TRUE(recorder->stops.empty()); // removals report on the next turn
  loop().runDue();
  ASSERT_EQ(recorder->stops.size(), 2u);
  EXPECT_EQ(recorder->stops[0].key, "removed");
  EXPECT_FALSE(recorder->stops[0].finished);
  EXPECT_EQ(recorder->stops[1].key, "replaced");
  // Both one-second animations end at the same instant and report in the order they were added.
  advanceTo(1);
  ASSERT_EQ(recorder->stops.size(), 4u);
  EXPECT_EQ(recorder->stops[2].key, "ends");
  EXPECT_TRUE(recorder->stops[2].finished);
  EXPECT_EQ(recorder->stops[3].key, "stays");
  EXPECT_TRUE(recorder->stops[3].finished);
  // The one that stays shows its end, and removing it later reports nothing more.
  advanceTo(2);
  EXPECT_EQ(layer->presentation().opacity, 1.0);
  // Its stop was already reported at 1 s, so taking it off must stay silent.
  layer->removeAnimation("stays");
  loop().runDue();
  EXPECT_EQ(recorder->stops.size(), 4u);
  // A layer that goes reports what it still runs.
  layer.reset();
  loop().runDue();
  ASSERT_EQ(recorder->stops.size(), 5u);
  EXPECT_EQ(recorder->stops[4].key, "replacement");
  EXPECT_FALSE(recorder->stops[4].finished);
}

TEST_F(AnimationTest, RemovingAnimationsInsideTheStopCallbackIsSafe) {
  auto layer = Layer::create();
  for (const char *key : {"a", "b", "c"}) {
    BasicAnimation a("position");
    a.setToValue(Point{10, 10});
    // Only a ends at 1 s; b and c would run until 2.
    a.setDuration(key[0] == 'a' ? 1 : 2);
    a.setDelegate(recorder);
    a.setValue("name", std::string(key));
    layer->addAnimation(a, key);
  }
  // The sticker's stop: everything goes from inside the first report.
  recorder->onStop = [&](Animation &) {
    layer->removeAllAnimations();
    // Cleared so that the stops of b and c do not run the hook again.
    recorder->onStop = nullptr;
  };
  advanceTo(1);
  EXPECT_FALSE(layer->hasAnimations());
  loop().runDue();
  ASSERT_EQ(recorder->stops.size(), 3u);
  EXPECT_TRUE(recorder->stops[0].finished);
  EXPECT_FALSE(recorder->stops[1].finished);
  EXPECT_FALSE(recorder->stops[2].finished);
  // Passes 2 s, when b and c would have ended, to show that their removal left no second report
  // behind.
  advanceTo(3);
  EXPECT_EQ(recorder->stops.size(), 3u);
}

TEST_F(AnimationTest, AGroupSetsTheModelAtOnceAndAnimatesThePresentation) {
  auto layer = Layer::create();
  layer->setFrame({0, 0, 100, 100});
  layer->setOpacity(1);
  std::vector<bool> completions;
  AnimationContext::runGroup(
      [&](AnimationContext &context) {
        context.setDuration(1);
        context.setTimingFunction(TimingFunction());
        // The frame change animates through position and bounds: half way, x is between 0 and 100
        // and the height between 100 and 50, giving 50 and 75.
        layer->setFrame({100, 0, 100, 50});
        layer->setOpacity(0);
      },
      [&](bool finished) { completions.push_back(finished); });
  EXPECT_EQ(layer->frame(), (Rect{100, 0, 100, 50})); // the model is final at once
  advanceTo(0.5);
  LayerValues v = layer->presentation();
  EXPECT_NEAR(v.opacity, 0.5, 1e-12);
  EXPECT_NEAR(v.frame().origin.x, 50, 1e-9);
  EXPECT_NEAR(v.frame().size.height, 75, 1e-9);
  EXPECT_TRUE(completions.empty());
  advanceTo(1);
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_FALSE(layer->hasAnimations());
  EXPECT_EQ(layer->presentation().opacity, 0);
}

TEST_F(AnimationTest, AGroupWithoutChangesCompletesOnTheNextTurn) {
  auto layer = Layer::create();
  std::vector<bool> completions;
  // The layer already has opacity 1, so the group starts no animation.
  AnimationContext::runGroup(
      0.3, [&] { layer->setOpacity(1); }, [&](bool f) { completions.push_back(f); });
  // Inside a transaction that disables actions nothing animates either.
  AnimationContext::runGroup(
      0.3,
      [&] {
        // The inner transaction closes inside the group's body, so its setting covers just the
        // position change.
        Transaction::begin();
        Transaction::setDisableActions(true);
        layer->setPosition({5, 5});
        Transaction::commit();
      },
      [&](bool f) { completions.push_back(f); });
  EXPECT_FALSE(layer->hasAnimations());
  // Even with nothing to wait for, the completion never runs inside runGroup itself.
  EXPECT_TRUE(completions.empty());
  loop().runDue();
  EXPECT_EQ(completions, (std::vector<bool>{true, true}));
}

TEST_F(AnimationTest, AnInterruptedGroupCompletesUnfinished) {
  auto layer = Layer::create();
  std::vector<std::pair<int, bool>> completions;
  AnimationContext::runGroup(
      1,
      [&] {
        layer->setPosition({100, 0});
      },
      [&](bool f) {
        completions.push_back({1, f});
      });
  advanceTo(0.5);
  // The second change starts from where the first one is now.
  AnimationContext::runGroup(
      1,
      [&] {
        layer->setPosition({0, 0});
      },
      [&](bool f) {
        completions.push_back({2, f});
      });
  // A loose bound, as the default curve sets the exact value; a jump straight to the new model
  // value 0 would fail it.
  EXPECT_GT(layer->presentation().position.x, 40);
  loop().runDue();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0], (std::pair<int, bool>{1, false}));
  // The second group began at 0.5 and lasts 1 s.
  advanceTo(1.5);
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[1], (std::pair<int, bool>{2, true}));
}

// Outside a group the setters change just the model.
TEST_F(AnimationTest, PlainChangesNeverAnimate) {
  auto layer = Layer::create();
  layer->setPosition({10, 10});
  layer->setOpacity(0.5f);
  layer->setBounds({0, 0, 5, 5});
  EXPECT_FALSE(layer->hasAnimations());
}

} // namespace
