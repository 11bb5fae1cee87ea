// Events through a window on the headless host: who gets a press, a drag, a
// release, a wheel step, a pinch and a key, the responder chain, the first
// responder, key and full-screen status, and a window that sees every event
// first.
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "ViewRecorder.h"
#include "platform/base/Log.h"
#include "platform/base/VirtualClock.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/ViewController.h"
#include "platform/view/WindowController.h"

using namespace plat;

namespace {

using Log = zztest::EventLog;
using Recorder = zztest::ViewRecorder;

// A window that notes every event before the usual routing.
class WatchingWindow : public Window {
public:
  WatchingWindow(Size size, Log &log) : Window(size), log(log) {}
  void sendEvent(const Event &e) override {
    log.push_back("window sees " + std::to_string(int(e.type())));
    if (!swallowKeys || !e.isKey()) Window::sendEvent(e);
  }
  bool swallowKeys = false;

private:
  Log &log;
};

class EventTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = std::make_shared<WatchingWindow>(Size{300, 200}, log);
    peer = std::make_unique<HeadlessWindowPeer>(window, Size{300, 200});
    a = std::make_shared<Recorder>("a", Rect{10, 10, 100, 100}, log);
    b = std::make_shared<Recorder>("b", Rect{20, 20, 50, 50}, log);
    window->contentView()->addSubview(a);
    a->addSubview(b);
  }
  // Without the window's own lines.
  Log viewLines() const {
    Log out;
    for (const auto &l : log)
      if (l.rfind("window", 0) != 0) out.push_back(l);
    return out;
  }

  zztest::PlatformFixture platform;
  Log log;
  std::shared_ptr<WatchingWindow> window;
  std::unique_ptr<HeadlessWindowPeer> peer;
  std::shared_ptr<Recorder> a, b;
};

TEST_F(EventTest, APressKeepsTheMouseUntilItsReleaseWherever_ItGoes) {
  peer->drag({35, 35}, {250, 180}, 2);
  EXPECT_EQ(viewLines(), (Log{"b down (5, 5)", "b drag (112.5, 77.5)", "b drag (220, 150)", "b up (220, 150)"}));
  log.clear();
  peer->click({15, 15}, 0, 2);
  EXPECT_EQ(viewLines(), (Log{"a down (5, 5) x2", "a up (5, 5) x2"}));
  log.clear();
  // Outside every view but the content view, which does not take mouse events: nobody.
  peer->click({250, 150});
  peer->mouseDragged({10, 10});
  peer->mouseUp({10, 10});
  EXPECT_EQ(viewLines(), Log{});
}

TEST_F(EventTest, ThePressedViewRemovedBeforeTheReleaseGetsNoMore) {
  LogCapture messages;
  peer->mouseDown({35, 35});
  b->removeFromSuperview();
  peer->mouseDragged({40, 40});
  peer->mouseUp({40, 40});
  EXPECT_EQ(viewLines(), Log{"b down (5, 5)"});
  EXPECT_TRUE(messages.contains("pressed view left the window"));
  // Gone altogether: the same.
  log.clear();
  peer->mouseDown({15, 15});
  a->removeFromSuperview();
  a.reset();
  b.reset();
  peer->mouseUp({15, 15});
  EXPECT_EQ(viewLines(), Log{"a down (5, 5)"});
  EXPECT_EQ(window->mouseView(), nullptr);
}

// Removes itself from the window while it handles an event, when nothing but
// the tree holds it.
class SelfRemover : public Recorder {
public:
  using Recorder::Recorder;
  void mouseDown(const Event &e) override { Recorder::mouseDown(e), removeFromSuperview(); }
  void scrollWheel(const Event &e) override { Recorder::scrollWheel(e), removeFromSuperview(); }
  void keyDown(const Event &e) override { Recorder::keyDown(e), removeFromSuperview(); }
  bool acceptsFirstResponder() const override { return true; }
};

TEST_F(EventTest, AViewMayRemoveItselfWhileItHandlesAnEvent) {
  std::weak_ptr<SelfRemover> gone;
  auto place = [&] {
    auto v = std::make_shared<SelfRemover>("c", Rect{150, 10, 50, 50}, log);
    window->contentView()->addSubview(v);
    gone = v;
  };
  place();
  peer->drag({160, 20}, {170, 30}, 1);
  EXPECT_TRUE(gone.expired());
  place();
  peer->wheel({160, 20}, 0, 1);
  EXPECT_TRUE(gone.expired());
  place();
  ASSERT_TRUE(window->makeFirstResponder(gone.lock().get()));
  peer->key("k");
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(viewLines(), (Log{"c down (10, 10)", "c wheel (10, 10) 0 1 lines", "c key k"}));
}

TEST_F(EventTest, WheelAndPinchGoToTheViewUnderThemAndClimb) {
  b->passWheel = true;
  peer->wheel({40, 40}, 0, -2);
  peer->pinch({40, 40}, 0.5);
  EXPECT_EQ(viewLines(), (Log{"a wheel (30, 30) 0 -2 lines", "b pinch (10, 10)"}));
  log.clear();
  peer->click({40, 40}, 1);
  EXPECT_EQ(viewLines(), (Log{"b rdown (10, 10)", "b rup (10, 10)"}));
}

TEST_F(EventTest, KeysGoToTheFirstResponderThenUpTheChain) {
  peer->key("x"); // no first responder: the window, which drops it
  EXPECT_EQ(viewLines(), Log{});
  b->accepts = true;
  peer->click({30, 30}); // a press makes a willing view the first responder
  EXPECT_EQ(window->firstResponder(), b.get());
  log.clear();
  peer->key("y");
  b->passKeys = true;
  peer->key("z");
  EXPECT_EQ(viewLines(), (Log{"b key y", "a key z"}));
  // The window saw every event first; one that swallows keys stops them.
  log.clear();
  window->swallowKeys = true;
  peer->key("q");
  EXPECT_EQ(log, (Log{"window sees " + std::to_string(int(EventType::KeyDown)),
                      "window sees " + std::to_string(int(EventType::KeyUp))}));
}

TEST_F(EventTest, TheFirstResponderChangesOnlyWhenBothSidesAgree) {
  EXPECT_TRUE(window->makeFirstResponder(a.get()));
  a->allowResign = false;
  EXPECT_FALSE(window->makeFirstResponder(b.get()));
  EXPECT_EQ(window->firstResponder(), a.get());
  a->allowResign = true;
  b->allowBecome = false;
  EXPECT_FALSE(window->makeFirstResponder(b.get()));
  EXPECT_EQ(window->firstResponder(), nullptr);
  // A view of no window, or of another, cannot become it.
  LogCapture messages;
  auto stray = std::make_shared<Recorder>("s", Rect{}, log);
  EXPECT_FALSE(window->makeFirstResponder(stray.get()));
  // A view leaving the window stops being it without being asked.
  b->allowBecome = true;
  EXPECT_TRUE(window->makeFirstResponder(b.get()));
  b->allowResign = false;
  a->removeFromSuperview();
  EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(EventTest, KeyAndFullScreenStatusAndControllers) {
  auto other = Window::create({10, 10});
  HeadlessWindowPeer otherPeer(other, {10, 10});
  window->makeKeyAndOrderFront();
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(Window::keyWindow(), window);
  EXPECT_TRUE(peer->isOrderedFront());
  other->makeKeyAndOrderFront();
  EXPECT_FALSE(window->isKeyWindow());
  other->close();
  EXPECT_EQ(Window::keyWindow(), nullptr);
  window->toggleFullScreen();
  EXPECT_TRUE(window->isFullScreen());
  window->toggleFullScreen();
  EXPECT_FALSE(window->isFullScreen());

  auto controller = std::make_shared<WindowController>();
  controller->setWindow(window);
  EXPECT_EQ(window->windowController(), controller);
  auto content = std::make_shared<ViewController>();
  controller->setContentViewController(content);
  EXPECT_EQ(controller->contentViewController(), content);
  EXPECT_EQ(window->contentView(), content->view());
  EXPECT_EQ(content->view()->frame(), (Rect{0, 0, 300, 200}));
  controller.reset();
  EXPECT_EQ(window->windowController(), nullptr);
}

TEST_F(EventTest, EventsCarryTheMediaTimeAndTheWindow) {
  struct Stamp : View {
    using View::View;
    void mouseDown(const Event &e) override {
      time = e.timestamp();
      from = e.window().get();
    }
    double time = -1;
    Window *from = nullptr;
  };
  auto s = std::make_shared<Stamp>(Rect{0, 0, 10, 10});
  window->contentView()->addSubview(s);
  Platform::virtualMainLoop()->advanceBy(1.25);
  peer->click({5, 5});
  EXPECT_EQ(s->time, 1.25);
  EXPECT_EQ(s->from, window.get());
}

TEST_F(EventTest, TheContentSizeFollowsThePeer) {
  auto stretchy = std::make_shared<Recorder>("s", Rect{10, 10, 280, 180}, log);
  stretchy->setAutoresizingMask(View::flexibleWidth | View::flexibleHeight);
  window->contentView()->addSubview(stretchy);
  window->setContentSize({400, 300});
  EXPECT_EQ(window->contentView()->frame(), (Rect{0, 0, 400, 300}));
  EXPECT_EQ(stretchy->frame(), (Rect{10, 10, 380, 280}));
  LogCapture messages;
  window->setContentSize({-1, 5});
  EXPECT_EQ(window->contentSize(), (Size{400, 300}));
  EXPECT_TRUE(messages.contains("not usable"));
}

// A view with a text area on its left and a link in its corner; the tool
// changes what the whole view shows.
class Page : public View {
public:
  explicit Page(const Rect &frame) : View(frame) {}
  void resetCursorRects() override {
    ++asked;
    Rect b = bounds();
    if (tool) return addCursorRect(b, *tool);
    addCursorRect({0, 0, b.size.width / 2, b.size.height}, Cursor::IBeam);
    addCursorRect({0, 0, 10, 10}, Cursor::PointingHand); // added last: wins over the text
  }
  std::optional<Cursor> tool;
  int asked = 0;
};

TEST_F(EventTest, TheCursorFollowsTheRectanglesOfTheViewsUnderThePointer) {
  auto page = std::make_shared<Page>(Rect{150, 10, 100, 100});
  window->contentView()->addSubview(page);
  auto inner = std::make_shared<Page>(Rect{60, 60, 30, 30});
  inner->tool = Cursor::Crosshair;
  page->addSubview(inner);
  struct Case {
    Point at;
    Cursor cursor;
  } cases[] = {
      {{155, 15}, Cursor::PointingHand}, {{170, 50}, Cursor::IBeam}, {{230, 50}, Cursor::Arrow},
      {{215, 75}, Cursor::Crosshair},    {{20, 20}, Cursor::Arrow},  {{199, 15}, Cursor::IBeam},
  };
  for (const Case &c : cases) {
    peer->mouseMoved(c.at);
    EXPECT_EQ(peer->cursor(), c.cursor) << c.at.x << " " << c.at.y;
  }
  EXPECT_EQ(page->asked, 1); // asked once, kept
  // A press goes on showing the cursor where it happens.
  peer->click({170, 50});
  EXPECT_EQ(peer->cursor(), Cursor::IBeam);
  // The view changes its mind: invalidated, the cursor under the still pointer changes.
  page->tool = Cursor::OpenHand;
  window->invalidateCursorRectsForView(*page);
  EXPECT_EQ(peer->cursor(), Cursor::OpenHand);
  EXPECT_EQ(page->asked, 2);
  // Moved, it is asked again; hidden, it shows nothing of its own.
  page->setFrame({100, 10, 100, 100});
  peer->mouseMoved({120, 50});
  EXPECT_EQ(page->asked, 3);
  EXPECT_EQ(peer->cursor(), Cursor::OpenHand);
  page->setHidden(true);
  peer->mouseMoved({121, 50});
  EXPECT_EQ(peer->cursor(), Cursor::Arrow);
}

TEST_F(EventTest, MouseEventsCarryTheirPointerKind) {
  std::vector<PointerKind> kinds;
  struct Kinds : View {
    explicit Kinds(std::vector<PointerKind> &k) : View({0, 0, 300, 200}), kinds(k) {}
    void mouseDown(const Event &e) override { kinds.push_back(e.pointerKind()); }
    void mouseDragged(const Event &e) override { kinds.push_back(e.pointerKind()); }
    std::vector<PointerKind> &kinds;
  };
  window->contentView()->addSubview(std::make_shared<Kinds>(kinds));
  peer->click({5, 5});
  peer->setPointerKind(PointerKind::Pen);
  peer->drag({5, 5}, {50, 5}, 1);
  peer->setPointerKind(PointerKind::Eraser);
  peer->click({5, 5});
  peer->setPointerKind(PointerKind::Touchscreen);
  peer->click({5, 5});
  EXPECT_EQ(kinds, (std::vector<PointerKind>{PointerKind::Mouse, PointerKind::Pen, PointerKind::Pen,
                                             PointerKind::Eraser, PointerKind::Touchscreen}));
  EXPECT_EQ(Event().pointerKind(), PointerKind::Mouse);
}

} // namespace
