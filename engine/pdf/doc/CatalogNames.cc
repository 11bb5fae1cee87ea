// The catalog's lookups over its number and name trees: page labels,
// named destinations and embedded files. The trees are walked with a set of
// the nodes seen and a depth bound, so a /Kids cycle or an absurdly deep
// tree in a damaged file ends the walk.
#include <algorithm>
#include <numeric>

#include "pdf/action/LinkAction.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/EmbeddedFile.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PageLabel.h"
#include "pdf/doc/XRef.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

// Real number and name trees are a few levels deep.
constexpr int maxTreeDepth = 100;
// Page trees are deeper in some files, but not by this much.
constexpr int maxPageTreeDepth = 1000;

// The object number fills the high 32 bits and the generation the low 32, so two references share
// a key only when both parts agree. For {12, 0} the key is 12 * 2^32 = 51539607552. The unsigned
// cast keeps a negative generation from spreading its sign into the high half.
long long refKey(Ref r) { return (static_cast<long long>(r.num) << 32) ^ static_cast<unsigned int>(r.gen); }

// Fetches element i of a /Kids array into kid; false when it is a node seen
// before (or the tree is too deep) and must be skipped.
bool fetchKid(Object *kids, int i, Object *kid, int depth, std::unordered_set<long long> *seen) {
  // Tested before the reference is recorded, so a node refused for its depth is not marked as
  // seen.
  if (depth >= maxTreeDepth) return false;
  Object kidNF;
  kids->arrayGetNF(i, &kidNF);
  // The unresolved element is needed here, because arrayGet gives the object and loses its
  // identity. A kid stored directly has no reference to record, so the depth bound alone limits
  // nesting of that kind.
  if (isRefLike(kidNF) && !seen->insert(refKey(refOf(kidNF))).second) return false;
  kids->arrayGet(i, kid);
  return true;
}

} // namespace

//------------------------------------------------------------------------
// Page labels
//------------------------------------------------------------------------

void Catalog::readPageLabels(Dict *catDict) {
  Object labels, labelsNF;
  if (!catDict->lookup("PageLabels", &labels)->isDict()) return;
  std::unordered_set<long long> seen;
  // The root's own reference goes in first, so a kid that points back to the root is refused at
  // once.
  if (isRefLike(*catDict->lookupNF("PageLabels", &labelsNF))) seen.insert(refKey(refOf(labelsNF)));
  parsePageLabels(&labels, 0, &seen);
  indexPageLabels();
}

// Appends the ranges of the kids before those of the node itself, and reads both when a node has
// both. The resulting list order matters: findPageLabel lets the later range win. Returns the
// number of ranges added by the whole subtree.
int Catalog::parsePageLabels(Object *node, int depth, std::unordered_set<long long> *seen) {
  int added = 0;
  Object kids;
  if (node->dictLookup("Kids", &kids)->isArray()) {
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
      Object kid;
      if (fetchKid(&kids, i, &kid, depth, seen) && kid.isDict()) added += parsePageLabels(&kid, depth + 1, seen);
    }
  }
  Object nums;
  if (node->dictLookup("Nums", &nums)->isArray()) {
    for (int i = 0; i + 1 < nums.arrayGetLength(); i += 2) {
      Object key, value;
      // A malformed pair ends this node's list; the pairs before it stay. The loop bound drops a
      // key without a value at the end.
      if (!nums.arrayGet(i, &key)->isInt() || !nums.arrayGet(i + 1, &value)->isDict()) break;
      pageLabels.push_back(std::make_unique<PageLabel>(key.getInt(), &value));
      ++added;
    }
  }
  return added;
}

// Must run after the list is complete, since it stores list positions. With starts 0, 10, 4 in
// list order, the sorted order is 0, 2, 1, which gives labelStarts {0, 4, 10} and labelLastIndex
// {0, 2, 2}.
void Catalog::indexPageLabels() {
  std::vector<int> order(pageLabels.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [this](int a, int b) { return pageLabels[a]->getStart() < pageLabels[b]->getStart(); });
  labelStarts.clear();
  labelLastIndex.clear();
  int maxIndex = -1;
  for (int i : order) {
    // A running maximum, so that one lookup tells the latest list entry among all ranges starting
    // at or before this one.
    maxIndex = std::max(maxIndex, i);
    labelStarts.push_back(pageLabels[i]->getStart());
    labelLastIndex.push_back(maxIndex);
  }
}

PageLabel *Catalog::findPageLabel(int n) {
  // Ranges whose first page index lies below n; the last of them in list order.
  auto end = std::lower_bound(labelStarts.begin(), labelStarts.end(), n);
  // Also covers an empty index. Otherwise the entry before end closes the prefix of starts below
  // n: with starts {0, 4, 10} and last indexes {0, 2, 2}, page 4 gets range 0, while pages 5 and
  // 11 both get range 2.
  if (end == labelStarts.begin()) return nullptr;
  return pageLabels[labelLastIndex[static_cast<size_t>(end - labelStarts.begin() - 1)]].get();
}

int Catalog::getPageLabel(int n, wchar_t *buf, int size) {
  PageLabel *label = findPageLabel(n);
  return label ? label->getPageLabel(n, buf, size) : 0;
}

// A range may give a number for a label that no page of the document has;
// only a page of the document answers.
int Catalog::getPageNum(const wchar_t *label) {
  if (pageLabels.empty()) return 0;
  if (!label) return -1;
  int last = -1;
  // Ranges that have a numbering style are asked in the first pass and those with pageLabelNone in
  // the second, so a styled range wins when both could answer.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto &pl : pageLabels) {
      if ((pl->getStyle() == pageLabelNone) != (pass == 1)) continue;
      last = pl->getPageNum(label);
      // An answer beyond the page count does not end the search, as another range may still hold a
      // page with this label.
      if (last >= 1 && last <= numPages) return last;
    }
  }
  // Keeps the last range's own failure value when it is below 1. A number past the end, such as 14
  // in a document of 10 pages, becomes -1 so that callers never take it for a page.
  return last < 1 ? last : -1;
}

//------------------------------------------------------------------------
// Named destinations
//------------------------------------------------------------------------

LinkDest *Catalog::findDest(GString *name) {
  Object obj;
  if (dests.isDict()) dests.dictLookup(name->getCString(), &obj);
  // The destination dictionary takes precedence. The object is still none when there was no
  // dictionary to ask, and null when the dictionary lacks the name; both lead on to the name tree.
  if (obj.isNone() || obj.isNull()) {
    if (!nameTree.isDict()) return nullptr;
    findDestInTree(&nameTree, name, &obj);
    if (obj.isNull()) return nullptr;
  }
  Object arr;
  if (obj.isArray()) {
    arr = std::move(obj);
  } else if (obj.isDict() && obj.dictLookup("D", &arr)->isArray()) {
    // the /D array stands for the dictionary
  } else {
    error(errSyntaxWarning, -1, "Bad named destination value");
    return nullptr;
  }
  LinkDest *dest = new LinkDest(arr.getArray());
  // An array that LinkDest rejects is treated like an unknown name, so callers have only nullptr
  // to test.
  if (!dest->isOk()) {
    delete dest;
    return nullptr;
  }
  return dest;
}

void Catalog::findDestInTree(Object *tree, GString *name, Object *result) {
  // Each lookup starts with a fresh set, because the nodes seen by one search must stay reachable
  // for the next. The root arrives already fetched and is not recorded, so a kid that points to it
  // can cause one more visit.
  std::unordered_set<long long> seen;
  findDestInTree2(tree, name, result, 0, &seen);
}

void Catalog::findDestInTree2(Object *tree, GString *name, Object *result, int depth,
                              std::unordered_set<long long> *seen) {
  // Null stands for "not found", and every return below relies on this reset, including the one
  // for a node that is no dictionary.
  result->initNull();
  if (!tree->isDict()) return;
  Object names;
  if (tree->dictLookup("Names", &names)->isArray()) {
    // Compares the keys one by one and does not use /Limits, so a tree whose keys are out of order
    // is still searched in full.
    for (int i = 0; i + 1 < names.arrayGetLength(); i += 2) {
      Object key;
      if (names.arrayGet(i, &key)->isString() && !key.getString()->cmp(name)) {
        names.arrayGet(i + 1, result);
        return;
      }
    }
    // A node with /Names counts as a leaf, and its /Kids are not looked at.
    return;
  }
  Object kids;
  if (!tree->dictLookup("Kids", &kids)->isArray()) return;
  for (int i = 0; i < kids.arrayGetLength(); ++i) {
    Object kid;
    if (!fetchKid(&kids, i, &kid, depth, seen) || !kid.isDict()) continue;
    findDestInTree2(&kid, name, result, depth + 1, seen);
    // Stops at the first value that is not null; an entry whose value is null lets the search go
    // on in the next kid.
    if (!result->isNull()) return;
  }
}

//------------------------------------------------------------------------
// Embedded files
//------------------------------------------------------------------------

void Catalog::readEmbeddedFileList(Dict *catDict) {
  Object names, files, filesNF;
  if (!catDict->lookup("Names", &names)->isDict() || !names.dictLookup("EmbeddedFiles", &files)->isDict()) return;
  std::unordered_set<long long> seen;
  if (isRefLike(*names.dictLookupNF("EmbeddedFiles", &filesNF))) seen.insert(refKey(refOf(filesNF)));
  readEmbeddedFileTree(&files, 0, &seen);
}

// Here /Kids decides: a node that has the array is taken as intermediate and its own /Names are
// passed over. Attachments keep the order of the walk, which is the order of their indexes.
void Catalog::readEmbeddedFileTree(Object *node, int depth, std::unordered_set<long long> *seen) {
  Object kids;
  if (node->dictLookup("Kids", &kids)->isArray()) {
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
      Object kid;
      if (fetchKid(&kids, i, &kid, depth, seen) && kid.isDict()) readEmbeddedFileTree(&kid, depth + 1, seen);
    }
    return;
  }
  Object names;
  if (!node->dictLookup("Names", &names)->isArray()) return;
  for (int i = 0; i + 1 < names.arrayGetLength(); i += 2) {
    Object key, value;
    names.arrayGet(i, &key);
    names.arrayGet(i + 1, &value);
    // A bad value is dropped by readEmbeddedFile alone, and the remaining pairs are still read.
    readEmbeddedFile(&value, &key);
  }
}

// The name comes from /UF, then /F, then the key, which is the tree key or an annotation's
// /Contents. A specification without an embedded stream reference adds nothing to the list.
void Catalog::readEmbeddedFile(Object *spec, Object *key) {
  if (!spec->isDict()) return;
  // These must outlive the choice of name below, which only borrows a string from one of them
  // until it is copied.
  Object uf, f, desc, ef, stream;
  GString *name;
  if (spec->dictLookup("UF", &uf)->isString()) {
    name = uf.getString();
  } else if (spec->dictLookup("F", &f)->isString()) {
    name = f.getString();
  } else if (key && key->isString()) {
    name = key->getString();
  } else {
    name = nullptr;
  }
  // The stream reference is kept unresolved, so listing attachments does not fetch their streams.
  if (!spec->dictLookup("EF", &ef)->isDict() || !isRefLike(*ef.dictLookupNF("F", &stream))) return;
  spec->dictLookup("Desc", &desc);
  // Copies are handed over because EmbeddedFile deletes its strings, while the originals belong to
  // the objects here.
  embeddedFiles.push_back(std::make_unique<EmbeddedFile>(
      name ? name->copy() : new GString("?"), desc.isString() ? desc.getString()->copy() : nullptr, &stream));
}

void Catalog::readFileAttachmentAnnots(Object *pageNode, char *visited, int nVisited) {
  std::unordered_set<long long> beyond;
  readFileAttachmentAnnots2(pageNode, visited, nVisited, 0, &beyond);
}

void Catalog::readFileAttachmentAnnots2(Object *pageNode, char *visited, int nVisited, int depth,
                                        std::unordered_set<long long> *beyond) {
  if (depth >= maxPageTreeDepth) return;
  if (isRefLike(*pageNode)) {
    Ref r = refOf(*pageNode);
    // Writer objects are numbered beyond the table the array was sized for;
    // those are remembered for this walk only.
    if (visited && r.num >= 0 && r.num < nVisited) {
      // The marks stay in the caller's array, so later calls with the same array skip these nodes
      // as well.
      if (visited[r.num]) return;
      visited[r.num] = 1;
    } else if (!beyond->insert(refKey(r)).second) {
      return;
    }
  }
  Object node;
  if (!pageNode->fetch(xref, &node)->isDict()) return;
  Object kids;
  if (node.dictLookup("Kids", &kids)->isArray()) {
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
      Object kid;
      // Taken unresolved, so that the next level can see the reference and mark it.
      kids.arrayGetNF(i, &kid);
      readFileAttachmentAnnots2(&kid, visited, nVisited, depth + 1, beyond);
    }
    return;
  }
  Object annots;
  if (!node.dictLookup("Annots", &annots)->isArray()) return;
  for (int i = 0; i < annots.arrayGetLength(); ++i) {
    Object annot, subtype, fs;
    if (!annots.arrayGet(i, &annot)->isDict() || !annot.dictLookup("Subtype", &subtype)->isName("FileAttachment")) {
      continue;
    }
    Object contents;
    annot.dictLookup("Contents", &contents);
    // The annotation's text serves as the name when the file specification has none.
    readEmbeddedFile(annot.dictLookup("FS", &fs), &contents);
  }
}

GString *Catalog::getEmbeddedFileName(int i) {
  return i >= 0 && i < getNumEmbeddedFiles() ? embeddedFiles[static_cast<size_t>(i)]->getName() : nullptr;
}

GString *Catalog::getEmbeddedFileDesc(int i) {
  return i >= 0 && i < getNumEmbeddedFiles() ? embeddedFiles[static_cast<size_t>(i)]->getDesc() : nullptr;
}

Object *Catalog::getEmbeddedFileStreamObj(int i, Object *obj) {
  if (i < 0 || i >= getNumEmbeddedFiles()) {
    obj->free();
    return nullptr;
  }
  embeddedFiles[static_cast<size_t>(i)]->getStreamRef()->fetch(xref, obj);
  // The type is checked only now, since the list was built from the reference alone.
  if (!obj->isStream()) {
    obj->free();
    return nullptr;
  }
  return obj;
}
