/*
 * Builds the strip with the width slider and the eraser toggle; the view hierarchy holds both
 * controls, and the outlets refer to them only weakly.
 */
#include "app/window/ZOColorPickerAnnotationAccessoryView.h"

#include "platform/base/Bundle.h"
#include "platform/view/Button.h"
#include "platform/view/Slider.h"
#include "platform/view/SystemColors.h"

std::shared_ptr<ZOColorPickerAnnotationAccessoryView> ZOColorPickerAnnotationAccessoryView::load() {
  auto v = std::make_shared<ZOColorPickerAnnotationAccessoryView>(plat::Rect{0, 0, width, height});
  // The panel's own background under the controls: a view left transparent
  // shows black in a GTK window.
  v->layer()->setBackgroundColor(plat::systemcolors::windowBackgroundColor());
  // With a width of 240 the slider spans 8 to 152 and the eraser 160 to 232, both centred on
  // height 20.
  auto slider = plat::Slider::create({8, 10, width - 96, 20});
  slider->setRange(minBorderWidth, maxBorderWidth);
  slider->setDoubleValue(1);
  v->addSubview(slider);
  v->setBoardWidthSlider(slider);
  auto eraser = plat::Button::create({width - 80, 6, 72, 28});
  eraser->setButtonType(plat::Button::pushOnPushOff);
  eraser->setTitle(plat::Bundle::main().localizedString("Eraser"));
  v->addSubview(eraser);
  v->setEraserAnnotationButton(eraser);
  return v;
}
