#include "app/shell/AppSession.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "Lib/View/LMScrollView.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZApplication.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentController.h"
#include "app/shell/RWDocumentManagerReset.h"
#include "app/shell/WindowController.h"
#include "platform/app/Alert.h"
#include "platform/app/DocumentController.h"
#include "platform/app/Menu.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/base/Text.h"
#include "platform/view/Button.h"
#include "platform/view/Event.h"
#include "platform/view/Label.h"
#include "platform/view/ProgressIndicator.h"
#include "platform/view/TextField.h"

AppSession::AppSession(plat::Size windowSize, double scale) : appPeer(windowSize, scale) {
  plat::Application &app = plat::Application::shared();
  app.setPeer(&appPeer);
  delegate = std::make_shared<DIDAZApplicationDelegate>();
  DIDAZApplication::install(delegate);
  app.finishLaunching();
}

AppSession::~AppSession() {
  // Background steps still queued end first: closing a document waits for
  // them, and headless nothing else would run them.
  wait(0.5);
  resetApplicationState();
  plat::Application::shared().setPeer(nullptr);
}

void AppSession::open(const std::vector<std::string> &args) {
  std::vector<std::string> urls;
  for (const std::string &a : args) {
    if (!a.empty() && a[0] != '/' && appurl::scheme(a).empty()) {
      std::error_code ec;
      urls.push_back(plat::normalizeOpenURL(std::filesystem::absolute(a, ec).string()));
    } else {
      urls.push_back(plat::normalizeOpenURL(a));
    }
  }
  plat::Application::shared().openURLs(urls);
}

void AppSession::url(const std::string &u) { DIDAZApplicationDelegate::handleURLEvent(u); }

void AppSession::wait(double seconds) {
  const int steps = std::max(1, static_cast<int>(seconds * 100 + 0.5));
  for (int i = 0; i < steps; ++i) {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.01);
    for (const auto &c : windows()) {
      for (const auto &v : c->getPDFView()->subviews())
        if (auto s = std::dynamic_pointer_cast<LMScrollView>(v)) s->layoutSubviews();
    }
  }
}

std::vector<std::shared_ptr<WindowController>> AppSession::windows() const {
  std::vector<std::shared_ptr<WindowController>> out;
  for (const auto &d : plat::DocumentController::shared().documents())
    for (const auto &c : d->windowControllers())
      if (auto w = std::dynamic_pointer_cast<WindowController>(c); w && w->window() && w->window()->isVisible())
        if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  return out;
}

std::shared_ptr<WindowController> AppSession::keyController() const {
  std::shared_ptr<plat::Window> key = plat::Window::keyWindow();
  return key ? std::dynamic_pointer_cast<WindowController>(key->windowController()) : nullptr;
}

bool AppSession::key(const std::string &spec) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  if (!p) return false;
  unsigned modifiers = 0;
  std::string rest = spec;
  for (;;) {
    std::size_t plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    const std::string m = plat::text::toLower(rest.substr(0, plus));
    if (m == "ctrl") modifiers |= plat::ControlKey;
    else if (m == "shift") modifiers |= plat::ShiftKey;
    else if (m == "alt") modifiers |= plat::AlternateKey;
    else break;
    rest = rest.substr(plus + 1);
  }
  p->key(rest, modifiers, 0, rest);
  return true;
}

bool AppSession::click(double x, double y) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  if (!p) return false;
  p->click({x, y});
  return true;
}

bool AppSession::menu(const std::string &title) {
  const std::shared_ptr<plat::Menu> &main = plat::Application::shared().mainMenu();
  if (!main) return false;
  for (const auto &top : main->items()) {
    if (!top->submenu()) continue;
    top->submenu()->update();
    for (const auto &item : top->submenu()->items())
      if (item->title() == title && !item->isHidden() && item->isEnabled())
        return plat::Application::shared().sendAction(item->action());
  }
  return false;
}

void AppSession::answer(const std::string &button, std::optional<std::string> text) {
  appPeer.answerAlertWith([button, text](const plat::Alert &alert) {
    if (text)
      if (auto field = std::dynamic_pointer_cast<plat::TextField>(alert.accessoryView())) field->setText(*text);
    std::vector<std::string> titles = alert.buttonTitles();
    auto it = std::find(titles.begin(), titles.end(), button);
    return plat::Alert::AlertFirstButtonReturn + static_cast<int>(it == titles.end() ? 0 : it - titles.begin());
  });
}

std::string AppSession::dump() {
  std::ostringstream out;
  int n = 0;
  std::shared_ptr<WindowController> key = keyController();
  for (const auto &c : windows()) {
    std::shared_ptr<Document> d = c->document();
    out << "window " << ++n << (c == key ? " (key)" : "") << ": title \"" << c->window()->title() << "\" url \""
        << (d ? d->fileURL() : std::string()) << "\"\n";
    out << "  page \"" << c->pageField->text() << "\" count \"" << c->countLabel->text() << "\" zoom \""
        << c->zoomField->text() << "\" page field " << (c->pageField->isEditable() ? "on" : "off") << "\n";
    out << "  enabled:";
    for (const auto &b : c->buttons)
      if (b->isEnabled()) out << " " << b->title();
    out << (c->printItemEnabled() ? " Print" : "") << (c->saveItemEnabled() ? " Save" : "") << "\n";
    std::shared_ptr<plat::ProgressIndicator> bar = c->progressBar();
    out << "  progress " << (bar->isHiddenOrHasHiddenAncestor() ? "hidden" : "shown") << " " << bar->doubleValue()
        << "\n";
  }
  const auto &alerts = appPeer.alertsShown();
  for (; alertsDumped < alerts.size(); ++alertsDumped) {
    out << "alert \"" << alerts[alertsDumped].message << "\" [";
    for (std::size_t i = 0; i < alerts[alertsDumped].buttons.size(); ++i)
      out << (i ? " " : "") << alerts[alertsDumped].buttons[i];
    out << "]" << (alerts[alertsDumped].hasAccessory ? " with a field" : "") << "\n";
  }
  out << "registry:";
  for (const std::string &k : RWDocumentManager::share().keys()) out << " " << k;
  out << "\n";
  return out.str();
}

plat::ImageRef AppSession::snapshot() {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  plat::HeadlessWindowPeer *p = w ? appPeer.peerOf(*w) : nullptr;
  return p ? p->snapshot(true) : nullptr;
}
