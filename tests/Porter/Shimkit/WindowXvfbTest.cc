// Shimkit's views in a real GTK window, in a program linked as the
// application is: Shimkit and the GTK host, whose platform calls land in
// Shimkit's copy of the platform. Run under Xvfb by ctest at GDK_SCALE 1 and
// 2 with GDK_CORE_DEVICE_EVENTS=1: a tree of views with a transformed subview
// and an image view paused mid-animation shows exactly its headless
// composite, and a click injected through GDK reaches the touch methods of a
// view that forwards mouse events as the player's views do, at the right
// location. A text field takes keys typed through GDK into its widget,
// through its delegate's callbacks; a secure one shows the same bullets
// whatever its text and copies none of it out; a selected button shows its
// selected title as headless. A web view loads a local page and answers its
// title; beside it a video controller paused at 1 s with its controls on
// shows as headless outside the page's widget. Turns of the loop bound every wait (a hang
// guard, not a time).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MediaFixtures.h"
#include "Porter/Shimkit/AVPlayerViewController.h"
#include "Porter/Shimkit/UIButton.h"
#include "Porter/Shimkit/UIImageView.h"
#include "Porter/Shimkit/UITextField.h"
#include "Porter/Shimkit/UIView.h"
#include "Porter/Shimkit/UIWebView.h"
#include "ShimkitPlatform.h"
#include "ShownWindow.h"
#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkEditorPeer.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/media/MediaPlayer.h"
#include "platform/view/Slider.h"
#include "platform/view/Window.h"

namespace {

using namespace plat;

std::string objectFileOf(const void *address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

using shimkittest::RealPlatform;

// Hands presses, drags and releases to its touch methods as one-element
// sets, and notes where each touch lies in itself and in the window.
struct TouchView : UIView {
  using UIView::UIView;
  void mouseDown(const Event &e) override { touchesBegan({&e}, &e); }
  void mouseDragged(const Event &e) override { touchesMoved({&e}, &e); }
  void mouseUp(const Event &e) override { touchesEnded({&e}, &e); }
  void touchesBegan(const UITouchSet &touches, const Event *event) override {
    note("began", touches);
    UIView::touchesBegan(touches, event);
  }
  void touchesEnded(const UITouchSet &touches, const Event *event) override {
    note("ended", touches);
    UIView::touchesEnded(touches, event);
  }
  void note(const char *what, const UITouchSet &touches) {
    for (const UITouch *t : touches) {
      Point in = shimkit::locationInView(*t, this), window = shimkit::locationInView(*t, nullptr);
      log.push_back(std::string(what) + " " + std::to_string(in.x) + " " + std::to_string(in.y) + " in window " +
                    std::to_string(window.x) + " " + std::to_string(window.y));
    }
  }
  std::vector<std::string> log;
};

class ShimkitWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window = Window::create({240, 160});
    root = UIView::create({0, 0, 240, 160});
    root->setBackgroundColor(UIColor::white());
    window->setContentView(root);
    shown = std::make_unique<shimkittest::ShownWindow>(window);
    host = shown->host.get();
    ASSERT_TRUE(shown->painted);
  }
  void TearDown() override { shown.reset(); }

  RealPlatform platform;
  std::shared_ptr<Window> window;
  std::shared_ptr<UIView> root;
  std::unique_ptr<shimkittest::ShownWindow> shown;
  GtkViewHost *host = nullptr;
};

TEST_F(ShimkitWindowTest, TheHostUsesShimkitsPlatform) {
  const std::string library = objectFileOf(reinterpret_cast<const void *>(&shimkit::layerTransform));
  EXPECT_NE(library.find("libShimkit.so"), std::string::npos) << library;
  EXPECT_EQ(objectFileOf(reinterpret_cast<const void *>(&MainLoop::main)), library);
  EXPECT_EQ(objectFileOf(reinterpret_cast<const void *>(&Window::keyWindow)), library);
  // The host's own code is this program's.
  EXPECT_NE(objectFileOf(reinterpret_cast<const void *>(&windowcheck::readBack)), library);
}

TEST_F(ShimkitWindowTest, ATransformedViewAndAPausedImageViewShowAsHeadless) {
  auto card = UIView::create({30, 20, 80, 50});
  card->setBackgroundColor(UIColor::rgb(0.2, 0.5, 0.8));
  card->setAnchorPoint({0.5, 0.5});
  card->setTransform(AffineTransform::rotation(0.35).then(AffineTransform::scaling(1.2, 0.9)));
  card->setAlpha(0.8);
  auto inner = UIView::create({10, 10, 30, 20});
  inner->setBackgroundColor(UIColor::rgb(0.9, 0.3, 0.1));
  card->addSubview(inner);
  root->addSubview(card);

  auto frames = UIImageView::create(shimkittest::solidImage(UIColor::white(), 20, 10));
  frames->setFrame({140, 40, 80, 80});
  frames->setAnimationImages({shimkittest::solidImage(UIColor::rgb(1, 0, 0), 20, 10),
                              shimkittest::solidImage(UIColor::rgb(0, 0.6, 0), 20, 10),
                              shimkittest::solidImage(UIColor::rgb(0, 0, 1), 20, 10)});
  frames->setAnimationDuration(0.9);
  frames->setAnimationRepeatCount(2147483647);
  root->addSubview(frames);
  frames->startAnimating();
  // Paused 0.45 s into the animation, as the GIF view pauses: the second frame.
  Layer &layer = *frames->layer();
  const double begin = layer.animationForKey(UIImageView::animationKey)->beginTime();
  layer.setSpeed(0);
  layer.setTimeOffset(begin + 0.45);

  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ImageRef seen = windowcheck::readBack(host->widget());
  ImageRef expected = Compositor::snapshot(*root->layer(), {240, 160}, host->scale());
  ASSERT_TRUE(seen && expected);
  const int s = host->scale();
  EXPECT_EQ(expected->pixel(180 * s, 80 * s) & 0xffffff, 0x009900u); // the second frame
  windowcheck::Difference d = windowcheck::compare(*expected, *seen);
  EXPECT_TRUE(d.sameSize);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";
}

TEST_F(ShimkitWindowTest, AClickReachesTouchesBeganAtItsLocation) {
  auto holder = UIView::create({20, 30, 200, 100});
  root->addSubview(holder);
  auto touch = std::make_shared<TouchView>(Rect{40, 10, 100, 60});
  touch->setBackgroundColor(UIColor::rgb(0.3, 0.6, 0.9));
  holder->addSubview(touch);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ASSERT_TRUE(windowcheck::press(host->drawingArea(), {75, 55}));
  ASSERT_TRUE(windowcheck::press(host->drawingArea(), {75, 55}, 1, false));
  ASSERT_TRUE(windowcheck::runUntil([&] { return touch->log.size() >= 2; }));
  EXPECT_EQ(touch->log, (std::vector<std::string>{"began 15.000000 15.000000 in window 75.000000 55.000000",
                                                  "ended 15.000000 15.000000 in window 75.000000 55.000000"}));
}

// Notes the field callbacks; refuses the digit 7.
struct TypedLog : UITextFieldDelegate {
  bool textFieldShouldBeginEditing(UITextField &) override { return note("begin"); }
  bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &, plat::TextRange r,
                                                               const std::string &s) override {
    note("change " + std::to_string(r.location) + "+" + std::to_string(r.length) + " '" + s + "'");
    return s != "7";
  }
  bool textFieldShouldEndEditing(UITextField &) override { return note("end"); }
  bool textFieldShouldReturn(UITextField &) override { return note("return"); }
  bool note(const std::string &what) {
    calls.push_back(what);
    return true;
  }
  std::vector<std::string> calls;
};

TEST_F(ShimkitWindowTest, KeysTypedIntoATextFieldReachItsDelegateAndItsText) {
  auto field = UITextField::create({20, 20, 160, 24});
  auto typed = std::make_shared<TypedLog>();
  field->setDelegate(typed);
  field->setText("old");
  root->addSubview(field);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  auto *peer = dynamic_cast<GtkEditorPeer *>(field->peer());
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->widgetText(), "old"); // the field's text, not a placeholder
  field->setText(std::nullopt);
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_has_focus(peer->widget()) != 0; }));
  for (unsigned k : {unsigned(GDK_KEY_a), unsigned(GDK_KEY_7), unsigned(GDK_KEY_b), unsigned(GDK_KEY_c)})
    ASSERT_TRUE(windowcheck::key(host->drawingArea(), k));
  ASSERT_TRUE(windowcheck::runUntil([&] { return field->getText() == "abc"; })) << field->getText();
  EXPECT_EQ(peer->widgetText(), "abc");
  ASSERT_TRUE(windowcheck::key(host->drawingArea(), GDK_KEY_Return));
  ASSERT_TRUE(windowcheck::runUntil([&] { return !field->isEditing(); }));
  EXPECT_EQ(field->getText(), "abc");
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_EQ(typed->calls, (std::vector<std::string>{"begin", "change 0+0 'a'", "change 1+0 '7'", "change 1+0 'b'",
                                                    "change 2+0 'c'", "return", "end"}));
}

TEST_F(ShimkitWindowTest, ASecureFieldShowsOnlyBulletsAndCopiesNothing) {
  auto field = UITextField::create({20, 20, 160, 24});
  field->setSecureTextEntry(true);
  field->setText("hunter2");
  root->addSubview(field);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  auto *peer = dynamic_cast<GtkEditorPeer *>(field->peer());
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_get_mapped(peer->widget()) != 0; }));
  EXPECT_FALSE(peer->showsCharacters());
  // The field is all that changes in the window; its widget draws on its
  // own, so the window is read until two reads agree.
  auto fieldPixels = [&]() -> ImageRef {
    ImageRef last;
    for (int i = 0; i < 50; ++i) {
      gtk_widget_queue_draw(shown->top);
      EXPECT_TRUE(windowcheck::runUntilPainted(*host));
      ImageRef now = windowcheck::readBack(host->widget());
      if (now && last && windowcheck::compare(*now, *last).pixels == 0) return now;
      last = now;
    }
    return nullptr;
  };
  // Two secrets of seven characters look the same; the text itself does not.
  ImageRef one = fieldPixels();
  field->setText("letmein");
  ImageRef other = fieldPixels();
  ASSERT_TRUE(one && other);
  EXPECT_EQ(windowcheck::compare(*one, *other).pixels, 0);

  // Copying all of it leaves the clipboard as it was.
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  auto copied = [&] {
    gtk_clipboard_set_text(clipboard, "before", -1);
    gtk_editable_select_region(GTK_EDITABLE(peer->widget()), 0, -1);
    g_signal_emit_by_name(peer->widget(), "copy-clipboard");
    gchar *t = gtk_clipboard_wait_for_text(clipboard);
    std::string got = t ? t : "";
    g_free(t);
    return got;
  };
  EXPECT_EQ(copied(), "before");
  field->setSecureTextEntry(false);
  ImageRef plain = fieldPixels();
  ASSERT_TRUE(plain);
  EXPECT_GT(windowcheck::compare(*other, *plain).pixels, 0);
  EXPECT_EQ(copied(), "letmein"); // the same steps copy a plain field's text
}

TEST_F(ShimkitWindowTest, ASelectedButtonShowsItsSelectedTitleAsHeadless) {
  auto button = UIButton::buttonWithType(0);
  button->setFrame({40, 40, 120, 40});
  button->setTitleForState("Pause", UIButton::stateSelected);
  button->setTitleForState("Play", UIButton::stateNormal);
  root->addSubview(button);
  ImageRef unselected = Compositor::snapshot(*root->layer(), {240, 160}, host->scale());
  button->setSelected(true);
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ImageRef seen = windowcheck::readBack(host->widget());
  ImageRef expected = Compositor::snapshot(*root->layer(), {240, 160}, host->scale());
  ASSERT_TRUE(seen && expected && unselected);
  EXPECT_GT(windowcheck::compare(*expected, *unselected).pixels, 0); // the titles differ on screen
  windowcheck::Difference d = windowcheck::compare(*expected, *seen);
  EXPECT_TRUE(d.sameSize);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";
}

TEST_F(ShimkitWindowTest, AWebPageAndAPausedVideoWithControlsShowAsHeadlessBesideThePage) {
  zztest::TempDir files;
  const std::string video = files.file("colours.webm");
  ASSERT_EQ(zztest::writeColourVideo(video, {}), ""); // blue from 1 s
  files.write("site/index.html", "<html><head><title>A local page</title></head><body>Hello</body></html>");

  auto web = UIWebView::create({8, 8, 100, 60});
  int loads = 0;
  web->onLoad = [&] { ++loads; };
  root->addSubview(web);
  ASSERT_TRUE(web->loadFileURL("file://" + files.file("site/index.html"), files.file("site")));
  ASSERT_TRUE(windowcheck::runUntil([&] { return loads == 1; }));
  // The call does not wait; a later one finds the answer.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), std::nullopt);
  ASSERT_TRUE(windowcheck::runUntil(
      [&] { return web->stringByEvaluatingJavaScriptFromString(std::nullopt) == "A local page"; }));
  // The title reaches the view by its own signal, which may come after the script's answer.
  EXPECT_TRUE(windowcheck::runUntil([&] { return web->title() == "A local page"; })) << web->title();

  auto controller = AVPlayerViewController::create();
  auto player = MediaPlayer::create(MediaSource::fromURL(video));
  ASSERT_TRUE(player);
  controller->setPlayer(player);
  std::shared_ptr<View> view = controller->view();
  view->setFrame({112, 16, 120, 128});
  root->addSubview(view);
  controller->setShowsPlaybackControls(true);
  std::shared_ptr<AVideoPlayerView> playerView = controller->playerView();
  ASSERT_TRUE(windowcheck::runUntil([&] { return player->isReady(); }));
  // The real backing's engine came from the program's media module.
  std::ifstream mapsFile("/proc/self/maps");
  const std::string maps((std::istreambuf_iterator<char>(mapsFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(maps.find("/zezevo-media.so"), std::string::npos);
  player->setCurrentTime(1.0);
  ASSERT_TRUE(windowcheck::runUntil([&] {
    ImageRef f = playerView->currentFrame();
    return f && (f->pixel(32, 24) & 0xff) > 200;
  }));
  // The transport has read the position back.
  ASSERT_TRUE(windowcheck::runUntil(
      [&] { return !playerView->transport()->isHidden() && playerView->positionSlider()->doubleValue() > 0.9; }));
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ImageRef seen = windowcheck::readBack(host->widget());
  ImageRef expected = Compositor::snapshot(*root->layer(), {240, 160}, host->scale());
  ASSERT_TRUE(seen && expected);
  const int s = host->scale();
  // Blue above the transport, the transport darker at the bottom.
  std::uint32_t mid = expected->pixel(172 * s, 60 * s);
  EXPECT_GT(mid & 0xff, 200u);
  EXPECT_LT((mid >> 16) & 0xff, 60u);
  EXPECT_NE(expected->pixel(172 * s, 140 * s), mid);
  windowcheck::Difference d = windowcheck::compare(*expected, *seen, 8 * s, 8 * s, 100 * s, 60 * s);
  EXPECT_TRUE(d.sameSize);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";
}

} // namespace
