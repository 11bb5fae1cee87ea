// The extracted text of pages, kept per document: an entry holds one page's
// text with its word list, line list, bead map and, once the reading order
// is known, its text blocks, columns and flows. The cache keeps the most
// recently used entries up to a capacity.
#pragma once

#include <memory>
#include <vector>

class GIntHash;
class GList;
class GString;
class TextPage;
class TextWordList;

class CTextPageCacheEntry {
public:
  // Takes the page text over and makes its word list.
  CTextPageCacheEntry(TextPage *textA, int pageA);
  virtual ~CTextPageCacheEntry();
  CTextPageCacheEntry(const CTextPageCacheEntry &) = delete;
  CTextPageCacheEntry &operator=(const CTextPageCacheEntry &) = delete;

  static CTextPageCacheEntry *Alloc(TextPage *textA, int pageA) { return new CTextPageCacheEntry(textA, pageA); }
  static void Free(CTextPageCacheEntry *e) { delete e; }

  TextPage *text;
  TextWordList *words;
  // Index of the first word of each line, in word-list order; null until
  // built.
  std::unique_ptr<std::vector<int>> lines;
  int page;
  GString *pageText;
  // Per word: article index * 10000 + bead index, or -1; null without
  // articles.
  std::unique_ptr<std::vector<int>> beadMap;
  GList *textBlocks; // CTextBlock*, not owned
  GList *columns;    // CTextBlock*, not owned
  GList *flows;      // CTextBlock*, owned with the whole tree
};

class CTextPageCache {
public:
  explicit CTextPageCache(int capacityA);
  virtual ~CTextPageCache();
  CTextPageCache(const CTextPageCache &) = delete;
  CTextPageCache &operator=(const CTextPageCache &) = delete;

  static CTextPageCache *Alloc(int capacityA) { return new CTextPageCache(capacityA); }
  static void Free(CTextPageCache *c) { delete c; }

  int Init(int capacityA);
  // The page's entry, made most recently used; NULL when not cached.
  CTextPageCacheEntry *Lookup(int page);
  // Caches the entry (replacing one of the same page), evicting the least
  // recently used beyond the capacity.
  CTextPageCacheEntry *Add(int page, CTextPageCacheEntry *entry);
  void Remove(CTextPageCacheEntry *entry, bool deleteIt);
  int FindAndRemove(int page, bool deleteIt);
  int ReplaceOldest();
  int Clear();
  int GetCount() const;
  int GetCapacity() const { return capacity; }
  // The pages cached, most recently used first.
  std::vector<int> GetPages() const;
  void Lock() {}
  void Unlock() {}

private:
  GList *recent; // most recently used first
  int capacity;
  GIntHash *map;
};
