// TEMPORARY: see CatalogStandIn.h.
#ifndef ZZ_HAVE_CATALOG

#include "pdf/CatalogStandIn.h"

#include <algorithm>

#include "pdf/PDFDoc.h"

namespace {
constexpr int maxTreeDepth = 100;
constexpr int maxPages = 10000000;
} // namespace

Catalog::Catalog(PDFDoc *docA) : xref(docA->getXRef()) {
  Object catDict;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict);
  if (!catDict.isDict()) return;
  catDict.dictLookup("Outlines", &outline);
  catDict.dictLookup("Threads", &threads);
  catDict.dictLookup("OCProperties", &ocProperties);
  Object pagesRef;
  // The unresolved reference of the root goes into seen first, so that a kid pointing back to the
  // root is skipped.
  catDict.dictLookupNF("Pages", &pagesRef);
  std::vector<Ref> seen;
  if (pagesRef.isRef()) seen.push_back(pagesRef.getRef());
  Object pages;
  catDict.dictLookup("Pages", &pages);
  if (!pages.isDict()) return;
  countPages(&pages, 0, &seen);
  ok = 1;
}

// Walks the tree depth first and takes a node without a Kids array as one page. The seen list
// spans the whole walk, so a reference met twice counts once and a loop of references ends; direct
// kids are not recorded and are bounded by the depth limit alone.
void Catalog::countPages(Object *node, int depth, std::vector<Ref> *seen) {
  if (depth > maxTreeDepth || numPages >= maxPages) return;
  Object kids;
  node->dictLookup("Kids", &kids);
  if (!kids.isArray()) {
    ++numPages;
    return;
  }
  for (int i = 0; i < kids.arrayGetLength(); ++i) {
    Object kidRef, kid;
    kids.arrayGetNF(i, &kidRef);
    if (kidRef.isRef()) {
      Ref r = kidRef.getRef();
      if (std::find(seen->begin(), seen->end(), r) != seen->end()) continue;
      seen->push_back(r);
    }
    kids.arrayGet(i, &kid);
    if (kid.isDict()) countPages(&kid, depth + 1, seen);
  }
}

#endif
