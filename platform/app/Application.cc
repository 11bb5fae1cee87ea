/*
 * Carries the shared application through launch, URL opening, actions, modal runs and quitting,
 * leaving the nested event loop to the backing peer. Each URL is normalized when given, then
 * checked on a later main loop turn, and goes to urlHandler or, with the reason, to
 * refusedHandler. A modal run puts a record in modalRuns and loops until stopModal sets that
 * record's code. Launching, quitting, opening, actions and starting or stopping a modal run assert
 * the main thread.
 */
#include "platform/app/Application.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/app/Menu.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"

namespace plat {

Application &Application::shared() {
  static Application app;
  return app;
}

void Application::finishLaunching() {
  PLAT_ASSERT_MAIN();
  if (launched) return;
  launched = true;
  // The delegate is fetched again for each call, because the first callback may replace or release
  // it.
  if (auto d = delegate()) d->applicationWillFinishLaunching();
  if (auto d = delegate()) d->applicationDidFinishLaunching();
}

bool Application::terminate() {
  PLAT_ASSERT_MAIN();
  // A refusal leaves before anything has changed. Without a delegate nothing can refuse, and
  // quitting goes ahead.
  if (auto d = delegate(); d && !d->applicationShouldTerminate()) return false;
  if (auto d = delegate()) d->applicationWillTerminate();
  launched = false;
  if (backing) backing->quit();
  return true;
}

void Application::openURLs(const std::vector<std::string> &urls) {
  PLAT_ASSERT_MAIN();
  // One URL per turn: a long list never holds the loop, and stays in order
  // because tasks posted for the same time run in post order.
  for (const std::string &given : urls) {
    MainLoop::main().post([this, url = normalizeOpenURL(given)] {
      if (std::optional<std::string> why = checkOpenURL(url)) {
        // The log line is cut to 200 bytes since the URL may have been refused for its length; the
        // handler gets it whole.
        log::warning("application: cannot open " + url.substr(0, 200) + ": " + *why);
        if (refusedHandler) refusedHandler(url, *why);
        return;
      }
      if (urlHandler) urlHandler(url);
      else log::warning("application: no handler for " + url);
    });
  }
}

std::shared_ptr<Window> Application::keyWindow() const { return Window::keyWindow(); }

std::shared_ptr<WindowController> Application::topMostController() const {
  std::shared_ptr<Window> key = keyWindow();
  return key ? key->windowController() : nullptr;
}

void Application::setMainMenu(std::shared_ptr<Menu> m) {
  menu = std::move(m);
  if (backing) backing->mainMenuChanged();
}

bool Application::sendAction(const std::string &action) {
  PLAT_ASSERT_MAIN();
  if (actions && actions(action)) return true;
  log::info("application: no one handled the action " + action);
  return false;
}

int Application::runModal(const std::shared_ptr<Window> &window) {
  PLAT_ASSERT_MAIN();
  if (!window || !backing) {
    log::warning("application: a modal run needs a window and a backing");
    return ModalResponseAbort;
  }
  // The record lives in this stack frame and modalRuns keeps only its address, so it must be taken
  // out before any return below.
  ModalRun run{window, std::nullopt};
  modalRuns.push_back(&run);
  window->makeKeyAndOrderFront();
  bool ended = backing->runNested([&] { return run.code.has_value(); });
  // Erased by address rather than popped, so only this run's record goes whatever else the list
  // holds.
  std::erase(modalRuns, &run);
  // The loop gave up before a code was set, so run.code must not be read here.
  if (!ended) {
    log::warning("application: nothing left to end the modal run; it ends with abort");
    return ModalResponseAbort;
  }
  return *run.code;
}

// Sets only the code; the run returns when its loop next tests it. With run B nested in A, one
// call stops B, and a second one made before B has returned stops A.
void Application::stopModal(int code) {
  PLAT_ASSERT_MAIN();
  // The innermost run that has not been stopped yet.
  auto it = std::find_if(modalRuns.rbegin(), modalRuns.rend(), [](ModalRun *r) { return !r->code; });
  if (it == modalRuns.rend()) {
    log::warning("application: stopModal outside a modal run");
    return;
  }
  (*it)->code = code;
}

std::shared_ptr<Window> Application::modalWindow() const {
  return modalRuns.empty() ? nullptr : modalRuns.back()->window;
}

void Application::reset() {
  backing = nullptr;
  appDelegate.reset();
  launched = false;
  urlHandler = nullptr;
  refusedHandler = nullptr;
  actions = nullptr;
  menu.reset();
  modalRuns.clear();
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool validEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Both digits must lie inside the text: "%20" passes, while "%2" at the end is refused.
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
      return false;
    i += 2;
  }
  return true;
}

// The scheme, lower-cased; empty when the text has none.
std::string schemeOf(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    // The first character must be a letter; digits and + - . are allowed only after it.
    if (!(std::isalpha(c) || (i && (std::isdigit(c) || c == '+' || c == '-' || c == '.')))) return {};
  }
  return lower(url.substr(0, colon));
}

std::optional<std::string> checkFile(std::string_view rest) {
  // rest follows "scheme:"; a local file is "//" + empty host or localhost + absolute path.
  if (rest.substr(0, 2) != "//") return "not a local file URL";
  rest.remove_prefix(2);
  // "//localhost/tmp/a" splits into host "localhost" and path "/tmp/a"; "///tmp/a" has an empty
  // host and the same path.
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return "no path";
  std::string host = lower(rest.substr(0, slash));
  if (!host.empty() && host != "localhost") return "a file on another host";
  std::string_view path = rest.substr(slash);
  // Cut before decoding, so that an escaped %3F or %23 stays part of the file name.
  path = path.substr(0, path.find_first_of("?#"));
  // File names are bytes: they need not be UTF-8.
  std::optional<std::string> decoded = text::percentDecodeBytes(path);
  if (!decoded || decoded->find('\0') != std::string::npos) return "the path is not a usable file name";
  // Said as given where the name is not UTF-8: messages are text.
  const std::string shown = text::isValidUtf8(*decoded) ? *decoded : std::string(path);
  std::error_code ec;
  // Follows symbolic links, so a link to a regular file passes the tests below.
  auto status = std::filesystem::status(*decoded, ec);
  if (ec || !std::filesystem::exists(status)) return "no file at " + shown;
  if (std::filesystem::is_directory(status)) return shown + " is a folder";
  if (!std::filesystem::is_regular_file(status)) return shown + " is not a regular file";
  return std::nullopt;
}

} // namespace

std::optional<std::string> checkOpenURL(const std::string &url) {
  // Tested first, which bounds the scans that follow.
  if (url.size() > Application::maxURLBytes)
    return "the URL is longer than " + std::to_string(Application::maxURLBytes) + " bytes";
  if (url.empty()) return "the URL is empty";
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return "the URL holds a control character";
  if (!validEscapes(url)) return "the URL holds an invalid percent escape";
  std::string scheme = schemeOf(url);
  // Without a scheme this still skips one byte, which is in range only because an empty URL was
  // refused above. The rest is used only once the scheme is known.
  std::string_view rest = std::string_view(url).substr(scheme.size() + 1);
  if (scheme == "didaz" || scheme == "zopdfs") {
    if (rest.substr(0, 2) != "//") return "no host";
    rest.remove_prefix(2);
    if (rest.substr(0, rest.find_first_of("/?#")).empty()) return "no host";
    return std::nullopt;
  }
  if (scheme == "file" || scheme == "zezevo") return checkFile(rest);
  if (scheme.empty()) return "no scheme";
  return "unknown scheme " + scheme.substr(0, 40);
}

std::string normalizeOpenURL(const std::string &url) {
  // An overlong path is returned as it is, and checkOpenURL then refuses it for its length.
  if (url.empty() || url[0] != '/' || url.size() > Application::maxURLBytes) return url;
  return "file://" + text::percentEncode(url, "/-._~!$&'()*+,;=:@");
}

} // namespace plat
