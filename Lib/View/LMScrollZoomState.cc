/*
 * Decides when a fit replaces the minimum zoom, and remembers the locks and the object a zoom has
 * to come back to. The fit rules depend only on their arguments; saved locks are handed back once
 * and then forgotten.
 */
#include "Lib/View/LMScrollZoomState.h"

#include <cmath>

namespace {

// Zoom factors compare equal within rounding of their own size.
bool sameZoom(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fabs(a)); }

} // namespace

std::optional<double> LMScrollZoomState::minimumAfterZoom(bool paging, double minimum, double fit) {
  if (paging) {
    if (fitMoved(fit, minimum)) return fit;
    return std::nullopt;
  }
  if (minimum > fit) return fit;
  return std::nullopt;
}

bool LMScrollZoomState::notZoomedIn(double zoom, double minimum) { return zoom <= minimum + zoomTolerance; }

bool LMScrollZoomState::fitMoved(double fit, double minimum) {
  return fit < minimum - zoomTolerance || fit > minimum + zoomTolerance;
}

void LMScrollZoomState::saveLocks(Locks current) {
  if (!saved_) saved_ = current;
}

std::optional<LMScrollZoomState::Locks> LMScrollZoomState::takeSavedLocks() {
  std::optional<Locks> out = saved_;
  saved_.reset();
  return out;
}

void LMScrollZoomState::clearObject() {
  focusedView_.reset();
  objectZoomScale_.reset();
}

bool LMScrollZoomState::alreadyOnObject(double zoom, plat::Size shown, const plat::Rect &r,
                                        const std::shared_ptr<plat::View> &v) const {
  // An empty rectangle would divide by zero below, so it never matches, even for the focused view.
  if (!(r.size.width > 0 && r.size.height > 0)) return false;
  if (sameZoom(zoom, shown.width / r.size.width) || sameZoom(zoom, shown.height / r.size.height)) return true;
  return v && v == focusedView_.lock() && objectZoomScale_ && sameZoom(zoom, *objectZoomScale_);
}
