// The player view and the web view in a real GTK window (under Xvfb, at
// GDK_SCALE 1 and 2): a player view paused at 1 s shows the window the same
// pixels as its headless snapshot; a WebKitGTK page loads from its folder,
// answers its title through a script, is refused a link out of the folder
// and a window, its widget sits at the view's rectangle, and a page of one
// colour is read back from the window in that colour; the web-video view
// plays a video served from loopback, reporting ready and its states, and
// the window shows the video's last frame at the view's rectangle. Turns
// of the loop bound every wait (a hang guard, not a time).
#include <gtest/gtest.h>

#include <array>

#include <gtk/gtk.h>

#include "LoopbackHttpServer.h"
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
#include "platform/web/WebVideoView.h"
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

TEST_F(GtkMediaWebTest, APageOfOneColourIsReadBackFromTheWindowInThatColour) {
  GtkWebEngine::install();
  temp.write("plain/index.html", "<html><body style=\"margin:0;background:#3366cc\"></body></html>");
  auto view = WebView::create({30, 20, 140, 80});
  int loads = 0;
  view->onLoad = [&] { ++loads; };
  window->contentView()->addSubview(view);
  ASSERT_TRUE(view->loadFileURL("file://" + temp.file("plain/index.html"), temp.file("plain")));
  ASSERT_TRUE(windowcheck::runUntil([&] { return loads == 1; }));
  // The page paints after it loads: read back until the widget shows it.
  int s = host->scale();
  auto near = [](std::uint32_t p, std::uint32_t want) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((p >> shift) & 0xff) - int((want >> shift) & 0xff)) > 2) return false;
    return true;
  };
  ImageRef seen;
  ASSERT_TRUE(windowcheck::runUntil(
      [&] {
        seen = windowcheck::readBack(host->widget());
        return seen && near(seen->pixel(100 * s, 60 * s), 0x3366cc);
      },
      20000))
      << std::hex << (seen ? seen->pixel(100 * s, 60 * s) : 0);
  // The whole rectangle, edges in, and nothing of it outside.
  for (Point p : {Point{31, 21}, Point{168, 21}, Point{31, 98}, Point{168, 98}})
    EXPECT_TRUE(near(seen->pixel(int(p.x * s), int(p.y * s)), 0x3366cc)) << p.x << "," << p.y;
  for (Point p : {Point{28, 60}, Point{172, 60}, Point{100, 18}, Point{100, 102}})
    EXPECT_TRUE(near(seen->pixel(int(p.x * s), int(p.y * s)), 0xffffff)) << p.x << "," << p.y;
}

struct VideoEvents : WebVideoViewDelegate {
  void webVideoViewDidBecomeReady(WebVideoView &v) override {
    log.push_back("ready");
    v.playVideo();
  }
  void webVideoViewDidChangeToState(WebVideoView &, WebVideoState s) override { states.push_back(int(s)); }
  void webVideoViewDidFail(WebVideoView &, const std::string &why) override { log.push_back("fail " + why); }
  std::vector<std::string> log;
  std::vector<int> states;
};

TEST_F(GtkMediaWebTest, TheWebVideoViewPlaysAVideoServedFromLoopback) {
  GtkWebEngine::install();
  zztest::ColourVideo clip;
  clip.frames = 25; // a second
  clip.changeAt = 10;
  std::string path = temp.file("clip.webm");
  ASSERT_EQ(zztest::writeColourVideo(path, clip), "");
  zztest::LoopbackHttpServer server;
  zztest::ServerReply reply;
  reply.headers = {{"Content-Type", "video/webm"}};
  reply.body = zztest::TempDir::read(path);
  server.serve("/clip.webm", reply);
  auto video = WebVideoView::create({10, 10, 160, 100});
  auto events = std::make_shared<VideoEvents>();
  video->setDelegate(events);
  window->contentView()->addSubview(video);
  ASSERT_TRUE(video->loadVideo(server.url("/clip.webm"), 0.2, "medium"));
  ASSERT_TRUE(windowcheck::runUntil([&] { return video->isReady() || !events->log.empty(); })) << "never ready";
  EXPECT_EQ(events->log, std::vector<std::string>{"ready"});
  ASSERT_TRUE(windowcheck::runUntil([&] { return video->state() == WebVideoState::Ended || events->log.size() > 1; }))
      << "states seen: " << events->states.size();
  EXPECT_EQ(events->log.size(), 1u);
  // Cued, then playing, then ended (buffering may come between).
  ASSERT_GE(events->states.size(), 3u);
  EXPECT_EQ(events->states.front(), int(WebVideoState::Cued));
  EXPECT_NE(std::find(events->states.begin(), events->states.end(), int(WebVideoState::Playing)), events->states.end());
  EXPECT_EQ(events->states.back(), int(WebVideoState::Ended));
  // Only loopback was asked, and for the video.
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests().front().path, "/clip.webm");
  std::vector<ScriptResult> q;
  video->webView()->evaluateJavaScript("document.getElementById('v').dataset.quality",
                                       [&](const ScriptResult &r) { q.push_back(r); });
  ASSERT_TRUE(windowcheck::runUntil([&] { return !q.empty(); }));
  EXPECT_EQ(q[0].value, "medium");

  // As a person sees it: the ended video keeps its last frame, the second
  // colour, fitted into the view (160 x 100 holds 4:3 as 133 x 100) on the
  // page's black, and the window's white around the view.
  const int s = host->scale();
  auto channels = [](std::uint32_t p) {
    return std::array<int, 3>{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  };
  auto blue = [&](std::uint32_t p) {
    auto c = channels(p);
    return c[0] < 60 && c[1] < 60 && c[2] > 200;
  };
  ImageRef seen;
  ASSERT_TRUE(windowcheck::runUntil(
      [&] {
        seen = windowcheck::readBack(host->widget());
        return seen && blue(seen->pixel(90 * s, 60 * s));
      },
      20000))
      << std::hex << (seen ? seen->pixel(90 * s, 60 * s) : 0);
  for (Point p : {Point{40, 20}, Point{140, 100}})
    EXPECT_TRUE(blue(seen->pixel(int(p.x * s), int(p.y * s)))) << p.x << "," << p.y;
  for (Point p : {Point{14, 60}, Point{166, 60}}) {
    auto c = channels(seen->pixel(int(p.x * s), int(p.y * s)));
    EXPECT_TRUE(c[0] < 30 && c[1] < 30 && c[2] < 30) << "letterbox at " << p.x << "," << p.y;
  }
  for (Point p : {Point{5, 60}, Point{190, 60}, Point{90, 115}}) {
    auto c = channels(seen->pixel(int(p.x * s), int(p.y * s)));
    EXPECT_TRUE(c[0] > 240 && c[1] > 240 && c[2] > 240) << "outside at " << p.x << "," << p.y;
  }
}

} // namespace
