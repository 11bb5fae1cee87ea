/*
 * Compares an area of a page in a picture of the window with the same area drawn afresh by the
 * engine, and answers one line of text. The engine draws the page twice at the window's own
 * resolution, with and without annotations. The first drawing is matched against the window; the
 * difference between the two shows how much of the area annotations cover, so a reader can tell
 * whether a match says anything about them. Anything that prevents the comparison is reported in
 * the same line.
 */
#include "PageCheck.h"

#include "EnginePicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/WindowController.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/view/Window.h"

namespace {

// The channel c (0 red) of the picture's pixel, over white where it is
// transparent.
int channel(const plat::Image &image, int x, int y, int c) {
  // The colour is taken as already multiplied by alpha, so adding 255 - a lays it over white: a
  // value of 64 at alpha 128 gives 191.
  const std::uint32_t argb = image.pixel(x, y);
  const int a = static_cast<int>(argb >> 24);
  const int v = static_cast<int>((argb >> (16 - 8 * c)) & 0xff);
  return v + (255 - a);
}

} // namespace

std::string pageCheck(WindowController &window, const plat::Image &picture, int scale, int page,
                      const plat::Rect &area) {
  const std::string head = "page " + std::to_string(page) + " area: ";
  std::shared_ptr<DIDAZDocument> d = window.pdfDoc();
  std::shared_ptr<LMDocumentPlayer> player = d && d->player() ? d->player()->player() : nullptr;
  auto source = player ? std::dynamic_pointer_cast<LMZPDFDocument>(player->doc()) : nullptr;
  DiDAZZezevo_lib *engine = source ? source->mainEngine() : nullptr;
  std::shared_ptr<LMScrollView> scroll = player ? player->scrollView() : nullptr;
  std::shared_ptr<LMPageView> pageView = scroll ? scroll->getPageView(page) : nullptr;
  // Pages count from 1. The null tests come first, as the last one calls the engine.
  if (!engine || !pageView || page < 1 || page > engine->GetNumPages()) return head + "the page is not shown\n";
  const plat::Rect shown = pageView->convertRectToView(pageView->bounds(), window.window()->contentView().get());
  const double pageWidth = engine->GetZoomedPageWidth(page, 100);
  if (!(pageWidth > 0) || !(shown.size.width > 0)) return head + "the page is not shown\n";
  // Pixels a point of the page, as the window shows it.
  const double pixels = shown.size.width * scale / pageWidth;
  const zzapp::EnginePicture withAnnots = zzapp::renderEnginePage(*engine, page, pixels * 100, 1);
  const zzapp::EnginePicture bare = zzapp::renderEnginePage(*engine, page, pixels * 100, 0);
  if (withAnnots.width <= 0 || bare.width != withAnnots.width) return head + "cannot be drawn\n";
  const int ox = static_cast<int>(std::lround(shown.origin.x * scale));
  const int oy = static_cast<int>(std::lround(shown.origin.y * scale));
  const int x0 = static_cast<int>(std::lround(area.origin.x * pixels));
  const int y0 = static_cast<int>(std::lround(area.origin.y * pixels));
  const int x1 = std::min(withAnnots.width, static_cast<int>(std::lround(area.maxX() * pixels)));
  const int y1 = std::min(withAnnots.height, static_cast<int>(std::lround(area.maxY() * pixels)));
  // One pixel is kept free on every side, because the blocks are also read one pixel away; channel
  // is then never asked for a pixel outside the picture.
  if (x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0 || ox + x1 + 1 > picture.pixelWidth() ||
      oy + y1 + 1 > picture.pixelHeight() || ox + x0 < 1 || oy + y0 < 1)
    return head + "lies outside the window\n";
  constexpr int b = zzapp::compareBlock;
  // Sums are compared instead of means, which saves the division: 24 levels over 36 pixels is 864,
  // and a difference of exactly 864 still passes.
  constexpr long limit = long(zzapp::blockTolerance) * b * b;
  // Whether the window's block at (x, y) moved by (dx, dy) has the means of
  // the engine's block at (x, y).
  auto matches = [&](int bx, int by, int dx, int dy) {
    for (int c = 0; c < 3; ++c) {
      long sw = 0, se = 0;
      for (int y = by; y < by + b; ++y)
        for (int x = bx; x < bx + b; ++x) {
          sw += channel(picture, ox + x + dx, oy + y + dy, c);
          se += withAnnots.at(x, y, c);
        }
      if (std::labs(sw - se) > limit) return false;
    }
    return true;
  };
  // Both pictures lie on the engine's own grid, so no shift is tried here.
  auto changed = [&](int bx, int by) {
    for (int c = 0; c < 3; ++c) {
      long se = 0, sb = 0;
      for (int y = by; y < by + b; ++y)
        for (int x = bx; x < bx + b; ++x) {
          se += withAnnots.at(x, y, c);
          sb += bare.at(x, y, c);
        }
      if (std::labs(se - sb) > limit) return true;
    }
    return false;
  };
  long blocks = 0, differing = 0, annotated = 0;
  // Only whole blocks count: from 0 to 20 they start at 0, 6 and 12, and the last two pixels are
  // left out.
  for (int by = y0; by + b <= y1; by += b)
    for (int bx = x0; bx + b <= x1; bx += b) {
      ++blocks;
      // The page may lie a part of a pixel off the engine's grid: a block
      // matches when it does one pixel away.
      bool same = false;
      // Tries up to nine positions and stops at the first that matches in all three channels.
      for (int dy = -1; dy <= 1 && !same; ++dy)
        for (int dx = -1; dx <= 1 && !same; ++dx) same = matches(bx, by, dx, dy);
      differing += !same;
      annotated += changed(bx, by);
    }
  return head + std::to_string(differing) + " of " + std::to_string(blocks) +
         " blocks differ from the engine's page, whose annotations change " + std::to_string(annotated) + "\n";
}
