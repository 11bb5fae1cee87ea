/*
 * Maps int keys to int values through an array of buckets, each a linked chain of nodes. add, find
 * and remove all pick the chain with hash, which depends on the current size, so a bucket number
 * is worthless once expand has run. Iteration keeps its place in a separate object that getNext
 * advances and finally deletes.
 */
#include "diDAZWriter/TTSubset/IHashMap.h"

#include "util/gmem.h"

struct IHashMapNode {
  int key;
  int val;
  IHashMapNode *next;
};

namespace {

// With the 2n + 1 growth in expand the table goes through 7, 15, 31 and so on, which stay odd.
constexpr int initialBuckets = 7;

} // namespace

IHashMap::IHashMap() : size(initialBuckets), len(0) {
  tab = static_cast<IHashMapNode **>(gmallocn(size, sizeof(IHashMapNode *)));
  for (int i = 0; i < size; ++i) tab[i] = nullptr;
}

IHashMap::~IHashMap() {
  for (int i = 0; i < size; ++i) {
    while (IHashMapNode *n = tab[i]) {
      tab[i] = n->next;
      delete n;
    }
  }
  gfree(tab);
}

// Mixes the four key bytes, lowest first, as h * 17 + byte. Unsigned arithmetic keeps the bucket
// from being negative for negative keys. Key 258 gives 2, 35, 595, 10115, and 10115 % 7 is bucket
// 0.
int IHashMap::hash(int key) const {
  const unsigned int k = static_cast<unsigned int>(key);
  unsigned int h = k & 0xff;
  for (int shift = 8; shift < 32; shift += 8) h = h * 17 + ((k >> shift) & 0xff);
  return static_cast<int>(h % static_cast<unsigned int>(size));
}

void IHashMap::expand() {
  const int oldSize = size;
  IHashMapNode **oldTab = tab;
  // 2n + 1 stays below INT_MAX for every table that fits in memory.
  size = 2 * size + 1;
  tab = static_cast<IHashMapNode **>(gmallocn(size, sizeof(IHashMapNode *)));
  for (int i = 0; i < size; ++i) tab[i] = nullptr;
  for (int i = 0; i < oldSize; ++i) {
    while (IHashMapNode *n = oldTab[i]) {
      oldTab[i] = n->next;
      // hash already uses the enlarged size, which is why size is set before the nodes move.
      const int b = hash(n->key);
      n->next = tab[b];
      tab[b] = n;
    }
  }
  gfree(oldTab);
}

void IHashMap::add(int key, int val) {
  if (len >= size) expand();
  // The bucket is worked out after any growth, since expand changes it. In a table of 7, the
  // eighth entry triggers growth to 15.
  const int b = hash(key);
  tab[b] = new IHashMapNode{key, val, tab[b]};
  ++len;
}

void IHashMap::replace(int key, int val) {
  int b;
  if (IHashMapNode *n = find(key, &b)) {
    n->val = val;
  } else {
    add(key, val);
  }
}

int IHashMap::lookup(int key, int *val) {
  int b;
  IHashMapNode *n = find(key, &b);
  if (!n) return 0;
  if (val) *val = n->val;
  return 1;
}

IHashMapNode *IHashMap::find(int key, int *bucket) {
  const int b = hash(key);
  // The bucket is reported even when the key is absent.
  if (bucket) *bucket = b;
  for (IHashMapNode *n = tab[b]; n; n = n->next) {
    if (n->key == key) return n;
  }
  return nullptr;
}

int IHashMap::remove(int key) {
  const int b = hash(key);
  // Walking the links rather than the nodes lets the first node of a chain be removed like any
  // other, without a separate case.
  for (IHashMapNode **p = &tab[b]; *p; p = &(*p)->next) {
    if ((*p)->key != key) continue;
    IHashMapNode *n = *p;
    *p = n->next;
    const int val = n->val;
    delete n;
    --len;
    return val;
  }
  return 0;
}

// The caller owns the iterator. A loop that stops before getNext returns 0 must call killIter to
// release it.
void IHashMap::startIter(IHashMapIter **iter) { *iter = new IHashMapIter{-1, nullptr}; }

int IHashMap::getNext(IHashMapIter **iter, int *key, int *val) {
  if (!*iter) return 0;
  IHashMapIter *it = *iter;
  // The step reads the node returned last, so that entry must not be removed between calls. Adding
  // may rehash the table and upset the iterator's place in it.
  if (it->node) it->node = it->node->next;
  while (!it->node) {
    if (++it->bucket >= size) {
      killIter(iter);
      return 0;
    }
    it->node = tab[it->bucket];
  }
  *key = it->node->key;
  *val = it->node->val;
  return 1;
}

void IHashMap::killIter(IHashMapIter **iter) {
  delete *iter;
  *iter = nullptr;
}
