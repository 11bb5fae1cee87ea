/*
 * Ties the application to the platform: start-up, the main menu, its actions and the URLs sent
 * from outside. install hands over the delegate, the action handler and the menu; the delegate
 * then sets the URL handlers before launch and finishes the menu after it. A menu item carries an
 * action name, which performAction either serves itself or passes to the controller of the key
 * window. Incoming URLs go by scheme to the document controller or to handleURLEvent, which may
 * close a window, open a document or first move a file into the documents folder.
 */
#include "app/shell/DIDAZApplication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "app/shell/AppTexts.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentController.h"
#include "app/shell/WindowController.h"
#include "app/window/WindowActionNames.h"
#include "platform/app/Alert.h"
#include "platform/app/DocumentController.h"
#include "platform/app/FilePanel.h"
#include "platform/app/Menu.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Opener.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/view/Window.h"

namespace fs = std::filesystem;

//----- the delegate

DIDAZApplicationDelegate::DIDAZApplicationDelegate() {
  DIDAZDocumentController::sharedDocumentController();
  // Remote documents are fetched through the HTTP bridge.
  RWHttpBridgeImpl::registerClass();
}

void DIDAZApplicationDelegate::applicationWillFinishLaunching() {
  // Files reach the document controller; URLs of our schemes the URL handler.
  plat::Application::shared().setOpenURLsHandler([](const std::string &url) {
    // The scheme comes back in lower case, so "FILE:" URLs take this branch too.
    if (appurl::scheme(url) == "file")
      DIDAZDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(url, true);
    else handleURLEvent(url);
  });
  // What is refused before it reaches us (a folder, no such file) is said
  // as a refused document is.
  plat::Application::shared().setOpenURLRefusedHandler(
      [](const std::string &url, const std::string &why) { DIDAZDocumentController::presentOpenFailure(url, why); });
}

// Points descriptor 2 at the log file, so all later output to standard error lands there, whoever
// writes it. On false, standard error still goes where it went before.
bool DIDAZApplicationDelegate::redirectConsoleLogToDocumentFolder() {
  const std::string documents = plat::Paths::documents();
  if (documents.empty()) return false;
  std::error_code ec;
  fs::create_directories(documents, ec);
  const std::string path = plat::Paths::join(documents, consoleLogName);
  // Appended to ("a+"), never through a link: a link or other file put in
  // its place cannot send the log elsewhere.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    plat::log::warning("console log: cannot open " + path);
    return false;
  }
  struct stat st {};
  // Checked on the open descriptor, not on the path, so the file examined is the one written to.
  // O_NOFOLLOW stops symbolic links only; the link count catches a hard link, through which the
  // log would grow a file known under another name.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    ::close(fd);
    plat::log::warning("console log: " + path + " is not a file of this user's own; left alone");
    return false;
  }
  // Text still buffered goes to the old target before the descriptor changes.
  std::fflush(stderr);
  // Descriptor 2 becomes a second handle on the file, so fd can be closed next. The copy does not
  // inherit O_CLOEXEC: child processes keep writing to the log.
  const bool moved = dup2(fd, STDERR_FILENO) >= 0;
  ::close(fd);
  if (!moved) plat::log::warning("console log: standard error cannot be sent to " + path);
  return moved;
}

// Asks the document views one after another whether they may close. The first refusal cancels
// quitting and the remaining views are not asked. Controllers of another type, or without a view,
// do not hold it up.
bool DIDAZApplicationDelegate::applicationShouldTerminate() {
  // A copy: a save may change the list of documents.
  const std::vector<std::shared_ptr<plat::Document>> documents = plat::DocumentController::shared().documents();
  for (const std::shared_ptr<plat::Document> &d : documents)
    for (const auto &c : d->windowControllers())
      if (auto w = std::dynamic_pointer_cast<WindowController>(c);
          w && w->getPDFView() && !w->getPDFView()->shouldClose())
        return false;
  return true;
}

void DIDAZApplicationDelegate::applicationDidFinishLaunching() {
  plat::log::info("applicationDidFinishLaunching");
  // The menu is the one set by install; without it there is nothing to finish.
  if (const auto &menu = plat::Application::shared().mainMenu()) DIDAZApplication::finishLaunching(*menu);
}

namespace {

// symlink_status looks at the link itself, so a link to a regular file gives false. So does a
// missing path, since the error ends up in ec and not in an exception.
bool isRegularNoLink(const std::string &path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

// A name of a file in one folder: no separator, not "." or "..", no NUL.
bool plainName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.size() <= 255;
}

// Copies source to a new file beside target and renames it into place, so a
// failed copy leaves target as it was.
bool copyIntoPlace(const std::string &source, const std::string &target, std::string &error) {
  // The temporary file lies in the target's own folder because rename cannot cross file systems,
  // and within one it replaces the target in a single step.
  std::string temp = plat::Paths::join(plat::Paths::parent(target), ".zezevo-XXXXXX");
  // mkstemp writes the name it chose over the X's in temp, and the created file keeps that name
  // reserved after the close below.
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot make a temporary file in " + plat::Paths::parent(target);
    return false;
  }
  close(fd);
  std::error_code ec;
  // overwrite_existing is required: mkstemp has already created the file, and without the option
  // the copy would fail.
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temp, target, ec);
  if (ec) {
    // The message is taken first, because remove reuses ec and would overwrite the cause.
    error = ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

} // namespace

// Takes the file named by a "zezevo" URL into the documents folder and returns its new path. The
// source is deleted once the copy is in place. Nothing is returned when the URL, the source or the
// target is refused or the copy fails, and the source then stays where it was.
std::optional<std::string> moveIntoDocuments(const std::string &url) {
  if (appurl::scheme(url) != "zezevo") return std::nullopt;
  const std::string fileURL = "file" + url.substr(6);
  std::optional<std::string> source = appurl::filePath(fileURL);
  std::optional<std::string> name = appurl::lastComponent(fileURL);
  // The name is checked after decoding: "a%2Fb.pdf" turns into "a/b.pdf", which plainName refuses
  // because the join below would leave the documents folder itself.
  if (!source || !name || !plainName(*name) || !appurl::acceptedExtension(*name)) {
    plat::log::warning("zezevo: no document file in " + url.substr(0, 200));
    return std::nullopt;
  }
  if (!isRegularNoLink(*source)) {
    plat::log::warning("zezevo: not a regular file: " + source->substr(0, 200));
    return std::nullopt;
  }
  const std::string documents = plat::Paths::documents();
  std::error_code ec;
  fs::create_directories(documents, ec);
  const std::string target = plat::Paths::join(documents, *name);
  // Already in place: nothing to copy and nothing to delete.
  if (fs::exists(target, ec) && fs::equivalent(*source, target, ec)) return target;
  // A folder, or a link to something that exists, is not replaced. A regular file of the same name
  // is, by the rename in copyIntoPlace.
  if (fs::exists(target, ec) && !isRegularNoLink(target)) {
    plat::log::warning("zezevo: " + target + " is no regular file; left alone");
    return std::nullopt;
  }
  std::string error;
  if (!copyIntoPlace(*source, target, error)) {
    plat::log::warning("zezevo: " + error);
    return std::nullopt;
  }
  // A failed delete is ignored: the document is in place by now, so the target is still returned
  // and the source merely remains.
  fs::remove(*source, ec);
  return target;
}

void DIDAZApplicationDelegate::handleURLEvent(const std::string &url) {
  // A password in the URL stays out of the log (which may be a file).
  const std::string shown = appurl::withoutPassword(url);
  std::optional<std::string> decoded = plat::text::percentDecode(shown);
  plat::log::info("urlstr: " + (decoded ? *decoded : shown).substr(0, 400));
  const std::string scheme = appurl::scheme(url);
  DIDAZDocumentController &documents = DIDAZDocumentController::sharedDocumentController();
  if (scheme == "didaz" || scheme == "zopdfs") {
    for (const auto &[name, value] : appurl::queryItems(url)) {
      // The first item named "close", in any case, decides. With "true" the window is closed; with
      // another value nothing happens, and in both cases the URL is not opened.
      if (plat::text::toLower(name) != "close") continue;
      if (plat::text::toLower(value) == "true") {
        if (std::shared_ptr<WindowController> c =
                RWDocumentManager::share().valueForKeyWithURL(appurl::removeQuery(url)))
          c->performCloseWindow();
      }
      return;
    }
    documents.openDocumentWithContentsOfURL(url, true);
    return;
  }
  if (scheme == "zezevo") {
    std::optional<std::string> target = moveIntoDocuments(url);
    if (!target) return;
    const std::string targetURL = appurl::fileURL(*target);
    // Asked before the open call, so that it finds a document only if it was open already. Its
    // file may just have been replaced, so its window is reloaded below; asked afterwards, a newly
    // opened document could be found and loaded twice.
    std::shared_ptr<plat::Document> open = plat::DocumentController::shared().documentForURL(targetURL);
    documents.openDocumentWithContentsOfURL(targetURL, true);
    if (auto d = std::dynamic_pointer_cast<Document>(open))
      if (std::shared_ptr<WindowController> c = d->windowController()) c->reload();
    return;
  }
  // Any other scheme, or a text without one, gives a new document.
  documents.newDocument();
}

//----- the application

void DIDAZApplication::install(const std::shared_ptr<DIDAZApplicationDelegate> &delegate) {
  // The texts go first, because makeMainMenu looks up its titles while it builds the menu.
  apptexts::install();
  plat::Application &app = plat::Application::shared();
  app.setDelegate(delegate);
  app.setActionHandler(performAction);
  app.setMainMenu(makeMainMenu());
}

std::shared_ptr<plat::Menu> DIDAZApplication::makeMainMenu() {
  auto main = plat::Menu::create();
  // The title is translated here, once. finishLaunching and menuNeedsUpdate find some items again
  // by translating the same key, so a key changed here must be changed there too.
  auto item = [](plat::Menu &m, const char *title, const char *action) { m.addItem(plat::localized(title), action); };
  auto app = plat::Menu::create(plat::localized("Zezevo"));
  item(*app, "About diDAZ Zezevo", windowaction::kOrderFrontStandardAboutPanel);
  app->addItem(plat::MenuItem::separator());
  item(*app, "Quit diDAZ Zezevo", windowaction::kTerminate);
  main->addSubmenu(app);

  auto file = plat::Menu::create(plat::localized("File"));
  item(*file, "Open…", windowaction::kOpenDocument);
  item(*file, "Open in This Window…", windowaction::kReplaceOpen);
  file->addItem(plat::MenuItem::separator());
  item(*file, "Close", windowaction::kPerformClose);
  item(*file, "Save", windowaction::kSaveDocument);
  item(*file, "Save As...", windowaction::kSaveDocumentAs);
  // Present only until launch ends: finishLaunching takes it out again.
  item(*file, "Duplicate", windowaction::kDuplicateDocument);
  item(*file, "Rename…", windowaction::kRenameDocument);
  item(*file, "Move To…", windowaction::kMoveDocument);
  item(*file, "Share", windowaction::kShare);
  file->addItem(plat::MenuItem::separator());
  item(*file, "Page Setup...", windowaction::kRunPageLayout);
  item(*file, "Print…", windowaction::kPrintDocument);
  main->addSubmenu(file);

  auto edit = plat::Menu::create(plat::localized("Edit"));
  item(*edit, "Cut", windowaction::kCut);
  item(*edit, "Copy", windowaction::kCopy);
  item(*edit, "Paste", windowaction::kPaste);
  item(*edit, "Paste and Match Style", windowaction::kPasteAsPlainText);
  item(*edit, "Delete", windowaction::kDelete);
  main->addSubmenu(edit);

  auto help = plat::Menu::create(plat::localized("Help"));
  item(*help, "diDAZ Zezevo Help", windowaction::kShowHelp);
  main->addSubmenu(help);
  return main;
}

// Gives the submenus their update hook and removes the "Duplicate" items. Runs after install, on
// the menu made there.
void DIDAZApplication::finishLaunching(plat::Menu &mainMenu) {
  const std::string duplicate = plat::localized("Duplicate");
  for (std::size_t i = 0; i < mainMenu.items().size(); ++i) {
    const std::shared_ptr<plat::Menu> &sub = mainMenu.items()[i]->submenu();
    if (!sub) continue;
    sub->setOnNeedsUpdate(menuNeedsUpdate);
    // Collected first and removed after the loop, since removing an item while iterating over the
    // list would invalidate the iteration.
    std::vector<std::shared_ptr<plat::MenuItem>> gone;
    for (const auto &it : sub->items()) {
      if (it->title() == duplicate) {
        it->setEnabled(false);
        gone.push_back(it);
      }
    }
    for (const auto &it : gone) sub->removeItem(*it);
  }
  // Told last, when the menu has its final items. There may be no peer.
  if (plat::ApplicationPeer *peer = plat::Application::shared().peer()) peer->mainMenuChanged();
}

// Hides or shows items according to what the current document permits. Without a current document
// it returns at once, and the items keep the state of the last update.
void DIDAZApplication::menuNeedsUpdate(plat::Menu &menu) {
  std::shared_ptr<Document> current = DIDAZDocumentController::sharedDocumentController().currentDocument();
  if (!current) return;
  // May be null. The items that depend on permissions are then left as they are, while Share,
  // Rename and Move are hidden all the same.
  std::shared_ptr<DIDAZDocument> d = current->pdfDoc();
  auto is = [](const std::string &title, std::initializer_list<const char *> keys) {
    for (const char *k : keys)
      if (title == plat::localized(k)) return true;
    return false;
  };
  for (const auto &item : menu.items()) {
    const std::string &t = item->title();
    if (d && is(t, {"Page Setup...", "Print…"})) {
      item->setHidden(!d->allowsPrinting());
    } else if (d && is(t, {"Copy", "Cut", "Paste", "Paste and Match Style", "Delete"})) {
      // One permission governs the whole group: a document that forbids copying loses Paste and
      // Delete as well as Copy.
      item->setHidden(!d->allowsCopying());
    } else if (d && is(t, {"Save As..."})) {
      item->setHidden(!d->allowsSaving());
    } else if (is(t, {"Share"})) {
      item->setHidden(true);
    } else if (d && (is(t, {"저장…"}) || item->action() == windowaction::kSaveDocumentAs)) {
      item->setHidden(!d->allowsSaving());
    } else if (item->action() == windowaction::kRenameDocument || item->action() == windowaction::kMoveDocument) {
      item->setHidden(true);
    }
  }
}

void DIDAZApplication::openDocument() {
  plat::OpenPanel panel;
  // The same three extensions as appurl::acceptedExtension; a new kind has to be added in both
  // places.
  panel.setAllowedFileTypes({"pdf", "zip", "zezevo"});
  if (panel.runModal() != plat::SavePanel::ModalResponseOK) return;
  for (const std::string &path : panel.paths())
    DIDAZDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(appurl::fileURL(path), true);
}

namespace {

std::string &manualFallback() {
  // Static inside the function, so it is built at the first call and does not depend on the order
  // in which files initialise their globals.
  static std::string path;
  return path;
}

} // namespace

const char *const DIDAZApplication::manualMissingText = "The manual of diDAZ Zezevo is not installed.";

void DIDAZApplication::setManualPath(std::string path) { manualFallback() = std::move(path); }

// Tries the manual in the bundle, then the path given to setManualPath if a regular file is there.
// The alert appears when neither exists or the opener reports failure.
void DIDAZApplication::showHelp() {
  std::string manual = plat::Bundle::main().pathForResource("diDAZ Zezevo Manual", "pdf");
  std::error_code ec;
  if (manual.empty() && !manualFallback().empty() && std::filesystem::is_regular_file(manualFallback(), ec))
    manual = manualFallback();
  if (!manual.empty() && plat::Opener::open(appurl::fileURL(manual))) return;
  // Help that does nothing looks broken: say why.
  plat::Alert alert;
  alert.setAlertStyle(plat::AlertStyle::Warning);
  alert.setMessageText(plat::localized(manualMissingText));
  // A path at this point means the manual was found but could not be opened, so the alert names
  // it.
  if (!manual.empty()) alert.setInformativeText(manual);
  alert.addButtonWithTitle(plat::localized("OK"));
  alert.setIcon(appIcon());
  alert.runModal();
}

void DIDAZApplication::orderFrontStandardAboutPanel() {
  plat::Alert alert;
  alert.setAlertStyle(plat::AlertStyle::Informational);
  alert.setMessageText(plat::localized("diDAZ Zezevo"));
  alert.setIcon(appIcon());
  alert.runModal();
}

// Returns whether the action was handled. The first four belong to the application and work
// without a window; the others need a key window whose controller is a WindowController.
bool DIDAZApplication::performAction(const std::string &action) {
  plat::Application &app = plat::Application::shared();
  // The comma runs the call, drops its result and returns true.
  if (action == windowaction::kTerminate) return app.terminate(), true;
  if (action == windowaction::kOpenDocument) return openDocument(), true;
  if (action == windowaction::kShowHelp) return showHelp(), true;
  if (action == windowaction::kOrderFrontStandardAboutPanel) return orderFrontStandardAboutPanel(), true;
  std::shared_ptr<plat::Window> key = app.keyWindow();
  auto controller = key ? std::dynamic_pointer_cast<WindowController>(key->windowController()) : nullptr;
  if (!controller) return false;
  if (action == windowaction::kPerformClose) return controller->performCloseWindow(), true;
  if (action == windowaction::kSaveDocument) return controller->saveDocument(), true;
  if (action == windowaction::kSaveDocumentAs) return controller->saveDocumentAs(), true;
  // What is left, such as Copy or Print, is for the controller to accept or refuse, and its answer
  // is passed on.
  return controller->performWindowAction(action);
}
