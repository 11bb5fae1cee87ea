/*
 * Turns the entry list of an archive provider into numbered picture pages. openInit takes the
 * provider, filters its entries by name and kind, sorts them and stores them in entries; the page
 * count, the footer test and page making work from that list. provider and entries are guarded by
 * sourceLock, which is not recursive, so the methods here let it go before they call one another.
 * Page numbers start at 1, and a configured footer takes the number after the last picture.
 */
#include "Lib/Model/Document/LMZIPDocument.h"

#include <algorithm>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMFooterPage.h"
#include "Lib/Model/Page/LMZIPPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/graphics/Screen.h"

// releaseSource is virtual: reached from here it is still this class's override, which a base
// destructor could no longer call.
LMZIPDocument::~LMZIPDocument() { close(); }

bool LMArchiveEntryUsable(const LMCompressDataEntry &entry) {
  const std::string &name = entry.name();
  const char *why = nullptr;
  if (!entry.isPlainFile()) {
    why = "not a plain, readable file";
  } else if (!name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))) {
    why = "an absolute name";
  } else {
    std::size_t start = 0;
    // The bound includes name.size(), so an empty last segment is looked at too and start then
    // passes the end. "a/../b" is refused at its second segment, while "a..b" is a single segment
    // and passes.
    while (start <= name.size()) {
      std::size_t end = name.find_first_of("/\\", start);
      if (end == std::string::npos) end = name.size();
      if (name.compare(start, end - start, "..") == 0 && end - start == 2) why = "a name that climbs with \"..\"";
      start = end + 1;
    }
  }
  if (why) plat::log::warning("archive entry " + name + " skipped: " + why);
  return why == nullptr;
}

bool LMZIPDocument::isPageName(const std::string &name) {
  return name.find("__MACOSX") == std::string::npos && LMImage::IsImageFile(name);
}

void LMZIPDocument::openInit(const std::string &) {
  setSourceZoom(plat::Screen::main().backingScale());
  std::shared_ptr<LMCompressDataProvider> source;
  {
    // The copy keeps the provider alive while its list is read without the lock.
    std::lock_guard<std::mutex> hold(sourceLock);
    source = provider;
  }
  std::vector<std::shared_ptr<LMCompressDataEntry>> found;
  const std::uint64_t count = source ? source->entryCount() : 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::shared_ptr<LMCompressDataEntry> entry = source->entryAtIndex(i);
    // The name test goes first, so entries that are no pictures drop out without a log line.
    if (entry && isPageName(entry->name()) && LMArchiveEntryUsable(*entry)) found.push_back(std::move(entry));
  }
  // Names that compare equal keep their archive order.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto &a, const auto &b) { return plat::text::compareNumeric(a->name(), b->name()) < 0; });
  {
    std::lock_guard<std::mutex> hold(sourceLock);
    entries = std::move(found);
  }
  updateDocID();
  setOpenedPath(path());
  setRepeatCount(1);
  // Counted after entries is stored: four pictures and a footer give 5 * 3.0 = 15 seconds.
  setDuration(getPageCount() * 3.0);
  if (std::shared_ptr<LMPageConfig> config = getPageConfig()) config->setEnableObjectPresenter(true);
  if (pageEntries().empty()) {
    plat::log::warning("image archive " + path() + " holds no picture");
    setOpenErrorCode(openCodeNoPictures);
    plat::NotificationCenter::defaultCenter().post(lmnote::kOpenCompletion, weak_from_this().lock());
    setOpening(false);
  }
}

bool LMZIPDocument::isOpened() const {
  std::lock_guard<std::mutex> hold(sourceLock);
  return provider && !entries.empty();
}

std::vector<std::shared_ptr<LMCompressDataEntry>> LMZIPDocument::pageEntries() const {
  std::lock_guard<std::mutex> hold(sourceLock);
  return entries;
}

void *LMZIPDocument::getDocumentPtr() const {
  std::lock_guard<std::mutex> hold(sourceLock);
  return provider.get();
}

int LMZIPDocument::getPageCount() {
  std::size_t n;
  {
    std::lock_guard<std::mutex> hold(sourceLock);
    n = entries.size();
  }
  std::shared_ptr<LMPageConfig> config = getPageConfig();
  return static_cast<int>(n) + (config && config->footer() ? 1 : 0);
}

bool LMZIPDocument::isFooterPage(int pageNo) {
  std::shared_ptr<LMPageConfig> config = getPageConfig();
  return config && config->footer() && pageNo == getPageCount();
}

std::shared_ptr<LMCompressDataEntry> LMZIPDocument::pageEntry(int pageNo) {
  std::lock_guard<std::mutex> hold(sourceLock);
  // The footer's number lies one past the entries, so it gets null here.
  if (!provider || pageNo < 1 || static_cast<std::size_t>(pageNo) > entries.size()) return nullptr;
  return entries[static_cast<std::size_t>(pageNo) - 1];
}

std::shared_ptr<LMPage> LMZIPDocument::makePage(int pageNo) {
  std::shared_ptr<LMDocument> self = shared_from_this();
  // The picture page before the footer is made and stored now if nobody has asked for it yet.
  if (isFooterPage(pageNo)) return std::make_shared<LMFooterPage>(self, pageNo, page(pageNo - 1));
  return LMZIPPage::initWithDocumentPageNo(self, pageNo);
}

void LMZIPDocument::releaseSource() {
  // Declared before the lock and so destroyed after it: the provider and the entries are let go
  // outside sourceLock.
  std::shared_ptr<LMCompressDataProvider> dropped;
  std::vector<std::shared_ptr<LMCompressDataEntry>> droppedEntries;
  std::lock_guard<std::mutex> hold(sourceLock);
  dropped.swap(provider);
  droppedEntries.swap(entries);
}
