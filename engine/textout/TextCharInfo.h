// One glyph of a page's text, in text space (72 dpi, origin at the top-left
// corner of the displayed page, y downwards): where it starts, how far it
// advances, the vectors to the top and bottom of its cell, its Unicode text,
// its place in the content stream, its size, font and colour. A plain
// value, copied freely.
#pragma once

class GfxState;
class TextFontInfo;

// Approximate distance of two points: exact along the axes and when one
// difference is more than ten times the other.
double Dist(double x1, double y1, double x2, double y2);
// Dist of a vector from the origin.
inline double ApproxLength(double dx, double dy) { return Dist(0, 0, dx, dy); }

// The axis tests shared by the text layout code: a vector that runs along
// x (or y) or leans from it by less than 1/1000 of a unit and a tenth of
// its length.
bool IsHorzVector(double dx, double dy);
bool IsVertVector(double dx, double dy);

// Direction of a vector in whole degrees, 0..359 (90 runs down the page).
int VectorDirection(double dx, double dy);
// Two word rotations (degrees, or -1 for mixed) more than one degree apart,
// the circle taken into account.
bool RotationsDiffer(int a, int b);

class TextCharInfo {
public:
  static constexpr int maxUnicode = 8;

  TextCharInfo();
  // A glyph drawn at the pen position (px, py) (user space) with the
  // advance (dx, dy) and the glyph origin vector (originX, originY).
  TextCharInfo(GfxState *state, double px, double py, double dx, double dy, double originX, double originY);

  // A vertical record taken back to horizontal when its origin offset is
  // less than its em width (a Latin letter in a vertical font).
  void makeHorizontal(GfxState *state, double px, double py, double originX, double originY);
  // The record turned vertical in place: its advance becomes its height.
  void makeVertical();
  // All geometry finite.
  bool isFinite() const;
  bool hasAdvance() const { return dx != 0 || dy != 0; }

  int vertical;
  double x, y;   // origin
  double dx, dy; // advance
  double ax, ay; // ascent vector
  double ex, ey; // descent vector
  int wordBreak;
  unsigned int u[maxUnicode];
  int uLen;
  int charPos;
  int nBytes;
  double fontSize;
  TextFontInfo *font;
  double r, g, b;
};
