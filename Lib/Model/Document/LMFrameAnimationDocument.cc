/*
 * Turns an archive of pictures, with or without an XML frame list, into an ordered run of timed
 * pages. openInit collects and sorts the picture entries, passes the list to loadXMLWithData, then
 * gives pages their pictures and adds up their delays; loadXMLWithData turns to buildFallback when
 * it has no usable list. The entries must be stored before either runs, because the fallback makes
 * one page for each of them. provider, entries and frames are shared under sourceLock, which is
 * held only for short reads and swaps, since the methods calling one another here take it
 * themselves.
 */
#include "Lib/Model/Document/LMFrameAnimationDocument.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

#include "Lib/Model/Document/LMZIPDocument.h"
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMFrameAnimationPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Xml.h"

namespace {

// The delay of a frame list without DEFAULT_DELAY, and of the fallback.
constexpr double fallbackDelay = 0.1;
// A frame list this large is no frame list.
constexpr std::size_t maxFrameListBytes = std::size_t(16) << 20;
constexpr std::size_t maxFrameListDepth = 64;
constexpr std::size_t maxFrameListNodes = std::size_t(1) << 18;

// The result views the same characters as the argument, so it lives no longer than they do. The
// cast is needed because isspace is undefined for negative char values.
std::string_view skipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return text.substr(i);
}

// found separates a missing element from an empty one. Callers use their default only for a
// missing one, so an empty DEFAULT_DELAY reads as 0, not 0.1.
std::string childText(const plat::xml::Node &root, std::string_view name, bool &found) {
  std::shared_ptr<plat::xml::Node> child = root.firstChildElement(name);
  found = child != nullptr;
  return child ? child->textContent() : std::string();
}

} // namespace

// Stops at the first character that is no digit: " -12ms" gives -12 and "ms" gives 0.
long long LMFrameListInteger(std::string_view text) {
  text = skipSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // The test below is arranged so that it cannot overflow itself. With value 922337203685477580,
    // a digit 7 still fits and gives LLONG_MAX, while a digit 8 saturates. The final negation
    // cannot overflow either, as value stays within LLONG_MAX.
    const int digit = c - '0';
    // Saturates, as a number too large to hold reads as the largest.
    if (value > (LLONG_MAX - digit) / 10) return negative ? LLONG_MIN : LLONG_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// from_chars accepts neither leading space nor a plus sign, so both are removed first. It ignores
// the locale and stops at the first unfit character: "1.5e2ms" gives 150.
float LMFrameListFloat(std::string_view text) {
  text = skipSpace(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  float value = 0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
  // Beyond single precision, infinities and NaN read as no number.
  return r.ec == std::errc() && std::isfinite(value) ? value : 0;
}

// Closing here, not in a base destructor, lets virtual calls made by close() still reach this
// class's overrides.
LMFrameAnimationDocument::~LMFrameAnimationDocument() { close(); }

void LMFrameAnimationDocument::openInit(const std::string &) {
  std::shared_ptr<LMCompressDataProvider> source;
  {
    // The local copy keeps the provider alive through the whole method, even if releaseSource
    // empties the member meanwhile. With frames and entries cleared, isOpened answers false until
    // both are rebuilt.
    std::lock_guard<std::mutex> hold(sourceLock);
    source = provider;
    frames.reset();
    entries.reset();
  }
  // No archive: no entries, no list, no pages, and not opened.
  if (!source || !source->hasArchive()) {
    setDuration(0);
    updateDocID();
    return;
  }
  std::vector<std::shared_ptr<LMCompressDataEntry>> found;
  const std::uint64_t count = source->entryCount();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::shared_ptr<LMCompressDataEntry> entry = source->entryAtIndex(i);
    if (entry && LMZIPDocument::isPageName(entry->name()) && LMArchiveEntryUsable(*entry))
      found.push_back(std::move(entry));
  }
  // Names compare character by character, so "10.png" comes before "2.png". Entries of equal name
  // stay in archive order.
  std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a->name() < b->name(); });
  {
    // Stored before the list is loaded, because buildFallback reads them through pageEntries and
    // would otherwise make no pages.
    std::lock_guard<std::mutex> hold(sourceLock);
    entries = std::move(found);
  }

  // The first XML entry in archive order is the frame list, wherever it is.
  for (std::uint64_t i = 0; i < count; ++i) {
    std::shared_ptr<LMCompressDataEntry> entry = source->entryAtIndex(i);
    if (!entry || lm::toLowerCase(plat::Paths::extension(entry->name())) != "xml") continue;
    std::optional<std::string> bytes = entry->data();
    // An entry whose data cannot be had passes null, which builds the fallback; later XML entries
    // are not tried.
    loadXMLWithData(bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr);
    break;
  }
  bool listed;
  {
    std::lock_guard<std::mutex> hold(sourceLock);
    listed = frames.has_value();
  }
  // Both ways through loadXMLWithData set frames, so no value here means that the loop met no XML
  // entry.
  if (!listed) loadXMLWithData(nullptr);

  double total = 0;
  for (const std::shared_ptr<LMFrameAnimationPage> &frame : pages()) {
    total += frame->delay();
    // A frame without a picture of its own takes the one at its number: frame 3 gets the third in
    // name order, and a number past the last picture gets null. Fallback frames get their pictures
    // here too.
    if (!frame->entry()) frame->setEntry(pageEntry(frame->pageNo()));
  }
  setDuration(total);
  updateDocID();
  setOpenedPath(path());
}

void LMFrameAnimationDocument::loadXMLWithData(const LMBytes &bytes) {
  std::vector<std::shared_ptr<LMFrameAnimationPage>> made;
  std::shared_ptr<LMDocument> self = shared_from_this();
  std::optional<plat::xml::Document> list;
  if (bytes) {
    plat::xml::ReadOptions options;
    options.dropBlankText = true;
    options.cdataAsText = true;
    options.maxBytes = maxFrameListBytes;
    options.maxDepth = maxFrameListDepth;
    options.maxNodes = maxFrameListNodes;
    std::string error;
    list = plat::xml::Document::read(*bytes, options, &error);
    if (!list) plat::log::warning("frame list not read, the pictures play in name order: " + error);
  }
  if (!list || !list->root()) {
    buildFallback();
    return;
  }
  const plat::xml::Node &root = *list->root();
  bool found = false;
  std::string text = childText(root, "TITLE", found);
  // An absent TITLE leaves the current title alone, whereas the values below are reset to
  // defaults.
  if (found) setTitle(text);
  text = childText(root, "DESC", found);
  desc_ = found ? text : std::string();
  text = childText(root, "DEFAULT_TRANSITION", found);
  defaultTransition_ = found ? static_cast<std::uint64_t>(LMFrameListInteger(text)) : 0;
  text = childText(root, "DEFAULT_DELAY", found);
  // The list counts in milliseconds and the document in seconds: "250" becomes 0.25. fallbackDelay
  // is in seconds already.
  defaultDelay_ = found ? static_cast<double>(LMFrameListFloat(text)) / 1000.0 : fallbackDelay;
  text = childText(root, "REPEAT_COUNT", found);
  setRepeatCount(found ? static_cast<long>(LMFrameListInteger(text)) : -1);

  if (std::shared_ptr<plat::xml::Node> frameList = root.firstChildElement("FRAME_LIST")) {
    int pageNo = 0;
    // Each child element counts as a frame, whatever its name, numbered from 1 by position. The
    // defaults must be read by now, as each frame receives them.
    for (const std::shared_ptr<plat::xml::Node> &child : frameList->childElements()) {
      auto frame = std::make_shared<LMFrameAnimationPage>(self, ++pageNo);
      frame->loadXMLDefaultTransitionDefaultDelay(*child, defaultTransition_, defaultDelay_);
      made.push_back(std::move(frame));
    }
  }
  // Sorted while still local, so readers under the lock never see a half-ordered list.
  std::stable_sort(made.begin(), made.end(), [](const auto &a, const auto &b) { return a->compare(*b) < 0; });
  std::lock_guard<std::mutex> hold(sourceLock);
  frames = std::move(made);
}

// Three pictures give pages 1 to 3 of 0.1 seconds each. Without pictures, frames is still set, but
// empty, and the delay and repeat count stay as they were.
void LMFrameAnimationDocument::buildFallback() {
  std::vector<std::shared_ptr<LMFrameAnimationPage>> made;
  const std::vector<std::shared_ptr<LMCompressDataEntry>> pictures = pageEntries();
  if (!pictures.empty()) {
    defaultDelay_ = fallbackDelay;
    setRepeatCount(1);
    std::shared_ptr<LMDocument> self = shared_from_this();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      auto frame = std::make_shared<LMFrameAnimationPage>(self, static_cast<int>(i + 1));
      frame->setDelay(defaultDelay_);
      made.push_back(std::move(frame));
    }
  }
  std::lock_guard<std::mutex> hold(sourceLock);
  frames = std::move(made);
}

// Tests presence, not content: a document with an empty frame list is opened and has 0 pages.
bool LMFrameAnimationDocument::isOpened() const {
  std::lock_guard<std::mutex> hold(sourceLock);
  return provider && entries && frames;
}

int LMFrameAnimationDocument::getPageCount() {
  std::lock_guard<std::mutex> hold(sourceLock);
  return frames ? static_cast<int>(frames->size()) : 0;
}

// pageNo is a place in play order here, but a place in name order in pageEntry. The size is tested
// again under the lock, since frames may change after the first check.
std::shared_ptr<LMPage> LMFrameAnimationDocument::pageCachedOnly(int pageNo, bool) {
  if (isInvaliedPage(pageNo)) return nullptr;
  std::lock_guard<std::mutex> hold(sourceLock);
  if (!frames || static_cast<std::size_t>(pageNo) > frames->size()) return nullptr;
  return (*frames)[static_cast<std::size_t>(pageNo) - 1];
}

std::shared_ptr<LMCompressDataEntry> LMFrameAnimationDocument::pageEntry(int pageNo) {
  std::lock_guard<std::mutex> hold(sourceLock);
  if (!entries || pageNo < 1 || static_cast<std::size_t>(pageNo) > entries->size()) return nullptr;
  return (*entries)[static_cast<std::size_t>(pageNo) - 1];
}

std::vector<std::shared_ptr<LMCompressDataEntry>> LMFrameAnimationDocument::pageEntries() const {
  std::lock_guard<std::mutex> hold(sourceLock);
  return entries.value_or(std::vector<std::shared_ptr<LMCompressDataEntry>>{});
}

// Returns a copy of the list sharing the same pages, so callers can walk it without the lock.
std::vector<std::shared_ptr<LMFrameAnimationPage>> LMFrameAnimationDocument::pages() const {
  std::lock_guard<std::mutex> hold(sourceLock);
  return frames.value_or(std::vector<std::shared_ptr<LMFrameAnimationPage>>{});
}

// The pointer owns nothing and is good only while something else holds the provider.
void *LMFrameAnimationDocument::getDocumentPtr() const {
  std::lock_guard<std::mutex> hold(sourceLock);
  return provider.get();
}

// Locals are destroyed in reverse order, so the lock is released first, and then frames, entries
// and provider go. Their destructors thus run outside sourceLock and could take it again without
// deadlock.
void LMFrameAnimationDocument::releaseSource() {
  std::shared_ptr<LMCompressDataProvider> dropped;
  std::optional<std::vector<std::shared_ptr<LMCompressDataEntry>>> droppedEntries;
  std::optional<std::vector<std::shared_ptr<LMFrameAnimationPage>>> droppedFrames;
  std::lock_guard<std::mutex> hold(sourceLock);
  dropped.swap(provider);
  droppedEntries.swap(entries);
  droppedFrames.swap(frames);
}
