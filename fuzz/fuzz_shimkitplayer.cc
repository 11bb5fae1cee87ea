// Shimkit's video controller and web view driven by a list of calls read
// from memory: controllers made, loaded into the window and released, given
// players that play, fail or are nil, controls turned on and off before and
// after loading, any controls style and frame, close actions whose targets
// go or whose actions release the view and the controller, clicks and drags
// anywhere (the transport too), players worked directly, the clock turned;
// web views that load, evaluate any script (answered as a string, a throw,
// never, or not at all) and are released with scripts in flight. After each
// call a player view shows its transport exactly when its style is not none,
// holds the controller's player, keeps the slider within the duration, and a
// script call answers nothing or a string some script answered.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "FuzzCalls.h"
#include "HeadlessPlatform.h"
#include "Porter/Shimkit/AVPlayerViewController.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "Porter/Shimkit/UIWebView.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/MediaPlayer.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Slider.h"
#include "platform/web/FakeWebEngine.h"

namespace {

// More calls than this make a run too slow for fuzzing.
constexpr std::size_t maxCalls = 300;
const char *const scripts[] = {"answer()", "throws()", "hangs()", "document.title", "unknown()"};
const std::set<std::string> answers = {"42", "Index", ""};

std::string root() { return zzfuzz::headlessRoot("fuzz_shimkitplayer"); }

plat::ImageRef solid(double level) {
  UIGraphicsBeginImageContextWithOptions({4, 3}, true, 1);
  plat::GraphicsContext *context = UIGraphicsGetCurrentContext();
  context->setFillColor(plat::Color::gray(level));
  context->fillRect({0, 0, 4, 3});
  plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

void startHeadless() {
  if (plat::Platform::isInitialized()) return;
  zzfuzz::startHeadless(root());
  std::filesystem::create_directories(root() + "/site");
  std::ofstream(root() + "/site/index.html") << "<title>Index</title>";
}

std::shared_ptr<plat::FakeMediaEngine> mediaEngine() {
  auto engine = std::make_shared<plat::FakeMediaEngine>();
  plat::FakeMediaEngine::Script script;
  script.duration = 4;
  script.frames = {{0, solid(0.2)}, {1.5, solid(0.8)}, {3, solid(0.5)}};
  engine->addMedia("file:///video.webm", script);
  return engine;
}

std::shared_ptr<plat::FakeWebEngine> webEngine() {
  auto engine = std::make_shared<plat::FakeWebEngine>();
  engine->setAnswer("answer()", {plat::FakeWebEngine::Answer::Kind::Value, "42"});
  engine->setAnswer("throws()", {plat::FakeWebEngine::Answer::Kind::Throw, "Error"});
  engine->setAnswer("hangs()", {plat::FakeWebEngine::Answer::Kind::Never, ""});
  return engine;
}

void check(AVPlayerViewController &controller) {
  std::shared_ptr<AVideoPlayerView> view = controller.playerView();
  if (!view) return;
  if (view->transport()->isHidden() != (view->controlsStyle() == AVideoPlayerView::controlsStyleNone)) std::abort();
  if (view->player() != controller.player()) std::abort();
  const plat::Slider &slider = *view->positionSlider();
  if (slider.doubleValue() < 0 || slider.doubleValue() > slider.maxValue()) std::abort();
}

void check(const std::optional<std::string> &answer) {
  if (answer && !answers.count(*answer)) std::abort();
}

} // namespace

// Views load fonts: fontconfig keeps caches it never frees.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startHeadless();
  plat::VirtualMainLoop &loop = *plat::Platform::virtualMainLoop();
  plat::MediaEngine::install(mediaEngine());
  plat::WebEngine::install(webEngine());
  zzfuzz::CallReader in(data, size);
  {
    auto window = plat::Window::create({300, 300});
    plat::HeadlessWindowPeer peer(window, {300, 300});
    auto controller = AVPlayerViewController::create();
    auto target = std::make_shared<int>(0);
    std::shared_ptr<plat::MediaPlayer> player;
    auto web = UIWebView::create({0, 200, 120, 80});

    for (std::size_t call = 0; call < maxCalls && !in.done(); ++call) {
      switch (in.inRange<int>(0, 15)) {
      case 0: controller = AVPlayerViewController::create(); break;
      case 1:
        if (!controller) break;
        controller->view()->setFrame({in.number(), in.number(), in.number(), in.number()});
        window->contentView()->addSubview(controller->view());
        break;
      case 2: {
        const int kind = in.inRange<int>(0, 3);
        if (kind == 0) player = nullptr;
        if (kind == 1) player = plat::MediaPlayer::create(plat::MediaSource::fromURL("file:///video.webm"));
        if (kind == 2) player = plat::MediaPlayer::create(plat::MediaSource::fromURL("file:///missing.webm"));
        if (controller) controller->setPlayer(player);
        break;
      }
      case 3:
        if (controller) controller->setShowsPlaybackControls(in.flag());
        break;
      case 4: {
        if (!controller) break;
        const int kind = in.inRange<int>(0, 2);
        std::weak_ptr<AVPlayerViewController> weak = controller;
        AVideoPlayerView::Action action = [](AVideoPlayerView &) {};
        if (kind == 1)
          action = [&controller, weak](AVideoPlayerView &sender) {
            sender.removeFromSuperview();
            if (controller == weak.lock()) controller = nullptr;
          };
        controller->tapCloseAction(kind == 2 ? nullptr : target, "singleTap:", action);
        break;
      }
      case 5: target = in.flag() ? std::make_shared<int>(0) : nullptr; break;
      case 6: peer.click({in.number(), in.number()}); break;
      case 7: {
        plat::Point from{in.number(), in.number()}, to{in.number(), in.number()};
        peer.drag(from, to, in.inRange<int>(0, 6));
        break;
      }
      case 8: loop.advanceBy(in.inRange<int>(0, 255) / 64.0); break;
      case 9:
        if (!player) break;
        switch (in.inRange<int>(0, 3)) {
        case 0: player->play(); break;
        case 1: player->pause(); break;
        case 2: player->setCurrentTime(in.number()); break;
        default: player->setRate(in.number()); break;
        }
        break;
      case 10:
        if (controller && controller->playerView()) controller->playerView()->setControlsStyle(in.raw<long>());
        break;
      case 11:
        if (controller && controller->isViewLoaded()) controller->view()->removeFromSuperview();
        break;
      case 12: {
        const int pick = in.inRange<int>(0, 5);
        std::optional<std::string> script;
        if (pick < 5) script = scripts[pick];
        if (web) check(web->stringByEvaluatingJavaScriptFromString(script));
        break;
      }
      case 13:
        if (in.flag() || !web) {
          web = UIWebView::create({0, 200, 120, 80});
          window->contentView()->addSubview(web);
        } else {
          web->removeFromSuperview();
          web = nullptr;
        }
        break;
      case 14:
        if (web) web->loadFileURL(in.flag() ? "file://" + root() + "/site/index.html" : "", root() + "/site");
        break;
      default:
        if (controller && controller->playerView()) controller->playerView()->refreshTransport();
        break;
      }
      if (controller) check(*controller);
      if (web) check(web->stringByEvaluatingJavaScriptFromString(std::nullopt));
    }
    peer.snapshot();
  }
  loop.runUntilIdle(10000);
  plat::MediaEngine::install(nullptr);
  plat::WebEngine::install(nullptr);
  return 0;
}
