// The event, application, screen, window, controller, control and index-path
// calls: key rewriting, URL opening through the desktop's handler, screen
// bounds, root and top-most controllers, inert presentation, one target and
// action per control, the activity indicator, row index paths.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Porter/Shimkit/NSIndexPath.h"
#include "Porter/Shimkit/UIApplication.h"
#include "Porter/Shimkit/UIControl.h"
#include "Porter/Shimkit/UIEvent.h"
#include "Porter/Shimkit/UIScreen.h"
#include "Porter/Shimkit/UIViewController.h"
#include "ShimkitPlatform.h"
#include "platform/base/Opener.h"
#include "platform/view/Button.h"
#include "platform/view/Window.h"

namespace {

using shimkittest::HeadlessPlatform;

// Checks the free functions that give desktop events, screens, windows, controllers and controls a
// second set of calls, along with the row index path. A call either translates to the desktop
// object underneath, as key changing and screen bounds do, or deliberately does nothing, as
// presenting does. Key window, main screen and the list of opened URLs are state outside the
// objects under test, so the order of steps within a test matters. The fixture supplies the
// headless platform they run on.
class CategoriesTest : public ::testing::Test {
protected:
  // Built anew for each test and alive for the whole body; its loop is what a test runs to let
  // queued work happen.
  HeadlessPlatform platform;
};

TEST_F(CategoriesTest, ChangingTheKeyKeepsEverythingElse) {
  auto window = plat::Window::create({100, 100});
  for (plat::EventType type : {plat::EventType::KeyDown, plat::EventType::KeyUp}) {
    plat::Event key(type, {12.5, 40}, 3.25);
    key.setWindow(window);
    key.setModifierFlags(plat::ShiftKey | plat::CommandKey);
    key.setCharacters("A");
    key.setCharactersIgnoringModifiers("a");
    key.setKeyCode(0);
    key.setARepeat(true);
    // The number 13 serves twice: as the new key code and as the character code, which is the
    // carriage return expected in both character strings. The original held key code 0 and the
    // letter a.
    std::optional<plat::Event> changed = shimkit::eventByChangingKeyToKey(key, 13);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->type(), type);
    EXPECT_EQ(changed->locationInWindow(), (plat::Point{12.5, 40}));
    EXPECT_EQ(changed->timestamp(), 3.25);
    EXPECT_EQ(changed->modifierFlags(), unsigned(plat::ShiftKey | plat::CommandKey));
    EXPECT_EQ(changed->window(), window);
    EXPECT_TRUE(changed->isARepeat());
    EXPECT_EQ(changed->characters(), "\r");
    EXPECT_EQ(changed->charactersIgnoringModifiers(), "\r");
    EXPECT_EQ(changed->keyCode(), 13);
  }
  // A code beyond ASCII is one character of UTF-8.
  plat::Event key(plat::EventType::KeyDown, {0, 0}, 0);
  // 0xF700 is 1111 011100 000000 in bits, which UTF-8 spreads over three bytes: EF, 9C and 80.
  EXPECT_EQ(shimkit::eventByChangingKeyToKey(key, 0xF700)->characters(), "\xEF\x9C\x80");
}

TEST_F(CategoriesTest, ChangingTheKeyOfAMouseEventAnswersNoEvent) {
  // Only key events carry characters and a key code to replace, so other kinds answer nullopt
  // instead of a changed copy.
  for (plat::EventType type : {plat::EventType::LeftMouseDown, plat::EventType::ScrollWheel, plat::EventType::Magnify,
                               plat::EventType::RightMouseUp}) {
    plat::Event mouse(type, {1, 2}, 0);
    EXPECT_FALSE(shimkit::eventByChangingKeyToKey(mouse, 13).has_value());
  }
}

TEST_F(CategoriesTest, OpenURLHandsOnOnlyTheSchemesTheDesktopMayOpen) {
  // The list of opened URLs is static and would still hold whatever an earlier test opened.
  plat::Opener::clearOpened();
  const struct {
    std::optional<std::string> url;
    bool opened;
  } cases[] = {
      {std::nullopt, false},
      {"", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/a", false},
      {"https://example.org/doc.pdf", true},
      {"mailto:someone@example.org", true},
  };
  for (const auto &c : cases) EXPECT_EQ(shimkit::openURL(c.url), c.opened) << c.url.value_or("nil");
  // Checks the handler's side as well as the returned values: the four refused inputs left no
  // trace, and the two accepted ones arrived unchanged and in order.
  EXPECT_EQ(plat::Opener::opened(),
            (std::vector<std::string>{"https://example.org/doc.pdf", "mailto:someone@example.org"}));
}

TEST_F(CategoriesTest, ScreenBoundsAreTheFrameAtTheOrigin) {
  plat::Screen::setMain({1440, 0, 1920, 1080}, 2);
  UIScreen secondary = plat::Screen::main();
  // The frame's origin of 1440 is dropped and the size is kept in points; the scale of 2 does not
  // turn 1920 into 3840.
  EXPECT_EQ(shimkit::bounds(secondary), (plat::Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(shimkit::scale(secondary), 2);
  plat::Screen::setMain({0, 0, 1280, 800}, 1);
  EXPECT_EQ(shimkit::scale(plat::Screen::main()), 1);
}

TEST_F(CategoriesTest, RootAndTopMostControllersAreNullWithoutKeyWindowOrController) {
  EXPECT_EQ(shimkit::topMostController(), nullptr);
  auto bare = plat::Window::create({100, 100});
  bare->makeKeyWindow();
  EXPECT_EQ(shimkit::topMostController(), nullptr);
  // A window that no controller owns has no root, even while it is the key window.
  EXPECT_EQ(shimkit::rootViewController(*bare), nullptr);

  auto controller = std::make_shared<plat::WindowController>();
  controller->setWindow(plat::Window::create({100, 100}));
  // The controller keeps the window alive, so this reference stays good after close() below.
  plat::Window &window = *controller->window();
  EXPECT_EQ(shimkit::rootViewController(window), nullptr); // a controller without a content controller
  auto content = std::make_shared<plat::ViewController>();
  controller->setContentViewController(content);
  EXPECT_EQ(shimkit::rootViewController(window), content);
  EXPECT_EQ(shimkit::topMostController(), nullptr); // the bare window is still key
  window.makeKeyWindow();
  // The two questions have different answers: the top-most controller is the window's controller,
  // while the root is the content controller inside it.
  EXPECT_EQ(shimkit::topMostController(), controller);
  window.close();
  // Closing the key window leaves no top-most controller; the bare window does not step in.
  EXPECT_EQ(shimkit::topMostController(), nullptr);
}

TEST_F(CategoriesTest, PresentingAndDismissingNeverComplete) {
  auto controller = std::make_shared<plat::WindowController>();
  controller->setWindow(plat::Window::create({100, 100}));
  auto content = std::make_shared<plat::ViewController>();
  controller->setContentViewController(content);
  int completions = 0;
  auto complete = [&] { ++completions; };
  auto presented = std::make_shared<plat::ViewController>();
  // Without a key window, and with one.
  for (bool key : {false, true}) {
    if (key) controller->window()->makeKeyWindow();
    // Four calls on each of two passes give eight chances for the completion to run.
    shimkit::presentViewController(*content, presented, true, complete);
    shimkit::dismissViewControllerAnimated(*content, false, complete);
    shimkit::presentViewController(*controller, presented, false, complete);
    shimkit::dismissViewControllerAnimated(*controller, true, complete);
  }
  // A completion that was merely queued would run now, so the count of 0 is checked only after the
  // loop is idle.
  platform.loop().runUntilIdle();
  EXPECT_EQ(completions, 0);
  // Presenting did not even ask the controller for its view, and the window's content stayed as it
  // was.
  EXPECT_FALSE(presented->isViewLoaded());
  EXPECT_EQ(shimkit::rootViewController(*controller->window()), content);

  shimkit::setAutomaticallyAdjustsScrollViewInsets(*content, true);
  // The setter is accepted but has no effect: true was set and false is read back.
  EXPECT_FALSE(shimkit::automaticallyAdjustsScrollViewInsets(*content));
  shimkit::setAutomaticallyAdjustsScrollViewInsets(*controller, true);
  EXPECT_FALSE(shimkit::automaticallyAdjustsScrollViewInsets(*controller));
}

TEST_F(CategoriesTest, AControlKeepsOneTargetAndTheLastAction) {
  auto button = std::make_shared<plat::Button>(plat::Rect{0, 0, 40, 20});
  EXPECT_EQ(shimkit::actionsForTargetForControlEvent(*button, nullptr, 0), std::nullopt);
  EXPECT_TRUE(shimkit::allTargets(*button).empty());

  auto first = std::make_shared<int>(1), second = std::make_shared<int>(2);
  std::vector<std::string> sent;
  shimkit::addTargetActionForControlEvents(
      *button, first, "tapped:", [&](plat::Control &) { sent.push_back("tapped"); }, 1 << 6);
  // The second registration replaces the first although it names another target and other events,
  // since the control has room for a single pair.
  shimkit::addTargetActionForControlEvents(
      *button, second, "pressed:", [&](plat::Control &) { sent.push_back("pressed"); }, 1 << 0);
  // The query names the first target and its events yet gets the second action, so neither
  // argument filters the answer.
  EXPECT_EQ(shimkit::actionsForTargetForControlEvent(*button, first.get(), 1 << 6),
            (std::vector<std::string>{"pressed:"}));
  ASSERT_EQ(shimkit::allTargets(*button).size(), 1u);
  EXPECT_EQ(shimkit::allTargets(*button)[0], std::shared_ptr<void>(second));
  EXPECT_TRUE(button->sendAction());
  EXPECT_EQ(sent, (std::vector<std::string>{"pressed"}));

  // Removing clears both, whatever is named.
  shimkit::removeTargetActionForControlEvents(*button, first.get(), "other:", 0);
  EXPECT_EQ(shimkit::actionsForTargetForControlEvent(*button, nullptr, 0), std::nullopt);
  EXPECT_TRUE(shimkit::allTargets(*button).empty());
  EXPECT_FALSE(button->sendAction());
}

TEST_F(CategoriesTest, TheActivityIndicatorSpinsInItsFixedFrame) {
  // The style number has no influence: each value, 100 included, gives the same spinner in the
  // same frame.
  for (long style : {0L, 2L, 100L}) {
    auto indicator = shimkit::initWithActivityIndicatorStyle(style);
    EXPECT_EQ(indicator->frame(), (plat::Rect{20, 20, 30, 30}));
    EXPECT_EQ(indicator->style(), plat::ProgressIndicator::Style::Spinning);
    shimkit::startAnimating(*indicator);
    EXPECT_TRUE(indicator->isAnimating());
    shimkit::stopAnimating(*indicator);
    EXPECT_FALSE(indicator->isAnimating());
  }
}

TEST_F(CategoriesTest, ARowIndexPathHoldsTheRow) {
  const struct { long row, section; } cases[] = {{4, 0}, {0, 3}, {-1, 0}, {1L << 40, 9}};
  for (const auto &c : cases) {
    NSIndexPath path = NSIndexPath::indexPathForRow(c.row, c.section);
    EXPECT_EQ(path.row(), c.row);
    // The path stores one number, the row; the section is dropped. Rows are not checked, so -1 and
    // a value beyond 32 bits come back as given.
    EXPECT_EQ(path.length(), 1u);
  }
  // Since the section is not kept, paths for the same row in different sections are equal and
  // cannot be told apart.
  EXPECT_EQ(NSIndexPath::indexPathForRow(4, 0), NSIndexPath::indexPathForRow(4, 7));
}

} // namespace
