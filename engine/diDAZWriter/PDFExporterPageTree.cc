// Editing the page tree through the writer: linking and unlinking pages,
// keeping what a moved page inherited, copying a page's content and
// annotations for a duplicate, and rebuilding an unbalanced tree.
#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFExporterInternal.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/Error.h"
#include "util/GHash.h"

using namespace exporter_detail;

namespace {

// Only trees of more pages are checked for balance.
constexpr int minCheckedPages = 20;
// A page may lie this deep below the root's kids in a checked tree of up
// to ten thousand pages' worth of levels.
constexpr int minLeafDepthAllowed = 2;

// The pages a node of a rebuilt tree takes per kid, for a range of count
// pages: the range itself (0) up to 10, tens up to 100, then hundreds, or
// more while the node would get more than maxPageTreeKids kids.
long stepFor(long count) {
  if (count <= 10) return 0;
  if (count <= 100) return 10;
  long step = 100;
  while ((count + step - 1) / step > maxPageTreeKids) step *= 10;
  return step;
}

// How deep below the root's kids the pages of a rebuilt tree of count
// pages lie at most.
int builtLeafDepth(long count) {
  int depth = 0;
  for (long step = stepFor(count); step; step = stepFor(step)) ++depth;
  return depth;
}

int normalisedRotation(int r) {
  r %= 360;
  return r < 0 ? r + 360 : r;
}

// The value of key on the nearest ancestor, unresolved; null when none has
// it.
Object *inheritedNF(XRef *xref, Object &parentNF, const char *key, Object *out) {
  out->initNull();
  Object node, cur;
  parentNF.copy(&cur);
  for (int depth = 0; isRefLike(cur) && depth < maxTreeWalk; ++depth) {
    if (!cur.fetch(xref, &node)->isDict()) break;
    Object v;
    if (!node.dictLookupNF(key, &v)->isNull()) {
      *out = std::move(v);
      return out;
    }
    node.dictLookupNF("Parent", &cur);
  }
  return out;
}

} // namespace

//------------------------------------------------------------------------
// Linking and unlinking
//------------------------------------------------------------------------

int PDFExporter::InsertPageObjIntoCatalog(int pos, int num, int gen) {
  if (!writer || !document || !document->isOk()) return 0;
  Catalog *cat = document->getCatalog();
  const int count = cat->getNumPages();
  if (count < 1) return 0;
  pos = std::clamp(pos, 0, count);
  XRef *xref = document->getXRef();
  Object page;
  xref->getRefObj(num, gen, &page);
  if (!isRefLike(page)) return 0;
  Ref *ar = cat->getPageRef(std::max(pos, 1));
  if (!ar) return 0;
  Object anchor, parentNF, node, kids;
  fetchObj(xref, ar->num, ar->gen, &anchor);
  // A page that cannot be linked after its anchor is not inserted: the
  // counts and the page table would tell of a page the tree lacks.
  if (!anchor.isDict() || !isRefLike(*anchor.dictLookupNF("Parent", &parentNF))) return 0;
  if (!parentNF.fetch(xref, &node)->isDict() || !node.dictLookup("Kids", &kids)->isArray()) return 0;
  const int at = findDesignating(kids, ar->num, ar->gen);
  if (at < 0) return 0;
  XPDObj *first = writer->TouchObjectX(&parentNF);
  if (!first || !first->GetObj() || !first->GetObj()->isDict()) return 0;

  Object newKids, v;
  shallowCopyArray(kids, xref, &newKids);
  newKids.getArray()->insert(pos == 0 ? 0 : at + 1, page.copy(&v));
  first->GetObj()->dictSet("Kids", &newKids);
  Object pageDict, pageParent;
  if (page.fetch(xref, &pageDict)->isDict() &&
      !(isRefLike(*pageDict.dictLookupNF("Parent", &pageParent)) && refOf(pageParent).num == first->GetNum())) {
    if (XPDObj *p = writer->TouchObjectX(&page)) {
      if (p->GetObj() && p->GetObj()->isDict()) p->GetObj()->dictSet("Parent", v.initPtr(first));
    }
  }
  std::unordered_set<int> seen;
  Object cur;
  parentNF.copy(&cur);
  for (int depth = 0; isRefLike(cur) && depth < maxTreeWalk && seen.insert(refOf(cur).num).second; ++depth) {
    XPDObj *rec = writer->TouchObjectX(&cur);
    if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) break;
    if (std::optional<int> c = rec->GetObj()->lookupInt("Count")) rec->GetObj()->dictSet("Count", v.initInt(*c + 1));
    rec->GetObj()->dictLookupNF("Parent", &cur);
  }
  cat->insertPage(pos + 1, num, gen);
  return 1;
}

int PDFExporter::RemovePageObjFromCatalog(int n) {
  if (!writer || !document || !document->isOk()) return 0;
  Catalog *cat = document->getCatalog();
  if (cat->getNumPages() < 2 || n < 1 || n > cat->getNumPages()) return 0;
  XRef *xref = document->getXRef();
  Ref *r = cat->getPageRef(n);
  if (!r) return 0;
  const Ref pageRef = *r;
  Object page, parentNF, node, kids;
  fetchObj(xref, pageRef.num, pageRef.gen, &page);
  // As for inserting: a page its parent does not list is left alone.
  if (page.isDict() && isRefLike(*page.dictLookupNF("Parent", &parentNF))) {
    if (parentNF.fetch(xref, &node)->isDict() && node.dictLookup("Kids", &kids)->isArray() &&
        findDesignating(kids, pageRef.num, pageRef.gen) < 0) {
      return 0;
    }
  }
  Ref child = pageRef;
  bool removing = true;
  std::unordered_set<int> seen;
  for (int depth = 0; isRefLike(parentNF) && depth < maxTreeWalk && seen.insert(refOf(parentNF).num).second; ++depth) {
    XPDObj *rec = writer->TouchObjectX(&parentNF);
    if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) break;
    Object &d = *rec->GetObj();
    Object v, k;
    if (std::optional<int> c = d.lookupInt("Count")) d.dictSet("Count", v.initInt(*c - 1));
    if (removing && d.dictLookup("Kids", &k)->isArray()) {
      const int at = findDesignating(k, child.num, child.gen);
      Object newKids;
      shallowCopyArray(k, xref, &newKids);
      if (at >= 0) newKids.getArray()->del(at);
      // A node that keeps a kid stays; an emptied one goes from its parent.
      removing = newKids.arrayGetLength() == 0;
      if (at >= 0) d.dictSet("Kids", &newKids);
    }
    child = refOf(parentNF);
    d.dictLookupNF("Parent", &parentNF);
  }
  cat->removePage(n);
  return 1;
}

//------------------------------------------------------------------------
// Inherited attributes
//------------------------------------------------------------------------

Object *PDFExporter::LookupInheritablePageProperty(XRef *xref, Object node, const char *key, Object *out) {
  out->initNull();
  std::unordered_set<int> seen;
  for (int depth = 0; xref && key && depth < maxTreeWalk; ++depth) {
    if (isRefLike(node) && !seen.insert(refOf(node).num).second) break;
    Object n;
    if (!node.fetch(xref, &n)->isDict("Pages")) break;
    if (!n.dictLookup(key, out)->isNull()) return out;
    n.dictLookupNF("Parent", &node);
  }
  return out->initNull();
}

int PDFExporter::IsSameBoxObj(Object *box, PDFRectangle *rect) {
  if (!box || !rect || !box->isArray() || box->arrayGetLength() != 4) return 0;
  const double want[4] = {rect->x1, rect->y1, rect->x2, rect->y2};
  for (int i = 0; i < 4; ++i) {
    Object v;
    if (!box->arrayGet(i, &v)->isNum() || v.getNum() != want[i]) return 0;
  }
  return 1;
}

XPDObj *PDFExporter::MergeInheritablePageProperties(Page *page, Ref pageRef, Ref anchorRef) {
  if (!writer || !document || !page) return nullptr;
  XRef *xref = document->getXRef();
  Object r, a, rParent, aParent;
  if (!fetchObj(xref, pageRef.num, pageRef.gen, &r)->isDict("Page")) return nullptr;
  if (!fetchObj(xref, anchorRef.num, anchorRef.gen, &a)->isDict("Page")) return nullptr;
  r.dictLookupNF("Parent", &rParent);
  a.dictLookupNF("Parent", &aParent);
  if (!isRefLike(rParent) || !isRefLike(aParent) || refOf(rParent).num == refOf(aParent).num) return nullptr;

  XPDObj *rec = nullptr;
  auto touched = [&]() -> Object * {
    if (!rec) {
      Object v;
      xref->getRefObj(pageRef.num, pageRef.gen, &v);
      rec = writer->TouchObjectX(&v);
    }
    return rec && rec->GetObj() && rec->GetObj()->isDict() ? rec->GetObj() : nullptr;
  };
  auto keepBox = [&](const char *key, PDFRectangle *effective, bool cropBox) {
    Object own, there, node;
    if (!r.dictLookupNF(key, &own)->isNull()) return;
    aParent.copy(&node);
    LookupInheritablePageProperty(xref, std::move(node), key, &there);
    if (there.isNull()) {
      // Without a crop box anywhere the media box is the crop box.
      const PDFRectangle *m = page->getMediaBox();
      if (cropBox && effective->x1 == m->x1 && effective->y1 == m->y1 && effective->x2 == m->x2 &&
          effective->y2 == m->y2) {
        return;
      }
    } else if (IsSameBoxObj(&there, effective)) {
      return;
    }
    if (Object *d = touched()) SetPageBox(key, xref, d, effective);
  };
  keepBox("MediaBox", page->getMediaBox(), false);
  keepBox("CropBox", page->getFileCropBox(), true);

  Object own;
  if (r.dictLookupNF("Rotate", &own)->isNull()) {
    Object there, node;
    aParent.copy(&node);
    LookupInheritablePageProperty(xref, std::move(node), "Rotate", &there);
    const int rot = page->getRotate();
    const bool same = there.isInt() ? normalisedRotation(there.getInt()) == rot : there.isNull() && rot == 0;
    Object v;
    if (!same) {
      if (Object *d = touched()) d->dictSet("Rotate", v.initInt(rot));
    }
  }

  // Resources: the page's own, with what the page's ancestors give it.
  Object res, ownRes;
  const bool fresh = !r.dictLookup("Resources", &ownRes)->isDict();
  shallowCopyDict(ownRes, xref, &res);
  bool added = false;
  Object cur;
  rParent.copy(&cur);
  std::unordered_set<int> seen;
  for (int depth = 0; isRefLike(cur) && depth < maxTreeWalk && seen.insert(refOf(cur).num).second; ++depth) {
    Object node, nodeRes;
    if (!cur.fetch(xref, &node)->isDict("Pages")) break;
    if (node.dictLookup("Resources", &nodeRes)->isDict()) {
      added |= mergeResourceCategories(res, nodeRes,
                                       [&](Object &v, Object *out) { CopyObjectRecursiveNF(xref, v, out, nullptr); });
    }
    node.dictLookupNF("Parent", &cur);
  }
  if (added || fresh) {
    if (Object *d = touched()) d->dictSet("Resources", &res);
  }
  return rec;
}

//------------------------------------------------------------------------
// Rebuilding
//------------------------------------------------------------------------

int PDFExporter::CheckPageTree(Object &node, int depth, int *shallowest, int *deepest, int maxLeafDepth) {
  // Pages below here would lie too deep (and a looped tree ends here).
  if (depth > maxLeafDepth) return 1;
  Object kids;
  if (!node.isDict() || !node.dictLookup("Kids", &kids)->isArray() || kids.arrayGetLength() > maxPageTreeKids) {
    return 1;
  }
  int pages = 0, nodes = 0;
  std::vector<Object> nodeKids;
  for (int i = 0; i < kids.arrayGetLength(); ++i) {
    Object kid;
    kids.arrayGet(i, &kid);
    if (kid.isDict("Pages")) {
      if (pages) return pages;
      ++nodes;
      nodeKids.push_back(std::move(kid));
    } else if (kid.isDict("Page")) {
      if (nodes) return nodes;
      ++pages;
      *shallowest = std::min(*shallowest, depth);
      *deepest = std::max(*deepest, depth);
    } else {
      return 1;
    }
  }
  if (*deepest - *shallowest > maxLeafDepth) return 1;
  for (Object &kid : nodeKids) {
    if (int r = CheckPageTree(kid, depth + 1, shallowest, deepest, maxLeafDepth)) return r;
  }
  return 0;
}

int PDFExporter::ReconstructPageTree(XPDObj *node, int first, int last) {
  if (!writer || !document || !document->isOk()) return 0;
  if (node && first > 0 && last > 0) return buildPageRange(node, first, last) >= 0 ? 1 : 0;
  XRef *xref = document->getXRef();
  Catalog *cat = document->getCatalog();
  Object catalog, pagesNF, pages;
  if (!xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog)->isDict()) return 0;
  catalog.dictLookupNF("Pages", &pagesNF);
  if (!isRefLike(pagesNF)) {
    error(errSyntaxError, -1, "Top-level pages reference is wrong type ({0:s})", pagesNF.getTypeName());
    return 0;
  }
  const int n = cat->getNumPages();
  if (n <= minCheckedPages || !pagesNF.fetch(xref, &pages)->isDict("Pages")) return 1;
  int shallowest = 0, deepest = 0;
  // A rebuilt tree always passes: the depth allowed grows with the levels
  // the rebuild itself makes.
  const int maxLeafDepth = std::max(minLeafDepthAllowed, builtLeafDepth(n));
  if (!CheckPageTree(pages, 0, &shallowest, &deepest, maxLeafDepth)) return 1;
  XPDObj *root = writer->TouchObjectX(&pagesNF);
  if (!root || !root->GetObj() || !root->GetObj()->isDict()) return 0;
  // The root of a regular tree has no parent (a damaged one may name one).
  root->GetObj()->getDict()->del("Parent");
  cat->resetPageTree();
  return buildPageRange(root, 1, n) >= 0 ? 1 : 0;
}

// Builds pages first to last below node; the number of pages placed, -1
// when node cannot hold them.
int PDFExporter::buildPageRange(XPDObj *node, int first, int last) {
  if (!node->GetObj() || !node->GetObj()->isDict() || last < first) return -1;
  XRef *xref = document->getXRef();
  Catalog *cat = document->getCatalog();
  last = std::min(last, cat->getNumPages());
  Object kids, v;
  kids.initArray(xref);
  int placed = 0;
  const long step = stepFor((long)last - first + 1);
  if (step) {
    for (long f = first; f <= last; f += step) {
      XPDObj *child = writer->NewObject();
      Object d;
      d.initDict(xref);
      d.dictSet("Type", v.initName("Pages"));
      d.dictSet("Parent", v.initPtr(node));
      child->SetObj(&d);
      const int got = buildPageRange(child, (int)f, (int)std::min<long>(f + step - 1, last));
      if (got < 0) return -1;
      kids.arrayAdd(v.initPtr(child));
      placed += got;
    }
  } else {
    for (int i = first; i <= last; ++i) {
      Ref *r = cat->getPageRef(i);
      Page *page = cat->getPage(i);
      if (!r || !page) continue;
      Object pageRef;
      xref->getRefObj(r->num, r->gen, &pageRef);
      XPDObj *rec = writer->TouchObjectX(&pageRef);
      if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) continue;
      Object &d = *rec->GetObj();
      Object have, parentNF;
      d.dictLookupNF("Parent", &parentNF);
      // The old nodes go out of the tree: the page keeps what it inherited
      // from them, shared objects staying shared.
      if (d.dictLookupNF("Resources", &have)->isNull()) {
        Object res;
        if (inheritedNF(xref, parentNF, "Resources", &res)->isNull() && page->getResourceDict()) {
          res.initDict(page->getResourceDict());
        }
        if (res.isNull()) res.initDict(xref);
        d.dictSet("Resources", &res);
      }
      if (d.dictLookupNF("MediaBox", &have)->isNull()) SetPageBox("MediaBox", xref, &d, page->getMediaBox());
      if (d.dictLookupNF("CropBox", &have)->isNull()) SetPageBox("CropBox", xref, &d, page->getFileCropBox());
      if (d.dictLookupNF("Rotate", &have)->isNull()) d.dictSet("Rotate", v.initInt(page->getRotate()));
      d.dictSet("Parent", v.initPtr(node));
      kids.arrayAdd(&pageRef);
      ++placed;
    }
  }
  node->GetObj()->dictSet("Count", v.initInt(placed));
  node->GetObj()->dictSet("Kids", &kids);
  return placed;
}

//------------------------------------------------------------------------
// Duplicates
//------------------------------------------------------------------------

int PDFExporter::CopyPageContents(Object &pageDict, XPDObj *newPage) {
  if (!writer || !document || !newPage || !newPage->GetObj() || !newPage->GetObj()->isDict()) return 0;
  XRef *xref = document->getXRef();
  Object contents, copy;
  if (!pageDict.isDict()) return 0;
  pageDict.dictLookup("Contents", &contents);
  if (contents.isStream()) {
    newPage->GetObj()->dictSet("Contents", CopyStreamObj(contents, &copy));
    return 1;
  }
  if (contents.isArray()) {
    Object a;
    a.initArray(xref);
    for (int i = 0; i < contents.arrayGetLength(); ++i) {
      Object part, c;
      if (contents.arrayGet(i, &part)->isStream()) a.arrayAdd(CopyStreamObj(part, &c));
    }
    const int n = a.arrayGetLength();
    newPage->GetObj()->dictSet("Contents", &a);
    return n;
  }
  return contents.isNull() ? 1 : 0;
}

int PDFExporter::CopyPageAnnots(Object &pageDict, XPDObj *newPage) {
  if (!writer || !document || !newPage || !newPage->GetObj() || !newPage->GetObj()->isDict()) return 0;
  XRef *xref = document->getXRef();
  Catalog *cat = document->getCatalog();
  Object annots;
  if (!pageDict.isDict() || !pageDict.dictLookup("Annots", &annots)->isArray()) return 0;
  std::unique_ptr<GHash> excluded = keySet({});
  std::unique_ptr<GHash> unfollowed = keySet({"Resources", "Parent"});
  writer->ClearVisitFlag();
  // Links to pages keep leading to the same pages.
  for (int i = 1; i <= cat->getNumPages(); ++i) {
    Ref *r = cat->getPageRef(i);
    if (!r || r->num <= 0) continue;
    Object v;
    xref->getRefObj(r->num, r->gen, &v);
    writeMark(xref, v, r->num, r->gen);
  }
  // Copies are reserved first: links among the page's annotations (/Popup,
  // /IRT) lead to the copies.
  const int len = annots.arrayGetLength();
  std::vector<XPDObj *> copies;
  std::unordered_map<int, XPDObj *> copyOf; // source object number to copy
  for (int i = 0; i < len; ++i) {
    Object e;
    annots.arrayGetNF(i, &e);
    XPDObj *rec = writer->NewObject();
    copies.push_back(rec);
    if (isRefLike(e)) {
      MarkAsVisited(xref, &e, rec->GetNum(), copyMarkGen, 1);
      copyOf[refOf(e).num] = rec;
    }
  }
  Object result, v;
  result.initArray(xref);
  for (int i = 0; i < len; ++i) {
    Object e, annot, subtype, title, copy;
    annots.arrayGetNF(i, &e);
    if (!e.fetch(xref, &annot)->isDict()) continue;
    XPDObj *rec = copies[(size_t)i];
    XPDObj *parent = nullptr;
    const bool widget = annot.dictLookup("Subtype", &subtype)->isName("Widget");
    if (widget && isRefLike(e) && annot.dictLookup("T", &title)->isString()) {
      // A field merged with its widget gets a field above it first, which
      // the duplicate then shares.
      parent = SeparateFieldAnnotObj(refOf(e));
      e.fetch(xref, &annot);
    } else if (widget) {
      Object p;
      annot.dictLookupNF("Parent", &p);
      parent = writer->TouchObjectX(&p);
    }
    CopyObjectRecursive(xref, annot, &copy, excluded.get(), unfollowed.get());
    if (parent && parent->GetObj() && parent->GetObj()->isDict()) {
      copy.dictSet("Parent", v.initPtr(parent));
      Object kids;
      if (parent->GetObj()->dictLookup("Kids", &kids)->isArray()) {
        Object newKids;
        shallowCopyArray(kids, xref, &newKids);
        newKids.arrayAdd(v.initPtr(rec));
        parent->GetObj()->dictSet("Kids", &newKids);
      }
    } else if (!widget) {
      // A pop-up follows its markup annotation when that is copied too.
      Object p;
      if (isRefLike(*copy.dictLookupNF("Parent", &p))) {
        auto it = copyOf.find(refOf(p).num);
        if (it != copyOf.end()) copy.dictSet("Parent", v.initPtr(it->second));
      }
    }
    copy.dictSet("P", v.initPtr(newPage));
    rec->SetObj(&copy);
    result.arrayAdd(v.initPtr(rec));
  }
  writer->ClearVisitFlag();
  const int n = result.arrayGetLength();
  newPage->GetObj()->dictSet("Annots", &result);
  return n;
}
