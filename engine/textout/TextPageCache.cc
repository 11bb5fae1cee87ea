/*
 * Finds entries by page through map and keeps their order of use in recent; both must hold the
 * same entries, so evicting, clearing and replacing all go through Remove. Add and Lookup move an
 * entry to the front, and eviction takes from the back. A pointer from Lookup lasts only until its
 * entry is removed and deleted.
 */
#include "textout/TextPageCache.h"

#include "textout/TextBlock.h"
#include "textout/TextPage.h"
#include "textout/TextWord.h"
#include "util/GIntHash.h"
#include "util/GList.h"
#include "util/GString.h"

CTextPageCacheEntry::CTextPageCacheEntry(TextPage *textA, int pageA)
    : text(textA), words(textA->makeWordList()), page(pageA), pageText(GString::fromInt(pageA)), textBlocks(nullptr),
      columns(nullptr), flows(nullptr) {}

CTextPageCacheEntry::~CTextPageCacheEntry() {
  // The list goes before the page, which owns the words it points at.
  delete words;
  delete text;
  delete pageText;
  delete textBlocks;
  delete columns;
  if (flows) {
    for (int i = 0; i < flows->getLength(); ++i) delete static_cast<CTextBlock *>(flows->get(i));
    delete flows;
  }
}

CTextPageCache::CTextPageCache(int capacityA) : recent(new GList()), capacity(capacityA), map(new GIntHash()) {}

CTextPageCache::~CTextPageCache() {
  Clear();
  delete recent;
  delete map;
}

int CTextPageCache::Init(int capacityA) {
  Clear();
  capacity = capacityA;
  return 1;
}

namespace {

int indexOf(GList *list, void *p) {
  for (int i = 0; i < list->getLength(); ++i) {
    if (list->get(i) == p) return i;
  }
  return -1;
}

} // namespace

CTextPageCacheEntry *CTextPageCache::Lookup(int page) {
  auto *e = static_cast<CTextPageCacheEntry *>(map->lookup(page));
  if (!e) return nullptr;
  int i = indexOf(recent, e);
  // Index 0 is already the most recent.
  if (i > 0) {
    recent->del(i);
    recent->insert(0, e);
  }
  return e;
}

CTextPageCacheEntry *CTextPageCache::Add(int page, CTextPageCacheEntry *entry) {
  // Deletes the page's old entry, so an entry that is already cached must not be added again.
  FindAndRemove(page, true);
  map->add(page, entry);
  recent->insert(0, entry);
  ReplaceOldest();
  return entry;
}

void CTextPageCache::Remove(CTextPageCacheEntry *entry, bool deleteIt) {
  // An entry that is not the cached one for its page leaves the map alone. Without deleteIt the
  // caller takes ownership.
  if (map->lookup(entry->page) == entry) map->remove(entry->page);
  int i = indexOf(recent, entry);
  if (i >= 0) recent->del(i);
  if (deleteIt) delete entry;
}

int CTextPageCache::FindAndRemove(int page, bool deleteIt) {
  auto *e = static_cast<CTextPageCacheEntry *>(map->lookup(page));
  if (!e) return 0;
  Remove(e, deleteIt);
  return 1;
}

int CTextPageCache::ReplaceOldest() {
  int removed = 0;
  // A capacity of 0 or less means no limit. With capacity 3 and 5 entries, the last two go and 2
  // is returned.
  while (capacity > 0 && recent->getLength() > capacity) {
    Remove(static_cast<CTextPageCacheEntry *>(recent->get(recent->getLength() - 1)), true);
    ++removed;
  }
  return removed;
}

int CTextPageCache::Clear() {
  while (recent->getLength() > 0) Remove(static_cast<CTextPageCacheEntry *>(recent->get(0)), true);
  delete map;
  map = new GIntHash();
  return 1;
}

int CTextPageCache::GetCount() const { return recent->getLength(); }

std::vector<int> CTextPageCache::GetPages() const {
  std::vector<int> pages;
  for (int i = 0; i < recent->getLength(); ++i)
    pages.push_back(static_cast<CTextPageCacheEntry *>(recent->get(i))->page);
  return pages;
}
