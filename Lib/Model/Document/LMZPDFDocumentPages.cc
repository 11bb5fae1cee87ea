// The PDF model's pages, permissions, cache folders and small tables.
#include <cstdio>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMImages.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMFooterPage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"

namespace {

// Caches/"docData"/docID/name, made with its folders when missing.
std::string documentFolder(const std::string &docID, const char *name) {
  const std::string folder =
      plat::Paths::join(plat::Paths::join(plat::Paths::join(plat::Paths::caches(), "docData"), docID), name);
  if (!plat::FileManager::isDirectory(folder)) plat::FileManager::createDirectory(folder, true);
  return folder;
}

} // namespace

//------------------------------------------------------------------------
// pages
//------------------------------------------------------------------------

int LMZPDFDocument::getPageCount() {
  // The footer page is counted on top of the engine's pages: 10 pages with a footer give 11.
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine) return 0;
  std::shared_ptr<LMPageConfig> config = getPageConfig();
  return engine->GetNumPages() + (config && config->footer() ? 1 : 0);
}

// The footer takes the last number, so with 10 engine pages it is page 11, a number that must not
// be passed to the engine as a page.
bool LMZPDFDocument::isFooterPage(int pageNo) {
  std::shared_ptr<LMPageConfig> config = getPageConfig();
  return config && config->footer() && pageNo == getPageCount();
}

std::shared_ptr<LMPage> LMZPDFDocument::page(int pageNo) { return pageCachedOnly(pageNo, false); }

// Returns the stored page object or makes and stores one, so callers share a single object per
// number while it stays in the map. Numbers out of range and a missing engine give null.
std::shared_ptr<LMPage> LMZPDFDocument::pageCachedOnly(int pageNo, bool cachedOnly) {
  if (!mainEngine() || isInvaliedPage(pageNo)) return nullptr;
  // The mutex has to be recursive: making a footer page calls page for the one before it while
  // this lock is held.
  std::lock_guard<std::recursive_mutex> hold(pageMapLock);
  auto found = pageMap.find(pageNo);
  if (found != pageMap.end()) return found->second;
  // cachedOnly counts only together with fastOpen_. Without fastOpen_ a missing page is made even
  // for callers that asked for cached ones.
  if (fastOpen_ && cachedOnly) return nullptr;
  // Throws when no shared_ptr owns the document, so pages cannot be asked for in its constructor.
  std::shared_ptr<LMDocument> self = shared_from_this();
  std::shared_ptr<LMPage> made;
  if (isFooterPage(pageNo)) {
    made = std::make_shared<LMFooterPage>(self, pageNo, page(pageNo - 1));
  } else {
    made = std::make_shared<LMZPDFPage>(std::static_pointer_cast<LMZPDFDocument>(self), pageNo);
  }
  pageMap[pageNo] = made;
  return made;
}

std::optional<int> LMZPDFDocument::bookmarkCount() {
  DiDAZZezevo_lib *engine = mainEngine();
  return engine ? engine->Bookmark_GetNumBookmarks() : 0;
}

std::optional<bool> LMZPDFDocument::hasPageLabel() {
  DiDAZZezevo_lib *engine = mainEngine();
  return engine && engine->HasPageLabel();
}

// Without an engine or with an empty label the answer is 0, which is no valid page since pages
// count from 1.
std::optional<int> LMZPDFDocument::labelToPageNo(const std::string &label) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine || label.empty()) return 0;
  std::wstring wide;
  return engine->GetPageNoByLabel(ToWideChar(label, wide));
}

plat::ImageRef LMZPDFDocument::getPosterImage(plat::Size maxSize) { return firstPagePoster(maxSize); }

//------------------------------------------------------------------------
// permissions
//------------------------------------------------------------------------

std::optional<bool> LMZPDFDocument::isPrintAble() {
  DiDAZZezevo_lib *engine = mainEngine();
  return engine && engine->OkToPrint(0);
}

// The page number is ignored, as the permission is that of the whole document.
std::optional<bool> LMZPDFDocument::isPrintAble(int) { return isPrintAble(); }

std::optional<bool> LMZPDFDocument::isCopyAble() {
  DiDAZZezevo_lib *engine = mainEngine();
  return engine && engine->OkToCopy(0);
}

std::optional<bool> LMZPDFDocument::isChangeAble() {
  DiDAZZezevo_lib *engine = mainEngine();
  return engine && engine->OkToChange(0);
}

std::optional<bool> LMZPDFDocument::isAddAble() {
  DiDAZZezevo_lib *engine = mainEngine();
  return engine && engine->OkToAddNotes(0);
}

// Asks for no permission flag, unlike the queries above: having an engine is enough.
std::optional<bool> LMZPDFDocument::isSaveAble() { return mainEngine() != nullptr; }

//------------------------------------------------------------------------
// configuration, folders and tables
//------------------------------------------------------------------------

void LMZPDFDocument::setPageConfig(std::shared_ptr<LMPageConfig> config) {
  LMDocument::setPageConfig(config);
  // Gives null instead of throwing when no shared_ptr owns the document yet; the configuration is
  // then stored without its link back.
  std::shared_ptr<LMDocument> self = weak_from_this().lock();
  if (config && self) config->setDoc(self);
}

// Though const, this and the two below create the folder on disk when it is missing.
std::optional<std::string> LMZPDFDocument::pathAnnotationCache() const { return documentFolder(docID(), "annotData"); }

std::optional<std::string> LMZPDFDocument::pathPageCache() const { return documentFolder(docID(), "pageData"); }

std::optional<std::string> LMZPDFDocument::pathLinkCache() const { return documentFolder(docID(), "linkData"); }

// Prefers the folder of the opened file, if that file still exists. Otherwise only a path
// containing "http" yields its parent; any other gives an empty string, never nullopt.
std::optional<std::string> LMZPDFDocument::openedDir() const {
  const std::string opened = openedPath();
  if (!opened.empty() && plat::FileManager::exists(opened)) return plat::Paths::parent(opened);
  const std::string p = path();
  if (p.find("http") != std::string::npos) return plat::Paths::parent(p);
  return std::string();
}

// Key 0 means no image. The image cache is made here at the first lookup, and a document opened
// only for parsing never gets one this way.
std::shared_ptr<LMImage> LMZPDFDocument::imagePageNo(int key, int pageNo) {
  if (key == 0 || parseOnlyOpen()) return nullptr;
  std::shared_ptr<LMImages> cache = imageCache();
  if (!cache) {
    cache = std::make_shared<LMImages>();
    cache->setDoc(shared_from_this());
    setImageCache(cache);
  }
  return cache->imageWithKeyPageNo(key, pageNo);
}

// Stores only into a cache that already exists and makes none itself. The result is true even when
// nothing was stored.
bool LMZPDFDocument::setImageRefNoPageNo(const std::shared_ptr<LMImage> &image, int key, int pageNo) {
  if (parseOnlyOpen() || !image || key == 0) return true;
  if (std::shared_ptr<LMImages> cache = imageCache()) cache->setImageKeyPageNo(image, key, pageNo);
  return true;
}

bool LMZPDFDocument::removeImageInvaliedRenderingPage(int pageNo) {
  if (parseOnlyOpen()) return true;
  if (std::shared_ptr<LMImages> cache = imageCache()) cache->removeInvaliedRanderingPage(pageNo);
  return true;
}

//------------------------------------------------------------------------
// subtitles of audio links
//------------------------------------------------------------------------

namespace {

// Joins the link's key and its page number, so equal keys on different pages stay apart: key "k"
// on page 3 gives "k3". A link without an annotation counts as page 0.
std::string subtitlesKey(const LMLink &link) {
  std::shared_ptr<LMAnnotation> annotation = link.annotation();
  return link.key() + std::to_string(annotation ? annotation->pageNo() : 0);
}

} // namespace

// Null means no link or nothing stored for it. The returned pointer shares ownership, so the table
// stays alive after the lock is released even if its entry is replaced.
std::shared_ptr<LMSubtitleTable> LMZPDFDocument::getSubtitles(const std::shared_ptr<LMLink> &link) {
  if (!link) return nullptr;
  const std::string key = subtitlesKey(*link);
  std::lock_guard<std::mutex> hold(subtitlesLock);
  auto it = subtitlesMap().find(key);
  return it == subtitlesMap().end() ? nullptr : it->second;
}

// Replaces a table already stored for the link. A null list is refused, so no entry made here is
// null.
bool LMZPDFDocument::putSubtitlesLink(const std::shared_ptr<LMSubtitleTable> &list,
                                      const std::shared_ptr<LMLink> &link) {
  if (!link || !list) return false;
  const std::string key = subtitlesKey(*link);
  std::lock_guard<std::mutex> hold(subtitlesLock);
  subtitlesMap()[key] = list;
  return true;
}
