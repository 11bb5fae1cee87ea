#include "PrintCheck.h"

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
// Blocks of this many pixels a side are compared by their mean.
constexpr int block = 6;
// A block's mean may be this many levels off in a channel.
constexpr int tolerance = 24;

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  int at(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

Picture render(DiDAZZezevo_lib &e, int page, double zoom, int withAnnots) {
  Picture p;
  p.width = e.GetZoomedPageWidth(page, zoom);
  p.height = e.GetZoomedPageHeight(page, zoom);
  if (p.width <= 0 || p.height <= 0 || p.width > 20000 || p.height > 20000) return {};
  p.rgb.assign(static_cast<std::size_t>(p.width) * p.height * 3, 0xff);
  const int clone = e.MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 16, 10);
  const int drawn =
      e.RenderPage(page, zoom, p.rgb.data(), p.width * 3, p.width, p.height, 0, 0, nullptr, nullptr, withAnnots, clone);
  e.RemoveRendererClone(clone);
  return drawn == 1 ? p : Picture{};
}

// Blocks of b whose means differ from a's placed at (dx, dy) beyond the
// tolerance; -1 when b does not fit.
long differingBlocks(const Picture &a, const Picture &b, int dx, int dy) {
  if (dx < 0 || dy < 0 || dx + b.width > a.width || dy + b.height > a.height) return -1;
  long differing = 0;
  for (int by = 0; by + block <= b.height; by += block)
    for (int bx = 0; bx + block <= b.width; bx += block)
      for (int c = 0; c < 3; ++c) {
        long sa = 0, sb = 0;
        for (int y = by; y < by + block; ++y)
          for (int x = bx; x < bx + block; ++x) {
            sa += a.at(x + dx, y + dy, c);
            sb += b.at(x, y, c);
          }
        if (std::labs(sa - sb) > long(tolerance) * block * block) {
          ++differing;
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
    const int page = std::max(firstPage, 1) + i;
    const std::string head = "printed page " + std::to_string(page) + ": ";
    if (page > shown->GetNumPages()) {
      out += head + "no such page in the document\n";
      continue;
    }
    const Picture sheet = render(*paper, i + 1, checkZoom, 0);
    const double pageW = shown->GetZoomedPageWidth(page, checkZoom),
                 pageH = shown->GetZoomedPageHeight(page, checkZoom);
    if (sheet.width <= 0 || !(pageW > 0 && pageH > 0)) {
      out += head + "cannot be drawn\n";
      continue;
    }
    // The page fitted into the paper and centred.
    const double fit = std::min(sheet.width / pageW, sheet.height / pageH);
    const Picture forPrint = render(*shown, page, checkZoom * fit, renderAnnotsPrinted);
    const Picture bare = render(*shown, page, checkZoom * fit, 0);
    const int dx = static_cast<int>(std::lround((sheet.width - forPrint.width) / 2.0));
    const int dy = static_cast<int>(std::lround((sheet.height - forPrint.height) / 2.0));
    const long differing = differingBlocks(sheet, forPrint, dx, dy);
    const long blocks = long(forPrint.width / block) * (forPrint.height / block);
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
