// Drawing one annotation: its appearance fitted into its rectangle, or a
// link's border in a width that does not change with the zoom.
#include <algorithm>
#include <cmath>

#include "pdf/annot/AnnotBorderStyle.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxInterpUtil.h"
#include "util/gmem.h"

namespace {

// Limits a matrix entry to the range -1e10 to 1e10: 3e12 becomes 1e10, while 250 stays as it is.
double clampEntry(double x) { return x < -1e10 ? -1e10 : x > 1e10 ? 1e10 : x; }

// A border takes at most this share of the rectangle's shorter side on each
// edge, so that at least half of what a link marks stays readable however
// wide a border the file asks for.
constexpr double maxBorderShare = 0.25;

} // namespace

// Takes one of two paths: with a border only the border is stroked, and the form is drawn only
// when border is null. A rectangle outside the visible area ends the call before either.
void Gfx::drawAnnot(GfxFormXObject *form, AnnotBorderStyle *border, double xMin, double yMin, double xMax, double yMax,
                    int counterRotate) {
  if (!out->isBoxVisible(xMin, yMin, xMax, yMax, 5, nullptr, state, nullptr)) return;
  // A rectangle without width or height would scale the form to nothing below.
  if (xMin == xMax || yMin == yMax) return;

  if (form && !border) {
    double *bbox = form->getBBox(), *m = form->getMatrix();
    // All four corners go through the form's matrix, because a rotation or skew can make any of
    // them the outermost one.
    double bx[4] = {bbox[0], bbox[0], bbox[2], bbox[2]}, by[4] = {bbox[1], bbox[3], bbox[1], bbox[3]};
    double fx0 = 0, fy0 = 0, fx1 = 0, fy1 = 0;
    for (int i = 0; i < 4; ++i) {
      double x, y;
      gfxTransform(m, bx[i], by[i], &x, &y);
      if (i == 0 || x < fx0) fx0 = x;
      if (i == 0 || x > fx1) fx1 = x;
      if (i == 0 || y < fy0) fy0 = y;
      if (i == 0 || y > fy1) fy1 = y;
    }
    double fw = fx1 - fx0, fh = fy1 - fy0;
    int rot = state->getRotate();
    int swap = counterRotate && (rot == 90 || rot == 270);
    // A form box with no extent on an axis keeps scale 1, which avoids a division by zero.
    double sx = fw == 0 ? 1 : (swap ? yMax - yMin : xMax - xMin) / fw;
    double sy = fh == 0 ? 1 : (swap ? xMax - xMin : yMax - yMin) / fh;
    // The form's matrix, then the scaling, then the move to the rectangle's lower corner. With an
    // identity m, a box 0 0 100 50 and a rectangle 10 20 210 120, both scales are 2, a is {2, 0,
    // 0, 2, 10, 20}, and the corner (100, 50) lands on (210, 120).
    double a[6] = {m[0] * sx, m[1] * sy, m[2] * sx, m[3] * sy, (m[4] - fx0) * sx + xMin, (m[5] - fy0) * sy + yMin};
    if (counterRotate && rot > 0) {
      double r[6] = {1, 0, 0, 1, 0, 0};
      if (rot == 90) {
        double r90[6] = {0, 1, -1, 0, fh, 0};
        for (int i = 0; i < 6; ++i) r[i] = r90[i];
      } else if (rot == 180) {
        double r180[6] = {-1, 0, 0, -1, fw, fh};
        for (int i = 0; i < 6; ++i) r[i] = r180[i];
      } else if (rot == 270) {
        double r270[6] = {0, -1, 1, 0, 0, fh};
        for (int i = 0; i < 6; ++i) r[i] = r270[i];
      }
      // r is applied before a. Using a as input and output works because gfxConcatMatrix computes
      // all six entries before it stores one.
      gfxConcatMatrix(r, a, a);
      for (int i = 0; i < 6; ++i) a[i] = clampEntry(a[i]);
    }
    drawContent(form->getRef(), form->getObj(), form->getResources(), [&] {
      // a already contains the form's own matrix, so it stands in for it here, while bbox stays in
      // form coordinates.
      out->beginForm(state, form->getObj(), a, bbox, 1);
      drawForm(form->getObj(), form->getResources(), a, bbox, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr);
      out->endForm(state, form->getObj(), 1);
    });
  }

  if (border && border->width > 0) {
    GfxState *savedState = saveStateStack();
    if (state->getStrokeColorSpace()->getMode() != csDeviceRGB) {
      state->setStrokePattern(nullptr);
      state->setStrokeColorSpace(GfxColorSpace::create(xref, csDeviceRGB));
      out->updateStrokeColorSpace(state);
    }
    GfxColor color;
    for (int i = 0; i < gfxColorMaxComps; ++i) color.c[i] = 0;
    color.c[0] = dblToCol(border->red);
    color.c[1] = dblToCol(border->green);
    color.c[2] = dblToCol(border->blue);
    state->setStrokeColor(&color);
    out->updateStrokeColor(state);
    // s is the device width of one user unit. Dividing by it cancels the zoom: at s = 2 a border
    // of width 1 becomes 0.5 user units.
    double s = state->transformWidth(1);
    // A degenerate transformation would give an infinite width.
    if (!(s > 0)) s = 1;
    // The limit is in device units, like border->width. For a rectangle 100 by 8 at s = 2 it is
    // 0.25 * 8 * 2 = 4, so a border of 10 is cut to 4 / 2 = 2 user units.
    const double widest = maxBorderShare * std::min(std::fabs(xMax - xMin), std::fabs(yMax - yMin)) * s;
    state->setLineWidth(std::min(border->width, widest) / s);
    out->updateLineWidth(state);
    if (border->type == annotBorderDashed && border->dashLength > 0 && border->dash) {
      double *dash = (double *)gmallocn(border->dashLength, sizeof(double));
      // Dash lengths are divided by s like the width, in a new array, so border->dash keeps its
      // values.
      for (int i = 0; i < border->dashLength; ++i) dash[i] = border->dash[i] / s;
      state->setLineDash(dash, border->dashLength, 0);
      out->updateLineDash(state);
    }
    state->clearPath();
    // Half the width actually set, in user units; moving the path inward by it keeps the stroke's
    // outer edge on the rectangle.
    double h = state->getLineWidth() / 2;
    int underline = border->type == annotBorderUnderline;
    if (underline) {
      state->setLineCap(0);
      out->updateLineCap(state);
    } else {
      state->setLineJoin(0);
      out->updateLineJoin(state);
    }
    if (border->quadCount <= 0 || !border->quads) {
      if (underline) {
        state->moveTo(xMin, yMin + h);
        state->lineTo(xMax, yMin + h);
      } else {
        state->moveTo(xMin + h, yMin + h);
        state->lineTo(xMax - h, yMin + h);
        state->lineTo(xMax - h, yMax - h);
        state->lineTo(xMin + h, yMax - h);
        state->closePath();
      }
    } else {
      for (int i = 0; i < border->quadCount; ++i) {
        // Each quad is eight numbers, four points. An underline uses only the first two points,
        // and no quad is moved inward by h.
        const double *q = border->quads + 8 * i;
        state->moveTo(q[0], q[1]);
        state->lineTo(q[2], q[3]);
        if (!underline) {
          state->lineTo(q[4], q[5]);
          state->lineTo(q[6], q[7]);
          state->closePath();
        }
      }
    }
    out->stroke(state);
    restoreStateStack(savedState);
  }
}
