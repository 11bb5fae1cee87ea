/*
 * Keeps the list of open documents and takes a URL from lookup to shown window. Opening searches
 * the list first; on a miss it makes and reads a document, lists it, lets it build its windows and
 * has the peer host them. The completion, if given, is called before the open call returns, on
 * success and failure alike. The way out is windowClosed, which calls the document's close, and
 * that calls back into removeDocument.
 */
#include "platform/app/DocumentController.h"

#include <algorithm>

#include "platform/app/Application.h"
#include "platform/app/Document.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"

namespace plat {

DocumentController &DocumentController::shared() {
  static DocumentController controller;
  return controller;
}

void DocumentController::openDocumentWithContentsOfURL(const std::string &url, bool display,
                                                       const Completion &completion) {
  PLAT_ASSERT_MAIN();
  if (std::shared_ptr<Document> document = documentForURL(url)) {
    if (display) document->showWindows();
    if (completion) completion(document, true, {});
    return;
  }
  std::shared_ptr<Document> document = make ? make(url) : std::make_shared<Document>();
  std::string error;
  if (!document) {
    error = "no kind of document opens " + url;
  } else if (!document->readFromURL(url, &error)) {
    // A reader may fail without giving a reason; the completion still gets a text.
    if (error.empty()) error = "cannot read " + url;
    document.reset();
  }
  if (!document) {
    log::warning("documents: " + error);
    if (completion) completion(nullptr, false, error);
    return;
  }
  // Set here too, so documentForURL finds the document even if a subclass's readFromURL did not
  // store the URL.
  document->setFileURL(url);
  // Listed before its windows are made, so a lookup from makeWindowControllers already finds it.
  addDocument(document);
  document->makeWindowControllers();
  // Windows without a host get a document window from the backing.
  if (ApplicationPeer *peer = Application::shared().peer()) {
    // A window that already has a peer keeps it. This comes before showWindows so that windows
    // have their hosts when shown.
    for (const auto &c : document->windowControllers())
      if (c->window() && !c->window()->peer()) peer->showDocumentWindow(c->window(), url);
  }
  if (display) document->showWindows();
  if (completion) completion(document, false, {});
}

std::shared_ptr<Document> DocumentController::documentForURL(const std::string &url) const {
  auto it = std::find_if(open.begin(), open.end(), [&](const auto &d) { return d->fileURL() == url; });
  return it == open.end() ? nullptr : *it;
}

std::shared_ptr<Document> DocumentController::currentDocument() const {
  std::shared_ptr<Window> key = Window::keyWindow();
  if (!key) return nullptr;
  for (const auto &d : open) {
    for (const auto &c : d->windowControllers())
      if (c->window() == key) return d;
  }
  return nullptr;
}

void DocumentController::addDocument(std::shared_ptr<Document> document) {
  if (document && std::find(open.begin(), open.end(), document) == open.end()) open.push_back(std::move(document));
}

void DocumentController::removeDocument(const Document &document) {
  // Matches by address. The erased entry may be the last reference, so a caller that goes on using
  // the document must hold its own.
  std::erase_if(open, [&](const auto &d) { return d.get() == &document; });
}

void DocumentController::windowClosed(const Window &window) {
  for (const auto &d : open) {
    const auto &cs = d->windowControllers();
    if (std::none_of(cs.begin(), cs.end(), [&](const auto &c) { return c->window().get() == &window; })) continue;
    // With two windows, closing one leaves the document open while the other is visible.
    if (std::none_of(cs.begin(), cs.end(), [](const auto &c) { return c->window() && c->window()->isVisible(); }))
      d->close();
    // The loop must end here: close removes the document from the list being walked.
    return;
  }
}

void DocumentController::reset() {
  make = nullptr;
  open.clear();
}

} // namespace plat
