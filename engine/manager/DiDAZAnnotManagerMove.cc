// The annotation manager moves annotations: to another page with their
// pop-ups and replies, marked ones from a scrap's old box onto its new box,
// and given ones to the front of the page's tab order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotBorderStyle.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GList.h"

using namespace annotmgr;

namespace {

// Matrix entries are kept finite enough for content and rectangles.
constexpr double kMatrixLimit = 1e10;

// The coordinates come in by value, so a caller may pass the same variables for input and output,
// as transformAnnot does when it maps its points in place.
void mapPoint(const double m[6], double x, double y, double *ox, double *oy) {
  *ox = m[0] * x + m[2] * y + m[4];
  *oy = m[1] * x + m[3] * y + m[5];
}

// Takes the length of the mapped vector (1, 1) divided by the root of 2, which gives one factor
// for widths and font sizes when the two axes scale differently. Scales of 3 and 4 give sqrt((9 +
// 16) * 0.5), about 3.54; equal scales give that scale itself.
double scaleOf(const double m[6]) {
  return std::sqrt(((m[0] + m[2]) * (m[0] + m[2]) + (m[1] + m[3]) * (m[1] + m[3])) * 0.5);
}

int genOf(const Object &o) { return o.isRef() ? o.getRefGen() : o.isPtr() ? o.getPtrGen() : 0; }

// The first entry of arr that is a reference or writer-held value with
// number num; -1 when none.
int entryOf(Array *arr, int num) {
  for (int k = 0; k < arr->getLength(); ++k) {
    Object e;
    if (indirect(*arr->getNF(k, &e)) && numberOf(e) == num) return k;
  }
  return -1;
}

// The mark may be stored as a string or as a name. A name must agree in length before its bytes
// are compared, so "ab" does not match "abc". A missing key or a value of another type does not
// match.
bool markMatches(Dict *dict, const char *key, GString *value) {
  Object v;
  dict->lookup(key, &v);
  if (v.isString()) return !v.getString()->cmp(value);
  return v.isName() && std::strlen(v.getName()) == (size_t)value->getLength() &&
         !std::memcmp(v.getName(), value->getCString(), (size_t)value->getLength());
}

} // namespace

// The new matrix is applied to a point first and the old m after it. With m shifting by (10, 0)
// and a new scale of 2, the point (1, 1) goes to (2, 2) and then to (12, 2). The result is built
// in r because each entry needs several of the old values of m.
void mat_concat(double m[6], double a, double b, double c, double d, double e, double f) {
  const double r[6] = {a * m[0] + b * m[2], a * m[1] + b * m[3],        c * m[0] + d * m[2],
                       c * m[1] + d * m[3], e * m[0] + f * m[2] + m[4], e * m[1] + f * m[3] + m[5]};
  for (int i = 0; i < 6; ++i) {
    m[i] = r[i] > kMatrixLimit ? kMatrixLimit : r[i] < -kMatrixLimit ? -kMatrixLimit : r[i];
  }
}

//------------------------------------------------------------------------
// Moving to another page
//------------------------------------------------------------------------

int DiDAZAnnotManager::MoveAnnotRecursive(XPDObj *srcArr, Annots *srcList, int num, int, XPDObj *dstArr,
                                          Annots *dstList, int page) {
  // The result counts the array entries moved, pop-ups and replies included. The page's array, the
  // annotation's P entry and the in-memory lists are changed together here, so that they go on
  // telling the same page.
  if (!srcArr || !dstArr || !srcList || !dstList || !srcArr->GetObj() || !dstArr->GetObj()) return 0;
  Ref *pageRef = doc->getCatalog()->getPageRef(page);
  if (!pageRef) return 0;
  Array *src = srcArr->GetObj()->getArray();
  Array *dst = dstArr->GetObj()->getArray();
  XRef *xref = doc->getXRef();
  int count = 0;
  // Depth first without recursion: a chain of thousands of replies must not
  // exhaust the stack. Every move takes an entry out of the source array,
  // so loops of pop-ups and replies end.
  std::vector<int> stack{num};
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    std::vector<int> next;
    // A number that is no longer in the source array, such as a pop-up already moved, is not moved
    // or counted again, but replies to it are still searched for below.
    const int k = entryOf(src, n);
    if (k >= 0) {
      Object entry, v;
      src->getNF(k, &entry);
      src->del(k);
      // The target gets a copy because entry is still needed below, to touch the object and to
      // compare generations.
      dst->add(entry.copy(&v));
      XPDObj *rec = writer->TouchObjectX(&entry);
      Dict *dict = dictOf(rec);
      if (dict) dict->set("P", xref->getRefObj(pageRef->num, pageRef->gen, &v));
      for (int i = 0; i < srcList->getNumAnnots(); ++i) {
        Annot *a = srcList->getAnnot(i);
        // A negative generation in the entry means it is not known, and then the number alone
        // decides.
        if (a->getRef().num == n && (genOf(entry) < 0 || a->getRef().gen == genOf(entry))) {
          a->pageNum = page;
          srcList->moveAnnot(i, dstList);
          break;
        }
      }
      ++count;
      Object popup;
      // The pop-up is read without fetching it, since only its object number goes on the stack.
      if (dict && indirect(*dict->lookupNF("Popup", &popup))) next.push_back(numberOf(popup));
    }
    // Replies do not hang on their parent; they are found by their IRT entry pointing back to n.
    // Only those still in the source array follow, and replies to replies are found when their own
    // parent is popped.
    for (int r = 0; r < src->getLength(); ++r) {
      Object e, d, irt;
      if (!indirect(*src->getNF(r, &e)) || !e.fetch(xref, &d)->isDict()) continue;
      if (indirect(*d.dictLookupNF("IRT", &irt)) && numberOf(irt) == n && numberOf(e) != n) {
        next.push_back(numberOf(e));
      }
    }
    // Pushed in reverse so that they are popped in the order found: a pop-up 6 and replies 7 and 8
    // go on as 8, 7, 6, and 6 is handled first.
    stack.insert(stack.end(), next.rbegin(), next.rend());
  }
  return count;
}

int DiDAZAnnotManager::MoveToPage(int i, int page) {
  Annot *a = annotAt(i);
  // The own page would only reorder the array: nothing moves.
  if (!a || !writer || page < 1 || page > doc->getNumPages() || page == a->getPageNum()) return 0;
  DocLock lock(doc);
  // Both are read before the move, which overwrites the annotation's page number.
  const int from = a->getPageNum(), num = a->getRef().num;
  Refresh(a, 0);
  XPDObj *src = TouchAnnotsOnPage(from);
  XPDObj *dst = TouchAnnotsOnPage(page);
  Page *target = doc->getCatalog()->getPage(page);
  Annots *dstList = target ? target->getAnnotList(nullptr, 0, 1) : nullptr;
  Page *source = doc->getCatalog()->getPage(from);
  Annots *srcList = source ? source->getAnnotList(nullptr, 0, 1) : nullptr;
  // Everything needed is checked before the first entry moves, so a failure here leaves no
  // annotation half moved between the pages.
  if (!src || !dst || !dstList || !srcList) return 0;
  const int count = MoveAnnotRecursive(src, srcList, num, 0, dst, dstList, page);
  // The source array can have lost its last entry only if something moved.
  if (count > 0) dropEmptyAnnots(from, src);
  // The annotation now belongs to the target page's list, so it is looked up there by its number.
  for (int k = 0; k < dstList->getNumAnnots(); ++k) {
    if (dstList->getAnnot(k)->getRef().num == num) Refresh(dstList->getAnnot(k), 0);
  }
  return count;
}

// Works on the locked page's list and returns how many annotations had their P entry rewritten.
int DiDAZAnnotManager::FixAnnotPageRef() {
  if (!lockedList || !writer) return 0;
  DocLock lock(doc);
  Ref *pr = doc->getCatalog()->getPageRef(lockedPage);
  Object pageRef;
  if (!pr || !indirect(*doc->getXRef()->getRefObj(pr->num, pr->gen, &pageRef))) return 0;
  int count = 0;
  for (int i = 0; i < lockedList->getNumAnnots(); ++i) {
    Annot *a = lockedList->getAnnot(i);
    Object d, p, v;
    // Annotations that already point to the page are passed over before Touch, so they are neither
    // touched nor counted. A missing P, or one that is a direct value, is replaced.
    if (a->getObject(&d)->isDict() && indirect(*d.dictLookupNF("P", &p)) && numberOf(p) == numberOf(pageRef) &&
        genOf(p) == genOf(pageRef)) {
      continue;
    }
    Dict *dict = dictOf(Touch(a, 1));
    if (!dict) continue;
    dict->set("P", pageRef.copy(&v));
    ++count;
  }
  return count;
}

//------------------------------------------------------------------------
// Marked annotations
//------------------------------------------------------------------------

int DiDAZAnnotManager::GetMarkedAnnots(int page, const char *key, GString *value, GList *out) {
  // Matches are appended to whatever out already holds, in the order of the page's list. They are
  // that list's own annotations, not copies.
  if (!doc || !doc->isOk() || !key || !value || !out || page < 1 || page > doc->getNumPages()) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
  int count = 0;
  for (int i = 0; list && i < list->getNumAnnots(); ++i) {
    Object d;
    if (!list->getAnnot(i)->getObject(&d)->isDict() || !markMatches(d.getDict(), key, value)) continue;
    out->append(list->getAnnot(i));
    ++count;
  }
  return count;
}

// Coordinates go through m, while k scales plain lengths. The flags gate the rectangle and the
// sizes (border width and font size); paths and line destinations are mapped in either case.
void DiDAZAnnotManager::transformAnnot(Annot *a, Dict *dict, const double m[6], double k, bool rect, bool sizes) {
  if (rect) {
    double x1, y1, x2, y2;
    mapPoint(m, a->xMin, a->yMin, &x1, &y1);
    mapPoint(m, a->xMax, a->yMax, &x2, &y2);
    // A mirroring matrix swaps the corners, so they are sorted again: with x mapped to 100 - x,
    // the edges 10 and 30 become 90 and 70 and are stored as 70 and 90.
    a->setRect(dict, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  }
  Object bs, w, v;
  if (sizes && dict->lookup("BS", &bs)->isDict() && bs.dictLookup("W", &w)->isNum()) {
    bs.dictSet("W", v.initReal(w.getNum() * k));
    dict->set("BS", bs.copy(&v));
    // The parsed border style is read again from the changed dictionary, so that it does not keep
    // the old width.
    if (a->getBorderStyle()) a->getBorderStyle()->parse(bs.getDict(), 0);
  }
  if (!a->isType("Square") && !a->isType("Circle")) {
    // All paths are read before any is written: writing path 0 starts the
    // stored arrays anew.
    std::vector<std::vector<double>> paths;
    for (int n = 0; n < a->getPathNum(dict); ++n) {
      std::vector<double> pts;
      if (a->isType("Screen")) {
        // A Screen's path reader gives its subtitle areas; its own
        // quadrilaterals are read here, the subtitles mapped apart.
        Object qp, v;
        dict->lookup("QuadPoints", &qp);
        for (int j = 0; qp.isArray() && j < qp.arrayGetLength(); ++j) {
          if (qp.arrayGet(j, &v)->isNum()) pts.push_back(v.getNum());
        }
        // Drops a trailing odd number, so 9 values become 8 and the points stay whole pairs.
        pts.resize(pts.size() / 2 * 2);
      } else {
        // The first call, without a buffer, only asks for the number of points; a negative answer
        // counts as none. An empty path is still stored, so the later paths keep their index.
        pts.resize((size_t)std::max(0, a->getPathPoints(dict, n, nullptr)) * 2);
        if (!pts.empty()) a->getPathPoints(dict, n, pts.data());
      }
      for (size_t j = 0; j + 1 < pts.size(); j += 2) mapPoint(m, pts[j], pts[j + 1], &pts[j], &pts[j + 1]);
      paths.push_back(std::move(pts));
    }
    for (size_t n = 0; n < paths.size(); ++n) {
      a->setPathPoints(dict, paths[n].data(), (int)(paths[n].size() / 2), n == 0 ? 1 : 0);
    }
  }
  if (sizes && a->isType("FreeText")) a->setFontSize(dict, a->getFontSize(dict) * k);
  Object dests;
  // The list is built anew: entries that are not arrays of four are left out, a coordinate that is
  // not a number counts as 0, and the corners are sorted after mapping.
  if (a->isType("Widget") && dict->lookup("DIDAZ_LINE_DESTS", &dests)->isArray()) {
    Object out;
    out.initArray(doc->getXRef());
    for (int i = 0; i < dests.arrayGetLength(); ++i) {
      Object e, n;
      if (!dests.arrayGet(i, &e)->isArray() || e.arrayGetLength() != 4) continue;
      double c[4];
      for (int j = 0; j < 4; ++j) c[j] = e.arrayGet(j, &n)->isNum() ? n.getNum() : 0;
      mapPoint(m, c[0], c[1], &c[0], &c[1]);
      mapPoint(m, c[2], c[3], &c[2], &c[3]);
      Object box;
      box.initArray(doc->getXRef());
      for (double value : {std::min(c[0], c[2]), std::min(c[1], c[3]), std::max(c[0], c[2]), std::max(c[1], c[3])}) {
        box.arrayAdd(n.initReal(value));
      }
      out.arrayAdd(&box);
    }
    dict->set("DIDAZ_LINE_DESTS", &out);
  }
}

// With a page above 0 the subtitles are also pointed at that page; with 0, as MoveMarkedAnnots
// passes, they keep their page and only their areas are mapped.
void DiDAZAnnotManager::mapSubtitles(Annot *a, const double m[6], int page, std::unordered_set<int> *done) {
  LinkRendition *ra = screenRendition(a);
  const Ref rRef = ra ? ra->getRenditionRef() : Ref{0, 0};
  if (!ra || ra->getRendition()->getNumSubtitles() == 0) return;
  // Several annotations can share one rendition. Without this set, each would map the same
  // subtitles again, and a scale of 2 would become 4 at the second one.
  if (rRef.num > 0 && !done->insert(rRef.num).second) return;
  Ref *pr = page > 0 ? doc->getCatalog()->getPageRef(page) : nullptr;
  // The action's rendition, and another the cache holds for the same
  // object under its writer key, are both kept in step.
  std::vector<Rendition *> parsed{ra->getRendition()};
  XPDObj *rec = touchNumber(rRef.num);
  GCache<Rendition> *cache = doc->getXRef()->getRenditionCache();
  // Declared outside the block below so that the cached rendition stays alive while parsed holds
  // its bare pointer.
  RefPtr<Rendition> cached;
  if (rec && cache) {
    Object ptr;
    const Ref key = ptr.initPtr(rec)->getPtrRef();
    cached = adoptRef(cache->lookup(&key));
    if (cached && cached.get() != parsed[0]) parsed.push_back(cached.get());
  }
  for (Rendition *r : parsed) {
    for (int i = 0; i < r->getNumSubtitles(); ++i) {
      MediaSubtitleInfo *s = r->getSubtitle(i);
      if (pr) s->setPageRef(*pr), s->setPage(page);
      // Fewer than four points make no area to map, but the page set above still applies.
      if (s->getNumPoints() < 4) continue;
      std::vector<double> pts(s->getPoints(), s->getPoints() + 2 * (size_t)s->getNumPoints());
      for (size_t j = 0; j + 1 < pts.size(); j += 2) mapPoint(m, pts[j], pts[j + 1], &pts[j], &pts[j + 1]);
      s->setPoints(pts.data(), s->getNumPoints());
    }
  }
  Dict *rd = dictOf(rec);
  Rendition *r = parsed[0];
  Object subsNF, subs, pageRef;
  // Stored entries and parsed subtitles are paired by index, so the stored array is rewritten only
  // when both have the same length.
  if (!rd || !rd->lookupNF("DIDAZ_SUBTITLES", &subsNF)->fetch(doc->getXRef(), &subs)->isArray() ||
      subs.arrayGetLength() != r->getNumSubtitles()) {
    return;
  }
  if (pr) doc->getXRef()->getRefObj(pr->num, pr->gen, &pageRef);
  XRef *xref = doc->getXRef();
  Object arr;
  arr.initArray(xref);
  for (int i = 0; i < subs.arrayGetLength(); ++i) {
    Object e, eNF, entry, v;
    if (!subs.arrayGet(i, &e)->isDict()) {
      // Carried over unresolved, so that a reference stays one and the later indexes still match.
      arr.arrayAdd(subs.arrayGetNF(i, &eNF));
      continue;
    }
    ownDict(xref, e, &entry);
    MediaSubtitleInfo *s = r->getSubtitle(i);
    if (s->getNumPoints() >= 4) {
      Object qp;
      qp.initArray(xref);
      // These points were already mapped in the loop over parsed and must not go through m again.
      for (int j = 0; j < 2 * s->getNumPoints(); ++j) qp.arrayAdd(v.initReal(s->getPoints()[j]));
      entry.dictSet("QuadPoints", &qp);
    }
    if (indirect(pageRef)) entry.dictSet("Page", pageRef.copy(&v));
    arr.arrayAdd(&entry);
  }
  if (!pr) {
    rd->set("DIDAZ_SUBTITLES", &arr);
    return;
  }
  // An import writes the copied array where the rendition points.
  XPDObj *subsRec = indirect(subsNF) ? writer->TouchObjectX(&subsNF) : nullptr;
  if (subsRec) {
    subsRec->SetObj(&arr);
    return;
  }
  // The array was not an object of its own, so it gets one and the rendition points to it.
  subsRec = writer->NewObject();
  if (!subsRec) return;
  subsRec->SetObj(&arr);
  Object v;
  rd->set("DIDAZ_SUBTITLES", v.initPtr(subsRec));
}

int DiDAZAnnotManager::MoveMarkedAnnots(int page, const char *key, GString *value, double from[4], double to[4]) {
  if (!doc || !doc->isOk() || !writer || !exporter || !key || !value || !from || !to) return 0;
  const double fw = std::fabs(from[2] - from[0]), fh = std::fabs(from[3] - from[1]);
  // An empty box gives no scale to map by.
  if (!(fw > 0) || !(fh > 0) || page < 1 || page > doc->getNumPages()) return 0;
  double m[6] = {1, 0, 0, 1, 0, 0};
  mat_concat(m, std::fabs(to[2] - to[0]) / fw, 0, 0, std::fabs(to[3] - to[1]) / fh, std::min(to[0], to[2]),
             std::min(to[1], to[3]));
  // Points are taken relative to the old box's corner first.
  const double fx = std::min(from[0], from[2]), fy = std::min(from[1], from[3]);
  // Folds the shift by the old corner into the matrix. From (10, 20, 110, 70) to (0, 0, 200, 100)
  // the scale is 2 both ways and the offsets are -20 and -40, so (10, 20) lands on (0, 0) and
  // (110, 70) on (200, 100).
  double shifted[6] = {m[0], m[1], m[2], m[3], m[4] - m[0] * fx - m[2] * fy, m[5] - m[1] * fx - m[3] * fy};
  const double k = scaleOf(m);
  DocLock lock(doc);
  GList marked;
  GetMarkedAnnots(page, key, value, &marked);
  // Shared by the whole loop, so that a rendition used by several marked annotations is mapped
  // once.
  std::unordered_set<int> renditions;
  int count = 0;
  for (int i = 0; i < marked.getLength(); ++i) {
    auto *a = static_cast<Annot *>(marked.get(i));
    Refresh(a, 0);
    Dict *dict = dictOf(Touch(a, 1));
    if (!dict) continue;
    transformAnnot(a, dict, shifted, k, true, true);
    mapSubtitles(a, shifted, 0, &renditions);
    // Comes after the rectangle, paths and sizes are set, so that the appearance is made from the
    // new values.
    RefreshAppearance(a, dict, 0, 1, nullptr);
    Refresh(a, 0);
    ++count;
  }
  return count;
}

//------------------------------------------------------------------------
// Tab order
//------------------------------------------------------------------------

int DiDAZAnnotManager::SetTabOrder(int page, int *nums, int count) {
  if (!doc || !doc->isOk() || !writer || !exporter || !nums || count < 1 || page < 1 || page > doc->getNumPages()) {
    return 0;
  }
  Page *p = doc->getCatalog()->getPage(page);
  Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
  if (!list) return 0;
  // Only annotations of this page take part: a number from elsewhere would
  // link another page's annotation (or anything) into this page.
  std::vector<int> own;
  std::unordered_set<int> seen;
  for (int k = 0; k < count; ++k) {
    bool here = false;
    for (int i = 0; i < list->getNumAnnots() && !here; ++i) here = list->getAnnot(i)->getRef().num == nums[k];
    // Repeated numbers count once, at their first place: 7, 5, 7, 99 on a page without 99 leaves
    // 7, 5.
    if (here && seen.insert(nums[k]).second) own.push_back(nums[k]);
  }
  XPDObj *rec = own.empty() ? nullptr : TouchAnnotsOnPage(page);
  if (!rec) return 0;
  Array *arr = rec->GetObj()->getArray();
  // Runs backwards because a deletion shifts the entries behind it, which have then already been
  // visited.
  for (int k = arr->getLength() - 1; k >= 0; --k) {
    Object e;
    if (indirect(*arr->getNF(k, &e)) && seen.count(numberOf(e))) arr->del(k);
  }
  for (size_t k = 0; k < own.size(); ++k) {
    Object ref;
    // Inserting at 0, 1 and so on keeps the given order ahead of the rest: with 7, 5 given, an
    // array of 3, 5, 7 is first cut to 3 and then becomes 7, 5, 3.
    arr->insert((int)k, doc->getXRef()->getRefObj(own[k], -1, &ref));
  }
  // The in-memory list takes the same order as the array, and its count is what the caller gets.
  const int moved = list->setTabOrder(own.data(), (int)own.size());
  for (int i = 0; i < list->getNumAnnots(); ++i) Refresh(list->getAnnot(i), 0);
  return moved;
}
