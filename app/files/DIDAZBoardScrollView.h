// A scroll view with a one-point grey frame (200/255) along the inside of
// its bounds.
#pragma once

#include "platform/view/ScrollView.h"

class DIDAZBoardScrollView : public plat::ScrollView {
public:
  static constexpr double frameGrey = 200.0 / 255;

  explicit DIDAZBoardScrollView(const plat::Rect &frame = {});
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) override;
};
