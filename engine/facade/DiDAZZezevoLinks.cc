// The engine object's locked link page (a page's links, completed by the
// web addresses printed on it), the fixed media-stream handles and the
// execution of set-layer-state actions.
#include <algorithm>
#include <memory>
#include <string>

#include "facade/DiDAZZezevo_lib.h"
#include "pdf/action/Link.h"
#include "pdf/action/Rendition.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"
#include "textout/TextPDF.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// A found address whose box covers this share of a link's union box is
// that link already.
constexpr double sameLinkOverlap = 0.8;

// Fixed stream handles of an action's media stream and of a language
// subtitle stream.
constexpr int mediaStreamHandle = 998;
constexpr int subtitleStreamHandle = 997;

// Keys are passed as copies because the dictionary takes over the key it is given, and a string
// literal could not be freed later.
void addName(Object *dict, const char *key, const char *name) {
  Object v;
  v.initName(name);
  dict->dictAdd(copyString(key), &v);
}

void addInt(Object *dict, const char *key, int i) {
  Object v;
  v.initInt(i);
  dict->dictAdd(copyString(key), &v);
}

void addNumbers(Object *dict, const char *key, std::initializer_list<double> nums, XRef *xref) {
  Object arr, e;
  arr.initArray(xref);
  // The object e is reused for each number: initReal sets it and the array takes the value before
  // the next pass.
  for (double d : nums) arr.arrayAdd(e.initReal(d));
  dict->dictAdd(copyString(key), &arr);
}

// Share of the smallest rectangle holding both that their intersection
// covers; 0 when they do not overlap.
double linkOverlap(const TFRect &a, const TFRect &b) {
  // Without this test two boxes apart in both directions would have a negative width and a
  // negative height, whose product is positive and would look like an overlap.
  if (a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1) return 0;
  const double iw = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
  const double ih = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
  const double uw = std::max(a.x2, b.x2) - std::min(a.x1, b.x1);
  const double uh = std::max(a.y2, b.y2) - std::min(a.y1, b.y1);
  // Example: a text box of 100 by 10 inside a link of 100 by 12 gives 1000 / 1200 = 0.83 and
  // counts as the same link; inside a link of 200 by 10 it gives 0.5 and does not. The test on uw
  // and uh avoids a division by zero for flat boxes.
  return uw > 0 && uh > 0 ? iw * ih / (uw * uh) : 0;
}

} // namespace

int DiDAZZezevo_lib::GetLinkXML(GString *, int) { return 0; }

void DiDAZZezevo_lib::dropLinks() {
  // Handles are released first, while the links still exist: they refer to actions that the links
  // own and that die with the reset.
  if (links) ReleaseActionHandlesOf(links.get());
  links.reset();
  linksPage = 0;
}

int DiDAZZezevo_lib::Link_GetLockedPage() const { return links ? linksPage : 0; }

// Looks for the action by address among the locked links. The pointer returned only identifies the
// owner, and is null when the action came from elsewhere, for example from Link_GetNext.
const void *DiDAZZezevo_lib::lockedLinksOwning(LinkAction *action) const {
  for (int i = 0; links && action && i < links->getNumLinks(); ++i) {
    if (links->getLink(i)->getAction() == action) return links.get();
  }
  return nullptr;
}

int DiDAZZezevo_lib::Link_LockLinksInPage(int page, int addTextLinks) {
  // Only one page can be locked at a time. A second call returns 0 and leaves the first page's
  // links in place until Link_UnlockLinksInPage.
  if (!docOk() || links) return 0;
  if (page < 1 || page > doc->getNumPages() || doc->requestPage(page) != 0) return -1;
  std::unique_ptr<Links> found;
  {
    std::lock_guard<std::mutex> lock(docMutex);
    found.reset(doc->getLinks(page));
    // A read error gives up before anything is stored in links, so the page counts as not locked
    // and the call can be repeated.
    if (doc->getBaseStream() && doc->getBaseStream()->getLastError()) return 0;
  }
  // The text cache takes the document lock itself.
  GList *addresses = addTextLinks && textCache ? textCache->ExtractURILinks(page, nullptr) : nullptr;
  if (addresses) {
    // The mutex was free during the text search and is taken again here, since the new links are
    // built on the document's objects.
    std::lock_guard<std::mutex> lock(docMutex);
    XRef *xref = doc->getXRef();
    for (int i = 0; i < addresses->getLength(); ++i) {
      auto *sel = static_cast<CTextSelection *>(addresses->get(i));
      CParallelogram *box = sel->GetWordBBox2Size() > 0 ? sel->GetWordBBox2(0) : nullptr;
      if (!box) continue;
      const TFRect r = box->GetBBox();
      bool known = false;
      // found grows during the outer loop, so each address is compared with the page's own links
      // and also with those added for earlier addresses.
      for (int k = 0; found && k < found->getNumLinks() && !known; ++k) {
        const Link *l = found->getLink(k);
        known = linkOverlap(r, TFRect{l->getX1(), l->getY1(), l->getX2(), l->getY2()}) >= sameLinkOverlap;
      }
      if (known) continue;
      Object annot, bs, act, v;
      annot.initDict(xref);
      addName(&annot, "Type", "Annot");
      addName(&annot, "Subtype", "Link");
      addInt(&annot, "F", 4);
      bs.initDict(xref);
      // Border width 0 and highlight mode N below keep the added link invisible, so the page looks
      // the same as before.
      addInt(&bs, "W", 0);
      addName(&bs, "S", "S");
      annot.dictAdd(copyString("BS"), &bs);
      addNumbers(&annot, "C", {0, 0, 0}, xref);
      addName(&annot, "H", "N");
      addNumbers(&annot, "Rect", {r.x1, r.y1, r.x2, r.y2}, xref);
      act.initDict(xref);
      addName(&act, "Type", "Action");
      addName(&act, "S", "URI");
      std::wstring text(sel->GetText() ? sel->GetText() : L"", (size_t)std::max(0, sel->GetTextLength()));
      act.dictAdd(copyString("URI"), v.initString(WStrToPDFStr(text.c_str())));
      annot.dictAdd(copyString("A"), &act);
      // The link has no annotation object in the file, hence the reference 0 0.
      auto link = std::make_unique<Link>(doc.get(), annot.getDict(), nullptr, Ref{0, 0}, page);
      if (!link->isOk()) continue;
      if (!found) {
        Object none;
        // A page without links of its own gets an empty set, built from a null object, to which
        // the addresses are added.
        found = std::make_unique<Links>(doc.get(), &none, nullptr, page);
      }
      // The set takes over the link, so the unique_ptr must let go of it.
      found->add(link.release());
    }
    // Deleting the list does not delete what it points to, so the selections go first.
    for (int i = 0; i < addresses->getLength(); ++i) delete static_cast<CTextSelection *>(addresses->get(i));
    delete addresses;
  }
  // An empty result is not kept: links is set only when there is at least one link, so no unlock
  // is needed after a return of 0 or -1.
  if (!found || found->getNumLinks() == 0) return 0;
  links = std::move(found);
  linksPage = page;
  return links->getNumLinks();
}

int DiDAZZezevo_lib::Link_UnlockLinksInPage() {
  if (!links) return 0;
  dropLinks();
  return 1;
}

int DiDAZZezevo_lib::Link_GetNumLinks() { return docOk() && links ? links->getNumLinks() : 0; }

int DiDAZZezevo_lib::Link_GetRefNo(int i) {
  const Link *l = docOk() && links ? links->getLink(i) : nullptr;
  return l ? l->getAnnotRef().num : -1;
}

int DiDAZZezevo_lib::Link_GetRect(int i, double *x1, double *y1, double *x2, double *y2) {
  const Link *l = docOk() && links ? links->getLink(i) : nullptr;
  if (!l || !x1 || !y1 || !x2 || !y2) return 0;
  l->getRect(x1, y1, x2, y2);
  return 1;
}

LinkAction *DiDAZZezevo_lib::Link_GetAction(int indexOrHandle) {
  if (!docOk()) return nullptr;
  // One parameter serves two number ranges: values from firstHandle up are action handles, lower
  // ones are indexes into the locked page. Handles therefore work with no page locked.
  if (indexOrHandle >= DiDAZActionHandles::firstHandle) return MapActionHandle(indexOrHandle);
  const Link *l = links ? links->getLink(indexOrHandle) : nullptr;
  return l ? l->getAction() : nullptr;
}

//------------------------------------------------------------------------
// fixed stream handles
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Link_LockStream(LinkAction *action) {
  if (!docOk() || !action) return 0;
  // Locked by hand and not with a guard, because the mutex has to stay held after the return.
  // Until the unlock, this thread must not make calls that take docMutex, a second stream lock
  // included, or it would wait for itself.
  docMutex.lock();
  Stream *str = Link_GetStream(action);
  if (str) str->reset();
  // Keeps the mutex for this thread until Link_UnlockStream; releases it
  // when there is no stream.
  return holdFixedStream(mediaStreamHandle, str);
}

int DiDAZZezevo_lib::Link_LockRenditionLangSubtitleStream(LinkAction *action, const char *language) {
  if (!docOk() || !action || !language) return 0;
  docMutex.lock();
  Rendition *r = action->getKind() == actionRendition ? static_cast<LinkRendition *>(action)->getRendition() : nullptr;
  const Ref *ref = r ? r->getLangSubtitleRef(language) : nullptr;
  // On the heap because the stream lives inside this object and has to outlast the call;
  // lockedSubtitle keeps it until the unlock.
  auto obj = std::make_unique<Object>();
  if (ref) doc->getXRef()->fetch(ref->num, ref->gen, obj.get());
  if (!obj->isStream()) {
    // No stream was handed to holdFixedStream on this path, so the mutex has to be released here.
    docMutex.unlock();
    return 0;
  }
  obj->streamReset();
  const int handle = holdFixedStream(subtitleStreamHandle, obj->getStream());
  if (handle) lockedSubtitle = std::move(obj);
  return handle;
}

int DiDAZZezevo_lib::Link_UnlockStream(int handle) {
  if (!docOk() || !writer) return 0;
  if (handle != mediaStreamHandle && handle != subtitleStreamHandle) return 0;
  // Only the thread holding that handle unlocks: a stray call releases
  // nothing it does not hold.
  const bool released = releaseFixedStream(handle, [&](Stream *str) {
    // Closing comes before the reset below, which destroys the object that the subtitle stream
    // belongs to.
    if (str) str->close();
    // The action keeps its own stream; the subtitle stream was ours.
    if (handle == subtitleStreamHandle) lockedSubtitle.reset();
  });
  return released ? 1 : 0;
}

//------------------------------------------------------------------------
// set-layer-state actions
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Link_SetOCGState(LinkAction *action) {
  if (!docOk() || !action || action->getKind() != actionSetOCGState) return 0;
  OptionalContent *oc = doc->getOptionalContent();
  if (!oc || oc->getNumOCGs() < 1) return 0;
  auto *set = static_cast<LinkSetOCGState *>(action);
  // Held for the whole walk, which is why the context is recalculated at the end with 0 as
  // argument.
  std::lock_guard<std::mutex> lock(docMutex);
  Object *states = set->getStateList();
  if (!states->isArray() || states->arrayGetLength() < 2) return 0;
  // The list mixes mode names and layer references, and a name applies to the references after it.
  // For [OFF a b Toggle c], a and b are switched off and c is flipped. References before the first
  // name are switched on.
  enum { on, off, toggle } mode = on;
  int changes = 0;
  for (int i = 0; i < states->arrayGetLength(); ++i) {
    Object e;
    states->arrayGetNF(i, &e);
    if (e.isName()) {
      if (e.isName("ON")) mode = on;
      if (e.isName("OFF")) mode = off;
      if (e.isName("Toggle")) mode = toggle;
      continue;
    }
    if (!isRefLike(e)) continue;
    Ref r = refOf(e);
    OptionalContentGroup *g = oc->findOCG(&r);
    // References to unknown layers are skipped, and the mode stays in force for the next one.
    if (!g) continue;
    const int before = g->getState();
    const int after = mode == on ? 1 : mode == off ? 0 : !before;
    // Only real changes are counted, so a layer that is already in the wanted state does not add
    // to the result.
    if (after == before) continue;
    g->setState(after);
    ++changes;
    // A radio-button group keeps one layer on: turning one on ends the walk.
    if (after && set->getPreserveRB()) break;
  }
  // Done once after the walk, so the renderer sees only the final states; with no change the
  // current context stays.
  if (changes) OCG_CalcStateContext(0);
  return changes;
}
