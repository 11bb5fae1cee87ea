// Path painting (recorded paths included), clipping, and painting with
// tiling and shading patterns.
#include <cmath>

#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxInterpUtil.h"
#include "pdf/interp/GfxResources.h"
#include "util/Error.h"
#include "util/GList.h"

//------------------------------------------------------------------------
// Lookups
//------------------------------------------------------------------------

RefPtr<GfxColorSpace> Gfx::lookupColorSpace(const char *name) {
  // Device space names come back null too, because GfxResources::lookupColorSpace() refuses them
  // at each level. Null is therefore not always an unknown name, and unlike in lookupPattern() no
  // error is reported here.
  if (RefPtr<GfxColorSpace> cs = findInResources([&](GfxResources *res) { return res->lookupColorSpace(name); }))
    return cs;
  return nullptr;
}

RefPtr<GfxPattern> Gfx::lookupPattern(const char *name) {
  if (RefPtr<GfxPattern> p = findInResources([&](GfxResources *res) { return res->lookupPattern(name); })) return p;
  error(errSyntaxError, -1, "Unknown pattern '{0:s}'", name);
  return nullptr;
}

//------------------------------------------------------------------------
// Paths
//------------------------------------------------------------------------

namespace {

// Installs a recorded path in the state for the length of one operation
// (the state's own path, when executing directly, stays as it is). The path
// is referenced while installed, so that nothing done with it can free it
// under the list that owns it.
class InstalledPath {
public:
  InstalledPath(GfxState *stateA, GfxPath *path) : state(stateA), own(stateA->getPath() == path) {
    // swapPath() hands back the path it replaces, and saved keeps it until the destructor swaps it
    // in again. When path is already the state's own, own tells the destructor that nothing was
    // swapped.
    if (!own) saved = state->swapPath(shareRef(path));
  }
  ~InstalledPath() {
    if (!own) state->swapPath(std::move(saved));
  }
  InstalledPath(const InstalledPath &) = delete;
  InstalledPath &operator=(const InstalledPath &) = delete;

private:
  GfxState *state;
  bool own;
  RefPtr<GfxPath> saved;
};

} // namespace

// Records the clip in the state first, so the device is handed a state that already includes it.
// Anything but clipNormal is taken as even-odd, so callers must sort out clipNone beforehand. The
// path stays in place.
void Gfx::clipToPath(GfxClipType clipType) {
  state->clip();
  if (clipType == clipNormal) {
    out->clip(state);
  } else {
    out->eoClip(state);
  }
}

void Gfx::doClipPath(GfxPath *path, GfxClipType clipType) {
  InstalledPath installed(state, path);
  clipToPath(clipType);
}

void Gfx::doStroke(GfxPath *path, GfxClipType clipType) { doPaintPath(path, 1, 0, clipType); }

void Gfx::doFill(GfxPath *path, int eoFill, GfxClipType clipType) { doPaintPath(path, 2, eoFill, clipType); }

void Gfx::doFillStroke(GfxPath *path, int eoFill, GfxClipType clipType) { doPaintPath(path, 3, eoFill, clipType); }

// The bits of what choose the painting: 1 strokes, 2 fills, and 3 fills and then strokes, which
// leaves the stroke on top. A colour space in pattern mode sends that half to the pattern code
// instead of the device's plain fill or stroke.
void Gfx::doPaintPath(GfxPath *path, int what, int eoFill, GfxClipType clipType) {
  // With ocState zero nothing is painted, but a requested clip still has to be applied because it
  // limits whatever is drawn later.
  if (clipType == clipNone && !ocState) return;
  InstalledPath installed(state, path);
  if (ocState) {
    if (what & 2) {
      if (state->getFillColorSpace()->getMode() == csPattern) {
        doPatternFill(eoFill);
      } else if (eoFill) {
        out->eoFill(state);
      } else {
        out->fill(state);
      }
    }
    if (what & 1) {
      if (state->getStrokeColorSpace()->getMode() == csPattern) {
        doPatternStroke();
      } else {
        out->stroke(state);
      }
    }
  }
  // Clipping comes after the painting, so the path's own stroke is not cut by it: half of the
  // stroke's width lies outside the path and would be lost.
  if (clipType != clipNone) clipToPath(clipType);
  clip = clipNone;
}

// Ends a path without painting it. A pending clip is applied only if the path has a current point;
// otherwise it is dropped, and either way the next path starts empty with no clip pending.
void Gfx::doEndPath() {
  if (state->isCurPt() && clip != clipNone) doClipPath(state->getPath(), clip);
  clip = clipNone;
  state->clearPath();
}

//------------------------------------------------------------------------
// Patterns
//------------------------------------------------------------------------

void Gfx::doPatternFill(int eoFill) {
  if (!out->needNonText()) return;
  GfxPattern *pattern = state->getFillPattern();
  if (!pattern) return;
  switch (pattern->getType()) {
  case 1: doTilingPatternFill((GfxTilingPattern *)pattern, 0, eoFill, 0); break;
  case 2: doShadingPatternFill((GfxShadingPattern *)pattern, 0, eoFill, 0); break;
  default: error(errSyntaxError, getPos(), "Unknown pattern type ({0:d}) in fill", pattern->getType()); break;
  }
}

void Gfx::doPatternStroke() {
  if (!out->needNonText()) return;
  GfxPattern *pattern = state->getStrokePattern();
  if (!pattern) return;
  switch (pattern->getType()) {
  case 1: doTilingPatternFill((GfxTilingPattern *)pattern, 1, 0, 0); break;
  case 2: doShadingPatternFill((GfxShadingPattern *)pattern, 1, 0, 0); break;
  default: error(errSyntaxError, getPos(), "Unknown pattern type ({0:d}) in stroke", pattern->getType()); break;
  }
}

void Gfx::doPatternText() {
  if (!out->needNonText()) return;
  GfxPattern *pattern = state->getFillPattern();
  if (!pattern) return;
  switch (pattern->getType()) {
  // The text flag makes clipForPattern() add no clip of its own, so the device must already be
  // clipping to the glyphs when this is called.
  case 1: doTilingPatternFill((GfxTilingPattern *)pattern, 0, 0, 1); break;
  case 2: doShadingPatternFill((GfxShadingPattern *)pattern, 0, 0, 1); break;
  default: error(errSyntaxError, getPos(), "Unknown pattern type ({0:d}) in fill", pattern->getType()); break;
  }
}

void Gfx::doPatternImageMask(Object *str, int width, int height, int invert, int inlineImg) {
  out->saveState(state);
  state = state->save();
  out->setSoftMaskFromImageMask(state, str, width, height, invert, inlineImg);
  // An image covers the unit square of user space, so that square is the path to fill; the soft
  // mask set above decides which parts of it show the pattern.
  state->clearPath();
  state->moveTo(0, 0);
  state->lineTo(1, 0);
  state->lineTo(1, 1);
  state->lineTo(0, 1);
  state->closePath();
  doPatternFill(1);
  // The unit square must not become the path of the restored state.
  state->clearPath();
  state = state->restore();
  out->restoreState(state);
}

namespace {

// Whether the painted box is visible: the text clip or the path's box.
int patternBoxVisible(OutputDev *out, GfxState *state, int stroke, int text) {
  double xMin, yMin, xMax, yMax;
  if (text) {
    state->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
  } else {
    state->getPath()->getBBox(&xMin, &yMin, &xMax, &yMax);
  }
  return out->isBoxVisible(xMin, yMin, xMax, yMax, stroke, nullptr, state, nullptr);
}

} // namespace

// Clips to what the pattern paints: the stroke outline, the path, or (for
// text) the text clip the device holds already.
void Gfx::clipForPattern(int stroke, int eoFill, int text, int setLineWidth) {
  if (stroke) {
    state->clipToStrokePath();
    out->clipToStrokePath(state);
  } else {
    if (setLineWidth) {
      // Lines in a tile then start at width 0 rather than at the width of the surrounding content.
      // The stroke branch leaves the width alone, since the outline it clips to is made from it.
      state->setLineWidth(0);
      out->updateLineWidth(state);
    }
    if (!text) {
      state->clip();
      if (eoFill) {
        out->eoClip(state);
      } else {
        out->clip(state);
      }
    }
  }
  state->clearPath();
}

void Gfx::doTilingPatternFill(GfxTilingPattern *tPat, int stroke, int eoFill, int text) {
  if (!patternBoxVisible(out, state, stroke, text)) return;

  double ctm[6];
  state->getCTM(ctm);
  if (std::fabs(gfxMatrixDet(ctm)) < 1e-6) {
    error(errSyntaxError, getPos(), "Singular matrix in tiling pattern fill");
    return;
  }
  double m1[6];
  gfxConcatMatrix(tPat->getMatrix(), baseMatrix, m1);
  // Written as a negated >= so that a NaN determinant, for which the comparison is false, is
  // rejected as well.
  if (!(std::fabs(gfxMatrixDet(m1)) >= 1e-6)) {
    error(errSyntaxError, getPos(), "Singular matrix in tiling pattern fill");
    return;
  }
  // m1 takes pattern space to device space. Multiplying by the inverse CTM gives m, from pattern
  // space to the current user space, from which the tile matrices are built; im goes back from
  // device to pattern space.
  double ictm[6], m[6], im[6];
  gfxInvertMatrix(ctm, ictm);
  gfxConcatMatrix(m1, ictm, m);
  gfxInvertMatrix(m1, im);

  GfxState *savedState = saveStateStack();
  GfxColorSpace *patCS = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
  GfxColorSpace *under = patCS->getMode() == csPattern ? ((GfxPatternColorSpace *)patCS)->getUnder() : nullptr;
  state->setFillPattern(nullptr);
  state->setStrokePattern(nullptr);
  // An uncoloured pattern (paint type 2) is drawn in the colour given along with it, read in the
  // underlying space. That colour is copied to both fill and stroke, because the tile's content
  // may use either. Otherwise both start in device gray.
  if (tPat->getPaintType() == 2 && under) {
    state->setFillColorSpace(newRef(under));
    out->updateFillColorSpace(state);
    state->setStrokeColorSpace(newRef(under));
    out->updateStrokeColorSpace(state);
    if (stroke) {
      state->setFillColor(state->getStrokeColor());
    } else {
      state->setStrokeColor(state->getFillColor());
    }
    out->updateFillColor(state);
    out->updateStrokeColor(state);
  } else {
    state->setFillColorSpace(GfxColorSpace::create(xref, csDeviceGray));
    out->updateFillColorSpace(state);
    state->setStrokeColorSpace(GfxColorSpace::create(xref, csDeviceGray));
    out->updateStrokeColorSpace(state);
  }
  clipForPattern(stroke, eoFill, text, 1);

  double cxMin, cyMin, cxMax, cyMax;
  state->getClipBBox(&cxMin, &cyMin, &cxMax, &cyMax);
  double xs = std::fabs(tPat->getXStep()), ys = std::fabs(tPat->getYStep());
  if (!(xs > 0 && ys > 0 && std::isfinite(xs) && std::isfinite(ys))) {
    error(errSyntaxError, getPos(), "Zero or infinite step in tiling pattern fill");
  } else if (cxMin <= cxMax && cyMin <= cyMax) {
    double cx[4] = {cxMin, cxMin, cxMax, cxMax}, cy[4] = {cyMin, cyMax, cyMin, cyMax};
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    for (int i = 0; i < 4; ++i) {
      double px, py;
      gfxTransform(im, cx[i], cy[i], &px, &py);
      if (i == 0 || px < xMin) xMin = px;
      if (i == 0 || px > xMax) xMax = px;
      if (i == 0 || py < yMin) yMin = py;
      if (i == 0 || py > yMax) yMax = py;
    }
    const double *b = tPat->getBBox();
    double box[4] = {std::fmin(b[0], b[2]), std::fmin(b[1], b[3]), std::fmax(b[0], b[2]), std::fmax(b[1], b[3])};
    // Tile i spans box[0] + i * xs to box[2] + i * xs, and the range holds each i whose span meets
    // the clip, upper end exclusive. For a box of 0 to 10, xs = 10 and a clip of 25 to 48, fx0 is
    // ceil(1.5) = 2 and fx1 is floor(4.8) + 1 = 5, so tiles 2, 3 and 4 are drawn.
    double fx0 = std::ceil((xMin - box[2]) / xs), fx1 = std::floor((xMax - box[0]) / xs) + 1;
    double fy0 = std::ceil((yMin - box[3]) / ys), fy1 = std::floor((yMax - box[1]) / ys) + 1;
    // The doubles are kept beside the ints for the limit test below: there a non-finite bound is
    // still visible, and the product of the two counts cannot overflow an int.
    int xi0 = gfxDoubleToInt(fx0), xi1 = gfxDoubleToInt(fx1);
    int yi0 = gfxDoubleToInt(fy0), yi1 = gfxDoubleToInt(fy1);

    GfxOpList *savedList = opList;
    opList = nullptr;
    if (out->useTilingPatternFill()) {
      out->tilingPatternFill(state, this, tPat->getContentStream(), tPat->getPaintType(), tPat->getResources(), m, box,
                             xi0, yi0, xi1, yi1, xs, ys);
    } else if (!std::isfinite(fx0) || !std::isfinite(fx1) || !std::isfinite(fy0) || !std::isfinite(fy1) ||
               (fx1 - fx0) * (fy1 - fy0) > (double)maxTilesPerFill) {
      error(errSyntaxError, getPos(), "Too many tiles in tiling pattern fill");
    } else {
      // Every tile replays one display list when the document keeps them,
      // rather than parsing the pattern's content again.
      drawContent(tPat->getRef(), tPat->getContentStream(), tPat->getResources(), [&] {
        int aborted = 0;
        for (int yi = yi0; yi < yi1 && !aborted; ++yi) {
          for (int xi = xi0; xi < xi1 && !aborted; ++xi) {
            double x = xi * xs, y = yi * ys;
            // Shifts the tile by (x, y) in pattern space before m applies. With m scaling by 2 and
            // moving by 5, and x = 30, tm[4] is 30 * 2 + 5 = 65.
            double tm[6] = {m[0], m[1], m[2], m[3], x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]};
            if (!out->isBoxVisible(b[0], b[1], b[2], b[3], 0, tm, state, nullptr)) continue;
            drawForm(tPat->getContentStream(), tPat->getResources(), tm, box, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr);
            aborted = checkAbort();
          }
        }
      });
    }
    opList = savedList;
  }
  restoreStateStack(savedState);
}

void Gfx::doShadingPatternFill(GfxShadingPattern *sPat, int stroke, int eoFill, int text) {
  if (!patternBoxVisible(out, state, stroke, text)) return;

  GfxState *savedState = saveStateStack();
  // Has to come before the CTM changes below: the path and the line width are given in the current
  // user space.
  clipForPattern(stroke, eoFill, text, 0);

  double ctm[6];
  state->getCTM(ctm);
  if (std::fabs(gfxMatrixDet(ctm)) < 1e-6) {
    error(errSyntaxError, getPos(), "Singular matrix in shading pattern fill");
    restoreStateStack(savedState);
    return;
  }
  double ictm[6], m1[6], m[6];
  gfxInvertMatrix(ctm, ictm);
  gfxConcatMatrix(sPat->getMatrix(), baseMatrix, m1);
  gfxConcatMatrix(m1, ictm, m);
  // After this the user space is the pattern's own space, so the shading's box and geometry are
  // used without further conversion.
  state->concatCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
  out->updateCTM(state, m[0], m[1], m[2], m[3], m[4], m[5]);

  GfxShading *shading = sPat->getShading();
  if (shading->getHasBBox()) {
    double x0, y0, x1, y1;
    shading->getBBox(&x0, &y0, &x1, &y1);
    state->moveTo(x0, y0);
    state->lineTo(x1, y0);
    state->lineTo(x1, y1);
    state->lineTo(x0, y1);
    state->closePath();
    state->clip();
    out->clip(state);
    state->clearPath();
  }
  state->setFillColorSpace(newRef(shading->getColorSpace()));
  out->updateFillColorSpace(state);
  if (shading->getHasBackground()) {
    state->setFillColor(shading->getBackground());
    out->updateFillColor(state);
    double xMin, yMin, xMax, yMax;
    state->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
    // The background covers the whole clip before the shading is painted over it, so it shows
    // where the shading leaves gaps. doShFill() has no such step.
    state->moveTo(xMin, yMin);
    state->lineTo(xMax, yMin);
    state->lineTo(xMax, yMax);
    state->lineTo(xMin, yMax);
    state->closePath();
    out->fill(state);
    state->clearPath();
  }
  out->setInShading(1);
  paintShading(shading);
  out->setInShading(0);
  restoreStateStack(savedState);
}
