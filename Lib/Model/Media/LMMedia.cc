/*
 * Searches a document page by page for one screen annotation and copies what its Rendition action
 * says into an LMMedia record. The engine is read under a lock on the page's annotation list, and
 * every action handle obtained is released before the search moves on or returns. The page-event
 * triggers are read last, through the lmmedia helpers, while that lock is still held.
 */
#include "Lib/Model/Media/LMMedia.h"

#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Log.h"

namespace lmmedia {

// The engine's kind of a Rendition action, as Link_GetType answers it.
constexpr int linkTypeRendition = 7;

// Whether the action of position i under the trigger is a Rendition aimed
// at screen refNo. The caller holds the page's list.
bool renditionForScreen(DiDAZZezevo_lib *e, int i, const char *trigger, int refNo) {
  // A handle of 0 or below means there is nothing to release; past that check the release runs
  // whatever the outcome, even when no action came back.
  const int handle = e->Annot_GetActionHandle(i, trigger);
  if (handle <= 0) return false;
  LinkAction *action = e->Link_GetAction(handle);
  const bool aimed = action && e->Link_GetType(action) == linkTypeRendition && e->Link_GetScreenRef(action) == refNo;
  e->Link_ReleaseActionHandle(handle);
  return aimed;
}

// 1 when the first trigger's action is aimed at the screen, else 2 when the
// second's is, else 0.
int triggerOf(DiDAZZezevo_lib *e, int i, const char *first, const char *second, int refNo) {
  // The first trigger wins: if both are aimed at the screen the answer is 1, and the second is not
  // looked up.
  if (renditionForScreen(e, i, first, refNo)) return LMMedia::triggerPageOpen;
  if (renditionForScreen(e, i, second, refNo)) return LMMedia::triggerPageVisible;
  return LMMedia::triggerNone;
}

} // namespace lmmedia

std::shared_ptr<LMMedia> LMMedia::findMediaAnnotInfoScreenRefNo(const std::shared_ptr<LMDocument> &document,
                                                                int refNo) {
  if (!document || refNo <= 0) return nullptr;
  auto *e = static_cast<DiDAZZezevo_lib *>(document->getDocumentPtr());
  if (!e) return nullptr;
  const int pages = e->GetNumPages();
  for (int next = 1; next <= pages;) {
    const int p = e->Annot_FindPageByAnnotType(next, "Screen");
    // None left (0), or an answer that would not move the search on.
    if (p < next) return nullptr;
    // Advancing before any continue keeps the loop finite. With 5 pages and a hit on page 2, the
    // next search starts at 3.
    next = p + 1;
    LMAnnotPageLock lock = LMAnnotPageLock::always(e, p);
    if (!lock.ok()) {
      plat::log::printf(plat::LogLevel::Warning, "screen %d: the annotations of page %d cannot be read", refNo, p);
      return nullptr;
    }
    // An empty list skips the lookup and counts as not found, so the search goes on to a later
    // page.
    const int i = lock.count() > 0 ? e->Annot_FindAnnot(refNo) : -1;
    if (i < 0) continue;
    const int handle = e->Annot_GetActionHandle(i, nullptr);
    LinkAction *action = handle > 0 ? e->Link_GetAction(handle) : nullptr;
    // The screen has been found here, so an action of another kind ends the whole search, whereas
    // a missing clip below only moves it to the next page.
    if (!action || e->Link_GetType(action) != lmmedia::linkTypeRendition) {
      if (handle > 0) e->Link_ReleaseActionHandle(handle);
      return nullptr;
    }
    const int clip = e->Link_GetMediaClipRef(action);
    if (clip <= 0) {
      e->Link_ReleaseActionHandle(handle);
      continue;
    }
    auto media = std::make_shared<LMMedia>();
    media->setIndex(i);
    media->setPageNo(p);
    media->setRefNo(refNo);
    media->setRenditionRefNo(e->Link_GetRenditionRef(action));
    media->setClipRefNo(clip);
    // The texts are converted into the record's own strings while the handle is still held; action
    // is not used after the release.
    media->setType(ToUTF8String(static_cast<const GString *>(e->Link_GetContentType(action))));
    media->setName(ToUTF8String(static_cast<const GString *>(e->Link_GetMediaClipName(action))));
    media->setFileName(ToUTF8String(static_cast<const GString *>(e->Link_GetDestURI(action))));
    media->setEmbedded(e->Link_HasStream(action) != 0);
    media->setSubtitlesCount(e->Link_GetNumRenditionSubtitles(action));
    // Taken from the values just set, so a later setName or setFileName leaves these two
    // unchanged.
    media->setName0(media->name());
    media->setFileName0(media->fileName());
    media->setScreenMode(e->Link_GetScreenMode(action));
    e->Link_ReleaseActionHandle(handle);
    media->setAutoPlay(lmmedia::triggerOf(e, i, "PO", "PV", refNo));
    media->setAutoStop(lmmedia::triggerOf(e, i, "PC", "PI", refNo));
    return media;
  }
  return nullptr;
}
