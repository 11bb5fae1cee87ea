// The one shared colour panel (non-modal) and the colour wells that use it.
//
// The panel holds a colour, whether it shows an alpha control (off: every
// colour it gives is opaque), an optional accessory view shown under the
// picker, and a target and action like a control's (the target held
// weakly). When the user picks a colour (peerColorChanged, from the GTK
// dialog or a test), the panel takes it, sends its action, and the active
// colour well takes it too. setColor from code sends nothing.
//
// A colour well shows a colour; activating it (a click, or activate) makes
// it the panel's active well, gives the panel its colour and brings the
// panel up; only one well is active at a time. A well tells onColorChange
// of every change of its colour, once per change. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/view/Control.h"

namespace plat {

class ColorPanel;
class ColorWell;

class Window;

// What shows the panel: the GTK colour chooser dialog.
class ColorPanelPeer {
public:
  virtual ~ColorPanelPeer() = default;
  virtual void orderFront(ColorPanel &panel) = 0;
  virtual void orderOut(ColorPanel &panel) = 0;
  // Colour, alpha control or accessory changed.
  virtual void modelChanged(ColorPanel &panel) = 0;
  // Move the shown panel so that its centre lies on a point of a window's
  // content (size kept). Nothing where panels cannot be placed.
  virtual void moveCenter(ColorPanel &, Window &, Point) {}
};

class ColorPanel {
public:
  using Action = std::function<void(ColorPanel &)>;

  static ColorPanel &shared();

  // Not owned; null leaves the panel unshown (headless).
  void setPeer(ColorPanelPeer *peer);

  const Color &color() const { return current; }
  void setColor(const Color &c);
  // The colour's alpha; 1 while the alpha control is off.
  double alpha() const;
  bool showsAlpha() const { return alphaShown; }
  void setShowsAlpha(bool shows);
  const std::shared_ptr<View> &accessoryView() const { return accessory; }
  void setAccessoryView(std::shared_ptr<View> view);

  template <class T> void setTarget(const std::shared_ptr<T> &target) {
    targetRef = std::shared_ptr<void>(target);
    targeted = target != nullptr;
  }
  void setAction(std::string actionName, Action action);
  const std::string &actionName() const { return name; }
  void clearTargetAndAction();

  bool isVisible() const { return visible; }
  void orderFront();
  void orderOut();
  // Centres the panel on a point of the window's content view, in its
  // coordinates. A point that is not finite is refused.
  void setCenter(Window &window, Point center);
  // The last centre asked for, if any (reset forgets it).
  const std::optional<Point> &requestedCenter() const { return centre; }

  // The user chose a colour.
  void peerColorChanged(const Color &c);
  // The user closed the panel.
  void peerClosed();

  ColorWell *activeWell() const { return well; }
  void reset();

private:
  friend class ColorWell;
  void setActiveWell(ColorWell *w);

  ColorPanelPeer *backing = nullptr;
  Color current = Color::white();
  bool alphaShown = false;
  std::shared_ptr<View> accessory;
  std::weak_ptr<void> targetRef;
  bool targeted = false;
  std::string name;
  Action act;
  bool visible = false;
  ColorWell *well = nullptr;
  std::optional<Point> centre;
};

class ColorWell : public Control {
public:
  static std::shared_ptr<ColorWell> create(const Rect &frame = {}) { return std::make_shared<ColorWell>(frame); }
  explicit ColorWell(const Rect &frame = {});
  ~ColorWell() override;

  const Color &color() const { return shown; }
  void setColor(const Color &c);
  void setOnColorChange(std::function<void(ColorWell &)> hook) { onChange = std::move(hook); }

  bool isActive() const { return ColorPanel::shared().activeWell() == this; }
  // exclusive: other wells are let go (one well at a time here in any case).
  virtual void activate(bool exclusive);
  void deactivate();

  void mouseDown(const Event &) override {}
  void mouseUp(const Event &event) override;
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  Color shown = Color::white();
  std::function<void(ColorWell &)> onChange;
};

} // namespace plat
