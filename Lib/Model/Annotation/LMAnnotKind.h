// The kind of an annotation, parsed once from its subtype name. The name
// stays the stored form (files, archives, records a host fills); the kind is
// what code branches on, so a switch over it is checked by the compiler and a
// misspelt name cannot slip into a comparison.
#pragma once

#include <string_view>

enum class LMAnnotKind : unsigned char {
  Unknown, // a name no case below carries (kept as given, never rewritten)
  Text,
  Link,
  FreeText,
  Line,
  Square,
  Circle,
  Polygon,
  PolyLine,
  Highlight,
  Underline,
  Squiggly,
  StrikeOut,
  Stamp,
  Caret,
  Ink,
  Popup,
  FileAttachment,
  Sound,
  Movie,
  Widget,
  Screen,
  PrinterMark,
  TrapNet,
  Watermark,
  ThreeD, // "3D"
  Redact,
  RichMedia,
  // The player's own kinds: drawn by its tools, never a PDF subtype.
  Measure,
  Reply,
  Scrap,
  Eraser,
};

// The kind a subtype name names; Unknown for any other name (case matters,
// as it does in the file).
LMAnnotKind lmAnnotKindOf(std::string_view name);
// The subtype name of a kind; "" for Unknown.
const char *lmAnnotKindName(LMAnnotKind kind);
// Highlight, Underline or StrikeOut: the kinds laid over text.
bool lmAnnotKindIsTextMarkup(LMAnnotKind kind);
