// What the ink colour panel shows under its picker: the border-width slider
// and the eraser button, whose actions the window's commands take.
#pragma once

#include <memory>

#include "platform/view/View.h"

namespace plat {
class Button;
class Slider;
} // namespace plat

class ZOColorPickerAnnotationAccessoryView : public plat::View {
public:
  static constexpr double width = 240, height = 40;
  static constexpr double minBorderWidth = 1, maxBorderWidth = 20;

  explicit ZOColorPickerAnnotationAccessoryView(const plat::Rect &frame) : plat::View(frame) {}
  // The accessory as the interface "ColorPickerAnnotationAccessory" lays it out.
  static std::shared_ptr<ZOColorPickerAnnotationAccessoryView> load();

  std::shared_ptr<plat::Slider> boardWidthSlider() const { return slider.lock(); }
  void setBoardWidthSlider(const std::shared_ptr<plat::Slider> &s) { slider = s; }
  std::shared_ptr<plat::Button> eraserAnnotationButton() const { return eraser.lock(); }
  void setEraserAnnotationButton(const std::shared_ptr<plat::Button> &b) { eraser = b; }

private:
  std::weak_ptr<plat::Slider> slider;
  std::weak_ptr<plat::Button> eraser;
};
