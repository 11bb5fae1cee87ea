// The record of one touch or object action on a page: where it happened
// (in the coordinates of one page view, the inner view), on what, with which
// gesture, and the views that give those coordinates a meaning. It converts
// on demand into page space (through the page model) and into the display
// view the host shows; it has no other behaviour. Every view, page and
// object reference is weak: a record kept after they went answers nil
// there, and conversions through a missing page or display view give zero
// values.
//
// Frame-relative ("absolute") units express a position as a fraction of
// frameInnerView, negated: boundsAbsolute, innerViewPointFromAbsolutePoint,
// innerViewRectFromAbsoluteRect and scaleAbsolute carry the minus sign.
//
// Main thread; no locking.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"

class LMAnnotation;
class LMLink;
class LMMarkupAnnotationParam;
class LMPage;
class LMTextSelection;
class UIScrollView;
namespace plat {
class View;
}

// What made the record.
enum LMGestureType : std::int64_t {
  LMGestureTypeTap = 0,
  LMGestureTypeLongTouch = 1,
  LMGestureTypeDoubleTap = 2,
  LMGestureTypeSecondaryClick = 3,
  LMGestureTypePresenterPlay = 4,
};

// What was touched.
enum LMTouchCoordinationType : std::int64_t {
  LMTouchCoordinationTypePage = 0,
  LMTouchCoordinationTypeObject = 1,
  LMTouchCoordinationTypeText = 2,
  LMTouchCoordinationTypeDeselect = 3,
  LMTouchCoordinationTypeCaretDeselect = 4,
};

class LMTouchCoordination {
public:
  // initWithPage:displayView:objectView:pageView:scrollView: stores the
  // references, copies the page number and computes boundsInnerView: the
  // page view's enclosing scroll view's bounds in the page view, met with
  // the page view's bounds (the zero rectangle without a scroll view or
  // when they do not meet).
  LMTouchCoordination(const std::shared_ptr<LMPage> &page, const std::shared_ptr<plat::View> &displayView,
                      const std::shared_ptr<plat::View> &objectView, const std::shared_ptr<plat::View> &pageView,
                      const std::shared_ptr<UIScrollView> &scrollView);
  LMTouchCoordination(const LMTouchCoordination &) = delete;
  LMTouchCoordination &operator=(const LMTouchCoordination &) = delete;

  //----- derived values
  plat::Point pointOrigin() const;
  plat::Point pointDisplay() const;
  plat::Rect frameOrigin() const;
  plat::Rect frameDisplay() const;
  plat::Rect boundsOrigin() const;
  plat::Rect boundsAbsolute() const;
  double scaleAbsolute() const;
  double scale() const;

  //----- conversions
  plat::Point documentPoint(plat::Point p) const;
  plat::Rect documentRect(plat::Rect r) const;
  plat::Point innerViewPoint(plat::Point p) const;
  plat::Rect innerViewRect(plat::Rect r) const;
  plat::Point innerViewPointFromDisplayPoint(plat::Point p) const;
  plat::Rect innerViewRectFromDisplayRect(plat::Rect r) const;
  plat::Point innerViewPointFromAbsolutePoint(plat::Point p) const;
  plat::Rect innerViewRectFromAbsoluteRect(plat::Rect r) const;
  // The document identifier of the page's document; empty without one.
  std::string docID() const;

  //----- stored properties
  std::shared_ptr<LMPage> page() const { return page_.lock(); }
  void setPage(const std::shared_ptr<LMPage> &v) { page_ = v; }
  std::shared_ptr<plat::View> displayView() const { return displayView_.lock(); }
  void setDisplayView(const std::shared_ptr<plat::View> &v) { displayView_ = v; }
  std::shared_ptr<plat::View> pageView() const { return pageView_.lock(); }
  void setPageView(const std::shared_ptr<plat::View> &v) { pageView_ = v; }
  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_.lock(); }
  void setScrollView(const std::shared_ptr<UIScrollView> &v) { scrollView_ = v; }
  std::int64_t gestureType() const { return gestureType_; }
  void setGestureType(std::int64_t v) { gestureType_ = v; }
  std::int64_t type() const { return type_; }
  void setType(std::int64_t v) { type_ = v; }
  plat::Point pointInnerView() const { return pointInnerView_; }
  void setPointInnerView(plat::Point v) { pointInnerView_ = v; }
  plat::Rect frameInnerView() const { return frameInnerView_; }
  void setFrameInnerView(plat::Rect v) { frameInnerView_ = v; }
  int pageNo() const { return pageNo_; }
  void setPageNo(int v) { pageNo_ = v; }
  plat::Rect boundsInnerView() const { return boundsInnerView_; }
  void setBoundsInnerView(plat::Rect v) { boundsInnerView_ = v; }
  std::shared_ptr<LMMarkupAnnotationParam> annotMakerParam() const { return annotMakerParam_; }
  void setAnnotMakerParam(std::shared_ptr<LMMarkupAnnotationParam> v) { annotMakerParam_ = std::move(v); }
  std::shared_ptr<plat::View> objectView() const { return objectView_.lock(); }
  void setObjectView(const std::shared_ptr<plat::View> &v) { objectView_ = v; }
  std::shared_ptr<plat::View> textSelectionView() const { return textSelectionView_.lock(); }
  void setTextSelectionView(const std::shared_ptr<plat::View> &v) { textSelectionView_ = v; }
  std::shared_ptr<LMAnnotation> annotation() const { return annotation_.lock(); }
  void setAnnotation(const std::shared_ptr<LMAnnotation> &v) { annotation_ = v; }
  // A link of the touched annotation that the player left to the host: a
  // launch, a file attachment or a go-to into another document.
  std::shared_ptr<LMLink> link() const { return link_.lock(); }
  void setLink(const std::shared_ptr<LMLink> &v) { link_ = v; }
  std::shared_ptr<LMTextSelection> text() const { return text_.lock(); }
  void setText(const std::shared_ptr<LMTextSelection> &v) { text_ = v; }

private:
  std::weak_ptr<LMPage> page_;
  std::weak_ptr<plat::View> displayView_;
  std::weak_ptr<plat::View> pageView_;
  std::weak_ptr<UIScrollView> scrollView_;
  std::int64_t gestureType_ = LMGestureTypeTap;
  std::int64_t type_ = LMTouchCoordinationTypePage;
  plat::Point pointInnerView_;
  plat::Rect frameInnerView_;
  int pageNo_ = 0;
  plat::Rect boundsInnerView_;
  std::shared_ptr<LMMarkupAnnotationParam> annotMakerParam_;
  std::weak_ptr<plat::View> objectView_;
  std::weak_ptr<plat::View> textSelectionView_;
  std::weak_ptr<LMAnnotation> annotation_;
  std::weak_ptr<LMLink> link_;
  std::weak_ptr<LMTextSelection> text_;
};
