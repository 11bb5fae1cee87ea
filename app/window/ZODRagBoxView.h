// The frame around the document view while an acceptable drag is over it:
// a 10-point line in the theme's selection colour along its bounds. It
// takes no mouse events: it only shows. Main thread only.
#pragma once

#include <memory>

#include "platform/view/View.h"

class ZODRagBoxView : public plat::View {
public:
  static constexpr double lineWidth = 10;

  static std::shared_ptr<ZODRagBoxView> create(const plat::Rect &frame) {
    return std::make_shared<ZODRagBoxView>(frame);
  }
  explicit ZODRagBoxView(const plat::Rect &frame);

  bool isReceivingDrag() const { return receiving; }
  // Shown over all of its superview, in front, while receiving.
  void setIsReceivingDrag(bool value);

  plat::View *hitTest(plat::Point) override { return nullptr; }

protected:
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) override;

private:
  bool receiving = false;
};
