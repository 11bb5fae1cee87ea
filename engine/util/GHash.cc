/*
 * Implements a chained hash table in which lookup, replacement and removal go through find, which
 * returns the link that points at a matching node rather than the node itself. Callers can
 * therefore read, overwrite or unlink an entry without searching for its predecessor. Keys arrive
 * as a GString, a C string or counted bytes, and hashBytes gives equal bytes the same bucket in
 * each form. Insertion grows the table first once there are as many entries as buckets. Iterators
 * hold a bucket index and a node pointer, so entries must not be added or removed while one is in
 * use.
 */
#include "util/GHash.h"

#include <cstring>

#include "util/GString.h"
#include "util/gmem.h"

struct GHashBucket {
  GString *key;
  // Nothing records which member was stored, so a value must be read back in the form it was
  // added.
  union {
    void *p;
    int i;
  } val;
  GHashBucket *next;
};

// h is the bucket in progress and p the node last returned; -1 and null mean that the walk has not
// begun.
struct GHashIter {
  int h;
  GHashBucket *p;
};

// A key in one of its three forms, with its bytes and length.
struct GHash::Key {
  const char *bytes;
  int length;
  bool cString; // matched through GString::cmp(const char *)
};

namespace {

// Unsigned arithmetic lets h wrap on long keys, and the cast keeps bytes from 0x80 up from being
// sign-extended. For "ab" the result is 17 * 97 + 98 = 1747, which falls in bucket 4 of 7.
unsigned int hashBytes(const char *p, int n) {
  unsigned int h = 0;
  for (int i = 0; i < n; ++i) {
    h = 17 * h + static_cast<unsigned char>(p[i]);
  }
  return h;
}

} // namespace

// A size of zero or less becomes 7, as find takes hashes modulo size.
GHash::GHash(bool deleteKeysA, int sizeA) : deleteKeys(deleteKeysA), size(sizeA > 0 ? sizeA : 7), len(0) {
  tab = static_cast<GHashBucket **>(gmallocn(size, sizeof(GHashBucket *)));
  for (int h = 0; h < size; ++h) tab[h] = nullptr;
}

GHash::~GHash() {
  for (int h = 0; h < size; ++h) {
    while (tab[h]) {
      GHashBucket *p = tab[h];
      tab[h] = p->next;
      if (deleteKeys) delete p->key;
      delete p;
    }
  }
  gfree(tab);
}

GHashBucket **GHash::find(const Key &key) {
  unsigned int h = hashBytes(key.bytes, key.length) % static_cast<unsigned int>(size);
  for (GHashBucket **pp = &tab[h]; *pp; pp = &(*pp)->next) {
    GString *k = (*pp)->key;
    // A C string is compared up to its terminator, so it cannot match a stored key with a null
    // byte inside. The other forms compare the length first, then the raw bytes.
    bool match = key.cString ? k->cmp(key.bytes) == 0
                             : k->getLength() == key.length &&
                                   !memcmp(k->getCString(), key.bytes, static_cast<size_t>(key.length));
    if (match) return pp;
  }
  return nullptr;
}

GHashBucket *GHash::insertNode(GString *key) {
  // Growth has to come before hashing because the bucket index depends on size. With 7 buckets,
  // the eighth entry raises the count to 15.
  if (len >= size) expand();
  GHashBucket *p = new GHashBucket;
  p->key = key;
  p->val.p = nullptr;
  unsigned int h = hashBytes(key->getCString(), key->getLength()) % static_cast<unsigned int>(size);
  p->next = tab[h];
  tab[h] = p;
  ++len;
  return p;
}

// Relinks the existing nodes into a larger array, so keys and values stay where they are. Each
// index is worked out anew under the new size.
void GHash::expand() {
  int oldSize = size;
  GHashBucket **oldTab = tab;
  // Tested beforehand, since 2 * size + 1 could overflow an int.
  if (size > (0x7fffffff - 1) / 2) {
    gMemError("Bogus memory allocation size");
  }
  size = 2 * size + 1;
  tab = static_cast<GHashBucket **>(gmallocn(size, sizeof(GHashBucket *)));
  for (int h = 0; h < size; ++h) tab[h] = nullptr;
  for (int i = 0; i < oldSize; ++i) {
    while (oldTab[i]) {
      GHashBucket *p = oldTab[i];
      oldTab[i] = p->next;
      unsigned int h = hashBytes(p->key->getCString(), p->key->getLength()) % static_cast<unsigned int>(size);
      p->next = tab[h];
      tab[h] = p;
    }
  }
  gfree(oldTab);
}

void GHash::add(GString *key, void *val) { insertNode(key)->val.p = val; }

void GHash::add(GString *key, int val) { insertNode(key)->val.i = val; }

void GHash::replace(GString *key, void *val) {
  if (GHashBucket **pp = find({key->getCString(), key->getLength(), false})) {
    (*pp)->val.p = val;
    // The entry goes on using its stored key, so an owned key passed in would otherwise leak.
    if (deleteKeys) delete key;
  } else {
    add(key, val);
  }
}

void GHash::replace(GString *key, int val) {
  if (GHashBucket **pp = find({key->getCString(), key->getLength(), false})) {
    (*pp)->val.i = val;
    if (deleteKeys) delete key;
  } else {
    add(key, val);
  }
}

// Null can also be a stored value, so it does not prove that the key is absent.
void *GHash::lookup(GString *key) {
  GHashBucket **pp = find({key->getCString(), key->getLength(), false});
  return pp ? (*pp)->val.p : nullptr;
}

int GHash::lookupInt(GString *key) {
  GHashBucket **pp = find({key->getCString(), key->getLength(), false});
  return pp ? (*pp)->val.i : 0;
}

void *GHash::lookup(const char *key) {
  GHashBucket **pp = find({key, static_cast<int>(strlen(key)), true});
  return pp ? (*pp)->val.p : nullptr;
}

int GHash::lookupInt(const char *key) {
  GHashBucket **pp = find({key, static_cast<int>(strlen(key)), true});
  return pp ? (*pp)->val.i : 0;
}

void *GHash::lookup(const unsigned char *key, int n) {
  GHashBucket **pp = find({reinterpret_cast<const char *>(key), n, false});
  return pp ? (*pp)->val.p : nullptr;
}

int GHash::lookupInt(const unsigned char *key, int n) {
  GHashBucket **pp = find({reinterpret_cast<const char *>(key), n, false});
  return pp ? (*pp)->val.i : 0;
}

namespace {

// Unlinks the node at *pp and frees it (and its key when owned).
GHashBucket unlinkNode(GHashBucket **pp, bool deleteKeys) {
  GHashBucket *p = *pp;
  // The copy carries the value past the delete. Its key pointer must not be followed when keys are
  // owned.
  GHashBucket copy = *p;
  *pp = p->next;
  if (deleteKeys) delete p->key;
  delete p;
  return copy;
}

} // namespace

void *GHash::remove(GString *key) {
  GHashBucket **pp = find({key->getCString(), key->getLength(), false});
  if (!pp) return nullptr;
  --len;
  return unlinkNode(pp, deleteKeys).val.p;
}

int GHash::removeInt(GString *key) {
  GHashBucket **pp = find({key->getCString(), key->getLength(), false});
  if (!pp) return 0;
  --len;
  return unlinkNode(pp, deleteKeys).val.i;
}

void *GHash::remove(const char *key) {
  GHashBucket **pp = find({key, static_cast<int>(strlen(key)), true});
  if (!pp) return nullptr;
  --len;
  return unlinkNode(pp, deleteKeys).val.p;
}

int GHash::removeInt(const char *key) {
  GHashBucket **pp = find({key, static_cast<int>(strlen(key)), true});
  if (!pp) return 0;
  --len;
  return unlinkNode(pp, deleteKeys).val.i;
}

void *GHash::remove(const unsigned char *key, int n) {
  GHashBucket **pp = find({reinterpret_cast<const char *>(key), n, false});
  if (!pp) return nullptr;
  --len;
  return unlinkNode(pp, deleteKeys).val.p;
}

int GHash::removeInt(const unsigned char *key, int n) {
  GHashBucket **pp = find({reinterpret_cast<const char *>(key), n, false});
  if (!pp) return 0;
  --len;
  return unlinkNode(pp, deleteKeys).val.i;
}

void GHash::startIter(GHashIter **iter) {
  *iter = new GHashIter;
  (*iter)->h = -1;
  (*iter)->p = nullptr;
}

// Moves along the current chain, then through later buckets until a node turns up. After the last
// bucket it deletes the iterator and nulls the caller's pointer, so a further call returns false.
static bool advance(GHashIter **iter, GHashBucket **tab, int size) {
  if (!*iter) return false;
  if ((*iter)->p) (*iter)->p = (*iter)->p->next;
  while (!(*iter)->p) {
    if (++(*iter)->h == size) {
      delete *iter;
      *iter = nullptr;
      return false;
    }
    (*iter)->p = tab[(*iter)->h];
  }
  return true;
}

bool GHash::getNext(GHashIter **iter, GString **key, void **val) {
  if (!advance(iter, tab, size)) return false;
  *key = (*iter)->p->key;
  *val = (*iter)->p->val.p;
  return true;
}

bool GHash::getNext(GHashIter **iter, GString **key, int *val) {
  if (!advance(iter, tab, size)) return false;
  *key = (*iter)->p->key;
  *val = (*iter)->p->val.i;
  return true;
}

// Needed only when a loop stops early; after a full pass the pointer is already null and the
// delete does nothing.
void GHash::killIter(GHashIter **iter) {
  delete *iter;
  *iter = nullptr;
}
