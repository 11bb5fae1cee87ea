// The drawn controls on the headless host: buttons, sliders, labels,
// progress indicators and the grid, worked with the mouse and looked at in
// snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/view/Button.h"
#include "platform/view/GridView.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Label.h"
#include "platform/view/ProgressIndicator.h"
#include "platform/view/Slider.h"
#include "platform/view/ThemeIcons.h"

using namespace plat;

namespace {

class ControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = Window::create({300, 200});
    peer = std::make_unique<HeadlessWindowPeer>(window, Size{300, 200});
  }
  template <class T> std::shared_ptr<T> add(std::shared_ptr<T> view) {
    window->contentView()->addSubview(view);
    return view;
  }

  zztest::PlatformFixture platform;
  std::shared_ptr<Window> window;
  std::unique_ptr<HeadlessWindowPeer> peer;
};

TEST_F(ControlsTest, AButtonSendsItsActionOnAReleaseInside) {
  auto button = add(Button::create({10, 10, 80, 30}));
  int sent = 0;
  Control *sender = nullptr;
  auto target = std::make_shared<int>(0);
  button->setTarget(target);
  button->setAction("press:", [&](Control &c) {
    ++sent;
    sender = &c;
  });
  EXPECT_EQ(button->actionName(), "press:");
  peer->mouseDown({20, 20});
  EXPECT_TRUE(button->isHighlighted());
  peer->mouseDragged({200, 20}); // out: no longer highlighted
  EXPECT_FALSE(button->isHighlighted());
  peer->mouseUp({200, 20});
  EXPECT_EQ(sent, 0);
  peer->click({20, 20});
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(sender, button.get());
  button->setEnabled(false);
  peer->click({20, 20});
  EXPECT_EQ(sent, 1);
  button->setEnabled(true);
  // The target held weakly: gone, nothing is sent.
  target.reset();
  peer->click({20, 20});
  EXPECT_EQ(sent, 1);
  EXPECT_FALSE(button->sendAction());
  // A later action replaces the earlier one; without a target it is sent as it is.
  int other = 0;
  button->clearTargetAndAction();
  button->setAction("other:", [&](Control &) { ++other; });
  peer->click({20, 20});
  EXPECT_EQ(other, 1);
}

// A button naming icons draws the first the theme has in place of its
// title, and its title where the theme has none of them (as headless).
TEST_F(ControlsTest, AButtonDrawsTheThemesIconOrElseItsTitle) {
  std::vector<std::string> asked;
  themeicons::setLookup([&](const std::string &name, double points, int scale) -> ImageRef {
    asked.push_back(name);
    if (name != "found-icon") return nullptr;
    const int side = int(points) * scale;
    return Image::adopt(side, side, std::vector<std::uint32_t>(std::size_t(side * side), 0xffff0000u), true, scale);
  });
  auto withIcon = add(Button::create({10, 10, 40, 40}));
  withIcon->setTitle("T");
  withIcon->setIconNames({"missing-icon", "found-icon", "later-icon"});
  auto withoutIcon = add(Button::create({60, 10, 40, 40}));
  withoutIcon->setTitle("O");
  withoutIcon->setIconNames({"missing-icon"});
  themeicons::setLookup(nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"missing-icon", "found-icon", "missing-icon"}));
  EXPECT_EQ(withIcon->shownIconName(), "found-icon");
  EXPECT_EQ(withoutIcon->shownIconName(), "");
  auto redIn = [&](const Image &shot, int x0) {
    int red = 0;
    for (int y = 10; y < 50; ++y)
      for (int x = x0; x < x0 + 40; ++x) {
        const std::uint32_t p = shot.pixel(x, y);
        red += ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 60 && (p & 0xff) < 60;
      }
    return red;
  };
  ImageRef shot = peer->snapshot();
  ASSERT_TRUE(shot);
  // The icon's Button::iconSide square, centred; the title not drawn over it.
  EXPECT_EQ(redIn(*shot, 10), int(Button::iconSide * Button::iconSide));
  EXPECT_EQ(redIn(*shot, 60), 0);
  EXPECT_EQ(shot->pixel(30, 30), 0xffff0000u) << "no title over the icon";
}

TEST_F(ControlsTest, ToggleButtonsFlipTheirStateAndShowTheAlternateTitle) {
  auto button = add(Button::create({10, 10, 80, 30}));
  button->setTitle("Play");
  button->setAlternateTitle("Pause");
  EXPECT_EQ(button->shownTitle(), "Play");
  peer->click({20, 20});
  EXPECT_EQ(button->state(), 0); // a momentary button keeps its state
  button->setButtonType(Button::toggle);
  peer->click({20, 20});
  EXPECT_EQ(button->state(), 1);
  EXPECT_EQ(button->shownTitle(), "Pause");
  peer->click({20, 20});
  EXPECT_EQ(button->state(), 0);
  EXPECT_EQ(button->shownTitle(), "Play");
}

TEST_F(ControlsTest, ASliderFollowsThePointerWithinItsTrack) {
  // A track of 100 points between the knob's two end positions (x 8 to 108).
  auto slider = add(Slider::create({0, 0, 116, 20}));
  slider->setRange(0, 10);
  std::vector<double> sent;
  slider->setAction("slide:", [&](Control &c) { sent.push_back(static_cast<Slider &>(c).doubleValue()); });
  peer->drag({58, 10}, {88, 10}, 2);
  EXPECT_EQ(sent, (std::vector<double>{5, 6.5, 8}));
  peer->drag({10, 10}, {500, 10}, 1); // the drag may leave the slider
  EXPECT_EQ(slider->doubleValue(), 10);
  EXPECT_EQ(sent.back(), 10);
  // Not continuous: once, on release.
  sent.clear();
  slider->setContinuous(false);
  peer->drag({8, 10}, {33, 10}, 3);
  EXPECT_EQ(sent, (std::vector<double>{2.5}));
  EXPECT_EQ(slider->knobCenter(), (Point{33, 10}));
  LogCapture messages;
  slider->setDoubleValue(std::nan(""));
  EXPECT_EQ(slider->doubleValue(), 2.5);
  slider->setDoubleValue(-3);
  EXPECT_EQ(slider->doubleValue(), 0);
  EXPECT_TRUE(messages.contains("not finite"));
}

TEST_F(ControlsTest, ABarFillsToItsValue) {
  auto bar = add(ProgressIndicator::create({0, 0, 200, 10}));
  bar->setDoubleValue(50);
  ImageRef shot = peer->snapshot();
  ASSERT_TRUE(shot);
  // Filled (blue) to x = 100, track (light grey) beyond.
  EXPECT_EQ(shot->pixel(60, 5), 0xff3373d9u);
  EXPECT_EQ(shot->pixel(140, 5), 0xffd9d9d9u);
  bar->setDoubleValue(500); // clamped to the maximum
  EXPECT_EQ(bar->doubleValue(), 100);
}

TEST_F(ControlsTest, ABarAnimatesToANewValueOnTheClock) {
  auto bar = add(ProgressIndicator::create({0, 0, 200, 10}));
  bar->animateToDoubleValue(100);
  EXPECT_EQ(bar->doubleValue(), 100); // the value at once, the fill on its way
  EXPECT_EQ(bar->shownValue(), 0);
  EXPECT_TRUE(bar->isAnimatingValue());
  Platform::virtualMainLoop()->advanceBy(ProgressIndicator::valueAnimationDuration / 2);
  EXPECT_DOUBLE_EQ(bar->shownValue(), 50);
  ImageRef shot = peer->snapshot();
  EXPECT_EQ(shot->pixel(60, 5), 0xff3373d9u);
  EXPECT_EQ(shot->pixel(140, 5), 0xffd9d9d9u);
  // Turned back half-way: from 50 down to 20.
  bar->animateToDoubleValue(20);
  Platform::virtualMainLoop()->advanceBy(ProgressIndicator::valueAnimationDuration / 2);
  EXPECT_DOUBLE_EQ(bar->shownValue(), 35);
  Platform::virtualMainLoop()->advanceBy(ProgressIndicator::valueAnimationDuration);
  EXPECT_EQ(bar->shownValue(), 20);
  EXPECT_FALSE(bar->isAnimatingValue());
  shot = peer->snapshot();
  EXPECT_EQ(shot->pixel(30, 5), 0xff3373d9u);
  EXPECT_EQ(shot->pixel(50, 5), 0xffd9d9d9u);
  // Set outright, an animation stops where the value is.
  bar->animateToDoubleValue(90);
  bar->setDoubleValue(10);
  EXPECT_FALSE(bar->isAnimatingValue());
  EXPECT_EQ(bar->shownValue(), 10);
  LogCapture messages;
  bar->animateToDoubleValue(INFINITY);
  EXPECT_EQ(bar->doubleValue(), 10);
  EXPECT_TRUE(messages.contains("not finite"));
  bar->animateToDoubleValue(1000); // clamped
  EXPECT_EQ(bar->doubleValue(), 100);
  bar.reset(); // gone with its animation running: nothing fires into it
  window->contentView()->subviews().back()->removeFromSuperview();
  Platform::virtualMainLoop()->advanceBy(1);
}

TEST_F(ControlsTest, ASpinningIndicatorTurnsWhileItAnimates) {
  auto spinner = add(ProgressIndicator::create({20, 20, 30, 30}));
  spinner->setStyle(ProgressIndicator::Style::Spinning);
  spinner->setDisplayedWhenStopped(false);
  const Layer &wheel = *spinner->layer()->sublayers().front();
  EXPECT_TRUE(wheel.isHidden());
  spinner->startAnimation();
  EXPECT_FALSE(wheel.isHidden());
  Platform::virtualMainLoop()->advanceBy(0.25);
  AffineTransform t = wheel.presentation().transform;
  EXPECT_NEAR(std::atan2(t.b, t.a), M_PI / 2, 1e-9);
  Platform::virtualMainLoop()->advanceBy(10); // for ever
  EXPECT_TRUE(wheel.hasAnimations());
  spinner->stopAnimation();
  EXPECT_FALSE(wheel.hasAnimations());
  EXPECT_TRUE(wheel.isHidden());
}

TEST_F(ControlsTest, LabelsFitTheirTextAndDrawTheirBackground) {
  auto label = add(Label::create({0, 0, 100, 40}));
  label->setText("one two three four five six");
  Size one = label->fittingSize();
  Size wrapped = label->fittingSize(60);
  EXPECT_GT(one.width, 60);
  EXPECT_GT(wrapped.height, one.height);
  label->setNumberOfLines(1);
  EXPECT_EQ(label->fittingSize(60).height, one.height);
  label->setText("");
  label->sizeToFit(); // nothing to show: no width, one line's height
  EXPECT_EQ(label->frame().size.width, 0);
  EXPECT_EQ(label->frame().size.height, one.height);
  label->setFrame({0, 0, 50, 20});
  label->setBackgroundColor(Color::rgb(1, 0, 0));
  ImageRef shot = peer->snapshot();
  EXPECT_EQ(shot->pixel(25, 10), 0xffff0000u);
  EXPECT_EQ(shot->pixel(75, 10), 0u);
}

// The columns and rows the ink of an image covers (alpha above half).
Rect inkOf(const Image &image) {
  int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
  for (int y = 0; y < image.pixelHeight(); ++y)
    for (int x = 0; x < image.pixelWidth(); ++x)
      if ((image.pixel(x, y) >> 24) > 128)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  return x1 < 0 ? Rect{} : Rect{double(x0), double(y0), double(x1 + 1 - x0), double(y1 + 1 - y0)};
}

TEST_F(ControlsTest, ALabelThatFitsShrinksItsFontBeforeItCutsTheText) {
  auto label = add(Label::create({0, 0, 100, 20}));
  label->setNumberOfLines(1);
  label->setFont(Font::systemFont(13));
  const std::string text = "00:01:05 / 01:20:00";
  label->setText(text);
  double full = TextLayout(text, Font::systemFont(13)).size().width;
  ASSERT_GT(full, 100);
  EXPECT_EQ(label->shownFontScale(), 1); // stored settings alone do nothing
  label->setAdjustsFontSizeToFitWidth(true);
  EXPECT_EQ(label->shownFontScale(), 1); // without a minimum scale
  label->setMinimumScaleFactor(0.25);
  double scale = label->shownFontScale();
  EXPECT_LT(scale, 1);
  // The largest size that fits: a hundredth of a scale more does not.
  EXPECT_LE(TextLayout(text, Font::systemFont(13 * scale)).size().width, 100);
  EXPECT_GT(TextLayout(text, Font::systemFont(13 * (scale + 0.01))).size().width, 100);
  EXPECT_FALSE(label->shownLayout().truncatesTail());
  ImageRef shot = peer->snapshot();
  Rect ink = inkOf(*shot);
  EXPECT_GT(ink.width(), 85);
  EXPECT_LE(ink.maxX(), 100);

  // Past the smallest scale: the smallest, cut with an ellipsis.
  label->setText(std::string(80, 'W'));
  EXPECT_EQ(label->shownFontScale(), 0.25);
  TextLayout cut = label->shownLayout();
  EXPECT_TRUE(cut.truncatesTail());
  EXPECT_TRUE(cut.isTruncated());
  EXPECT_DOUBLE_EQ(cut.font().size(), 13 * 0.25);

  // Several lines: wrapped at the width, shrunk until they fit the height.
  label->setNumberOfLines(0);
  label->setFrame({0, 0, 100, 40});
  label->setText("one two three four five six seven eight nine ten");
  scale = label->shownFontScale();
  EXPECT_LT(scale, 1);
  TextLayout wrapped(label->text(), Font::systemFont(13 * scale));
  wrapped.setWidth(100);
  EXPECT_LE(wrapped.size().height, 40);
  // Attributed text shrinks with its runs' own fonts.
  AttributedString runs("big ");
  TextAttributes big;
  big.font = Font::systemFont(30);
  runs.append("BIGGER", big);
  label->setNumberOfLines(1);
  label->setAttributedText(runs);
  EXPECT_EQ(label->text(), "big BIGGER");
  scale = label->shownFontScale();
  EXPECT_LT(scale, 1);
  TextLayout shown = label->shownLayout();
  EXPECT_LE(shown.size().width, 100);
  ASSERT_EQ(shown.attributedText().runs().size(), 2u);
  EXPECT_DOUBLE_EQ(shown.attributedText().runs()[1].attributes.font->size(), 30 * scale);
  EXPECT_DOUBLE_EQ(shown.font().size(), 13 * scale);
  // One line is as tall as its largest run, not the label's own font.
  EXPECT_NEAR(label->fittingSize().height, TextLayout(runs, Font::systemFont(13)).size().height, 0.01);
  EXPECT_GT(label->fittingSize().height, 1.5 * Font::systemFont(13).lineHeight());
  label->setText("plain again");
  EXPECT_EQ(label->attributedText().runs().size(), 1u);
  EXPECT_FALSE(label->attributedText().runs()[0].attributes.font);
}

TEST_F(ControlsTest, AnAttributedPlaceholderShowsItsRunsUntilThereIsText) {
  auto label = add(Label::create({0, 0, 200, 40}));
  TextAttributes red;
  red.foregroundColor = Color::rgb(1, 0, 0);
  label->setPlaceholderAttributedString(AttributedString("WWWW", red));
  ImageRef shot = peer->snapshot();
  Rect ink = inkOf(*shot);
  ASSERT_GT(ink.width(), 0);
  std::uint32_t p = shot->pixel(int(ink.minX() + ink.width() / 2), int(ink.minY() + ink.height() / 2));
  bool anyRed = false;
  for (int y = int(ink.minY()); y < int(ink.maxY()); ++y)
    for (int x = int(ink.minX()); x < int(ink.maxX()); ++x) anyRed = anyRed || shot->pixel(x, y) == 0xffff0000u;
  EXPECT_TRUE(anyRed) << std::hex << p;
  label->setText("x");
  EXPECT_LT(inkOf(*peer->snapshot()).width(), ink.width());
}

TEST_F(ControlsTest, TheGridLaysItsCellsOutRowByRow) {
  auto grid = add(GridView::create({0, 0, 300, 200}));
  grid->setColumns(3);
  grid->setCellSize({40, 50});
  grid->setSpacing({10, 5});
  std::vector<std::shared_ptr<View>> cells;
  for (int i = 0; i < 7; ++i) {
    cells.push_back(View::create());
    grid->addSubview(cells.back());
  }
  EXPECT_EQ(cells[0]->frame(), (Rect{10, 5, 40, 50}));
  EXPECT_EQ(cells[4]->frame(), (Rect{60, 60, 40, 50}));
  EXPECT_EQ(cells[6]->frame(), (Rect{10, 115, 40, 50}));
  EXPECT_EQ(grid->fittingSize(), (Size{160, 170}));
  cells[1]->removeFromSuperview();
  EXPECT_EQ(cells[2]->frame(), (Rect{60, 5, 40, 50}));
  EXPECT_EQ(cells[6]->frame(), (Rect{110, 60, 40, 50}));
}

} // namespace
