// A drawn push button: a title (or, for the toggling kinds while on, the
// alternate title) centred on a bezel, or instead of the title an icon of
// the desktop's theme when the button names icons and the theme has one. A press highlights it while the
// pointer stays inside; a release inside toggles the state of the toggling
// kinds and sends the action. The kind and bezel numbers are the desktop
// toolkit's (bezel 7 is a circle); a transparent button draws nothing but
// still works. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/view/Control.h"

namespace plat {

class Button : public Control {
public:
  enum Type { momentaryLight = 0, pushOnPushOff = 1, toggle = 2, switchButton = 3, radio = 4 };
  static constexpr int circularBezel = 7;

  static std::shared_ptr<Button> create(const Rect &frame = {}) { return std::make_shared<Button>(frame); }
  explicit Button(const Rect &frame = {});

  // Titles that are not UTF-8 (or hold a NUL) are refused with a log line.
  const std::string &title() const { return titleText; }
  void setTitle(std::string title);
  const std::string &alternateTitle() const { return alternateText; }
  void setAlternateTitle(std::string title);
  // Null: the default colour.
  const std::optional<Color> &titleColor() const { return color; }
  void setTitleColor(std::optional<Color> c);
  int buttonType() const { return kind; }
  void setButtonType(int type) { kind = type; }
  void setBezelStyle(int style);
  bool isBordered() const { return bordered; }
  void setBordered(bool b);
  void setTransparent(bool t);
  // 0 off, 1 on.
  int state() const { return on; }
  void setState(int s);
  // What the button shows now.
  const std::string &shownTitle() const;
  // Icon names, the preferred first; the first the theme has is drawn
  // iconSide points a side in place of the title.
  static constexpr double iconSide = 16;
  const std::vector<std::string> &iconNames() const { return icons; }
  void setIconNames(std::vector<std::string> names);
  // The name of the icon drawn; empty when the title is drawn.
  const std::string &shownIconName() const { return iconShown; }

  bool acceptsFirstResponder() const override { return false; }
  void mouseDown(const Event &event) override;
  void mouseDragged(const Event &event) override;
  void mouseUp(const Event &event) override;
  void drawRect(GraphicsContext &ctx, const Rect &dirtyRect) override;

private:
  bool toggles() const { return kind >= pushOnPushOff && kind <= radio; }
  std::string titleText, alternateText;
  std::vector<std::string> icons;
  std::string iconShown;
  ImageRef iconImage;
  std::optional<Color> color;
  int kind = momentaryLight;
  int bezel = 1;
  bool bordered = true;
  bool transparent = false;
  int on = 0;
};

} // namespace plat
