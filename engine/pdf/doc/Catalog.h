// The root structure of one open document: the catalog dictionary, the
// table of pages (its references and inherited attributes read whole at
// opening, each Page made when first asked for; or page by page through a
// cache of page-tree nodes), the catalog-level objects other structures
// start from, and the sorted-layout page geometry. The catalog is the only
// owner of the Page objects.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/core/Object.h"
#include "pdf/core/PDFRectangle.h"

class EmbeddedFile;
class GString;
class LinkDest;
class PageLabel;
class PDFDoc;
class Page;
class PageAttrs;
class SortedLayoutTables;
class XRef;

// One node of the walked page tree.
struct PageTreeNode {
  PageTreeNode(Ref refA, int countA, PageTreeNode *parentA);
  ~PageTreeNode();
  PageTreeNode(const PageTreeNode &) = delete;
  PageTreeNode &operator=(const PageTreeNode &) = delete;

  Ref ref;                          // the node's object
  Object refObj;                    // the reference as stored (either kind)
  int count;                        // pages below the node; 1 for a page
  PageTreeNode *parent;             // not owned; nullptr for the root
  bool expanded;                    // kids read (an intermediate node)
  std::vector<PageTreeNode *> kids; // owned
  PageAttrs *attrs;                 // inherited attributes of an expanded node, owned
};

class Catalog {
public:
  explicit Catalog(PDFDoc *docA);
  ~Catalog();

  Catalog(const Catalog &) = delete;
  Catalog &operator=(const Catalog &) = delete;

  int isOk() const { return ok; }
  int getNumPages() const { return numPages; }

  // Page n (1 to the page count), made first when it is not made yet;
  // nullptr outside that range or when the page cannot be had now.
  Page *getPage(int n);
  // Reference of page n; {-1, -1} while unknown; nullptr outside the range.
  Ref *getPageRef(int n);
  // The page number of the page object (num, gen); 0 when it is no page.
  int findPage(int num, int gen);
  void doneWithPage(int) {}

  // Page n's slot as it is, without loading (nullptr when empty or out of
  // range). Callers that must not trigger a load hold getPageMutex().
  Page *peekPage(int n);
  std::recursive_mutex *getPageMutex() { return &pageMutex; }

  // Page-table changes by the writer; the document tree already has its new
  // shape when these are called, and the document lock is held.
  void insertPage(int n, int num, int gen);
  void removePage(int n);
  void resetPageTree();

  // Sorted-layout page geometry, falling back to the page's attributes.
  int readSortInfo(int n);
  int isPageCropped(int n);
  PDFRectangle *getPageCropBox(int n);
  PDFRectangle *getPageMediaBox(int n);
  int getPageRotate(int n);

  // A new string with the metadata stream's bytes; nullptr when /Metadata is
  // no stream.
  GString *readMetadata();
  void reloadMetadata();

  // Pages below a page-tree node object (fetched).
  int countPageTree(Object *obj);

  GString *getBaseURI() { return baseURI; }
  Object *getDests() { return &dests; }
  Object *getDestNameTree() { return &nameTree; }
  Object *getMetadata() { return &metadata; }
  Object *getStructTreeRoot() { return &structTreeRoot; }
  Object *getOutline() { return &outline; }
  Object *getAcroForm() { return &acroForm; }
  Object *getThreads() { return &threads; }
  Object *getOCProperties() { return &ocProperties; }

  int isSortedLayout() const { return sortedLayout; }
  int isProgressive() const { return progressive; }

  // Page labels (read with the catalog).
  int hasPageLabel() const { return !pageLabels.empty(); }
  // The range that governs page n: the last in list order starting below n.
  PageLabel *findPageLabel(int n);
  // Writes page n's label (see PageLabel::getPageLabel); 0 without a range.
  int getPageLabel(int n, wchar_t *buf, int size);
  // The page (1 to the page count) that has the label; below 1 when no page
  // has it, 0 without labels.
  int getPageNum(const wchar_t *label);
  int getNumPageLabels() const { return static_cast<int>(pageLabels.size()); }

  // A new destination for a named destination; nullptr when the name is
  // unknown or its value bad. The caller deletes it.
  LinkDest *findDest(GString *name);
  // Looks name up in a name-tree node; result is the value or null.
  void findDestInTree(Object *tree, GString *name, Object *result);

  // Attachments: the /EmbeddedFiles name tree, then those that
  // readFileAttachmentAnnots adds.
  int getNumEmbeddedFiles() const { return static_cast<int>(embeddedFiles.size()); }
  // PDF text strings as stored; nullptr outside the list (or no description).
  GString *getEmbeddedFileName(int i);
  GString *getEmbeddedFileDesc(int i);
  // Fetches attachment i's stream into obj and returns obj; nullptr (obj
  // freed) when it is no stream or i is outside the list.
  Object *getEmbeddedFileStreamObj(int i, Object *obj);
  // Adds the attachments of FileAttachment annotations below a page-tree
  // node (a reference or a direct object). visited holds one byte per
  // object number below nVisited; objects beyond it (writer objects) are
  // remembered for the one walk instead.
  void readFileAttachmentAnnots(Object *pageNode, char *visited, int nVisited);

private:
  void readPageLabels(Dict *catDict);
  int parsePageLabels(Object *node, int depth, std::unordered_set<long long> *seen);
  void indexPageLabels();
  void findDestInTree2(Object *tree, GString *name, Object *result, int depth, std::unordered_set<long long> *seen);
  void readEmbeddedFileList(Dict *catDict);
  void readEmbeddedFileTree(Object *node, int depth, std::unordered_set<long long> *seen);
  void readEmbeddedFile(Object *spec, Object *key);
  void readFileAttachmentAnnots2(Object *pageNode, char *visited, int nVisited, int depth,
                                 std::unordered_set<long long> *beyond);

  Object *fetchCatalogDict(Object *obj);
  int readPageTree(Dict *catDict);
  int readPagesEager(Object *pagesRef);
  bool growTables(int minSize);
  void loadPage(int n);
  void loadPage2(int n, PageTreeNode *node);
  int requestPage(int n);
  // The byte range of page n in the sorted layout; false when there is
  // nothing to ask for.
  bool sortedPageRange(int n, long *from, long *to);
  // Makes page n from its reference: a page the opening walk classified
  // inherits from the node it was found under (and stands as an empty page
  // when it cannot be read now); one of the sorted-layout table from its
  // /Parent chain, false (slot untouched) when the reference is no page of
  // this tree.
  bool loadPageByRef(int n);
  // The attributes a page inherits from the page-tree node node; nullptr
  // when node's /Parent chain does not reach the root.
  PageAttrs *sortedNodeAttrs(Ref node);
  // Puts a new page n made from its dictionary in its slot (an empty page
  // when the dictionary's entries are damaged).
  void makePage(int n, Dict *pageDict, PageAttrs *inherited);
  void dropNodeCaches();
  // Reads a node's kids, or makes the page when it has none; 1 for an
  // intermediate node, 0 when a page was made (or the slot filled with an
  // empty page), -1 on failure (reported) with nothing put in slot.
  int expandNode(PageTreeNode *node, int n, bool *badKid);
  void putEmptyPage(int n);
  int findPageUpward(int num, int gen);
  int findRefInTable(Ref r);
  PDFRectangle *resetDefaultBox();

  PDFDoc *doc;
  XRef *xref;
  PageTreeNode *pagesRoot;
  Page **pages;
  Ref *pageRefs;
  // Per page: the index in walkNodeAttrs of the node the opening walk found
  // it under, pageOfWalkRoot when the tree's root is the page, or
  // pageNotWalked.
  int *pageNodes;
  static constexpr int pageOfWalkRoot = -1;
  static constexpr int pageNotWalked = -2;
  // Inherited attributes of the nodes of the opening walk, kept for the
  // pages made later; they hold what the tree held at opening, as the
  // pages made then did.
  std::vector<std::unique_ptr<PageAttrs>> walkNodeAttrs;
  int numPages;
  int pagesSize;
  Object dests;
  Object nameTree;
  GString *baseURI;
  Object metadata;
  Object structTreeRoot;
  Object outline;
  Object acroForm;
  Object threads;
  Object ocProperties;
  int ok;
  SortedLayoutTables *sortTables;
  int sortedLayout;
  int progressive;
  // Answered for a page that cannot be had now (progressive mode only).
  PDFRectangle defaultBox;
  // Lock order: the document lock (PDFDoc::Lock, XRef::lock) before this
  // one, never the other way. getPage is called with and without the
  // document lock held, and that lock is not recursive, so a page is made
  // under this lock alone: its fetches need no document lock (the table
  // guards its parser and object streams itself).
  std::recursive_mutex pageMutex;
  // Inherited attributes of the page-tree nodes above pages made from the
  // sorted-layout table, by reference; dropped with the node cache.
  std::unordered_map<long long, std::unique_ptr<PageAttrs>> sortedNodeAttrCache;
  std::vector<std::unique_ptr<PageLabel>> pageLabels;
  // Label ranges sorted by first page, with the highest list index among
  // each prefix of that order: findPageLabel is a binary search.
  std::vector<int> labelStarts;
  std::vector<int> labelLastIndex;
  std::vector<std::unique_ptr<EmbeddedFile>> embeddedFiles;
};
