#include "Lib/Model/Page/LMImagePageDraw.h"

#include <cmath>

#include "Lib/Model/Image/LMImage.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "Porter/Shimkit/UIImage.h"

namespace lmimagepage {

void drawTile(plat::GraphicsContext &context, const plat::ImageRef &picture, plat::Rect bounds) {
  context.setFillColor(plat::Color::rgb(0, 1, 1, 1));
  context.fillRect(context.clipBoundingBox());
  if (picture) context.drawImage(*picture, bounds);
}

std::shared_ptr<LMImage> renderInImageContext(plat::Size size,
                                              const std::function<void(plat::GraphicsContext &)> &draw) {
  const plat::Size floored{std::floor(static_cast<float>(size.width)), std::floor(static_cast<float>(size.height))};
  UIGraphicsBeginImageContextWithOptions(floored, false, 0);
  plat::GraphicsContext *context = UIGraphicsGetCurrentContext();
  plat::ImageRef image;
  if (context) {
    draw(*context);
    image = UIGraphicsGetImageFromCurrentImageContext();
  }
  UIGraphicsEndImageContext();
  return image ? std::make_shared<LMImage>(shimkit::CGImage(*image)) : nullptr;
}

bool fitInto(plat::Size bounds, plat::Size maxSize, plat::Size &out) {
  if (!(bounds.width > 0 && bounds.height > 0)) return false;
  const double r = std::min(maxSize.width / bounds.width, maxSize.height / bounds.height);
  if (!(r > 0) || !std::isfinite(r)) return false;
  out = {bounds.width * r, bounds.height * r};
  return true;
}

} // namespace lmimagepage
