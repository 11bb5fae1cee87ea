// The working values of one appearance generation, shared by the frame and
// the subtype families.
#pragma once

#include "pdf/annot/AnnotBorderStyle.h"
#include "pdf/core/Object.h"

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
};
