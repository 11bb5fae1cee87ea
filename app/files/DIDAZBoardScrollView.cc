/*
 * Draws the scroll view's own content first and then a grey frame over its edge, by filling a clip
 * shaped like a ring.
 */
#include "app/files/DIDAZBoardScrollView.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

DIDAZBoardScrollView::DIDAZBoardScrollView(const plat::Rect &frame) : ScrollView(frame) { setDrawsContent(true); }

void DIDAZBoardScrollView::drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) {
  ScrollView::drawRect(ctx, dirtyRect);
  const plat::Rect b = bounds();
  const plat::Rect outer{b.origin.x - 1, b.origin.y - 0.5, b.size.width + 2, b.size.height + 1.5};
  const plat::Rect inner{b.origin.x + 1, b.origin.y + 1, b.size.width - 2, b.size.height - 2};
  ctx.saveGState();
  plat::Path ring;
  ring.addRect(outer);
  if (inner.size.width > 0 && inner.size.height > 0) ring.addRect(inner);
  // Even-odd leaves out the area covered by both rectangles. Bounds of 100 x 50 at the origin give
  // an inner hole of 98 x 48 from (1, 1); bounds 2 points wide or less have no hole and are filled
  // whole.
  ctx.clip(ring, plat::FillRule::EvenOdd);
  ctx.setFillColor(plat::Color::gray(frameGrey));
  ctx.fillRect(outer);
  ctx.restoreGState();
}
