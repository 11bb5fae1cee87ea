// The scroll view's zoom and fit state: the locks a programmatic zoom lifts
// and puts back, the object zoom (the focused view and where the last zoom
// onto it came to), and the fit rules that decide when the minimum zoom
// follows the current group's fit. Plain state and arithmetic: the scroll
// view does the zooming and asks this record what to do, so the rules can
// be checked alone. Main thread, as the scroll view.
#pragma once

#include <memory>
#include <optional>

#include "platform/graphics/Geometry.h"

namespace plat {
class View;
}

class LMScrollZoomState {
public:
  // Within it the reader has not zoomed in, and a fit counts as unchanged.
  static constexpr double zoomTolerance = 0.2;

  //----- fit rules
  // The minimum zoom after a zoom step, given the current group's fit; none
  // to keep the minimum. Paging re-fits when the fit moved beyond the
  // tolerance; scrolling only lowers the minimum to the fit.
  static std::optional<double> minimumAfterZoom(bool paging, double minimum, double fit);
  // Whether the reader has not zoomed in: zoom is at most the tolerance
  // above the minimum (the tolerance itself included).
  static bool notZoomedIn(double zoom, double minimum);
  // Whether a fit lies beyond the tolerance of the minimum; a fit within it,
  // its ends included, counts as unchanged.
  static bool fitMoved(double fit, double minimum);

  //----- the zoom locks around a programmatic zoom
  struct Locks {
    bool hostZoomDisable = false; // the page configuration's zoomDisable
    bool disableZoom = false;     // the scroll view's own lock
  };
  // Saves the locks before a programmatic zoom lifts them. A zoom started
  // while another's locks are saved keeps the first saving: that one holds
  // what the locks were before any programmatic zoom.
  void saveLocks(Locks current);
  // The saved locks, once, for the zoom's end to put back; none when no
  // programmatic zoom saved them.
  std::optional<Locks> takeSavedLocks();
  bool locksSaved() const { return saved_.has_value(); }

  //----- the object zoom
  std::shared_ptr<plat::View> focusedView() const { return focusedView_.lock(); }
  void focus(const std::shared_ptr<plat::View> &v) { focusedView_ = v; }
  // The object zoom ends: no focused view, no remembered zoom.
  void clearObject();
  std::optional<double> objectZoomScale() const { return objectZoomScale_; }
  void setObjectZoomScale(double z) { objectZoomScale_ = z; }
  // Whether a zoom at zoom is already onto v's rectangle r in a shown area:
  // r fills it on one axis, or v is the focused view and zoom is where the
  // last zoom onto it came to.
  bool alreadyOnObject(double zoom, plat::Size shown, const plat::Rect &r, const std::shared_ptr<plat::View> &v) const;

private:
  std::optional<Locks> saved_;
  std::weak_ptr<plat::View> focusedView_;
  std::optional<double> objectZoomScale_;
};
