/*
 * Draws a one-colour test image in a Shimkit image context and takes the picture before ending
 * that context, which leaves none of its own open.
 */
#include "ShimkitPlatform.h"

#include "Porter/Shimkit/UIGraphics.h"

namespace shimkittest {

plat::ImageRef solidImage(const plat::Color &color, double width, double height) {
  UIGraphicsBeginImageContextWithOptions({width, height}, true, 1);
  plat::GraphicsContext *context = UIGraphicsGetCurrentContext();
  context->setFillColor(color);
  context->fillRect({0, 0, width, height});
  plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

} // namespace shimkittest
