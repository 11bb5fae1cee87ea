// Reference-counted dictionary of Objects in insertion order, with hash
// chains for lookup, bound to a document's XRef.
#pragma once

#include <atomic>

#include "pdf/core/Object.h"

struct DictEntry {
  char *key = nullptr;       // gmalloc'd, owned
  Object val;                // owned
  DictEntry *next = nullptr; // next entry of the same bucket
};

class Dict {
public:
  explicit Dict(XRef *xrefA);
  ~Dict();

  Dict(const Dict &) = delete;
  Dict &operator=(const Dict &) = delete;

  int incRef() { return ++ref + 0; }
  int decRef() { return --ref + 0; }

  XRef *getXRef() const { return xref; }
  int getLength() const { return length; }
  int getBucketCount() const { return 2 * size - 1; }

  // Takes key (gmalloc'd) and val over. An existing key keeps its position:
  // its value is replaced and the passed key freed.
  void add(char *key, Object *val);
  // Like add, but the key is copied.
  void set(const char *key, Object *val);
  void del(const char *key);

  // True when /Type is, directly, the name dictType.
  bool is(const char *dictType) const;

  Object *lookup(const char *key, Object *obj, int recursion = 0) const;
  Object *lookupNF(const char *key, Object *obj) const;

  char *getKey(int i) const;
  Object *getVal(int i, Object *obj) const;
  Object *getValNF(int i, Object *obj) const;

private:
  DictEntry *find(const char *key) const;
  unsigned int hashKey(const char *key) const;
  void relink();

  XRef *xref;
  DictEntry *entries;
  DictEntry **hashTab;
  int size; // capacity
  int length;
  std::atomic<int> ref;
};
