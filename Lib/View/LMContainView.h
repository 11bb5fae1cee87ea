// The single view holding every page group of a scroll view, the one the
// scroll view zooms (its document view). It tells each group that it is the
// group's transform view, passes touches that land on it to the scroll view,
// answers its scroll view's zoom, and keeps a copy of its transform for tile
// threads. Main thread, transform and zoomScale excepted.
#pragma once

#include <memory>
#include <mutex>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"

class LMPageView;
class LMScrollView;

class LMContainView : public UIView, public LMView, public LMViewProperties {
public:
  static std::shared_ptr<LMContainView> create(const plat::Rect &frame = {}) {
    return std::make_shared<LMContainView>(frame);
  }
  // Clear background, subviews resized automatically.
  explicit LMContainView(const plat::Rect &frame = {});

  bool isInteraction() override { return false; }

  // Nothing for the current frame; otherwise the scroll view's rotating is
  // raised around the change (and left NO after it, whatever it was).
  void setFrame(const plat::Rect &frame) override;

  // On the main thread the layer's transform, elsewhere the copy kept by
  // setTransform (six zeros before the first).
  plat::AffineTransform transform() const;
  void setTransform(const plat::AffineTransform &t);

  double zoomScale() const;
  void setZoomScale(double scale);
  double magnification() const;

  // A page group is told first that this is its transform view.
  bool addSubview(std::shared_ptr<plat::View> view);
  bool insertSubviewBelow(std::shared_ptr<plat::View> view, const plat::View *below);
  bool insertSubviewAbove(std::shared_ptr<plat::View> view, const plat::View *above);
  bool insertSubviewAtIndex(std::shared_ptr<plat::View> view, std::size_t index);

  // To the scroll view.
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;

  std::shared_ptr<LMScrollView> scrollView() const { return scrollView_.lock(); }
  void setScrollView(const std::shared_ptr<LMScrollView> &v) { scrollView_ = v; }
  std::shared_ptr<LMPageView> selectionPage() const { return selectionPage_.lock(); }
  void setSelectionPage(const std::shared_ptr<LMPageView> &v) { selectionPage_ = v; }

private:
  void tellGroup(plat::View &view);

  mutable std::mutex transformLock;
  plat::AffineTransform lastTransform{0, 0, 0, 0, 0, 0};
  std::weak_ptr<LMScrollView> scrollView_;
  std::weak_ptr<LMPageView> selectionPage_;
};
