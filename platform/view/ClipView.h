// The view of a ScrollView that shows part of its document view: its bounds
// are the visible part of the document's space, and their size over the
// frame size is the magnification. Subclasses (a centring clip view) override
// constrainBoundsRect, which scrolling, magnifying and changes of either
// frame go through; setBounds and setBoundsOrigin themselves are not
// constrained.
//
// Bounds changed inside an animation group (AnimationContext::runGroup,
// animator()) move in steps of 1/60 s on the main loop, each step posting
// boundsDidChangeNotification, the last landing exactly on the new bounds at
// the group's end; the group's completion waits for them. A later change
// stops the steps (reported to their group as not finished).
//
// magnificationAnyThread keeps the magnification for tile workers. Main
// thread only otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/MainLoop.h"
#include "platform/graphics/Color.h"
#include "platform/layer/Animation.h"
#include "platform/view/View.h"

namespace plat {

class ClipView : public View {
public:
  static constexpr double stepsPerSecond = 60;

  static std::shared_ptr<ClipView> create(const Rect &frame = {}) { return std::make_shared<ClipView>(frame); }
  explicit ClipView(const Rect &frame = {});
  ~ClipView() override;

  // The one subview; setting it replaces the one before.
  View *documentView() const { return subviews().empty() ? nullptr : subviews().front().get(); }
  void setDocumentView(std::shared_ptr<View> view);
  // The document view's frame; empty without one.
  Rect documentRect() const;
  // The bounds in the document view's coordinates, within its bounds.
  Rect documentVisibleRect() const;

  // The bounds to use instead of proposed. The default keeps the bounds
  // inside the document along each axis where they fit and puts the
  // document's top or left edge at theirs where they do not.
  virtual Rect constrainBoundsRect(const Rect &proposed) const;
  // Moves the bounds origin there, through constrainBoundsRect.
  void scrollToPoint(Point origin);

  void setFrame(const Rect &frame) override;
  void setBounds(const Rect &bounds) override;
  bool isAnimatingBounds() const { return steps != nullptr; }

  double magnificationAnyThread() const { return magnificationCopy.load(std::memory_order_relaxed); }

  // Paints the bounds with the colour (white until set) when it draws a background.
  bool drawsBackground() const { return paintsBackground; }
  void setDrawsBackground(bool draws);
  const Color &backgroundColor() const { return background; }
  void setBackgroundColor(const Color &color);

protected:
  void subviewFrameDidChange(View &view) override;

private:
  struct Steps;
  void stopSteps(bool finished);
  void step();
  void scheduleStep();
  void reconstrain();
  void noteMagnification();
  void showBackground();

  std::unique_ptr<Steps> steps;
  std::uint64_t stepsGeneration = 0;
  std::atomic<double> magnificationCopy{1};
  bool paintsBackground = true;
  Color background = Color::white();
};

} // namespace plat
