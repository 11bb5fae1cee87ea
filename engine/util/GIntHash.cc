/*
 * Maps ints to pointers through an array of linked chains. Searches share find, which hands back
 * the link to the matching node so that remove can cut it out directly, while new entries go
 * through add, which enlarges the table when entries reach the number of buckets. Iterators point
 * into the chains, so the table must stay unchanged while one is in use.
 */
#include "util/GIntHash.h"

#include "util/gmem.h"

struct GIntHashBucket {
  int key;
  void *val;
  GIntHashBucket *next;
};

struct GIntHashIter {
  int h;
  GIntHashBucket *p;
};

GIntHash::GIntHash() : size(7), len(0) {
  tab = static_cast<GIntHashBucket **>(gmallocn(size, sizeof(GIntHashBucket *)));
  for (int h = 0; h < size; ++h) tab[h] = nullptr;
}

GIntHash::~GIntHash() {
  for (int h = 0; h < size; ++h) {
    while (tab[h]) {
      GIntHashBucket *p = tab[h];
      tab[h] = p->next;
      delete p;
    }
  }
  gfree(tab);
}

// Mixes the four key bytes from lowest to highest, on an unsigned copy so that negative keys work
// too. Key 256 has the bytes 0, 1, 0, 0, giving 17 * 17 = 289 and so bucket 2 of 7.
unsigned int GIntHash::hash(int key) const {
  unsigned int k = static_cast<unsigned int>(key);
  unsigned int h = 0;
  for (int i = 0; i < 4; ++i) {
    h = 17 * h + ((k >> (8 * i)) & 0xff);
  }
  return h % static_cast<unsigned int>(size);
}

GIntHashBucket **GIntHash::find(int key) {
  for (GIntHashBucket **pp = &tab[hash(key)]; *pp; pp = &(*pp)->next) {
    if ((*pp)->key == key) return pp;
  }
  return nullptr;
}

void GIntHash::expand() {
  int oldSize = size;
  GIntHashBucket **oldTab = tab;
  if (size > (0x7fffffff - 1) / 2) {
    gMemError("Bogus memory allocation size");
  }
  size = 2 * size + 1;
  tab = static_cast<GIntHashBucket **>(gmallocn(size, sizeof(GIntHashBucket *)));
  for (int h = 0; h < size; ++h) tab[h] = nullptr;
  for (int i = 0; i < oldSize; ++i) {
    while (oldTab[i]) {
      GIntHashBucket *p = oldTab[i];
      oldTab[i] = p->next;
      // hash reads size, which must already hold the new count here.
      unsigned int h = hash(p->key);
      p->next = tab[h];
      tab[h] = p;
    }
  }
  gfree(oldTab);
}

void GIntHash::add(int key, void *val) {
  if (len >= size) expand();
  GIntHashBucket *p = new GIntHashBucket{key, val, nullptr};
  // Computed after any growth, as an index for the old size would file the node in the wrong
  // chain.
  unsigned int h = hash(key);
  p->next = tab[h];
  tab[h] = p;
  ++len;
}

void GIntHash::replace(int key, void *val) {
  if (GIntHashBucket **pp = find(key)) {
    (*pp)->val = val;
  } else {
    add(key, val);
  }
}

void *GIntHash::lookup(int key) {
  GIntHashBucket **pp = find(key);
  return pp ? (*pp)->val : nullptr;
}

void *GIntHash::remove(int key) {
  GIntHashBucket **pp = find(key);
  if (!pp) return nullptr;
  GIntHashBucket *p = *pp;
  void *val = p->val;
  *pp = p->next;
  delete p;
  --len;
  return val;
}

void GIntHash::startIter(GIntHashIter **iter) { *iter = new GIntHashIter{-1, nullptr}; }

bool GIntHash::getNext(GIntHashIter **iter, int *key, void **val) {
  if (!*iter) return false;
  if ((*iter)->p) (*iter)->p = (*iter)->p->next;
  while (!(*iter)->p) {
    // At the end the iterator is freed and the caller's pointer nulled, so a further call returns
    // false.
    if (++(*iter)->h == size) {
      delete *iter;
      *iter = nullptr;
      return false;
    }
    (*iter)->p = tab[(*iter)->h];
  }
  *key = (*iter)->p->key;
  *val = (*iter)->p->val;
  return true;
}

void GIntHash::killIter(GIntHashIter **iter) {
  delete *iter;
  *iter = nullptr;
}
