/*
 * Reads an annotation's border from its dictionary and keeps it with the memory it needs. The
 * static read() does the parsing into plain variables, and parse() uses it to refresh an existing
 * object, adding the colour on request. Dash and quadrilateral arrays belong to the object, which
 * frees them on replacement and destruction. Quadrilaterals pass through normaliseQuads() whenever
 * they are set, so their corner order can be relied on.
 */
#include "pdf/annot/AnnotBorderStyle.h"

#include <algorithm>
#include <cstring>

#include "Geometry/CQuadrilateral.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Object.h"
#include "util/gmem.h"

namespace {

// The cloud intensity runs from 0 (flat) to 2.
constexpr double maxIntensity = 2;

// The numbers of an array, 1 in place of anything else; NULL for an empty
// array.
double *readDash(const Object &arr, int *length) {
  *length = arr.arrayGetLength();
  // The length is already stored, so a NULL array goes with a length of 0. The caller frees a
  // non-NULL result with gfree().
  if (*length <= 0) return nullptr;
  double *dash = (double *)gmallocn(*length, sizeof(double));
  for (int i = 0; i < *length; ++i) {
    Object e;
    arr.arrayGet(i, &e);
    dash[i] = e.isNum() ? e.getNum() : 1;
  }
  return dash;
}

AnnotBorderType bsStyle(const std::string &s) {
  if (s == "D") return annotBorderDashed;
  if (s == "B") return annotBorderBeveled;
  if (s == "I") return annotBorderInset;
  if (s == "U") return annotBorderUnderline;
  // An unknown or absent style counts as solid. Cloudy is not a /BS style here; read() sets it
  // from /BE.
  return annotBorderSolid;
}

} // namespace

AnnotBorderStyle::AnnotBorderStyle(AnnotBorderType typeA, double widthA, double *dashA, int dashLengthA, double redA,
                                   double greenA, double blueA, int quadCountA, double *quadsA, double intensityA)
    : type(typeA), width(widthA), dash(dashA), dashLength(dashLengthA), red(redA), green(greenA), blue(blueA),
      intensity(intensityA), quadCount(quadCountA), quads(quadsA) {
  normaliseQuads();
}

AnnotBorderStyle::~AnnotBorderStyle() {
  gfree(dash);
  gfree(quads);
}

void AnnotBorderStyle::read(Dict *dict, AnnotBorderType *type, double *width, double **dash, int *dashLength,
                            double *intensity, bool keepIntensity, double defaultWidth) {
  *type = annotBorderSolid;
  *width = defaultWidth;
  *dash = nullptr;
  *dashLength = 0;
  Object bs, border;
  // /BS wins over /Border even if it holds no width, which then is 1 and not defaultWidth. A
  // /Border of [0 0 2 [3 1]] gives a dashed border of width 2 with dashes 3 and 1; one with fewer
  // than three elements is ignored.
  if (dict->lookup("BS", &bs)->isDict()) {
    *type = bsStyle(bs.lookupName("S"));
    *width = bs.lookupNum("W", 1);
    Object d;
    if (bs.dictLookup("D", &d)->isArray()) *dash = readDash(d, dashLength);
  } else if (dict->lookup("Border", &border)->isArray() && border.arrayGetLength() >= 3) {
    Object w, d;
    *width = border.arrayGet(2, &w)->isNum() ? w.getNum() : 1;
    if (border.arrayGetLength() >= 4) {
      if (border.arrayGet(3, &d)->isArray()) {
        *type = annotBorderDashed;
        *dash = readDash(d, dashLength);
      } else {
        *width = 0;
      }
    }
  }
  Object be;
  if (dict->lookup("BE", &be)->isDict()) {
    // Read last, so a cloudy effect replaces the kind found above while width and dash stay. An
    // intensity of 5 is cut to 2.
    if (be.lookupName("S") == "C") *type = annotBorderCloudy;
    std::optional<double> i = be.lookupNum("I");
    if (i) {
      *intensity = std::clamp(*i, 0.0, maxIntensity);
    } else if (!keepIntensity) {
      *intensity = 0;
    }
  } else if (!keepIntensity) {
    *intensity = 0;
  }
}

double AnnotBorderStyle::parse(Dict *dict, int withColour) {
  // read() overwrites the dash pointer without freeing it, so the old array has to go first.
  gfree(dash);
  read(dict, &type, &width, &dash, &dashLength, &intensity, true);
  if (withColour) {
    red = green = blue = 0;
    Object c;
    dict->lookup("C", &c);
    getRGBColor(c, &red, &green, &blue);
  }
  return width;
}

void AnnotBorderStyle::setQuadPts(double *quadsA, int quadCountA) {
  // The old array is freed before the new one is stored, so quadsA must not be the array already
  // held here.
  gfree(quads);
  quads = quadsA;
  quadCount = quadCountA;
  normaliseQuads();
}

void AnnotBorderStyle::normaliseQuads() {
  if (!quads || quadCount <= 0) return;
  for (int i = 0; i < quadCount; ++i) {
    // Each quadrilateral takes eight values, so number 1 starts at quads[8]. The sorted corners
    // are written back over the same eight.
    double *q = quads + 8 * i;
    CQuadrilateral quad(q);
    quad.Normalize();
    for (int k = 0; k < 4; ++k) {
      q[2 * k] = quad.pts[k].x;
      q[2 * k + 1] = quad.pts[k].y;
    }
  }
}
