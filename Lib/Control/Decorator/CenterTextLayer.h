// The label of a measure annotation: a text layer that draws its string
// centred in its bounds and turned by rotate degrees about their centre, so
// the label runs along the measured line; and the view whose backing layer
// it is.
//
// Main thread only, but for rotate, which a drawing pass may read.
#pragma once

#include <atomic>
#include <memory>

#include "Porter/Shimkit/UIView.h"
#include "platform/layer/TextLayer.h"

class CenterTextLayer : public plat::TextLayer {
public:
  static std::shared_ptr<CenterTextLayer> create() { return std::make_shared<CenterTextLayer>(); }
  void drawInContext(plat::GraphicsContext &ctx) override;
  double rotate() const { return rotate_.load(); }
  void setRotate(double degrees);

private:
  std::atomic<double> rotate_{0};
};

class CenterTextView : public UIView {
public:
  explicit CenterTextView(const plat::Rect &frame = {}) : UIView(frame, CenterTextLayer::create()) {}
  std::shared_ptr<CenterTextLayer> textLayer() const { return std::static_pointer_cast<CenterTextLayer>(layer()); }
};
