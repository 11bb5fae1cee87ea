// A hostile document through the reader's ways about it: opened from its
// bytes; the outline walked by identifiers (a bounded number of entries);
// every page's bookmark read; the attachments listed and extracted into
// memory; a fixed word searched on the first pages, with its hits' boxes;
// page 1's paragraphs and a caret pick; the model closed. Every geometric
// result must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "HeadlessPlatform.h"
#include "Lib/Model/Bookmark/LMBookmark.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Outlines/LMOutlines.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMDocumentMakeParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "platform/base/Platform.h"

namespace {

constexpr int maxPages = 4;
constexpr int maxOutlineEntries = 2000;
constexpr int maxAttachments = 8;

std::string root() { return zzfuzz::headlessRoot("fuzz_docnav"); }

void check(bool ok) {
  if (!ok) std::abort();
}

bool finite(const plat::Rect &r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// Depth first by identifiers, as a panel opening every entry would.
void walkOutline(LMZPDFDocument &doc, const std::string &id, int depth, int &budget) {
  if (depth > 32) return;
  for (const std::string &kid : doc.outlineGetKids(id).value_or(std::vector<std::string>{})) {
    if (--budget < 0) return;
    doc.outlineGetTitle(kid);
    if (doc.outlineGetType(kid).value_or(0) == 4) {
      doc.outlineGetDestURI(kid);
    } else {
      doc.outlineGetDestPage(kid);
    }
    if (doc.outlineHasKids(kid).value_or(0) > 0) walkOutline(doc, kid, depth + 1, budget);
  }
}

void selections(const std::vector<std::shared_ptr<LMTextSelection>> &list) {
  for (const auto &s : list) {
    check(finite(s->frame()));
    for (const auto &q : s->pathsOrigin()) check(q.size() == 4);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  zzfuzz::startHeadless(root());
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->setData(std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size));
  doc->open();
  if (doc->isOpened()) {
    int budget = maxOutlineEntries;
    walkOutline(*doc, "", 0, budget);
    LMOutlines levels(doc, false, 4);
    if (levels.count() > 0) levels.push(".0");
    levels.pop();

    const int pages = std::min(doc->getPageCount(), maxPages);
    for (int n = 1; n <= pages; ++n) {
      auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
      if (!page) continue;
      page->getBookmark();
      doc->setSearchWords("the");
      auto request = std::make_shared<LMTextSelection>();
      request->setSearch("the");
      selections(page->searchText(request).value_or(std::vector<std::shared_ptr<LMTextSelection>>{}));
      if (n != 1) continue;
      selections(page->getTextParagraph().value_or(std::vector<std::shared_ptr<LMTextSelection>>{}));
      auto pick = std::make_shared<LMTextSelection>();
      pick->setTextPick(true);
      pick->setPt1({20, 20});
      pick->setPt2({60, 40});
      page->textCaret(pick);
      selections({pick});
    }

    const auto all = doc->allAttachments().value_or(std::vector<std::shared_ptr<LMDocumentMakeParam>>{});
    for (std::size_t i = 0; i < all.size() && i < static_cast<std::size_t>(maxAttachments); ++i) {
      auto get = std::make_shared<LMDocumentMakeParam>();
      get->setName(all[i]->name());
      get->setMimeType("text/plain");
      if (doc->getAttachments(get).value_or(false) && get->data())
        check(static_cast<std::int64_t>(get->data()->size()) <= LMZPDFDocument::attachmentMemoryLimit);
    }
  }
  doc->close();
  return 0;
}
