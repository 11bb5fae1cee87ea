// The process-wide Pango state of the graphics library: one font map per
// backing (the headless one over a pinned fontconfig) and the lock every
// Pango call runs under.
#pragma once

#include <mutex>

#include <pango/pangocairo.h>

namespace plat {
class AttributedString;
class Font;
} // namespace plat

namespace plat::pango {

std::mutex &lock();
// The caller holds lock(); the map lives for the process.
PangoFontMap *fontMap();
// A fresh context at 72 dpi with metric hinting off; the caller unrefs it.
PangoContext *newContext();
PangoFontDescription *newDescription(const Font &font);
// The runs' fonts and colours by byte offsets; null when no run has one.
// The caller unrefs it.
PangoAttrList *newRunAttributes(const AttributedString &text);

} // namespace plat::pango
