/*
 * Plays the part of a web engine by reading page files from disk and answering scripts from a
 * table. followLink, openWindow and respond act for the page, and a refusal in them reaches the
 * view through navigationRefused. A page holds plain references to its engine and view, so both
 * must outlive it.
 */
#include "platform/web/FakeWebEngine.h"

#include <algorithm>

#include "platform/base/FileManager.h"
#include "platform/base/MainLoop.h"

namespace plat {

class FakeWebPage : public WebPage {
public:
  FakeWebPage(FakeWebEngine &engine, WebView &view) : engine(engine), view(view) {}

  // A file that cannot be read still loads, with an empty title. The type is given as HTML, so a
  // refusal here comes from the address, such as a .pdf file, and leaves the earlier address and
  // title in place.
  void load(const std::string &url) override {
    std::string path = WebNavigationPolicy::pathOfFileURL(url);
    auto bytes = path.empty() ? std::nullopt : FileManager::read(path, FakeWebEngine::maxPageBytes);
    if (!view.policy().allowsResponse({url, "text/html", false})) {
      view.navigationRefused(url);
      return;
    }
    address = url;
    pageTitle = bytes ? titleOf(*bytes) : std::string();
    std::weak_ptr<bool> live = alive;
    // The task holds a bare this, so it checks the page's token before it touches the view.
    MainLoop::main().post([this, live] {
      if (!live.expired()) view.pageLoaded();
    });
  }

  // A scripted answer wins over the built-in document.title. done runs at once here; WebView's
  // wrapper moves the completion to the main queue.
  void evaluate(const std::string &script, ScriptCompletion done) override {
    engine.scripts.push_back(script);
    ScriptResult r;
    auto it = engine.answers.find(script);
    if (it != engine.answers.end()) {
      if (it->second.kind == FakeWebEngine::Answer::Kind::Never) return;
      r.ok = it->second.kind == FakeWebEngine::Answer::Kind::Value;
      (r.ok ? r.value : r.error) = it->second.value;
      r.isString = r.ok;
    } else if (script == "document.title") {
      r.ok = r.isString = true;
      r.value = pageTitle;
    } else {
      r.error = "ReferenceError: the script has no scripted answer";
    }
    done(r);
  }

  std::string title() const override { return pageTitle; }
  std::string url() const override { return address; }
  void addMessageHandler(const std::string &name) override { handlers.push_back(name); }
  bool handles(const std::string &name) const {
    return std::find(handlers.begin(), handlers.end(), name) != handlers.end();
  }

private:
  // Matches the plain lower-case tags only. In "<title>Hi</title>" open is 0 and close is 9, so 2
  // characters are taken from index 7.
  static std::string titleOf(const std::string &html) {
    auto open = html.find("<title>");
    if (open == std::string::npos) return {};
    auto close = html.find("</title>", open);
    if (close == std::string::npos) return {};
    return html.substr(open + 7, close - open - 7);
  }

  FakeWebEngine &engine;
  WebView &view;
  std::string address, pageTitle;
  std::vector<std::string> handlers;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

std::unique_ptr<WebPage> FakeWebEngine::makePage(WebView &view) { return std::make_unique<FakeWebPage>(*this, view); }

bool FakeWebEngine::followLink(WebView &view, const std::string &url) {
  if (!view.page() || !view.policy().allowsNavigation({url, false})) {
    view.navigationRefused(url);
    return false;
  }
  view.page()->load(url);
  // load sets the address before it returns and a refused load leaves it alone, so this tells
  // whether the response check passed.
  return view.page()->url() == url;
}

bool FakeWebEngine::postMessage(WebView &view, const std::string &name, const std::string &json) {
  // No page, or a page of another engine, gives null and so false.
  auto *page = dynamic_cast<FakeWebPage *>(view.page());
  if (!page || !page->handles(name)) return false;
  view.messageReceived(name, json);
  return true;
}

bool FakeWebEngine::openWindow(WebView &view, const std::string &url) {
  view.policy().allowsNavigation({url, true}); // always no
  view.navigationRefused(url);
  return false;
}

bool FakeWebEngine::respond(WebView &view, const std::string &url, const std::string &mimeType, bool download) {
  if (view.policy().allowsResponse({url, mimeType, download})) return true;
  view.navigationRefused(url);
  return false;
}

} // namespace plat
