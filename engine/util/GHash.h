// String-keyed hash table of pointers or ints. Values are never owned; keys
// are deleted by the table only when it was made with deleteKeys set.
#pragma once

class GString;
struct GHashBucket;
struct GHashIter;

// Entries sit in linked chains, one per bucket. The bucket array grows with additions but does not
// shrink on removal.
class GHash {
public:
  explicit GHash(bool deleteKeysA = false, int sizeA = 7);
  ~GHash();

  GHash(const GHash &) = delete;
  GHash &operator=(const GHash &) = delete;

  // No test for an equal key: a lookup then finds the newest.
  void add(GString *key, void *val);
  void add(GString *key, int val);
  // Overwrites an existing value (deleting the passed key when keys are
  // owned) or adds.
  void replace(GString *key, void *val);
  void replace(GString *key, int val);

  void *lookup(GString *key);
  int lookupInt(GString *key);
  // The key must be null-terminated, as its length is taken with strlen.
  void *lookup(const char *key);
  int lookupInt(const char *key);
  // Takes exactly len bytes, which need no terminator and may include null bytes.
  void *lookup(const unsigned char *key, int len);
  int lookupInt(const unsigned char *key, int len);

  // Hands back the stored value, or null when the key is absent. An owned key is deleted along
  // with its entry.
  void *remove(GString *key);
  int removeInt(GString *key);
  void *remove(const char *key);
  int removeInt(const char *key);
  void *remove(const unsigned char *key, int len);
  int removeInt(const unsigned char *key, int len);

  int getLength() const { return len; }
  int getBucketCount() const { return size; }

  // Allocates the iterator. getNext frees it at the end of the table, while a loop left early has
  // to call killIter.
  void startIter(GHashIter **iter);
  bool getNext(GHashIter **iter, GString **key, void **val);
  bool getNext(GHashIter **iter, GString **key, int *val);
  void killIter(GHashIter **iter);

private:
  struct Key;
  // The address of the link to the matching node, or null; it goes stale once the table changes.
  GHashBucket **find(const Key &key);
  // Links in a node whose value the caller still has to set.
  GHashBucket *insertNode(GString *key);
  void expand();

  bool deleteKeys;
  // Number of buckets, kept above zero.
  int size;
  int len;
  GHashBucket **tab;
};

// Deletes the values as T, then the table. T must suit the objects the pointers were made from,
// and a pointer stored under two keys would be deleted twice. The hash argument is evaluated once
// and must not be null.
#define deleteGHash(hash, T)                                                                                           \
  do {                                                                                                                 \
    GHash *_hash = (hash);                                                                                             \
    {                                                                                                                  \
      GHashIter *_iter;                                                                                                \
      GString *_key;                                                                                                   \
      void *_p;                                                                                                        \
      _hash->startIter(&_iter);                                                                                        \
      while (_hash->getNext(&_iter, &_key, &_p)) {                                                                     \
        delete (T *)_p;                                                                                                \
      }                                                                                                                \
      delete _hash;                                                                                                    \
    }                                                                                                                  \
  } while (0)
