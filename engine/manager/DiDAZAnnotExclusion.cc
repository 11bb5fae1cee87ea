#include "manager/DiDAZAnnotExclusion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Geometry/TFRect.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GList.h"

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

struct Reply {
  Ref ref;
  int parent; // object number of the annotation it answers
};

} // namespace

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
