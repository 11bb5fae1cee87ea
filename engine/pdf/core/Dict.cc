/*
 * Maps string keys to Objects, keeping entries in an array in insertion order and chaining them
 * through hash buckets for lookup. Entries and buckets share one allocation, and the chains point
 * straight at array slots, so moving entries calls for a relink. Typed lookups go through resolve,
 * which avoids copying direct values.
 */
#include "pdf/core/Dict.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "pdf/core/CommonNamesInternal.h"

namespace {

constexpr int defaultCapacity = 8;

// Shared names were never allocated, so only other keys are freed.
void freeKey(char *key) {
  if (!isCommonName(key)) gfree(key);
}

} // namespace

Dict::Dict(XRef *xrefA) : Dict(xrefA, defaultCapacity) {}

Dict::Dict(XRef *xrefA, int capacity) : xref(xrefA), entries(nullptr), hashTab(nullptr), size(0), length(0), ref(1) {
  // A capacity of zero or less allocates nothing; the first add then makes room.
  allocate(capacity > 0 ? capacity : 0);
}

Dict::~Dict() {
  for (int i = 0; i < length; ++i) {
    freeKey(entries[i].key);
    entries[i].~DictEntry();
  }
  ::operator delete(entries);
}

// Overwrites entries and hashTab without freeing them, so a caller that is growing must save the
// old block first. The entries come back as raw memory, to be constructed in place.
void Dict::allocate(int newSize) {
  entries = nullptr;
  hashTab = nullptr;
  size = newSize;
  if (newSize == 0) return;
  // Capacity 8 gives 15 buckets, placed right behind the entries.
  const size_t buckets = 2 * static_cast<size_t>(newSize) - 1;
  char *block = static_cast<char *>(
      ::operator new(static_cast<size_t>(newSize) * sizeof(DictEntry) + buckets * sizeof(DictEntry *)));
  entries = reinterpret_cast<DictEntry *>(block);
  hashTab = reinterpret_cast<DictEntry **>(block + static_cast<size_t>(newSize) * sizeof(DictEntry));
  for (size_t h = 0; h < buckets; ++h) hashTab[h] = nullptr;
}

// Needs a nonzero size. With capacity 8, "CA" gives 17 * 67 + 65 = 1204, and 1204 % 15 is bucket
// 4.
unsigned int Dict::hashKey(const char *key) const {
  unsigned int h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; ++p) {
    h = 17 * h + *p;
  }
  return h % static_cast<unsigned int>(2 * size - 1);
}

DictEntry *Dict::find(const char *key) const {
  if (size == 0) return nullptr;
  for (DictEntry *e = hashTab[hashKey(key)]; e; e = e->next) {
    if (!strcmp(e->key, key)) return e;
  }
  return nullptr;
}

// Clears the buckets and relinks every entry in insertion order, so later
// entries stand nearer the head of their chain.
void Dict::relink() {
  int buckets = 2 * size - 1;
  for (int h = 0; h < buckets; ++h) hashTab[h] = nullptr;
  for (int i = 0; i < length; ++i) {
    unsigned int h = hashKey(entries[i].key);
    entries[i].next = hashTab[h];
    hashTab[h] = &entries[i];
  }
}

// Takes over key and moves val in. The key must be a shared name or a gfree-able string. For a key
// already present the old entry keeps its place and its own key, and the new key is released.
void Dict::add(char *key, Object *val) {
  if (DictEntry *e = find(key)) {
    e->val = std::move(*val);
    freeKey(key);
    return;
  }
  if (length == size) {
    if (size > INT_MAX / 4) {
      gMemError("Bogus memory allocation size");
    }
    DictEntry *old = entries;
    allocate(size == 0 ? defaultCapacity : 2 * size);
    for (int i = 0; i < length; ++i) {
      // The new slots are raw memory, so each entry is constructed there and its old one
      // destroyed.
      new (&entries[i]) DictEntry{old[i].key, std::move(old[i].val), nullptr};
      old[i].~DictEntry();
    }
    ::operator delete(old);
    // The bucket count and the entry addresses have both changed, so the old chains are useless.
    relink();
  }
  DictEntry &e = *new (&entries[length++]) DictEntry;
  e.key = key;
  e.val = std::move(*val);
  unsigned int h = hashKey(key);
  e.next = hashTab[h];
  hashTab[h] = &e;
}

void Dict::set(const char *key, Object *val) {
  if (DictEntry *e = find(key)) {
    e->val = std::move(*val);
    return;
  }
  // Unlike add, this leaves key with the caller and stores the shared copy or a new one.
  const char *common = findCommonName(key, strlen(key));
  add(common ? const_cast<char *>(common) : copyString(key), val);
}

// Closing the gap keeps insertion order but shifts the indices of later entries, so a loop by
// index must allow for that.
void Dict::del(const char *key) {
  DictEntry *e = find(key);
  if (!e) return;
  int i = static_cast<int>(e - entries);
  freeKey(entries[i].key);
  entries[i].val.free();
  for (int j = i; j < length - 1; ++j) {
    entries[j].key = entries[j + 1].key;
    entries[j].val = std::move(entries[j + 1].val);
  }
  --length;
  // This slot's key now belongs to the entry before it, or was freed above, so only the entry
  // itself is destroyed.
  entries[length].~DictEntry();
  relink();
}

bool Dict::is(const char *dictType) const {
  // Tests the stored value without fetching it.
  DictEntry *e = find("Type");
  return e && e->val.isName(dictType);
}

Object *Dict::lookup(const char *key, Object *obj, int recursion) const {
  if (DictEntry *e = find(key)) {
    return e->val.fetch(xref, obj, recursion);
  }
  return obj->initNull();
}

// Returns the stored value itself when it is direct, else the one fetched into tmp. The pointer is
// good only while the dictionary is unchanged and tmp lives; a missing key gives NULL.
const Object *Dict::resolve(const char *key, Object *tmp, int recursion) const {
  DictEntry *e = find(key);
  if (!e) return nullptr;
  if (!e->val.isRef() && !e->val.isPtr()) return &e->val;
  return e->val.fetch(xref, tmp, recursion);
}

// A missing key and a value of another type both give def; the overload without def returns
// nullopt for them.
int Dict::lookupInt(const char *key, int def, int recursion) const {
  Object tmp;
  const Object *v = resolve(key, &tmp, recursion);
  return v && v->isInt() ? v->getInt() : def;
}

double Dict::lookupNum(const char *key, double def) const {
  Object tmp;
  const Object *v = resolve(key, &tmp, 0);
  return v && v->isNum() ? v->getNum() : def;
}

bool Dict::lookupBool(const char *key, bool def, int recursion) const {
  Object tmp;
  const Object *v = resolve(key, &tmp, recursion);
  return v && v->isBool() ? v->getBool() : def;
}

std::optional<int> Dict::lookupInt(const char *key) const {
  Object tmp;
  const Object *v = resolve(key, &tmp, 0);
  if (v && v->isInt()) return v->getInt();
  return std::nullopt;
}

std::optional<double> Dict::lookupNum(const char *key) const {
  Object tmp;
  const Object *v = resolve(key, &tmp, 0);
  if (v && v->isNum()) return v->getNum();
  return std::nullopt;
}

std::optional<bool> Dict::lookupBool(const char *key) const {
  Object tmp;
  const Object *v = resolve(key, &tmp, 0);
  if (v && v->isBool()) return v->getBool();
  return std::nullopt;
}

// def must not be NULL, since it is turned into a std::string.
std::string Dict::lookupName(const char *key, const char *def) const {
  Object tmp;
  const Object *v = resolve(key, &tmp, 0);
  return v && v->isName() ? v->getName() : def;
}

bool Dict::lookupNumbers(const char *key, int n, double *out) const {
  Object tmp;
  const Object *v = resolve(key, &tmp, 0);
  if (!v || !v->isArray() || v->arrayGetLength() != n) return false;
  for (int i = 0; i < n; ++i) {
    Object elem;
    // An element that is not a number leaves out[i] as it was, and the result is still true, so
    // the caller should fill in defaults first.
    if (v->arrayGet(i, &elem)->isNum()) out[i] = elem.getNum();
  }
  return true;
}

Object *Dict::lookupNF(const char *key, Object *obj) const {
  if (DictEntry *e = find(key)) {
    return e->val.copy(obj);
  }
  return obj->initNull();
}

// The key stays owned by the dictionary.
char *Dict::getKey(int i) const { return i >= 0 && i < length ? entries[i].key : nullptr; }

Object *Dict::getVal(int i, Object *obj) const {
  if (i < 0 || i >= length) return obj->initNull();
  return entries[i].val.fetch(xref, obj, 0);
}

Object *Dict::getValNF(int i, Object *obj) const {
  if (i < 0 || i >= length) return obj->initNull();
  return entries[i].val.copy(obj);
}
