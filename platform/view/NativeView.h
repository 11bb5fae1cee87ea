// A view whose host shows a widget of the platform above the drawn views
// (editors, tables, toolbars). The view keeps the model; its window's peer
// makes a NativePeer for it while it is in a window with a peer, and after
// each frame the window places that peer at the view's bounds taken through
// the presentation transforms of the layers up to the window, with the scale
// of those transforms as a hint (editors scale their font by it); no
// rotation. A view that is hidden, has a hidden ancestor or lies wholly
// outside the area of a clipping ancestor is placed invisible.
//
// A view whose widget shows it draws nothing itself; headless, the recording
// peer shows nothing, so the view is drawn like any other, and typing
// reaches the model through the same calls a widget makes. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/view/View.h"

namespace plat {

class Event;

// The host's widget of one native view.
class NativePeer {
public:
  virtual ~NativePeer() = default;
  // A rectangle of the window in points, the scale of the transforms, and
  // whether the widget shows at all.
  virtual void place(const Rect &windowRect, double scale, bool visible) = 0;
  // Something of the model that the widget shows changed.
  virtual void modelChanged() = 0;
  // The view became, or stopped being, its window's first responder.
  virtual void focusChanged(bool focused) = 0;
  // Whether the widget shows the view itself (then the view draws nothing of
  // its own, so nothing shows through a transparent widget).
  virtual bool showsView() const { return false; }
  // Whether the widget takes key events itself; the model then passes each
  // key it is given on here, and the host lets the widget have the event.
  virtual bool takesKeys() const { return false; }
  virtual void keyArrived(const Event &) {}
};

class NativeView : public View {
public:
  explicit NativeView(const Rect &frame = {}) : View(frame) {}
  ~NativeView() override;

  NativePeer *peer() const { return nativePeer.get(); }
  // Where the window last placed the view (see above); an empty rectangle,
  // scale 1 and invisible before that.
  Rect placedRect() const { return placed; }
  bool isPlacedVisible() const { return placedVisible; }
  // What the platform's widget shows as text: for a secure field, as many
  // bullets as it has characters.
  virtual std::string shownText() const { return {}; }

  // Subclasses that override it call up.
  void viewDidMoveToWindow() override;

protected:
  // Tells the peer that the model changed.
  void modelChanged();
  // Whether a widget shows the view: its own drawing is left out.
  bool shownByPeer() const { return nativePeer && nativePeer->showsView(); }

private:
  friend class Window;
  void place(const Rect &rect, double scale, bool visible);

  std::unique_ptr<NativePeer> nativePeer;
  Rect placed;
  double placedAt = 1;
  bool placedVisible = false;
  bool placedOnce = false; // the peer has had a placement
};

} // namespace plat
