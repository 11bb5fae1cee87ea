// A window of views in a real GTK window (run under Xvfb by ctest, at
// GDK_SCALE 1 and 2, with GDK_CORE_DEVICE_EVENTS=1): presses, releases,
// wheel steps and keys injected through GDK's test functions reach the right
// view at the right point; drags, smooth scrolling and pinches built in the
// process reach the pressed view and the scroll view; an editor's widget
// sits at the rectangle its view is shown at, with its font scaled, and
// takes typing through the model; outside it the window equals the headless
// snapshot. Turns of the loop bound every wait (a hang guard, not a time).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "PlatformFixture.h"
#include "ViewRecorder.h"
#include "platform/gtk/GtkEditorPeer.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/view/ScrollView.h"
#include "platform/view/TextField.h"
#include "platform/view/TextView.h"

using namespace plat;

namespace {

using Log = zztest::EventLog;

std::shared_ptr<zztest::ViewRecorder> recorder(std::string name, Rect frame, Log &log) {
  auto r = std::make_shared<zztest::ViewRecorder>(std::move(name), frame, log);
  r->layer()->setBackgroundColor(Color::rgb(0.3, 0.6, 0.9));
  r->accepts = true;
  return r;
}

class GtkWindowHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window = Window::create({300, 200});
    window->contentView()->layer()->setBackgroundColor(Color::white());
    shown = std::make_unique<windowcheck::ShownWindow>(window);
    host = &shown->host();
    ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  }
  void TearDown() override { shown.reset(); }
  bool waitFor(std::size_t lines) {
    return windowcheck::runUntil([&] { return log.size() >= lines; });
  }
  GtkWidget *area() const { return host->drawingArea(); }

  zztest::PlatformFixture platform{Options::Backing::Real};
  Log log;
  std::shared_ptr<Window> window;
  std::unique_ptr<windowcheck::ShownWindow> shown;
  GtkViewHost *host = nullptr;
};

TEST_F(GtkWindowHostTest, InjectedPressesWheelStepsAndKeysReachTheRightView) {
  auto a = recorder("a", Rect{50, 40, 100, 80}, log);
  auto b = recorder("b", Rect{20, 20, 40, 40}, log);
  window->contentView()->addSubview(a);
  a->addSubview(b);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ASSERT_TRUE(windowcheck::press(area(), {60, 50}));
  ASSERT_TRUE(windowcheck::press(area(), {60, 50}, 1, false));
  ASSERT_TRUE(waitFor(2));
  ASSERT_TRUE(windowcheck::press(area(), {90, 80}, 3));
  ASSERT_TRUE(windowcheck::press(area(), {90, 80}, 3, false));
  ASSERT_TRUE(waitFor(4));
  ASSERT_TRUE(windowcheck::wheelStep(area(), {140, 100}, false));
  ASSERT_TRUE(waitFor(5));
  // The right press made b the first responder: keys go there.
  ASSERT_TRUE(windowcheck::key(area(), GDK_KEY_q));
  ASSERT_TRUE(waitFor(6));
  EXPECT_EQ(log, (Log{"a down (10, 10)", "a up (10, 10)", "b rdown (20, 20)", "b rup (20, 20)",
                      "a wheel (90, 60) 0 -1 lines", "a key q"}));
}

TEST_F(GtkWindowHostTest, DragsSmoothScrollingAndPinchesBuiltInTheProcess) {
  auto a = recorder("a", Rect{10, 10, 60, 60}, log);
  window->contentView()->addSubview(a);
  auto scroll = ScrollView::create({100, 0, 200, 200});
  scroll->setAllowsMagnification(true);
  scroll->setDocumentView(View::create({0, 0, 1000, 1000}));
  window->contentView()->addSubview(scroll);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ASSERT_TRUE(windowcheck::press(area(), {20, 20}));
  ASSERT_TRUE(waitFor(1));
  // The pointer leaves the view with the button held: the view keeps it.
  ASSERT_TRUE(windowcheck::motion(area(), {40, 30}, GDK_BUTTON1_MASK));
  ASSERT_TRUE(windowcheck::motion(area(), {250, 150}, GDK_BUTTON1_MASK));
  ASSERT_TRUE(windowcheck::press(area(), {250, 150}, 1, false));
  ASSERT_TRUE(waitFor(4));
  EXPECT_EQ(log, (Log{"a down (10, 10)", "a drag (30, 20)", "a drag (240, 140)", "a up (240, 140)"}));

  // GDK's smooth units: 1 is a wheel notch's worth.
  ASSERT_TRUE(windowcheck::smoothScroll(area(), {200, 100}, 0, 25 / ScrollView::lineScroll));
  EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 25}));
  ASSERT_TRUE(windowcheck::pinch(area(), {200, 100}, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1));
  ASSERT_TRUE(windowcheck::pinch(area(), {200, 100}, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1.5));
  ASSERT_TRUE(windowcheck::pinch(area(), {200, 100}, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 2));
  ASSERT_TRUE(windowcheck::pinch(area(), {200, 100}, GDK_TOUCHPAD_GESTURE_PHASE_END, 2));
  EXPECT_DOUBLE_EQ(scroll->magnification(), 2);
  // The document point under the pinch, (100, 125), stays at (200, 100) of the window.
  Point under = scroll->contentView()->convertPointToView({100, 125}, nullptr);
  EXPECT_NEAR(under.x, 200, 1e-9);
  EXPECT_NEAR(under.y, 100, 1e-9);
}

TEST_F(GtkWindowHostTest, AnEditorsWidgetSitsWhereItsViewIsShown) {
  // A form field laid out at twice its size under a scale of one half.
  auto holder = View::create({40, 30, 160, 24});
  holder->layer()->setBackgroundColor(Color::rgb(0.9, 0.9, 0.6));
  window->contentView()->addSubview(holder);
  auto field = TextField::create({-80, -12, 320, 48});
  field->setFont(Font::systemFont(28));
  field->layer()->setAnchorPoint({0.5, 0.5});
  field->layer()->setPosition({80, 12});
  field->layer()->setTransform(AffineTransform::scaling(0.5, 0.5));
  holder->addSubview(field);
  auto marker = View::create({220, 120, 50, 50});
  marker->layer()->setBackgroundColor(Color::rgb(0.8, 0.2, 0.2));
  window->contentView()->addSubview(marker);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  auto *peer = dynamic_cast<GtkEditorPeer *>(field->peer());
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_get_mapped(peer->widget()) != 0; }));
  EXPECT_EQ((Rect{double(peer->x()), double(peer->y()), double(peer->width()), double(peer->height())}),
            (Rect{40, 30, 160, 24}));
  EXPECT_DOUBLE_EQ(peer->fontSize(), 14);
  GtkAllocation shown;
  gtk_widget_get_allocation(peer->widget(), &shown);
  EXPECT_EQ(shown.x, 40);
  EXPECT_EQ(shown.y, 30);
  EXPECT_EQ(shown.width, 160);
  EXPECT_EQ(shown.height, 24);

  // Outside the widget the window shows exactly the headless composite.
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ImageRef seen = windowcheck::readBack(host->widget());
  ImageRef expected = Compositor::snapshot(*window->contentView()->layer(), {300, 200}, host->scale());
  ASSERT_TRUE(seen && expected);
  int s = host->scale();
  windowcheck::Difference d = windowcheck::compare(*expected, *seen, 40 * s, 30 * s, 160 * s, 24 * s);
  EXPECT_TRUE(d.sameSize);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";

  // Typing goes to the widget and through the model; a refused change stays out.
  struct NoDigits : EditorDelegate {
    bool editorShouldChangeText(Editor &, TextRange, const std::string &t) override {
      return t.find_first_of("0123456789") == std::string::npos;
    }
  };
  auto noDigits = std::make_shared<NoDigits>();
  field->setDelegate(noDigits);
  ASSERT_TRUE(window->makeFirstResponder(field.get()));
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_has_focus(peer->widget()) != 0; }));
  for (unsigned k : {unsigned(GDK_KEY_h), unsigned(GDK_KEY_7), unsigned(GDK_KEY_i)})
    ASSERT_TRUE(windowcheck::key(area(), k));
  ASSERT_TRUE(windowcheck::runUntil([&] { return field->text() == "hi"; })) << field->text();
  EXPECT_EQ(peer->widgetText(), "hi");
  // Return ends editing in a single-line field.
  ASSERT_TRUE(windowcheck::key(area(), GDK_KEY_Return));
  ASSERT_TRUE(windowcheck::runUntil([&] { return !field->isEditing(); }));
  // A secure field's widget shows none of its characters.
  field->setSecure(true);
  EXPECT_FALSE(peer->showsCharacters());
}

TEST_F(GtkWindowHostTest, AViewThatStaysAboveCoversAnEditorsWidgetAndTakesItsClicks) {
  auto field = TextField::create({40, 30, 160, 24});
  window->contentView()->addSubview(field);
  auto close = recorder("close", Rect{150, 25, 30, 30}, log);
  close->setStaysAboveNativeViews(true);
  window->contentView()->addSubview(close);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  auto *peer = dynamic_cast<GtkEditorPeer *>(field->peer());
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_get_mapped(peer->widget()) != 0; }));
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));

  // Over the widget the view shows as headless; outside the widget all does.
  ImageRef seen = windowcheck::readBack(host->widget());
  ImageRef expected = Compositor::snapshot(*window->contentView()->layer(), {300, 200}, host->scale());
  ASSERT_TRUE(seen && expected);
  int s = host->scale();
  windowcheck::Difference outside = windowcheck::compare(*expected, *seen, 40 * s, 30 * s, 160 * s, 24 * s);
  EXPECT_TRUE(outside.sameSize);
  EXPECT_EQ(outside.pixels, 0) << "up to " << outside.largest << " levels";
  for (int y = 25 * s; y < 55 * s; ++y)
    for (int x = 150 * s; x < 180 * s; ++x)
      ASSERT_EQ(seen->pixel(x, y) & 0xffffff, expected->pixel(x, y) & 0xffffff) << x << ", " << y;

  // A press over the widget where the view is reaches the view; beside it, the widget.
  ASSERT_TRUE(windowcheck::press(area(), {165, 40}));
  ASSERT_TRUE(windowcheck::press(area(), {165, 40}, 1, false));
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(log, (Log{"close down (15, 15)", "close up (15, 15)"}));
  EXPECT_FALSE(field->isEditing());
  ASSERT_TRUE(windowcheck::press(area(), {60, 40}));
  ASSERT_TRUE(windowcheck::press(area(), {60, 40}, 1, false));
  ASSERT_TRUE(windowcheck::runUntil([&] { return field->isEditing(); }));
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(GtkWindowHostTest, AMultiLineEditorsWidgetTakesReturnAsALineBreak) {
  auto notes = TextView::create({20, 20, 200, 120});
  window->contentView()->addSubview(notes);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  auto *peer = dynamic_cast<GtkEditorPeer *>(notes->peer());
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(GTK_IS_TEXT_VIEW(peer->widget()));
  ASSERT_TRUE(window->makeFirstResponder(notes.get()));
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_has_focus(peer->widget()) != 0; }));
  for (unsigned k : {unsigned(GDK_KEY_a), unsigned(GDK_KEY_Return), unsigned(GDK_KEY_b)})
    ASSERT_TRUE(windowcheck::key(area(), k));
  ASSERT_TRUE(windowcheck::runUntil([&] { return notes->text() == "a\nb"; })) << notes->text();
  EXPECT_EQ(peer->widgetText(), "a\nb");
  EXPECT_TRUE(notes->isEditing());
  // Resigning ends editing and hands the keys back to the window.
  ASSERT_TRUE(window->makeFirstResponder(nullptr));
  EXPECT_FALSE(notes->isEditing());
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_has_focus(area()) != 0; }));
}

} // namespace
