#include "Lib/Model/Annotation/LMStickerDragMap.h"

#include <map>
#include <mutex>
#include <tuple>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"

namespace {

// The document by identity without keeping it alive; a freed document's
// address may come again, so entries also keep the document weakly and are
// matched against it.
struct Key {
  const LMDocument *document;
  int pageNo;
  std::string identifier;
  std::string type;
  bool operator<(const Key &o) const {
    return std::tie(document, pageNo, identifier, type) < std::tie(o.document, o.pageNo, o.identifier, o.type);
  }
};

struct Entry {
  std::weak_ptr<LMDocument> document;
  std::vector<std::weak_ptr<LMAnnotation>> annotations;
  // The members by address, so a page of thousands of areas under one
  // identifier registers in n log n; an address whose annotation was freed
  // may come again and is then checked against the live one.
  std::map<const LMAnnotation *, std::weak_ptr<LMAnnotation>> members;
};

std::mutex mapLock;
std::map<Key, Entry> &theMap() {
  static std::map<Key, Entry> map;
  return map;
}
// Registrations since the last prune: the whole map is swept only once they
// outnumber what it held then, so sweeping stays linear over a load.
std::size_t registrationsSincePrune = 0, sizeAtPrune = 0;

// Drops freed annotations and the keys of freed documents.
void prune(std::map<Key, Entry> &map) {
  sizeAtPrune = 0;
  registrationsSincePrune = 0;
  for (auto it = map.begin(); it != map.end();) {
    std::vector<std::weak_ptr<LMAnnotation>> &list = it->second.annotations;
    std::erase_if(list, [](const std::weak_ptr<LMAnnotation> &w) { return w.expired(); });
    std::erase_if(it->second.members, [](const auto &m) { return m.second.expired(); });
    if (list.empty() || it->second.document.expired()) {
      it = map.erase(it);
    } else {
      sizeAtPrune += list.size();
      ++it;
    }
  }
}

} // namespace

void LMStickerDragMap::setDragNDrapObjectForKeyType(const std::shared_ptr<LMAnnotation> &annotation,
                                                    const std::string &identifier, const std::string &type) {
  if (!annotation || identifier.empty()) return;
  std::shared_ptr<LMPage> page = annotation->page();
  std::shared_ptr<LMDocument> document = page ? page->doc() : nullptr;
  if (!document) return;
  const Key key{document.get(), page->pageNo(), identifier, type};
  std::lock_guard<std::mutex> hold(mapLock);
  std::map<Key, Entry> &map = theMap();
  if (++registrationsSincePrune > sizeAtPrune) prune(map);
  Entry &entry = map[key];
  if (entry.document.lock() != document) {
    // A freed document's address come again: its entries are not this one's.
    entry = Entry{};
    entry.document = document;
  }
  auto [member, added] = entry.members.try_emplace(annotation.get(), annotation);
  if (!added) {
    if (member->second.lock() == annotation) return;
    member->second = annotation;
  }
  entry.annotations.push_back(annotation);
}

std::vector<std::shared_ptr<LMAnnotation>>
LMStickerDragMap::objectsForKeyType(const std::shared_ptr<LMDocument> &document, int pageNo,
                                    const std::string &identifier, const std::string &type) {
  std::vector<std::shared_ptr<LMAnnotation>> out;
  if (!document) return out;
  std::lock_guard<std::mutex> hold(mapLock);
  std::map<Key, Entry> &map = theMap();
  auto it = map.find(Key{document.get(), pageNo, identifier, type});
  if (it == map.end() || it->second.document.lock() != document) return out;
  for (const std::weak_ptr<LMAnnotation> &w : it->second.annotations) {
    if (std::shared_ptr<LMAnnotation> a = w.lock()) out.push_back(std::move(a));
  }
  return out;
}

std::vector<std::shared_ptr<LMAnnotation>> LMStickerDragMap::objectsOfPage(const std::shared_ptr<LMDocument> &document,
                                                                           int pageNo) {
  std::vector<std::shared_ptr<LMAnnotation>> out;
  if (!document) return out;
  std::lock_guard<std::mutex> hold(mapLock);
  for (const auto &[key, entry] : theMap()) {
    if (key.document != document.get() || key.pageNo != pageNo || entry.document.lock() != document) continue;
    for (const std::weak_ptr<LMAnnotation> &w : entry.annotations) {
      if (std::shared_ptr<LMAnnotation> a = w.lock()) out.push_back(std::move(a));
    }
  }
  return out;
}

void LMStickerDragMap::removeDocument(const std::shared_ptr<LMDocument> &document) {
  if (!document) return;
  std::lock_guard<std::mutex> hold(mapLock);
  std::erase_if(theMap(), [&](const auto &item) { return item.first.document == document.get(); });
}
