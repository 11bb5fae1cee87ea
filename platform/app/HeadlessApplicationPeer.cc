/*
 * Plays the part of a desktop without showing anything: alerts, menus and document windows are
 * recorded in lists, and what a user would answer comes from a queue. Both ways of showing an
 * alert first record it and then take one answer from that same queue, so answers are spent in the
 * order the alerts appear, modal or sheet. A nested run turns the virtual loop until its condition
 * holds.
 */
#include "platform/app/HeadlessApplicationPeer.h"

#include <algorithm>

#include "platform/app/Alert.h"
#include "platform/app/Application.h"
#include "platform/base/Log.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"

namespace plat {

HeadlessApplicationPeer::HeadlessApplicationPeer(Size windowSize, double s) : size(windowSize), scale(s) {}

HeadlessApplicationPeer::~HeadlessApplicationPeer() = default;

bool HeadlessApplicationPeer::runNested(const std::function<bool()> &done) {
  VirtualMainLoop *loop = Platform::virtualMainLoop();
  // Without a virtual loop there is nothing to turn, so the condition is asked once and its answer
  // stands.
  if (!loop) return done();
  // Task by task, the clock moving to each: what a test posted ends the run.
  while (!done()) {
    // Nothing pending means no task is left that could meet the condition; giving up here keeps
    // the loop from spinning forever.
    if (loop->pendingCount() == 0) return false;
    loop->runUntilIdle(1);
  }
  return true;
}

void HeadlessApplicationPeer::showDocumentWindow(const std::shared_ptr<Window> &window, const std::string &url) {
  // A window that already has a host is skipped, so showing it twice adds neither a second host
  // nor a second URL.
  if (!window || peerOf(*window)) return;
  peers.push_back(std::make_unique<HeadlessWindowPeer>(window, size, scale));
  shownURLs.push_back(url);
}

void HeadlessApplicationPeer::dropWindow(const Window &window) {
  std::erase_if(peers, [&](const auto &p) { return p->window().get() == &window; });
}

void HeadlessApplicationPeer::answerAlerts(std::vector<int> answers) {
  for (int a : answers) answers_.push_back([a](const Alert &) { return a; });
}

int HeadlessApplicationPeer::nextAnswer(const Alert &alert) {
  if (answers_.empty()) {
    // Nobody typed into the alert's field: it is left as a user closes it,
    // rather than taken as answered with nothing typed (which a password
    // prompt would only ask again, on and on).
    if (alert.accessoryView()) {
      log::warning("alert: \"" + alert.messageText() + "\" left unanswered");
      return Application::ModalResponseAbort;
    }
    return Alert::AlertFirstButtonReturn;
  }
  AlertAnswer answer = std::move(answers_.front());
  // Taken off the queue before it is called, so an answer that itself shows an alert gets the next
  // one in line.
  answers_.pop_front();
  return answer ? answer(alert) : Alert::AlertFirstButtonReturn;
}

void HeadlessApplicationPeer::note(const Alert &alert, bool sheet) {
  alerts.push_back({alert.messageText(), sheet, alert.informativeText(), alert.buttonTitles(), alert.icon() != nullptr,
                    alert.accessoryView() != nullptr});
}

int HeadlessApplicationPeer::runAlert(const Alert &alert, Window *) {
  note(alert, false);
  return nextAnswer(alert);
}

void HeadlessApplicationPeer::beginAlertSheet(const Alert &alert, Window &, std::function<void(int)> completion) {
  note(alert, true);
  // The answer is drawn from the queue now, not when the task runs: an alert shown in between
  // cannot take it, and the alert itself is not needed later.
  MainLoop::main().post([answer = nextAnswer(alert), completion = std::move(completion)] {
    if (completion) completion(answer);
  });
}

void HeadlessApplicationPeer::popUpMenu(const std::shared_ptr<Menu> &menu, Window &window, Point at) {
  menus.push_back({menu, &window, at});
}

HeadlessWindowPeer *HeadlessApplicationPeer::peerOf(const Window &window) const {
  auto it = std::find_if(peers.begin(), peers.end(), [&](const auto &p) { return p->window().get() == &window; });
  return it == peers.end() ? nullptr : it->get();
}

} // namespace plat
