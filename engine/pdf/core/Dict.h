// Reference-counted dictionary of Objects in insertion order, with hash
// chains for lookup, bound to a document's XRef.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "pdf/core/Object.h"

struct DictEntry {
  char *key = nullptr;       // gmalloc'd and owned, or a shared common name
  Object val;                // owned
  DictEntry *next = nullptr; // next entry of the same bucket
};

class Dict {
public:
  explicit Dict(XRef *xrefA);
  // Room for capacity entries before the first growth (a parsed dictionary
  // knows its size).
  Dict(XRef *xrefA, int capacity);
  ~Dict();

  Dict(const Dict &) = delete;
  Dict &operator=(const Dict &) = delete;

  int incRef() { return ++ref + 0; }
  int decRef() { return --ref + 0; }

  XRef *getXRef() const { return xref; }
  int getLength() const { return length; }
  int getBucketCount() const { return size ? 2 * size - 1 : 0; }

  // Takes key (gmalloc'd, or from Object::takeName) and val over. An
  // existing key keeps its position: its value is replaced and the passed
  // key freed.
  void add(char *key, Object *val);
  // Like add, but the key is copied.
  void set(const char *key, Object *val);
  void del(const char *key);

  // True when /Type is, directly, the name dictType.
  bool is(const char *dictType) const;

  Object *lookup(const char *key, Object *obj, int recursion = 0) const;
  Object *lookupNF(const char *key, Object *obj) const;

  // Typed lookups, references followed: the value under key when it has the
  // type (a number is an integer or a real), else def. The forms without a
  // default are empty when the value is absent or of another type.
  int lookupInt(const char *key, int def, int recursion = 0) const;
  double lookupNum(const char *key, double def) const;
  bool lookupBool(const char *key, bool def, int recursion = 0) const;
  std::optional<int> lookupInt(const char *key) const;
  std::optional<double> lookupNum(const char *key) const;
  std::optional<bool> lookupBool(const char *key) const;
  // The name under key (copied: a referenced name lives only during the
  // lookup), or def.
  std::string lookupName(const char *key, const char *def = "") const;
  // An array of exactly n elements under key: its numbers go to out[i]
  // (other elements leave out[i] as it is) and the result is true. Any other
  // value leaves out alone and gives false.
  bool lookupNumbers(const char *key, int n, double *out) const;

  char *getKey(int i) const;
  Object *getVal(int i, Object *obj) const;
  Object *getValNF(int i, Object *obj) const;

private:
  DictEntry *find(const char *key) const;
  // The value under key: the entry itself when direct, else fetched into tmp;
  // NULL when absent.
  const Object *resolve(const char *key, Object *tmp, int recursion) const;
  unsigned int hashKey(const char *key) const;
  void relink();
  // Entries and buckets for newSize entries in one block (none for 0).
  void allocate(int newSize);

  XRef *xref;
  DictEntry *entries;  // size slots, the first length constructed
  DictEntry **hashTab; // 2 * size - 1 buckets, in the block of entries
  int size;            // capacity
  int length;
  std::atomic<int> ref;
};
