// Saving, reverting, reloading and refreshing the engine object's document.
#include <algorithm>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "facade/DiDAZBookmarkManager.h"
#include "facade/DiDAZOutlineManager.h"
#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/action/Link.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "textout/TextPDF.h"

bool DiDAZZezevo_lib::IsDocWritable() {
  if (!docOk()) return false;
  BaseStream *s = doc->getBaseStream();
  return s && (s->getKind() == strFile || WithPendingStream([&](BaseStream *pending) { return s == pending; }));
}

bool DiDAZZezevo_lib::IsDocModified() { return docOk() && writer && writer->GetModifiedNumObj() > 0; }

int DiDAZZezevo_lib::SaveAs(const char *fileName, int history, const char *) {
  if (!docOk() || !IsDocWritable() || !exporter) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->SaveIncremental(fileName, history);
}

int DiDAZZezevo_lib::Compact(const char *source, const char *target, int compact) {
  if (!exporter || !target) return 0;
  return exporter->Compact(source, target, compact);
}

int DiDAZZezevo_lib::Revert(const char *fileName) {
  if (!docOk() || !writer || !exporter) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  bool inPlace = !fileName || exporter->IsSameFileName(fileName);
  std::string path = fileName ? fileName : "";
  int result = exporter->Revert(inPlace ? nullptr : path.data());
  if (inPlace && result > 0) reloadLocked(0);
  return result;
}

bool DiDAZZezevo_lib::Reload(int saveFirst, int lock) {
  if (!docOk() || !writer) return false;
  if (!lock) return reloadLocked(saveFirst);
  std::lock_guard<std::mutex> guard(docMutex);
  return reloadLocked(saveFirst);
}

bool DiDAZZezevo_lib::reloadLocked(int saveFirst) {
  if (!docOk() || !writer) return false;
  if (saveFirst) {
    if (exporter->SaveIncremental(nullptr, 1) <= 0) return false;
    // The next writer appends after the saved file.
    startXrefHint = 0;
    fileLength = 0;
  } else if (writer->GetModifiedNumObj() == 0 && writer->GetNumPDObj() == 0) {
    return false;
  }
  if (doc->isFileReplaced()) {
    // A save wrote a new file in the opened one's place: the reload reads
    // it, and its length is the next writer's base.
    startXrefHint = 0;
    fileLength = 0;
  }
  // This thread holds the mutex: the rebuild below locks nothing more.
  doc->setDocMutex(nullptr);
  doc->getXRef()->setDocMutex(nullptr);
  doc->getXRef()->setWriter(nullptr);
  writer->DetachPDFDoc();
  writer.reset();
  outlineManager->Close();
  bookmarkManager->Close();
  // The annotation and field lists go: so do the handles of their actions.
  ReleaseActionHandlesOf(annotManager->GetLockedList());
  ReleaseActionHandlesOf(formManager->getFields());
  annotManager->Close();
  formManager->Close();
  textCache.reset();
  dropLinks();
  articles.reset();
  revisions.reset();
  const int depth = renderer->GetBitDepth(), aa = renderer->GetAntialias();
  renderer->Close();
  converter.Close();
  const bool reloaded = doc->reload() != 0 && doc->isOk();
  exporter->Close();
  if (!reloaded) {
    // The document stays, failed with its error code; the object is
    // Failed until Close.
    exporter->Init(nullptr, 0, 1);
    if (!doc->getErrorCode()) doc->setErrorCode(pdfErrDamaged);
    return false;
  }
  InitWriter();
  InitRenderer(depth, aa != 0);
  outlineManager->Root();
  buildRevisionList();
  // The pages were read anew: the view crop is shown again.
  applyViewCrops();
  doc->setDocMutex(&docMutex);
  doc->getXRef()->setDocMutex(&docMutex);
  return true;
}

int DiDAZZezevo_lib::RefreshPages() {
  if (!docOk() || !writer) return 0;
  ClearCache();
  bookmarkManager->ResetPageRef();
  {
    std::lock_guard<std::mutex> lock(docMutex);
    formManager->Close();
    formManager->Init(doc.get(), exporter.get());
    ReleaseActionHandle(-1);
    dropLinks();
    // The text cache borrowed the articles: it goes with them, and its
    // successor has none until the next InitWriter.
    articles.reset();
    newTextCache();
    notePagesChanged(0);
  }
  // It takes the document lock itself.
  annotManager->RefreshPageNo();
  return 1;
}

void DiDAZZezevo_lib::notePagesChanged(int page) {
  if (!docOk()) return;
  Catalog *catalog = doc->getCatalog();
  const int n = catalog->getNumPages();
  for (int i = page < 1 ? 1 : page; i <= (page < 1 ? n : std::min(page, n)); ++i) {
    if (Page *p = catalog->getPage(i)) p->noteChanged();
  }
}

int DiDAZZezevo_lib::Annot_RefreshAll() {
  if (!annotManager || !renderer) return 0;
  std::vector<InvalidateInfo> records;
  {
    std::lock_guard<std::mutex> lock(docMutex);
    int n = annotManager->GetInvalidateInfoCount();
    for (int i = 0; i < n; ++i) {
      if (InvalidateInfo *r = annotManager->GetInvalidateInfo(i)) records.push_back(*r);
    }
    for (const InvalidateInfo &r : records) {
      // Only cache locks below: no device lock is awaited under the mutex.
      if (r.kind == invalidatePage || r.kind == invalidateAnnots) {
        notePagesChanged(r.page);
        renderer->ClearRenderedPage(r.page, r.kind, r.x1, r.y1, r.x2, r.y2, 0);
      }
    }
    annotManager->ClearInvalidateInfo();
  }
  // The text cache locks itself before the document: told after release.
  for (const InvalidateInfo &r : records) {
    if (r.kind == invalidatePage && textCache) textCache->RemoveTextInPage(r.page);
  }
  if (invalidateObserver) {
    for (const InvalidateInfo &r : records) invalidateObserver(r);
  }
  return (int)records.size();
}
