/*
 * Names, shows and closes a document by way of its window controllers; close also has the peer
 * drop each window's host and then takes the document off the shared controller's list.
 */
#include "platform/app/Document.h"

#include "platform/app/Application.h"
#include "platform/app/DocumentController.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"

namespace plat {

Document::Document() = default;

Document::~Document() = default;

std::string Document::displayName() const {
  std::string_view path = url;
  path = path.substr(0, path.find_first_of("?#"));
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty()) return url;
  std::optional<std::string> decoded = text::percentDecode(last);
  // A name that does not decode is shown in its raw form.
  return decoded ? *decoded : std::string(last);
}

bool Document::readFromURL(const std::string &u, std::string *) {
  url = u;
  return true;
}

void Document::showWindows() {
  PLAT_ASSERT_MAIN();
  // Last first, so the first ends in front and key.
  for (auto it = controllers.rbegin(); it != controllers.rend(); ++it) (*it)->showWindow();
}

void Document::addWindowController(std::shared_ptr<WindowController> controller) {
  if (controller) controllers.push_back(std::move(controller));
}

void Document::close() {
  PLAT_ASSERT_MAIN();
  // Keeps the document alive when removeDocument drops what may be the last other reference. It
  // needs a document already owned by a shared_ptr.
  std::shared_ptr<Document> self = shared_from_this();
  ApplicationPeer *peer = Application::shared().peer();
  for (const auto &c : controllers) {
    c->close();
    if (peer && c->window()) peer->dropWindow(*c->window());
  }
  controllers.clear();
  DocumentController::shared().removeDocument(*this);
}

} // namespace plat
