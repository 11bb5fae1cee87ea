// Where zzplayer script's input goes: the headless peer of the window, or a
// GTK window of it under a real display, through GDK. Points are window
// points; deltas are precise (Event's signs); buttons are numbered as GDK
// does (1 primary, 2 middle, 3 secondary). False when the window did not
// take the input.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace plat {
class Window;
}

namespace zzplayer {

class ScriptInput {
public:
  virtual ~ScriptInput() = default;
  virtual bool wheel(plat::Point at, double dx, double dy, bool control) = 0;
  virtual bool pinch(plat::Point at, double m) = 0;
  virtual bool click(plat::Point at, int gdkButton, int clicks) = 0;
  virtual bool mouseDown(plat::Point at) = 0;
  virtual bool mouseDragged(plat::Point at) = 0;
  virtual bool mouseUp(plat::Point at) = 0;
  // The presses, drags and releases that follow come from a pen (true) or
  // the mouse (false).
  virtual bool setPen(bool) { return false; }
  // Text typed key by key, and one key ("\r", "\t", "\x1b") with
  // modifiers (plat::Modifier bits), to the window's first responder.
  virtual bool typeText(const std::string &) { return false; }
  virtual bool key(const std::string &, unsigned) { return false; }
  // The window's pixels as shown now, tiles drawn first; null when there is
  // no window to read back.
  virtual plat::ImageRef shown() { return nullptr; }
};

// The window in a GTK window of its content size, shown; null with a
// message when there is no display or it shows nothing.
std::unique_ptr<ScriptInput> openScriptWindow(const std::shared_ptr<plat::Window> &window);

} // namespace zzplayer
