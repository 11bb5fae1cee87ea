// The annotation manager's connected annotations: those played together
// with an annotation, after it, and while the pointer is over it. Format 2
// keeps an array of references per kind (with a duration for kinds 0 and
// 2); format 1 kept one reference per kind under keys of the annotation's
// role, a Screen's in its rendition.
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

using namespace annotmgr;

namespace {

// Reads, compares, writes and upgrades the links from one annotation to others, with formatVersion
// choosing between two storage layouts. kindIndex maps a kind to a slot in the key tables, and
// versionOneKey picks the older layout's key from the annotation's role, or a marker saying that
// the link sits in a Screen's rendition. Setters compare with the stored value before they touch
// the annotation, so an unchanged call returns 0 and writes nothing. The upgrade walks the pages,
// turns old links into arrays and then raises formatVersion, after which the other methods take
// the array path.
const char *const arrayKeys[3] = {"DIDAZ_CONCURRENT_ANNOTS", "DIDAZ_NEXT_ANNOTS", "DIDAZ_MOUSEOVER_ANNOTS"};
// The null for kind 1 is why the duration methods check the kind before they index, and why
// upgradeAnnot tests the key before setting it.
const char *const durationKeys[3] = {"DIDAZ_CONCURRENT_ANNOTS_DURATION", nullptr, "DIDAZ_MOUSEOVER_ANNOTS_DURATION"};

// Format 1 keys by role and kind (the Screen role's live in its rendition).
const char *const toggleKeys[3] = {"DIDAZ_TOGGLELAYER.ANIMATION", "DIDAZ_TOGGLELAYER.COMPLETE_ANIMATION",
                                   "DIDAZ_TOGGLELAYER.MOUSEOVER_ANIMATION"};
const char *const linkKeys[3] = {"DIDAZ_LINK.ANIMATION", "DIDAZ_LINK.COMPLETE_ANIMATION",
                                 "DIDAZ_LINK.MOUSEOVER_ANIMATION"};
const char *const dragKeys[3] = {"DIDAZ_DRAGNDROP.PLAY_ANIMATION", "DIDAZ_DRAGNDROP.COMPLETE_ANIMATION",
                                 "DIDAZ_DRAGNDROP.MOUSEOVER_ANIMATION"};

// Kinds other than 1 and 2 fall to slot 0, so the result is a valid index for whatever kind comes
// in.
int kindIndex(int kind) { return kind == 1 || kind == 2 ? kind : 0; }

bool isDrag(Dict *dict) {
  Object t;
  return dict->lookup("DIDAZ_DRAGNDROP.TYPE", &t)->isName("Drag");
}

} // namespace

// Returns null unless a Screen's action is a rendition action that holds a Rendition. The kind
// test makes the downcast valid, and callers can use getRendition on the result without another
// check.
LinkRendition *DiDAZAnnotManager::screenRendition(Annot *annot) {
  if (!annot->isType("Screen")) return nullptr;
  LinkAction *act = annot->getAction(nullptr);
  if (!act || act->getKind() != actionRendition) return nullptr;
  auto *ra = static_cast<LinkRendition *>(act);
  return ra->getRendition() ? ra : nullptr;
}

Ref DiDAZAnnotManager::renditionAnimation(LinkRendition *ra, int kind) {
  Rendition *r = ra->getRendition();
  switch (kindIndex(kind)) {
  case 1: return r->getCompleteAnimation();
  case 2: return r->getMouseOverAnimation();
  default: return r->getAnimation();
  }
}

// dragFirst settles annotations with two roles. A Link whose DIDAZ_DRAGNDROP.TYPE is Drag gives
// its link key when dragFirst is false, as in get and set, and its drag key when it is true, as in
// the upgrade. A togglable annotation gives its toggle key either way.
const char *DiDAZAnnotManager::versionOneKey(Annot *annot, Dict *dict, int kind, bool dragFirst) {
  const int k = kindIndex(kind);
  if (annot->flags & annotFlagTogglable) return toggleKeys[k];
  if (dragFirst && isDrag(dict)) return dragKeys[k];
  if (annot->isType("Screen") && annot->getAction(nullptr) && annot->getAction(nullptr)->getKind() == actionRendition) {
    // Callers compare this result by pointer, so it has to be screenRoleKey itself. It does not
    // promise a Rendition; callers ask screenRendition for that.
    return screenRoleKey;
  }
  if (annot->isType("Link")) return linkKeys[k];
  if (!dragFirst && isDrag(dict)) return dragKeys[k];
  return nullptr;
}

int DiDAZAnnotManager::GetConnectedAnnots(Annot *annot, Dict *dict, int *nums, int n, int kind) {
  if (!annot || !dict) return 0;
  if (formatVersion > 1) {
    Object arr;
    if (!dict->lookup(arrayKeys[kindIndex(kind)], &arr)->isArray()) return 0;
    const int len = arr.arrayGetLength();
    // Without a buffer the caller gets the array's length and can size nums for a second call.
    if (!nums || n <= 0) return len;
    int count = 0;
    for (int j = 0; j < n && j < len; ++j) {
      Object e;
      // Slots follow array positions: for [12 0 R null 15 0 R] and n of 3, nums[0] becomes 12,
      // nums[2] becomes 15, nums[1] keeps the caller's value and the result is 2.
      if (!indirect(*arr.arrayGetNF(j, &e))) continue;
      nums[j] = numberOf(e);
      ++count;
    }
    return count;
  }
  const char *key = versionOneKey(annot, dict, kind, false);
  int num = 0;
  if (key == screenRoleKey) {
    LinkRendition *ra = screenRendition(annot);
    num = ra ? renditionAnimation(ra, kind).num : 0;
  } else if (key) {
    Object v;
    num = numberOf(*dict->lookupNF(key, &v));
  }
  if (num < 1) return 0;
  if (nums && n > 0) nums[0] = num;
  return 1;
}

int DiDAZAnnotManager::GetConnectedAnnots(int i, int *nums, int n, int kind) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Object d;
  return a->getObject(&d)->isDict() ? GetConnectedAnnots(a, d.getDict(), nums, n, kind) : 0;
}

// Order counts: 12, 15 stored against 15, 12 given is a change. In the older layout two or more
// given numbers always differ from what is stored, since it holds one.
bool DiDAZAnnotManager::sameConnections(Annot *annot, Dict *dict, const int *nums, int n, int kind) {
  if (formatVersion > 1) {
    Object arr;
    // Nothing stored and nothing given is no change either.
    if (!dict->lookup(arrayKeys[kindIndex(kind)], &arr)->isArray()) return arr.isNull() && (!nums || n <= 0);
    const int len = arr.arrayGetLength();
    if (len != (nums ? n : 0)) return false;
    for (int j = 0; j < len; ++j) {
      Object e;
      if (!indirect(*arr.arrayGetNF(j, &e)) || numberOf(e) != nums[j]) return false;
    }
    return true;
  }
  int c = 0;
  if (!GetConnectedAnnots(annot, dict, &c, 1, kind)) c = 0;
  if (c < 1 && (!nums || n < 1)) return true;
  return nums && n == 1 && c == nums[0];
}

int DiDAZAnnotManager::SetConnectedAnnots(int i, int *nums, int n, int kind) {
  Annot *a = annotAt(i);
  if (!a || !writer) return 0;
  DocLock lock(doc);
  Object stored;
  if (!a->getObject(&stored)->isDict() || sameConnections(a, stored.getDict(), nums, n, kind)) return 0;
  // The key is settled before Touch, so an annotation with nowhere to keep the link is refused
  // before anything is written.
  const char *key = formatVersion > 1 ? arrayKeys[kindIndex(kind)] : versionOneKey(a, stored.getDict(), kind, false);
  // A format 1 annotation without a role (or a Screen without its
  // rendition) has nowhere to keep connections.
  if (!key || (key == screenRoleKey && !screenRendition(a))) return 0;
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  XRef *xref = doc->getXRef();
  const bool some = nums && n > 0;
  if (formatVersion > 1) {
    if (!some) {
      d->del(key);
      return 1;
    }
    Object arr, o;
    arr.initArray(xref);
    for (int j = 0; j < n; ++j) arr.arrayAdd(xref->getRefObj(nums[j], -1, &o));
    d->set(key, &arr);
    return 1;
  }
  if (key == screenRoleKey) {
    return setRenditionAnimation(screenRendition(a), some ? nums[0] : 0, kind);
  }
  if (some) {
    Object o;
    d->set(key, xref->getRefObj(nums[0], -1, &o));
  } else {
    d->del(key);
  }
  return 1;
}

int DiDAZAnnotManager::GetConnectedAnnotsDuration(int i, int kind) {
  Annot *a = annotAt(i);
  if (!a || (kind != 0 && kind != 2)) return -1;
  DocLock lock(doc);
  Object d, v;
  if (!a->getObject(&d)->isDict()) return -1;
  // A missing entry reads as 1, while -1 is kept for a missing annotation or a kind that has no
  // duration.
  return d.dictLookup(durationKeys[kind], &v)->isInt() ? v.getInt() : 1;
}

int DiDAZAnnotManager::SetConnectedAnnotsDuration(int i, int duration, int kind) {
  Annot *a = annotAt(i);
  if (!a || (kind != 0 && kind != 2)) return 0;
  DocLock lock(doc);
  Object stored, v;
  if (!a->getObject(&stored)->isDict()) return 0;
  // Uses the getter's default, so setting 1 where nothing is stored is no change. A negative
  // duration deletes the entry, and the getter then reads 1 again.
  const int now = stored.dictLookup(durationKeys[kind], &v)->isInt() ? v.getInt() : 1;
  if (now == duration) return 0;
  Dict *d = dictOf(Touch(a, 1));
  // Nothing written is no change.
  if (!d) return 0;
  if (duration < 0) {
    d->del(durationKeys[kind]);
  } else {
    d->set(durationKeys[kind], v.initInt(duration));
  }
  return 1;
}

//------------------------------------------------------------------------
// Format upgrade
//------------------------------------------------------------------------

int DiDAZAnnotManager::upgradeAnnot(Annot *annot) {
  Object stored;
  if (!annot->getObject(&stored)->isDict()) return 0;
  XRef *xref = doc->getXRef();
  int count = 0;
  for (int kind = 0; kind < 3; ++kind) {
    const char *key = versionOneKey(annot, stored.getDict(), kind, true);
    if (!key) continue;
    LinkRendition *ra = key == screenRoleKey ? screenRendition(annot) : nullptr;
    int num = 0;
    if (ra) {
      num = renditionAnimation(ra, kind).num;
    } else if (key != screenRoleKey) {
      Object v;
      num = indirect(*stored.dictLookupNF(key, &v)) ? numberOf(v) : 0;
    }
    if (num < 1) continue;
    Dict *d = dictOf(Touch(annot, 1));
    // The array becomes an object of its own, where SetConnectedAnnots stores it inline. A
    // toggle's DIDAZ_TOGGLELAYER.ANIMATION of 12 0 R ends as DIDAZ_CONCURRENT_ANNOTS pointing to
    // [12 0 R], and the old key is deleted.
    XPDObj *arrRec = d ? writer->NewObject() : nullptr;
    if (!arrRec) continue;
    Object arr, o;
    arr.initArray(xref);
    arr.arrayAdd(xref->getRefObj(num, -1, &o));
    arrRec->SetObj(&arr);
    d->set(arrayKeys[kind], o.initPtr(arrRec));
    if (ra) {
      // The rendition's start and mouse-over durations carry over.
      Rendition *r = ra->getRendition();
      const int duration = kind == 0 ? r->getAnimationDuration() : kind == 2 ? r->getMouseOverAnimationDuration() : 1;
      // A duration of 1 needs no entry because the getter assumes it. Kind 1 is given 1 above and
      // its key is null, so nothing is set for it.
      if (durationKeys[kind] && duration != 1) d->set(durationKeys[kind], o.initInt(duration));
    } else {
      d->del(key);
    }
    ++count;
  }
  return count;
}

// Returns the number of links converted. A document without links also gives 0, yet its version is
// still recorded as 2.
int DiDAZAnnotManager::UpgradeLumPDFVersion(int target) {
  if (target != 2 || formatVersion > 1 || !doc || !doc->isOk() || !exporter || !writer) return 0;
  DocLock lock(doc);
  Catalog *catalog = doc->getCatalog();
  int count = 0;
  for (int n = 1; n <= doc->getNumPages(); ++n) {
    Page *p = catalog->getPage(n);
    Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
    for (int i = 0; list && i < list->getNumAnnots(); ++i) count += upgradeAnnot(list->getAnnot(i));
  }
  Object v;
  exporter->SetPagePieceInfo(0, "diDAZPlayer", "lumPDF.Version", v.initInt(2));
  formatVersion = 2;
  return count;
}
