/*
 * Gives the touch methods empty bodies, so a subclass overrides just those it needs, and leaves
 * converting a location to the event itself.
 */
#include "Porter/Shimkit/UIResponder.h"

#include "platform/view/View.h"

void UIResponder::touchesBegan(const UITouchSet &, const plat::Event *) {}
void UIResponder::touchesMoved(const UITouchSet &, const plat::Event *) {}
void UIResponder::touchesEnded(const UITouchSet &, const plat::Event *) {}
void UIResponder::touchesCancelled(const UITouchSet &, const plat::Event *) {}

namespace shimkit {

plat::Point locationInView(const plat::Event &event, const plat::View *view) { return event.locationInView(view); }

} // namespace shimkit
