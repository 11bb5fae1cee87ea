// The PDF model's saving (incremental, in place or into another file), its
// compacted copy, and the page edits that write the file at once.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImages.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMImageMakeParam.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"

namespace {

// The same file, compared by what the file system says, else by text.
bool sameFile(const std::string &a, const std::string &b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return a == b;
}

// Why the engine's step failed, as its error function told this thread
// since the count before was read; a general reason when it told nothing.
std::string failureReason(unsigned long long before) {
  unsigned long long count = 0;
  const std::string now = DiDAZZezevo_LastThreadError(&count);
  return now.empty() || count == before ? std::string("the file could not be written") : now;
}

unsigned long long errorCount() {
  unsigned long long count = 0;
  DiDAZZezevo_LastThreadError(&count);
  return count;
}

// Page edits repeat at most this often: a count from a host beyond it is
// taken as a fault, not as work to do.
constexpr int maxPageEditCount = 10000;

} // namespace

std::string LMZPDFDocument::saveFailureReason() const { return saveFailure_; }

std::optional<bool> LMZPDFDocument::save(const std::string &path) {
  saveFailure_.clear();
  if (dataProvider()) {
    saveFailure_ = "a document read from memory has no file to save into";
    return false;
  }
  DiDAZZezevo_lib *engine = mainEngine();
  if (path.empty()) {
    if (!modify() || !engine) return false;
    const unsigned long long before = errorCount();
    const int result = engine->SaveAs(nullptr, 1, nullptr);
    if (result <= 0) {
      saveFailure_ = failureReason(before);
      plat::log::printf(plat::LogLevel::Error, "save of %s failed (%s): the changes stay unsaved", openedPath().c_str(),
                        saveFailure_.c_str());
      return false;
    }
    setModify(false);
    return true;
  }
  if (!engine) {
    saveFailure_ = "the document is not open";
    return false;
  }
  const std::string own = this->path();
  const bool inPlace = !own.empty() && plat::FileManager::exists(own) && sameFile(path, own);
  const unsigned long long before = errorCount();
  const int result = inPlace ? engine->SaveAs(nullptr, 1, nullptr) : engine->SaveAs(path.c_str(), 1, nullptr);
  if (result <= 0) {
    saveFailure_ = failureReason(before);
    plat::log::printf(plat::LogLevel::Error, "save to %s failed (%s): the changes stay unsaved", path.c_str(),
                      saveFailure_.c_str());
    return false;
  }
  setModify(false);
  return true;
}

std::optional<bool> LMZPDFDocument::compact(const std::string &path) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (dataProvider() || !engine || path.empty()) return false;
  const int result = engine->Compact(nullptr, path.c_str(), 0);
  if (result <= 0) {
    plat::log::printf(plat::LogLevel::Error, "compacted copy to %s failed: the changes stay unsaved", path.c_str());
    return false;
  }
  setModify(false);
  return true;
}

bool LMZPDFDocument::afterPageEdit(int first, int pagesBefore, bool otherChanges) {
  return finishPageEdit(first, pagesBefore, otherChanges, true);
}

bool LMZPDFDocument::finishPageEdit(int first, int pagesBefore, bool otherChanges, bool complete) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine) return false;
  first = std::max(first, 1);
  forgetEngineActions();
  const unsigned long long before = errorCount();
  const bool written = complete && engine->Reload(1, 1);
  if (!written) {
    // A full disk, a file another program changed, a step that failed: the
    // model must not show pages the file does not have as if they were
    // saved, nor keep part of an edit.
    const std::string why = complete ? failureReason(before) : std::string("a step of it failed");
    if (!otherChanges && (!engine->IsDocModified() || engine->Reload(0, 1))) {
      plat::log::printf(plat::LogLevel::Error,
                        "page edit of %s could not be written (%s): none of it was, the document is as its file",
                        openedPath().c_str(), why.c_str());
    } else {
      setModify(true);
      plat::log::printf(plat::LogLevel::Error, "page edit of %s could not be written (%s): the changes stay unsaved",
                        openedPath().c_str(), why.c_str());
    }
  }
  reloadSubDoc();
  if (std::shared_ptr<LMImages> cache = imageCache()) cache->removeRanderingBeforePage(first);
  // Thumbnail files are named by page number: those of moved pages show
  // what the number held before. The models of those pages, still held by
  // page views and pre-renders, name no file from now on.
  std::lock_guard<std::mutex> files(thumbnailFiles);
  {
    std::lock_guard<std::recursive_mutex> hold(pageMapLock);
    for (auto it = pageMap.lower_bound(first); it != pageMap.end(); ++it) {
      if (auto pdfPage = std::dynamic_pointer_cast<LMZPDFPage>(it->second)) pdfPage->setRenumbered();
    }
    pageMap.erase(pageMap.lower_bound(first), pageMap.end());
  }
  if (std::optional<std::string> folder = pathPageCache()) {
    const int last = std::max(pagesBefore, engine->GetNumPages());
    for (int n = first; n <= last; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "thumb_%4d.jpg", n);
      const std::string file = plat::Paths::join(*folder, name);
      if (plat::FileManager::exists(file)) plat::FileManager::remove(file);
    }
  }
  return written;
}

bool LMZPDFDocument::countedPageEdit(int first, int count, const std::function<bool()> &step) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine || count < 1 || count > maxPageEditCount) return false;
  const int before = engine->GetNumPages();
  const bool otherChanges = engine->IsDocModified();
  // Every step changes the document in memory only: the edit is written
  // as one update, all of it or (a step failed, the disk is full) none.
  int done = 0;
  while (done < count && step()) ++done;
  return finishPageEdit(first, before, otherChanges, done == count);
}

void LMZPDFDocument::forgetEngineActions() {
  std::lock_guard<std::recursive_mutex> hold(pageMapLock);
  for (const auto &[number, model] : pageMap) {
    auto page = std::dynamic_pointer_cast<LMZPDFPage>(model);
    if (!page || !page->hasAnnotationList()) continue;
    for (const std::shared_ptr<LMAnnotation> &a : page->LMPage::getAnnotations())
      LMZPDFPage::forgetEngineActions(a, false);
  }
}

bool LMZPDFDocument::insertPage(const std::shared_ptr<LMPageMakeParam> &p) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!p || !engine) return false;
  return countedPageEdit(p->pageNo(), p->count(),
                         [&] { return engine->InsertEmptyPage(p->pageNo(), "InsertedPage", 0) > 0; });
}

bool LMZPDFDocument::duplicatePage(const std::shared_ptr<LMPageMakeParam> &p) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!p || !engine) return false;
  int source = p->pageNo();
  return countedPageEdit(std::min(p->pageNo(), p->pageNoBefore()), p->count(), [&] {
    if (engine->DuplicatePage(source, p->pageNoBefore(), 0) <= 0) return false;
    // A copy placed in front of the source moves it one page on.
    if (p->pageNoBefore() < source) ++source;
    return true;
  });
}

bool LMZPDFDocument::removePage(const std::shared_ptr<LMPageMakeParam> &p) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!p || !engine) return false;
  return countedPageEdit(p->pageNo(), p->count(), [&] { return engine->RemovePage(p->pageNo(), 0) > 0; });
}

bool LMZPDFDocument::appendImage(const std::shared_ptr<LMImageMakeParam> &p) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!p || !engine || p->pageNo() < 1 || p->pageNo() > engine->GetNumPages()) return false;
  // A page model of its own: the one in the map may be drawing.
  auto page = std::make_shared<LMZPDFPage>(std::static_pointer_cast<LMZPDFDocument>(shared_from_this()), p->pageNo());
  return page->appendImage(p);
}

bool LMZPDFDocument::appendOcrTextBoxTextBoxWidthTextBoxHeightFontNameRGBX1Y1X2Y2(const std::string &text, float width,
                                                                                  float height,
                                                                                  const std::string &fontName, float r,
                                                                                  float g, float b, int x1, int y1,
                                                                                  int x2, int y2) {
  plat::log::printf(plat::LogLevel::Info, "LMZPDFDocument - appendOcrTextBox:");
  if (!mainEngine()) return false;
  auto page = std::make_shared<LMZPDFPage>(std::static_pointer_cast<LMZPDFDocument>(shared_from_this()), 1);
  return page->appendOcrTextBoxTextBoxWidthTextBoxHeightFontNameRGBX1Y1X2Y2(text, width, height, fontName, r, g, b, x1,
                                                                            y1, x2, y2);
}
