// The headless web engine: a page is the file read (at most maxPageBytes),
// its title the text of its first <title> element; scripts answer what the
// test scripted (a value, a throw, or never), "document.title" the title,
// and are kept in the order run; the test posts the page's messages.
// Links, windows and responses are driven by the test and go through the
// view's policy as the real peer's do. Loads finish and scripts complete on
// the main queue. Main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/WebView.h"

namespace plat {

class FakeWebEngine : public WebEngine {
public:
  static constexpr std::size_t maxPageBytes = std::size_t(16) << 20;

  struct Answer {
    enum class Kind { Value, Throw, Never };
    Kind kind = Kind::Value;
    std::string value; // the string answered, or the exception's message
  };
  void setAnswer(const std::string &script, Answer answer) { answers[script] = std::move(answer); }

  // The page follows a link: true when the policy let it load.
  static bool followLink(WebView &view, const std::string &url);
  // The page's script asks for a window: always refused.
  static bool openWindow(WebView &view, const std::string &url);
  // A response arrives for the page: true when the policy lets it show.
  static bool respond(WebView &view, const std::string &url, const std::string &mimeType, bool download = false);
  // The page posts a message: true when a handler of that name was added.
  static bool postMessage(WebView &view, const std::string &name, const std::string &json);
  // Every script the pages were asked to run, in order.
  const std::vector<std::string> &scriptsRun() const { return scripts; }

  std::unique_ptr<WebPage> makePage(WebView &view) override;

private:
  friend class FakeWebPage;
  std::map<std::string, Answer> answers;
  std::vector<std::string> scripts;
};

} // namespace plat
