#include "pdf/doc/Catalog.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_set>
#include <utility>

#include "pdf/doc/EmbeddedFile.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/PageLabel.h"
#include "pdf/doc/SortedLayoutTables.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

namespace {

// Steps in which the page and reference tables grow.
constexpr int pageTableStep = 32;
// Longest /Parent chain followed upwards from a page object.
constexpr size_t maxParentChain = 1000;
// Largest metadata stream read into memory.
constexpr int maxMetadataLength = 64 * 1024 * 1024;

} // namespace

//------------------------------------------------------------------------
// PageTreeNode
//------------------------------------------------------------------------

PageTreeNode::PageTreeNode(Ref refA, int countA, PageTreeNode *parentA)
    : ref(refA), count(countA), parent(parentA), expanded(false), attrs(nullptr) {}

PageTreeNode::~PageTreeNode() {
  for (PageTreeNode *kid : kids) {
    delete kid;
  }
  delete attrs;
}

//------------------------------------------------------------------------
// Catalog: construction
//------------------------------------------------------------------------

Catalog::Catalog(PDFDoc *docA)
    : doc(docA), xref(docA->getXRef()), pagesRoot(nullptr), pages(nullptr), pageRefs(nullptr), pageNodes(nullptr),
      numPages(0), pagesSize(0), baseURI(nullptr), ok(1), sortTables(nullptr), sortedLayout(0), progressive(0),
      defaultBox(0, 0, 612, 792) {
  dests.initNull();
  nameTree.initNull();
  metadata.initNull();
  structTreeRoot.initNull();
  outline.initNull();
  acroForm.initNull();
  threads.initNull();
  ocProperties.initNull();

  BaseStream *str = doc->getBaseStream();
  progressive = str && str->getKind() == strRangeDownload;
  sortedLayout = xref->isSortedLayout();

  Object catDict;
  fetchCatalogDict(&catDict);
  if (!catDict.isDict()) {
    error(errSyntaxError, -1, "Catalog object is wrong type ({0:s})", catDict.getTypeName());
    ok = 0;
    return;
  }

  if (!readPageTree(catDict.getDict())) {
    ok = 0;
    return;
  }

  catDict.dictLookup("Dests", &dests);
  Object names;
  if (catDict.dictLookup("Names", &names)->isDict()) {
    names.dictLookup("Dests", &nameTree);
  }

  Object uri;
  if (catDict.dictLookup("URI", &uri)->isDict()) {
    Object base;
    if (uri.dictLookup("Base", &base)->isString()) {
      baseURI = base.getString()->copy();
    }
  }
  if (!baseURI || baseURI->getLength() == 0) {
    delete baseURI;
    baseURI = nullptr;
    if (GString *fileName = doc->getFileName()) {
      GString *dir = grabPath(fileName->getCString());
      makePathAbsolute(dir);
      baseURI = new GString(dir->getLength() > 0 && dir->getChar(0) == '/' ? "file://localhost" : "file://localhost/");
      baseURI->append(dir);
      delete dir;
    }
  }

  catDict.dictLookup("Metadata", &metadata);
  catDict.dictLookup("StructTreeRoot", &structTreeRoot);
  catDict.dictLookup("Outlines", &outline);
  catDict.dictLookup("AcroForm", &acroForm);
  catDict.dictLookup("Threads", &threads);
  catDict.dictLookup("OCProperties", &ocProperties);

  readPageLabels(catDict.getDict());
  readEmbeddedFileList(catDict.getDict());
}

Catalog::~Catalog() {
  delete pagesRoot;
  for (int i = 0; i < pagesSize; ++i) {
    delete pages[i];
  }
  gfree(pages);
  gfree(pageRefs);
  gfree(pageNodes);
  delete baseURI;
  delete sortTables;
}

Object *Catalog::fetchCatalogDict(Object *obj) { return xref->fetch(xref->getRootNum(), xref->getRootGen(), obj); }

bool Catalog::growTables(int minSize) {
  if (minSize <= pagesSize) {
    return true;
  }
  if (minSize > INT_MAX - pageTableStep) {
    return false;
  }
  int newSize = std::max(minSize, pagesSize + pageTableStep);
  pages = static_cast<Page **>(greallocn(pages, newSize, sizeof(Page *)));
  pageRefs = static_cast<Ref *>(greallocn(pageRefs, newSize, sizeof(Ref)));
  pageNodes = static_cast<int *>(greallocn(pageNodes, newSize, sizeof(int)));
  for (int i = pagesSize; i < newSize; ++i) {
    pages[i] = nullptr;
    pageRefs[i].num = -1;
    pageRefs[i].gen = -1;
    pageNodes[i] = pageNotWalked;
  }
  pagesSize = newSize;
  return true;
}

int Catalog::readPageTree(Dict *catDict) {
  Object pagesRef;
  catDict->lookupNF("Pages", &pagesRef);
  if (!isRefLike(pagesRef)) {
    error(errSyntaxError, -1, "Top-level pages reference is wrong type ({0:s})", pagesRef.getTypeName());
    return 0;
  }
  Object pagesObj;
  pagesRef.fetch(xref, &pagesObj);
  if (!pagesObj.isDict()) {
    error(errSyntaxError, -1, "Top-level pages object is wrong type ({0:s})", pagesObj.getTypeName());
    return 0;
  }
  Object countObj;
  int expected = pagesObj.dictLookup("Count", &countObj)->isInt() ? countObj.getInt() : 1;

  // Every page is an object of the file, so the table never needs more slots
  // than the cross-reference table holds entries: a /Count of two billion
  // must not allocate two billion slots, nor a small file that names object
  // 8,000,000 eight million.
  int maxPages = std::max(xref->getNumStoredEntries(), 1);
  growTables(std::clamp(expected, 1, maxPages));

  if (readSortInfo(expected)) {
    numPages = expected;
    pagesRoot = new PageTreeNode(refOf(pagesRef), numPages, nullptr);
    pagesRef.copy(&pagesRoot->refObj);
    loadPage(1);
  } else if (progressive) {
    numPages = std::clamp(expected, 0, maxPages);
    growTables(numPages);
    pagesRoot = new PageTreeNode(refOf(pagesRef), numPages, nullptr);
    pagesRef.copy(&pagesRoot->refObj);
  } else {
    numPages = readPagesEager(&pagesRef);
    if (numPages < 0) {
      numPages = 0;
      return 0;
    }
  }
  if (numPages != expected) {
    error(errSyntaxError, -1, "Page count in top-level pages object is incorrect");
  }
  return numPages > 0;
}

// Reads the whole tree with an explicit stack (a deep tree cannot exhaust the
// call stack) and a set of visited object numbers (a kid reached twice, or a
// /Kids cycle, is reported and skipped). A kid that is no dictionary is
// reported and skipped, so one bad entry leaves the other pages usable. A
// page is recorded by reference with the node it was found under; its Page
// is made when it is first asked for (an unreadable one stands as an empty
// page then). Returns the number of pages, or -1 when the tables cannot grow.
int Catalog::readPagesEager(Object *pagesRef) {
  struct Frame {
    int node; // index in walkNodeAttrs
    Object kids;
    int next;
  };
  std::vector<Frame> stack;
  std::unordered_set<int> visited;
  visited.insert(refOf(*pagesRef).num);
  int n = 0;

  // Reads one kid; pushes a node, records a page, or skips. -1 on failure.
  auto readKid = [&](Object *kidRef, int parent) -> int {
    Object kid;
    kidRef->fetch(xref, &kid);
    if (!kid.isDict()) {
      error(errSyntaxError, -1, "Kid object (page {0:d}) is wrong type ({1:s})", n + 1, kid.getTypeName());
      return 0;
    }
    Object type, kids;
    kid.dictLookup("Type", &type);
    kid.dictLookup("Kids", &kids);
    bool nonEmptyKids = kids.isArray() && kids.arrayGetLength() > 0;
    bool isNode = false, isPage = false;
    if (type.isName("Pages") && nonEmptyKids) {
      isNode = true;
    } else if (type.isName("Page")) {
      isPage = true;
    } else if (!type.isName()) {
      isPage = kids.isNull();
      isNode = nonEmptyKids;
    }
    if (isNode) {
      PageAttrs *inherited = parent == pageOfWalkRoot ? nullptr : walkNodeAttrs[parent].get();
      walkNodeAttrs.push_back(std::make_unique<PageAttrs>(inherited, kid.getDict()));
      stack.push_back({static_cast<int>(walkNodeAttrs.size()) - 1, std::move(kids), 0});
      return 0;
    }
    if (!isPage) {
      error(errSyntaxError, -1, "Kid object (page {0:d}) is wrong type ({1:s})", n + 1, kid.getTypeName());
      return 0;
    }
    if (!growTables(n + 1)) {
      return -1;
    }
    pageRefs[n] = refOf(*kidRef);
    pageNodes[n] = parent;
    ++n;
    if (!Page::entriesReadable(kid.getDict())) {
      // Made now, so that its entries are reported at opening.
      makePage(n, kid.getDict(), parent == pageOfWalkRoot ? nullptr : walkNodeAttrs[parent].get());
    }
    return 0;
  };

  int result = readKid(pagesRef, pageOfWalkRoot);
  while (result >= 0 && !stack.empty()) {
    Frame &top = stack.back();
    if (top.next >= top.kids.arrayGetLength()) {
      stack.pop_back();
      continue;
    }
    Object elem;
    top.kids.arrayGetNF(top.next++, &elem);
    if (!isRefLike(elem)) {
      continue;
    }
    if (!visited.insert(refOf(elem).num).second) {
      error(errSyntaxError, -1, "Loop in Pages tree");
      continue;
    }
    result = readKid(&elem, top.node);
  }
  if (result < 0) {
    for (int i = 0; i < n; ++i) {
      pageRefs[i].num = pageRefs[i].gen = -1;
      pageNodes[i] = pageNotWalked;
    }
    walkNodeAttrs.clear();
    return -1;
  }
  return n;
}

//------------------------------------------------------------------------
// Catalog: pages by number and by reference
//------------------------------------------------------------------------

Page *Catalog::getPage(int n) {
  if (n < 1 || n > numPages) {
    return nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(pageMutex);
    if (pages[n - 1]) {
      return pages[n - 1];
    }
  }
  // The page's bytes are fetched without the page lock: a transfer can take
  // long, and threads drawing pages already made must not wait for it.
  if (requestPage(n) < 0) {
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(pageMutex);
  if (!pages[n - 1]) {
    loadPage(n);
  }
  return pages[n - 1];
}

Page *Catalog::peekPage(int n) {
  if (n < 1 || n > numPages) {
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(pageMutex);
  return pages[n - 1];
}

Ref *Catalog::getPageRef(int n) {
  if (n < 1 || n > numPages) {
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(pageMutex);
  if (progressive && !sortedLayout && pageRefs[n - 1].num < 0 && !pages[n - 1]) {
    loadPage(n);
  }
  return &pageRefs[n - 1];
}

int Catalog::findPage(int num, int gen) {
  std::lock_guard<std::recursive_mutex> lock(pageMutex);
  for (int i = 0; i < numPages; ++i) {
    // A page of the opening walk is known by its reference without being
    // made.
    if (!progressive && !pages[i] && pageNodes[i] == pageNotWalked) {
      loadPage(i + 1);
    }
    if (pageRefs[i].num == num && pageRefs[i].gen == gen) {
      return i + 1;
    }
  }
  if (!progressive || sortedLayout) {
    return 0;
  }
  return findPageUpward(num, gen);
}

int Catalog::findRefInTable(Ref r) {
  for (int i = 0; i < numPages; ++i) {
    if (pageRefs[i] == r) {
      return i + 1;
    }
  }
  return 0;
}

bool Catalog::sortedPageRange(int n, long *from, long *to) {
  std::lock_guard<std::recursive_mutex> lock(pageMutex);
  BaseStream *str = doc->getBaseStream();
  // Page 1 lies in the first section, which comes with the opening.
  if (n < 2 || n > numPages || pages[n - 1] || !xref->isSortedLayout() || !str || str->getKind() != strRangeDownload) {
    return false;
  }
  // The objects of page k are numbered after page k - 1's object up to page
  // k's own object, and lie in that order: a page's bytes run from the
  // object after the previous page's object to the one after its own.
  auto offsetAfter = [&](Ref page, long *offset) {
    if (page.num < 0 || page.num == INT_MAX) {
      return false;
    }
    const XRefEntry *e = xref->getEntry(page.num + 1);
    if (!e || e->type != xrefEntryUncompressed) {
      return false;
    }
    *offset = static_cast<long>(str->getStart()) + static_cast<long>(e->offset);
    return true;
  };
  long start = 0, end = 0;
  if (!offsetAfter(pageRefs[n - 2], &start)) {
    return false;
  }
  if (n == numPages) {
    end = static_cast<long>(str->getLength()) - 1;
  } else if (offsetAfter(pageRefs[n - 1], &end)) {
    --end;
  } else {
    return false;
  }
  // A table that does not describe the file gives no range.
  if (start > end || start >= static_cast<long>(str->getLength())) {
    return false;
  }
  *from = start;
  *to = end;
  return true;
}

int Catalog::requestPage(int n) {
  long from = 0, to = 0;
  if (!sortedPageRange(n, &from, &to)) {
    return 0;
  }
  return doc->getBaseStream()->requestData(from, to);
}

bool Catalog::loadPageByRef(int n) {
  const Ref r = pageRefs[n - 1];
  const int walkNode = pageNodes[n - 1];
  const bool walked = walkNode != pageNotWalked;
  if ((!walked && !pagesRoot) || pages[n - 1]) {
    return false;
  }
  // A reference that is no page of the tree is forgotten, so that it never
  // answers for page n; the walk puts the page's own in its place.
  auto notAPage = [&] {
    pageRefs[n - 1].num = pageRefs[n - 1].gen = -1;
    return false;
  };
  Object obj;
  if (r.num <= 0 || !xref->fetch(r.num, r.gen, &obj)->isDict()) {
    if (walked) {
      // Classified as a page at opening and unreadable now: it keeps its
      // number and reference, as an empty page.
      putEmptyPage(n);
      return true;
    }
    return notAPage();
  }
  PageAttrs *inherited = nullptr;
  if (walked) {
    if (walkNode != pageOfWalkRoot) {
      inherited = walkNodeAttrs[walkNode].get();
    }
  } else {
    Object type, kids;
    obj.dictLookup("Type", &type);
    obj.dictLookupNF("Kids", &kids);
    if (!(type.isName("Page") || (!type.isName() && kids.isNull()))) {
      return notAPage();
    }
    if (!(r == pagesRoot->ref)) {
      Object parent;
      obj.dictLookupNF("Parent", &parent);
      if (!isRefLike(parent) || !(inherited = sortedNodeAttrs(refOf(parent)))) {
        return notAPage();
      }
    }
  }
  makePage(n, obj.getDict(), inherited);
  return true;
}

void Catalog::makePage(int n, Dict *pageDict, PageAttrs *inherited) {
  auto page = std::make_unique<Page>(doc, n, pageDict, new PageAttrs(inherited, pageDict));
  if (!page->isOk()) {
    // Reported by the page; an empty page keeps the numbering intact.
    page = std::make_unique<Page>(doc, n);
  }
  delete pages[n - 1];
  pages[n - 1] = page.release();
}

PageAttrs *Catalog::sortedNodeAttrs(Ref node) {
  auto key = [](Ref r) { return (static_cast<long long>(r.num) << 32) | static_cast<unsigned>(r.gen); };
  // The nodes up from node that have no attributes yet, nearest first.
  std::vector<std::pair<Ref, Object>> chain;
  PageAttrs *top = nullptr;
  bool reached = false;
  Ref r = node;
  while (chain.size() < maxParentChain) {
    auto it = sortedNodeAttrCache.find(key(r));
    if (it != sortedNodeAttrCache.end()) {
      top = it->second.get();
      reached = true;
      break;
    }
    for (const auto &seen : chain) {
      if (seen.first == r) {
        error(errSyntaxError, -1, "Loop in Pages tree");
        return nullptr;
      }
    }
    Object obj;
    if (!xref->fetch(r.num, r.gen, &obj)->isDict()) {
      return nullptr;
    }
    Object parent;
    obj.dictLookupNF("Parent", &parent);
    chain.emplace_back(r, std::move(obj));
    if (r == pagesRoot->ref) {
      reached = true;
      break;
    }
    if (!isRefLike(parent)) {
      break;
    }
    r = refOf(parent);
  }
  if (!reached) {
    return nullptr;
  }
  for (size_t k = chain.size(); k-- > 0;) {
    auto attrs = std::make_unique<PageAttrs>(top, chain[k].second.getDict());
    top = attrs.get();
    sortedNodeAttrCache[key(chain[k].first)] = std::move(attrs);
  }
  return top;
}

void Catalog::dropNodeCaches() {
  delete pagesRoot;
  pagesRoot = nullptr;
  sortedNodeAttrCache.clear();
}

void Catalog::putEmptyPage(int n) {
  if (n >= 1 && n <= numPages && !pages[n - 1]) {
    pages[n - 1] = new Page(doc, n);
  }
}

void Catalog::loadPage(int n) {
  if (n < 1 || n > numPages || requestPage(n) < 0) {
    return;
  }
  if (pageNodes[n - 1] != pageNotWalked) {
    loadPageByRef(n);
    return;
  }
  if (!pagesRoot) {
    Object catDict;
    if (fetchCatalogDict(&catDict)->isDict()) {
      Object pagesRef;
      catDict.dictLookupNF("Pages", &pagesRef);
      if (isRefLike(pagesRef)) {
        pagesRoot = new PageTreeNode(refOf(pagesRef), numPages, nullptr);
        pagesRef.copy(&pagesRoot->refObj);
      }
    }
  }
  if (!pagesRoot) {
    // Without a tree to walk the page is unreadable; an empty page keeps the
    // numbering intact.
    putEmptyPage(n);
    return;
  }
  // The table knows the page's object: no walk from the root. A table entry
  // that is no page of the tree leaves the page to the walk.
  if (sortedLayout && loadPageByRef(n)) {
    return;
  }
  loadPage2(n, pagesRoot);
}

int Catalog::expandNode(PageTreeNode *node, int n, bool *badKid) {
  for (PageTreeNode *p = node->parent; p; p = p->parent) {
    if (p->ref == node->ref) {
      error(errSyntaxError, -1, "Loop in Pages tree");
      return -1;
    }
  }
  Object obj;
  node->refObj.fetch(xref, &obj);
  if (!obj.isDict()) {
    error(errSyntaxError, -1, "Page tree object is wrong type ({0:s})", obj.getTypeName());
    return -1;
  }
  PageAttrs *attrs = new PageAttrs(node->parent ? node->parent->attrs : nullptr, obj.getDict());
  Object kids;
  if (obj.dictLookup("Kids", &kids)->isArray()) {
    delete node->attrs;
    node->attrs = attrs;
    node->expanded = true;
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
      Object elem;
      kids.arrayGetNF(i, &elem);
      if (!isRefLike(elem)) {
        error(errSyntaxError, -1, "Page tree reference is wrong type ({0:s})", elem.getTypeName());
        *badKid = true;
        continue;
      }
      Ref r = refOf(elem);
      int count = 1;
      if (!(sortedLayout && findRefInTable(r))) {
        Object kid;
        elem.fetch(xref, &kid);
        if (!kid.isDict()) {
          error(errSyntaxError, -1, "Page tree object is wrong type ({0:s})", kid.getTypeName());
          *badKid = true;
          continue;
        }
        Object countObj;
        if (kid.dictLookup("Count", &countObj)->isInt()) {
          // A node cannot hold fewer than no pages.
          count = std::max(countObj.getInt(), 0);
        }
      }
      PageTreeNode *kidNode = new PageTreeNode(r, count, node);
      elem.copy(&kidNode->refObj);
      node->kids.push_back(kidNode);
    }
    return 1;
  }

  // The node is the page itself.
  if (n < 1 || n > numPages) {
    delete attrs;
    return 0;
  }
  pageRefs[n - 1] = node->ref;
  if (!pages[n - 1]) {
    Page *page = new Page(doc, n, obj.getDict(), attrs);
    if (!page->isOk()) {
      delete page;
      page = new Page(doc, n);
    }
    pages[n - 1] = page;
  } else {
    delete attrs;
  }
  return 0;
}

void Catalog::loadPage2(int n, PageTreeNode *node) {
  // Index of the page among the pages below node; wide, so that kid counts
  // near INT_MAX cannot overflow it.
  long long i = n - 1;
  for (;;) {
    if (i >= node->count) {
      error(errSyntaxError, -1, "Internal error in page tree");
      putEmptyPage(n);
      return;
    }
    if (!node->expanded) {
      bool badKid = false;
      int r = expandNode(node, n, &badKid);
      if (r < 0) {
        putEmptyPage(n);
        return;
      }
      if (r == 0) {
        return;
      }
    }
    PageTreeNode *next = nullptr;
    for (PageTreeNode *kid : node->kids) {
      if (i < kid->count) {
        next = kid;
        break;
      }
      i -= kid->count;
    }
    if (!next) {
      error(errSyntaxError, -1, "Invalid page count in page tree");
      putEmptyPage(n);
      return;
    }
    node = next;
  }
}

int Catalog::findPageUpward(int num, int gen) {
  if (!pagesRoot) {
    return 0;
  }
  Object obj;
  if (!xref->fetch(num, gen, &obj)->isDict()) {
    return 0;
  }
  Ref self = {num, gen};
  std::vector<Ref> chain{self};
  while (chain.size() < maxParentChain) {
    Object parent;
    obj.dictLookupNF("Parent", &parent);
    if (!isRefLike(parent)) {
      break;
    }
    Ref pr = refOf(parent);
    if (std::find(chain.begin(), chain.end(), pr) != chain.end()) {
      error(errSyntaxError, -1, "Loop in Pages tree");
      break;
    }
    Object parentObj;
    if (!parent.fetch(xref, &parentObj)->isDict()) {
      break;
    }
    chain.push_back(pr);
    obj = std::move(parentObj);
  }
  if (chain.size() < 2 || !(chain.back() == pagesRoot->ref)) {
    return 0;
  }

  PageTreeNode *node = pagesRoot;
  long long index = 0;
  for (size_t k = chain.size() - 1; k-- > 0;) {
    if (!node->expanded) {
      bool badKid = false;
      if (expandNode(node, 0, &badKid) != 1 || badKid) {
        return 0;
      }
    }
    PageTreeNode *next = nullptr;
    for (PageTreeNode *kid : node->kids) {
      if (kid->ref == chain[k]) {
        next = kid;
        break;
      }
      index += kid->count;
    }
    if (!next) {
      return 0;
    }
    node = next;
  }
  if (index >= numPages) {
    return 0;
  }
  int n = static_cast<int>(index) + 1;
  if (pages[n - 1]) {
    pageRefs[n - 1] = self;
    return n;
  }
  bool badKid = false;
  int r = expandNode(node, n, &badKid);
  if (r == 1) {
    // A page-tree node, not a page.
    return 0;
  }
  if (r < 0) {
    putEmptyPage(n);
  }
  pageRefs[n - 1] = self;
  return n;
}

//------------------------------------------------------------------------
// Catalog: page-table changes
//------------------------------------------------------------------------

void Catalog::insertPage(int n, int num, int gen) {
  if (n < 1 || n > numPages + 1 || !growTables(numPages + 1)) {
    return;
  }
  for (int i = numPages; i >= n; --i) {
    pages[i] = pages[i - 1];
    pageRefs[i] = pageRefs[i - 1];
    pageNodes[i] = pageNodes[i - 1];
    if (pages[i]) {
      pages[i]->setNum(i + 1);
    }
  }
  pages[n - 1] = nullptr;
  pageRefs[n - 1].num = num;
  pageRefs[n - 1].gen = gen;
  pageNodes[n - 1] = pageNotWalked;
  ++numPages;
  if (sortTables) {
    sortTables->insertPage(n);
  }
  dropNodeCaches();
  loadPage(n);
}

void Catalog::removePage(int n) {
  if (n < 1 || n > numPages) {
    return;
  }
  delete pages[n - 1];
  for (int i = n - 1; i < numPages - 1; ++i) {
    pages[i] = pages[i + 1];
    pageRefs[i] = pageRefs[i + 1];
    pageNodes[i] = pageNodes[i + 1];
    if (pages[i]) {
      pages[i]->setNum(i + 1);
    }
  }
  pages[numPages - 1] = nullptr;
  pageRefs[numPages - 1].num = pageRefs[numPages - 1].gen = -1;
  pageNodes[numPages - 1] = pageNotWalked;
  --numPages;
  if (sortTables) {
    sortTables->removePage(n);
  }
  dropNodeCaches();
}

void Catalog::resetPageTree() { dropNodeCaches(); }

//------------------------------------------------------------------------
// Catalog: sorted-layout tables and page geometry
//------------------------------------------------------------------------

int Catalog::readSortInfo(int n) {
  bool done = false;
  if (sortedLayout && progressive && n > 0 && n <= std::max(xref->getNumStoredEntries(), 1)) {
    Object table, pStream, nObj, p2;
    xref->fetch(1, 0, &table);
    if (table.isDict() && table.dictLookup("P", &pStream)->isStream() &&
        pStream.streamGetDict()->lookup("N", &nObj)->isInt() && nObj.getInt() == n) {
      std::vector<Ref> refs;
      if (SortedLayoutTables::readPageRefs(&pStream, n, &refs) && growTables(n)) {
        std::copy(refs.begin(), refs.end(), pageRefs);
        if (table.dictLookup("P2", &p2)->isDict()) {
          delete sortTables;
          sortTables = new SortedLayoutTables(n);
          done = sortTables->readGeometry(p2.getDict());
        }
      }
    }
  }
  if (!done) {
    sortedLayout = 0;
    xref->clearSortedLayout();
    return 0;
  }
  return 1;
}

int Catalog::isPageCropped(int n) {
  if (n < 1 || n > numPages) {
    return 0;
  }
  if (sortTables && sortTables->hasCropBoxes() && sortTables->isKnown(n)) {
    return sortTables->getCropBox(n) != nullptr;
  }
  Page *page = getPage(n);
  return page ? page->isCropped() : 0;
}

PDFRectangle *Catalog::getPageCropBox(int n) {
  if (n < 1 || n > numPages) {
    return nullptr;
  }
  if (sortTables && sortTables->isKnown(n)) {
    if (sortTables->hasCropBoxes() && sortTables->getCropBox(n)) {
      return sortTables->getCropBox(n);
    }
    if (sortTables->hasMediaBoxes()) {
      return sortTables->getMediaBox(n);
    }
  }
  Page *page = getPage(n);
  return page ? page->getCropBox() : resetDefaultBox();
}

PDFRectangle *Catalog::getPageMediaBox(int n) {
  if (n < 1 || n > numPages) {
    return nullptr;
  }
  if (sortTables && sortTables->hasMediaBoxes() && sortTables->isKnown(n)) {
    return sortTables->getMediaBox(n);
  }
  Page *page = getPage(n);
  return page ? page->getMediaBox() : resetDefaultBox();
}

int Catalog::getPageRotate(int n) {
  if (n < 1 || n > numPages) {
    return 0;
  }
  if (sortTables && sortTables->hasRotations() && sortTables->isKnown(n)) {
    return sortTables->getRotate(n);
  }
  Page *page = getPage(n);
  return page ? page->getRotate() : 0;
}

PDFRectangle *Catalog::resetDefaultBox() {
  defaultBox = PDFRectangle(0, 0, 612, 792);
  return &defaultBox;
}

//------------------------------------------------------------------------
// Catalog: metadata and counting
//------------------------------------------------------------------------

GString *Catalog::readMetadata() {
  if (!metadata.isStream()) {
    return nullptr;
  }
  Object subtype;
  if (Dict *dict = metadata.streamGetDict()) {
    dict->lookup("Subtype", &subtype);
  }
  if (!subtype.isName("XML")) {
    error(errSyntaxWarning, -1, "Unknown Metadata type: '{0:s}'", subtype.isName() ? subtype.getName() : "???");
  }
  GString *s = new GString();
  metadata.streamReset();
  int c;
  while ((c = metadata.streamGetChar()) != EOF) {
    if (s->getLength() >= maxMetadataLength) {
      error(errSyntaxError, -1, "Metadata stream is too large");
      delete s;
      s = nullptr;
      break;
    }
    s->append(static_cast<char>(c));
  }
  metadata.streamClose();
  return s;
}

void Catalog::reloadMetadata() {
  Object catDict;
  metadata.initNull();
  if (fetchCatalogDict(&catDict)->isDict()) {
    catDict.dictLookup("Metadata", &metadata);
  }
}

// Counts with a set of visited object numbers, so a /Kids cycle or a kid
// listed twice ends the count instead of running forever; an explicit stack
// keeps a deep tree off the call stack.
int Catalog::countPageTree(Object *obj) {
  if (!obj->isDict()) {
    return 0;
  }
  std::vector<Object> stack;
  stack.emplace_back();
  obj->copy(&stack.back());
  std::unordered_set<int> visited;
  long long total = 0;
  while (!stack.empty()) {
    Object node = std::move(stack.back());
    stack.pop_back();
    Object kids;
    if (!node.dictLookup("Kids", &kids)->isArray()) {
      if (++total >= INT_MAX) {
        error(errSyntaxError, -1, "Page tree contains too many pages");
        return INT_MAX;
      }
      continue;
    }
    for (int i = kids.arrayGetLength() - 1; i >= 0; --i) {
      Object elem, kid;
      kids.arrayGetNF(i, &elem);
      if (isRefLike(elem) && !visited.insert(refOf(elem).num).second) {
        error(errSyntaxError, -1, "Loop in Pages tree");
        continue;
      }
      if (elem.fetch(xref, &kid)->isDict()) {
        stack.push_back(std::move(kid));
      }
    }
  }
  return static_cast<int>(total);
}
