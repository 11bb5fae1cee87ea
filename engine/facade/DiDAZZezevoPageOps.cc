// Page operations of the engine object: the page tree changed through the
// page editor with the object's page-dependent state brought up to date
// after, pages written to other files, and content punched out of pages.
#include <algorithm>
#include <mutex>

#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "maker/DiDAZMaker.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GString.h"

namespace {

// Where the page marks live in the piece data.
const char *const markAppKey = "diDAZZezevo_Update";

} // namespace

//------------------------------------------------------------------------
// after a change
//------------------------------------------------------------------------

int DiDAZZezevo_lib::afterPageChange(int result, int reload) {
  // Nothing changed, so the editor's code goes back as it is and the page state is left alone.
  if (result <= 0) return result;
  // Stays the editor's result if the reload works, or if no reload was asked for and RefreshPages
  // succeeds. It becomes 0 after a failed reload even when the refresh works, so the caller learns
  // that the reload did not happen.
  int after = result;
  if (!reload || !Reload(1, 1)) {
    // After a failed reload (its save failed) the document stays as edited
    // in memory, and what hangs on its pages must still follow it.
    if (RefreshPages() <= 0 || reload) after = 0;
  }
  // New and moved pages show the view crop their place in the list holds.
  std::lock_guard<std::mutex> lock(docMutex);
  // The lock is taken just for this step; the reload and the refresh above run without it.
  applyViewCrops();
  return after;
}

void DiDAZZezevo_lib::savedCropsInsert(int position, int count) {
  std::lock_guard<std::mutex> lock(docMutex);
  // position is the number of pages in front of the new ones, so it may equal the list's size,
  // which appends.
  if (!cropOverride || !docOk() || position < 0 || position > (int)savedCrops.size()) return;
  std::vector<SavedCrop> added;
  for (int k = 1; k <= count; ++k) {
    // The pages must already be in the document. With position 2 and count 3, pages 3, 4 and 5 are
    // read and their entries go in at index 2, ahead of the entry of the old page 3.
    Page *p = doc->getCatalog()->getPage(position + k);
    // The new entry holds the page's stored crop box and an empty second member. A page that
    // cannot be read still gets an entry with a default box, so the list keeps one entry per page.
    added.push_back({p ? *p->getFileCropBox() : PDFRectangle(), std::nullopt});
  }
  savedCrops.insert(savedCrops.begin() + position, added.begin(), added.end());
}

void DiDAZZezevo_lib::savedCropsRemove(int page) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!cropOverride || page < 1 || page > (int)savedCrops.size()) return;
  savedCrops.erase(savedCrops.begin() + (page - 1));
}

void DiDAZZezevo_lib::savedCropsMove(int page, int position) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!cropOverride || page < 1 || page > (int)savedCrops.size() || position > (int)savedCrops.size()) return;
  // Taken by value, because the erase below destroys the entry.
  const SavedCrop crop = savedCrops[page - 1];
  savedCrops.erase(savedCrops.begin() + (page - 1));
  savedCrops.insert(savedCrops.begin() + (page < position ? position - 1 : position), crop);
}

void DiDAZZezevo_lib::savedCropsDuplicate(int page, int position) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!cropOverride || page < 1 || page > (int)savedCrops.size() || position > (int)savedCrops.size()) return;
  // The whole entry is repeated, second member included, whereas savedCropsInsert starts new pages
  // with that member empty. Page 1 duplicated to position 3 gets its entry at index 3, which is
  // page 4.
  const SavedCrop crop = savedCrops[page - 1];
  savedCrops.insert(savedCrops.begin() + position, crop);
}

//------------------------------------------------------------------------
// the page tree
//------------------------------------------------------------------------

int DiDAZZezevo_lib::RemovePage(int page, int reload) {
  // Counted before the edit, because the clamp below must use the range the editor saw. Removing
  // page 5 of 5 leaves 4 pages, and clamping to that would drop the wrong entry.
  const int n = GetNumPages();
  DiDAZMaker maker(exporter.get(), 0);
  const int result = maker.RemovePage(page);
  // Called with docMutex free: the savedCrops functions lock it themselves, and a std::mutex must
  // not be locked twice by one thread.
  if (result > 0) savedCropsRemove(std::clamp(page, 1, n));
  return afterPageChange(result, reload);
}

int DiDAZZezevo_lib::InsertEmptyPage(int position, const char *mark, int reload) {
  const int n = GetNumPages();
  DiDAZMaker maker(exporter.get(), 0);
  const int result = maker.InsertEmptyPage(position);
  if (result > 0) {
    // The clamped value replaces the parameter because the crop list and the mark both need the
    // page's real place: position 99 in a document of 5 pages becomes 5, and the new page is page
    // 6.
    position = std::clamp(position, 0, n);
    savedCropsInsert(position, 1);
    if (mark && *mark) {
      // Locked after savedCropsInsert has returned, since that function takes the same mutex.
      std::lock_guard<std::mutex> lock(docMutex);
      Object on;
      // The mark is the key and a boolean true is its value; CheckPageTag looks it up again. It is
      // stored before afterPageChange, so the save made by a reload includes it.
      exporter->SetPagePieceInfo(position + 1, markAppKey, mark, on.initBool(true));
    }
  }
  return afterPageChange(result, reload);
}

int DiDAZZezevo_lib::CheckPageTag(int page, const char *mark) {
  if (!docOk() || !mark) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object value;
  exporter->GetPagePieceInfo(page, markAppKey, mark, &value);
  // Gives 1 for a boolean true; an absent mark or a value of another type counts as not tagged.
  return value.isBool() && value.getBool() ? 1 : 0;
}

int DiDAZZezevo_lib::MovePage(int page, int position, int reload) {
  const int n = GetNumPages();
  DiDAZMaker maker(exporter.get(), 0);
  const int result = maker.MovePage(page, position);
  // Both numbers are clamped to the count from before the move: a page from 1 to n, a position
  // from 0 to n, where 0 means in front of the first page.
  if (result > 0) savedCropsMove(std::clamp(page, 1, n), std::clamp(position, 0, n));
  return afterPageChange(result, reload);
}

int DiDAZZezevo_lib::DuplicatePage(int page, int position, int reload) {
  const int n = GetNumPages();
  DiDAZMaker maker(exporter.get(), 0);
  const int result = maker.DuplicatePage(page, position);
  // n is the count without the new copy, so position n puts the copy's entry at the end of the
  // list.
  if (result > 0) savedCropsDuplicate(std::clamp(page, 1, n), std::clamp(position, 0, n));
  return afterPageChange(result, reload);
}

int DiDAZZezevo_lib::ImportPages(int position, const char *path, GList *ranges, int withAnnots, int withForms,
                                 int reload) {
  const int n = GetNumPages();
  DiDAZMaker maker(exporter.get(), 0);
  const int result = maker.ImportPages(position, path, ranges, withAnnots, withForms);
  // The number of new pages is taken from the document itself, since the ranges do not state it
  // directly: 10 pages before and 14 after make 4 new entries.
  if (result > 0) savedCropsInsert(std::clamp(position, 0, n), GetNumPages() - n);
  return afterPageChange(result, reload);
}

//------------------------------------------------------------------------
// other files
//------------------------------------------------------------------------

int DiDAZZezevo_lib::ExportPages(GList *ranges, const char *outPath, int withAnnots, int withForms) {
  DiDAZMaker maker(exporter.get(), 0);
  return maker.ExportPages(ranges, outPath, withAnnots, withForms);
}

int DiDAZZezevo_lib::MergeDocuments(GList *paths, const char *rootName, const char *outPath) {
  // A static call that uses nothing of this object, so no document has to be open.
  return DiDAZMaker::MergeDocuments(paths, rootName, outPath);
}

int DiDAZZezevo_lib::Scrap(const char *srcPath, const char *password, int page, GList *region, const char *outPath,
                           int removeOutside, int compact, int regionIsPaths, double margin, int withFormFields,
                           const char *annotationTypes, const char *excludedTypes, int red, int green, int blue,
                           const char *scrapId) {
  // With no source path the open document is the source, reached through the borrowed exporter.
  // With a path, that file is opened in an exporter of its own and the open document is not
  // involved; the password matters just in that case.
  if (!srcPath) {
    DiDAZMaker maker(exporter.get(), 0);
    return maker.Scrap(page, region, outPath, removeOutside, compact, regionIsPaths, margin, withFormFields,
                       annotationTypes, excludedTypes, red, green, blue, scrapId);
  }
  GString dir(tempDir.c_str());
  // The new exporter is handed over to the maker, as the 1 says, so it is not deleted here.
  DiDAZMaker maker(new PDFExporter(&dir, nullptr, 0, 1), 1);
  if (!maker.Open(srcPath, password, 0)) return 0;
  const int result = maker.Scrap(page, region, outPath, removeOutside, compact, regionIsPaths, margin, withFormFields,
                                 annotationTypes, excludedTypes, red, green, blue, scrapId);
  maker.Close();
  return result;
}

DiDAZMaker *DiDAZZezevo_lib::CreateMaker(int own) {
  if (own) {
    GString dir(tempDir.c_str());
    // The caller gets a maker that holds its own exporter, independent of the open document, and
    // has to delete the maker.
    return new DiDAZMaker(new PDFExporter(&dir, nullptr, 0, 1), 1);
  }
  // This maker works on the open document and borrows its exporter, so it must be deleted before
  // the engine object lets go of the exporter. Null is returned when there is no exporter.
  return exporter ? new DiDAZMaker(exporter.get(), 0) : nullptr;
}

//------------------------------------------------------------------------
// punching
//------------------------------------------------------------------------

int DiDAZZezevo_lib::PunchPageWithBoxes(int page, GList *boxes, int red, int green, int blue, int removeAnnots,
                                        int clipOut, int textOnly, int imageFilter) {
  if (!docOk() || !exporter) return 0;
  int result;
  {
    // The inner block ends the maker's life before the annotation manager and the cache are
    // touched.
    DiDAZMaker maker(exporter.get(), 0);
    result = maker.PunchPageWithBoxes(page, boxes, red, green, blue, clipOut, textOnly, imageFilter);
  }
  // Annotations are removed after a successful punch, and the outcome of the removal then replaces
  // that of the punch. Without an annotation manager the punch result stands.
  if (result > 0 && removeAnnots && annotManager) result = annotManager->RemoveAnnotsWithExclusionBoxes(page, boxes);
  // Even a failed punch may have rewritten the content already: no drawing
  // or text of what went may come back from a cache.
  ClearCache();
  return result;
}

int DiDAZZezevo_lib::PunchPageWithExclusionAnnots(int page, GList *annots, int removeAnnots, int clipOut,
                                                  int textOnly) {
  // The annotation manager is required here, unlike in PunchPageWithBoxes, because the flattening
  // step below uses it even when removeAnnots is off.
  if (!docOk() || !exporter || !annotManager) return 0;
  int result;
  {
    DiDAZMaker maker(exporter.get(), 0);
    result = maker.PunchPageWithExclusionAnnots(page, annots, -1, -1, -1, clipOut, textOnly);
  }
  if (result > 0 && removeAnnots) result = annotManager->RemoveAnnotsWithExclusionAnnots(page, annots);
  // Last of the steps, since the same annotations serve as the regions for the punch and the
  // removal before it. Each step runs if the one before succeeded, so the value returned is that
  // of the last step that ran.
  if (result > 0) result = annotManager->FlattenExclusionAnnotsInPage(page, annots, nullptr, 0);
  // Runs whatever the result, as in PunchPageWithBoxes, because an earlier step may have changed
  // the page before a later one failed.
  ClearCache();
  return result;
}
