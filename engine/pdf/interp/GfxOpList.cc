#include "pdf/interp/GfxOpList.h"

#include <cstring>

#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxSeams.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gmem.h"

//------------------------------------------------------------------------
// GfxOpList
//------------------------------------------------------------------------

GfxOpList::GfxOpList(Ref keyA) : refCnt(1), key(keyA), numBytes(0), overBudget(0) {}

GfxOpList::~GfxOpList() {
  for (GfxOp *op : ops) delete op;
}

void GfxOpList::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

void GfxOpList::append(GfxOp *op) {
  numBytes += op->getNumBytes();
  ops.push_back(op);
}

void GfxOpList::setOverBudget() {
  for (GfxOp *op : ops) delete op;
  ops.clear();
  ops.shrink_to_fit();
  numBytes = 0;
  overBudget = 1;
}

//------------------------------------------------------------------------
// State
//------------------------------------------------------------------------

void GfxOpSave::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSave(); }

void GfxOpRestore::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doRestore(); }

GfxOpConcat::GfxOpConcat(const double *m) { memcpy(mat, m, sizeof(mat)); }

void GfxOpConcat::doOp(Gfx *gfx, GfxState *state, OutputDev *out) {
  state->concatCTM(mat[0], mat[1], mat[2], mat[3], mat[4], mat[5]);
  out->updateCTM(state, mat[0], mat[1], mat[2], mat[3], mat[4], mat[5]);
  gfx->setFontChanged();
}

GfxOpSetDash::GfxOpSetDash(double *dashA, int lengthA, double phaseA) : length(lengthA), dash(dashA), phase(phaseA) {}

GfxOpSetDash::~GfxOpSetDash() { gfree(dash); }

void GfxOpSetDash::doOp(Gfx *, GfxState *state, OutputDev *out) {
  double *copy = nullptr;
  if (length > 0) {
    copy = (double *)gmallocn(length, sizeof(double));
    memcpy(copy, dash, (size_t)length * sizeof(double));
  }
  state->setLineDash(copy, length, phase);
  out->updateLineDash(state);
}

void GfxOpValue::doOp(Gfx *gfx, GfxState *state, OutputDev *out) {
  switch (kind) {
  case gfxOpFlat:
    state->setFlatness((int)value);
    out->updateFlatness(state);
    break;
  case gfxOpLineJoin:
    state->setLineJoin((int)value);
    out->updateLineJoin(state);
    break;
  case gfxOpLineCap:
    state->setLineCap((int)value);
    out->updateLineCap(state);
    break;
  case gfxOpMiterLimit:
    state->setMiterLimit(value);
    out->updateMiterLimit(state);
    break;
  case gfxOpLineWidth:
    state->setLineWidth(value);
    out->updateLineWidth(state);
    break;
  case gfxOpCharSpacing:
    state->setCharSpace(value);
    out->updateCharSpace(state);
    break;
  case gfxOpWordSpacing:
    state->setWordSpace(value);
    out->updateWordSpace(state);
    break;
  case gfxOpHorizScaling:
    state->setHorizScaling(value * 0.01);
    out->updateHorizScaling(state);
    gfx->setFontChanged();
    break;
  case gfxOpTextLeading: state->setLeading(value); break;
  case gfxOpTextRender:
    state->setRender((int)value);
    out->updateRender(state);
    break;
  case gfxOpTextRise:
    state->setRise(value);
    out->updateRise(state);
    break;
  }
}

GfxOpSetExtGState::~GfxOpSetExtGState() { gs->decRefCnt(); }

void GfxOpSetExtGState::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetExtGState(gs); }

//------------------------------------------------------------------------
// Colours
//------------------------------------------------------------------------

GfxOpDeviceColor::GfxOpDeviceColor(int strokeA, GfxColorSpaceMode modeA, const GfxColor *colorA)
    : stroke(strokeA), mode(modeA), color(*colorA) {}

void GfxOpDeviceColor::doOp(Gfx *gfx, GfxState *state, OutputDev *out) {
  GfxColorSpace *cs = GfxColorSpace::create(gfx->getXRef(), mode);
  if (stroke) {
    state->setStrokePattern(nullptr);
    state->setStrokeColorSpace(cs);
    out->updateStrokeColorSpace(state);
    state->setStrokeColor(&color);
    out->updateStrokeColor(state);
  } else {
    state->setFillPattern(nullptr);
    state->setFillColorSpace(cs);
    out->updateFillColorSpace(state);
    state->setFillColor(&color);
    out->updateFillColor(state);
  }
}

GfxOpColorSpace::~GfxOpColorSpace() {
  if (cs) cs->decRefCnt();
}

void GfxOpColorSpace::doOp(Gfx *, GfxState *state, OutputDev *out) {
  if (stroke) {
    state->setStrokePattern(nullptr);
  } else {
    state->setFillPattern(nullptr);
  }
  if (!cs) return;
  cs->incRefCnt();
  GfxColor color;
  memset(&color, 0, sizeof(color));
  if (stroke) {
    state->setStrokeColorSpace(cs);
    out->updateStrokeColorSpace(state);
    cs->getDefaultColor(&color);
    state->setStrokeColor(&color);
    out->updateStrokeColor(state);
  } else {
    state->setFillColorSpace(cs);
    out->updateFillColorSpace(state);
    cs->getDefaultColor(&color);
    state->setFillColor(&color);
    out->updateFillColor(state);
  }
}

GfxOpColor::GfxOpColor(int strokeA, const GfxColor *colorA, int nCompsA)
    : stroke(strokeA), color(*colorA), nComps(nCompsA) {}

void GfxOpColor::doOp(Gfx *, GfxState *state, OutputDev *out) {
  GfxColorSpace *cs = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
  if (nComps != cs->getNComps()) {
    error(errSyntaxError, -1,
          stroke ? "Incorrect number of arguments in 'SC' command" : "Incorrect number of arguments in 'sc' command");
    return;
  }
  if (stroke) {
    state->setStrokePattern(nullptr);
    state->setStrokeColor(&color);
    out->updateStrokeColor(state);
  } else {
    state->setFillPattern(nullptr);
    state->setFillColor(&color);
    out->updateFillColor(state);
  }
}

GfxOpColorN::GfxOpColorN(int strokeA, const GfxColor *colorA, int nCompsA, GfxPattern *patternA)
    : stroke(strokeA), color(*colorA), nComps(nCompsA), pattern(patternA) {}

GfxOpColorN::~GfxOpColorN() {
  if (pattern) pattern->decRefCnt();
}

void GfxOpColorN::doOp(Gfx *, GfxState *state, OutputDev *out) {
  GfxColorSpace *cs = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
  int ok;
  if (pattern && nComps > 0) {
    GfxColorSpace *under = cs->getMode() == csPattern ? ((GfxPatternColorSpace *)cs)->getUnder() : nullptr;
    ok = under && under->getNComps() == nComps;
  } else {
    ok = nComps == cs->getNComps();
  }
  if (!ok) {
    error(errSyntaxError, -1,
          stroke ? "Incorrect number of arguments in 'SCN' command" : "Incorrect number of arguments in 'scn' command");
    return;
  }
  if (!pattern) {
    if (stroke) {
      state->setStrokePattern(nullptr);
      state->setStrokeColor(&color);
      out->updateStrokeColor(state);
    } else {
      state->setFillPattern(nullptr);
      state->setFillColor(&color);
      out->updateFillColor(state);
    }
    return;
  }
  if (nComps > 0) {
    if (stroke) {
      state->setStrokeColor(&color);
      out->updateStrokeColor(state);
    } else {
      state->setFillColor(&color);
      out->updateFillColor(state);
    }
  }
  pattern->incRefCnt();
  if (stroke) {
    state->setStrokePattern(pattern);
  } else {
    state->setFillPattern(pattern);
  }
}

//------------------------------------------------------------------------
// Paths and shadings
//------------------------------------------------------------------------

GfxOpPath::GfxOpPath(GfxOpPathKind kindA, GfxPath *pathA, int eoFillA, GfxClipType clipA)
    : kind(kindA), path(pathA), eoFill(eoFillA), clip(clipA) {}

GfxOpPath::~GfxOpPath() { path->decRefCnt(); }

long long GfxOpPath::getNumBytes() { return 17LL * path->getCapacity() + 96; }

void GfxOpPath::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  switch (kind) {
  case gfxOpClipPath: gfx->doClipPath(path, clip); break;
  case gfxOpStrokePath: gfx->doStroke(path, clip); break;
  case gfxOpFillPath: gfx->doFill(path, eoFill, clip); break;
  case gfxOpFillStrokePath: gfx->doFillStroke(path, eoFill, clip); break;
  }
}

GfxOpShFill::~GfxOpShFill() { shading->decRefCnt(); }

void GfxOpShFill::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doShFill(shading); }

//------------------------------------------------------------------------
// Text
//------------------------------------------------------------------------

void GfxOpBeginText::doOp(Gfx *gfx, GfxState *state, OutputDev *out) {
  state->setTextMat(1, 0, 0, 1, 0, 0);
  state->setCurPt(0, 0);
  state->setLinePos(0, 0);
  state->setLineShift(0, 0);
  out->updateTextMat(state);
  out->updateTextPos(state);
  gfx->setFontChanged();
}

void GfxOpEndText::doOp(Gfx *, GfxState *state, OutputDev *out) { out->endTextObject(state); }

GfxOpSetFont::GfxOpSetFont(GfxFont *fontA, double sizeA) : font(fontA), size(sizeA) {
  if (font) font->incRefCnt();
}

GfxOpSetFont::~GfxOpSetFont() {
  if (font) font->decRefCnt();
}

void GfxOpSetFont::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetFont(font, size); }

void GfxOpTextPosition::doOp(Gfx *, GfxState *state, OutputDev *out) {
  double lx = state->getLineX(), ly = state->getLineY();
  if (nextLine) {
    ly -= state->getLeading();
  } else {
    if (setLeading) state->setLeading(-ty);
    lx += tx;
    ly += ty;
  }
  state->setLinePos(lx, ly);
  double x, y;
  state->textTransform(lx, ly, &x, &y);
  state->setCurPt(x, y);
  state->setLineShift(0, 0);
  out->updateTextPos(state);
}

GfxOpSetTextMatrix::GfxOpSetTextMatrix(const double *m) { memcpy(mat, m, sizeof(mat)); }

void GfxOpSetTextMatrix::doOp(Gfx *gfx, GfxState *state, OutputDev *out) {
  state->setTextMat(mat[0], mat[1], mat[2], mat[3], mat[4], mat[5]);
  state->setLinePos(0, 0);
  state->setCurPt(mat[4], mat[5]);
  state->setLineShift(0, 0);
  out->updateTextMat(state);
  out->updateTextPos(state);
  gfx->setFontChanged();
}

GfxOpString::GfxOpString(GString *sA, int moveA, double wordSpaceA, double charSpaceA)
    : s(sA), move(moveA), wordSpace(wordSpaceA), charSpace(charSpaceA) {}

GfxOpString::~GfxOpString() { delete s; }

long long GfxOpString::getNumBytes() { return (long long)s->getLength() + (move == 2 ? 48 : 32); }

void GfxOpString::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  switch (move) {
  case 0: gfx->doOpShowText(s); break;
  case 1: gfx->doMoveShowText(s); break;
  default: gfx->doMoveSetShowText(wordSpace, charSpace, s); break;
  }
}

GfxOpShowSpaceText::GfxOpShowSpaceText(double *numsA, int nNumsA, GList *stringsA, int *kindsA)
    : nums(numsA), nNums(nNumsA), strings(stringsA), kinds(kindsA) {}

GfxOpShowSpaceText::~GfxOpShowSpaceText() {
  gfree(nums);
  for (int i = 0; i < strings->getLength(); ++i) delete (GString *)strings->get(i);
  delete strings;
  gfree(kinds);
}

long long GfxOpShowSpaceText::getNumBytes() {
  long long n = 12LL * nNums + 5LL * strings->getLength() + 48;
  for (int i = 0; i < strings->getLength(); ++i) n += ((GString *)strings->get(i))->getLength();
  return n;
}

void GfxOpShowSpaceText::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  gfx->doShowSpaceText(nums, nNums, strings, strings->getLength(), kinds);
}

//------------------------------------------------------------------------
// XObjects, inline images, Type 3 metrics, marked content
//------------------------------------------------------------------------

GfxOpXObject::~GfxOpXObject() { xObj->decRefCnt(); }

void GfxOpXObject::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doXObject(xObj); }

GfxOpBeginImage::GfxOpBeginImage(GfxImageXObject *imgA, char *dataA, int sizeA) : img(imgA), data(dataA), size(sizeA) {}

GfxOpBeginImage::~GfxOpBeginImage() {
  img->decRefCnt();
  gfree(data);
}

void GfxOpBeginImage::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  // A stream of its own per replay: parallel replays of one list must not
  // share a read position.
  Object dict, str;
  dict.initNull();
  if (img->getInterpolate()) {
    // What the device reads from the image's own dictionary.
    Object flag;
    dict.initDict((XRef *)nullptr);
    dict.dictSet("Interpolate", flag.initBool(true));
  }
  str.initStream(new MemStream(data, 0, (unsigned)size, &dict, 0));
  gfx->doInlineImage(img, &str);
}

void GfxOpSetCharWidth::doOp(Gfx *, GfxState *state, OutputDev *out) { out->type3D0(state, wx, wy); }

GfxOpSetCacheDevice::GfxOpSetCacheDevice(const double *v) { memcpy(vals, v, sizeof(vals)); }

void GfxOpSetCacheDevice::doOp(Gfx *, GfxState *state, OutputDev *out) {
  out->type3D1(state, vals[0], vals[1], vals[2], vals[3], vals[4], vals[5]);
}

GfxOpBeginMarkedContent::~GfxOpBeginMarkedContent() {
  gfxOCDecRef(ocObj);
  gfree(text);
}

void GfxOpBeginMarkedContent::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  gfx->doBeginMarkedContent(kind, ocObj, text, textLen);
}

void GfxOpEndMarkedContent::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doEndMarkedContent(); }
