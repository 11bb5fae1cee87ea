/*
 * Measures a line's first word against the baseline of the previous line's last word, with
 * shortcuts for horizontal and vertical baselines.
 */
#include "textout/TextLineGeometry.h"

#include <cmath>

#include "Geometry/TLine.h"
#include "Geometry/TRadian.h"
#include "textout/TextWord.h"

TextLineGap LineGap(const TextWord *pl, const TextWord *nf) {
  int n = pl->getLength();
  double x0 = pl->getPX(0), y0 = pl->getPY(0), x1 = pl->getPX(n), y1 = pl->getPY(n);
  double nx = nf->getPX(0), ny = nf->getPY(0);
  double dx = std::fabs(x1 - x0), dy = std::fabs(y1 - y0);
  TextLineGap g;
  // A word of no length also lands here, since dy is 0.
  if (dy == 0 || (dx > dy && dy < 0.001 && dx / dy > 10)) {
    g.dist = std::fabs(ny - y0);
    g.rightSide = x1 > x0 ? !(ny < y0) : !(ny > y0);
  } else if (dx == 0 || (dy > dx && dx < 0.001 && dy / dx > 10)) {
    g.dist = std::fabs(nx - x0);
    g.rightSide = y1 > y0 ? !(nx > x0) : !(nx < x0);
  } else {
    TRadian a;
    a.set(x1 - x0, y1 - y0);
    TLine line(TFPoint{x0, y0}, a);
    g.dist = line.dist(TFPoint{nx, ny});
    // The cross product's sign gives the side; a start on the baseline counts as the reading side.
    g.rightSide = !((x1 - x0) * (ny - y0) - (y1 - y0) * (nx - x0) < 0);
  }
  return g;
}
