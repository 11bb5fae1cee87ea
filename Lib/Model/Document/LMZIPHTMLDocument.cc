/*
 * Unpacks a web archive into a folder of its own and finds the page to start from. Both ways to
 * open first close what was open, then read the archive and hand over to openInit, which names the
 * document, checks the entry names, unpacks and sets openedPath. That path is the whole opened
 * state: a step that fails returns before it is set, and isOpened stays false.
 */
#include "Lib/Model/Document/LMZIPHTMLDocument.h"

#include <cctype>

#include "Lib/Model/Util/LMStringUtil.h"
#include "platform/archive/Archive.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/graphics/Screen.h"

namespace {

// An entry name that stays below the folder it is joined to.
bool zipHtmlNameStaysInside(const std::string &name) {
  // An empty name would mean the folder itself, and a NUL could make a C file call see a shorter
  // name than the one checked here.
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find('\0') != std::string::npos) return false;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t k = name.find_first_of("/\\", at);
    if (k == std::string::npos) k = name.size();
    // Whole segments are compared: "css/../x" is refused, "a..b/x" passes.
    if (name.compare(at, k - at, "..") == 0 && k - at == 2) return false;
    at = k + 1;
  }
  return true;
}

} // namespace

// The base constructor has already set the zoom to 0; this replaces it.
LMZIPHTMLDocument::LMZIPHTMLDocument() { setSourceZoom(plat::Screen::main().backingScale()); }

LMZIPHTMLDocument::~LMZIPHTMLDocument() = default;

void LMZIPHTMLDocument::open() {
  if (LMBytes bytes = data()) {
    openWithDataPassword(bytes, password());
  } else {
    open(path(), password());
  }
}

void LMZIPHTMLDocument::open(const std::string &pathA, const std::string &passwordA) {
  close();
  if (pathA.empty()) return;
  std::string error;
  archive = plat::Archive::openFile(pathA, true, &error);
  // A failed archive still goes through openInit, which sets the identifier, folder and duration
  // before it stops for want of entries.
  if (!archive) plat::log::warning("LMZIPHTMLDocument: " + error);
  openInit(passwordA);
}

void LMZIPHTMLDocument::openWithDataPassword(const LMBytes &bytes, const std::string &passwordA) {
  close();
  if (!bytes) return;
  std::string error;
  archive = plat::Archive::openData(*bytes, &error);
  if (!archive) plat::log::warning("LMZIPHTMLDocument: " + error);
  openInit(passwordA);
}

bool LMZIPHTMLDocument::isOpened() const { return !openedPath().empty(); }

void LMZIPHTMLDocument::releaseSource() {
  setOpenedPath("");
  archive.reset();
}

std::string LMZIPHTMLDocument::unpackFolder() const {
  // Without this check an empty identifier would name the parent folder that the documents share.
  if (docID().empty()) return {};
  return plat::Paths::join(plat::Paths::join(plat::Paths::caches(), "LMZPDF_TEMP"), docID());
}

void LMZIPHTMLDocument::openInit(const std::string &) {
  const std::string temp = plat::Paths::join(plat::Paths::caches(), "LMZPDF_TEMP");
  if (!plat::FileManager::exists(temp)) plat::FileManager::createDirectory(temp, true);
  // Must come before unpackFolder, which builds its result from the identifier.
  updateDocID();
  const std::string folder = unpackFolder();
  if (!plat::FileManager::exists(folder)) plat::FileManager::createDirectory(folder, true);
  setRepeatCount(1);
  setDuration(getPageCount() * secondsPerPage);
  if (!archive) return;

  // Names are checked before anything is touched: the whole archive is
  // refused when one would leave the folder.
  for (const plat::ArchiveEntry &e : archive->entries()) {
    if (!zipHtmlNameStaysInside(e.name)) {
      plat::log::warning("LMZIPHTMLDocument: the entry \"" + e.name + "\" lies outside its folder; nothing unpacked");
      return;
    }
  }
  // A file left by an earlier open that no longer has its entry's size is
  // written again (unpacking keeps existing files).
  for (const plat::ArchiveEntry &e : archive->entries()) {
    // A negative size gives nothing to compare with, so such a file is left as it is.
    if (e.kind != plat::ArchiveEntry::Kind::File || e.size < 0) continue;
    const std::string target = plat::Paths::join(folder, e.name);
    std::optional<plat::FileAttributes> a = plat::FileManager::attributes(target);
    if (a && a->isRegularFile && (std::int64_t)a->size != e.size) plat::FileManager::remove(target);
  }
  std::string error;
  if (!archive->extractAll(folder, std::nullopt, &error)) {
    plat::log::warning("LMZIPHTMLDocument: " + error);
    return;
  }
  for (const plat::ArchiveEntry &e : archive->entries()) {
    // The full name is compared, so "INDEX.HTML" matches and "docs/index.html" does not. The
    // search ends at the first match, even if its file is not there.
    if (e.kind != plat::ArchiveEntry::Kind::File || plat::text::asciiLower(e.name) != "index.html") continue;
    const std::string target = plat::Paths::join(folder, e.name);
    if (plat::FileManager::exists(target)) setOpenedPath(target);
    break;
  }
}
