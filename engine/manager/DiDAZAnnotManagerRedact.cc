// The annotation manager's side of redaction: the annotations that lie in
// given boxes or in the areas the Redact annotations mark are removed, and
// the Redact annotations themselves are painted into the page by their
// overlay and removed. The page editor takes out the content first.
#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Geometry/CQuadrilateral.h"
#include "Geometry/TFRect.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "util/GList.h"

using namespace annotmgr;

namespace {

// Sorts the corners so that x1 <= x2 and y1 <= y2, which meets() relies on: an annotation stored
// with x from 50 to 10 comes out as 10 to 50.
CPDFRect rectOf(const Annot *a) {
  return {std::min(a->getXMin(), a->getXMax()), std::min(a->getYMin(), a->getYMax()),
          std::max(a->getXMin(), a->getXMax()), std::max(a->getYMin(), a->getYMax())};
}

// Closed test: touching edges meet.
bool meets(const CPDFRect &a, const CPDFRect &b) { return !(a.x1 > b.x2 || b.x1 > a.x2 || a.y1 > b.y2 || b.y1 > a.y2); }

} // namespace

// Shared loop of both exclusion removals. A page of 0 or less means the whole document, and a page
// past the end runs no turn: page 9 of 5 starts at 9 with a limit of 5. The result is 1 even if
// nothing was hit.
int DiDAZAnnotManager::removeMatching(int page, const std::function<bool(int, Annot *)> &hit) {
  Catalog *catalog = doc->getCatalog();
  const int n = catalog->getNumPages();
  bool widgetsGone = false;
  for (int k = page > 0 ? page : 1; k <= (page > 0 ? std::min(page, n) : n); ++k) {
    Page *p = catalog->getPage(k);
    Annots *list = p ? p->getAnnotList(catalog, 0, 1) : nullptr;
    if (!list) continue;
    // Hits are gathered before anything is removed, because the pop-up rule below has to know the
    // whole set and removal would shift the list being walked.
    std::vector<Annot *> hits;
    std::unordered_set<int> hitNums, onPage;
    for (int i = 0; i < list->getNumAnnots(); ++i) {
      Annot *a = list->getAnnot(i);
      if (a->getRef().num > 0) onPage.insert(a->getRef().num);
      // Redact annotations stay out of the hits even if they lie in an area;
      // FlattenExclusionAnnotsInPage deals with them.
      if (a->isType("Redact") || !hit(k, a)) continue;
      hits.push_back(a);
      hitNums.insert(a->getRef().num);
    }
    GList found;
    for (Annot *a : hits) {
      // A pop-up goes with its parent, never from under one that stays.
      if (a->isType("Popup")) {
        Object d, parent;
        if (a->getObject(&d)->isDict()) d.dictLookupNF("Parent", &parent);
        const int to = numberOf(parent);
        // The pop-up stays only if its parent is on this page and was not hit itself. With a
        // parent that was hit, or one that is not on this page, it goes.
        if (to > 0 && onPage.count(to) && !hitNums.count(to)) continue;
      }
      found.append(a);
    }
    if (found.getLength() == 0) continue;
    removeUnlinked(k, &found, &widgetsGone);
    AddInvalidateInfo(k, invalidatePage, 0, 0, 0, 0);
  }
  // Done once after the last page, since the field tree belongs to the document and not to a page.
  if (widgetsGone) pruneFieldTree();
  return 1;
}

// An empty or null list counts as done and gives 1, while a document that cannot be used gives 0.
// The boxes must have sorted corners, as meets() compares them unsorted.
int DiDAZAnnotManager::RemoveAnnotsWithExclusionBoxes(int page, GList *boxes) {
  if (!doc || !doc->isOk() || !exporter) return 0;
  if (!boxes || boxes->getLength() == 0) return 1;
  DocLock lock(doc);
  return removeMatching(page, [boxes](int, Annot *a) {
    const CPDFRect r = rectOf(a);
    for (int b = 0; b < boxes->getLength(); ++b) {
      if (meets(r, *static_cast<const CPDFRect *>(boxes->get(b)))) return true;
    }
    return false;
  });
}

int DiDAZAnnotManager::RemoveAnnotsWithExclusionAnnots(int page, GList *indexes) {
  if (!doc || !doc->isOk() || !exporter) return 0;
  DocLock lock(doc);
  // No page has the number 0, so the first annotation tested loads the areas. They are then kept
  // until removeMatching reaches the next page, which saves a search per annotation.
  int quadsPage = 0;
  std::unique_ptr<GList, void (*)(GList *)> quads(nullptr, DeleteQuadrilateralList);
  return removeMatching(page, [&](int k, Annot *a) {
    if (k != quadsPage) {
      quads.reset(GetExclusionQuadrilateralsFromAnnotsInPage(doc, k, nullptr, nullptr, indexes));
      quadsPage = k;
    }
    const CPDFRect r = rectOf(a);
    // Without areas on the page quads is null and nothing is hit.
    for (int q = 0; quads && q < quads->getLength(); ++q) {
      if (static_cast<const CQuadrilateral *>(quads->get(q))->Intersect(&r)) return true;
    }
    return false;
  });
}

int DiDAZAnnotManager::FlattenExclusionAnnotsInPage(int page, GList *indexes, const char *pieceName, int merge) {
  if (!doc || !doc->isOk() || !exporter) return 0;
  DocLock lock(doc);
  FlattenFonts fonts(exporter);
  const int n = doc->getNumPages();
  // The pages are collected first and handed over in one flattenBatch call. The lists still belong
  // to this method, which deletes them only after that call.
  std::vector<std::pair<int, GList *>> pages;
  for (int k = page > 0 ? page : 1; k <= (page > 0 ? std::min(page, n) : n); ++k) {
    if (GList *redacts = GetExclusionAnnotsInPage(doc, k, indexes)) pages.emplace_back(k, redacts);
  }
  const int result = flattenBatch(pages, pieceName, merge, 0);
  for (auto &entry : pages) delete entry.second;
  return result;
}
