/*
 * Finds or counts the keys of a name tree by position, and supports quick lookup in a flat /Names
 * array. EnumNameTree() runs a recursive walk whose counter, hit and visited set are shared by its
 * levels. NameArrayIsOrdered() establishes what NameArrayLowerBound() relies on, and
 * OrderedNamesMemo spares repeating that check.
 */
#include "facade/DiDAZNameTree.h"

#include <unordered_set>

#include "pdf/core/Array.h"
#include "pdf/doc/ObjRef.h"
#include "text/WideString.h"

namespace {

// Real name trees are a few levels deep.
constexpr int maxNameTreeDepth = 100;

long long refKey(Ref r) { return (static_cast<long long>(r.num) << 32) ^ static_cast<unsigned int>(r.gen); }

struct Walk {
  Walk(XRef *xrefA, int indexA, NameTreeHit *hitA) : xref(xrefA), index(indexA), hit(hitA) {}
  XRef *xref;
  int index;
  NameTreeHit *hit;
  int count = 0;
  bool found = false;
  std::unordered_set<long long> seen;

  void node(const Object &nodeNF, int depth) {
    if (depth > maxNameTreeDepth) return;
    // Just nodes named by a reference or writer object can be recognised again; for direct ones
    // the depth limit ends the branch.
    if (isRefLike(nodeNF) && !seen.insert(refKey(refOf(nodeNF))).second) return;
    Object dict;
    if (!nodeNF.fetch(xref, &dict)->isDict()) return;
    Object names;
    if (dict.dictLookup("Names", &names)->isArray()) {
      for (int i = 0; i < names.arrayGetLength(); i += 2) {
        Object key;
        // A pair without a string key is passed over uncounted, so a key's number can differ from
        // i / 2.
        if (!names.arrayGet(i, &key)->isString()) continue;
        if (count == index) {
          found = true;
          if (hit) {
            hit->leaf = std::move(dict);
            hit->pos = i;
          }
          return;
        }
        ++count;
      }
      // A node with a /Names array counts as a leaf, and its /Kids are not looked at.
      return;
    }
    Object kids;
    if (!dict.dictLookup("Kids", &kids)->isArray()) return;
    for (int i = 0; i < kids.arrayGetLength() && !found; ++i) {
      Object kid;
      // The kid is passed unresolved, as the visited check needs its reference.
      node(*kids.arrayGetNF(i, &kid), depth + 1);
    }
  }
};

} // namespace

int EnumNameTree(XRef *xref, const Object &root, int index, NameTreeHit *hit) {
  if (hit) {
    hit->leaf.initNull();
    hit->pos = -1;
  }
  Walk w(xref, index, hit);
  w.node(root, 0);
  return w.count;
}

bool NameArrayIsOrdered(const Array *names) {
  if (names->getLength() % 2 != 0) return false;
  const GString *previous = nullptr;
  for (int i = 0; i < names->getLength(); i += 2) {
    // Elements are looked at unresolved, so a key stored as a reference makes the array unordered;
    // NameArrayLowerBound() can then call getString() unchecked.
    const Object *key = names->peekNF(i);
    if (!key->isString()) return false;
    if (previous && ComparePDFStrs(previous, key->getString()) > 0) return false;
    previous = key->getString();
  }
  return true;
}

int NameArrayLowerBound(const Array *names, const wchar_t *key, int first, int end) {
  // Pairs below first are less than key, those from end on are not. For c in a, c, c, e the range
  // 0 to 4 shrinks to 0 to 2, 0 to 1, then 1 to 1: the first c.
  while (first < end) {
    const int mid = first + (end - first) / 2;
    if (ComparePDFStr(key, names->peekNF(2 * mid)->getString()) > 0) {
      first = mid + 1;
    } else {
      end = mid;
    }
  }
  return first;
}

bool OrderedNamesMemo::covers(const Object &namesNF) const {
  return held.isArray() && namesNF.isArray() && namesNF.getArray() == held.getArray() &&
         namesNF.arrayGetLength() == length;
}

void OrderedNamesMemo::remember(const Object &namesNF) {
  forget();
  if (!namesNF.isArray()) return;
  namesNF.copy(&held);
  length = namesNF.arrayGetLength();
}

void OrderedNamesMemo::forget() {
  held.free();
  length = -1;
}
