// A hostile document's annotations read into the player's model: opened
// from its bytes, every page's list read markup-only and then in full (the
// annotations left short read again), every field, sticker setting, link,
// subtitle and custom value dumped, every toggle layer toggled twice, the
// destinations asked for, the highlights painted into a tile of the page,
// and the images of the first annotations made;
// the model closed. Nothing may crash, hang or allocate without bound,
// every rectangle must be finite, and no renderer clone or annotation lock
// may be left.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "HeadlessPlatform.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMKnowledgeTap.h"
#include "Lib/Model/Annotation/LMSticker.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"

namespace {

// Pages read, and annotations whose images are made per page.
constexpr int maxPages = 4;
constexpr int imagesPerPage = 3;

std::string root() { return zzfuzz::headlessRoot("fuzz_annotmodel"); }

void check(bool ok) {
  if (!ok) std::abort();
}

bool finite(const plat::Rect &r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// Reads everything a view or decorator would read, so that each getter runs.
std::size_t dump(LMAnnotation &a) {
  std::size_t n = a.type().size() + a.nm().size() + a.getContents().value_or("").size();
  check(finite(a.getBounds()));
  n += static_cast<std::size_t>(a.layerLevel());
  for (const LMAnnotation::Path &path : a.pathList().value_or(LMAnnotation::PathList{})) {
    for (const plat::Point &p : path) check(std::isfinite(p.x) && std::isfinite(p.y));
    n += path.size();
  }
  for (const char *key : {"DIDAZ_PLAY_SPEED", "DIDAZ_TOGGLELAYER.ACTION", "Rect", "P", "Popup", "Parent", "A"})
    n += a.getValueForKeyObjType(key, LMObjTypeAny).has_value();
  if (std::shared_ptr<LMSticker> sticker = a.sticker()) {
    check(finite(sticker->originalBounds()));
    check(std::isfinite(sticker->dragDirection()) && std::isfinite(sticker->dragScale()));
    n += static_cast<std::size_t>(sticker->dx0() != 0) + sticker->dragNDropID().size();
  }
  if (std::shared_ptr<LMKnowledgeTap> tap = a.knowledgeTap()) {
    // Toggling runs the group and sub-action rules over hostile settings.
    tap->toggle();
    tap->toggle();
    n += tap->group().size() + static_cast<std::size_t>(tap->state());
  }
  for (auto &[event, links] : a.actions()) {
    n += event.size();
    for (const std::shared_ptr<LMLink> &l : links) {
      if (!l) continue;
      n += l->destURI().size() + static_cast<std::size_t>(l->type());
      n += static_cast<std::size_t>(l->getDestPageNo() != 0) + static_cast<std::size_t>(l->destURItoDestPageNo() != 0);
      n += l->getLinkParam().size();
      check(finite(l->screenFrame()));
      for (const std::shared_ptr<LMSubtitle> &s : l->subtitles()) {
        if (s) n += s->quads.size() + s->caption.size();
      }
    }
  }
  return n;
}

void readPage(LMZPDFPage &page, bool images) {
  std::size_t n = 0;
  for (const std::shared_ptr<LMAnnotation> &a : page.getAnnotations()) {
    // What a markup-only read left short is read in full now.
    if (!a->parsed()) page.setAnnotationSendPost(a, false);
    n += dump(*a);
  }
  // Highlights from hostile quads painted into one small tile over the page.
  const plat::Rect bounds = page.getBounds();
  if (bounds.size.width > 0 && bounds.size.height > 0 && finite(bounds)) {
    if (auto tile = plat::BitmapContext::create({32, 32}, true, 1)) {
      tile->scale(32 / bounds.size.width, 32 / bounds.size.height);
      for (const std::shared_ptr<LMAnnotation> &a : page.getAnnotations())
        if (a->isBackgroundLayer()) a->drawInContextBounds(*tile, bounds);
    }
  }
  for (const std::shared_ptr<LMAnnotation> &a : page.root()) n += a ? 1 : 0;
  page.getAnnotationWithRefNo(1);
  page.firstAudioLink();
  if (!images) return;
  int made = 0;
  for (const std::shared_ptr<LMAnnotation> &a : page.getAnnotations()) {
    if (made++ == imagesPerPage) break;
    if (std::shared_ptr<LMImage> image = page.getAnnotationAppearImageBounds(a, a->getBounds()))
      check(image->width() > 0 && image->height() > 0);
  }
  (void)n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  zzfuzz::startHeadless(root());
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->setData(std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size));
  doc->open();
  if (doc->isOpened()) {
    const int pages = std::min(doc->getPageCount(), maxPages);
    doc->setMarkupOnlyParse(true);
    for (int n = 1; n <= pages; ++n) {
      if (auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n))) page->getAnnotations();
    }
    doc->setMarkupOnlyParse(false);
    for (int n = 1; n <= pages; ++n) {
      if (auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n))) readPage(*page, n <= 2);
    }
    check(LMAnnotPageLock::heldPage(doc->mainEngine()) == 0);
    check(doc->mainEngine()->Annot_GetLockedPage() == 0);
    for (DiDAZZezevo_lib *e : {doc->mainEngine(), doc->pageEngine(), doc->thumbEngine()})
      check(!e || e->NumRendererClones() == 0);
  }
  doc->close();
  return 0;
}
