/*
 * Runs save and open panels through a peer and turns its raw choice into a result. Both runModal
 * and the sheet's callback go through take, which calls the virtual checked, stores the accepted
 * paths and gives the response code; url and urls then read those paths. One peer serves all
 * panels, and with none installed a headless one answers from its queue.
 */
#include "platform/app/FilePanel.h"

#include <algorithm>
#include <cctype>

#include "platform/app/Application.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"

namespace plat {

namespace {

FilePanelPeer *installed = nullptr;

// "/a/b.tar.GZ" gives "gz"; "/a.b/c" and "/a/b." give nothing.
std::string extensionOf(const std::string &path) {
  std::size_t slash = path.rfind('/'), dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return {};
  return text::asciiLower(path.substr(dot + 1));
}

} // namespace

void SavePanel::setPeer(FilePanelPeer *p) { installed = p; }

FilePanelPeer &SavePanel::peer() {
  static HeadlessFilePanelPeer headless;
  return installed ? *installed : headless;
}

void SavePanel::setAllowedFileTypes(std::vector<std::string> extensions) {
  types.clear();
  for (std::string &e : extensions) {
    // Both ".PDF" and "pdf" are stored as "pdf", the form extensionOf returns; only one leading
    // dot is taken off.
    if (!e.empty() && e.front() == '.') e.erase(0, 1);
    if (!e.empty() && e.find('/') == std::string::npos) types.push_back(text::asciiLower(e));
  }
}

bool SavePanel::allows(const std::string &path) const {
  // An empty list allows every path, so checked can rely on types.front() once allows has said no.
  if (types.empty()) return true;
  return std::find(types.begin(), types.end(), extensionOf(path)) != types.end();
}

std::string SavePanel::url() const { return chosen.empty() ? std::string() : normalizeOpenURL(chosen.front()); }

std::vector<std::string> OpenPanel::urls() const {
  std::vector<std::string> out;
  for (const std::string &p : chosen) out.push_back(normalizeOpenURL(p));
  return out;
}

FilePanelChoice SavePanel::checked(FilePanelChoice choice) const {
  if (!choice || choice->empty()) return std::nullopt;
  std::string path = choice->front();
  if (path.empty() || path.front() != '/' || path.back() == '/' || FileManager::isDirectory(path)) {
    log::warning("save panel: \"" + path + "\" is no place to save to; taken as cancelled");
    return std::nullopt;
  }
  // The extension is added, not swapped: with "pdf" allowed, "/a/b.txt" becomes "/a/b.txt.pdf".
  // With several types the first is used.
  if (!allows(path)) path += "." + types.front();
  return std::vector<std::string>{path};
}

FilePanelChoice OpenPanel::checked(FilePanelChoice choice) const {
  if (!choice) return std::nullopt;
  std::vector<std::string> kept;
  for (const std::string &path : *choice) {
    bool ok = !path.empty() && path.front() == '/';
    std::optional<FileAttributes> a = ok ? FileManager::attributes(path) : std::nullopt;
    // The type list applies to files only. A path without attributes, or one that is neither
    // directory nor regular file, is left out.
    if (a && a->isDirectory) ok = canChooseDirectories();
    else if (a && a->isRegularFile) ok = canChooseFiles() && allows(path);
    else ok = false;
    if (!ok) {
      log::warning("open panel: \"" + path + "\" cannot be chosen here; left out");
      continue;
    }
    kept.push_back(path);
    // Single selection keeps the first acceptable path, not simply the first: if the first is
    // refused, the second can still be taken.
    if (!allowsMultipleSelection()) break;
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

int SavePanel::take(FilePanelChoice choice) {
  choice = checked(std::move(choice));
  // Each run replaces the last result, so a cancelled panel also forgets an earlier choice.
  chosen = choice ? std::move(*choice) : std::vector<std::string>{};
  return chosen.empty() ? ModalResponseCancel : ModalResponseOK;
}

int SavePanel::runModal() {
  PLAT_ASSERT_MAIN();
  return take(peer().run(*this, nullptr));
}

void SavePanel::beginSheetModalForWindow(Window &window, std::function<void(int)> completion) {
  PLAT_ASSERT_MAIN();
  // The panel object must outlive its sheet, as with the desktop's.
  peer().beginSheet(*this, window, [this, completion = std::move(completion)](FilePanelChoice choice) {
    // The choice is stored before the completion runs, so the completion can read url or urls.
    int answer = take(std::move(choice));
    if (completion) completion(answer);
  });
}

// The headless backing.

FilePanelChoice HeadlessFilePanelPeer::next(const SavePanel &panel, bool sheet) {
  Shown s;
  s.open = panel.isOpenPanel();
  s.sheet = sheet;
  s.title = panel.title();
  s.directory = panel.directory();
  s.name = panel.nameFieldStringValue();
  s.types = panel.allowedFileTypes();
  // Recorded before the queue is looked at, so a panel with no answer waiting is noted too and
  // then counts as cancelled.
  shown.push_back(std::move(s));
  if (queued.empty()) return std::nullopt;
  Answer answer = std::move(queued.front());
  // Removed before it is called, so an answer that opens another panel uses the next one in the
  // queue.
  queued.pop_front();
  return answer ? answer(panel) : std::nullopt;
}

FilePanelChoice HeadlessFilePanelPeer::run(const SavePanel &panel, Window *) { return next(panel, false); }

void HeadlessFilePanelPeer::beginSheet(const SavePanel &panel, Window &, std::function<void(FilePanelChoice)> done) {
  FilePanelChoice choice = next(panel, true);
  // The answer is worked out at once but delivered through the main loop, so the completion does
  // not run inside beginSheet. The choice is copied into the task because this call's locals are
  // gone by then.
  MainLoop::main().post([choice, done = std::move(done)] {
    if (done) done(choice);
  });
}

void HeadlessFilePanelPeer::reset() {
  queued.clear();
  shown.clear();
}

} // namespace plat
