/*
 * Runs the document browser as a modal window over Documents and the folders below it. runModal()
 * loads the window once, which picks the starting folder and fills rows through reload(), and then
 * waits for stopModal(). The outline reads the same rows vector through a pointer, so reload()
 * hands it over again after each rebuild. Return on a folder changes current and reloads; on a
 * file it asks the opener and, given something to show, ends the modal run. Each reload also
 * stores the folder for the next start.
 */
#include "app/files/ZOFilesWindowController.h"

#include <algorithm>
#include <cctype>

#include "app/files/ZOFileItem.h"
#include "app/files/ZOFilesOutlineView.h"
#include "platform/app/Application.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/graphics/Screen.h"

namespace {

// Folders are compared with the root as text, so trailing slashes must go first; a lone "/" stays.
std::string withoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// A folder the browser may show: Documents or a folder below it, named
// without "." or ".." steps that could lead above it.
bool isBrowsable(const std::string &dir, const std::string &root) {
  if (dir.empty() || !plat::FileManager::isDirectory(dir)) return false;
  if (dir == root) return true;
  // The slash after the prefix is required, so a sibling such as "Documents2" does not pass as a
  // folder below "Documents".
  if (dir.size() <= root.size() || dir.compare(0, root.size(), root) != 0 || dir[root.size()] != '/') return false;
  // Whole steps are compared, so "a/../.." is refused while a folder named "..a" is allowed.
  for (std::size_t start = root.size() + 1; start <= dir.size();) {
    std::size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    const std::string_view part = std::string_view(dir).substr(start, slash - start);
    if (part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool listedFile(const std::string &name) {
  std::string ext = plat::Paths::extension(name);
  // Case is ignored, so "A.PDF" is listed. The cast matters because tolower() is undefined for
  // negative values other than EOF.
  for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "pdf" || ext == "zezevo" || ext == "zip";
}

// A path for the dump: "Documents/…" under the root, else as it is.
std::string shownPath(const std::string &path, const std::string &root) {
  if (path == root) return "Documents";
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
    return "Documents" + path.substr(root.size());
  return path;
}

} // namespace

std::shared_ptr<ZOFilesWindowController> ZOFilesWindowController::create(Opener opener) {
  return std::make_shared<ZOFilesWindowController>(std::move(opener));
}

ZOFilesWindowController::ZOFilesWindowController(Opener opener) : open(std::move(opener)) {}

ZOFilesWindowController::~ZOFilesWindowController() {
  // The tasks hold weak references and would do nothing by now; cancelling takes those still
  // waiting out of the loop.
  for (plat::MainLoop::TaskId id : pending) plat::MainLoop::main().cancel(id);
}

// Works only once a shared_ptr owns the controller, so it cannot be used in the constructor;
// create() provides that owner.
std::shared_ptr<ZOFilesWindowController> ZOFilesWindowController::self() {
  return std::static_pointer_cast<ZOFilesWindowController>(shared_from_this());
}

void ZOFilesWindowController::loadWindow() {
  // A later runModal() keeps the window, the folder and the rows it had.
  if (window()) return;
  const plat::Rect screen = plat::Screen::main().frame();
  auto w = plat::Window::create(screen.size);
  outline = std::make_shared<ZOFilesOutlineView>(plat::Rect{0, 0, screen.size.width, screen.size.height});
  w->setContentView(outline);
  setWindow(w);
  w->setWindowController(self());
  w->setDelegate(std::static_pointer_cast<plat::WindowDelegate>(self()));
  // The controller owns the outline and the outline owns these callbacks, so a strong pointer in
  // them would keep both alive for good.
  std::weak_ptr<ZOFilesWindowController> weak = self();
  outline->onEscape = [weak] {
    if (auto self = weak.lock()) self->escape();
  };
  outline->onReturn = [weak] {
    if (auto self = weak.lock()) self->returnItem();
  };
  // Both need the window and the outline set above: the first fills the rows, the second gives the
  // outline the keys.
  windowWillLoad();
  windowDidLoad();
}

void ZOFilesWindowController::windowWillLoad() {
  // Set before anything else, since isBrowsable() and reload() compare against it.
  root = withoutTrailingSlash(plat::Paths::documents());
  const std::string stored = plat::UserDefaults::standard().string(lastDirKey);
  const std::string playList = plat::Paths::join(root, playListFolder);
  // The stored folder may have been removed since it was saved, so it is checked again before use.
  if (!stored.empty() && isBrowsable(withoutTrailingSlash(stored), root)) {
    current = withoutTrailingSlash(stored);
  } else {
    if (!stored.empty())
      plat::log::info("document browser: the last folder " + stored +
                      " is gone or lies outside Documents; starting in Documents");
    // The play list folder is preferred when it exists.
    current = plat::FileManager::isDirectory(playList) ? playList : root;
  }
  reload();
}

void ZOFilesWindowController::windowDidLoad() {
  std::shared_ptr<plat::Window> w = window();
  if (!w) return;
  w->makeFirstResponder(outline.get());
  w->setContentSize(plat::Screen::main().frame().size);
  std::weak_ptr<ZOFilesWindowController> weak = self();
  // Sets the size a second time after a delay, with the screen's frame read afresh; the controller
  // or its window may be gone by then.
  pending.push_back(plat::MainLoop::main().postAfter(frameAgainDelay, [weak] {
    auto self = weak.lock();
    if (self && self->window()) self->window()->setContentSize(plat::Screen::main().frame().size);
  }));
}

void ZOFilesWindowController::reload() {
  rows.clear();
  // No parent row at the root, so the rows never lead above Documents. The item made from "../" is
  // the one getPath() resolves to the folder above.
  if (current != root)
    if (auto parent = ZOFileItem::fileItem(plat::Paths::join(current, "../"))) rows.push_back(std::move(parent));
  std::string error;
  std::optional<std::vector<std::string>> names = plat::FileManager::contentsOfDirectory(current, &error);
  // After a failed listing the parent row remains, so one can still go back up.
  if (!names) plat::log::warning("document browser: cannot list " + current + ": " + error);
  for (const std::string &name : names ? *names : std::vector<std::string>()) {
    std::shared_ptr<ZOFileItem> item = ZOFileItem::fileItem(plat::Paths::join(current, name));
    // Gone since listed, a link loop or a dangling link: nothing to show.
    if (!item) continue;
    if (item->type() == ZOFileItem::typeFolder || listedFile(name)) rows.push_back(std::move(item));
  }
  if (outline) outline->setRows(&rows);
  if (!rows.empty()) {
    std::weak_ptr<ZOFilesWindowController> weak = self();
    // setRows() has just cleared the selection, so the first row is selected later. The count is
    // checked again then, as another reload may have emptied the list meanwhile.
    pending.push_back(plat::MainLoop::main().postAfter(selectDelay, [weak] {
      auto self = weak.lock();
      if (self && self->outline && self->outline->numberOfRows() > 0) self->outline->selectRow(0);
    }));
  }
  plat::UserDefaults &defaults = plat::UserDefaults::standard();
  // The defaults are written only when the folder changed.
  if (defaults.string(lastDirKey) != current) {
    defaults.set(lastDirKey, plat::Value::string(current));
    defaults.synchronize();
  }
}

void ZOFilesWindowController::returnItem() {
  if (!outline) return;
  const int row = outline->selectedRow();
  // Before the delayed selection has run, or after it was cleared, Return selects the first row
  // instead of opening anything.
  if (row < 0) {
    if (outline->numberOfRows() > 0) outline->selectRow(0);
    return;
  }
  std::shared_ptr<ZOFileItem> item = rows[std::size_t(row)];
  if (item->type() == ZOFileItem::typeFolder) {
    // For the parent row this is the folder above: in "/d/a" it gives "/d". For other folders it
    // is their own path.
    current = withoutTrailingSlash(item->getPath());
    reload();
    return;
  }
  // The opener decides first: when it returns nothing, or there is no opener, the browser stays
  // open as it was.
  std::function<void()> show = open ? open(item->path(), plat::Paths::extension(item->path())) : nullptr;
  if (!show) return;
  plat::Application::shared().stopModal(closedCode);
  show();
  closeWindow();
}

// Ends the modal run before the window goes. escape() calls this directly, so the key and the
// window's own close take the same way.
bool ZOFilesWindowController::windowShouldClose(plat::Window &) {
  plat::Application::shared().stopModal(closedCode);
  return true;
}

void ZOFilesWindowController::windowDidEnterFullScreen(plat::Window &w) {
  // Gives the outline the keys again, so that they keep working in full screen.
  if (&w == window().get() && outline) w.makeFirstResponder(outline.get());
}

void ZOFilesWindowController::escape() {
  if (!window()) return;
  windowShouldClose(*window());
  closeWindow();
}

void ZOFilesWindowController::closeWindow() {
  std::shared_ptr<plat::Window> w = window();
  // Does nothing for a window already closed or hidden, so it may follow another close.
  if (!w || !w->isVisible()) return;
  w->close();
}

int ZOFilesWindowController::runModal() {
  loadWindow();
  std::shared_ptr<plat::Window> w = window();
  // Noted before the browser is shown, which may itself become the key window; the caller gets the
  // keys back at the end.
  std::shared_ptr<plat::Window> caller = plat::Window::keyWindow();
  plat::Application &app = plat::Application::shared();
  if (plat::ApplicationPeer *peer = app.peer()) peer->showDocumentWindow(w, {});
  const int code = app.runModal(w);
  // The modal run can end with the window still open, since stopModal() is called before the
  // window closes.
  if (w->isVisible()) w->close();
  if (plat::ApplicationPeer *peer = app.peer()) peer->dropWindow(*w);
  // The calling window takes the keys again.
  if (caller && caller != w && caller->isVisible()) caller->makeKeyWindow();
  return code;
}

std::string ZOFilesWindowController::dump() const {
  std::string out = "browser: folder \"" + shownPath(current, root) + "\"\n";
  const int selected = outline ? outline->selectedRow() : -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ZOFileItem &item = *rows[i];
    out += "  " + std::to_string(i) + (int(i) == selected ? " * " : "   ") +
           (item.type() == ZOFileItem::typeFolder ? "folder" : "file") + " \"" + item.fileName() + "\"\n";
  }
  out += "  selected " + std::to_string(selected) + "\n";
  // Read from the defaults and not from current, so the dump shows what was really stored.
  out += "  last folder \"" + shownPath(plat::UserDefaults::standard().string(lastDirKey), root) + "\"\n";
  return out;
}
