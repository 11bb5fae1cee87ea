// A web view of local pages: it loads a file URL with the folder it may read,
// answers the page's title and URL, and evaluates scripts; every navigation
// and response goes through its WebNavigationPolicy. The page comes from the
// current WebEngine: the WebKitGTK peer on the real backing (installed by the
// first GTK host), FakeWebEngine headless. Script answers are asynchronous: the
// completion runs once on the main queue, with the value or an error, or
// not at all when the script never answers; never after the view is gone.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/NativeView.h"
#include "platform/web/WebNavigationPolicy.h"

namespace plat {

class WebView;

struct ScriptResult {
  bool ok = false;
  bool isString = false;
  std::string value; // the string, or the value as JSON
  std::string error;
};
using ScriptCompletion = std::function<void(const ScriptResult &)>;

// One web engine page behind a view.
class WebPage {
public:
  virtual ~WebPage() = default;
  virtual void load(const std::string &url) = 0;
  virtual void evaluate(const std::string &script, ScriptCompletion done) = 0;
  virtual std::string title() const = 0;
  virtual std::string url() const = 0;
  // The page may post to window.webkit.messageHandlers[name]; each message
  // reaches view.messageReceived as JSON. A page that takes none ignores it.
  virtual void addMessageHandler(const std::string &) {}
};

class WebEngine {
public:
  virtual ~WebEngine() = default;
  // The page calls view.pageLoaded() when a load finishes and asks
  // view.policy() before every navigation and response.
  virtual std::unique_ptr<WebPage> makePage(WebView &view) = 0;

  // The installed engine; headless, a FakeWebEngine when none is.
  static std::shared_ptr<WebEngine> current();
  // Dropped by Platform::shutdown.
  static void install(std::shared_ptr<WebEngine> engine);
};

class WebView : public NativeView {
public:
  static std::shared_ptr<WebView> create(const Rect &frame = {}) { return std::make_shared<WebView>(frame); }
  explicit WebView(const Rect &frame = {});
  ~WebView() override;

  // Loads the page when the URL lies in the folder; false (nothing loaded)
  // when it does not or no engine is there.
  bool loadFileURL(const std::string &url, const std::string &readAccessDir);
  void evaluateJavaScript(const std::string &script, ScriptCompletion completion);
  std::string title() const;
  std::string url() const;
  const WebNavigationPolicy &policy() const { return rules; }
  WebPage *page() const { return current.get(); }

  // Lets the page post messages under the name (see onMessage). Names are
  // letters, digits and underscores.
  bool addMessageHandler(const std::string &name);

  // Each finished load.
  std::function<void()> onLoad;
  // Each message the page posts to a handler: its name and the value as JSON.
  std::function<void(const std::string &name, const std::string &json)> onMessage;
  // Each navigation or response the policy refused, with its URL.
  std::function<void(const std::string &url)> onRefused;

  // The page comes before the peer, so a window's widget shows it.
  void viewDidMoveToWindow() override;

  // From the page.
  void pageLoaded();
  void navigationRefused(const std::string &url);
  void messageReceived(const std::string &name, const std::string &json);

private:
  bool ensurePage();

  WebNavigationPolicy rules;
  std::unique_ptr<WebPage> current;
  std::vector<std::string> handlers;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace plat
