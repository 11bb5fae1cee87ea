// The headless backing of the application, for tests and tools: modal runs
// turn the virtual main loop task by task, document windows get a
// HeadlessWindowPeer, alerts answer from a script (a modal one at once, a
// sheet on the next turn; with no answer left, the first button, or for an
// alert with a field to type into ModalResponseAbort, as a dialog closed
// unanswered; an answer may first work the alert's accessory, as a user
// types a password), and
// context menus are recorded where they popped up. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/Application.h"
#include "platform/view/HeadlessWindowPeer.h"

namespace plat {

class HeadlessApplicationPeer : public ApplicationPeer {
public:
  // Document windows get this content size and scale.
  explicit HeadlessApplicationPeer(Size windowSize = {640, 480}, double scale = 1);
  ~HeadlessApplicationPeer() override;

  bool runNested(const std::function<bool()> &done) override;
  void showDocumentWindow(const std::shared_ptr<Window> &window, const std::string &url) override;
  void dropWindow(const Window &window) override;
  int runAlert(const Alert &alert, Window *parent) override;
  void beginAlertSheet(const Alert &alert, Window &parent, std::function<void(int)> completion) override;
  void popUpMenu(const std::shared_ptr<Menu> &menu, Window &window, Point at) override;
  void quit() override { quitted = true; }

  // The next alerts' answers, in order.
  using AlertAnswer = std::function<int(const Alert &)>;
  void answerAlerts(std::vector<int> answers);
  void answerAlertWith(AlertAnswer answer) { answers_.push_back(std::move(answer)); }
  struct ShownAlert {
    std::string message;
    bool sheet = false;
    std::string informative;
    std::vector<std::string> buttons;
    bool hasIcon = false;
    bool hasAccessory = false;
  };
  const std::vector<ShownAlert> &alertsShown() const { return alerts; }
  struct PoppedMenu {
    std::shared_ptr<Menu> menu;
    const Window *window = nullptr;
    Point at;
  };
  const std::vector<PoppedMenu> &menusPopped() const { return menus; }
  // The host of a window shown as a document window; null for others.
  HeadlessWindowPeer *peerOf(const Window &window) const;
  // The URLs of the document windows shown, in order (dropped ones stay).
  const std::vector<std::string> &windowsShown() const { return shownURLs; }
  bool hasQuit() const { return quitted; }

private:
  int nextAnswer(const Alert &alert);
  void note(const Alert &alert, bool sheet);

  Size size;
  double scale;
  std::deque<AlertAnswer> answers_;
  std::vector<ShownAlert> alerts;
  std::vector<PoppedMenu> menus;
  std::vector<std::unique_ptr<HeadlessWindowPeer>> peers;
  std::vector<std::string> shownURLs;
  bool quitted = false;
};

} // namespace plat
