// Extended graphics states (gs) and soft-mask groups.
#include <cstring>

#include "pdf/font/GfxFont.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "util/gmem.h"

// Changes only the parameters whose flag is set; the others keep their current values. Each change
// to the state is followed by an update call, so that the output device does not go on with the
// old value. The soft mask comes last, so its group is drawn after the other parameters have been
// applied.
void Gfx::doSetExtGState(GfxExtGState *gs) {
  int flags = gs->getFlags();
  if (flags & gfxExtGStateLW) {
    state->setLineWidth(gs->getLineWidth());
    out->updateLineWidth(state);
  }
  if (flags & gfxExtGStateLC) {
    state->setLineCap(gs->getLineCap());
    out->updateLineCap(state);
  }
  if (flags & gfxExtGStateLJ) {
    state->setLineJoin(gs->getLineJoin());
    out->updateLineJoin(state);
  }
  if (flags & gfxExtGStateML) {
    state->setMiterLimit(gs->getMiterLimit());
    out->updateMiterLimit(state);
  }
  if (flags & gfxExtGStateD) {
    int n = gs->getLineDashLength();
    // The state gets a copy, because gs keeps its own array and a display list can apply the same
    // gs again. A missing or empty array becomes null with length 0, a solid line.
    double *dash = nullptr;
    if (n > 0 && gs->getLineDash()) {
      dash = (double *)gmallocn(n, sizeof(double));
      memcpy(dash, gs->getLineDash(), (size_t)n * sizeof(double));
    } else {
      n = 0;
    }
    state->setLineDash(dash, n, gs->getLineDashStart());
    out->updateLineDash(state);
  }
  if (flags & gfxExtGStateFL) {
    state->setFlatness(gs->getFlatness());
    out->updateFlatness(state);
  }
  if (flags & gfxExtGStateFont) {
    Object *fontObj = gs->getFont();
    // font stays null when the entry is neither a reference nor a pointer, and doSetFont is still
    // called with the size.
    GfxFont *font = nullptr;
    if (fontObj->isRef() || fontObj->isPtr()) {
      font = lookupFontByRef(fontObj->isRef() ? fontObj->getRef() : fontObj->getPtrRef());
    }
    doSetFont(font, gs->getFontSize());
  }
  if (flags & gfxExtGStateBM) {
    state->setBlendMode(gs->getBlendMode());
    out->updateBlendMode(state);
  }
  if (flags & gfxExtGStateFillOpacity) {
    state->setFillOpacity(gs->getFillOpacity());
    out->updateFillOpacity(state);
  }
  if (flags & gfxExtGStateStrokeOpacity) {
    state->setStrokeOpacity(gs->getStrokeOpacity());
    out->updateStrokeOpacity(state);
  }
  if (flags & gfxExtGStateFillOverprint) {
    state->setFillOverprint(gs->getFillOverprint());
    out->updateFillOverprint(state);
  }
  if (flags & gfxExtGStateStrokeOverprint) {
    state->setStrokeOverprint(gs->getStrokeOverprint());
    out->updateStrokeOverprint(state);
  }
  if (flags & gfxExtGStateOPM) {
    state->setOverprintMode(gs->getOverprintMode());
    out->updateOverprintMode(state);
  }
  if (flags & gfxExtGStateSA) {
    state->setStrokeAdjust(gs->getStrokeAdjust());
    out->updateStrokeAdjust(state);
  }
  if (flags & gfxExtGStateTR) {
    Function *funcs[4];
    // Takes a further reference to each function, so gs still holds its own after the state has
    // been given these.
    for (int i = 0; i < 4; ++i) funcs[i] = newRef(gs->getTransfer()[i].get());
    state->setTransfer(funcs);
    out->updateTransfer(state);
  }
  // A set flag with a null soft mask leaves the current mask alone; only an explicit none removes
  // it, from the state and the device alike. Otherwise the group is drawn before the state records
  // the mask.
  if ((flags & gfxExtGStateSMask) && gs->getSoftMask()) {
    GfxSoftMask *sm = gs->getSoftMask();
    if (sm->isNone()) {
      state->setSoftMask(nullptr);
      out->clearSoftMask(state);
    } else if (sm->getGroup()) {
      doSoftMask(sm->getGroup(), sm->getAlpha(), sm->getTransfer(), sm->getBackdrop());
      state->setSoftMask(newRef(sm));
    }
  }
}

// Draws the group whose result becomes the mask. A group's content can set a graphics state with a
// soft mask of its own, even the same one, so the depth test is what ends such a recursion.
void Gfx::doSoftMask(GfxFormXObject *group, int alpha, Function *transferFunc, GfxColor *backdropColor) {
  if (formDepth > maxSoftMaskDepth) return;
  double *bbox = group->getBBox(), *matrix = group->getMatrix();
  if (!out->isBoxVisible(bbox[0], bbox[1], bbox[2], bbox[3], 4, matrix, state, nullptr)) {
    // A group outside the visible area need not be drawn if the device can set a fully transparent
    // mask itself; when it returns 0, the group is drawn after all.
    if (out->setTransparentSoftMask(state)) return;
  }
  drawContent(group->getRef(), group->getObj(), group->getResources(), [&] {
    // Raised and lowered inside the callback, so the two stay paired even if drawContent does not
    // run it.
    ++formDepth;
    out->beginForm(state, group->getObj(), matrix, bbox, 1);
    drawForm(group->getObj(), group->getResources(), matrix, bbox, 1, 1, group->getBlendingColorSpace(),
             group->getIsolated(), group->getKnockout(), alpha, transferFunc, backdropColor);
    out->endForm(state, group->getObj(), 1);
    --formDepth;
  });
}
