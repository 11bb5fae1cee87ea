// The geometric tests and tables that turn glyph records into lines and
// words: same-line tests, accent placement and precomposed letters, scripts
// written without spaces, order along a line and the word-gap threshold.
#pragma once

#include <vector>

class GfxFont;
class TextCharInfo;

// A line's glyph records, in order; the records belong to the page.
using TextCharLine = std::vector<TextCharInfo *>;

// Whether the segment (x2, y2)+(dx2, dy2) lies on the line of
// (x1, y1)+(dx1, dy1) within the tolerance. direction 0 takes the first as
// horizontal, 1 as vertical, anything else classifies it; segments of
// different kinds are compared by angle (degrees) only when angleTol > 1.
bool IsSameLine(double x1, double y1, double dx1, double dy1, double x2, double y2, double dx2, double dy2,
                double tolerance, int direction, int angleTol);
// The same for two records (origin and advance).
bool IsSameLine(const TextCharInfo *a, const TextCharInfo *b, double tolerance, int direction, int angleTol);
// a sits over or under b as an accent on b would.
bool IsCombinable(const TextCharInfo *a, const TextCharInfo *b);
// The precomposed Latin letter of letter with accent, or 0.
unsigned int GetCombiningLetter(unsigned int letter, unsigned int accent);
// A spacing accent or modifier letter.
bool IsAccent(unsigned int c);
// 1 when the glyph's script is written with spaces between words.
int NeedsToWordBreak(GfxFont *font, unsigned int c);
// Order of two records along the first one's advance (GList::sort form:
// pointers to TextCharInfo*); the content-stream position breaks ties.
int cmpCharPos(const void *p1, const void *p2);
int cmpCharPos(const TextCharInfo *a, const TextCharInfo *b);
// The gap (in font sizes) above which glyphs of a line start a new word.
double computeWordSpacingThreshold(const TextCharLine &line);
// Hebrew, Arabic and their supplements and presentation forms (low 16 bits).
bool IsRightToLeft(unsigned int c);
