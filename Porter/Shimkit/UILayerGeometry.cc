/*
 * Reads and writes a view's geometry straight on its layer, keeping no copy. Each function takes a
 * null layer: getters then answer zeros or false and setters do nothing, which lets the
 * UILayerGeometry template pass its layer pointer without a check.
 */
#include "Porter/Shimkit/UILayerGeometry.h"

#include <cmath>

#include "platform/base/Log.h"

namespace shimkit {

plat::Point layerCenter(const plat::Layer *layer) { return layer ? layer->position() : plat::Point{}; }

void setLayerCenter(plat::Layer *layer, plat::Point center) {
  if (!layer) return;
  // One NaN or infinite coordinate refuses the whole point, so a good x is not applied beside a
  // bad y.
  if (!std::isfinite(center.x) || !std::isfinite(center.y)) {
    plat::log::warning("setCenter: the point is not finite; the layer stays");
    return;
  }
  layer->setPosition(center);
}

plat::AffineTransform layerTransform(const plat::Layer *layer) {
  // All zeros is not the identity: applied to points, it sends each one to the origin.
  return layer ? layer->transform() : plat::AffineTransform{0, 0, 0, 0, 0, 0};
}

void setLayerTransform(plat::Layer *layer, const plat::AffineTransform &transform) {
  if (layer) layer->setTransform(transform);
}

plat::Rect layerContentStretch(const plat::Layer *layer) { return layer ? layer->contentsCenter() : plat::Rect{}; }

void setLayerContentStretch(plat::Layer *layer, const plat::Rect &stretch) {
  if (layer) layer->setContentsCenter(stretch);
}

// The null test comes first, so a missing layer reads as not clipping.
bool layerClipsToBounds(const plat::Layer *layer) { return layer && layer->masksToBounds(); }

void setLayerClipsToBounds(plat::Layer *layer, bool clips) {
  if (layer) layer->setMasksToBounds(clips);
}

double layerAlpha(const plat::Layer *layer) { return layer ? layer->opacity() : 0.0; }

void setLayerAlpha(plat::Layer *layer, double alpha) {
  if (layer) layer->setOpacity(static_cast<float>(alpha));
}

double layerContentScaleFactor(const plat::Layer *layer) { return layer ? layer->contentsScale() : 0.0; }

void setLayerContentScaleFactor(plat::Layer *layer, double scale) {
  if (layer) layer->setContentsScale(scale);
}

} // namespace shimkit
