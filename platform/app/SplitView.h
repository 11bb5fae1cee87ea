// Panes side by side (vertical dividers): each subview is a pane, a divider
// of dividerThickness lies between neighbours. A hidden pane is collapsed
// and takes no room. Each divider is a layer of its colour of its own (no
// drawing of the whole view's size for a line).
//
// When the split view is resized, the panes its delegate lets it adjust
// share the change (the last of them takes what rounding leaves); the
// others keep their widths; with none adjustable the panes keep their
// frames. Dragging a divider (or setPosition) moves it, the pane after it
// giving or taking the room. Every resize ends with the delegate's
// splitViewDidResizeSubviews, where it may set pane frames itself. Main
// thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/view/View.h"

namespace plat {

class SplitView;

class SplitViewDelegate {
public:
  virtual ~SplitViewDelegate() = default;
  virtual bool splitViewShouldAdjustSizeOfSubview(SplitView &, View &) { return true; }
  virtual void splitViewDidResizeSubviews(SplitView &) {}
};

class SplitView : public View {
public:
  static std::shared_ptr<SplitView> create(const Rect &frame = {}) { return std::make_shared<SplitView>(frame); }
  explicit SplitView(const Rect &frame = {});

  void setDelegate(std::weak_ptr<SplitViewDelegate> d) { weakDelegate = std::move(d); }
  double dividerThickness() const { return thickness; }
  void setDividerThickness(double t);
  void setDividerColor(const Color &c);

  bool isSubviewCollapsed(const View &pane) const { return pane.isHidden(); }
  // Lays the shown panes out left to right at full height, keeping widths.
  void adjustSubviews();
  // The divider after the shown pane i: its left edge moves to x (clamped so
  // that no pane gets a negative width).
  void setPosition(double x, int dividerIndex);
  // The dividers between shown panes, in bounds coordinates.
  std::vector<Rect> dividerRects() const;

  void resizeSubviewsWithOldSize(Size oldSize) override;
  void mouseDown(const Event &event) override;
  void mouseDragged(const Event &event) override;
  void mouseUp(const Event &event) override;
  void subviewFrameDidChange(View &pane) override;
  void didAddSubview(View &pane) override;
  // The divider layers, as placed now (for tests).
  const std::vector<std::shared_ptr<Layer>> &dividerLayers() const { return dividers; }

private:
  std::vector<View *> shownPanes() const;
  void didResize();
  // One layer for each divider, at its rectangle.
  void placeDividers();

  std::vector<std::shared_ptr<Layer>> dividers;

  std::weak_ptr<SplitViewDelegate> weakDelegate;
  double thickness = 1;
  Color lineColor = Color::gray(0.75);
  int dragging = -1;
  double grab = 0; // the pointer's distance from the divider's left edge
};

} // namespace plat
