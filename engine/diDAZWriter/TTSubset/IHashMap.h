// A chained hash table from int to int, for glyph and character
// bookkeeping. Keys are not checked for duplicates: the newest entry of a
// key is found first.
#pragma once

struct IHashMapNode;

struct IHashMapIter {
  int bucket;
  IHashMapNode *node;
};

class IHashMap {
public:
  IHashMap();
  ~IHashMap();
  IHashMap(const IHashMap &) = delete;
  IHashMap &operator=(const IHashMap &) = delete;

  // The new entry goes to the front of its bucket; the table grows first
  // when it holds as many entries as buckets.
  void add(int key, int val);
  // Sets the value of the first entry with the key, or adds one.
  void replace(int key, int val);
  // 1 and the value (when val is not NULL) for a present key, else 0.
  int lookup(int key, int *val);
  // The first node with the key (NULL when absent) and its bucket.
  IHashMapNode *find(int key, int *bucket);
  // Removes the first entry with the key and returns its value; 0 when
  // absent (as for a value of 0).
  int remove(int key);
  int hash(int key) const;
  void expand();

  int getLength() const { return len; }
  int getBucketCount() const { return size; }

  // Buckets in index order, each from its front. getNext returns 0 at the
  // end, deleting the iterator and setting it to NULL.
  void startIter(IHashMapIter **iter);
  int getNext(IHashMapIter **iter, int *key, int *val);
  void killIter(IHashMapIter **iter);

private:
  int size;
  int len;
  IHashMapNode **tab;
};
