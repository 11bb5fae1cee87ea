/*
 * Redraws every page of a printed file and the document page it came from with the same engine,
 * then counts the blocks of pixels where the two pictures differ. The document's page is drawn a
 * second time without annotations, which tells how much of the page they account for. Both counts
 * come from one block comparison. A page that cannot be compared gets its own line and the loop
 * goes on; only a missing document or an unreadable file ends the check early.
 */
#include "PrintCheck.h"

#include "EnginePicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/lumPDFPlayer.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/WindowController.h"
#include "facade/DiDAZZezevo_lib.h"

namespace {

// One pixel a point.
constexpr double checkZoom = 100;
constexpr int block = zzapp::compareBlock;
constexpr int tolerance = zzapp::blockTolerance;

using Picture = zzapp::EnginePicture;

// Blocks of b whose means differ from a's placed at (dx, dy) beyond the
// tolerance; -1 when b does not fit.
long differingBlocks(const Picture &a, const Picture &b, int dx, int dy) {
  // Also catches a b larger than a: one pixel too wide gives lround(-0.5), which is -1.
  if (dx < 0 || dy < 0 || dx + b.width > a.width || dy + b.height > a.height) return -1;
  long differing = 0;
  // Partial blocks at the right and bottom edges are left out, matching the rounded-down block
  // total in printCheck.
  for (int by = 0; by + block <= b.height; by += block)
    for (int bx = 0; bx + block <= b.width; bx += block)
      for (int c = 0; c < 3; ++c) {
        long sa = 0, sb = 0;
        for (int y = by; y < by + block; ++y)
          for (int x = bx; x < bx + block; ++x) {
            sa += a.at(x + dx, y + dy, c);
            sb += b.at(x, y, c);
          }
        // Sums stand in for means: both sides are scaled by the block's pixel count, so nothing is
        // lost to division.
        if (std::labs(sa - sb) > long(tolerance) * block * block) {
          ++differing;
          // Leaves the channel loop only, so a block differing in several colours counts once.
          break;
        }
      }
  return differing;
}

} // namespace

std::string printCheck(WindowController &window, const std::string &printed, int firstPage) {
  std::shared_ptr<DIDAZDocument> d = window.pdfDoc();
  std::shared_ptr<LMDocumentPlayer> player = d && d->player() ? d->player()->player() : nullptr;
  auto source = player ? std::dynamic_pointer_cast<LMZPDFDocument>(player->doc()) : nullptr;
  DiDAZZezevo_lib *shown = source ? source->mainEngine() : nullptr;
  if (!shown) return "printed: no document shown\n";
  auto file = std::make_shared<LMZPDFDocument>();
  file->setPageConfig(std::make_shared<LMPageConfig>());
  file->open(printed, "");
  DiDAZZezevo_lib *paper = file->isOpened() ? file->mainEngine() : nullptr;
  if (!paper) return "printed: " + printed + " does not open\n";
  std::string out;
  const int pages = paper->GetNumPages();
  for (int i = 0; i < pages; ++i) {
    // Sheets count from the first page printed: with firstPage 3, sheet 1 is held against page 3.
    const int page = std::max(firstPage, 1) + i;
    const std::string head = "printed page " + std::to_string(page) + ": ";
    if (page > shown->GetNumPages()) {
      out += head + "no such page in the document\n";
      continue;
    }
    const Picture sheet = zzapp::renderEnginePage(*paper, i + 1, checkZoom, 0);
    const double pageW = shown->GetZoomedPageWidth(page, checkZoom),
                 pageH = shown->GetZoomedPageHeight(page, checkZoom);
    // Must come before the divisions below; the negated test also turns away NaN sizes.
    if (sheet.width <= 0 || !(pageW > 0 && pageH > 0)) {
      out += head + "cannot be drawn\n";
      continue;
    }
    // The page fitted into the paper and centred.
    const double fit = std::min(sheet.width / pageW, sheet.height / pageH);
    // A 600 x 800 page on an 800 x 600 sheet has fit 0.75, so it is drawn at zoom 75 as about 450
    // x 600 and placed at dx 175, dy 0.
    const Picture forPrint = zzapp::renderEnginePage(*shown, page, checkZoom * fit, renderAnnotsPrinted);
    const Picture bare = zzapp::renderEnginePage(*shown, page, checkZoom * fit, 0);
    const int dx = static_cast<int>(std::lround((sheet.width - forPrint.width) / 2.0));
    const int dy = static_cast<int>(std::lround((sheet.height - forPrint.height) / 2.0));
    const long differing = differingBlocks(sheet, forPrint, dx, dy);
    const long blocks = long(forPrint.width / block) * (forPrint.height / block);
    // Without the blocks test, a page smaller than one block would pass with 0 differences.
    if (forPrint.width <= 0 || differing < 0 || blocks == 0) {
      out += head + "the page does not fit the paper\n";
      continue;
    }
    const long annotated = bare.width == forPrint.width ? differingBlocks(forPrint, bare, 0, 0) : -1;
    out += head + std::to_string(differing) + " of " + std::to_string(blocks) +
           " blocks differ from the page drawn for print, whose annotations change " + std::to_string(annotated) + "\n";
  }
  file->close();
  return out;
}
