/*
 * Routes the recent-documents list to the peer when one is set and to a vector in the process
 * otherwise; the two are not merged, and changing the peer empties the vector.
 */
#include "platform/app/RecentDocuments.h"

#include <algorithm>

#include "platform/app/Application.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"

namespace plat {

RecentDocuments &RecentDocuments::shared() {
  static RecentDocuments *recent = [] {
    auto *r = new RecentDocuments();
    // The object is emptied and cut off from its peer at shutdown but not deleted, so references
    // from shared() stay valid.
    Platform::addShutdownHook([r] { r->reset(); });
    return r;
  }();
  return *recent;
}

void RecentDocuments::setPeer(RecentDocumentsPeer *peer) {
  backing = peer;
  list.clear();
}

bool RecentDocuments::noteNewRecentDocumentURL(const std::string &url) {
  PLAT_ASSERT_MAIN();
  if (url.rfind("file://", 0) != 0 || checkOpenURL(url)) {
    log::info("recent documents: not a local file, not noted: " + url.substr(0, 200));
    return false;
  }
  if (backing) {
    backing->add(url);
    return true;
  }
  // Noting c again in {a, b, c} gives {c, a, b}, not a second c.
  std::erase(list, url);
  list.insert(list.begin(), url);
  if (list.size() > maxItems) list.resize(maxItems);
  return true;
}

std::vector<std::string> RecentDocuments::recentDocumentURLs() const {
  PLAT_ASSERT_MAIN();
  return backing ? backing->urls() : list;
}

void RecentDocuments::clearRecentDocuments() {
  PLAT_ASSERT_MAIN();
  if (backing) backing->clear();
  list.clear();
}

void RecentDocuments::reset() {
  backing = nullptr;
  list.clear();
}

} // namespace plat
