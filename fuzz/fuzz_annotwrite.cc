// A hostile document's annotations written back through the player's page
// model: opened from its bytes, each annotation of the first pages written
// with its own values (modify on and off), its attached image read, a
// square added and the first annotation removed, the tab order changed,
// the document saved to a file and that file opened and read again.
// Nothing may crash, hang or allocate without bound, and no annotation
// lock may be left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "HeadlessPlatform.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Platform.h"

namespace {

constexpr int maxPages = 2;
constexpr int maxAnnots = 16;

std::string root() { return zzfuzz::headlessRoot("fuzz_annotwrite"); }

void check(bool ok) {
  if (!ok) std::abort();
}

void writeBack(LMZPDFPage &page) {
  std::vector<std::shared_ptr<LMAnnotation>> list = page.getAnnotations();
  if (list.size() > maxAnnots) list.resize(maxAnnots);
  page.updateBegin();
  for (const std::shared_ptr<LMAnnotation> &a : list) {
    for (bool modify : {true, false}) {
      page.updateStyleModify(a, modify);
      page.updateBoundsModify(a, modify);
      page.updateFlagModify(a, modify);
      page.updateContentsModify(a, modify);
      page.updateNameModify(a, modify);
      page.updateDateModify(a, modify);
      page.updateBorderStyleModify(a, modify);
      page.updateFormStateModify(a, modify);
      page.updateLinkModify(a, modify);
    }
    page.getAppearance(a);
  }
  if (list.size() > 2) page.updateTapOrderNewIndexModify(list.back(), 1, true);
  page.updateEnd();
  if (std::shared_ptr<LMDocument> d = page.doc())
    check(LMAnnotPageLock::heldPage(static_cast<DiDAZZezevo_lib *>(d->getDocumentPtr())) == 0);
  for (const std::shared_ptr<LMAnnotation> &a : list) page.syncAnnotation(a);

  auto square = std::make_shared<LMAnnotation>();
  square->setType("Square");
  square->setBounds({10, 10, 30, 20});
  square->setOpacity(0.5);
  square->setBorderWidth(1);
  square->setBorderColor(plat::Color::rgb(1, 0, 0));
  page.addAnnotation(square);
  std::vector<std::shared_ptr<LMAnnotation>> now = page.getAnnotations();
  if (!now.empty()) page.removeAnnotation(now.front());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  zzfuzz::startHeadless(root());
  const std::string folder = root() + "/" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string out = folder + "/saved.pdf";
  std::filesystem::remove(out);
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->setData(std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size));
  doc->open();
  bool saved = false;
  if (doc->isOpened()) {
    const int pages = std::min(doc->getPageCount(), maxPages);
    for (int n = 1; n <= pages; ++n) {
      if (auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n))) writeBack(*page);
    }
    check(LMAnnotPageLock::heldPage(doc->mainEngine()) == 0);
    check(doc->mainEngine()->Annot_GetLockedPage() == 0);
    const bool changed = doc->modify();
    saved = doc->save(out).value_or(false);
    // A failed save keeps the changes marked; a good one clears them.
    check(doc->modify() == (saved ? false : changed));
  }
  doc->close();
  if (saved) {
    auto again = std::make_shared<LMZPDFDocument>();
    again->setPageConfig(std::make_shared<LMPageConfig>());
    again->open(out, "");
    if (again->isOpened()) {
      const int pages = std::min(again->getPageCount(), maxPages);
      for (int n = 1; n <= pages; ++n) {
        if (auto page = std::dynamic_pointer_cast<LMZPDFPage>(again->page(n))) page->getAnnotations();
      }
      check(again->mainEngine()->Annot_GetLockedPage() == 0);
    }
    again->close();
  }
  return 0;
}
