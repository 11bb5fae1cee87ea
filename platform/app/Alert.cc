/*
 * Hands the alert to the application's peer for showing; without a peer it logs a warning and
 * answers ModalResponseAbort instead.
 */
#include "platform/app/Alert.h"

#include "platform/app/Application.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace plat {

std::vector<std::string> Alert::buttonTitles() const {
  return titles.empty() ? std::vector<std::string>{"OK"} : titles;
}

int Alert::runModal() {
  PLAT_ASSERT_MAIN();
  ApplicationPeer *peer = Application::shared().peer();
  if (!peer) {
    log::warning("alert: no application to show \"" + message + "\"");
    return Application::ModalResponseAbort;
  }
  return peer->runAlert(*this, nullptr);
}

void Alert::beginSheetModalForWindow(Window &window, std::function<void(int)> completion) {
  PLAT_ASSERT_MAIN();
  ApplicationPeer *peer = Application::shared().peer();
  if (!peer) {
    log::warning("alert: no application to show \"" + message + "\"");
    // Posted rather than called here, so the completion runs on a later turn, after this call has
    // returned. It may be empty, hence the test.
    MainLoop::main().post([completion] {
      if (completion) completion(Application::ModalResponseAbort);
    });
    return;
  }
  peer->beginAlertSheet(*this, window, std::move(completion));
}

} // namespace plat
