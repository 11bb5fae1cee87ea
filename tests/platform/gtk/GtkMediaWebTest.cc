// The player view and the web view in a real GTK window (under Xvfb, at
// GDK_SCALE 1 and 2): a player view paused at 1 s shows the window the same
// pixels as its headless snapshot; a WebKitGTK page loads from its folder,
// answers its title through a script, is refused a link out of the folder
// and a window, and its widget sits at the view's rectangle. Turns of the
// loop bound every wait (a hang guard, not a time).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "MediaFixtures.h"
#include "PlatformFixture.h"
#include "platform/gtk/GtkNativePeer.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/media/GstMediaEngine.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerView.h"
#include "platform/web/WebView.h"

using namespace plat;

namespace {

class GtkMediaWebTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window = Window::create({200, 120});
    window->contentView()->layer()->setBackgroundColor(Color::white());
    shown = std::make_unique<windowcheck::ShownWindow>(window);
    host = &shown->host();
    ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  }
  void TearDown() override {
    if (window) window->setContentView(View::create());
    shown.reset();
  }

  zztest::PlatformFixture platform{Options::Backing::Real};
  zztest::TempDir temp;
  std::shared_ptr<Window> window;
  std::unique_ptr<windowcheck::ShownWindow> shown;
  GtkViewHost *host = nullptr;
};

TEST_F(GtkMediaWebTest, APausedPlayerViewShowsItsSnapshotInTheWindow) {
  GstMediaEngine::Options o;
  o.realTime = false;
  MediaEngine::install(GstMediaEngine::create(o));
  std::string path = temp.file("colours.webm");
  ASSERT_EQ(zztest::writeColourVideo(path, {}), "");
  auto player = MediaPlayer::create(MediaSource::fromURL(path));
  auto view = PlayerView::create({20, 10, 128, 96});
  view->setPlayer(player);
  window->contentView()->addSubview(view);
  ASSERT_TRUE(windowcheck::runUntil([&] { return player->isReady(); }));
  player->setCurrentTime(1.0);
  ASSERT_TRUE(windowcheck::runUntil(
      [&] { return view->currentFrame() && (view->currentFrame()->pixel(32, 24) & 0xff) > 200; }));
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  ImageRef shown = windowcheck::readBack(host->widget());
  ImageRef expected = Compositor::snapshot(*window->contentView()->layer(), {200, 120}, host->scale());
  ASSERT_TRUE(shown && expected);
  windowcheck::Difference d = windowcheck::compare(*expected, *shown);
  EXPECT_TRUE(d.sameSize);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";
  // The second colour fills the view.
  std::uint32_t mid = shown->pixel(84 * host->scale(), 58 * host->scale());
  EXPECT_GT(mid & 0xff, 200u);
  EXPECT_LT((mid >> 16) & 0xff, 60u);
}

TEST_F(GtkMediaWebTest, AWebKitPageKeepsToItsFolder) {
  GtkWebEngine::install();
  temp.write("site/index.html", "<html><head><title>Index</title></head><body>"
                                "<a id=out href=\"../outside.html\">out</a></body></html>");
  temp.write("outside.html", "<title>Outside</title>");
  auto view = WebView::create({30, 20, 140, 80});
  int loads = 0;
  std::vector<std::string> refused;
  view->onLoad = [&] { ++loads; };
  view->onRefused = [&](const std::string &u) { refused.push_back(u); };
  window->contentView()->addSubview(view);
  ASSERT_TRUE(view->loadFileURL("file://" + temp.file("site/index.html"), temp.file("site")));
  ASSERT_TRUE(windowcheck::runUntil([&] { return loads == 1; }));

  std::vector<ScriptResult> titles;
  view->evaluateJavaScript("document.title", [&](const ScriptResult &r) { titles.push_back(r); });
  ASSERT_TRUE(windowcheck::runUntil([&] { return !titles.empty(); }));
  ASSERT_TRUE(titles[0].ok) << titles[0].error;
  EXPECT_EQ(titles[0].value, "Index");

  // A link out of the folder, then a window: both refused, the page stays.
  std::vector<ScriptResult> clicks;
  view->evaluateJavaScript("document.getElementById('out').click(); 1",
                           [&](const ScriptResult &r) { clicks.push_back(r); });
  ASSERT_TRUE(windowcheck::runUntil([&] { return !refused.empty(); }));
  EXPECT_EQ(refused[0], "file://" + temp.file("outside.html"));
  view->evaluateJavaScript("window.open('index.html') === null", [&](const ScriptResult &r) { clicks.push_back(r); });
  ASSERT_TRUE(windowcheck::runUntil([&] { return clicks.size() == 2; }));
  EXPECT_EQ(clicks[1].value, "true");
  EXPECT_EQ(loads, 1);
  // The title comes by its own signal, which may follow the scripts' answers.
  EXPECT_TRUE(windowcheck::runUntil([&] { return view->title() == "Index"; })) << view->title();
  EXPECT_EQ(view->url(), "file://" + temp.file("site/index.html"));

  // A throwing script completes once, with an error.
  std::vector<ScriptResult> thrown;
  view->evaluateJavaScript("throw new Error('boom')", [&](const ScriptResult &r) { thrown.push_back(r); });
  view->evaluateJavaScript("2", [&](const ScriptResult &r) { thrown.push_back(r); });
  ASSERT_TRUE(windowcheck::runUntil([&] { return thrown.size() >= 2; }));
  ASSERT_EQ(thrown.size(), 2u);
  EXPECT_EQ(thrown[1].value, "2");
  EXPECT_FALSE(thrown[0].ok);

  // The widget sits at the view's rectangle.
  ASSERT_TRUE(windowcheck::runUntilPainted(*host));
  auto *peer = dynamic_cast<GtkNativePeer *>(view->peer());
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->x(), 30);
  EXPECT_EQ(peer->y(), 20);
  EXPECT_EQ(peer->width(), 140);
  EXPECT_EQ(peer->height(), 80);
  GtkAllocation a;
  gtk_widget_get_allocation(peer->widget(), &a);
  EXPECT_EQ(a.x, 30);
  EXPECT_EQ(a.y, 20);
  EXPECT_EQ(a.width, 140);
  EXPECT_EQ(a.height, 80);
}

} // namespace
