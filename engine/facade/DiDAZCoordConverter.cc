/*
 * Maps points between a page image drawn at a zoom and PDF page space, and works out displayed
 * sizes and fitting zooms for the same image. The page calls read the crop box and rotation anew
 * through geometry(), so the catalog pointer is the one thing kept between calls and a changed
 * crop counts from the next call on. toPage() and toDevice() hold the arithmetic for the four
 * quarter turns; the point and array forms just feed them. Until Init succeeds, and after Close,
 * the page calls answer zero.
 */
#include "facade/DiDAZCoordConverter.h"

#include <algorithm>
#include <cmath>

#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

int DiDAZCoordConverter::Init(PDFDoc *doc) {
  catalog = doc && doc->isOk() ? doc->getCatalog() : nullptr;
  return catalog ? 1 : 0;
}

// False, with g left as it was, for a page number outside 1 to the page count or a page the
// catalog does not give; callers must not read g then.
bool DiDAZCoordConverter::geometry(int page, Geometry *g) {
  if (!catalog || !catalog->isOk() || page < 1 || page > catalog->getNumPages()) return false;
  // The page's own attributes: a crop override of the engine object
  // writes there.
  Page *p = catalog->getPage(page);
  if (!p) return false;
  PDFRectangle *box = p->getCropBox();
  g->x1 = box->x1;
  g->y1 = box->y1;
  g->x2 = box->x2;
  g->y2 = box->y2;
  // The remainder of a negative angle is negative, so a full turn is added: -90 becomes 270, while
  // 450 becomes 90.
  int r = p->getRotate() % 360;
  g->rotate = r < 0 ? r + 360 : r;
  return true;
}

namespace {

// The displayed width and height of the crop box (exchanged for a page
// turned by 90 or 270 degrees).
void displayedSize(double x1, double y1, double x2, double y2, int rotate, double *w, double *h) {
  *w = std::fabs(x2 - x1);
  *h = std::fabs(y2 - y1);
  // 270 / 90 is 3, an odd number of quarter turns, so a 600 by 800 box shows as 800 by 600.
  if ((rotate / 90) % 2) std::swap(*w, *h);
}

} // namespace

// A 600 by 800 page in a 300 by 200 view gives 50 for the width and 25 for the height; the whole
// page takes the smaller, 25, so that neither side overflows.
double DiDAZCoordConverter::GetFittingZoom(int page, int mode, int width, int height) {
  Geometry g;
  if (!geometry(page, &g)) return 0;
  double w, h;
  displayedSize(g.x1, g.y1, g.x2, g.y2, g.rotate, &w, &h);
  // An empty crop box would make the divisions below divide by zero.
  if (w <= 0 || h <= 0) return 0;
  if (mode == 0) return width / w * 100;
  if (mode == 1) return height / h * 100;
  return std::min(width / w, height / h) * 100;
}

int DiDAZCoordConverter::GetZoomedPageWidth(int page, double zoom) {
  Geometry g;
  if (!geometry(page, &g)) return 0;
  double w, h;
  displayedSize(g.x1, g.y1, g.x2, g.y2, g.rotate, &w, &h);
  // Adding 0.5 makes the cast round to nearest: 611 units at 50 percent give 305.5 + 0.5, so 306
  // pixels.
  return (int)std::fabs(w * zoom / 100 + 0.5);
}

int DiDAZCoordConverter::GetZoomedPageHeight(int page, double zoom) {
  Geometry g;
  if (!geometry(page, &g)) return 0;
  double w, h;
  displayedSize(g.x1, g.y1, g.x2, g.y2, g.rotate, &w, &h);
  return (int)std::fabs(h * zoom / 100 + 0.5);
}

// z is the zoom as a factor and must not be 0. The rotation decides which corner of the crop box
// is the image's top left: at 90 it is (x1, y1) and the axes are exchanged, so with that corner at
// (0, 0) and z = 2 the pixel (100, 40) becomes (20, 50).
bool DiDAZCoordConverter::toPage(const Geometry &g, double z, double dx, double dy, double *px, double *py) {
  switch (g.rotate) {
  case 0:
    *px = g.x1 + dx / z;
    *py = g.y2 - dy / z;
    return true;
  case 90:
    *px = g.x1 + dy / z;
    *py = g.y1 + dx / z;
    return true;
  case 180:
    *px = g.x2 - dx / z;
    *py = g.y1 + dy / z;
    return true;
  case 270:
    *px = g.x2 - dy / z;
    *py = g.y2 - dx / z;
    return true;
  default: return false;
  }
}

// The inverse of toPage() apart from the added 0.5: in the example there, (20, 50) comes back as
// (100.5, 40.5), which truncates to (100, 40).
bool DiDAZCoordConverter::toDevice(const Geometry &g, double z, double px, double py, double *dx, double *dy) {
  switch (g.rotate) {
  case 0:
    *dx = (px - g.x1) * z + 0.5;
    *dy = (g.y2 - py) * z + 0.5;
    return true;
  case 90:
    *dx = (py - g.y1) * z + 0.5;
    *dy = (px - g.x1) * z + 0.5;
    return true;
  case 180:
    *dx = (g.x2 - px) * z + 0.5;
    *dy = (py - g.y1) * z + 0.5;
    return true;
  case 270:
    *dx = (g.y2 - py) * z + 0.5;
    *dy = (g.x2 - px) * z + 0.5;
    return true;
  default: return false;
  }
}

TFPoint DiDAZCoordConverter::DP2PG(int page, double zoom, GPoint p) {
  TFPoint out;
  Geometry g;
  if (!geometry(page, &g) || zoom == 0) return out;
  if (!toPage(g, zoom / 100, p.x, p.y, &out.x, &out.y)) out = TFPoint();
  return out;
}

GPoint DiDAZCoordConverter::PG2DP(int page, double zoom, TFPoint p) {
  GPoint out;
  Geometry g;
  double dx, dy;
  if (!geometry(page, &g) || !toDevice(g, zoom / 100, p.x, p.y, &dx, &dy)) return out;
  out.x = (int)dx;
  out.y = (int)dy;
  return out;
}

namespace {

// n interleaved points through one conversion; the int form truncates.
template <class In, class Out, class Convert> int convertPoints(const In *in, Out *out, int n, Convert convert) {
  // The arrays hold x, y pairs, so both need 2 * n elements. A pair is read whole before it is
  // written, which lets the double form convert an array in place.
  if (!in || !out) return 0;
  for (int i = 0; i < n; ++i) {
    double x, y;
    if (!convert((double)in[2 * i], (double)in[2 * i + 1], &x, &y)) break;
    out[2 * i] = (Out)x;
    out[2 * i + 1] = (Out)y;
  }
  return 1;
}

} // namespace

int DiDAZCoordConverter::DP2PG(int page, double zoom, const int *in, double *out, int n) {
  Geometry g;
  if (!geometry(page, &g) || zoom == 0) return 0;
  return convertPoints(in, out, n,
                       [&](double x, double y, double *px, double *py) { return toPage(g, zoom / 100, x, y, px, py); });
}

int DiDAZCoordConverter::DP2PG(int page, double zoom, const double *in, double *out, int n) {
  Geometry g;
  if (!geometry(page, &g) || zoom == 0) return 0;
  return convertPoints(in, out, n,
                       [&](double x, double y, double *px, double *py) { return toPage(g, zoom / 100, x, y, px, py); });
}

int DiDAZCoordConverter::PG2DP(int page, double zoom, const double *in, int *out, int n) {
  Geometry g;
  if (!geometry(page, &g)) return 0;
  return convertPoints(
      in, out, n, [&](double x, double y, double *dx, double *dy) { return toDevice(g, zoom / 100, x, y, dx, dy); });
}

int DiDAZCoordConverter::PG2DP(int page, double zoom, const double *in, double *out, int n) {
  Geometry g;
  if (!geometry(page, &g)) return 0;
  return convertPoints(
      in, out, n, [&](double x, double y, double *dx, double *dy) { return toDevice(g, zoom / 100, x, y, dx, dy); });
}
