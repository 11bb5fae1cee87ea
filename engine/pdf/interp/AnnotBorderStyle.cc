/*
 * Keeps the border values exactly as passed in and frees the two arrays it owns when destroyed, so
 * a caller must not free them itself.
 */
#include "pdf/interp/AnnotBorderStyle.h"

#include "util/gmem.h"

AnnotBorderStyle::AnnotBorderStyle(AnnotBorderType typeA, double widthA, double *dashA, int dashLengthA, double redA,
                                   double greenA, double blueA, int quadCountA, double *quadsA, double intensityA)
    : type(typeA), width(widthA), dash(dashA), dashLength(dashLengthA), red(redA), green(greenA), blue(blueA),
      intensity(intensityA), quadCount(quadCountA), quads(quadsA) {}

AnnotBorderStyle::~AnnotBorderStyle() {
  gfree(dash);
  gfree(quads);
}
