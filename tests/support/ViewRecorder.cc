/*
 * Turns the events a view receives into lines of a log shared by reference, so views writing to
 * one log show the order in which events reached them. A double click on view A gives "A down (3,
 * 4.5) x2".
 */
#include "ViewRecorder.h"

#include <cstdio>

namespace zztest {

std::string pointText(plat::Point p) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
  return text;
}

void ViewRecorder::note(const char *what, const plat::Event &e) {
  log.push_back(name + " " + what + " " + pointText(e.locationInView(this)) +
                (e.clickCount() > 1 ? " x" + std::to_string(e.clickCount()) : ""));
}

void ViewRecorder::scrollWheel(const plat::Event &e) {
  // An event passed on leaves no line here; the base class decides where it goes.
  if (passWheel) return View::scrollWheel(e);
  char deltas[64];
  std::snprintf(deltas, sizeof deltas, " %g %g %s", e.scrollingDeltaX(), e.scrollingDeltaY(),
                e.hasPreciseScrollingDeltas() ? "precise" : "lines");
  log.push_back(name + " wheel " + pointText(e.locationInView(this)) + deltas);
}

void ViewRecorder::keyDown(const plat::Event &e) {
  if (passKeys) return View::keyDown(e);
  log.push_back(name + " key " + e.characters());
}

} // namespace zztest
