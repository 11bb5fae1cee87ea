// The working values of one appearance generation, shared by the frame and
// the subtype families.
#pragma once

#include "pdf/annot/AnnotBorderStyle.h"
#include "pdf/core/Object.h"

class Dict;
class GString;
class XRef;

// A new array of n reals in out; returns out.
Object *realArray(XRef *xref, const double *v, int n, Object *out);

struct AppearanceContext {
  GString *out;   // the content buffer
  double r, g, b; // annotation colour
  double width;   // border width
  AnnotBorderType borderType;
  double intensity; // cloud intensity
  double ca;        // opacity
  Object resources; // the form's /Resources
  Object procSet;   // [/PDF ...]
  Object r0, r1;    // opacity and blend graphics states, none when absent
  double bbox[4];
  double matrix[6];
  bool boxFromRect; // the bounding box is the final rectangle
  Dict *formDict;   // the catalog's /AcroForm, NULL when none
  int fit;          // fit the rectangle to what is drawn
  int pageRotation; // degrees
  const char *stateName;
};

// An angle in whole degrees brought into 0 to 359, so that a sum of
// rotations (a widget's /R and its page's turn, a negative /Rotate) picks
// the same frame as the angle it stands for.
inline int normalizeDegrees(long long degrees) {
  const long long r = degrees % 360;
  return (int)(r < 0 ? r + 360 : r);
}
