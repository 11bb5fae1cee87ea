// The view protocol every view of the player adopts, so that code walking a
// tree of views (a scroll view's groups, a group's page views, a page's
// annotation views) can send page events, redraw and memory requests and
// presenter steps to any of them without knowing its class.
//
// LMView holds the one required operation, isInteraction. The optional
// operations are small interfaces an adopter inherits only when it answers
// them; a caller asks for them by cast. Three ways of calling them are kept:
//   1. walking mixed subviews: cast to LMView, then (for an operation not
//      every adopter has) to the interface, and send only when both succeed
//      (forEachLMView, sendClearMemory, sendClose below);
//   2. known classes: cast to the concrete class and call it;
//   3. typed references (currentObjectView and the like): an LMViewPresenter
//      reference is sent the presenter operations directly.
// An operation an adopter leaves out is simply not sent to it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/view/View.h"

class LMImage;
class LMKnowledgeTapDecorator;
class LMLabel;
class LMPlayer;
class LMQuizDrawingInfo;
class LMScrollView;
namespace plat {
class ShapeLayer;
}

class LMView {
public:
  virtual ~LMView() = default;
  // Whether the view is an interactive object: the presenter steps only
  // through views answering YES.
  virtual bool isInteraction() = 0;
};

// The eleven common properties, stored as plain values. The shared ones sit
// behind one lock (tile and loading threads read them); never held while
// calling out.
class LMViewProperties {
public:
  virtual ~LMViewProperties() = default;
  bool disableDraw() const { return disableDraw_; }
  void setDisableDraw(bool v) { disableDraw_ = v; }
  std::shared_ptr<LMPlayer> player() const;
  void setPlayer(const std::shared_ptr<LMPlayer> &v);
  bool focusIn() const { return focusIn_; }
  void setFocusIn(bool v) { focusIn_ = v; }
  bool presenterNextAction() const { return presenterNextAction_; }
  void setPresenterNextAction(bool v) { presenterNextAction_ = v; }
  std::shared_ptr<LMView> currentObjectView() const;
  void setCurrentObjectView(const std::shared_ptr<LMView> &v);
  std::shared_ptr<LMKnowledgeTapDecorator> knowledgeTapDecorator() const;
  void setKnowledgeTapDecorator(std::shared_ptr<LMKnowledgeTapDecorator> v);
  std::shared_ptr<LMImage> lmImage() const;
  void setLmImage(std::shared_ptr<LMImage> v);
  bool imaging() const { return imaging_.load(); }
  void setImaging(bool v) { imaging_.store(v); }
  std::shared_ptr<LMLabel> label() const;
  void setLabel(std::shared_ptr<LMLabel> v);
  std::shared_ptr<LMLabel> markLabel() const;
  void setMarkLabel(std::shared_ptr<LMLabel> v);
  std::shared_ptr<LMQuizDrawingInfo> additionalDrawingInfo() const;
  void setAdditionalDrawingInfo(std::shared_ptr<LMQuizDrawingInfo> v);

private:
  mutable std::mutex lock;
  bool disableDraw_ = false;
  bool focusIn_ = false;
  bool presenterNextAction_ = false;
  std::atomic<bool> imaging_{false};
  std::weak_ptr<LMPlayer> player_;
  std::weak_ptr<LMView> currentObjectView_;
  std::shared_ptr<LMKnowledgeTapDecorator> knowledgeTapDecorator_;
  std::shared_ptr<LMImage> lmImage_;
  std::shared_ptr<LMLabel> label_;
  std::shared_ptr<LMLabel> markLabel_;
  std::shared_ptr<LMQuizDrawingInfo> additionalDrawingInfo_;
};

// Memory: drop caches and references to models.
class LMViewMemory {
public:
  virtual ~LMViewMemory() = default;
  virtual void clearMemory() = 0;
};

// Detach and stop everything.
class LMViewClosing {
public:
  virtual ~LMViewClosing() = default;
  virtual void close() = 0;
};

// Loading state of a view that loads its page: isInit once loaded,
// isIniting while loading.
class LMViewLoadState {
public:
  virtual ~LMViewLoadState() = default;
  virtual bool isInit() = 0;
  virtual bool isIniting() = 0;
};

// Page events, sent down the tree scroll view, group, page view.
class LMViewPageEvents {
public:
  virtual ~LMViewPageEvents() = default;
  // The visible area, in the receiver's superview's coordinates.
  virtual void actionPageVisible(const plat::Rect &visible) = 0;
  virtual void actionPageInVisible(const plat::Rect &visible) = 0;
  virtual void actionPageOpen() = 0;
  virtual void actionPageClose() = 0;
  virtual void checkNeedDispaly() = 0;
};

// Redraw.
class LMViewRedraw {
public:
  virtual ~LMViewRedraw() = default;
  virtual void redraw() = 0;
  virtual void redrawOnlyNeedObject() = 0;
  virtual void hideHighlightSearchedText() = 0;
};

// Structure: the view's page (1-based).
class LMViewPaged {
public:
  virtual ~LMViewPaged() = default;
  virtual int pageNo() = 0;
};

// The object presenter's selection and masks. The steps below the first
// four are optional: an object that leaves one out answers NO (not handled)
// or does nothing.
class LMViewPresenter {
public:
  virtual ~LMViewPresenter() = default;
  virtual void preSelectObject() = 0;
  virtual void preSelectObjectClear() = 0;
  virtual void unmaskObject() = 0;
  virtual bool presenterPlay() = 0;

  // Removes the object's focus border.
  virtual void dehighlight() {}
  // The object became the presenter's current one: it highlights itself
  // (and its group).
  virtual void presenterSelect(const std::shared_ptr<LMView> &) {}
  // Shows the presenter selection again.
  virtual void needDispalyPresenter() {}
  // The zoom follows the object.
  virtual void focusSelection() {}
  // Inside a presenter group, and the steps within it.
  virtual bool presenterIsIn() { return false; }
  virtual bool presenterNext() { return false; }
  virtual bool presenterPrev() { return false; }
  virtual bool presenterPrevGroup() { return false; }
  virtual bool presenterNextGroup() { return false; }
  virtual bool presenterStop() { return false; }
  virtual bool presenterPause() { return false; }
  virtual bool presenterResume() { return false; }
  virtual bool presenterGroupPlay() { return false; }
  virtual bool isPresenterGroup() { return false; }
  virtual bool isPresenterPlaying() { return false; }
  virtual bool isPresenterPause() { return false; }
  virtual bool canPresenterFocusIn() { return false; }
  virtual bool presenterFocusIn() { return false; }
  virtual bool presenterFocusOut() { return false; }
  virtual bool presenterFocusStepOut() { return false; }
  virtual bool presenterEscape() { return false; }
};

namespace lmview {

// Pattern 1: each subview (over a copy) that adopts LMView, with its LMView.
void forEachLMView(const plat::View &view, const std::function<void(plat::View &, LMView &)> &body);
// Pattern 1 with an operation not every adopter has: clearMemory (close) to
// each subview that adopts LMView and answers it; the others are skipped.
void sendClearMemory(const plat::View &view);
void sendClose(const plat::View &view);
// The view's presenter side; null for null or a view that is no presenter.
inline LMViewPresenter *presenterOf(const std::shared_ptr<LMView> &v) {
  return dynamic_cast<LMViewPresenter *>(v.get());
}
// The subviews the presenter steps through: adopters of LMView answering
// isInteraction YES that answer the presenter operations, in subview order.
std::vector<std::shared_ptr<plat::View>> presenterObjects(const plat::View &view);
// A shape layer over b whose own coordinates are its superlayer's (the
// overlays of the drawing tools and the caret handles draw in their view's
// coordinates).
std::shared_ptr<plat::ShapeLayer> overlayShapeLayer(const plat::Rect &b);

// A player's view taken off the screen on a later turn of the main queue,
// held weakly until then: a view gone by that turn is left alone. Null:
// nothing.
void removeViewLater(const std::shared_ptr<plat::View> &view);

} // namespace lmview

// Removes the view from its superview on the main thread: at once there,
// later (in the main queue's order, the view kept alive until then) from any
// other thread. Null: nothing.
void SyncRemoveView(const std::shared_ptr<plat::View> &view);

// A view of class Base whose mouse presses, drags and releases are its own
// touches (the touch maker and selection views, the scroll view).
template <class Base> class LMMouseTouches : public Base {
public:
  using Base::Base;
  void mouseDown(const plat::Event &event) override { this->touchesBegan({&event}, &event); }
  void mouseDragged(const plat::Event &event) override { this->touchesMoved({&event}, &event); }
  void mouseUp(const plat::Event &event) override { this->touchesEnded({&event}, &event); }
};
