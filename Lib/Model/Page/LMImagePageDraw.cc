/*
 * Draws picture tiles and turns them into images of their own. drawTile does the painting for
 * pages and posters alike; shownPixels and reductionFor together tell how far a picture may be
 * reduced before decoding; the image context helpers wrap the drawing.
 */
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

plat::Size shownPixels(const plat::GraphicsContext &context, plat::Rect bounds) {
  const plat::AffineTransform m = context.ctm();
  // The lengths of the transformed axes, so a rotation does not matter: at scale 2 turned by 90
  // degrees a is 0 and b is 2, and a width of 100 still covers 200 pixels.
  return {std::fabs(bounds.size.width) * std::hypot(m.a, m.b), std::fabs(bounds.size.height) * std::hypot(m.c, m.d)};
}

int reductionFor(plat::Size fullPixels, plat::Size shown) {
  constexpr int maxReduction = 64;
  // Without this, a zero size would pass each test below and give 64. The negated comparison
  // catches NaN too.
  if (!(shown.width > 0 && shown.height > 0) || !std::isfinite(shown.width) || !std::isfinite(shown.height)) return 1;
  int r = 1;
  // For 4000 x 3000 shown at 900 x 700, r goes to 2 (2000 x 1500) and 4 (1000 x 750), then stops,
  // as 500 is below 900.
  while (r < maxReduction && fullPixels.width / (2 * r) >= shown.width && fullPixels.height / (2 * r) >= shown.height)
    r *= 2;
  return r;
}

namespace {

plat::Size flooredSize(plat::Size size) {
  return {std::floor(static_cast<float>(size.width)), std::floor(static_cast<float>(size.height))};
}

plat::ImageRef drawnInImageContext(plat::Size size, const std::function<void(plat::GraphicsContext &)> &draw) {
  UIGraphicsBeginImageContextWithOptions(flooredSize(size), false, 0);
  plat::GraphicsContext *context = UIGraphicsGetCurrentContext();
  plat::ImageRef image;
  if (context) {
    draw(*context);
    // The image has to be taken while the context is still current, before the end call that
    // balances the begin.
    image = UIGraphicsGetImageFromCurrentImageContext();
  }
  UIGraphicsEndImageContext();
  return image;
}

} // namespace

std::shared_ptr<LMImage> renderInImageContext(plat::Size size,
                                              const std::function<void(plat::GraphicsContext &)> &draw) {
  plat::ImageRef image = drawnInImageContext(size, draw);
  return image ? std::make_shared<LMImage>(shimkit::CGImage(*image)) : nullptr;
}

bool fitInto(plat::Size bounds, plat::Size maxSize, plat::Size &out) {
  if (!(bounds.width > 0 && bounds.height > 0)) return false;
  // The smaller ratio keeps both sides inside: 200 x 100 into 100 x 100 gives 0.5, so 100 x 50.
  const double r = std::min(maxSize.width / bounds.width, maxSize.height / bounds.height);
  if (!(r > 0) || !std::isfinite(r)) return false;
  out = {bounds.width * r, bounds.height * r};
  return true;
}

plat::ImageRef posterImage(const plat::ImageRef &picture, plat::Size pictureSize, plat::Size maxSize) {
  plat::Size fitted;
  if (!picture || !fitInto(pictureSize, maxSize, fitted)) return nullptr;
  const plat::Size poster = flooredSize(fitted);
  // A very flat picture can lose a side to the floor: 1000 x 2 fitted into 100 x 100 is 100 x 0.2,
  // which leaves no poster.
  if (!(poster.width >= 1 && poster.height >= 1)) return nullptr;
  return drawnInImageContext(poster, [&](plat::GraphicsContext &context) {
    drawTile(context, picture, plat::Rect(0, 0, poster.width, poster.height));
  });
}

} // namespace lmimagepage
