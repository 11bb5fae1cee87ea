/*
 * Turns the drawing hooks of GraphicsContext into log entries. Each hook formats its arguments as
 * short text and passes them to add, which stores them with a copy of the state at that moment, so
 * later state changes leave earlier entries alone. The log keeps call order and grows until it is
 * cleared.
 */
#include "platform/graphics/RecordingContext.h"

#include <cstdio>

#include "platform/graphics/TextLayout.h"

namespace plat {

namespace {

std::string rectText(const Rect &r) {
  char s[128];
  // %g keeps six significant digits: 0.5 stays "0.5", but 1234567 becomes "1.23457e+06", so close
  // large values can read the same.
  std::snprintf(s, sizeof s, "%g %g %g %g", r.origin.x, r.origin.y, r.size.width, r.size.height);
  return s;
}

std::string pathText(const Path &path, FillRule rule) {
  return "bounds " + rectText(path.bounds()) + " elements " + std::to_string(path.elements().size()) +
         (rule == FillRule::EvenOdd ? " even-odd" : " non-zero");
}

} // namespace

RecordingContext::RecordingContext(const Rect &deviceBounds, const AffineTransform &base)
    : GraphicsContext(deviceBounds, base) {}

std::string RecordingContext::names() const {
  std::string out;
  for (const RecordedCall &c : log) out += (out.empty() ? "" : " ") + c.name;
  return out;
}

void RecordingContext::add(std::string name, std::string args) {
  log.push_back({std::move(name), std::move(args), state()});
}

void RecordingContext::onSave() { add("save", {}); }
void RecordingContext::onRestore() { add("restore", {}); }
void RecordingContext::onClip(const Path &path, FillRule rule) { add("clip", pathText(path, rule)); }
void RecordingContext::onFill(const Path &path, FillRule rule) { add("fill", pathText(path, rule)); }
// A stroke has no fill rule; non-zero is passed just to complete the text.
void RecordingContext::onStroke(const Path &path) { add("stroke", pathText(path, FillRule::NonZero)); }
void RecordingContext::onClear(const Rect &r) { add("clear", rectText(r)); }

void RecordingContext::onDrawImage(const Image &image, const Rect &r, ImageOrigin origin) {
  add("image", std::to_string(image.pixelWidth()) + "x" + std::to_string(image.pixelHeight()) + " in " + rectText(r) +
                   (origin == ImageOrigin::Bottom ? " from the bottom" : ""));
}

void RecordingContext::onDrawText(const TextLayout &layout, Point topLeft) {
  char s[64];
  std::snprintf(s, sizeof s, " at %g %g", topLeft.x, topLeft.y);
  add("text", "\"" + layout.text() + "\"" + s);
}

} // namespace plat
