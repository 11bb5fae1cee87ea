// The stickers of a document: every sticker stamp's settings as the model
// reads them from its drag-and-drop entries.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMSticker.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Porter/Shimkit/UIGeometry.h"

namespace zzplayer {

namespace stickerfields {

// Lists sticker settings on stdout and ends with a total. cmdStickers checks the arguments, opens
// the document, walks its pages in order and hands each annotation that carries a sticker to
// printSticker, which only formats and keeps no state. The exit status is 2 for bad arguments, 1
// for a document that does not open and 0 otherwise, also when no sticker is found.
const char *const stickersUsage = "usage: zzplayer stickers FILE [-p PW]\n";

void printSticker(int pageNo, const LMAnnotation &a, const LMSticker &s) {
  auto b = [](bool v) { return v ? "YES" : "NO"; };
  // lm::toString returns a fresh string, so the c_str() pointers taken from d(...) below are valid
  // just until the end of the printf statement that uses them. Don't store them.
  auto d = [](double v) { return lm::toString(v); };
  std::printf("page %d refNo %d id \"%s\"\n", pageNo, a.refNo(), s.dragNDropID().c_str());
  std::printf("  originalBounds %s dragable %s\n", NSStringFromCGRect(s.originalBounds()).c_str(), b(s.isDragable()));
  std::printf("  autoPlay %ld autoStop %ld autoReset %ld hidden initial %s final %s last %s\n", s.isAutoPlay(),
              s.isAutoStop(), s.isAutoReset(), b(s.initialHidden()), b(s.finalHidden()), b(s.lastHidden()));
  std::printf("  animation %ld frames %d delay %d repeat %d oneWay %s usePath %s\n", s.isAnimation(), s.framesNum(),
              s.frameDelay(), s.repeatCount(), b(s.oneWay()), b(s.usePath()));
  std::printf("  dx %d..%d dy %d..%d r %d..%d s %d..%d a %d..%d\n", s.dx0(), s.dx1(), s.dy0(), s.dy1(), s.r0(), s.r1(),
              s.s0(), s.s1(), s.a0(), s.a1());
  const plat::Point hot = s.hotspotPercent();
  std::printf("  hotspot %d (%s%%, %s%%) rotatable %s direction %s flip %s %s\n", s.hotspot(), d(hot.x).c_str(),
              d(hot.y).c_str(), b(s.roatatable()), d(s.dragDirection()).c_str(), b(s.dragFlipX()), b(s.dragFlipY()));
  // The mask keeps the low 24 bits, so higher bits cannot widen the six digit field: 0xff102030
  // prints as 102030.
  std::printf("  drag scale %s alpha %s path draw %s colour %06x alpha %s width %d\n", d(s.dragScale()).c_str(),
              d(s.dragAlpha()).c_str(), b(s.pathDraw()), static_cast<unsigned>(s.pathColor()) & 0xffffffu,
              d(s.pathAlpha()).c_str(), s.pathWidth());
  std::printf("  animations play %d complete %d fail %d\n", s.animationRef(), s.animationCompletionRef(),
              s.animationFailRef());
}

} // namespace stickerfields

int cmdStickers(int argc, char **argv) {
  OpenOptions o;
  for (int i = 0; i < argc; ++i) {
    if (!parseOpenOption(argc, argv, i, o)) {
      std::fputs(stickerfields::stickersUsage, stderr);
      return 2;
    }
  }
  if (o.file.empty()) {
    std::fputs(stickerfields::stickersUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc->isOpened()) {
    // -1 is printed when the document holds no error code.
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  int stickers = 0;
  // Page numbers start at 1, so the bound is inclusive.
  for (int n = 1; n <= doc->getPageCount(); ++n) {
    auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
    // A page that is not an LMZPDFPage gives null from the cast and is passed over.
    if (!page) continue;
    for (const std::shared_ptr<LMAnnotation> &a : page->getAnnotations()) {
      // Both pointers are dereferenced in the next call, so both are tested here.
      if (!a || !a->sticker()) continue;
      stickerfields::printSticker(n, *a, *a->sticker());
      ++stickers;
    }
  }
  std::printf("%d stickers\n", stickers);
  doc->close();
  return 0;
}

} // namespace zzplayer
