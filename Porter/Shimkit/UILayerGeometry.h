// The layer-backed geometry family that every Shimkit view shares (UIView,
// and the label, web and scroll views built on other platform views): centre,
// transform, content stretch, clipping, alpha and content scale live on the
// view's layer, not in the view. The functions take the layer itself, so a
// view whose layer is missing answers zeros: the all-zero transform, the zero
// rectangle, alpha 0. UILayerGeometry<Base> adds them to any platform view.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/layer/Layer.h"

namespace shimkit {

// The layer's position in the superview's bounds: where its anchor point lands.
plat::Point layerCenter(const plat::Layer *layer);
// Moves the layer only; the view's frame stays. A point that is not finite is refused.
void setLayerCenter(plat::Layer *layer, plat::Point center);
plat::AffineTransform layerTransform(const plat::Layer *layer);
void setLayerTransform(plat::Layer *layer, const plat::AffineTransform &transform);
plat::Rect layerContentStretch(const plat::Layer *layer);
void setLayerContentStretch(plat::Layer *layer, const plat::Rect &stretch);
bool layerClipsToBounds(const plat::Layer *layer);
void setLayerClipsToBounds(plat::Layer *layer, bool clips);
// Single precision, as the layer keeps it: 0.3 reads back 0.30000001192092896.
double layerAlpha(const plat::Layer *layer);
void setLayerAlpha(plat::Layer *layer, double alpha);
double layerContentScaleFactor(const plat::Layer *layer);
void setLayerContentScaleFactor(plat::Layer *layer, double scale);

} // namespace shimkit

template <class Base> class UILayerGeometry : public Base {
public:
  using Base::Base;

  plat::Point center() const { return shimkit::layerCenter(this->layer().get()); }
  void setCenter(plat::Point p) { shimkit::setLayerCenter(this->layer().get(), p); }
  plat::AffineTransform transform() const { return shimkit::layerTransform(this->layer().get()); }
  void setTransform(const plat::AffineTransform &t) { shimkit::setLayerTransform(this->layer().get(), t); }
  plat::Rect contentStretch() const { return shimkit::layerContentStretch(this->layer().get()); }
  void setContentStretch(const plat::Rect &r) { shimkit::setLayerContentStretch(this->layer().get(), r); }
  bool clipsToBounds() const { return shimkit::layerClipsToBounds(this->layer().get()); }
  void setClipsToBounds(bool clips) { shimkit::setLayerClipsToBounds(this->layer().get(), clips); }
  double alpha() const { return shimkit::layerAlpha(this->layer().get()); }
  void setAlpha(double a) { shimkit::setLayerAlpha(this->layer().get(), a); }
  double alphaValue() const { return alpha(); }
  void setAlphaValue(double a) { setAlpha(a); }
  double contentScaleFactor() const { return shimkit::layerContentScaleFactor(this->layer().get()); }
  void setContentScaleFactor(double s) { shimkit::setLayerContentScaleFactor(this->layer().get(), s); }
};
