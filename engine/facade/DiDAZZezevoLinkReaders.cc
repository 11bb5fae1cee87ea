// The engine object's typed questions about an action: destinations, media
// files and their streams, rendition windows and play parameters,
// subtitles, article targets, scripts, next actions and form targets.
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/MediaAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "pdf/stream/Stream.h"
#include "util/GHash.h"
#include "util/GString.h"

namespace {

// The kind test must come before the static_cast, which checks nothing itself. A null action and
// an action of another kind both give nullptr, so callers need a single test.
LinkRendition *renditionAction(LinkAction *a) {
  return a && a->getKind() == actionRendition ? static_cast<LinkRendition *>(a) : nullptr;
}

// An action of the right kind may still have no rendition, so nullptr here means either "not a
// rendition action" or "no rendition in it".
Rendition *renditionOf(LinkAction *a) {
  LinkRendition *r = renditionAction(a);
  return r ? r->getRendition() : nullptr;
}

// The chain runs from action to rendition to media clip to file, and a gap at any step ends it
// with nullptr.
MultimediaFile *clipFileOf(LinkAction *a) {
  Rendition *r = renditionOf(a);
  return r && r->getMediaClip() ? r->getMediaClip()->getMediaFile() : nullptr;
}

// The media file of the kinds that may carry a stream.
MultimediaFile *streamFileOf(LinkAction *a) {
  // The readers below pass their action on unchecked and rely on this test for null.
  if (!a) return nullptr;
  switch (a->getKind()) {
  case actionMovie:
  case actionSound:
  // These three kinds are read through one base class, LinkMediaFileAction. A kind added to this
  // group must derive from it, or the cast is invalid.
  case actionSlideImages: return static_cast<LinkMediaFileAction *>(a)->getMediaFile();
  // A rendition holds its file one level deeper, inside the media clip.
  case actionRendition: return clipFileOf(a);
  case actionFileAttachment: return static_cast<LinkFileAttachment *>(a)->getMediaFile();
  default: return nullptr;
  }
}

// Puts the three target lists behind one accessor, so that Link_GetTargetName and
// Link_GetTargetRefNo need not know the action kind. Link_GetNumTargets has the matching switch
// for the count; a new kind has to go into both.
Object *targetOf(LinkAction *a, int i) {
  if (!a) return nullptr;
  switch (a->getKind()) {
  case actionHide: return static_cast<LinkHide *>(a)->getTarget(i);
  case actionSubmitForm: return static_cast<LinkSubmitForm *>(a)->getField(i);
  case actionResetForm: return static_cast<LinkResetForm *>(a)->getField(i);
  default: return nullptr;
  }
}

// The index into /Threads of the thread an article action names by index
// or title; -1 when none.
int threadIndexOf(Object *threads, LinkArticle *art) {
  const int n = threads->arrayGetLength();
  // An index, once set, settles the matter: with 3 threads, index 2 is returned and index 3 gives
  // -1, without a try by title.
  if (art->getThreadIndex() >= 0) return art->getThreadIndex() < n ? art->getThreadIndex() : -1;
  // The title test in the loop condition skips the search when the action has none. With equal
  // titles the first thread in the array wins.
  for (int i = 0; i < n && art->getThreadTitle(); ++i) {
    Object t, info, title;
    // The objects are declared inside the loop, so each pass starts with fresh ones. The type
    // checks run from left to right, so a thread without an info dictionary or a string title is
    // passed over before getString is called.
    if (threads->arrayGet(i, &t)->isDict() && t.dictLookup("I", &info)->isDict() &&
        info.dictLookup("Title", &title)->isString() && !title.getString()->cmp(art->getThreadTitle())) {
      return i;
    }
  }
  return -1;
}

// Callers get nullptr for a missing catalog and for a /Threads that is not an array, so they can
// use the array calls on the result without a check of their own.
Object *threadsOf(PDFDoc *doc) {
  Object *threads = doc->getCatalog() ? doc->getCatalog()->getThreads() : nullptr;
  return threads && threads->isArray() ? threads : nullptr;
}

// The thread an article action names, as stored in the document: its own
// reference, else its index into /Threads, else its title.
Object *findThread(PDFDoc *doc, LinkArticle *art, Object *thread) {
  // Object number 0 is never a usable object in a PDF, so a number above 0 is the sign that the
  // action carries a reference.
  if (art->getThreadRef().num > 0) {
    return doc->getXRef()->fetch(art->getThreadRef().num, art->getThreadRef().gen, thread);
  }
  Object *threads = threadsOf(doc);
  const int i = threads ? threadIndexOf(threads, art) : -1;
  // The result is the caller's thread object in each case; when nothing matches it is set to null,
  // so a check with isDict is enough.
  return i >= 0 ? threads->arrayGet(i, thread) : thread->initNull();
}

// The object number of that thread in /Threads (0 when it is direct), -1
// when it is not found.
int threadRefNum(PDFDoc *doc, LinkArticle *art) {
  // Unlike findThread, this does not look at the action's own reference; Link_GetDestArticleRef
  // deals with that before it calls here.
  Object *threads = threadsOf(doc);
  const int i = threads ? threadIndexOf(threads, art) : -1;
  if (i < 0) return -1;
  Object t;
  // The NF form leaves the element unresolved. arrayGet would follow the reference and the object
  // number would be lost.
  threads->arrayGetNF(i, &t);
  return isRefLike(t) ? refOf(t).num : 0;
}

// The n-th bead of a thread along /N from /F: its object number, 0 when
// the walk ends first. The beads of a thread form a ring: once a bead comes
// again, the steps left are taken modulo the ring's length, so a huge index
// walks each bead at most twice.
int nthBeadNum(XRef *xref, Object *thread, int n) {
  Object bead;
  // The walk keeps the bead as an unresolved reference throughout, since the number of that
  // reference is the result.
  thread->dictLookupNF("F", &bead);
  // Maps each bead, by object and generation number, to the step at which it was first met.
  std::map<std::pair<int, int>, int> stepOf;
  for (int i = 0; i < n && isRefLike(bead); ++i) {
    const Ref r = refOf(bead);
    auto [it, fresh] = stepOf.emplace(std::make_pair(r.num, r.gen), i);
    if (!fresh) {
      // Example with three beads A, B, C and n = 10: A comes again at i = 3 and was first met at
      // 0, so the ring length is 3 and n becomes 3 + 7 % 3 = 4. One more step leads to B, as 10 %
      // 3 = 1 does from the start.
      n = i + (n - i) % (i - it->second);
      // The steps left are now fewer than the ring length, so the map can start empty: no bead can
      // come up twice in the rest of the walk.
      stepOf.clear();
      // When the remainder is 0, the current bead is already the answer and must not be stepped
      // past.
      if (i >= n) break;
    }
    Object b, next;
    // A damaged chain, whose reference does not lead to a dictionary, ends the walk with 0 like a
    // chain that is too short.
    if (!bead.fetch(xref, &b)->isDict()) return 0;
    b.dictLookupNF("N", &next);
    bead = std::move(next);
  }
  return isRefLike(bead) ? refOf(bead).num : 0;
}

} // namespace

// Shifts the kinds up by one so that 0 is free to mean "no action": kind 0 is reported as 1, kind
// 4 as 5.
int DiDAZZezevo_lib::Link_GetType(LinkAction *action) { return action ? action->getKind() + 1 : 0; }

// Finds the page in one of three ways: the document resolves plain destinations, the catalog looks
// up named ones, and article actions go through the loaded article list to a bead. 0 stands for no
// page.
int DiDAZZezevo_lib::Link_GetDestPage(LinkAction *action) {
  if (!docOk() || !action) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  switch (action->getKind()) {
  case actionGoTo:
  case actionGoToR: return doc->getLinkDestPageNo(action);
  case actionNamed: {
    Catalog *cat = doc->getCatalog();
    // The unique_ptr takes over the destination that findDest returns, so it is freed on each
    // return path below.
    std::unique_ptr<LinkDest> dest(cat ? cat->findDest(static_cast<LinkNamed *>(action)->getName()) : nullptr);
    if (!dest || !dest->isOk()) return 0;
    // A destination gives its page either as an object reference, which the catalog must turn into
    // a page number, or directly as a number.
    return dest->isPageRef() ? cat->findPage(dest->getPageRef().num, dest->getPageRef().gen) : dest->getPageNum();
  }
  case actionArticle: {
    if (!articles) return 0;
    auto *art = static_cast<LinkArticle *>(action);
    Article *thread = nullptr;
    // Index, reference and title are tried in this order, and the first one that is set decides.
    // If it leads to no thread, the next one is not tried.
    if (art->getThreadIndex() >= 0) {
      thread = articles->getArticle(art->getThreadIndex());
    } else if (art->getThreadRef().num >= 1) {
      thread = articles->getArticle(articles->findArticle(art->getThreadRef()));
    } else if (art->getThreadTitle()) {
      thread = articles->getArticle(articles->findArticle(art->getThreadTitle()));
    }
    // Besides a missing thread this rules out an empty one, because the fallback to bead 0 further
    // down needs at least one bead.
    if (!thread || thread->getNumBeads() == 0) return 0;
    Bead *bead = nullptr;
    if (art->getBeadIndex() >= 0) {
      bead = thread->getBead(art->getBeadIndex());
    } else if (art->getBeadRef().num >= 1) {
      bead = thread->getBead(thread->findBead(art->getBeadRef()));
    }
    // Covers both an action that names no bead and one whose bead was not found: the article then
    // opens at its start.
    if (!bead) bead = thread->getBead(0);
    return bead->getPageNum();
  }
  default: return 0;
  }
}

// The string depends on the kind: a file name, a form address, a URI or, for named actions, the
// name of the destination. It is the action's own string, not a fresh copy as in
// Link_GetRenditionLangSubtitleLang.
GString *DiDAZZezevo_lib::Link_GetDestURI(LinkAction *action) {
  if (!action) return nullptr;
  switch (action->getKind()) {
  case actionGoToR: return static_cast<LinkGoToR *>(action)->getFileName();
  case actionLaunch: return static_cast<LinkLaunch *>(action)->getFileName();
  case actionNamed: return static_cast<LinkNamed *>(action)->getName();
  case actionArticle: return static_cast<LinkArticle *>(action)->getFileName();
  case actionSubmitForm: return static_cast<LinkSubmitForm *>(action)->getURL();
  case actionURI: return static_cast<LinkURI *>(action)->getURI();
  case actionMovie:
  case actionSound:
  case actionRendition:
  case actionFileAttachment: {
    // The kind was narrowed by the case labels, so streamFileOf only picks the right path to the
    // file. Slide-image actions are known to it but have no case here and give nullptr.
    MultimediaFile *f = streamFileOf(action);
    return f ? f->getFileName() : nullptr;
  }
  default: return nullptr;
  }
}

// Tells an embedded file from one that is only named: 1 requires a media file whose stream object
// really is a stream.
int DiDAZZezevo_lib::Link_HasStream(LinkAction *action) {
  MultimediaFile *f = streamFileOf(action);
  return f && f->getStream()->isStream() ? 1 : 0;
}

// Takes no lock itself, because Link_LockStream calls it while holding docMutex. Locking that
// mutex in here would block that call on itself.
Stream *DiDAZZezevo_lib::Link_GetStream(LinkAction *action) {
  MultimediaFile *f = streamFileOf(action);
  if (!f || !f->getStream()->isStream()) return nullptr;
  if (action->getKind() == actionSound && static_cast<LinkSound *>(action)->isPCM()) {
    CachedBlockStream *out = exporter->NewTempStream(nullptr, 1, 0);
    out->reset();
    if (static_cast<LinkSound *>(action)->convertPCM2WAVE(out)) {
      out->reset();
    } else {
      delete out;
    }
  }
  return f->getStream()->getStream();
}

GString *DiDAZZezevo_lib::Link_GetContentType(LinkAction *action) {
  MultimediaFile *f = streamFileOf(action);
  return f ? f->getContentType() : nullptr;
}

GString *DiDAZZezevo_lib::Link_GetFileDesc(LinkAction *action) {
  MultimediaFile *f = streamFileOf(action);
  return f ? f->getDescription() : nullptr;
}

GString *DiDAZZezevo_lib::Link_GetFileCreationDate(LinkAction *action) {
  MultimediaFile *f = streamFileOf(action);
  return f ? f->getCreationDate() : nullptr;
}

GString *DiDAZZezevo_lib::Link_GetFileModDate(LinkAction *action) {
  MultimediaFile *f = streamFileOf(action);
  return f ? f->getModDate() : nullptr;
}

int DiDAZZezevo_lib::Link_GetFileSize(LinkAction *action) {
  MultimediaFile *f = streamFileOf(action);
  // Sizes of zero and below are all reported as 0, so an unknown size and an empty file look alike
  // to the caller.
  return f && f->getSize() > 0 ? f->getSize() : 0;
}

MultimediaFile *DiDAZZezevo_lib::Link_GetMediaFile(LinkAction *action) {
  if (!action) return nullptr;
  const ActionKind k = action->getKind();
  // Narrower than streamFileOf on purpose of its callers' contract: slide images and file
  // attachments have a media file too, but get nullptr here.
  return k == actionMovie || k == actionSound || k == actionRendition ? streamFileOf(action) : nullptr;
}

//------------------------------------------------------------------------
// screens and rendition windows
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Link_GetScreenRect(LinkAction *action, double *x1, double *y1, double *x2, double *y2) {
  LinkRendition *ra = renditionAction(action);
  // The output pointers are checked along with the action, and they are written only after the
  // rectangle has been read, so a return of 0 leaves them untouched.
  if (!docOk() || !ra || ra->getScreenAnnot().num <= 0 || !x1 || !y1 || !x2 || !y2) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object annot, rect;
  doc->getXRef()->fetch(ra->getScreenAnnot().num, ra->getScreenAnnot().gen, &annot);
  if (!annot.isDict() || !annot.dictLookup("Rect", &rect)->isArray() || rect.arrayGetLength() != 4) return 0;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    Object e;
    // An entry that is not a number counts as 0 and does not make the call fail; only a wrong
    // array length does. The corners may be stored in any order, so [200 50 100 80] comes out as x
    // 100 to 200 and y 50 to 80.
    v[i] = rect.arrayGet(i, &e)->isNum() ? e.getNum() : 0;
  }
  *x1 = std::min(v[0], v[2]);
  *x2 = std::max(v[0], v[2]);
  *y1 = std::min(v[1], v[3]);
  *y2 = std::max(v[1], v[3]);
  return 1;
}

int DiDAZZezevo_lib::Link_GetScreenRef(LinkAction *action) {
  LinkRendition *ra = renditionAction(action);
  return ra && ra->getScreenAnnot().num > 0 ? ra->getScreenAnnot().num : 0;
}

int DiDAZZezevo_lib::Link_GetScreenMode(LinkAction *action) {
  if (!action) return -1;
  switch (action->getKind()) {
  case actionMovie:
  case actionSound:
  case actionSlideImages: return static_cast<LinkMediaFileAction *>(action)->getWindowType();
  // A rendition action without a rendition counts as embedded, while -1 is kept for a null action
  // and for kinds that play nothing on a screen.
  case actionRendition: return renditionOf(action) ? renditionOf(action)->getWindowType() : mediaWindowEmbedded;
  default: return -1;
  }
}

int DiDAZZezevo_lib::Link_GetScreenColor(LinkAction *action, double *r, double *g, double *b) {
  Rendition *rd = renditionOf(action);
  // A negative component means that no background colour is set. One such component is enough to
  // return 0, with the outputs left as they were. Otherwise 0 to 255 is scaled to 0 to 1, so 51
  // becomes 0.2.
  if (!rd || !r || !g || !b || rd->getBgRed() < 0 || rd->getBgGreen() < 0 || rd->getBgBlue() < 0) return 0;
  *r = rd->getBgRed() / 255.0;
  *g = rd->getBgGreen() / 255.0;
  *b = rd->getBgBlue() / 255.0;
  return 1;
}

int DiDAZZezevo_lib::Link_GetMediaSection(LinkAction *action, double *begin, double *end) {
  Rendition *rd = renditionOf(action);
  // Equal begin and end mean that no section is set; the outputs are then not written and the
  // caller should play the whole clip.
  if (!rd || !begin || !end || rd->getSectionBegin() == rd->getSectionEnd()) return 0;
  *begin = rd->getSectionBegin();
  *end = rd->getSectionEnd();
  return 1;
}

GString *DiDAZZezevo_lib::Link_GetRenditionName(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->getName() : nullptr;
}

// Gives the object number alone, without the generation; 0 also covers a rendition stored directly
// in the action, which has no number.
int DiDAZZezevo_lib::Link_GetRenditionRef(LinkAction *action) {
  LinkRendition *ra = renditionAction(action);
  return ra && ra->getRenditionRef().num > 0 ? ra->getRenditionRef().num : 0;
}

int DiDAZZezevo_lib::Link_GetRenditionOP(LinkAction *action) {
  LinkRendition *ra = renditionAction(action);
  return ra ? ra->getOperation() : 0;
}

int DiDAZZezevo_lib::Link_GetRenditionWinPos(LinkAction *action) {
  // Movie actions carry their own window values, so they are answered before the rendition is
  // looked at. Width and height below follow the same pattern.
  if (action && action->getKind() == actionMovie) return static_cast<LinkMovie *>(action)->getWindowPosition();
  Rendition *rd = renditionOf(action);
  return rd ? rd->getWindowPosition() : 0;
}

int DiDAZZezevo_lib::Link_GetRenditionWinWidth(LinkAction *action) {
  if (action && action->getKind() == actionMovie) return static_cast<LinkMovie *>(action)->getWidth();
  Rendition *rd = renditionOf(action);
  return rd ? rd->getWindowWidth() : 0;
}

int DiDAZZezevo_lib::Link_GetRenditionWinHeight(LinkAction *action) {
  if (action && action->getKind() == actionMovie) return static_cast<LinkMovie *>(action)->getHeight();
  Rendition *rd = renditionOf(action);
  return rd ? rd->getWindowHeight() : 0;
}

// Here and in the window readers that follow, a missing rendition gives 0 or nullptr. For the
// numbers this cannot be told from a stored 0.
int DiDAZZezevo_lib::Link_GetRenditionWinTitleBar(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->getTitleBar() : 0;
}

int DiDAZZezevo_lib::Link_GetRenditionWinRef(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->getWindowRelativeTo() : 0;
}

int DiDAZZezevo_lib::Link_GetRenditionWinResize(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->getResize() : 0;
}

GString *DiDAZZezevo_lib::Link_GetRenditionWinTitle(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->getWindowTitle() : nullptr;
}

int DiDAZZezevo_lib::Link_GetRenditionWinUC(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->getUserCanClose() : 0;
}

int DiDAZZezevo_lib::Link_HasRenditionController(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->getShowController() : 0;
}

double DiDAZZezevo_lib::Link_GetRenditionRepeatCount(LinkAction *action) {
  // The two defaults differ: a null action is an error and gives -1, while an action without a
  // rendition plays once and gives 1.
  if (!action) return -1.0;
  Rendition *rd = renditionOf(action);
  return rd ? rd->getRepeatCount() : 1.0;
}

GString *DiDAZZezevo_lib::Link_GetMediaClipName(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd && rd->getMediaClip() ? rd->getMediaClip()->getName() : nullptr;
}

int DiDAZZezevo_lib::Link_GetMediaClipRef(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  // Three things can be missing here: the rendition, its clip and the clip's own object number.
  // Each leads to 0.
  return rd && rd->getMediaClip() && rd->getMediaClip()->getClipRef().num > 0 ? rd->getMediaClip()->getClipRef().num
                                                                              : 0;
}

//------------------------------------------------------------------------
// subtitles and animations
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Link_GetNumRenditionSubtitles(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->getNumSubtitles() : 0;
}

MediaSubtitleInfo *DiDAZZezevo_lib::Link_GetRenditionSubtitle(LinkAction *action, int i) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->getSubtitle(i) : nullptr;
}

RenditionSubtitles *DiDAZZezevo_lib::Link_GetRenditionSubtitles(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  // Builds the list only when there are subtitles. Link_CreateRenditionSubtitles differs in just
  // this point: it asks for a list even when the count is 0, which gives the caller something to
  // fill.
  return rd && rd->getNumSubtitles() > 0 ? rd->creaetSubtitleList() : nullptr;
}

RenditionSubtitles *DiDAZZezevo_lib::Link_CreateRenditionSubtitles(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd ? rd->creaetSubtitleList() : nullptr;
}

int DiDAZZezevo_lib::Link_UpdateRenditionSubtitles(LinkAction *action) {
  // Changes go through the annotation manager and are not made on the rendition here. Without a
  // manager, or for another kind of action, nothing happens and the result is 0.
  return annotManager && renditionAction(action) ? annotManager->UpdateRenditionSubtitles(action) : 0;
}

int DiDAZZezevo_lib::Link_GetRenditionAnimationRefNum(LinkAction *action, int kind) {
  Rendition *rd = renditionOf(action);
  if (!rd) return 0;
  // Kind 1 is the completion animation and kind 2 the mouse-over one; all other values fall
  // through to the plain animation, so an invalid kind is not reported.
  const Ref r = kind == 1 ? rd->getCompleteAnimation() : kind == 2 ? rd->getMouseOverAnimation() : rd->getAnimation();
  return r.num > 0 ? r.num : 0;
}

int DiDAZZezevo_lib::Link_SetRenditionAnimationRefNum(LinkAction *action, int kind, int num) {
  // Mind the order of the arguments: this method takes kind before num, the manager takes num
  // before kind. Both are ints, so a swap would compile without a warning.
  return annotManager && renditionAction(action) ? annotManager->SetRenditionAnimationRefNum(action, num, kind) : 0;
}

int DiDAZZezevo_lib::Link_GetNumRenditionLangSubtitles(LinkAction *action) {
  Rendition *rd = renditionOf(action);
  return rd && rd->getLangSubtitles() ? rd->getLangSubtitles()->getLength() : 0;
}

// A hash has no index, so the entry is found by walking it and counting. The numbering follows the
// hash's own order and may change once languages are added or removed.
GString *DiDAZZezevo_lib::Link_GetRenditionLangSubtitleLang(LinkAction *action, int i) {
  Rendition *rd = renditionOf(action);
  GHash *map = rd ? rd->getLangSubtitles() : nullptr;
  if (!map || i < 0) return nullptr;
  GHashIter *iter;
  GString *key;
  void *val;
  map->startIter(&iter);
  for (int k = 0; map->getNext(&iter, &key, &val); ++k) {
    if (k == i) {
      // The walk stops before its end here, so the iterator has to be freed by hand.
      map->killIter(&iter);
      // The key belongs to the map, so the caller gets a copy and has to delete it.
      return key->copy();
    }
  }
  return nullptr;
}

int DiDAZZezevo_lib::Link_GetRenditionLangSubtitleRefNum(LinkAction *action, const char *language) {
  Rendition *rd = renditionOf(action);
  // The language is tested before the lookup; a null one gives 0 just as an unknown one does.
  const Ref *r = rd && language ? rd->getLangSubtitleRef(language) : nullptr;
  return r && r->num > 0 ? r->num : 0;
}

int DiDAZZezevo_lib::Link_SetRenditionLangSubtitleRefNum(LinkAction *action, const char *language, int num) {
  return annotManager && renditionAction(action) ? annotManager->SetRenditionLangSubtitleRefNum(action, language, num)
                                                 : 0;
}

//------------------------------------------------------------------------
// articles, scripts, next actions, targets
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Link_GetDestArticleRef(LinkAction *action) {
  if (!action || action->getKind() != actionArticle) return -1;
  auto *art = static_cast<LinkArticle *>(action);
  // The action's own reference answers the question without the document, so this works even when
  // docOk fails.
  if (art->getThreadRef().num > 0) return art->getThreadRef().num;
  if (!docOk()) return -1;
  std::lock_guard<std::mutex> lock(docMutex);
  // Three results have to be told apart: a positive object number, 0 for a thread stored directly
  // in the array, and -1 for no thread.
  return threadRefNum(doc.get(), art);
}

int DiDAZZezevo_lib::Link_GetDestBeadRef(LinkAction *action) {
  if (!action || action->getKind() != actionArticle) return -1;
  auto *art = static_cast<LinkArticle *>(action);
  if (art->getBeadRef().num > 0) return art->getBeadRef().num;
  if (!docOk()) return -1;
  std::lock_guard<std::mutex> lock(docMutex);
  Object thread;
  if (!findThread(doc.get(), art, &thread)->isDict()) return -1;
  // An index that is unset or negative counts as 0 and gives the first bead, in line with the
  // fallback in Link_GetDestPage.
  return nthBeadNum(doc->getXRef(), &thread, art->getBeadIndex() > 0 ? art->getBeadIndex() : 0);
}

GString *DiDAZZezevo_lib::Link_GetActionScript(LinkAction *action) {
  return action && action->getKind() == actionMediaExecute ? static_cast<LinkMediaExecute *>(action)->getCommand()
                                                           : nullptr;
}

int DiDAZZezevo_lib::Link_GetActionScriptDestRef(LinkAction *action) {
  return action && action->getKind() == actionMediaExecute ? static_cast<LinkMediaExecute *>(action)->getTargetRef().num
                                                           : -1;
}

GString *DiDAZZezevo_lib::Link_GetJavaScript(LinkAction *action) {
  if (action && action->getKind() == actionJavaScript) return static_cast<LinkJavaScript *>(action)->getScript();
  // Rendition actions can carry a script as well, so they are the second source after plain
  // JavaScript actions.
  LinkRendition *ra = renditionAction(action);
  return ra ? ra->getScript() : nullptr;
}

int DiDAZZezevo_lib::Link_GetActionRefNo(LinkAction *action) { return action ? action->getRef().num : -1; }

int DiDAZZezevo_lib::Link_GetNextCount(LinkAction *action) {
  if (!docOk() || !action) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object next;
  action->getNext()->fetch(doc->getXRef(), &next);
  // /Next may be an array of actions or a single one, which counts as 1. The array length is taken
  // as it is, so it includes elements that Link_GetNext turns down because they are not
  // dictionaries.
  return next.isArray() ? next.arrayGetLength() : next.isDict() ? 1 : 0;
}

LinkAction *DiDAZZezevo_lib::Link_GetNext(LinkAction *action, int i) {
  if (!docOk() || !action) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  Object next, elem, elemNF;
  // fetch resolves a reference and passes a direct object through, so both ways of storing /Next
  // are handled alike from here on.
  action->getNext()->fetch(doc->getXRef(), &next);
  if (next.isArray()) {
    if (i < 0 || i >= next.arrayGetLength() || !next.arrayGet(i, &elem)->isDict()) return nullptr;
    // The same element is read twice: elem is the resolved dictionary to parse, elemNF the stored
    // form, which still shows the reference if there is one.
    next.arrayGetNF(i, &elemNF);
  } else if (next.isDict()) {
    // A single action is returned for any i, as the index is checked only for arrays. A caller
    // that loops has to stop at Link_GetNextCount.
    elem = std::move(next);
    action->getNext()->copy(&elemNF);
  } else {
    return nullptr;
  }
  // The action is parsed anew on each call, so asking twice for the same index does not return the
  // same object.
  return LinkAction::parseAction(doc.get(), &elem, nullptr, &elemNF, nullptr, 0);
}

int DiDAZZezevo_lib::Link_GetNextHandle(LinkAction *action, int i) {
  LinkAction *next = Link_GetNext(action, i);
  // Link_GetNext has given up docMutex by the time the handle is made.
  return next ? GetActionHandle(next, true) : 0;
}

int DiDAZZezevo_lib::Link_HideGetHide(LinkAction *action) {
  return action && action->getKind() == actionHide ? static_cast<LinkHide *>(action)->getHide() : 0;
}

int DiDAZZezevo_lib::Link_SubmitFormGetFlags(LinkAction *action) {
  // 0 is returned for other kinds of action and also for a form action with no flags set;
  // Link_GetType tells them apart.
  return action && action->getKind() == actionSubmitForm ? static_cast<LinkSubmitForm *>(action)->getFlags() : 0;
}

int DiDAZZezevo_lib::Link_ResetFormGetFlags(LinkAction *action) {
  return action && action->getKind() == actionResetForm ? static_cast<LinkResetForm *>(action)->getFlags() : 0;
}

int DiDAZZezevo_lib::Link_GetNumTargets(LinkAction *action) {
  if (!action) return 0;
  switch (action->getKind()) {
  case actionHide: return static_cast<LinkHide *>(action)->getNumTargets();
  case actionSubmitForm: return static_cast<LinkSubmitForm *>(action)->getNumFields();
  case actionResetForm: return static_cast<LinkResetForm *>(action)->getNumFields();
  default: return 0;
  }
}

GString *DiDAZZezevo_lib::Link_GetTargetName(LinkAction *action, int i) {
  Object *t = targetOf(action, i);
  // A target is either a field name or a reference. For a reference this gives nullptr, and
  // Link_GetTargetRefNo has the answer; for a name it is the other way round.
  return t && t->isString() ? t->getString() : nullptr;
}

int DiDAZZezevo_lib::Link_GetTargetRefNo(LinkAction *action, int i) {
  Object *t = targetOf(action, i);
  return t && isRefLike(*t) ? refOf(*t).num : 0;
}
