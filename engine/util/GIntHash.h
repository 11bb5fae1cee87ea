// Int-keyed hash table of pointers; values are never owned.
#pragma once

struct GIntHashBucket;
struct GIntHashIter;

class GIntHash {
public:
  GIntHash();
  ~GIntHash();

  GIntHash(const GIntHash &) = delete;
  GIntHash &operator=(const GIntHash &) = delete;

  // Does not look for an equal key, so adding one twice makes two entries; replace keeps to one.
  void add(int key, void *val);
  void replace(int key, void *val);
  void *lookup(int key);
  void *remove(int key);
  int getLength() const { return len; }
  int getBucketCount() const { return size; }

  // A loop that runs until getNext returns false needs no killIter; one left early does.
  void startIter(GIntHashIter **iter);
  bool getNext(GIntHashIter **iter, int *key, void **val);
  void killIter(GIntHashIter **iter);

private:
  GIntHashBucket **find(int key);
  unsigned int hash(int key) const;
  void expand();

  int size;
  int len;
  GIntHashBucket **tab;
};
