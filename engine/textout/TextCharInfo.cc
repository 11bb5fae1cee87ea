/*
 * Turns the graphics state at the moment a glyph is drawn into a record of its position, advance,
 * cell vectors and colour, and offers the vector tests that go with such records. The glyph
 * constructor picks a horizontal or vertical layout from the font's writing mode; makeHorizontal
 * and makeVertical convert a finished record to the other layout. Text, font, font size and stream
 * position keep their defaults until set from outside.
 */
#include "textout/TextCharInfo.h"

#include <cmath>

#include "Geometry/TRadian.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxState.h"

double Dist(double x1, double y1, double x2, double y2) {
  double dx = std::fabs(x1 - x2), dy = std::fabs(y1 - y2);
  if (dx == 0 && dy == 0) return 0;
  if (dy <= 0.001) return dx;
  if (dx <= 0.001) return dy;
  // For (10, 1) the true length is 10.05, so dropping the shorter side costs less than half a
  // percent.
  if (dx > dy && dx / dy > 10) return dx;
  if (dy > dx && dy / dx > 10) return dy;
  return std::sqrt(dx * dx + dy * dy);
}

// Testing dy == 0 first avoids a division by zero. The zero vector passes both axis tests, and
// VectorDirection therefore gives 0 for it.
bool IsHorzVector(double dx, double dy) {
  double ax = std::fabs(dx), ay = std::fabs(dy);
  return dy == 0 || (ax > ay && ay < 0.001 && ax / ay > 10);
}

bool IsVertVector(double dx, double dy) {
  double ax = std::fabs(dx), ay = std::fabs(dy);
  return dx == 0 || (ax < 0.001 && ax < ay && ay / ax > 10);
}

int VectorDirection(double dx, double dy) {
  if (IsHorzVector(dx, dy)) return dx < 0 ? 180 : 0;
  if (IsVertVector(dx, dy)) return dy < 0 ? 270 : 90;
  TRadian r;
  r.set(dx, dy);
  double deg = r.angle * 180.0 / kPi;
  if (!std::isfinite(deg)) return 0;
  // Adding 360 before the modulo brings negative angles into range: -45.7 truncates to -45 and
  // becomes 315.
  return (static_cast<int>(deg) + 360) % 360;
}

bool RotationsDiffer(int a, int b) {
  int d = a > b ? a - b : b - a;
  // Takes the shorter way round: 359 and 0 are 1 apart, not 359. A mixed rotation of -1 is no
  // angle, so it gets no wrap.
  if (a >= 0 && b >= 0 && 360 - d < d) d = 360 - d;
  return d > 1;
}

TextCharInfo::TextCharInfo()
    : vertical(0), x(0), y(0), dx(0), dy(0), ax(0), ay(0), ex(0), ey(0), wordBreak(1), u{}, uLen(0), charPos(0),
      nBytes(0), fontSize(0), font(nullptr), r(0), g(0), b(0) {}

namespace {

// Tm(a, b) mapped by the linear part of the CTM.
void textVector(GfxState *state, double a, double b, double *vx, double *vy) {
  const double *tm = state->getTextMat();
  state->transformDelta(a * tm[0] + b * tm[2], a * tm[1] + b * tm[3], vx, vy);
}

// The font's ascent and descent as the glyph cell uses them.
void fontExtent(GfxFont *font, double *asc, double *desc) {
  *asc = 0;
  *desc = 0;
  if (!font) return;
  *asc = font->getAscent();
  *desc = font->getDescent();
}

} // namespace

TextCharInfo::TextCharInfo(GfxState *state, double px, double py, double dxA, double dyA, double originX,
                           double originY)
    : TextCharInfo() {
  GfxFont *font = state->getFont();
  double fs = state->getFontSize(), hs = state->getHorizScaling(), cs = state->getCharSpace();
  const double *tm = state->getTextMat();
  if (font && font->getWMode() == 1) {
    vertical = 1;
    // Character spacing is taken out again, leaving the glyph's own advance.
    state->transformDelta(dxA - tm[2] * cs * hs, dyA - tm[3] * cs * hs, &dx, &dy);
    textVector(state, fs * hs, 0, &ax, &ay);
    double h = -0.5 * fs * hs;
    // The start moves back half an em along the text's x axis, so the em-wide vector in ax, ay
    // spans the cell from one side to the other.
    state->transform(px + originX + tm[0] * h, py + originY + tm[1] * h, &x, &y);
  } else {
    state->transformDelta(dxA - tm[0] * cs * hs, dyA - tm[1] * cs * hs, &dx, &dy);
    double a, d;
    fontExtent(font, &a, &d);
    if (font) {
      const double *bbox = font->getFontBBox();
      const double *fm = font->getFontMatrix();
      if (font->getType() == fontType3) {
        double extent = (bbox[3] - bbox[1]) * fm[3];
        if (std::fabs(extent) > 1) {
          double maxWidth = static_cast<Gfx8BitFont *>(font)->getMaxWidth();
          fs *= extent < 0 ? -maxWidth : maxWidth;
        }
      } else {
        Ref emb;
        // An embedded font claiming a cell over two ems tall that reaches or passes its bounding
        // box gets a cell of 1.25 em instead.
        if (a - d > 2 && (a >= bbox[3] * fm[3] || bbox[1] * fm[3] >= d) && font->getEmbeddedFontID(&emb)) {
          a = 1.0;
          d = -0.25;
        }
      }
    }
    textVector(state, 0, a * fs, &ax, &ay);
    textVector(state, 0, d * fs, &ex, &ey);
    state->transform(px - originX, py - originY, &x, &y);
  }
  GfxRGB rgb;
  // In PDF, render modes 1 and 5 stroke without filling, so the stroke colour is the one seen.
  if ((state->getRender() & 3) == 1) {
    state->getStrokeRGB(&rgb);
  } else {
    state->getFillRGB(&rgb);
  }
  r = rgb.r / 65536.0;
  g = rgb.g / 65536.0;
  b = rgb.b / 65536.0;
}

void TextCharInfo::makeHorizontal(GfxState *state, double px, double py, double originX, double originY) {
  const double *tm = state->getTextMat();
  double det = tm[0] * tm[3] - tm[1] * tm[2];
  if (std::fabs(det) <= 0.01) return;
  // Inverts the text matrix to get the origin offset along the text's x axis. The vertical origin
  // sits at half the glyph's width, so the advance is twice this: an offset of 3 gives 6.
  double w = (tm[3] * originX - tm[2] * originY) / det;
  double fs = state->getFontSize(), hs = state->getHorizScaling();
  // A glyph of no size has no em width to compare with.
  if (fs * hs == 0 || w / fs / hs >= 1.0) return;
  double a, d;
  fontExtent(state->getFont(), &a, &d);
  textVector(state, 2 * w, 0, &dx, &dy);
  textVector(state, 0, a * fs, &ax, &ay);
  textVector(state, 0, d * fs, &ex, &ey);
  state->transform(px - originX, py - originY, &x, &y);
  vertical = 0;
}

void TextCharInfo::makeVertical() {
  // The old advance is saved because it becomes the cross vector after dx, dy are overwritten.
  // With ascent (0,-9), descent (0,3) and advance (6,0) at (100,200), the record starts at
  // (100,191), advances (0,12) and has cross vector (6,0).
  double oldDx = dx, oldDy = dy;
  x += ax;
  y += ay;
  dx = ex - ax;
  dy = ey - ay;
  ax = oldDx;
  ay = oldDy;
  ex = 0;
  ey = 0;
  vertical = 1;
}

bool TextCharInfo::isFinite() const {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(dx) && std::isfinite(dy) && std::isfinite(ax) &&
         std::isfinite(ay) && std::isfinite(ex) && std::isfinite(ey) && std::isfinite(fontSize);
}
