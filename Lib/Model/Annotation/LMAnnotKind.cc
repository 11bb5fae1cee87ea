/*
 * Translates between subtype names and the enum through one table indexed by the enum's value:
 * "Highlight" sits in slot 9 and comes back as kind 9, while the reverse direction is a
 * bounds-checked array read.
 */
#include "Lib/Model/Annotation/LMAnnotKind.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

using K = LMAnnotKind;

// Indexed by the kind's value, so a kind and its name cannot part.
constexpr std::array<const char *, static_cast<std::size_t>(K::Eraser) + 1> kNames = {
    "",        "Text",        "Link",      "FreeText",       "Line",     "Square",    "Circle",
    "Polygon", "PolyLine",    "Highlight", "Underline",      "Squiggly", "StrikeOut", "Stamp",
    "Caret",   "Ink",         "Popup",     "FileAttachment", "Sound",    "Movie",     "Widget",
    "Screen",  "PrinterMark", "TrapNet",   "Watermark",      "3D",       "Redact",    "RichMedia",
    "Measure", "Reply",       "Scrap",     "Eraser",
};

} // namespace

LMAnnotKind lmAnnotKindOf(std::string_view name) {
  if (name.empty()) return K::Unknown;
  // Slot 0 holds Unknown's empty name, so the search starts at 1.
  for (std::size_t i = 1; i < kNames.size(); ++i)
    if (name == kNames[i]) return static_cast<K>(i);
  return K::Unknown;
}

const char *lmAnnotKindName(LMAnnotKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // A value cast from a number past Eraser gives "" and not a read beyond the table.
  return i < kNames.size() ? kNames[i] : "";
}

bool lmAnnotKindIsTextMarkup(LMAnnotKind kind) {
  switch (kind) {
  case K::Highlight:
  case K::Underline:
  case K::StrikeOut: return true;
  default: return false;
  }
}
