// The result of a box detection on a page image: the colour and point
// picked, the box found and the box picked.
#pragma once

#include <optional>

#include "Porter/Shimkit/UIColor.h"
#include "platform/graphics/Geometry.h"

class LMImageRecognition {
public:
  std::optional<UIColor> pickColor() const { return pickColor_; }
  void setPickColor(std::optional<UIColor> v) { pickColor_ = std::move(v); }
  plat::Point pickPoint() const { return pickPoint_; }
  void setPickPoint(plat::Point v) { pickPoint_ = v; }
  plat::Rect bounds() const { return bounds_; }
  void setBounds(plat::Rect v) { bounds_ = v; }
  plat::Rect pickBounds() const { return pickBounds_; }
  void setPickBounds(plat::Rect v) { pickBounds_ = v; }

private:
  std::optional<UIColor> pickColor_;
  plat::Point pickPoint_;
  plat::Rect bounds_;
  plat::Rect pickBounds_;
};
