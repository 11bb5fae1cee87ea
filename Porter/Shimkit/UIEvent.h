// Events as the touch toolkit reads them (a touch is a mouse event, see
// UIResponder.h) and the key rewriting the application's lists use.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/view/Event.h"

namespace shimkit {

// A key event like this one (type, window location, time, modifiers, window,
// repeat flag) whose characters, with and without modifiers, are the one
// character of the code, and whose key code is the code. Nothing for an
// event that is not a key event.
std::optional<plat::Event> eventByChangingKeyToKey(const plat::Event &event, std::uint16_t code);

} // namespace shimkit
