/*
 * Fills a frame page from one element of the frame list and orders frames by number. Attributes
 * are read first, with the defaults for a missing delay or transition; then the file name is
 * looked up among the document's page entries.
 */
#include "Lib/Model/Page/LMFrameAnimationPage.h"

#include <climits>

#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"
#include "platform/base/Xml.h"

LMFrameAnimationPage::LMFrameAnimationPage(const std::shared_ptr<LMDocument> &doc, int pageNo)
    : LMZIPPage(doc, pageNo) {}

void LMFrameAnimationPage::loadXMLDefaultTransitionDefaultDelay(const plat::xml::Node &frame,
                                                                std::uint64_t defaultTransition, double defaultDelay) {
  const long long number = LMFrameListInteger(frame.attribute("no").value_or(""));
  // Clamped before narrowing, so an outsized number keeps its place at the end of the order:
  // 3000000000 becomes 2147483647.
  no_ = static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, number)));
  if (std::optional<std::string> d = frame.attribute("delay")) {
    // Milliseconds in the list, seconds here: 250 gives 0.25.
    delay_ = static_cast<double>(LMFrameListFloat(*d) / 1000.0f);
  } else {
    delay_ = defaultDelay;
  }
  fileName_ = frame.attribute("filename").value_or("");
  if (std::optional<std::string> t = frame.attribute("transition")) {
    transition_ = static_cast<std::uint64_t>(LMFrameListInteger(*t));
  } else {
    transition_ = defaultTransition;
  }
  std::shared_ptr<LMDocument> d = doc();
  auto *animation = dynamic_cast<LMFrameAnimationDocument *>(d.get());
  // Without a document of the right kind, a filename attribute or a matching entry, no entry is
  // set here.
  if (!animation || !frame.hasAttribute("filename")) return;
  for (const std::shared_ptr<LMCompressDataEntry> &e : animation->pageEntries()) {
    if (e->name() == fileName_) {
      setEntry(e);
      return;
    }
  }
}

int LMFrameAnimationPage::compare(const LMFrameAnimationPage &other) const {
  if (no_ == other.no_) return 0;
  return other.no_ < no_ ? 1 : -1;
}
