// A whole document opened from memory (cross-reference table, reconstruction,
// object streams, page tree), every object fetched and every stream decoded;
// then its structure walked: page labels both ways, the outline (opened to a
// bounded depth and size), named destinations, article threads, attachments,
// optional content and the actions of outline items and annotations.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/Outline.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/GList.h"

namespace {
// Enough for every object of a fuzzer-sized file; sparse numbers above it
// cost nothing to skip.
constexpr int maxObjectsVisited = 100000;
// Caps both page loops, the one over contents and the one over annotations.
constexpr int maxPagesVisited = 1000;
// The structure walk stays small: a fuzzed file can describe huge trees.
constexpr int maxLabelsVisited = 200;
constexpr int maxOutlineItems = 2000;
// Top items are depth 0 and only items above depth 32 are opened, so at most 33 levels are
// visited.
constexpr int maxOutlineDepth = 32;
constexpr int maxAnnotsPerPage = 50;
// A /Next chain can lead back to itself, so only this count ends such a loop.
constexpr int maxNextActions = 20;

// Borrows the action, which may be null; the caller still releases it.
void walkAction(PDFDoc *doc, LinkAction *action) {
  if (!action) return;
  doc->getLinkDestPageNo(action);
  if (action->getKind() == actionGoTo) {
    if (GString *name = static_cast<LinkGoTo *>(action)->getNamedDest()) delete doc->getCatalog()->findDest(name);
  }
  // Follow /Next a little, as the viewer does.
  Object next;
  action->getNext()->fetch(doc->getXRef(), &next);
  // Only a single dictionary is followed: a /Next holding an array of actions ends the walk at
  // once.
  for (int i = 0; i < maxNextActions && next.isDict(); ++i) {
    Object nf;
    LinkAction *n = LinkAction::parseAction(doc, &next, nullptr, &nf, nullptr, 0);
    if (!n) break;
    // Read before the release below, because the next link belongs to n.
    n->getNext()->fetch(doc->getXRef(), &next);
    n->decRefCnt();
  }
}

// All levels share one budget, and an item is charged only after its subtree. With 1 left, an item
// with a childless kid visits both: the kid brings it to 0, the item to -1. The test must
// therefore be "> 0", not "!= 0".
void walkOutline(PDFDoc *doc, GList *items, int depth, int *budget) {
  for (int i = 0; items && i < items->getLength() && *budget > 0; ++i, --*budget) {
    auto *item = static_cast<OutlineItem *>(items->get(i));
    walkAction(doc, item->getAction());
    if (depth < maxOutlineDepth && item->hasKids()) {
      item->open();
      walkOutline(doc, item->getKids(), depth + 1, budget);
      // Runs after the recursion, so the deepest counts are made first.
      item->calcCount();
    }
  }
}

void walkPageActions(PDFDoc *doc, Page *page, int pageNum) {
  XRef *xref = doc->getXRef();
  Object annots;
  if (!page->getAnnots()->fetch(xref, &annots)->isArray()) return;
  OptionalContent *oc = doc->getOptionalContent();
  for (int k = 0; k < std::min(annots.arrayGetLength(), maxAnnotsPerPage); ++k) {
    Object annotNF, annot;
    // The entry is read twice: unresolved for its object number, then resolved for its dictionary.
    annots.arrayGetNF(k, &annotNF);
    if (!annots.arrayGet(k, &annot)->isDict()) continue;
    // An annotation written directly in the array has no object number, so 0 0 stands in.
    Ref annotRef = annotNF.isRef() ? annotNF.getRef() : Ref{0, 0};
    Object a, aNF, dest, ocObj, subtype;
    if (annot.dictLookup("A", &a)->isDict()) {
      annot.dictLookupNF("A", &aNF);
      LinkAction *action = LinkAction::parseAction(doc, &a, nullptr, &aNF, &annotRef, pageNum);
      walkAction(doc, action);
      // Parsing may give null, which walkAction accepts but this release must not reach.
      if (action) action->decRefCnt();
    } else if (!annot.dictLookup("Dest", &dest)->isNull()) {
      LinkAction *action = LinkAction::parseDest(&dest);
      walkAction(doc, action);
      if (action) action->decRefCnt();
    }
    if (annot.dictLookup("Subtype", &subtype)->isName("RichMedia")) {
      if (LinkAction *rm = LinkAction::parseRichMedia(annot.getDict(), &annotRef)) rm->decRefCnt();
    }
    // Looked up unresolved, because a layer is identified by its reference, not by its content.
    if (!annot.dictLookupNF("OC", &ocObj)->isNull()) {
      OptionalContentMembershipDict *m = oc->parseOCObject(&ocObj);
      int visible;
      oc->evalOCObject(m, &visible);
      if (m) m->decRefCnt();
    }
  }
}

void walkStructure(PDFDoc *doc) {
  Catalog *cat = doc->getCatalog();
  XRef *xref = doc->getXRef();
  if (cat->hasPageLabel()) {
    wchar_t buf[64];
    for (int p = 1; p <= std::min(doc->getNumPages(), maxLabelsVisited); ++p) {
      int n = cat->getPageLabel(p, buf, 63);
      // The call is given 63 of the 64 places, leaving one for the terminator. A length of 5 ends
      // the text at buf[5]; one of 80 is cut to buf[63].
      buf[std::min(n, 63)] = 0;
      cat->getPageNum(buf);
    }
  }
  int budget = maxOutlineItems;
  walkOutline(doc, doc->getOutline()->getItems(), 0, &budget);
  doc->getOutline()->calcCount();

  std::unique_ptr<Articles> articles(doc->getArticles());

  // One zeroed flag per object number. A negative count is raised to 0 first, as the cast would
  // turn it into a huge size.
  std::vector<char> visited(static_cast<size_t>(std::max(xref->getNumObjects(), 0)), 0);
  Object catDict, pages;
  if (xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict)->isDict()) {
    catDict.dictLookupNF("Pages", &pages);
    cat->readFileAttachmentAnnots(&pages, visited.data(), xref->getNumObjects());
  }
  for (int i = 0; i < std::min(cat->getNumEmbeddedFiles(), 20); ++i) {
    Object s;
    if (cat->getEmbeddedFileStreamObj(i, &s)) zzfuzz::drain(s.getStream());
  }

  OptionalContent *oc = doc->getOptionalContent();
  oc->setAutoState("View");
  GString *bits = oc->saveAllState();
  oc->setAllState(0);
  oc->restoreAllState(bits);
  delete bits;
  // Puts the layers back to their defaults before the page walk below evaluates visibility against
  // them.
  oc->resetToDefault(doc);

  int pagesToWalk = std::min(doc->getNumPages(), maxPagesVisited);
  for (int i = 1; i <= pagesToWalk; ++i) {
    if (Page *page = cat->getPage(i)) walkPageActions(doc, page, i);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  PDFDoc doc(zzfuzz::memStream(data, size));
  // Input that does not open is an ordinary outcome, not a failure.
  if (!doc.isOk()) return 0;
  XRef *xref = doc.getXRef();
  zzfuzz::fetchAll(xref, maxObjectsVisited);
  int pages = std::min(doc.getNumPages(), maxPagesVisited);
  for (int i = 1; i <= pages; ++i) {
    Page *page = doc.getCatalog()->getPage(i);
    if (!page) continue;
    Object contents;
    page->getContents()->fetch(xref, &contents);
    // Contents given as an array are not drained here; their streams are separate objects, left to
    // fetchAll above.
    if (contents.isStream()) zzfuzz::drain(contents.getStream());
    Object annots;
    page->getAnnots()->fetch(xref, &annots);
  }
  walkStructure(&doc);
  return 0;
}
