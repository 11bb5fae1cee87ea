/*
 * Connects a view to a page made by the current web engine. The page is made once, on the first
 * allowed load or when the view enters a window, and calls back through pageLoaded,
 * messageReceived and navigationRefused, which pass the news to optional callbacks. Script results
 * take a guarded route that ends on the main queue.
 */
#include "platform/web/WebView.h"

#include <algorithm>
#include <cctype>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/ServiceSlot.h"
#include "platform/web/FakeWebEngine.h"

namespace plat {

namespace {

// Never destroyed: the shutdown hook refers to it.
ServiceSlot<WebEngine> &slot() {
  static auto *s = new ServiceSlot<WebEngine>;
  return *s;
}

} // namespace

// The factory makes the fake engine when headless and otherwise gives null, which ensurePage logs
// as an error.
std::shared_ptr<WebEngine> WebEngine::current() {
  bool headless = Platform::isHeadless();
  return slot().get([headless]() -> std::shared_ptr<WebEngine> {
    if (headless) return std::make_shared<FakeWebEngine>();
    return nullptr;
  });
}

void WebEngine::install(std::shared_ptr<WebEngine> engine) { slot().install(std::move(engine)); }

WebView::WebView(const Rect &frame) : NativeView(frame) {}

WebView::~WebView() = default;

bool WebView::loadFileURL(const std::string &url, const std::string &readAccessDir) {
  PLAT_ASSERT_MAIN();
  // The new folder's rules must be in place first, since the check below asks them.
  rules = WebNavigationPolicy(readAccessDir);
  if (!rules.allowsNavigation({url, false})) {
    log::warning("WebView: " + url + " lies outside " + readAccessDir);
    navigationRefused(url);
    return false;
  }
  if (!ensurePage()) return false;
  current->load(url);
  return true;
}

// Does nothing once there is a page. A failure is not remembered, so a later load or move to a
// window tries again.
bool WebView::ensurePage() {
  if (current) return true;
  auto engine = WebEngine::current();
  if (!engine) {
    log::error("WebView: no web engine");
    return false;
  }
  current = engine->makePage(*this);
  if (!current) return false;
  // Names added before the page existed are handed over now, ahead of its first load.
  for (const std::string &name : handlers) current->addMessageHandler(name);
  return true;
}

// Takes 1 to 64 letters, digits or underscores. Adding a name again succeeds without registering
// it twice.
bool WebView::addMessageHandler(const std::string &name) {
  PLAT_ASSERT_MAIN();
  bool ok = !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
  if (!ok) {
    log::warning("WebView: \"" + name + "\" cannot name a message handler");
    return false;
  }
  if (std::find(handlers.begin(), handlers.end(), name) != handlers.end()) return true;
  handlers.push_back(name);
  if (current) current->addMessageHandler(name);
  return true;
}

void WebView::messageReceived(const std::string &name, const std::string &json) {
  if (onMessage) onMessage(name, json);
}

void WebView::viewDidMoveToWindow() {
  // On leaving a window there is none here, and the page made earlier is kept.
  if (window()) ensurePage();
  NativeView::viewDidMoveToWindow();
}

void WebView::evaluateJavaScript(const std::string &script, ScriptCompletion completion) {
  PLAT_ASSERT_MAIN();
  // Once, on the main queue, and only while the view lives.
  auto once = std::make_shared<bool>(false);
  std::weak_ptr<bool> live = alive;
  auto guarded = [once, live, completion = std::move(completion)](const ScriptResult &r) {
    if (*once) return;
    *once = true;
    // Posting makes the completion run after this call has returned, even when the page answers at
    // once. The view's life is checked when the task runs, not when it is posted; if the view is
    // gone, the completion is dropped.
    MainLoop::main().post([live, completion, r] {
      if (!live.expired() && completion) completion(r);
    });
  };
  if (!current) {
    ScriptResult r;
    r.error = "no page";
    // The missing page is reported by the same route, so callers see one timing for success and
    // failure.
    guarded(r);
    return;
  }
  current->evaluate(script, guarded);
}

std::string WebView::title() const { return current ? current->title() : std::string(); }
std::string WebView::url() const { return current ? current->url() : std::string(); }

void WebView::pageLoaded() {
  if (onLoad) onLoad();
}

void WebView::navigationRefused(const std::string &url) {
  if (onRefused) onRefused(url);
}

} // namespace plat
