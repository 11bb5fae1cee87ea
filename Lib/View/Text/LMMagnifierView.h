// A loupe showing an enlarged part of a target view above the touch point
// while a caret handle, a sticker or a markup shape is dragged. The factory
// yields none and hasMagnifier answers NO, so callers send their moves and
// ends to nothing; the loupe's own behaviour stays usable. Main thread only.
#pragma once

#include <memory>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"

class LMMagnifierView : public UIView, public LMView, public LMViewProperties {
public:
  static bool hasMagnifier(const plat::View *view, const plat::View *targetView);
  // No loupe: null for any target.
  static std::shared_ptr<LMMagnifierView> begin(const std::shared_ptr<plat::View> &targetView);
  // The frame is ignored: a strip a third of the key window's larger side
  // wide and a third of that high, hidden until the first move.
  explicit LMMagnifierView(const plat::Rect &frame = {});

  std::shared_ptr<plat::View> viewToMagnify() const { return viewToMagnify_.lock(); }
  void setViewToMagnify(const std::shared_ptr<plat::View> &v) { viewToMagnify_ = v; }
  plat::Point drawPoint() const { return drawPoint_; }
  void setDrawPoint(plat::Point p) { drawPoint_ = p; }
  double scale() const { return scale_; }
  void setScale(double s) { scale_ = s; }

  // Follows the touch: shown, centred on it horizontally, half its height
  // below it; the rectangle is not used.
  void move(const UITouch &touch, const plat::View *targetView, const plat::Rect &sourceBounds);
  void end();
  void draw(plat::GraphicsContext &ctx);
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) override;

  bool isInteraction() override { return false; }
  void createSubtitleViews() {}
  void redrawOnlyNeedObject() {}

private:
  std::weak_ptr<plat::View> viewToMagnify_;
  plat::Point drawPoint_;
  double scale_ = 1.5;
};
