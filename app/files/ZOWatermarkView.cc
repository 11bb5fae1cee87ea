/*
 * Renders text once into a bitmap and gives it to the image view. Both factories make the view,
 * then pass drawImage a callback that calls a stamp function in a context of the frame's size. The
 * view keeps neither the text nor its settings, so changed text needs a new view.
 */
#include "app/files/ZOWatermarkView.h"

#include <functional>

#include "Porter/Shimkit/UIGraphics.h"
#include "app/files/FilesStamp.h"

namespace {

// The drawing, in an image context of the frame's size, as the view's image.
void drawImage(ZOWatermarkView &view, const plat::Rect &frame,
               const std::function<void(plat::GraphicsContext &)> &draw) {
  // Begin makes the context current and End drops it, so the image has to be taken between the
  // two, and no early return may skip End.
  UIGraphicsBeginImageContext(frame.size);
  if (plat::GraphicsContext *ctx = UIGraphicsGetCurrentContext()) draw(*ctx);
  plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  view.setImage(image);
}

} // namespace

ZOWatermarkView::ZOWatermarkView(const plat::Rect &frame) : UIImageView(nullptr) { setFrame(frame); }

std::shared_ptr<ZOWatermarkView> ZOWatermarkView::create(const plat::Rect &frame, const std::string &text) {
  auto view = std::make_shared<ZOWatermarkView>(frame);
  drawImage(*view, frame, [&](plat::GraphicsContext &ctx) { stamp::drawTiled(text, frame.size, ctx); });
  return view;
}

std::shared_ptr<ZOWatermarkView> ZOWatermarkView::create(const plat::Rect &frame, const std::string &text,
                                                         int textAlign, const std::string &font,
                                                         const std::string &hexColor, double alpha, double fontSize,
                                                         int verticalPos, int horizontalPos, double x, double y,
                                                         double degrees) {
  auto view = std::make_shared<ZOWatermarkView>(frame);
  drawImage(*view, frame, [&](plat::GraphicsContext &ctx) {
    stamp::Placement p;
    p.vertical = verticalPos;
    p.horizontal = horizontalPos;
    p.x = x;
    p.y = y;
    p.degrees = degrees;
    p.sideMargin = stamp::watermarkSideMargin;
    p.heightFactor = 2;
    // The box starts at 0, 0 because the context covers just the frame's size; the frame's own
    // origin belongs to the superview.
    stamp::drawPlaced(text, textAlign, plat::Rect{0, 0, frame.size.width, frame.size.height}, font,
                      stamp::colorFromHex(hexColor, alpha), fontSize, ctx, p);
  });
  return view;
}
