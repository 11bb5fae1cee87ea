// Touches on the desktop: a touch is the mouse event itself, and a set of
// touches holds the one event a view hands to its own touch methods (a press
// to touchesBegan, a drag to touchesMoved, a release to touchesEnded). The
// four methods do nothing here, so a call up the chain of a subclass's
// overrides ends at this class. Trackpad touch phases are not built: no view
// asks for them.
#pragma once

#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/view/Event.h"

namespace plat {
class View;
}

using UITouch = plat::Event;
using UITouchSet = std::vector<const UITouch *>;
// The first touch of a set (the set's "any object"); null for none.
inline const UITouch *firstTouch(const UITouchSet &touches) { return touches.empty() ? nullptr : touches.front(); }

class UIResponder {
public:
  virtual ~UIResponder() = default;
  virtual void touchesBegan(const UITouchSet &touches, const plat::Event *event);
  virtual void touchesMoved(const UITouchSet &touches, const plat::Event *event);
  virtual void touchesEnded(const UITouchSet &touches, const plat::Event *event);
  virtual void touchesCancelled(const UITouchSet &touches, const plat::Event *event);
};

namespace shimkit {

// The event's location in its window, in the view's bounds coordinates (the
// window's when the view is null).
plat::Point locationInView(const plat::Event &event, const plat::View *view);

} // namespace shimkit
