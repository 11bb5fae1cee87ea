// The caret-handle overlay a page view lays over itself when a text pick or
// a drag starts a text selection. It holds the selection and the
// text-markup parameter made from it, shows the selection with its two
// handles, lets either handle be dragged (the page recomputes the selection
// at every move) and reports a finished drag as "PageViewOneTap" of type 2
// with the selection and the parameter. It is selected from its creation
// until deselect: "SelectionBegin" makes it the scroll view's selection
// owner, deselect removes it and posts "SelectionEnd", and a tap on it or
// elsewhere posts "DeselectedView", which its page view answers.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "Lib/View/LMPageView.h"
#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/NotificationCenter.h"

class LMMagnifierView;
class LMMarkupAnnotationParam;
class LMTextSelection;
namespace plat {
class ShapeLayer;
}

class LMTextTouchMakerView : public LMMouseTouches<UIView>,
                             public LMView,
                             public LMViewProperties,
                             public LMViewMemory,
                             public LMViewClosing,
                             public LMPageTextOverlay {
public:
  // initWithPageView:selection: the overlay covers the page view as its
  // topmost subview, is selected and listens for the document's taps.
  static std::shared_ptr<LMTextTouchMakerView> create(const std::shared_ptr<LMPageView> &pageView,
                                                      const std::shared_ptr<LMTextSelection> &selection);
  explicit LMTextTouchMakerView(const plat::Rect &frame = {});
  ~LMTextTouchMakerView() override;

  void select();
  void deselect() override;
  void postDeselect();
  void close() override { deselect(); }
  // From select until deselect.
  bool isSelected() const { return selected; }
  bool isInteraction() override { return false; }
  void clearMemory() override {}
  void createSubtitleViews() {}
  void redrawOnlyNeedObject() {}

  void initPathLayer();
  void initialHitMaxDistance();
  // The selection and its handles as drawn over the page; rebuilt after
  // every successful pick.
  void createCurrentPathLayer();
  void removeCurrentLayer();
  double hitMaxDistance() const { return hitMaxDistance_; }

  plat::Point startPt() const { return startPt_; }
  plat::Point lastPt() const { return lastPt_; }
  std::shared_ptr<LMTextSelection> textSelection() const { return textSelection_; }
  std::shared_ptr<LMMagnifierView> magnifier() const { return magnifier_.lock(); }
  int touch() const override { return static_cast<int>(touch_); }
  void setTouch(int t) override { touch_ = static_cast<std::uint64_t>(t); }
  std::shared_ptr<LMPageView> pageView() const { return pageView_.lock(); }
  std::shared_ptr<LMMarkupAnnotationParam> param() override { return param_; }
  std::shared_ptr<plat::View> view() override { return shared_from_this(); }
  std::shared_ptr<plat::ShapeLayer> currentPathLayer() const { return currentPathLayer_; }
  std::shared_ptr<plat::ShapeLayer> currentTextSelectionLayer() const { return currentTextSelectionLayer_; }

  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;
  void PageViewOneTap(const plat::Notification &notification);

private:
  std::shared_ptr<LMDocument> document() const;
  void post(const std::string &base);
  void showSelection();

  double hitMaxDistance_ = 0;
  plat::Point startPt_, lastPt_;
  std::shared_ptr<LMTextSelection> textSelection_;
  std::weak_ptr<LMMagnifierView> magnifier_;
  std::uint64_t touch_ = 0;
  std::weak_ptr<LMPageView> pageView_;
  std::shared_ptr<LMMarkupAnnotationParam> param_;
  bool selected = false;
  std::weak_ptr<LMDocument> doc;
  std::shared_ptr<plat::ShapeLayer> currentPathLayer_, currentTextSelectionLayer_;
  plat::Observation taps;
};
