/*
 * Decides from geometry and character codes which glyph records share a line, which accent joins
 * which letter, how records are ordered and how wide a gap separates words. IsSameLine is the base
 * test, and IsCombinable applies it twice, in two directions. IsAccent and GetCombiningLetter deal
 * with character codes alone, while cmpCharPos and computeWordSpacingThreshold work on records of
 * one line. The records are only read, and no state is kept between calls.
 */
#include "textout/TextAssembly.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Geometry/TLine.h"
#include "Geometry/TRadian.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/GfxFont.h"
#include "textout/TextCharInfo.h"
#include "util/GString.h"
#include "util/RefPtr.h"

namespace {

// A vector this short has no usable direction, so IsSameLine checks only its position against a
// horizontal or vertical line.
bool smallVector(double dx, double dy) { return std::fabs(dx) < 0.001 && std::fabs(dy) < 0.001; }

// The order is also the column order of mapLatinCombiningLetters, so both must change together.
enum AccentColumn { grave, acute, circumflex, tilde, diaeresis, ring, macron, breve, nColumns };

// Spacing, modifier and combining forms share a column: 0x00B4, 0x02CA and 0x0301 are all acute.
int accentColumn(unsigned int a) {
  switch (a) {
  case 0x0060:
  case 0x02CB:
  case 0x0300: return grave;
  case 0x00B4:
  case 0x02CA:
  case 0x0301: return acute;
  case 0x005E:
  case 0x02C6:
  case 0x0302: return circumflex;
  case 0x007E:
  case 0x02DC:
  case 0x0303: return tilde;
  case 0x00A8:
  case 0x0308: return diaeresis;
  case 0x02DA:
  case 0x030A: return ring;
  case 0x00AF:
  case 0x02C9:
  case 0x0304: return macron;
  case 0x02D8:
  case 0x0306: return breve;
  default: return -1;
  }
}

// A 0 in composed means that the table has no letter for that pair, as for E with ring.
struct CombiningRow {
  unsigned int letter;
  unsigned short composed[nColumns];
};

const CombiningRow mapLatinCombiningLetters[] = {
    {'A', {0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x0100, 0x0102}},
    {'a', {0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x0101, 0x0103}},
    {'E', {0x00C8, 0x00C9, 0x00CA, 0x1EBC, 0x00CB, 0, 0x0112, 0x0114}},
    {'e', {0x00E8, 0x00E9, 0x00EA, 0x1EBD, 0x00EB, 0, 0x0113, 0x0115}},
    {'I', {0x00CC, 0x00CD, 0x00CE, 0x0128, 0x00CF, 0, 0x012A, 0x012C}},
    {'i', {0x00EC, 0x00ED, 0x00EE, 0x0129, 0x00EF, 0, 0x012B, 0x012D}},
    {'O', {0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0, 0x014C, 0x014E}},
    {'o', {0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0, 0x014D, 0x014F}},
    {'U', {0x00D9, 0x00DA, 0x00DB, 0x0168, 0x00DC, 0, 0x016A, 0x016C}},
    {'u', {0x00F9, 0x00FA, 0x00FB, 0x0169, 0x00FC, 0, 0x016B, 0x016D}},
};

bool inRange(unsigned int c, unsigned int lo, unsigned int hi) { return c >= lo && c <= hi; }

} // namespace

bool IsSameLine(double x1, double y1, double dx1, double dy1, double x2, double y2, double dx2, double dy2,
                double tolerance, int direction, int angleTol) {
  bool firstHorz = direction == 0 || (direction != 1 && IsHorzVector(dx1, dy1));
  bool firstVert = !firstHorz && (direction == 1 || (direction != 0 && IsVertVector(dx1, dy1)));
  bool small = smallVector(dx2, dy2);
  if (firstHorz) {
    // Only the offset across the line counts, so two segments far apart along it still match. With
    // tolerance 0.5, y of 100 and 100.4 pass.
    if (IsHorzVector(dx2, dy2) || small) return std::fabs(y2 - y1) < tolerance;
    if (angleTol <= 1) return false;
  } else if (firstVert) {
    if (IsVertVector(dx2, dy2) || small) return std::fabs(x2 - x1) < tolerance;
    if (angleTol <= 1) return false;
  }
  // Reached by slanted lines, and by mixed kinds when angleTol is above 1. The angles must agree
  // before the distance of the second origin from the first line is measured.
  TRadian a1, a2;
  a1.set(dx1, dy1);
  a2.set(dx2, dy2);
  TRadian diff = a2 - a1;
  if (std::fabs(diff.angle) > angleTol * kPi / 180.0) return false;
  TLine line(TFPoint{x1, y1}, a1);
  return line.dist(TFPoint{x2, y2}) < tolerance;
}

bool IsSameLine(const TextCharInfo *a, const TextCharInfo *b, double tolerance, int direction, int angleTol) {
  return IsSameLine(a->x, a->y, a->dx, a->dy, b->x, b->y, b->dx, b->dy, tolerance, direction, angleTol);
}

bool IsCombinable(const TextCharInfo *a, const TextCharInfo *b) {
  double h = ApproxLength(b->ax, b->ay);
  if (!IsSameLine(a, b, h, -1, 1)) return false;
  double l = ApproxLength(b->dx, b->dy);
  // The second test runs through the midpoints of both advances. For upright glyphs with b at x =
  // 100 and dx = 10, the middle of a must lie less than about 5 from 105.
  return IsSameLine(a->x + a->dx / 2, a->y + a->dy / 2, a->ax, a->ay, b->x + b->dx / 2, b->y + b->dy / 2, b->ax, b->ay,
                    l / 2, -1, 1);
}

// 'e' with 0x0301 finds the acute column and gives 0x00E9. An unknown accent, an unlisted letter
// and an empty table entry all give 0.
unsigned int GetCombiningLetter(unsigned int letter, unsigned int accent) {
  int col = accentColumn(accent);
  if (col < 0) return 0;
  for (const CombiningRow &row : mapLatinCombiningLetters) {
    if (row.letter == letter) return row.composed[col];
  }
  return 0;
}

// Wider than accentColumn: 0x02C7 counts as an accent here, yet GetCombiningLetter returns 0 for
// it.
bool IsAccent(unsigned int c) {
  return c == 0x005E || c == 0x0060 || c == 0x007E || c == 0x00A8 || c == 0x00AF || c == 0x00B4 ||
         inRange(c, 0x02B0, 0x036F);
}

int NeedsToWordBreak(GfxFont *font, unsigned int c) {
  c &= 0xFFFF;
  if (!font || !font->isCIDFont()) return 1;
  auto *cid = static_cast<GfxCIDFont *>(font);
  GString *collection = cid->getCollection();
  if (collection && (strstr(collection->getCString(), "Japan1") || strstr(collection->getCString(), "GB1") ||
                     strstr(collection->getCString(), "CNS1"))) {
    // With these collections only codes below 0x100 are treated as spaced text.
    return c < 0x100 ? 1 : 0;
  }
  // The three ranges are Hangul, which is written with spaces between words.
  if (c < 0x100 || inRange(c, 0x1100, 0x11FF) || inRange(c, 0xAC00, 0xD7AF) || inRange(c, 0x3130, 0x318F)) return 1;
  RefPtr<CharCodeToUnicode> ctu = adoptRef(cid->getToUnicode());
  return !ctu || ctu->needsWordBreak() ? 1 : 0;
}

// Measures the offset along the larger component of a's advance. Dividing by the signed advance
// makes the order follow the writing direction: with dx = -5, a at 90 and b at 100 give t = 2, so
// a comes after b.
int cmpCharPos(const TextCharInfo *a, const TextCharInfo *b) {
  double num, den;
  if (std::fabs(a->dx) > std::fabs(a->dy)) {
    num = a->x - b->x;
    den = a->dx;
  } else {
    num = a->y - b->y;
    den = a->dy;
  }
  // A zero advance orders by the sign of the offset alone.
  double t = den != 0 ? num / den : (num > 0 ? 1 : num < 0 ? -1 : 0);
  // Offsets within 1% of the advance count as the same place, and charPos decides.
  if (t > 0.01) return 1;
  if (t < -0.01) return -1;
  if (a->charPos != b->charPos) return a->charPos > b->charPos ? 1 : -1;
  return 0;
}

// The sorted elements are themselves pointers, so each argument is a pointer to a pointer.
int cmpCharPos(const void *p1, const void *p2) {
  return cmpCharPos(*static_cast<TextCharInfo *const *>(p1), *static_cast<TextCharInfo *const *>(p2));
}

double computeWordSpacingThreshold(const TextCharLine &line) {
  bool counted = false;
  double lo = 0, hi = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    const TextCharInfo *a = line[i - 1], *b = line[i];
    if (!(a->fontSize > 0)) continue;
    // Distance between origins less a's advance, in font sizes: origins 7 apart, advance 6 and
    // size 10 give 0.1.
    double g = (Dist(a->x, a->y, b->x, b->y) - ApproxLength(a->dx, a->dy)) / a->fontSize;
    // Very wide gaps say nothing about word spacing and are skipped; the negated form also skips
    // NaN.
    if (!(g <= 1.5)) continue;
    // Overlapping glyphs count as gap 0, and the cap stops one wide gap from pulling the midpoint
    // up.
    g = std::clamp(g, 0.0, 0.2);
    if (!counted) {
      lo = hi = g;
      counted = true;
    } else {
      lo = std::min(lo, g);
      hi = std::max(hi, g);
    }
  }
  if (!counted) return 0.1;
  if (hi <= 0.08) return 0.08;
  // Gaps of 0.02 and 0.25 become 0.02 and 0.2, which gives a threshold of 0.11.
  return std::clamp((lo + hi) / 2, 0.08, 0.2);
}

bool IsRightToLeft(unsigned int c) {
  c &= 0xFFFF;
  return inRange(c, 0x0590, 0x05FF) || inRange(c, 0x0600, 0x06FF) || inRange(c, 0x0750, 0x077F) ||
         inRange(c, 0x08A0, 0x08FF) || inRange(c, 0xFB1D, 0xFDFF) || inRange(c, 0xFE70, 0xFEFF);
}
