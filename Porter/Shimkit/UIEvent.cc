#include "Porter/Shimkit/UIEvent.h"

#include "platform/base/Log.h"

namespace shimkit {

std::optional<plat::Event> eventByChangingKeyToKey(const plat::Event &event, std::uint16_t code) {
  if (!event.isKey()) {
    plat::log::warning("eventByChangingKeyToKey: not a key event");
    return std::nullopt;
  }
  plat::Event changed(event.type(), event.locationInWindow(), event.timestamp());
  changed.setModifierFlags(event.modifierFlags());
  changed.setWindow(event.window());
  changed.setARepeat(event.isARepeat());
  // A lone surrogate has no text of its own: the key then carries none.
  const std::string text = plat::utf8Of(code);
  changed.setCharacters(text);
  changed.setCharactersIgnoringModifiers(text);
  changed.setKeyCode(code);
  return changed;
}

} // namespace shimkit
