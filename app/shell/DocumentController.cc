/*
 * Decides which addresses may become documents, gives each document a window and keeps track of
 * which window shows which address. An open goes to the platform's document controller, whose
 * factory makes a Document; readFromURL then accepts or refuses the address and
 * makeWindowControllers finds or creates the window. The registry is shared by all of this: its
 * map owns the window controllers it lists, while its focus controller is a weak, one-time request
 * to reuse a window. Failures come back as text and end in an alert.
 */
#include "app/shell/DocumentController.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "Lib/Model/Util/LMStringUtil.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/RWDocumentManagerReset.h"
#include "app/shell/WindowController.h"
#include "platform/app/Alert.h"
#include "platform/app/Application.h"
#include "platform/app/DocumentController.h"
#include "platform/app/RecentDocuments.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/view/Window.h"

namespace {

std::atomic<unsigned> untitledCount{0};

bool isRegularFile(const std::string &path) {
  // The error_code form answers false for a path that cannot be examined, where the other form
  // would throw.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

} // namespace

// Every Document takes a number, even one that gets a URL later. The first key ends in "#1", the
// next in "#2", so two untitled documents never share a registry entry.
Document::Document() : untitled(std::string(appurl::untitledURL) + "#" + std::to_string(++untitledCount)) {}

bool Document::readFromURL(const std::string &url, std::string *error) {
  const std::string scheme = appurl::scheme(url);
  if (scheme == "http" || scheme == "https" || scheme == "didaz" || scheme == "zopdfs" || scheme == "zezevo")
    return plat::Document::readFromURL(url, error);
  if (scheme == "file") {
    std::optional<std::string> path = appurl::filePath(url);
    if (!path) {
      if (error) *error = "The address is not a usable file name.";
      return false;
    }
    // The ending is judged before the disk is touched, so a missing file with a foreign extension
    // is reported for its extension.
    if (!appurl::acceptedExtension(*path)) {
      if (error) *error = "Only PDF, ZIP and Zezevo documents open here.";
      return false;
    }
    // A folder or device named like a document is no document.
    std::error_code ec;
    // isRegularFile would refuse a folder too; this test comes first to give it a message of its
    // own.
    if (std::filesystem::is_directory(*path, ec)) {
      if (error) *error = "It is a folder.";
      return false;
    }
    if (!isRegularFile(*path)) {
      if (error) *error = "There is no such file.";
      return false;
    }
    return plat::Document::readFromURL(url, error);
  }
  if (error) *error = "Only local files and web addresses open here.";
  return false;
}

std::string Document::registrationKey() const {
  const std::string &url = fileURL();
  if (url.empty()) return untitled;
  const std::string scheme = appurl::scheme(url);
  // For these two schemes the query is not part of the identity: addresses ending in "a?x=1" and
  // "a?x=2" share one key. Other schemes keep their query and so get separate entries.
  if (scheme == "didaz" || scheme == "zopdfs") return appurl::removeQuery(url);
  return url;
}

// Three sources are tried in order: a controller already set on this document, as the document
// browser does, then the registry's focus controller, and last a new window.
void Document::makeWindowControllers() {
  std::shared_ptr<Document> self = std::static_pointer_cast<Document>(shared_from_this());
  RWDocumentManager &registry = RWDocumentManager::share();
  if (std::shared_ptr<WindowController> c = windowController()) {
    c->setDocument(self);
    registry.updateValue(c, *this);
    return;
  }
  if (std::shared_ptr<WindowController> c = registry.focusController()) {
    // The reused window is this document's now (the old one drops it).
    addWindowController(c);
    c->setDocument(self);
    // The request serves one document only; left set, it would pull the next one into this window
    // as well.
    registry.setFocusController(nullptr);
    // Moves the window's entry away from the address it showed before, which would otherwise still
    // lead to this window.
    registry.updateValue(c, *this);
    return;
  }
  std::shared_ptr<WindowController> c = WindowController::create();
  addWindowController(c);
  c->windowDidLoad(self);
  c->setDocument(self);
}

//----- the document controller

DIDAZDocumentController &DIDAZDocumentController::sharedDocumentController() {
  static DIDAZDocumentController controller;
  // Set again on every call: a reset of the platform's controller drops it.
  plat::DocumentController::shared().setDocumentFactory(
      [](const std::string &) { return std::make_shared<Document>(); });
  return controller;
}

std::string DIDAZDocumentController::typeForContentsOfURL(const std::string &url) {
  // Anything but a file URL gets the one type without a look at its ending. A file with an unknown
  // ending gets an empty string.
  if (appurl::scheme(url) != "file") return "com.norvane.pdf";
  std::string e = appurl::extension(appurl::filePath(url).value_or(""));
  if (e == "zip") return "com.pkware.zip-archive";
  if (e == "zezevo") return "org.zezevo.document";
  return e == "pdf" ? "com.adobe.pdf" : std::string();
}

const char *const DIDAZDocumentController::cannotOpenText = " cannot be opened.";

void DIDAZDocumentController::openDocumentWithContentsOfURL(const std::string &url, bool display) {
  plat::DocumentController::shared().openDocumentWithContentsOfURL(
      url, display, [url](const std::shared_ptr<plat::Document> &document, bool, const std::string &error) {
        if (!document) presentOpenFailure(url, error);
      });
}

void DIDAZDocumentController::presentOpenFailure(const std::string &url, const std::string &why) {
  std::string name = url;
  if (std::optional<std::string> path = appurl::filePath(url)) name = plat::Paths::lastComponent(*path);
  // A file name need not be UTF-8; what is shown must be.
  name = lm::validUtf8(name.substr(0, 200));
  const std::string reason = lm::validUtf8(why.substr(0, 400));
  // Posted, so the caller returns before the modal alert runs; the texts are therefore captured by
  // value.
  plat::MainLoop::main().post([name, reason] {
    plat::Alert alert;
    alert.setMessageText("'" + name + "'" + plat::localized(cannotOpenText));
    alert.setInformativeText(plat::localized(reason));
    alert.addButtonWithTitle(plat::localized("OK"));
    alert.setIcon(appIcon());
    alert.runModal();
  });
}

std::shared_ptr<Document> DIDAZDocumentController::newDocument() {
  auto document = std::make_shared<Document>();
  plat::DocumentController &shared = plat::DocumentController::shared();
  shared.addDocument(document);
  document->makeWindowControllers();
  // Without an application peer this step is skipped, and a window that already has a peer is not
  // shown through it a second time.
  if (plat::ApplicationPeer *peer = plat::Application::shared().peer()) {
    for (const auto &c : document->windowControllers())
      if (c->window() && !c->window()->peer()) peer->showDocumentWindow(c->window(), {});
  }
  document->showWindows();
  return document;
}

std::shared_ptr<Document> DIDAZDocumentController::currentDocument() const {
  return std::dynamic_pointer_cast<Document>(plat::DocumentController::shared().currentDocument());
}

void DIDAZDocumentController::noteNewRecentDocumentURL(const std::string &url) {
  plat::RecentDocuments::shared().noteNewRecentDocumentURL(url);
}

//----- the registry

RWDocumentManager &RWDocumentManager::share() {
  static RWDocumentManager registry;
  return registry;
}

// The application document's address wins over the document's own, so this key can differ from
// registrationKey and can change once pdfDoc is set. removeValueForKey therefore tries both.
std::string RWDocumentManager::lookupKey(const Document &document) {
  std::shared_ptr<DIDAZDocument> d = document.pdfDoc();
  return d && !d->urlRemoveParam().empty() ? d->urlRemoveParam() : document.registrationKey();
}

void RWDocumentManager::setValue(const std::shared_ptr<WindowController> &controller, const Document &document) {
  std::lock_guard<std::mutex> hold(lock);
  docMap[document.registrationKey()] = controller;
}

std::shared_ptr<WindowController> RWDocumentManager::valueForKeyWithURL(const std::string &url) {
  std::lock_guard<std::mutex> hold(lock);
  auto it = docMap.find(url);
  return it == docMap.end() ? nullptr : it->second;
}

std::shared_ptr<WindowController> RWDocumentManager::valueForKey(const Document &document) {
  // Takes no lock here, because valueForKeyWithURL locks the same mutex and it is not recursive.
  return valueForKeyWithURL(lookupKey(document));
}

void RWDocumentManager::removeValueForKey(const Document &document) {
  std::lock_guard<std::mutex> hold(lock);
  // The entry of either key, so a key spelled otherwise at registration
  // cannot outlive its window.
  std::shared_ptr<WindowController> owner = document.windowController();
  for (const std::string &key : {lookupKey(document), document.registrationKey()}) {
    auto it = docMap.find(key);
    // The lookup key's entry goes unconditionally. The registration key's entry goes only if it
    // belongs to this document's window, so another window filed there keeps its place.
    if (it != docMap.end() && (key == lookupKey(document) || it->second == owner)) docMap.erase(it);
  }
}

void RWDocumentManager::updateValue(const std::shared_ptr<WindowController> &controller, const Document &document) {
  const std::string key = lookupKey(document);
  std::lock_guard<std::mutex> hold(lock);
  std::string noted;
  bool found = false;
  for (const auto &[k, v] : docMap) {
    if (v == controller) {
      noted = k;
      found = true;
    }
  }
  // An unchanged key leaves the map alone. Otherwise a window noted under "a" whose document now
  // has key "b" loses "a" and gains "b", replacing whatever window "b" had; a window not yet
  // listed is simply added.
  if (found && noted == key) return;
  if (found) docMap.erase(noted);
  docMap[key] = controller;
}

std::vector<std::string> RWDocumentManager::keys() {
  std::lock_guard<std::mutex> hold(lock);
  std::vector<std::string> out;
  for (const auto &[k, v] : docMap) out.push_back(k);
  return out;
}

void RWDocumentManager::reset() {
  std::lock_guard<std::mutex> hold(lock);
  docMap.clear();
  focus.reset();
}

void resetApplicationState() {
  RWDocumentManager::share().reset();
  // Walks a copy of the list, so that removing windows may change the original during the loop.
  for (const auto &d : std::vector<std::shared_ptr<plat::Document>>(plat::DocumentController::shared().documents()))
    for (const auto &c : d->windowControllers())
      if (auto w = std::dynamic_pointer_cast<WindowController>(c)) w->remove();
  plat::DocumentController::shared().reset();
  // Called for its side effect: it installs the document factory again, which the reset just
  // before has dropped.
  DIDAZDocumentController::sharedDocumentController();
  plat::Application::shared().reset();
}
