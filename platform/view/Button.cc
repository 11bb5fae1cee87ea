/*
 * Holds a button's titles, icon and on/off state, and turns mouse events into highlighting, a
 * state change and an action. The setters here store their value and ask for a redraw; drawRect
 * then works out the look from the current fields. An icon that was found takes the place of the
 * title, and the bezel lies beneath either.
 */
#include "platform/view/Button.h"

#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/graphics/Path.h"
#include "platform/view/Event.h"
#include "platform/view/ThemeIcons.h"

namespace plat {

Button::Button(const Rect &frame) : Control(frame) { setAlignment(TextLayout::Alignment::Center); }

namespace {

bool acceptedTitle(const std::string &title) {
  if (text::isValidUtf8(title)) return true;
  log::warning("button: the title is not UTF-8; refused");
  return false;
}

} // namespace

void Button::setTitle(std::string title) {
  if (!acceptedTitle(title)) return;
  titleText = std::move(title);
  setNeedsDisplay();
}

void Button::setAlternateTitle(std::string title) {
  if (!acceptedTitle(title)) return;
  alternateText = std::move(title);
  setNeedsDisplay();
}

void Button::setTitleColor(std::optional<Color> c) {
  color = std::move(c);
  setNeedsDisplay();
}

void Button::setBezelStyle(int style) {
  bezel = style;
  setNeedsDisplay();
}

void Button::setBordered(bool b) {
  bordered = b;
  setNeedsDisplay();
}

void Button::setTransparent(bool t) {
  transparent = t;
  setNeedsDisplay();
}

// Any value but 0 counts as on. The action is not sent from here, only from mouseUp, so code may
// set the state without triggering it.
void Button::setState(int s) {
  on = s ? 1 : 0;
  setNeedsDisplay();
}

const std::string &Button::shownTitle() const {
  return toggles() && on && !alternateText.empty() ? alternateText : titleText;
}

void Button::mouseDown(const Event &event) {
  if (!isEnabled()) return;
  setHighlighted(bounds().contains(event.locationInView(this)));
}

void Button::mouseDragged(const Event &event) {
  if (!isEnabled()) return;
  setHighlighted(bounds().contains(event.locationInView(this)));
}

void Button::mouseUp(const Event &event) {
  if (!isEnabled()) return;
  // Cleared before the bounds test, so that a release outside also ends the highlight.
  setHighlighted(false);
  if (!bounds().contains(event.locationInView(this))) return;
  // A radio button that is on stays on when clicked again; the other toggling kinds flip. The
  // state changes before the action goes out, so its receiver reads the new one.
  if (toggles()) setState(kind == radio ? 1 : !on);
  sendAction();
}

void Button::setIconNames(std::vector<std::string> names) {
  icons = std::move(names);
  iconShown.clear();
  // Without this reset an empty list would keep the old icon. When no name is found the image ends
  // up null and drawRect falls back to the title.
  iconImage = nullptr;
  // Loaded at twice the size, sharp at scales 1 and 2.
  for (const std::string &name : icons)
    if ((iconImage = themeicons::image({name}, iconSide, 2))) {
      iconShown = name;
      break;
    }
  setNeedsDisplay();
}

void Button::drawRect(GraphicsContext &ctx, const Rect &) {
  if (transparent) return;
  Rect b = bounds();
  if (bordered) {
    Path bezelPath;
    // The one-point stroke is centred on the path, so half a point of inset keeps it inside the
    // bounds: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    Rect inner{b.origin.x + 0.5, b.origin.y + 0.5, b.size.width - 1, b.size.height - 1};
    if (bezel == circularBezel) bezelPath.addEllipse(inner);
    else bezelPath.addRoundedRect(inner, 4, 4);
    bool down = isHighlighted() || (toggles() && on);
    ctx.setFillColor(down ? Color::gray(0.78) : Color::gray(0.96));
    ctx.fillPath(bezelPath);
    ctx.setStrokeColor(Color::gray(0.6));
    ctx.setLineWidth(1);
    ctx.strokePath(bezelPath);
  }
  if (iconImage) {
    ctx.saveGState();
    if (!isEnabled()) ctx.setAlpha(0.5);
    ctx.drawImage(*iconImage, {b.origin.x + (b.size.width - iconSide) / 2, b.origin.y + (b.size.height - iconSide) / 2,
                               iconSide, iconSide});
    ctx.restoreGState();
    return;
  }
  const std::string &shown = shownTitle();
  if (shown.empty()) return;
  TextLayout t(shown, font(), color ? *color : Color::black());
  Size s = t.size();
  // Left alignment and any other value keep this start. A centred title wider than the button, say
  // 80 in 60, starts 10 before the left edge, and the clip below cuts both ends.
  double x = b.origin.x;
  if (alignment() == TextLayout::Alignment::Center) x += (b.size.width - s.width) / 2;
  if (alignment() == TextLayout::Alignment::Right) x += b.size.width - s.width;
  ctx.saveGState();
  ctx.clipToRect(b);
  if (!isEnabled()) ctx.setAlpha(0.5);
  ctx.drawText(t, {x, b.origin.y + (b.size.height - s.height) / 2});
  ctx.restoreGState();
}

} // namespace plat
