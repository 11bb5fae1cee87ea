// Per-document least-recently-used cache of parsed resources, keyed by the
// Ref each item was parsed from. The cache holds one reference of its own on
// every item (a RefPtr in its entry) and drops it on eviction, removal,
// clearing or destruction. References are taken while the cache mutex is
// held; entries are deleted, and their references dropped, only after the
// cache mutex is let go, so that deleting an item never runs under it.
#pragma once

#include <mutex>

#include "pdf/core/Object.h"
#include "util/GHash.h"
#include "util/GString.h"
#include "util/RefPtr.h"

// What the cache needs of an item kind besides its reference count: the
// default reads the item's Ref with getCacheRef() or getRef() and its cost
// from the class's own constant T::cacheCost; a kind whose cost varies
// (display lists) specialises the whole struct next to its class.
template <class T> struct GCacheTraits {
  static Ref key(T *item) {
    if constexpr (requires { item->getCacheRef(); }) {
      return item->getCacheRef();
    } else {
      return item->getRef();
    }
  }
  static long long cost(T *) { return T::cacheCost; }
};

// The 8-byte hash key of a Ref: number, then generation, little-endian.
inline void gcacheKeyBytes(const Ref &r, unsigned char out[8]) {
  unsigned int n = static_cast<unsigned int>(r.num);
  unsigned int g = static_cast<unsigned int>(r.gen);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<unsigned char>(n >> (8 * i));
    out[4 + i] = static_cast<unsigned char>(g >> (8 * i));
  }
}

template <class T, class Traits = GCacheTraits<T>> class GCache {
public:
  // A budget of 0 or less means none.
  GCache(int maxCostA, int maxCountA)
      : newest(nullptr), oldest(nullptr), hash(nullptr), maxCost(maxCostA), maxCount(maxCountA), cost(0), count(0) {}

  ~GCache() { clear(); }

  GCache(const GCache &) = delete;
  GCache &operator=(const GCache &) = delete;

  // The item cached under ref, made the most recently used, with one
  // reference added for the caller; nullptr when absent.
  T *lookup(const Ref *ref) {
    unsigned char k[8];
    gcacheKeyBytes(*ref, k);
    std::lock_guard<std::mutex> lock(mutex);
    Node *node = hash ? static_cast<Node *>(hash->lookup(k, 8)) : nullptr;
    if (!node) {
      return nullptr;
    }
    if (node != newest) {
      unlink(node);
      pushNewest(node);
    }
    return newRef(node->item.get());
  }

  // Caches item under its own Ref with a reference of the cache's own; an
  // item whose key is cached already is not added and gains no reference.
  // Returns item.
  T *add(T *item) {
    Ref r = Traits::key(item);
    unsigned char k[8];
    gcacheKeyBytes(r, k);
    Node *evicted = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!hash) hash = new GHash(true, hashBuckets);
      if (hash->lookup(k, 8)) {
        return item;
      }
      Node *node = new Node;
      node->item = shareRef(item);
      node->key = r;
      node->cost = Traits::cost(item);
      pushNewest(node);
      hash->add(new GString(reinterpret_cast<const char *>(k), 8), node);
      cost += node->cost;
      ++count;
      if (count > 1 && ((maxCount > 0 && count > maxCount) || (maxCost > 0 && cost > maxCost))) {
        evicted = replaceOldest();
      }
    }
    releaseChain(evicted);
    return item;
  }

  // Drops the item cached under ref; 1 when it was there.
  int remove(const Ref *ref) {
    unsigned char k[8];
    gcacheKeyBytes(*ref, k);
    Node *node;
    {
      std::lock_guard<std::mutex> lock(mutex);
      node = hash ? static_cast<Node *>(hash->remove(k, 8)) : nullptr;
      if (!node) {
        return 0;
      }
      cost -= node->cost;
      --count;
      unlink(node);
    }
    delete node;
    return 1;
  }

  // Empties the cache; items still held by others stay valid.
  void clear() {
    Node *list;
    GHash *oldHash;
    {
      std::lock_guard<std::mutex> lock(mutex);
      oldHash = hash;
      hash = nullptr;
      list = newest;
      newest = oldest = nullptr;
      cost = 0;
      count = 0;
    }
    while (list) {
      Node *next = list->older;
      delete list;
      list = next;
    }
    delete oldHash;
  }

  // Stores both budgets; nothing is evicted until the next add.
  void setLimits(int maxCostA, int maxCountA) {
    std::lock_guard<std::mutex> lock(mutex);
    maxCost = maxCostA;
    maxCount = maxCountA;
  }

  long long getCost() {
    std::lock_guard<std::mutex> lock(mutex);
    return cost;
  }
  int getCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
  }

private:
  static constexpr int hashBuckets = 509;

  struct Node {
    RefPtr<T> item;
    Ref key;
    long long cost;
    Node *older = nullptr; // towards the least recently used end
    Node *newer = nullptr; // towards the most recently used end
  };

  void pushNewest(Node *node) {
    node->newer = nullptr;
    node->older = newest;
    if (newest) {
      newest->newer = node;
    } else {
      oldest = node;
    }
    newest = node;
  }

  void unlink(Node *node) {
    if (node->newer) {
      node->newer->older = node->older;
    } else {
      newest = node->older;
    }
    if (node->older) {
      node->older->newer = node->newer;
    } else {
      oldest = node->newer;
    }
    node->older = node->newer = nullptr;
  }

  // Takes the oldest node out of the hash and the list; mutex held.
  Node *takeOldest() {
    Node *node = oldest;
    unsigned char k[8];
    gcacheKeyBytes(node->key, k);
    hash->remove(k, 8);
    cost -= node->cost;
    --count;
    unlink(node);
    return node;
  }

  // The eviction step of add, mutex held: first down to the count budget,
  // then down to the cost budget, never evicting the newest item. Returns
  // the evicted nodes chained through their older links.
  Node *replaceOldest() {
    Node *chain = nullptr;
    auto evict = [&]() {
      Node *node = takeOldest();
      node->older = chain;
      chain = node;
    };
    while (maxCount > 0 && count > maxCount && count > 1) {
      evict();
    }
    while (maxCost > 0 && count > 1 && cost > maxCost) {
      evict();
    }
    return chain;
  }

  static void releaseChain(Node *chain) {
    while (chain) {
      Node *next = chain->older;
      delete chain;
      chain = next;
    }
  }

  Node *newest;
  Node *oldest;
  GHash *hash; // made at the first add: most caches of a short run stay empty
  int maxCost;
  int maxCount;
  long long cost;
  int count;
  std::mutex mutex;
};

// A parser's use of a document cache, which may be absent (no document, or
// one that keeps none of that kind). Only an object's own Ref is a key: an
// object number above 0.
template <class T, class Traits> T *gcacheLookup(GCache<T, Traits> *cache, Ref ref) {
  return cache && ref.num > 0 ? cache->lookup(&ref) : nullptr;
}

template <class T, class Traits> void gcacheAdd(GCache<T, Traits> *cache, T *item) {
  if (cache && item && Traits::key(item).num > 0) cache->add(item);
}

template <class T, class Traits> void gcacheRemove(GCache<T, Traits> *cache, Ref ref) {
  if (cache && ref.num > 0) cache->remove(&ref);
}
