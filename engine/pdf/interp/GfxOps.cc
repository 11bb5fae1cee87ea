// Graphics-state, path, clip, colour and shading operators. Each handler
// decodes its operands and either performs the operator's effect (one
// Gfx::doX, which replaying its recorded operation calls too) or, while a
// display list is recorded, appends that operation; path construction and
// the clip operators act on the state either way.
#include <cstring>

#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxInterpUtil.h"
#include "pdf/interp/GfxOpList.h"
#include "util/Error.h"
#include "util/gmem.h"

//------------------------------------------------------------------------
// General graphics state
//------------------------------------------------------------------------

void Gfx::opSave(Object *, int) {
  // While a list is recorded, the early return keeps doSave from running, so the state stack is
  // left alone until the operation is replayed.
  if (opList) {
    record(new GfxOpSave());
    return;
  }
  doSave();
}

void Gfx::opRestore(Object *, int) {
  if (opList) {
    record(new GfxOpRestore());
    return;
  }
  doRestore();
}

// The operands are turned into six plain numbers before the branch, so the recorded operation and
// direct execution work from the same matrix and neither keeps the operand objects.
void Gfx::opConcat(Object args[], int) {
  double m[6];
  for (int i = 0; i < 6; ++i) m[i] = args[i].getNum();
  if (opList) {
    record(new GfxOpConcat(m));
    return;
  }
  doConcat(m);
}

// The state is changed before the device is told, because the device is handed the state together
// with the matrix just applied. The font flag is raised because the size and slant of glyphs on
// the device depend on the CTM.
void Gfx::doConcat(const double *m) {
  state->concatCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
  out->updateCTM(state, m[0], m[1], m[2], m[3], m[4], m[5]);
  fontChanged = 1;
}

// Builds the dash array once and then passes it along one of two ownership paths. A recorded
// operation takes the array over, so that branch must not free it; doSetDash only reads it, so the
// direct branch frees it afterwards. An empty array gives NULL with length 0.
void Gfx::opSetDash(Object args[], int) {
  int length = args[0].arrayGetLength();
  double *dash = nullptr;
  if (length > 0) {
    dash = (double *)gmallocn(length, sizeof(double));
    for (int i = 0; i < length; ++i) {
      Object elem;
      args[0].arrayGet(i, &elem);
      // An element that is not a number counts as 0 rather than being dropped, so the array keeps
      // its length and later dashes and gaps do not swap roles: [3 /x 2] becomes 3 0 2.
      dash[i] = elem.isNum() ? elem.getNum() : 0;
    }
  }
  double phase = args[1].getNum();
  if (opList) {
    record(new GfxOpSetDash(dash, length, phase));
    return;
  }
  doSetDash(dash, length, phase);
  gfree(dash);
}

// Gives the state an array of its own and leaves the caller's untouched. The copy is needed
// because the caller still owns dash: opSetDash frees it after the call, and a recorded operation
// must keep its array for further replays.
void Gfx::doSetDash(const double *dash, int length, double phase) {
  double *copy = nullptr;
  if (length > 0) {
    copy = (double *)gmallocn(length, sizeof(double));
    memcpy(copy, dash, (size_t)length * sizeof(double));
  }
  state->setLineDash(copy, length, phase);
  out->updateLineDash(state);
}

// The conversion to an integer comes before the branch, so a replay sets the same flatness as
// direct execution.
void Gfx::opSetFlat(Object args[], int) {
  int flat = gfxDoubleToInt(args[0].getNum());
  if (opList) {
    record(new GfxOpSetFlat(flat));
    return;
  }
  doSetValue(gfxOpFlat, flat);
}

void Gfx::opSetLineJoin(Object args[], int) {
  if (opList) {
    record(new GfxOpSetLineJoin(args[0].getInt()));
    return;
  }
  doSetValue(gfxOpLineJoin, args[0].getInt());
}

void Gfx::opSetLineCap(Object args[], int) {
  if (opList) {
    record(new GfxOpSetLineCap(args[0].getInt()));
    return;
  }
  doSetValue(gfxOpLineCap, args[0].getInt());
}

void Gfx::opSetMiterLimit(Object args[], int) {
  if (opList) {
    record(new GfxOpSetMiterLimit(args[0].getNum()));
    return;
  }
  doSetValue(gfxOpMiterLimit, args[0].getNum());
}

void Gfx::opSetLineWidth(Object args[], int) {
  if (opList) {
    record(new GfxOpSetLineWidth(args[0].getNum()));
    return;
  }
  doSetValue(gfxOpLineWidth, args[0].getNum());
}

// Shared end point for the operators that carry one number. Integer settings travel as a double
// and are cast back here; an int of 32 bits survives that trip exactly. The state is set first,
// since the device's update call is given only the state and has to find the new value there.
void Gfx::doSetValue(GfxOpValueKind kind, double value) {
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
    // The value arrives as a percentage and is scaled only here: 80 becomes 0.8. Callers must pass
    // the raw operand, or the factor would be applied twice.
    state->setHorizScaling(value * 0.01);
    out->updateHorizScaling(state);
    fontChanged = 1;
    break;
  // The leading goes into the state alone; unlike the other cases, this one makes no device call.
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

void Gfx::opSetRenderingIntent(Object *, int) {}

// The name is resolved before the branch, so a recorded operation holds the looked-up object and
// does not need the resource name again. A failed lookup is reported here and records nothing.
void Gfx::opSetExtGState(Object args[], int) {
  RefPtr<GfxExtGState> gs = lookupGState(args[0].getName());
  if (!gs) {
    error(errSyntaxError, getPos(), "ExtGState '{0:s}' is wrong type", args[0].getName());
    return;
  }
  if (opList) {
    record(new GfxOpSetExtGState(std::move(gs)));
    return;
  }
  doSetExtGState(gs.get());
}

//------------------------------------------------------------------------
// Colours
//------------------------------------------------------------------------

int Gfx::effectPos() { return opList ? -1 : getPos(); }

// Reads the first n operands as components; the callers below pass 1, 3 or 4 to match the mode.
// Clearing the whole colour first leaves the unused components at 0, so for three RGB operands
// c[3] onwards are zero.
void Gfx::setDeviceColor(int stroke, GfxColorSpaceMode mode, Object args[], int n) {
  GfxColor color;
  memset(&color, 0, sizeof(color));
  for (int i = 0; i < n; ++i) color.c[i] = dblToCol(args[i].getNum());
  if (opList) {
    switch (mode) {
    // The cast on one arm gives both arms of the conditional a common pointer type; the two
    // operation classes are unrelated siblings and would not convert to each other.
    case csDeviceGray: record(stroke ? (GfxOp *)new GfxOpSetStrokeGray(&color) : new GfxOpSetFillGray(&color)); break;
    case csDeviceRGB:
      record(stroke ? (GfxOp *)new GfxOpSetStrokeRGBColor(&color) : new GfxOpSetFillRGBColor(&color));
      break;
    default: record(stroke ? (GfxOp *)new GfxOpSetStrokeCMYKColor(&color) : new GfxOpSetFillCMYKColor(&color)); break;
    }
    return;
  }
  doSetDeviceColor(stroke, mode, &color);
}

// The order matters: the old pattern goes first, then the space is set, then the colour, whose
// components only have meaning in that space. The state setter takes over the reference that
// create returned, so nothing is released here.
void Gfx::doSetDeviceColor(int stroke, GfxColorSpaceMode mode, const GfxColor *color) {
  GfxColorSpace *cs = GfxColorSpace::create(xref, mode);
  if (stroke) {
    state->setStrokePattern(nullptr);
    state->setStrokeColorSpace(cs);
    out->updateStrokeColorSpace(state);
    state->setStrokeColor(color);
    out->updateStrokeColor(state);
  } else {
    state->setFillPattern(nullptr);
    state->setFillColorSpace(cs);
    out->updateFillColorSpace(state);
    state->setFillColor(color);
    out->updateFillColor(state);
  }
}

void Gfx::opSetFillGray(Object args[], int) { setDeviceColor(0, csDeviceGray, args, 1); }
void Gfx::opSetStrokeGray(Object args[], int) { setDeviceColor(1, csDeviceGray, args, 1); }
void Gfx::opSetFillRGBColor(Object args[], int) { setDeviceColor(0, csDeviceRGB, args, 3); }
void Gfx::opSetStrokeRGBColor(Object args[], int) { setDeviceColor(1, csDeviceRGB, args, 3); }
void Gfx::opSetFillCMYKColor(Object args[], int) { setDeviceColor(0, csDeviceCMYK, args, 4); }
void Gfx::opSetStrokeCMYKColor(Object args[], int) { setDeviceColor(1, csDeviceCMYK, args, 4); }

// The name is first sought among the resources and, if that finds nothing, parsed as a colour
// space itself, which is how a name such as DeviceRGB gets through. A failure is reported but
// still recorded or executed with a NULL space, because the operator has an effect even then.
void Gfx::setColorSpace(int stroke, Object *arg) {
  RefPtr<GfxColorSpace> cs = lookupColorSpace(arg->getName());
  if (!cs) cs = adoptRef(GfxColorSpace::parse(arg, xref, 0));
  if (!cs) error(errSyntaxError, getPos(), stroke ? "Bad color space (stroke)" : "Bad color space (fill)");
  if (opList) {
    record(stroke ? (GfxOp *)new GfxOpSetStrokeColorSpace(std::move(cs)) : new GfxOpSetFillColorSpace(std::move(cs)));
    return;
  }
  doSetColorSpace(stroke, cs.get());
}

// Selects a space together with its default colour, so no components of the previous space remain
// in use.
void Gfx::doSetColorSpace(int stroke, GfxColorSpace *cs) {
  if (stroke) {
    state->setStrokePattern(nullptr);
  } else {
    state->setFillPattern(nullptr);
  }
  // With a bad space only the pattern has been removed; the former space and colour stay in force.
  if (!cs) return;
  GfxColor color;
  memset(&color, 0, sizeof(color));
  cs->getDefaultColor(&color);
  if (stroke) {
    // The setter keeps the reference it is given, while the caller still holds its own, so an
    // extra one is made.
    state->setStrokeColorSpace(newRef(cs));
    out->updateStrokeColorSpace(state);
    state->setStrokeColor(&color);
    out->updateStrokeColor(state);
  } else {
    state->setFillColorSpace(newRef(cs));
    out->updateFillColorSpace(state);
    state->setFillColor(&color);
    out->updateFillColor(state);
  }
}

void Gfx::opSetFillColorSpace(Object args[], int) { setColorSpace(0, &args[0]); }
void Gfx::opSetStrokeColorSpace(Object args[], int) { setColorSpace(1, &args[0]); }

// The loop stops at the colour's capacity, but the full operand count is passed on, so that
// doSetColor can still reject a wrong number. While recording, the space in force at replay is not
// known, which is why the count is not checked here.
void Gfx::setColor(int stroke, Object args[], int numArgs) {
  GfxColor color;
  memset(&color, 0, sizeof(color));
  for (int i = 0; i < numArgs && i < gfxColorMaxComps; ++i) color.c[i] = dblToCol(args[i].getNum());
  if (opList) {
    record(stroke ? (GfxOp *)new GfxOpSetStrokeColor(&color, numArgs) : new GfxOpSetFillColor(&color, numArgs));
    return;
  }
  doSetColor(stroke, &color, numArgs);
}

// The count must equal the current space's number of components. On a mismatch the colour and the
// pattern both stay as they were: two operands in an RGB space change nothing.
void Gfx::doSetColor(int stroke, const GfxColor *color, int nComps) {
  GfxColorSpace *cs = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
  if (nComps != cs->getNComps()) {
    error(errSyntaxError, effectPos(),
          stroke ? "Incorrect number of arguments in 'SC' command" : "Incorrect number of arguments in 'sc' command");
    return;
  }
  applyColor(stroke, color, 1);
}

// Callers clear the pattern when a plain colour replaces it. For the underlying colour of a
// Pattern space they pass 0, so the current pattern stays until another is set.
void Gfx::applyColor(int stroke, const GfxColor *color, int clearPattern) {
  if (stroke) {
    if (clearPattern) state->setStrokePattern(nullptr);
    state->setStrokeColor(color);
    out->updateStrokeColor(state);
  } else {
    if (clearPattern) state->setFillPattern(nullptr);
    state->setFillColor(color);
    out->updateFillColor(state);
  }
}

void Gfx::opSetFillColor(Object args[], int numArgs) { setColor(0, args, numArgs); }
void Gfx::opSetStrokeColor(Object args[], int numArgs) { setColor(1, args, numArgs); }

namespace {

// The colour of the first n operands: numbers converted, names 0.
void colorFromArgs(Object args[], int n, GfxColor *color) {
  memset(color, 0, sizeof(*color));
  for (int i = 0; i < n && i < gfxColorMaxComps; ++i) {
    if (args[i].isNum()) color->c[i] = dblToCol(args[i].getNum());
  }
}

} // namespace

// Recording cannot know the space the operation will meet: operands that
// end in a pattern found now are read as a Pattern space's, all others as a
// plain colour. Direct execution reads them by the current space, and looks
// the pattern up only once the colour has been taken.
void Gfx::setColorN(int stroke, Object args[], int numArgs) {
  int named = numArgs > 0 && args[numArgs - 1].isName();
  GfxColor color;
  if (opList) {
    // A trailing name is not a component: 0.5 /P1 gives n = 1 and a pattern to look up. If that
    // lookup fails, the operation is recorded with the one component and no pattern.
    int n = named ? numArgs - 1 : numArgs;
    RefPtr<GfxPattern> pattern = named ? lookupPattern(args[numArgs - 1].getName()) : nullptr;
    colorFromArgs(args, n, &color);
    record(stroke ? (GfxOp *)new GfxOpSetStrokeColorN(&color, n, std::move(pattern))
                  : new GfxOpSetFillColorN(&color, n, std::move(pattern)));
    return;
  }
  GfxColorSpace *cs = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
  if (cs->getMode() != csPattern) {
    // In an ordinary space a trailing name counts as an operand too, with component value 0, so
    // the count check sees the number actually given.
    colorFromArgs(args, numArgs, &color);
    doSetColorN(stroke, &color, numArgs, nullptr, 0);
    return;
  }
  // The last operand is set aside for the pattern, and those before it belong to the underlying
  // space: 1 0 0 /P1 gives n = 3, /P1 alone gives 0.
  int n = numArgs > 1 ? numArgs - 1 : 0;
  colorFromArgs(args, n, &color);
  // The first call checks the count and sets the underlying colour, if there is one; only when it
  // succeeds is the pattern sought. The second call passes no components, so it sets the pattern
  // and leaves the colour alone. If the pattern is not found, the new colour stays with the old
  // pattern.
  if (!doSetColorN(stroke, &color, n, nullptr, 1) || !named) return;
  if (RefPtr<GfxPattern> pattern = lookupPattern(args[numArgs - 1].getName())) {
    doSetColorN(stroke, &color, 0, pattern.get(), 1);
  }
}

// Checks the component count against the current space before touching the state, and returns 0
// with nothing changed if it does not fit. The patternSpace flag says how the operands were read,
// which during a replay need not agree with the space now in force.
int Gfx::doSetColorN(int stroke, const GfxColor *color, int nComps, GfxPattern *pattern, int patternSpace) {
  GfxColorSpace *cs = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
  int ok;
  if (patternSpace && nComps > 0) {
    // The mode must be tested before the cast, since the current space may not be a Pattern space.
    // A Pattern space without an underlying one accepts no components; one over DeviceRGB needs
    // exactly 3.
    GfxColorSpace *under = cs->getMode() == csPattern ? ((GfxPatternColorSpace *)cs)->getUnder() : nullptr;
    ok = under && under->getNComps() == nComps;
  } else {
    // A Pattern space has no components of its own.
    ok = nComps == cs->getNComps();
  }
  if (!ok) {
    error(errSyntaxError, effectPos(),
          stroke ? "Incorrect number of arguments in 'SCN' command" : "Incorrect number of arguments in 'scn' command");
    return 0;
  }
  // A plain colour replaces the pattern; an underlying colour keeps it. With a Pattern space and
  // no components there is no colour to apply.
  if (!patternSpace || nComps > 0) applyColor(stroke, color, !patternSpace);
  if (pattern) {
    if (stroke) {
      // The pattern remains the caller's, so the state is given a reference of its own.
      state->setStrokePattern(newRef(pattern));
    } else {
      state->setFillPattern(newRef(pattern));
    }
  }
  return 1;
}

void Gfx::opSetFillColorN(Object args[], int numArgs) { setColorN(0, args, numArgs); }
void Gfx::opSetStrokeColorN(Object args[], int numArgs) { setColorN(1, args, numArgs); }

//------------------------------------------------------------------------
// Path construction
//------------------------------------------------------------------------

void Gfx::opMoveTo(Object args[], int) { state->moveTo(args[0].getNum(), args[1].getNum()); }

// Path operators run during recording as well, so a missing current point is reported then and the
// segment never enters the path that is later copied into the list.
void Gfx::opLineTo(Object args[], int) {
  if (!state->isCurPt()) {
    error(errSyntaxError, getPos(), "No current point in lineto");
    return;
  }
  state->lineTo(args[0].getNum(), args[1].getNum());
}

void Gfx::opCurveTo(Object args[], int) {
  if (!state->isCurPt()) {
    error(errSyntaxError, getPos(), "No current point in curveto");
    return;
  }
  state->curveTo(args[0].getNum(), args[1].getNum(), args[2].getNum(), args[3].getNum(), args[4].getNum(),
                 args[5].getNum());
}

// The first control point coincides with the current point, so the four operands supply only the
// second control point and the end point.
void Gfx::opCurveTo1(Object args[], int) {
  if (!state->isCurPt()) {
    error(errSyntaxError, getPos(), "No current point in curveto1");
    return;
  }
  // The path's current point: the text position may differ from it.
  GfxPath *path = state->getPath();
  const int last = path->getLength() - 1;
  state->curveTo(path->getX(last), path->getY(last), args[0].getNum(), args[1].getNum(), args[2].getNum(),
                 args[3].getNum());
}

// The second control point coincides with the end point: operands 1 2 3 4 give control points
// (1,2) and (3,4) and the end (3,4).
void Gfx::opCurveTo2(Object args[], int) {
  if (!state->isCurPt()) {
    error(errSyntaxError, getPos(), "No current point in curveto2");
    return;
  }
  double x3 = args[2].getNum(), y3 = args[3].getNum();
  state->curveTo(args[0].getNum(), args[1].getNum(), x3, y3, x3, y3);
}

// Starts a subpath of its own, so no current point is needed. For 10 20 30 40 the corners run
// (10,20), (40,20), (40,60), (10,60). A negative width or height is kept as it is and only
// reverses the direction of travel.
void Gfx::opRectangle(Object args[], int) {
  double x = args[0].getNum(), y = args[1].getNum();
  double w = args[2].getNum(), h = args[3].getNum();
  state->moveTo(x, y);
  state->lineTo(x + w, y);
  state->lineTo(x + w, y + h);
  state->lineTo(x, y + h);
  state->closePath();
}

void Gfx::opClosePath(Object *, int) {
  if (!state->isCurPt()) {
    error(errSyntaxError, getPos(), "No current point in closepath");
    return;
  }
  state->closePath();
}

//------------------------------------------------------------------------
// Path painting and clipping
//------------------------------------------------------------------------

RefPtr<GfxPath> Gfx::takePathForList() {
  // A copy has exactly the points it holds; all of them are kept, so that a
  // replay clips and paints as direct execution does.
  RefPtr<GfxPath> path = adoptRef(state->getPath()->copy());
  state->clearPath();
  return path;
}

// Common body of the painting operators. The argument what is 1 for stroke, 2 for fill and 3 for
// both; close asks for the path to be closed first, and eoFill selects the even-odd rule.
void Gfx::paintPath(const char *noPathMsg, int close, int what, int eoFill) {
  if (!state->isPath()) {
    error(errSyntaxError, getPos(), noPathMsg);
    return;
  }
  // Tested before any closing, so a path of one point is neither closed nor painted.
  int segments = state->getPath()->getLength() > 1;
  if (close && segments) state->closePath();
  if (!segments) {
    // Nothing to paint; a pending clip still applies.
    opEndPath(nullptr, 0);
    return;
  }
  if (opList) {
    // The operation needs its own copy because the state's path is emptied for the next one. The
    // pending clip is stored with it, so a single operation both paints and clips.
    RefPtr<GfxPath> path = takePathForList();
    switch (what) {
    case 1: record(new GfxOpStroke(std::move(path), clip)); break;
    case 2: record(new GfxOpFill(std::move(path), eoFill, clip)); break;
    default: record(new GfxOpFillStroke(std::move(path), eoFill, clip)); break;
    }
  } else {
    doPaintPath(state->getPath(), what, eoFill, clip);
  }
  // A pending clip belongs to one path only. Without this reset, the next painted path would clip
  // as well.
  clip = clipNone;
  state->clearPath();
}

void Gfx::opStroke(Object *, int) { paintPath("No path in stroke", 0, 1, 0); }
void Gfx::opCloseStroke(Object *, int) { paintPath("No path in closepath/stroke", 1, 1, 0); }
void Gfx::opFill(Object *, int) { paintPath("No path in fill", 0, 2, 0); }
void Gfx::opEOFill(Object *, int) { paintPath("No path in eofill", 0, 2, 1); }
void Gfx::opFillStroke(Object *, int) { paintPath("No path in fill/stroke", 0, 3, 0); }
void Gfx::opEOFillStroke(Object *, int) { paintPath("No path in eofill/stroke", 0, 3, 1); }
void Gfx::opCloseFillStroke(Object *, int) { paintPath("No path in closepath/fill/stroke", 1, 3, 0); }
void Gfx::opCloseEOFillStroke(Object *, int) { paintPath("No path in closepath/eofill/stroke", 1, 3, 1); }

// Ends a path without painting it. While recording, an operation is added only if there is both a
// path and a pending clip; otherwise a replay would have nothing to do. The clip and the path are
// reset either way.
void Gfx::opEndPath(Object *, int) {
  if (!opList) {
    doEndPath();
    return;
  }
  if (state->isPath() && clip != clipNone) record(new GfxOpClip(takePathForList(), clip));
  clip = clipNone;
  state->clearPath();
}

// Only the rule is noted here; the clip takes effect with the operator that ends the path, so the
// path can still be painted under the old clip. A second clip operator before then replaces the
// rule.
void Gfx::opClip(Object *, int) { clip = clipNormal; }
void Gfx::opEOClip(Object *, int) { clip = clipEO; }

// The shading is looked up before the branch, so the recorded operation holds the object itself.
// If none is found, nothing is painted or recorded.
void Gfx::opShFill(Object args[], int) {
  RefPtr<GfxShading> shading = lookupShading(args[0].getName());
  if (!shading) return;
  if (opList) {
    record(new GfxOpShFill(std::move(shading)));
    return;
  }
  doShFill(shading.get());
}
