#include "manager/DiDAZAnnotExclusion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Geometry/CQuadrilateral.h"
#include "Geometry/TFRect.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// Left out unless the include list names them.
const char *const alwaysExcluded = "Popup Redact";

// True when name is one of the blank-separated words of list: "Text" is
// not in "FreeText".
bool listHolds(const char *list, const char *name) {
  if (!list || !name || !*name) return false;
  const std::string_view want(name);
  const char *p = list;
  while (*p) {
    while (*p == ' ') ++p;
    const char *start = p;
    while (*p && *p != ' ') ++p;
    if (p > start && std::string_view(start, (size_t)(p - start)) == want) return true;
  }
  return false;
}

bool taken(const char *subtype, const char *include, const char *exclude) {
  if (include && !std::strcmp(include, "ALL")) return true;
  if (listHolds(include, subtype)) return true;
  return !listHolds(exclude, subtype) && !listHolds(alwaysExcluded, subtype);
}

// Closed rectangles meet when they share a point.
bool meets(const CPDFRect &a, const CPDFRect &b) { return !(a.x1 > b.x2 || b.x1 > a.x2 || a.y1 > b.y2 || b.y1 > a.y2); }

// The /Rect normalised; false unless it has exactly four entries.
bool rectOf(Object &annot, CPDFRect *out) {
  Object r;
  if (!annot.dictLookup("Rect", &r)->isArray() || r.arrayGetLength() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    Object e;
    v[i] = r.arrayGet(i, &e)->isNum() ? e.getNum() : 0;
  }
  out->x1 = std::min(v[0], v[2]);
  out->x2 = std::max(v[0], v[2]);
  out->y1 = std::min(v[1], v[3]);
  out->y2 = std::max(v[1], v[3]);
  return true;
}

bool inArea(Object &annot, CPDFRect *clip, GList *boxes) {
  if (!clip && !boxes) return true;
  CPDFRect r;
  if (!rectOf(annot, &r)) return false;
  if (clip && !meets(r, *clip)) return false;
  if (!boxes) return true;
  for (int i = 0; i < boxes->getLength(); ++i) {
    const CPDFRect *b = static_cast<const CPDFRect *>(boxes->get(i));
    if (b && meets(r, *b)) return true;
  }
  return false;
}

// The /QuadPoints of a Redact annotation as the annotation layer reads its
// path, x and y alternating; empty when it has fewer than four points.
// There an entry that is no number reads as 0, a corner at the page's
// origin far from the marked area: such arrays are not used at all (the
// rectangle is). Hostile files make it long: only what can form
// quadrilaterals up to a sane count is read.
constexpr int maxQuadPointsNumbers = 8 * 100000;

std::vector<double> quadPoints(Annot *a, Object &annot) {
  std::vector<double> v;
  Object qp;
  if (!annot.dictLookup("QuadPoints", &qp)->isArray()) return v;
  for (int i = 0; i < qp.arrayGetLength(); ++i) {
    Object e;
    if (!qp.arrayGet(i, &e)->isNum()) return v;
  }
  const int n = a->getPathPoints(annot.getDict(), 0, nullptr);
  if (n < 4) return v;
  v.resize(2 * (size_t)n);
  a->getPathPoints(annot.getDict(), 0, v.data());
  if (v.size() > (size_t)maxQuadPointsNumbers) v.resize((size_t)maxQuadPointsNumbers);
  return v;
}

bool meetsAny(const CQuadrilateral &q, GList *boxes) {
  for (int i = 0; i < boxes->getLength(); ++i) {
    const CPDFRect *b = static_cast<const CPDFRect *>(boxes->get(i));
    if (b && q.Intersect(b)) return true;
  }
  return false;
}

struct Reply {
  Ref ref;
  int parent; // object number of the annotation it answers
};

} // namespace

GList *GetExclusionAnnotsInPage(PDFDoc *doc, int n, GList *indexes) {
  if (!doc || !doc->isOk()) return nullptr;
  Page *page = doc->getCatalog()->getPage(n);
  if (!page) return nullptr;
  GHash types(true);
  types.add(new GString("Redact"), 1);
  if (!page->hasAnnotsWithType(&types)) return nullptr;
  Annots *list = page->getAnnotList(doc->getCatalog(), 0, 1);
  if (!list || list->getNumAnnots() == 0) return nullptr;
  GList *result = nullptr;
  auto take = [&](Annot *a) {
    if (!a || std::strcmp(a->getType(), "Redact") != 0) return;
    if (!result) result = new GList();
    result->append(a);
  };
  if (indexes) {
    for (int i = 0; i < indexes->getLength(); ++i) take(list->getAnnot((int)(intptr_t)indexes->get(i)));
  } else {
    for (int i = 0; i < list->getNumAnnots(); ++i) take(list->getAnnot(i));
  }
  return result;
}

GList *GetExclusionQuadrilateralsFromAnnotsInPage(PDFDoc *doc, int n, CPDFRect *clip, GList *boxes, GList *indexes) {
  std::unique_ptr<GList> annots(GetExclusionAnnotsInPage(doc, n, indexes));
  if (!annots) return nullptr;
  GList *result = nullptr;
  auto keep = [&](CQuadrilateral *q) {
    if (!result) result = new GList();
    result->append(q);
  };
  for (int i = 0; i < annots->getLength(); ++i) {
    Annot *a = static_cast<Annot *>(annots->get(i));
    const CPDFRect rect{a->getXMin(), a->getYMin(), a->getXMax(), a->getYMax()};
    if (clip && !meets(rect, *clip)) continue;
    if (boxes) {
      bool any = false;
      for (int k = 0; k < boxes->getLength() && !any; ++k) {
        const CPDFRect *b = static_cast<const CPDFRect *>(boxes->get(k));
        any = b && meets(rect, *b);
      }
      if (!any) continue;
    }
    Object dict;
    std::vector<double> pts;
    if (a->getObject(&dict)->isDict()) pts = quadPoints(a, dict);
    if (pts.size() >= 8) {
      for (size_t g = 0; g + 8 <= pts.size(); g += 8) {
        const double *p = &pts[g];
        auto *q = new CQuadrilateral(p[4], p[5], p[6], p[7], p[2], p[3], p[0], p[1]);
        if ((clip && !q->Intersect(clip)) || (boxes && !meetsAny(*q, boxes))) {
          delete q;
          continue;
        }
        keep(q);
      }
    } else {
      keep(new CQuadrilateral(rect.x1, rect.y1, rect.x2, rect.y1, rect.x2, rect.y2, rect.x1, rect.y2));
    }
  }
  return result;
}

void DeleteQuadrilateralList(GList *quads) {
  if (!quads) return;
  for (int i = 0; i < quads->getLength(); ++i) delete static_cast<CQuadrilateral *>(quads->get(i));
  delete quads;
}

GList *GetCopiableAnnotRefsInPage(PDFDoc *doc, int n, CPDFRect *clip, GList *boxes, const char *include,
                                  const char *exclude, GList *result, int *widgets) {
  if (!doc || !doc->isOk() || n < 1 || n > doc->getCatalog()->getNumPages()) return result;
  XRef *xref = doc->getXRef();
  Ref *pr = doc->getCatalog()->getPageRef(n);
  if (!pr) return result;
  Object page, annots;
  if (!xref->fetch(pr->num, pr->gen, &page)->isDict("Page")) return result;
  if (!page.dictLookup("Annots", &annots)->isArray() || annots.arrayGetLength() < 1) return result;

  // Object numbers already in the result, which replies may answer.
  std::unordered_set<int> takenNums;
  for (int i = 0; result && i < result->getLength(); ++i) {
    if (const Ref *r = static_cast<const Ref *>(result->get(i))) takenNums.insert(r->num);
  }
  auto add = [&](Ref r) {
    if (!result) result = new GList();
    result->append(new Ref(r));
    takenNums.insert(r.num);
  };
  std::vector<Reply> waiting;
  const int len = annots.arrayGetLength();
  for (int i = 0; i < len; ++i) {
    Object nf, annot, subtype;
    annots.arrayGetNF(i, &nf);
    if (!annots.arrayGet(i, &annot)->isDict() || !annot.dictLookup("Subtype", &subtype)->isName()) continue;
    if (!taken(subtype.getName(), include, exclude) || !inArea(annot, clip, boxes)) continue;
    const Ref ref = isRefLike(nf) ? refOf(nf) : Ref{-(i + 1), -n};
    Object irt;
    annot.dictLookupNF("IRT", &irt);
    if (!irt.isNull()) {
      // A reply whose parent is not an indirect object can never follow it.
      if (isRefLike(irt)) waiting.push_back({ref, refOf(irt).num});
      continue;
    }
    add(ref);
    if (widgets && subtype.isName("Widget")) ++*widgets;
  }
  // Replies to replies come along when their thread's first annotation did.
  bool moved = true;
  while (moved && !waiting.empty() && result && result->getLength() > 0) {
    moved = false;
    for (size_t k = 0; k < waiting.size();) {
      if (takenNums.count(waiting[k].parent)) {
        add(waiting[k].ref);
        waiting.erase(waiting.begin() + (long)k);
        moved = true;
      } else {
        ++k;
      }
    }
  }
  return result;
}

void DeleteAnnotRefList(GList *refs) {
  if (!refs) return;
  for (int i = 0; i < refs->getLength(); ++i) delete static_cast<Ref *>(refs->get(i));
  delete refs;
}
