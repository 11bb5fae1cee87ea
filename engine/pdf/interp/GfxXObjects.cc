// XObjects (images, forms, PostScript), running nested content as a form,
// and marked content.
#include <cstring>

#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxResources.h"
#include "util/Error.h"
#include "util/GList.h"

// The lookup runs through findInResources with the name bound in the callback. A name that no
// dictionary resolves is reported as a syntax error and gives null, so callers must test the
// result.
RefPtr<GfxXObject> Gfx::lookupXObject(const char *name) {
  if (RefPtr<GfxXObject> x = findInResources([&](GfxResources *res) { return res->lookupXObject(name); })) return x;
  error(errSyntaxError, -1, "XObject '{0:s}' is unknown", name);
  return nullptr;
}

RefPtr<OptionalContentMembershipDict> Gfx::lookupProperties(const char *name) {
  if (RefPtr<OptionalContentMembershipDict> oc =
          findInResources([&](GfxResources *res) { return res->lookupProperties(name); }))
    return oc;
  error(errSyntaxError, -1, "Properties '{0:s}' is unknown", name);
  return nullptr;
}

namespace {

// 1 when the membership makes the content hidden.
int ocHidden(XRef *xref, OptionalContentMembershipDict *oc) {
  // Without a membership or a document there is nothing to evaluate, and the content counts as
  // shown.
  if (!oc || !xref) return 0;
  OptionalContent *optContent = xref->getOptionalContent();
  int visible = 1;
  // The flag is used only when the evaluation succeeds; after a failed one the content is shown.
  if (optContent && optContent->evalOCObject(oc, &visible)) return !visible;
  return 0;
}

} // namespace

void Gfx::reportUndrawable(GfxXObject *xObj) {
  // An object of no known type that still has an object number is put down to a loop, one without
  // a number to a bad subtype.
  if (xObj->getRef().num > 0) {
    error(errSyntaxError, getPos(), "Loop in content streams");
  } else {
    error(errSyntaxError, getPos(), "XObject subtype is missing or wrong type");
  }
}

void Gfx::doXObject(GfxXObject *xObj) {
  // Hidden optional content is skipped, except for a device that counts characters, which still
  // has to go through the text in nested forms.
  if (!ocState && !out->needCharCount()) return;
  switch (xObj->getType()) {
  case 1: {
    GfxImageXObject *img = (GfxImageXObject *)xObj;
    Ref ref = img->getRef();
    // An image fills the unit square of user space, so that square serves as its bounds.
    if (!out->isBoxVisible(0, 0, 1, 1, 2, nullptr, state, &ref)) return;
    if (out->useDrawImage()) {
      out->drawImage(state, img);
    } else if (out->needNonText()) {
      doImage(img);
    }
    break;
  }
  case 2: {
    GfxFormXObject *form = (GfxFormXObject *)xObj;
    Ref ref = form->getRef();
    // Only a form with an object number can be handed to the device by reference; one without (num
    // 0) has its content run here.
    if (out->useDrawForm() && ref.num != 0) {
      out->drawForm(ref);
    } else {
      doForm(form);
    }
    break;
  }
  case 3: out->psXObject(xObj->getObj(), ((GfxPSXObject *)xObj)->getLevel1()); break;
  default: reportUndrawable(xObj); break;
  }
}

// Picks one device call by the kind of mask: stencil first, then soft mask, then explicit mask,
// and otherwise a plain image with or without colour-key masking.
void Gfx::doImage(GfxImageXObject *img) {
  if (!out->isImageDrawable(state, img)) return;
  int savedOcState = ocState;
  if (ocHidden(xref, img->getOCMembership())) {
    if (!out->needCharCount()) return;
    ocState = 0;
  }
  Object *str = img->getObj();
  int width = img->getWidth(), height = img->getHeight();
  GfxImageXObject *mask = img->getMask();
  if (img->getImageMask()) {
    // A stencil is painted in the fill colour, and a pattern has no single colour to hand to
    // drawImageMask.
    if (state->getFillColorSpace()->getMode() == csPattern) {
      doPatternImageMask(str, width, height, img->getInvert(), 0);
    } else {
      out->drawImageMask(state, str, width, height, img->getInvert(), 0);
    }
  } else if (img->getHaveSoftMask() && mask) {
    out->drawSoftMaskedImage(state, str, width, height, img->getColorMap(), mask->getObj(), mask->getWidth(),
                             mask->getHeight(), mask->getColorMap(), mask->getHaveMatte() ? mask->getMatte() : nullptr);
  } else if (img->getHaveExplicitMask() && mask) {
    if (mask->getImageMask()) {
      out->drawMaskedImage(state, str, width, height, img->getColorMap(), mask->getObj(), mask->getWidth(),
                           mask->getHeight(), mask->getInvert());
    }
  } else {
    out->drawImage(state, str, width, height, img->getColorMap(),
                   img->getHaveMaskColors() ? img->getMaskColors() : nullptr, 0);
  }
  ocState = savedOcState;
}

// Culls the form by its box and its optional content, then has drawContent run the callback, where
// drawForm does the work.
void Gfx::doForm(GfxFormXObject *form) {
  if (formDepth > maxFormDepth) return;
  double *bbox = form->getBBox(), *matrix = form->getMatrix();
  if (!out->isBoxVisible(bbox[0], bbox[1], bbox[2], bbox[3], 4, matrix, state, nullptr)) return;
  int savedOcState = ocState;
  // A hidden form is still run for a device that counts characters, with ocState 0 so that
  // doXObject and marked content inside it see the hidden state.
  if (ocHidden(xref, form->getOCMembership())) {
    if (!out->needCharCount()) return;
    ocState = 0;
  }
  drawContent(form->getRef(), form->getObj(), form->getResources(), [&] {
    // Raised only around the nested content, so that the test at the top of doForm bounds how deep
    // forms can nest.
    ++formDepth;
    out->beginForm(state, form->getObj(), matrix, bbox, 0);
    drawForm(form->getObj(), form->getResources(), matrix, bbox, form->getTransparencyGroup(), 0,
             form->getBlendingColorSpace(), form->getIsolated(), form->getKnockout(), 0, nullptr, nullptr);
    out->endForm(state, form->getObj(), 0);
    --formDepth;
  });
  ocState = savedOcState;
}

namespace {

// The object number a form's stream goes by on the form stack; 0 for none.
int formStreamNum(Object *str) {
  if (str->isRef()) return str->getRefNum();
  if (str->isPtr()) return str->getPtrNum();
  return 0;
}

} // namespace

// Finds recursion by object number: if form 12 draws form 15 and that draws 12 again, the stack
// holds 12 and 15 and the second 12 is found. A stream without a number cannot be matched and
// gives 0.
int Gfx::formOnStack(Object *str) {
  int num = formStreamNum(str);
  if (num <= 0) return 0;
  for (Object *form : formStack) {
    if (formStreamNum(form) == num) return 1;
  }
  return 0;
}

// Runs a form's content in its own graphics state, clipped to its box, and as a transparency group
// if asked. The caller's parser, base matrix, resources and state are put back before the group's
// result is used.
void Gfx::drawForm(Object *str, GfxResources *resDict, const double *matrix, const double *bbox, int transpGroup,
                   int softMask, GfxColorSpace *blendingColorSpace, int isolated, int knockout, int alpha,
                   Function *transferFunc, GfxColor *backdropColor) {
  countWork(1);
  // The early returns come before anything is pushed or saved, so they have nothing to undo.
  if (tooMuchWork() || checkAbort()) return;
  if (formOnStack(str)) {
    error(errSyntaxError, -1, "Loop in content streams");
    return;
  }
  // The stack keeps the bare pointer, so str must stay alive until the pop at the end.
  formStack.push_back(str);
  const bool repeated = beginRun(formStreamNum(str));
  if (resDict) pushResources(resDict);
  saveState();
  state->clearPath();
  ContentStreamParser *savedParser = parser;

  // The matrix goes in first because the box is given in form space: with matrix 2 0 0 2 10 10,
  // the box corner (0, 0) lands on (10, 10) of the caller's space.
  state->concatCTM(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
  out->updateCTM(state, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
  state->moveTo(bbox[0], bbox[1]);
  state->lineTo(bbox[2], bbox[1]);
  state->lineTo(bbox[2], bbox[3]);
  state->lineTo(bbox[0], bbox[3]);
  state->closePath();
  state->clip();
  out->clip(state);
  // The box was needed only for the clip; left in place, it would become part of the first path
  // the content paints.
  state->clearPath();

  // Inside the group, painting starts from normal blending, full opacity and no soft mask. The
  // caller's settings apply once, to the finished group; applied to its elements as well, they
  // would count twice.
  if (transpGroup || softMask) {
    if (state->getBlendMode() != gfxBlendNormal) {
      state->setBlendMode(gfxBlendNormal);
      out->updateBlendMode(state);
    }
    if (state->getFillOpacity() != 1) {
      state->setFillOpacity(1);
      out->updateFillOpacity(state);
    }
    if (state->getStrokeOpacity() != 1) {
      state->setStrokeOpacity(1);
      out->updateStrokeOpacity(state);
    }
    out->clearSoftMask(state);
    out->beginTransparencyGroup(state, (double *)bbox, blendingColorSpace, isolated, knockout, softMask);
  }

  double oldBaseMatrix[6];
  // While the content runs, baseMatrix is the CTM at the start of the form; nested forms save and
  // restore it in the same way.
  memcpy(oldBaseMatrix, baseMatrix, sizeof(baseMatrix));
  state->getCTM(baseMatrix);

  GfxState *savedState = saveStateStack();
  display(str, 0);
  restoreStateStack(savedState);

  if (transpGroup || softMask) out->endTransparencyGroup(state);

  memcpy(baseMatrix, oldBaseMatrix, sizeof(baseMatrix));
  parser = savedParser;
  restoreState();
  if (resDict) popResources();

  // This has to follow restoreState: a soft mask set earlier would be dropped with the form's
  // state, and the group must be painted with the caller's blend mode and opacity. A soft mask
  // group is not painted itself, even if transpGroup is set too.
  if (softMask) {
    out->setSoftMask(state, (double *)bbox, alpha, transferFunc, backdropColor);
  } else if (transpGroup) {
    out->paintTransparencyGroup(state, (double *)bbox);
  }
  endRun(repeated);
  formStack.pop_back();
}

//------------------------------------------------------------------------
// Marked content
//------------------------------------------------------------------------

void Gfx::doBeginMarkedContent(GfxMarkedContentKind kind, OptionalContentMembershipDict *ocObj, unsigned int *text,
                               int textLen) {
  // Every kind is pushed, so that each EMC pops the entry of its own begin operator. The entry
  // holds ocState as it was before.
  markedContentStack.push_back({kind, ocState});
  if (kind == gfxMCActualText) {
    out->beginActualText(state, text, textLen);
  } else if (kind == gfxMCOptionalContent) {
    // Visible content inside hidden content stays hidden: with ocState 0 outside, the result is 0
    // whatever the inner membership says.
    ocState = !ocHidden(xref, ocObj) && ocState;
  }
}

void Gfx::doEndMarkedContent() {
  if (markedContentStack.empty()) {
    error(errSyntaxWarning, getPos(), "Mismatched EMC operator");
    return;
  }
  // Copied, since the reference from back() ends with the pop.
  GfxMarkedContent mc = markedContentStack.back();
  markedContentStack.pop_back();
  if (mc.kind == gfxMCActualText) {
    out->endActualText(state);
  } else if (mc.kind == gfxMCOptionalContent) {
    ocState = mc.ocState;
  }
}

// Closes what the page's content left open. Ending marked content through doEndMarkedContent also
// closes open actual text on the device and brings back the ocState from before the outermost
// optional content.
void Gfx::endOfPage() {
  while (state->hasSaves()) restoreState();
  qDepth = 0;
  ignoredSaves = 0;
  while (!markedContentStack.empty()) doEndMarkedContent();
}
