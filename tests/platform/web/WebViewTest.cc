// The web view on the scripted engine, and the navigation policy that the
// real peer applies too.
#include <gtest/gtest.h>

#include <filesystem>

#include "PlatformFixture.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebVideoView.h"
#include "platform/web/WebView.h"

using namespace plat;

namespace {

class WebViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The view under test and the test body use this same engine, so a test can set answers on it
    // and read back the scripts it was given.
    WebEngine::install(engine);
    page = temp.write("site/index.html", "<html><head><title>Index</title></head><body>x</body></html>");
    temp.write("site/sub/other.html", "<title>Other</title>");
    temp.write("outside.html", "<title>Outside</title>");
    // The link's own path lies in the site folder while its target lies outside, so a check of the
    // path's text alone would let it through.
    std::filesystem::create_symlink(temp.file("outside.html"), temp.file("site/link.html"));
  }
  std::string site() const { return temp.file("site"); }
  // Nothing is percent-encoded here, so a case can pass sequences such as %2F through unchanged.
  std::string url(const std::string &rel) const { return "file://" + temp.file(rel); }

  // Members are destroyed in reverse order, so the platform outlives the temporary folder and the
  // engine. Views made in a test body go before all of them.
  zztest::PlatformFixture platform;
  zztest::TempDir temp;
  std::shared_ptr<FakeWebEngine> engine = std::make_shared<FakeWebEngine>();
  std::string page;
};

TEST_F(WebViewTest, ThePolicyKeepsNavigationInsideTheFolder) {
  WebNavigationPolicy policy(temp.file("site"));
  struct Case {
    std::string url;
    bool newWindow;
    bool allowed;
  };
  // The address has to be decoded and resolved before it is compared with the folder: %2F counts
  // as a slash, %2e%2e as a step up. The folder must match as a whole name, since site-other
  // merely begins with the same letters as site. The scheme may be in capitals, and the host may
  // be empty or localhost.
  const Case cases[] = {
      {url("site/index.html"), false, true},
      {url("site/sub/other.html"), false, true},
      {"file://localhost" + temp.file("site/index.html"), false, true},
      {url("site/sub%2Fother.html"), false, true},
      {url("site/index.html") + "#part", false, true},
      {"about:blank", false, true},
      {url("site/index.html"), true, false}, // a new window
      {url("outside.html"), false, false},
      {url("site/../outside.html"), false, false},
      {url("site/%2e%2e/outside.html"), false, false},
      {url("site/link.html"), false, false}, // a symbolic link out
      {url("site-other/index.html"), false, false},
      {"file://example.com" + temp.file("site/index.html"), false, false},
      {"https://example.com/", false, false},
      {"javascript:alert(1)", false, false},
      {"FILE://" + temp.file("site/index.html"), false, true},
      {url("site/a%00b.html"), false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(policy.allowsNavigation({c.url, c.newWindow}), c.allowed);
  }
  // A policy made without a folder has nothing to allow, so even a file that exists is refused.
  EXPECT_FALSE(WebNavigationPolicy().allowsNavigation({url("site/index.html"), false}));

  struct Response {
    std::string url, mime;
    bool download, allowed;
  };
  // A PDF is recognised by its extension or by its type, in either case of letters and with
  // parameters after the type. Either sign is enough: doc.bin is refused for its type, doc.PDF
  // although its type does not mention PDF. Asking for a download does not help a PDF, while the
  // zip file may be downloaded.
  const Response responses[] = {
      {url("site/index.html"), "text/html", false, true},
      {url("site/doc.pdf"), "application/pdf", false, false},
      {url("site/doc.PDF"), "application/octet-stream", false, false},
      {url("site/doc.bin"), "Application/PDF; charset=binary", false, false},
      {url("site/doc.bin"), "application/x-pdf", false, false},
      {url("site/doc.bin"), "application/pdf", true, false},
      {url("site/data.zip"), "application/zip", true, true},
  };
  for (const auto &r : responses) {
    SCOPED_TRACE(r.url + " " + r.mime);
    EXPECT_EQ(policy.allowsResponse({r.url, r.mime, r.download}), r.allowed);
  }
}

TEST_F(WebViewTest, APageLoadsFromItsFolderAndLinksOutAreRefused) {
  auto view = WebView::create({0, 0, 200, 100});
  int loads = 0;
  std::vector<std::string> refused;
  view->onLoad = [&] { ++loads; };
  view->onRefused = [&](const std::string &u) { refused.push_back(u); };
  // The page must lie in the folder given with it. A refused load returns false at once and leaves
  // the view without a page.
  EXPECT_FALSE(view->loadFileURL(url("outside.html"), site()));
  EXPECT_EQ(view->page(), nullptr);
  ASSERT_TRUE(view->loadFileURL(url("site/index.html"), site()));
  // The load is reported from the main loop, so the count and the title are checked only after the
  // loop has run.
  Platform::virtualMainLoop()->runDue();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(view->title(), "Index");

  EXPECT_FALSE(FakeWebEngine::followLink(*view, url("outside.html")));
  EXPECT_FALSE(FakeWebEngine::openWindow(*view, url("site/sub/other.html")));
  EXPECT_FALSE(FakeWebEngine::respond(*view, url("site/doc.pdf"), "application/pdf"));
  EXPECT_FALSE(FakeWebEngine::followLink(*view, url("site/doc.pdf")));
  Platform::virtualMainLoop()->runDue();
  EXPECT_EQ(view->title(), "Index"); // nothing of those reached the page
  EXPECT_EQ(view->url(), url("site/index.html"));
  // One refusal comes from the loadFileURL call at the top, and one from each of the four calls
  // just above.
  EXPECT_EQ(refused.size(), 5u);

  EXPECT_TRUE(FakeWebEngine::followLink(*view, url("site/sub/other.html")));
  Platform::virtualMainLoop()->runDue();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(view->title(), "Other");
}

TEST_F(WebViewTest, AScriptCompletesOnceOrNotAtAll) {
  // Answers are found by the script's text, so the cases below must spell the scripts the same
  // way.
  engine->setAnswer("answer()", {FakeWebEngine::Answer::Kind::Value, "42"});
  engine->setAnswer("throws()", {FakeWebEngine::Answer::Kind::Throw, "Error: boom"});
  engine->setAnswer("hangs()", {FakeWebEngine::Answer::Kind::Never, ""});
  auto view = WebView::create({0, 0, 200, 100});
  ASSERT_TRUE(view->loadFileURL(url("site/index.html"), site()));
  struct Case {
    const char *script;
    int calls;
    bool ok;
    std::string text;
  };
  // Here calls is how often the completion runs, 0 for the script that never answers. The title
  // needs no prepared answer, as it comes from the loaded page; a script with neither gets a
  // ReferenceError.
  const Case cases[] = {
      {"document.title", 1, true, "Index"},
      {"answer()", 1, true, "42"},
      {"throws()", 1, false, "Error: boom"},
      {"undefinedThing", 1, false, "ReferenceError: the script has no scripted answer"},
      {"hangs()", 0, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<ScriptResult> results;
    view->evaluateJavaScript(c.script, [&](const ScriptResult &r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()); // never before the call returns
    // The virtual clock moves only when told to, so the script that hangs is given its time
    // without a real wait.
    Platform::virtualMainLoop()->advanceBy(10);
    ASSERT_EQ(int(results.size()), c.calls);
    // With no result there is no first element to look at.
    if (!c.calls) continue;
    EXPECT_EQ(results[0].ok, c.ok);
    EXPECT_EQ(c.ok ? results[0].value : results[0].error, c.text);
  }

  // A view that goes before its answer gets none.
  int late = 0;
  view->evaluateJavaScript("answer()", [&](const ScriptResult &) { ++late; });
  // The request is already under way when the view goes, and moving the clock on must not run its
  // completion.
  view.reset();
  Platform::virtualMainLoop()->advanceBy(10);
  EXPECT_EQ(late, 0);
}

// What the web-video view told its delegate.
struct VideoLog : WebVideoViewDelegate {
  void webVideoViewDidBecomeReady(WebVideoView &v) override {
    calls.push_back("ready");
    // Calls back into the view from inside its own notification, so the view must be able to take
    // a command at that point.
    if (playWhenReady) v.playVideo();
  }
  void webVideoViewDidChangeToState(WebVideoView &, WebVideoState s) override {
    // The state is logged as its number, to be compared directly with the numbers the page posts.
    calls.push_back("state " + std::to_string(int(s)));
  }
  void webVideoViewDidFail(WebVideoView &, const std::string &why) override { calls.push_back("fail " + why); }
  std::vector<std::string> calls;
  bool playWhenReady = true;
};

TEST_F(WebViewTest, TheWebVideoViewLoadsItsPageThenTheVideoAndReportsWhatThePagePosts) {
  LogCapture quiet; // the fake page answers no script
  auto video = WebVideoView::create({0, 0, 320, 180});
  auto log = std::make_shared<VideoLog>();
  video->setDelegate(log);
  ASSERT_TRUE(video->loadVideo("http://127.0.0.1:8080/clip.webm", 12.5, "medium"));
  EXPECT_EQ(video->quality(), "medium");
  // The page of our own, in a folder the web view may read.
  std::string dir = Paths::join(Paths::caches(), "webvideo");
  // The policy holds the resolved path, so the expected one has its symbolic links resolved too.
  EXPECT_EQ(video->webView()->policy().folder(), std::filesystem::canonical(dir).string());
  EXPECT_EQ(FileManager::read(dir + "/player.html", 1 << 20), std::string(WebVideoView::pageHTML()));
  // Scripts wait for the page; then the load, with the address quoted.
  EXPECT_TRUE(engine->scriptsRun().empty());
  // Lets the page finish loading, which releases the script that was held back for it.
  Platform::virtualMainLoop()->runUntilIdle();
  EXPECT_EQ(engine->scriptsRun(),
            std::vector<std::string>{"zzLoad(\"http://127.0.0.1:8080/clip.webm\", 12.5, \"medium\")"});
  // The page reports; the delegate plays once ready.
  auto post = [&](const std::string &json) { return FakeWebEngine::postMessage(*video->webView(), "zzVideo", json); };
  EXPECT_TRUE(post(R"({"event":"state","state":5})"));
  EXPECT_TRUE(post(R"({"event":"ready"})"));
  EXPECT_TRUE(post(R"({"event":"ready"})")); // once
  EXPECT_TRUE(post(R"({"event":"state","state":1})"));
  EXPECT_TRUE(post(R"({"event":"state","state":1})")); // no change
  EXPECT_TRUE(post(R"({"event":"state","state":7})")); // not a state
  EXPECT_TRUE(post("not json"));
  EXPECT_FALSE(FakeWebEngine::postMessage(*video->webView(), "other", "{}"));
  EXPECT_TRUE(video->isReady());
  EXPECT_EQ(video->state(), WebVideoState::Playing);
  // Of the seven messages to zzVideo three reach the delegate. A second ready, a repeated state,
  // the unknown state 7 and the bad JSON add no call, and state 5 is passed on although it comes
  // before ready.
  EXPECT_EQ(log->calls, (std::vector<std::string>{"state 5", "ready", "state 1"}));
  // This script was sent by the delegate's playVideo call during the ready notification; the
  // messages after it ran none.
  EXPECT_EQ(engine->scriptsRun().back(), "zzPlay()");
  video->pauseVideo();
  video->seekTo(3);
  video->seekTo(-1); // not a time
  // The negative time ran no script, so the seek to 3 is still the last one and the pause stands
  // just before it.
  EXPECT_EQ(engine->scriptsRun().back(), "zzSeek(3)");
  EXPECT_EQ(engine->scriptsRun()[engine->scriptsRun().size() - 2], "zzPause()");

  // A second video in the same page: no second page load; the quality falls back.
  ASSERT_TRUE(video->loadVideo("file:///tmp/a \"b\".mp4", 0, "ultra"));
  // The page stays, but ready and state belong to the video and start afresh with each load.
  EXPECT_FALSE(video->isReady());
  EXPECT_EQ(video->state(), WebVideoState::Unstarted);
  // The script is there without running the loop, since the page is already loaded. Quotes in the
  // address are escaped so that they cannot end the string literal early, and the unknown quality
  // becomes auto.
  EXPECT_EQ(engine->scriptsRun().back(), "zzLoad(\"file:///tmp/a \\\"b\\\".mp4\", 0, \"auto\")");
  EXPECT_TRUE(post(R"({"event":"error","message":"media error 4"})"));
  EXPECT_EQ(log->calls.back(), "fail media error 4");

  // Each refusal returns false. NaN needs a case of its own, because a plain test for less than
  // zero does not catch it.
  EXPECT_FALSE(video->loadVideo("javascript:alert(1)", 0, "medium"));
  EXPECT_FALSE(video->loadVideo("http://127.0.0.1/x", std::nan(""), "medium"));
  EXPECT_FALSE(video->loadVideo("http://127.0.0.1/x", -2, "medium"));
  // The refusal is also reported to the delegate, with its reason.
  EXPECT_EQ(log->calls.back(), "fail the start time is not a number of seconds");
  EXPECT_EQ(WebVideoView::qualities().size(), 7u);
}

} // namespace
