/*
 * Stores page content as a list of operations and plays it back. Each operation keeps the operands
 * of one content operator, and its doOp passes them to the Gfx method that carries the operator
 * out; the state and output device arguments go unused here, since Gfx works on its own. The list
 * owns its operations, adds up their estimated sizes as they are appended, and can drop them all
 * once the budget is exceeded. Operations in turn own or share their operands, so a list can be
 * replayed after the content that produced it is gone.
 */
#include "pdf/interp/GfxOpList.h"

#include <cstring>

#include "pdf/doc/OptionalContent.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/stream/Stream.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gmem.h"

//------------------------------------------------------------------------
// GfxOpList
//------------------------------------------------------------------------

GfxOpList::GfxOpList(Ref keyA) : refCnt(1), key(keyA), numBytes(0), overBudget(0) {}

// Frees every operation passed to append, so a caller must not delete one itself.
GfxOpList::~GfxOpList() {
  for (GfxOp *op : ops) delete op;
}

// The count starts at 1 for the creator. Whoever drops the last reference destroys the list and
// must not touch it afterwards.
void GfxOpList::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

// Takes ownership of op, which must not be null. Its size is read once, here, so an operation
// should be complete when it is appended; later growth would not be counted.
void GfxOpList::append(GfxOp *op) {
  numBytes += op->getNumBytes();
  ops.push_back(op);
}

// Gives up the recording: the operations are freed, so pointers to them become invalid, and the
// byte count returns to 0. The flag stays set to tell this list from one that is merely empty.
// append does not test it, so it is up to the caller to stop recording.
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

// Copies the matrix, so the caller's array may be a local one.
GfxOpConcat::GfxOpConcat(const double *m) { memcpy(mat, m, sizeof(mat)); }

void GfxOpConcat::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doConcat(mat); }

// Takes over dashA, which the destructor releases with gfree; it must therefore come from the
// gmalloc family.
GfxOpSetDash::GfxOpSetDash(double *dashA, int lengthA, double phaseA) : length(lengthA), dash(dashA), phase(phaseA) {}

GfxOpSetDash::~GfxOpSetDash() { gfree(dash); }

void GfxOpSetDash::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetDash(dash, length, phase); }

void GfxOpValue::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetValue(kind, value); }

void GfxOpSetExtGState::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetExtGState(gs.get()); }

//------------------------------------------------------------------------
// Colours
//------------------------------------------------------------------------

GfxOpDeviceColor::GfxOpDeviceColor(int strokeA, GfxColorSpaceMode modeA, const GfxColor *colorA)
    : stroke(strokeA), mode(modeA), color(*colorA) {}

void GfxOpDeviceColor::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetDeviceColor(stroke, mode, &color); }

void GfxOpColorSpace::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetColorSpace(stroke, cs.get()); }

GfxOpColor::GfxOpColor(int strokeA, const GfxColor *colorA, int nCompsA)
    : stroke(strokeA), color(*colorA), nComps(nCompsA) {}

void GfxOpColor::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetColor(stroke, &color, nComps); }

GfxOpColorN::GfxOpColorN(int strokeA, const GfxColor *colorA, int nCompsA, RefPtr<GfxPattern> patternA)
    : stroke(strokeA), color(*colorA), nComps(nCompsA), pattern(std::move(patternA)) {}

// The last argument tells Gfx whether a pattern was given, apart from the colour components.
void GfxOpColorN::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  gfx->doSetColorN(stroke, &color, nComps, pattern.get(), pattern != nullptr);
}

//------------------------------------------------------------------------
// Paths and shadings
//------------------------------------------------------------------------

GfxOpPath::GfxOpPath(GfxOpPathKind kindA, RefPtr<GfxPath> pathA, int eoFillA, GfxClipType clipA)
    : kind(kindA), path(std::move(pathA)), eoFill(eoFillA), clip(clipA) {}

// Counts the path's capacity, not the points in use, since the reserved room takes memory too. A
// capacity of 10 gives 17 * 10 + 96 = 266.
long long GfxOpPath::getNumBytes() { return 17LL * path->getCapacity() + 96; }

// eoFill matters only to the two kinds that fill; clip goes along with all four.
void GfxOpPath::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  switch (kind) {
  case gfxOpClipPath: gfx->doClipPath(path.get(), clip); break;
  case gfxOpStrokePath: gfx->doStroke(path.get(), clip); break;
  case gfxOpFillPath: gfx->doFill(path.get(), eoFill, clip); break;
  case gfxOpFillStrokePath: gfx->doFillStroke(path.get(), eoFill, clip); break;
  }
}

void GfxOpShFill::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doShFill(shading.get()); }

//------------------------------------------------------------------------
// Text
//------------------------------------------------------------------------

void GfxOpBeginText::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doBeginText(); }

void GfxOpEndText::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doEndText(); }

GfxOpSetFont::GfxOpSetFont(GfxFont *fontA, double sizeA) : font(shareRef(fontA)), size(sizeA) {}

void GfxOpSetFont::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetFont(font.get(), size); }

// A move to the next line ignores tx, ty and setLeading.
void GfxOpTextPosition::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  if (nextLine) {
    gfx->doTextNextLine();
  } else {
    gfx->doTextMove(tx, ty, setLeading);
  }
}

GfxOpSetTextMatrix::GfxOpSetTextMatrix(const double *m) { memcpy(mat, m, sizeof(mat)); }

void GfxOpSetTextMatrix::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetTextMatrix(mat); }

// Takes ownership of sA. The spacings are used only when move is neither 0 nor 1.
GfxOpString::GfxOpString(GString *sA, int moveA, double wordSpaceA, double charSpaceA)
    : s(sA), move(moveA), wordSpace(wordSpaceA), charSpace(charSpaceA) {}

GfxOpString::~GfxOpString() { delete s; }

// The form with spacings counts 16 bytes more: a string of 10 characters gives 58 with move 2,
// otherwise 42.
long long GfxOpString::getNumBytes() { return (long long)s->getLength() + (move == 2 ? 48 : 32); }

void GfxOpString::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  switch (move) {
  case 0: gfx->doOpShowText(s); break;
  case 1: gfx->doMoveShowText(s); break;
  default: gfx->doMoveSetShowText(wordSpace, charSpace, s); break;
  }
}

GfxOpShowSpaceText::~GfxOpShowSpaceText() {
  // An element without a string is a number; deleting its null pointer does nothing.
  for (Elem &e : elems) delete e.str;
}

// As the numbers, strings and kinds were kept apart: 8 bytes a number, 4 a
// kind, a pointer's share for each string and its text.
long long GfxOpShowSpaceText::getNumBytes() {
  long long n = 48;
  // For a string of 5 characters, a number and a string of 3, the sum is 48 + 10 + 12 + 8 = 78.
  for (const Elem &e : elems) n += e.str ? 5LL + e.str->getLength() : 12;
  return n;
}

void GfxOpShowSpaceText::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doShowSpaceText(this); }

//------------------------------------------------------------------------
// XObjects, inline images, Type 3 metrics, marked content
//------------------------------------------------------------------------

void GfxOpXObject::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doXObject(xObj.get()); }

// Takes over dataA, the buffer that recordInlineImage filled; the destructor frees it with gfree.
GfxOpBeginImage::GfxOpBeginImage(RefPtr<GfxImageXObject> imgA, char *dataA, int sizeA)
    : img(std::move(imgA)), data(dataA), size(sizeA) {}

GfxOpBeginImage::~GfxOpBeginImage() { gfree(data); }

void GfxOpBeginImage::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  // A stream of its own per replay: parallel replays of one list must not
  // share a read position.
  Object dict, str;
  dict.initNull();
  if (img->getInterpolate()) {
    // What the device reads from the image's own dictionary.
    Object flag;
    // The only entry is a direct boolean, so the dictionary needs no XRef to resolve references.
    dict.initDict((XRef *)nullptr);
    dict.dictSet("Interpolate", flag.initBool(true));
  }
  str.initStream(new MemStream(data, 0, (unsigned)size, &dict, 0));
  // The result can be ignored. Where runInlineImage must read past the data of an image that was
  // not drawn, this stream holds nothing but the image.
  gfx->doInlineImage(img.get(), &str);
}

void GfxOpSetCharWidth::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetCharWidth(wx, wy); }

// Copies the values, as the matrix operations do, so v need not outlive the call.
GfxOpSetCacheDevice::GfxOpSetCacheDevice(const double *v) { memcpy(vals, v, sizeof(vals)); }

void GfxOpSetCacheDevice::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doSetCacheDevice(vals); }

// text belongs to the operation and has to be memory that gfree can release.
GfxOpBeginMarkedContent::~GfxOpBeginMarkedContent() { gfree(text); }

void GfxOpBeginMarkedContent::doOp(Gfx *gfx, GfxState *, OutputDev *) {
  // Passes plain pointers; the operation keeps ocObj and text, so both remain for the next replay.
  gfx->doBeginMarkedContent(kind, ocObj.get(), text, textLen);
}

void GfxOpEndMarkedContent::doOp(Gfx *gfx, GfxState *, OutputDev *) { gfx->doEndMarkedContent(); }
