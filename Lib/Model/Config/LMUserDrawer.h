// The host's page drawer, held weakly by the page configuration
// (userDrawer): when a page view is placed in the zooming view, the drawer
// is asked whether it draws on that page and, when it does, handed a touch
// record of the page view (its frame as frameInnerView) and the zoom over
// the minimum zoom. What it draws, and into which view, is the host's.
//
// Both operations are optional and answer "not handled" by default: no
// answer to willDrawPageNo counts as NO. Called on the main thread.
#pragma once

#include <memory>
#include <optional>

class LMTouchCoordination;

class LMUserDrawer {
public:
  virtual ~LMUserDrawer() = default;
  // willDrawPageNo: YES to draw on the page (1-based).
  virtual std::optional<bool> willDrawPageNo(int) { return std::nullopt; }
  // draw:scale: true when the drawer drew.
  virtual bool draw(const std::shared_ptr<LMTouchCoordination> &, double) { return false; }
};
