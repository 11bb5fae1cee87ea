// The XObject scanner's operators, the written state and text and inline
// images; streams, blocks, marks, forms, image XObjects and the page end
// are in XObjScanOutputDevStreams.cc.
#include "diDAZWriter/XObjScanOutputDev.h"

#include <cmath>
#include <cstring>

#include "Geometry/PathLib/TPath.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Dict.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "raster/TriangleRasterizer.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// Inline images are rewritten from memory; larger ones are left out.
constexpr long long maxInlineImageBytes = 64LL << 20;

// What the rewrite copies from the page (coordinates, matrices, colours,
// line widths, text positions) is written as exactly as a double holds it:
// a value rounded moves what it draws, and pixels change with it. Zeros at
// the end are left out, so a value keeps the digits it was read with.
constexpr int exactDigits = 12;
void putNum(XBuffer *b, double v, int digits = exactDigits) { b->PutRealStr(v, digits, 1, 0); }

// setExtGState indexes this table with the numeric blend mode and writes the name found there as
// BM, so the order must follow the values of GfxBlendMode. Moving a name would change the blending
// without any error.
const char *const blendNames[16] = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
                                    "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
                                    "Hue",        "Saturation", "Color",     "Luminosity"};

// Object number of the space's cache reference, or 0 for null. writeColorSpace takes 0 to mean
// that the space is no indirect object and tries the device operators or a resource key.
int csNum(GfxColorSpace *cs) { return cs ? cs->getCacheRef().num : 0; }

int funcNum(const RefPtr<Function> &f) { return f ? f->getCacheRef().num : 0; }

// Compares object number and mode, not the contents of the spaces. Null on either side counts as
// different, so colorState writes the space when the written state has none yet.
bool sameColorSpace(GfxColorSpace *a, GfxColorSpace *b) {
  return a && b && csNum(a) == csNum(b) && a->getMode() == b->getMode();
}

// Exact comparison, so the smallest change of a component is written out. With n = 0 the result is
// true, as for a pattern space that has no underlying space.
bool sameComps(const GfxColor *a, const GfxColor *b, int n) {
  for (int i = 0; i < n && i < gfxColorMaxComps; ++i) {
    if (a->c[i] != b->c[i]) return false;
  }
  return true;
}

} // namespace

XObjScanOutputDev::XObjScanOutputDev(XDiDAZWriter *writerA, PDFExporter *exporterA, XObjScanInfoTable *xobjInfosA,
                                     XObjScanInfoTable *fontInfosA, int checkClipA, int removeHiddenAnnotsA,
                                     int dropActualTextA, int dropOCMarksA, int textOnlyA, int imageFilterA)
    : ScanOutputDevBase(writerA, exporterA, checkClipA, removeHiddenAnnotsA, dropActualTextA, dropOCMarksA, textOnlyA,
                        imageFilterA),
      xobjInfos(xobjInfosA), fontInfos(fontInfosA) {}

XObjScanOutputDev::~XObjScanOutputDev() { delete outState; }

// Maps an operator to its handler; a handler that returns 1 has dealt with the operator, one that
// returns 0 leaves it to be copied. The painting handlers rebuild path, line style, colour and
// text position from GfxState rather than from the operators that set them. Operators without an
// entry, such as d0 and d1, are copied by execOP with their operands.
const std::unordered_map<std::string, XObjScanOutputDev::Handler> &XObjScanOutputDev::opHash() {
  using X = XObjScanOutputDev;
  // Built on the first call and shared by all devices: the entries are member pointers, which
  // execOP binds to its own object.
  static const std::unordered_map<std::string, Handler> table = {
      {"\"", &X::opNop},
      {"'", &X::opNop},
      {"B", &X::opFillStroke},
      {"B*", &X::opEOFillStroke},
      {"BDC", &X::opBeginMarkedContent},
      {"BI", &X::opNop},
      {"BMC", &X::opBeginMarkedContent},
      {"BT", &X::opBeginText},
      {"BX", &X::opNop},
      {"CS", &X::opSetStrokeColorSpace},
      {"DP", &X::opNop},
      {"Do", &X::opXObject},
      {"EMC", &X::opEndMarkedContent},
      {"ET", &X::opEndText},
      {"EX", &X::opNop},
      {"F", &X::opFill},
      {"G", &X::opSetStrokeDevice},
      {"J", &X::opNop},
      {"K", &X::opSetStrokeDevice},
      {"M", &X::opNop},
      {"MP", &X::opNop},
      {"Q", &X::opRestore},
      {"RG", &X::opSetStrokeDevice},
      {"S", &X::opStroke},
      {"SC", &X::opNop},
      {"SCN", &X::opSetStrokeColorN},
      {"T*", &X::opNop},
      {"TD", &X::opNop},
      {"TJ", &X::opShowText},
      {"TL", &X::opNop},
      {"Tc", &X::opNop},
      {"Td", &X::opNop},
      {"Tf", &X::opNop},
      {"Tj", &X::opShowText},
      {"Tm", &X::opNop},
      {"Tr", &X::opNop},
      {"Ts", &X::opNop},
      {"Tw", &X::opNop},
      {"Tz", &X::opNop},
      {"W", &X::opClip},
      {"W*", &X::opEOClip},
      {"b", &X::opCloseFillStroke},
      {"b*", &X::opCloseEOFillStroke},
      {"c", &X::opNop},
      {"cm", &X::opConcat},
      {"cs", &X::opSetFillColorSpace},
      {"d", &X::opNop},
      {"f", &X::opFill},
      {"f*", &X::opEOFill},
      {"g", &X::opSetFillDevice},
      {"gs", &X::opNop},
      {"h", &X::opNop},
      {"i", &X::opNop},
      {"j", &X::opNop},
      {"k", &X::opSetFillDevice},
      {"l", &X::opNop},
      {"m", &X::opNop},
      {"n", &X::opEndPath},
      {"q", &X::opSave},
      {"re", &X::opNop},
      {"rg", &X::opSetFillDevice},
      {"ri", &X::opNop},
      {"s", &X::opCloseStroke},
      {"sc", &X::opNop},
      {"scn", &X::opSetFillColorN},
      {"sh", &X::opShFill},
      {"v", &X::opNop},
      {"w", &X::opNop},
      {"y", &X::opNop},
  };
  return table;
}

// Returns 1 when a handler has dealt with the operator, and 0 when it was copied or when nothing
// is being written. The optional content state is stored before that test, because handlers such
// as opShFill read it.
int XObjScanOutputDev::execOP(GfxState *state, char *op, Object *args, int numArgs, int ocStateA) {
  ocState = ocStateA;
  // The flag holds for one operator: opShowText sets it for the drawString calls that follow for
  // the same operand. Left set, it would make the next text operator's strings be counted but not
  // written.
  copyingText = false;
  if (skipDepth >= 1 || !outputOn || !out) return 0;
  const auto &table = opHash();
  auto it = table.find(op);
  if (it != table.end() && (this->*(it->second))(state, args, numArgs)) return 1;
  copyOp(op, args, numArgs);
  return 0;
}

// Writes operands first and then the operator, as content streams have it, with a space between
// them only when there are operands.
void XObjScanOutputDev::copyOp(const char *op, Object *args, int numArgs) {
  XPDObj serialiser;
  for (int i = 0; i < numArgs; ++i) serialiser.WriteObject2Buffer(out, args[i], i > 0);
  if (numArgs > 0) out->PutChar(' ');
  out->PutStr(op);
  out->PutChar('\n');
}

void XObjScanOutputDev::countDrawn() {
  // What is painted is credited to the innermost open block of the current stream; outside any
  // block nothing is counted.
  if (!streams.empty() && !streams.back()->blocks.empty()) ++streams.back()->blocks.back().drawn;
}

//------------------------------------------------------------------------
// Paths
//------------------------------------------------------------------------

int XObjScanOutputDev::hasPath(GfxState *state, int kind) {
  GfxPath *path = state->getPath();
  // A path needs at least two points to count as one. This test comes before the bounding box is
  // asked for.
  if (!path || path->getLength() < 2) return 0;
  // For kinds other than area and stroke no box is tested, and any path of two points or more is
  // reported as present.
  if (kind != scanBoxArea && kind != scanBoxStroke) return 1;
  double x1, y1, x2, y2;
  path->getBBox(&x1, &y1, &x2, &y2);
  return isBoxVisible(x1, y1, x2, y2, kind, nullptr, state, nullptr);
}

// Writes the current path from GfxState, as one "re" where it is an upright rectangle and
// otherwise segment by segment. The path must exist, which the callers have checked or take from a
// pending clip. With fillLike set, subpaths of a single point are left out.
void XObjScanOutputDev::putPath(GfxState *state, int fillLike) {
  GfxPath *p = state->getPath();
  const int n = p->getLength();
  auto eq = [](double a, double b) { return a == b; };
  // A rectangle has four corners, or five points when the last repeats the first. For example
  // (10,20) (110,20) (110,70) (10,70), closed, comes out as "10 20 100 50 re".
  if ((n == 4 || (n == 5 && eq(p->getX(4), p->getX(0)) && eq(p->getY(4), p->getY(0)))) &&
      (p->getFlag(0) & gfxPathClosed) && !(p->getFlag(0) & gfxPathCurve) && (p->getFlag(n - 1) & gfxPathLast)) {
    bool curve = false;
    // A start point and one curve also make four points. Without this test a curve whose control
    // points sit on the corners of a rectangle would be written as that rectangle.
    for (int i = 0; i < n; ++i) curve = curve || (p->getFlag(i) & gfxPathCurve);
    const double x0 = p->getX(0), y0 = p->getY(0), x1 = p->getX(1), y1 = p->getY(1);
    const double x2 = p->getX(2), y2 = p->getY(2), x3 = p->getX(3), y3 = p->getY(3);
    // The first side may run vertically or horizontally, hence two patterns. The comparison is
    // exact: a side that is off by the least amount is written as lines and keeps its slant.
    const bool axis = (x0 == x1 && x2 == x3 && y0 == y3 && y1 == y2) || (y0 == y1 && y2 == y3 && x0 == x3 && x1 == x2);
    if (axis && !curve) {
      double bx1, by1, bx2, by2;
      p->getBBox(&bx1, &by1, &bx2, &by2);
      putNum(out, bx1);
      out->PutChar(' ');
      putNum(out, by1);
      out->PutChar(' ');
      putNum(out, bx2 - bx1);
      out->PutChar(' ');
      putNum(out, by2 - by1);
      out->PutStr(" re\n");
      return;
    }
  }
  int subStart = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char f = p->getFlag(i);
    if (f & gfxPathFirst) {
      subStart = i;
      // A lone point encloses no area, so a fill or clip loses nothing with it. Without fillLike
      // its "m" is written.
      if (fillLike && (f & gfxPathLast)) continue;
      putNum(out, p->getX(i));
      out->PutChar(' ');
      putNum(out, p->getY(i));
      out->PutStr(" m\n");
      continue;
    }
    int end = i;
    // A curve's three points are stored one after another, and the first of them carries the flag
    // looked at here. The bound keeps the inner loop from reading past the end of the path.
    if ((f & gfxPathCurve) && i + 2 < n) {
      for (int k = i; k < i + 3; ++k) {
        putNum(out, p->getX(k));
        out->PutChar(' ');
        putNum(out, p->getY(k));
        out->PutChar(k < i + 2 ? ' ' : '\0');
      }
      // The loop above puts a character after every pair, a zero byte after the third. This takes
      // that byte off again before the operator is added.
      out->Truncate(out->GetLength() - 1);
      out->PutStr(" c\n");
      // The closing test below needs the last point of the segment, which for a curve lies two
      // further on; i moves along so that the control points are not written again as lines.
      end = i + 2;
      i += 2;
    } else {
      putNum(out, p->getX(i));
      out->PutChar(' ');
      putNum(out, p->getY(i));
      out->PutStr(" l\n");
    }
    // Closing is read from the first point of the subpath and written after its last segment, so a
    // path of several subpaths gets an "h" for each closed one that has segments.
    if ((p->getFlag(end) & gfxPathLast) && (p->getFlag(subStart) & gfxPathClosed)) out->PutStr("h\n");
  }
}

// Common end of the painting operators. A path that is not visible leaves at most its clip, one
// that meets an area to remove goes to paintCut, and any other is written with the state it needs.
// It returns 1 in each case, so the original operator is not copied as well.
int XObjScanOutputDev::paint(GfxState *state, int kind, int fillLike, int fill, int stroke, const char *op) {
  const char *clipOp = pendingClip;
  // Taken and cleared at once, since a clip belongs to this path alone. Left set, it would be
  // applied to the next path too.
  pendingClip = nullptr;
  if (!hasPath(state, kind)) {
    // The clip still applies to what follows.
    if (clipOp && state->getPath() && state->getPath()->getLength() > 1 && meetsAreas(state, 0)) {
      // Neither filled nor stroked: the path is handed on for its clip only.
      return paintCut(state, 0, 0, false, true, clipOp);
    }
    if (clipOp && state->getPath() && state->getPath()->getLength() > 1) {
      // The path is written although it paints nothing, and "n" ends it unpainted. Without it,
      // later content would be drawn outside the clip the page had set.
      putPath(state, 1);
      out->PutStr(clipOp);
      out->PutStr("n\n");
    }
    return 1;
  }
  if (meetsAreas(state, stroke)) {
    // The operator's text decides the rule and the closing: a star means even-odd, a first letter
    // "s" or "b" closes the path. So "b*" gives both and "S" neither; op must therefore begin with
    // the operator itself, without a space before it.
    const bool evenOdd = strchr(op, '*') != nullptr;
    return paintCut(state, fill, stroke, evenOdd, op[0] == 's' || op[0] == 'b', clipOp);
  }
  // State goes out before the path, because PDF allows no state operators between the building of
  // a path and its painting.
  if (fill) setFillState(state);
  if (stroke) setStrokeState(state);
  putPath(state, fillLike);
  // The clip operator has to stand between the path and the painting operator. The clip then takes
  // effect after this painting, not during it.
  if (clipOp) out->PutStr(clipOp);
  out->PutStr(op);
  countDrawn();
  return 1;
}

// Writes nothing yet: "W" is kept until paint or opEndPath ends the path, as it must follow the
// path in the output. The string ends in a space so that the painting operator can be put right
// behind it.
int XObjScanOutputDev::opClip(GfxState *s, Object *, int) {
  if (s->getPath() && s->getPath()->getLength() > 1) {
    pendingClip = "W ";
    // The block is marked here, since a clip changes what follows even when the path itself paints
    // nothing.
    if (!streams.back()->blocks.empty()) streams.back()->blocks.back().stateChanged = 1;
  }
  return 1;
}

int XObjScanOutputDev::opEOClip(GfxState *s, Object *, int) {
  // Same test as in opClip: with fewer than two points there is no path to clip with, and no clip
  // is noted.
  if (s->getPath() && s->getPath()->getLength() > 1) {
    pendingClip = "W* ";
    if (!streams.back()->blocks.empty()) streams.back()->blocks.back().stateChanged = 1;
  }
  return 1;
}

// Ends a path without painting it. With a clip pending the path is written, cut first if it meets
// an area; without one the path is dropped and a bare "n" is left.
int XObjScanOutputDev::opEndPath(GfxState *s, Object *, int) {
  if (pendingClip && s->getPath() && s->getPath()->getLength() > 1 && meetsAreas(s, 0)) {
    const char *clipOp = pendingClip;
    pendingClip = nullptr;
    return paintCut(s, 0, 0, false, true, clipOp);
  }
  if (pendingClip) {
    putPath(s, 1);
    out->PutStr(pendingClip);
    pendingClip = nullptr;
  }
  out->PutStr("n\n");
  return 1;
}

int XObjScanOutputDev::opShFill(GfxState *s, Object *args, int numArgs) {
  double x1, y1, x2, y2;
  // "sh" fills the whole current clip and has no path of its own, so the clip's box is what the
  // visibility test gets.
  s->getUserClipBBox(&x1, &y1, &x2, &y2);
  if (!isBoxVisible(x1, y1, x2, y2, scanBoxArea, nullptr, s, nullptr)) return 1;
  if (numArgs != 1 || ocState != 1 || !args[0].isName()) return 1;
  // There is no object number at hand here, so -1 makes resourceName search by the operand's name
  // alone.
  const std::string name = resourceName(xresShading, -1, args[0].getName());
  if (name.empty()) return 1;
  WriteNameString2Buffer(name.c_str(), out);
  out->PutStr(" sh\n");
  countDrawn();
  return 1;
}

//------------------------------------------------------------------------
// Colour selections
//------------------------------------------------------------------------

int XObjScanOutputDev::opSetFillColorSpace(GfxState *, Object *args, int numArgs) {
  // Just the resource name is noted. The space itself comes from GfxState, and colorState uses
  // this name as the key if it has to write a space it cannot find by number.
  if (numArgs >= 1 && args[0].isName() && !selections.empty()) selections.back().fillCS = args[0].getName();
  return 1;
}

int XObjScanOutputDev::opSetStrokeColorSpace(GfxState *, Object *args, int numArgs) {
  if (numArgs >= 1 && args[0].isName() && !selections.empty()) selections.back().strokeCS = args[0].getName();
  return 1;
}

int XObjScanOutputDev::opSetFillColorN(GfxState *, Object *args, int numArgs) {
  // A pattern's name is the last operand, after the components of an uncoloured pattern, as in "0
  // 0 1 /P1 scn". Operands that are all numbers leave the noted name as it was.
  if (numArgs >= 1 && args[numArgs - 1].isName() && !selections.empty()) {
    selections.back().fillPat = args[numArgs - 1].getName();
  }
  return 1;
}

int XObjScanOutputDev::opSetStrokeColorN(GfxState *, Object *args, int numArgs) {
  if (numArgs >= 1 && args[numArgs - 1].isName() && !selections.empty()) {
    selections.back().strokePat = args[numArgs - 1].getName();
  }
  return 1;
}

int XObjScanOutputDev::opSetFillDevice(GfxState *, Object *, int) {
  // The device operators select a space that has no resource name. If the older name stayed,
  // colorState would pass it on as the key of the device space.
  if (!selections.empty()) selections.back().fillCS.clear();
  return 1;
}

int XObjScanOutputDev::opSetStrokeDevice(GfxState *, Object *, int) {
  if (!selections.empty()) selections.back().strokeCS.clear();
  return 1;
}

// Finds the name under which the current stream can refer to a resource, by object number if num
// is above 0, otherwise by key, and counts the use. What is found in an enclosing stream is added
// to this stream's new resources. An empty result means there is no usable name, and callers then
// leave the operator out.
std::string XObjScanOutputDev::resourceName(int category, int num, const std::string &key) {
  XObjStreamInfo *top = streams.back().get();
  if (num > 0) {
    // The stream's own entries and those already added to it come first, as their names can be
    // used without a new entry. The count matters as much as the name, since unused entries may be
    // pruned.
    if (XObjResource *rec = top->resources->lookupOwn(category, num)) {
      ++rec->count;
      return rec->names.front();
    }
    if (XObjResource *rec = top->added->lookupOwn(category, num)) {
      ++rec->count;
      return rec->names.front();
    }
  }
  // Found under the key, or by number in an enclosing stream: this
  // stream's resources get the entry under that name.
  const char *catName = xobjResCategoryName(category);
  // From the current stream outwards, so that the nearest definition wins. In each one the number
  // is tried before the key.
  for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
    XObjResources *res = (*it)->resources.get();
    std::string name;
    Object value;
    if (num > 0) {
      if (XObjResource *rec = res->lookupOwn(category, num)) {
        ++rec->count;
        name = rec->names.front();
        // The raw value is kept, since the current stream may need an entry of its own with the
        // same reference.
        rec->value.copy(&value);
      }
    }
    if (name.empty() && !key.empty()) {
      Object cat;
      if (res->getDict()->isDict() && res->getDict()->dictLookup(catName, &cat)->isDict() &&
          !cat.dictLookupNF(key.c_str(), &value)->isNull() && !value.isNone()) {
        const int n = xobjScanRefNum(value);
        // The key exists here but stands for another object. If "F1" is wanted as object 12 and
        // this dictionary's F1 is object 7, the search goes on outwards rather than take the wrong
        // one.
        if (num > 0 && n > 0 && n != num) continue;
        // Only an indirect entry can have a record to count; a direct value is used by its name
        // alone.
        if (XObjResource *rec = n > 0 ? res->lookupOwn(category, n) : nullptr) ++rec->count;
        name = key;
      }
    }
    if (name.empty()) continue;
    if (it != streams.rbegin()) {
      // The name already stands for something in this stream's dictionary. Adding it would make
      // two things share one name, so the search is given up with an empty result, unless an added
      // entry of this category has the name.
      if (top->resources->nameTaken(name.c_str(), nullptr, true) && !top->added->lookup(category, name.c_str())) {
        return "";
      }
      if (!top->added->lookup(category, name.c_str())) top->added->add(category, name.c_str(), &value)->count = 1;
    }
    return name;
  }
  return "";
}

// A space follows every component, so that an operator or a pattern name can come right after.
void XObjScanOutputDev::writeComps(const GfxColor *color, int n) {
  for (int i = 0; i < n && i < gfxColorMaxComps; ++i) {
    putNum(out, colToDbl(color->c[i]));
    out->PutChar(' ');
  }
}

// Writes a space together with its colour, except for pattern spaces, whose colour needs the
// pattern's name and is left to colorState. False means no name was found, and then nothing has
// been written.
bool XObjScanOutputDev::writeColorSpace(GfxColorSpace *cs, const GfxColor *color, bool fill, const std::string &key) {
  const int num = csNum(cs);
  const GfxColorSpaceMode mode = cs->getMode();
  const int n = cs->getNComps();
  // The device operators set space and colour in one, for example "1 0 0 rg". A space with an
  // object number is written by its resource name even when its mode is a device one.
  if (num == 0 && (mode == csDeviceGray || mode == csDeviceRGB || mode == csDeviceCMYK)) {
    for (int i = 0; i < n; ++i) {
      if (i) out->PutChar(' ');
      putNum(out, colToDbl(color->c[i]));
    }
    const char *ops[3][2] = {{" g\n", " G\n"}, {" rg\n", " RG\n"}, {" k\n", " K\n"}};
    const int k = mode == csDeviceGray ? 0 : mode == csDeviceRGB ? 1 : 2;
    out->PutStr(ops[k][fill ? 0 : 1]);
    return true;
  }
  if (num == 0 && mode == csPattern && key.empty()) {
    out->PutStr(fill ? "/Pattern cs\n" : "/Pattern CS\n");
    return true;
  }
  const std::string name = resourceName(xresColorSpace, num, key);
  if (name.empty()) return false;
  WriteNameString2Buffer(name.c_str(), out);
  out->PutStr(fill ? " cs\n" : " CS\n");
  if (mode != csPattern) {
    writeComps(color, n);
    out->PutStr(fill ? "scn\n" : "SCN\n");
  }
  return true;
}

// Brings the written fill or stroke colour up to that of the page: first the space, then the
// pattern or the components. outState records what the output has in force, so nothing is written
// when they agree.
void XObjScanOutputDev::colorState(GfxState *state, bool fill) {
  GfxColorSpace *cs = fill ? state->getFillColorSpace() : state->getStrokeColorSpace();
  if (!cs) return;
  GfxColorSpace *written = fill ? outState->getFillColorSpace() : outState->getStrokeColorSpace();
  const GfxColor *color = fill ? state->getFillColor() : state->getStrokeColor();
  const Selection sel = selections.empty() ? Selection() : selections.back();
  const bool changed = !sameColorSpace(cs, written);
  if (changed) {
    // What could not be written is not recorded either, so that the next
    // object that needs it tries again.
    if (!writeColorSpace(cs, color, fill, fill ? sel.fillCS : sel.strokeCS)) return;
    if (fill) {
      // outState gets a reference of its own, as its life is separate from that of the page's
      // state.
      outState->setFillColorSpace(newRef(cs));
      outState->setFillColor(color);
      if (cs->getMode() != csPattern) outState->setFillPattern(nullptr);
    } else {
      outState->setStrokeColorSpace(newRef(cs));
      outState->setStrokeColor(color);
      if (cs->getMode() != csPattern) outState->setStrokePattern(nullptr);
    }
  }
  if (cs->getMode() == csPattern) {
    GfxPattern *pat = fill ? state->getFillPattern() : state->getStrokePattern();
    GfxPattern *wpat = fill ? outState->getFillPattern() : outState->getStrokePattern();
    if (!pat) return;
    // Type 1 is a tiling pattern, and paint type 2 one that has no colours of its own and takes
    // the components given with it.
    const bool uncoloured = pat->getType() == 1 && ((GfxTilingPattern *)pat)->getPaintType() == 2;
    GfxColor *wcolor = fill ? outState->getFillColor() : outState->getStrokeColor();
    // An uncoloured pattern's colour is in the underlying space.
    GfxColorSpace *under = ((GfxPatternColorSpace *)cs)->getUnder();
    const int n = under ? under->getNComps() : 0;
    // For a pattern with its own colours the components do not count; for an uncoloured one a
    // change of colour alone means writing it again.
    if (!changed && pat == wpat && (!uncoloured || sameComps(color, wcolor, n))) return;
    XObjResources *res = streams.back()->resources.get();
    std::string name;
    if (XObjResource *rec = res->countPattern(xref, pat->getRef())) {
      name = rec->names.front();
      // The record may come from an enclosing stream, whose names this stream's dictionary does
      // not hold. resourceName then adds the entry here and gives the name to use.
      if (res->lookupOwn(xresPattern, pat->getRef().num) == nullptr)
        name = resourceName(xresPattern, pat->getRef().num, "");
    } else {
      name = resourceName(xresPattern, pat->getRef().num, fill ? sel.fillPat : sel.strokePat);
    }
    // Left before any component is written, so no stray operands remain. The pattern is not
    // recorded, and the next object that needs it tries again.
    if (name.empty()) return;
    if (uncoloured) {
      writeComps(color, n);
      if (fill) {
        outState->setFillColor(color);
      } else {
        outState->setStrokeColor(color);
      }
    }
    WriteNameString2Buffer(name.c_str(), out);
    out->PutStr(fill ? " scn\n" : " SCN\n");
    if (fill) {
      outState->setFillPattern(newRef(pat));
    } else {
      outState->setStrokePattern(newRef(pat));
    }
    return;
  }
  // When the space was just written, its colour went out with it. Otherwise "scn" is enough even
  // after a device operator, since "rg" has also made its space the current one: red to green is
  // then "0 1 0 scn".
  if (!changed) {
    const int n = cs->getNComps();
    const GfxColor *wcolor = fill ? outState->getFillColor() : outState->getStrokeColor();
    if (sameComps(color, wcolor, n)) return;
    writeComps(color, n);
    out->PutStr(fill ? "scn\n" : "SCN\n");
    if (fill) {
      outState->setFillColor(color);
    } else {
      outState->setStrokeColor(color);
    }
  }
}

// Writes what a fill depends on and differs from the written state. Line settings are left alone
// until something is stroked. It has to run before the path is begun.
void XObjScanOutputDev::setFillState(GfxState *state) {
  setExtGState(state);
  if (state->getFlatness() != outState->getFlatness()) {
    out->Printf("%d i\n", state->getFlatness());
    outState->setFlatness(state->getFlatness());
  }
  colorState(state, true);
}

void XObjScanOutputDev::setStrokeState(GfxState *state) {
  setExtGState(state);
  if (state->getFlatness() != outState->getFlatness()) {
    out->Printf("%d i\n", state->getFlatness());
    outState->setFlatness(state->getFlatness());
  }
  if (state->getLineJoin() != outState->getLineJoin()) {
    out->Printf("%d j\n", state->getLineJoin());
    outState->setLineJoin(state->getLineJoin());
  }
  // The miter limit has an effect only with join 0, so a change made under another join waits
  // until a mitred line is stroked.
  if (state->getLineJoin() == 0 && state->getMiterLimit() != outState->getMiterLimit()) {
    putNum(out, state->getMiterLimit());
    out->PutStr(" M\n");
    outState->setMiterLimit(state->getMiterLimit());
  }
  if (state->getLineCap() != outState->getLineCap()) {
    out->Printf("%d J\n", state->getLineCap());
    outState->setLineCap(state->getLineCap());
  }
  if (state->getLineWidth() != outState->getLineWidth()) {
    putNum(out, state->getLineWidth());
    out->PutStr(" w\n");
    outState->setLineWidth(state->getLineWidth());
  }
  double *dash, *wdash;
  int len, wlen;
  double phase, wphase;
  state->getLineDash(&dash, &len, &phase);
  outState->getLineDash(&wdash, &wlen, &wphase);
  if (len > 0) {
    // Length, phase and every element are compared; a pattern of 3 on, 2 off and phase 1 is
    // written as "[3 2] 1 d".
    bool differs = wlen != len || wphase != phase;
    for (int i = 0; !differs && i < len; ++i) differs = dash[i] != wdash[i];
    if (differs) {
      out->PutChar('[');
      for (int i = 0; i < len; ++i) {
        if (i) out->PutChar(' ');
        putNum(out, dash[i]);
      }
      if (phase != 0) {
        out->PutStr("] ");
        putNum(out, phase);
        out->PutStr(" d\n");
      } else {
        out->PutStr("] 0 d\n");
      }
      // The array belongs to the page's state, so outState is given a copy instead of the same
      // pointer.
      auto *copy = (double *)gmallocn(len, sizeof(double));
      memcpy(copy, dash, len * sizeof(double));
      outState->setLineDash(copy, len, phase);
    }
  } else if (wlen > 0) {
    out->PutStr("[] 0 d\n");
    outState->setLineDash(nullptr, 0, 0);
  }
  colorState(state, false);
}

// Gathers all differing parameters that need an ExtGState into one dictionary and writes a single
// "gs" for them. outState is updated along the way, and without a difference no operator is
// written. Equal changes within one stream share one dictionary, found by the text in key.
void XObjScanOutputDev::setExtGState(GfxState *state) {
  Object d;
  d.initDict((XRef *)nullptr);
  std::string key;
  Object v;
  // Every entry goes into the dictionary and the key together. Opacity 0.5 after a change to
  // Multiply gives "BM=Multiply;ca=0.500000;". An entry put into d without its text would let two
  // different dictionaries pass for the same one.
  auto add = [&](const char *k, Object *val, const std::string &text) {
    d.dictSet(k, val);
    key += k;
    key += '=';
    key += text;
    key += ';';
  };
  if (state->getBlendMode() != outState->getBlendMode()) {
    int m = (int)state->getBlendMode();
    // A mode outside the table falls back to Normal, and outState records that fallback, as it is
    // what the output has.
    if (m < 0 || m >= 16) m = 0;
    add("BM", v.initName(blendNames[m]), blendNames[m]);
    outState->setBlendMode((GfxBlendMode)m);
  }
  if (state->getFillOpacity() != outState->getFillOpacity()) {
    add("ca", v.initReal(state->getFillOpacity()), std::to_string(state->getFillOpacity()));
    outState->setFillOpacity(state->getFillOpacity());
  }
  if (state->getStrokeOpacity() != outState->getStrokeOpacity()) {
    add("CA", v.initReal(state->getStrokeOpacity()), std::to_string(state->getStrokeOpacity()));
    outState->setStrokeOpacity(state->getStrokeOpacity());
  }
  // Both flags go out when either differs, because in PDF an OP without an op sets the fill
  // overprint as well.
  if (state->getFillOverprint() != outState->getFillOverprint() ||
      state->getStrokeOverprint() != outState->getStrokeOverprint()) {
    add("op", v.initBool(state->getFillOverprint() != 0), std::to_string(state->getFillOverprint()));
    add("OP", v.initBool(state->getStrokeOverprint() != 0), std::to_string(state->getStrokeOverprint()));
    outState->setFillOverprint(state->getFillOverprint());
    outState->setStrokeOverprint(state->getStrokeOverprint());
  }
  if (state->getOverprintMode() != outState->getOverprintMode()) {
    add("OPM", v.initInt(state->getOverprintMode()), std::to_string(state->getOverprintMode()));
    outState->setOverprintMode(state->getOverprintMode());
  }
  if (state->getStrokeAdjust() != outState->getStrokeAdjust()) {
    add("SA", v.initBool(state->getStrokeAdjust() != 0), std::to_string(state->getStrokeAdjust()));
    outState->setStrokeAdjust(state->getStrokeAdjust());
  }
  const RefPtr<Function> *tr = state->getTransfer(), *wtr = outState->getTransfer();
  bool trDiffers = false;
  for (int i = 0; i < 4; ++i) {
    // Functions are compared by presence and object number, not by what they compute.
    trDiffers = trDiffers || (tr[i] != nullptr) != (wtr[i] != nullptr) || funcNum(tr[i]) != funcNum(wtr[i]);
  }
  if (trDiffers) {
    int count = 0;
    for (int i = 0; i < 4; ++i) count += tr[i] != nullptr;
    std::string text;
    // A function in the first place alone stands for all components and is written as one
    // reference instead of an array.
    if (count == 1 && tr[0] && funcNum(tr[0]) > 0 && tr[0]->getType() >= 0) {
      v.initRef(tr[0]->getCacheRef().num, tr[0]->getCacheRef().gen);
      text = std::to_string(funcNum(tr[0]));
      add("TR", &v, text);
    } else if (count == 4) {
      // Four functions become an array of references. One without an object number, or with a
      // negative type, is written as the name Identity, "I" in the key.
      Object arr, e;
      arr.initArray(nullptr);
      for (int i = 0; i < 4; ++i) {
        if (funcNum(tr[i]) > 0 && tr[i]->getType() >= 0) {
          arr.arrayAdd(e.initRef(tr[i]->getCacheRef().num, tr[i]->getCacheRef().gen));
          text += std::to_string(funcNum(tr[i])) + ",";
        } else {
          arr.arrayAdd(e.initName("Identity"));
          text += "I,";
        }
      }
      add("TR", &arr, text);
    } else {
      // Covers the remaining cases, above all no function at all: going back to the default has to
      // be written, or the last transfer function would stay in force.
      add("TR2", v.initName("Default"), "Default");
    }
    Function *funcs[4];
    for (int i = 0; i < 4; ++i) funcs[i] = newRef(tr[i].get());
    outState->setTransfer(funcs);
  }
  GfxSoftMask *sm = state->getSoftMask(), *wsm = outState->getSoftMask();
  const int smNum = sm ? sm->getRef().num : 0, wsmNum = wsm ? wsm->getRef().num : 0;
  // Soft masks count as the same when both are absent or their object numbers agree.
  if ((sm != nullptr) != (wsm != nullptr) || smNum != wsmNum) {
    if (!sm) {
      // The end of a mask must be written as None, since leaving SMask out of the dictionary keeps
      // the old mask in force.
      add("SMask", v.initName("None"), "None");
      outState->setSoftMask(nullptr);
    } else if (smNum > 0) {
      add("SMask", v.initRef(smNum, sm->getRef().gen), std::to_string(smNum));
      outState->setSoftMask(newRef(sm));
      Object ref, smDict, g;
      ref.initRef(smNum, sm->getRef().gen);
      if (ref.fetch(xref, &smDict)->isDict()) {
        smDict.dictLookupNF("G", &g);
        Object gs;
        if (g.fetch(xref, &gs)->isStream()) {
          // The mask's group is not run here, so nothing else at this point counts its fonts and
          // images. Marking them as used keeps them from being pruned while the mask still draws
          // with them.
          streams.back()->resources->CountResources(xref, &gs, xobjScanRef(g));
        }
      }
    }
  }
  if (key.empty()) return;
  XObjStreamInfo *top = streams.back().get();
  auto found = top->gsByKey.find(key);
  std::string name;
  // The same change was written before in this stream, so its dictionary is used again and its
  // record counted once more.
  if (found != top->gsByKey.end()) {
    name = found->second;
    if (XObjResource *rec = top->added->lookup(xresExtGState, name.c_str())) ++rec->count;
  } else {
    XPDObj *rec = writer->NewObject();
    if (!rec) return;
    Object typeName;
    d.dictSet("Type", typeName.initName("ExtGState"));
    rec->SetObj(&d);
    // The object number makes the name, for example "GS57" for object 57, and newResourceName
    // changes it if it is taken.
    name = newResourceName("GS", rec->GetNum());
    Object ptr;
    ptr.initPtr(rec);
    top->added->add(xresExtGState, name.c_str(), &ptr)->count = 1;
    top->gsByKey[key] = name;
  }
  WriteNameString2Buffer(name.c_str(), out);
  out->PutStr(" gs\n");
}

std::string XObjScanOutputDev::newResourceName(const char *prefix, int num) {
  XObjStreamInfo *top = streams.back().get();
  const std::string base = prefix + std::to_string(num);
  std::string name = base;
  // Names along the whole chain of streams and among the added entries are avoided, so the new
  // entry hides none of them. If "GS57" is taken, "GS57_1" is tried, then "GS57_2".
  for (int k = 1; top->resources->nameTaken(name.c_str(), top->added.get()); ++k) {
    name = base + "_" + std::to_string(k);
  }
  return name;
}

//------------------------------------------------------------------------
// Text
//------------------------------------------------------------------------

int XObjScanOutputDev::opBeginText(GfxState *, Object *, int) {
  // No BT is written yet: startTextRun does that with the first visible text, so a text object
  // whose text is all removed leaves nothing behind.
  inText = 1;
  textOpen = 0;
  // BT sets the text matrix and line position back to their start values, so the written state
  // must do the same. Otherwise the first run would be placed from the end of the previous text
  // object.
  outState->setTextMat(1, 0, 0, 1, 0, 0);
  outState->setLinePos(0, 0);
  outState->setLineShift(0, 0);
  return 1;
}

int XObjScanOutputDev::opEndText(GfxState *, Object *, int) {
  // ET is written only if a run has opened the text object; alone it would be out of balance.
  if (textOpen) {
    out->PutStr("ET\n");
    countDrawn();
    // Render modes 4 to 7 add the glyphs to the clip, which takes effect at ET and outlasts the
    // text object. The block is therefore marked as changing the state.
    if (outState->getRender() >= 4 && !streams.back()->blocks.empty()) {
      streams.back()->blocks.back().stateChanged = 1;
    }
  }
  inText = textOpen = 0;
  return 1;
}

// Writes a piece of a string operand. open and close are separate so that drawString can put a run
// together from several characters between one pair of delimiters.
void XObjScanOutputDev::PutString2Buffer(XBuffer *buf, const char *s, int len, int hex, int open, int close) {
  if (hex) {
    if (open) buf->PutChar('<');
    for (int i = 0; i < len; ++i) buf->Printf("%02X", (unsigned char)s[i]);
    if (close) buf->PutChar('>');
    return;
  }
  if (open) buf->PutChar('(');
  for (int i = 0; i < len; ++i) {
    const unsigned char c = (unsigned char)s[i];
    // strchr also matches the terminating zero, so a zero byte would seem to need an escape; the
    // test for c != 0 below rules that out.
    const char *esc = strchr("\n\r\t\b\f", c);
    if (c >= 128) {
      // Bytes from 128 up are written as three octal digits, 0xE9 as \351. A fixed length keeps a
      // following digit from being read as part of the code.
      buf->Printf("\\%03o", c);
    } else if (c != 0 && esc) {
      buf->PutChar('\\');
      // The two strings run in parallel: the place of the character in the first gives the letter
      // of its escape in the second.
      buf->PutChar((unsigned char)"nrtbf"[esc - "\n\r\t\b\f"]);
    } else if (c == '(' || c == ')' || c == '\\') {
      buf->PutChar('\\');
      buf->PutChar(c);
    } else {
      buf->PutChar(c);
    }
  }
  if (close) buf->PutChar(')');
}

// Prepares the output for text at (x, y): colours and state, BT if still needed, text parameters
// that differ, the font, and a move to the position. The caller must write the string directly
// after it.
void XObjScanOutputDev::startTextRun(GfxState *state, GfxFont *font, double x, double y) {
  const int render = state->getRender();
  // Modes 0, 2, 4 and 6 fill and 1, 2, 5 and 6 stroke. Modes 3 and 7 do neither and need no
  // colour, which is why setExtGState is called once more below; after the others it finds no
  // difference.
  if (render == 0 || render == 2 || render == 4 || render == 6) setFillState(state);
  if (render == 1 || render == 2 || render == 5 || render == 6) setStrokeState(state);
  setExtGState(state);
  if (!textOpen) {
    out->PutStr("BT\n");
    textOpen = 1;
  }
  const double *tm = state->getTextMat(), *wtm = outState->getTextMat();
  if (memcmp(tm, wtm, 6 * sizeof(double)) != 0) {
    for (int i = 0; i < 6; ++i) {
      putNum(out, tm[i]);
      out->PutChar(' ');
    }
    out->PutStr("Tm\n");
    outState->setTextMat(tm[0], tm[1], tm[2], tm[3], tm[4], tm[5]);
    // Tm also moves the start of the line to the matrix's origin, so the offsets below are
    // measured from 0, 0 again.
    outState->setLinePos(0, 0);
    outState->setLineShift(0, 0);
  }
  // Writes one number with its operator if it differs, and records it through set. Operators and
  // records stay in step this way.
  auto num = [&](double now, double was, const char *op, auto set) {
    if (now == was) return;
    putNum(out, now);
    out->PutStr(op);
    set(now);
  };
  num(state->getCharSpace(), outState->getCharSpace(), " Tc\n", [&](double v) { outState->setCharSpace(v); });
  num(state->getWordSpace(), outState->getWordSpace(), " Tw\n", [&](double v) { outState->setWordSpace(v); });
  if (state->getHorizScaling() != outState->getHorizScaling()) {
    // The scaling keeps its decimals ("99.9 Tz").
    putNum(out, state->getHorizScaling() * 100);
    out->PutStr(" Tz\n");
    outState->setHorizScaling(state->getHorizScaling());
  }
  num(state->getLeading(), outState->getLeading(), " TL\n", [&](double v) { outState->setLeading(v); });
  num(state->getRise(), outState->getRise(), " Ts\n", [&](double v) { outState->setRise(v); });
  if (state->getRender() != outState->getRender()) {
    out->Printf("%d Tr\n", state->getRender());
    outState->setRender(state->getRender());
  }
  if (font != outState->getFont() || state->getFontSize() != outState->getFontSize()) {
    XObjResource *rec = streams.back()->resources->countFont(font, xref);
    std::string name;
    // A record found in an enclosing stream is not enough, as its name must exist in this stream's
    // resources. resourceName then adds it or falls back to the font's tag.
    if (rec && streams.back()->resources->lookupOwn(xresFont, font->getRef().num)) {
      name = rec->names.front();
    } else {
      name = resourceName(xresFont, font->getRef().num, font->getTag() ? font->getTag()->getCString() : "");
    }
    if (!name.empty()) {
      WriteNameString2Buffer(name.c_str(), out);
      out->PutChar(' ');
      putNum(out, state->getFontSize());
      out->PutStr(" Tf\n");
      outState->setFont(font, state->getFontSize());
    }
  }
  // Moves are written as exactly as they were computed: glyphs a rounding
  // shifts may fall on other pixels.
  const double dx = x - (outState->getLineX() + outState->getLineShiftX());
  const double dy = y - (outState->getLineY() + outState->getLineShiftY());
  putNum(out, dx);
  out->PutChar(' ');
  putNum(out, dy);
  out->PutStr(" Td ");
  // The new start of the line is recorded and the advance of the glyphs deliberately is not, as
  // the next Td does not start from it.
  outState->setLinePos(outState->getLineX() + dx, outState->getLineY() + dy);
  outState->setLineShift(0, 0);
}

// Tells whether every character of a Tj or TJ operand is visible, so that opShowText may write it
// in one piece. Nothing is written and charPos is put back. Without a font, or with an array
// element that is neither string nor number, the answer is false.
bool XObjScanOutputDev::wholeTextVisible(GfxState *state, Object &operand) {
  GfxFont *font = state->getFont();
  if (!font) return false;
  const bool vertical = font->getWMode() == 1;
  double x = state->getLineX() + state->getLineShiftX(), y = state->getLineY() + state->getLineShiftY();
  // The characters are looked at as drawString will: at their positions
  // in the stream (which the removal lists count by).
  const int savedPos = charPos;
  bool visible = true;
  auto walk = [&](GString *s) {
    walkStringFrom(state, s, &x, &y, [&](const char *, int, bool v, double, double) { visible = visible && v; });
  };
  if (operand.isString()) {
    walk(operand.getString());
  } else {
    for (int i = 0; visible && i < operand.arrayGetLength(); ++i) {
      Object e;
      if (operand.arrayGet(i, &e)->isString()) {
        walk(e.getString());
      } else if (e.isNum()) {
        // TJ numbers are thousandths of the font size, taken off the position. At size 12, -250
        // gives a shift of 3 forwards; the horizontal scaling applies to horizontal writing only.
        const double shift = -e.getNum() * 0.001 * state->getFontSize();
        if (vertical) {
          y += shift;
        } else {
          x += shift * state->getHorizScaling();
        }
      } else {
        visible = false;
      }
    }
  }
  charPos = savedPos;
  return visible;
}

int XObjScanOutputDev::opShowText(GfxState *state, Object *args, int numArgs) {
  GfxFont *font = state->getFont();
  // If any character is hidden nothing is written here, and drawString writes the visible parts as
  // separate runs. The operator counts as dealt with in both cases.
  if (!font || numArgs != 1 || !(args[0].isString() || args[0].isArray()) || !wholeTextVisible(state, args[0]))
    return 1;
  startTextRun(state, font, state->getLineX() + state->getLineShiftX(), state->getLineY() + state->getLineShiftY());
  // Strings as the runs write them; the spacing numbers as they were read.
  const bool hex = font->isCIDFont();
  auto putString = [&](GString *str) { PutString2Buffer(out, str->getCString(), str->getLength(), hex, 1, 1); };
  if (args[0].isString()) {
    putString(args[0].getString());
    out->PutStr("Tj\n");
  } else {
    out->PutChar('[');
    // Numbers need a space between them, while a string brings its own delimiters: "[(A)-20
    // 30(B)]TJ". wholeTextVisible has already made sure that the array holds nothing but strings
    // and numbers.
    bool afterNumber = false;
    for (int i = 0; i < args[0].arrayGetLength(); ++i) {
      Object e;
      if (args[0].arrayGet(i, &e)->isString()) {
        putString(e.getString());
        afterNumber = false;
      } else {
        if (afterNumber) out->PutChar(' ');
        putNum(out, e.getNum());
        afterNumber = true;
      }
    }
    out->PutStr("]TJ\n");
  }
  countDrawn();
  // Tells drawString that the strings are in the output already.
  copyingText = true;
  return 1;
}

// Writes the visible characters of a string as one or more runs, cut wherever a hidden one stands
// between them. For "ABCD" with B and C hidden, A and D become two Tj, and the move before D
// leaves its place unchanged.
void XObjScanOutputDev::drawString(GfxState *state, GString *s) {
  GfxFont *font = state->getFont();
  if (!font) return;
  if (skipDepth >= 1 || !outputOn || !out) {
    // Text that is not written still counts its font as used in this stream.
    if (!streams.empty()) streams.back()->resources->countFont(font, xref);
    // The position moves on even for skipped text, as the removal lists count characters by their
    // place in the stream.
    charPos += s->getLength();
    return;
  }
  const bool hex = font->isCIDFont();
  if (copyingText) {
    // Written whole already: only what the marks count.
    walkString(state, s, [&](const char *, int, bool, double, double) {
      if (!streams.back()->marks.empty() && streams.back()->marks.back().kind == 1)
        ++streams.back()->marks.back().keptChars;
    });
    return;
  }
  bool runOpen = false;
  auto closeRun = [&]() {
    out->PutStr(hex ? ">Tj\n" : ")Tj\n");
    countDrawn();
    runOpen = false;
  };
  walkString(state, s, [&](const char *bytes, int n, bool visible, double x, double y) {
    XObjMarkedContent *m = streams.back()->marks.empty() ? nullptr : &streams.back()->marks.back();
    if (!visible) {
      // The run ends before the gap. The next visible character starts a new one at its own
      // position, so removed text does not pull the rest together.
      if (runOpen) closeRun();
      if (m && m->kind == 1) ++m->removedChars;
      return;
    }
    if (!runOpen) {
      startTextRun(state, font, x, y);
      out->PutChar(hex ? '<' : '(');
      runOpen = true;
    }
    // No delimiters here: the opening one was put with the run, and closeRun adds the closing one.
    PutString2Buffer(out, bytes, n, hex, 0, 0);
    if (m && m->kind == 1) ++m->keptChars;
  });
  if (runOpen) closeRun();
}

//------------------------------------------------------------------------
// Inline images
//------------------------------------------------------------------------

std::vector<CQuadrilateral> XObjScanOutputDev::punchList(GfxState *state) {
  std::vector<CQuadrilateral> list;
  double inv[6];
  // A matrix that cannot be inverted gives no way back from the page to the image, so the list
  // stays empty, as it does in text-only mode or without areas.
  if (textOnly || devExclusionBoxes.empty() || !GetICTM(state->getCTM(), inv)) return list;
  double unit[4] = {0, 0, 1, 1}, box[4];
  UserToImageBox(state->getCTM(), unit, box);
  const CPDFRect unitRect{0, 0, 1, 1};
  for (const CQuadrilateral &q : devExclusionBoxes) {
    // A quick test against the image's box on the device, which spares the mapping for areas that
    // lie well away.
    if (q.bbMax.x < box[0] || q.bbMin.x > box[2] || q.bbMax.y < box[1] || q.bbMin.y > box[3]) continue;
    CQuadrilateral img;
    // The area is brought into the image's own unit square, so a rotated or skewed image gets a
    // quadrilateral that matches its pixels.
    UserToImageQuad(inv, q, &img);
    if (img.Intersect(&unitRect) || img.Contains(&unitRect)) list.push_back(img);
  }
  return list;
}

namespace {

// Sample s of a packed row set to v (bits bits each).
void setSample(unsigned char *row, long long s, int bits, int v) {
  if (bits == 8) {
    row[s] = (unsigned char)v;
  } else if (bits == 16) {
    // v is the sample's high byte, and repeating it fills the range: 255 becomes 0xFFFF and 0
    // stays 0.
    row[2 * s] = row[2 * s + 1] = (unsigned char)v;
  } else {
    // Bit by bit: a sample of 3, 5, 6 or 7 bits may straddle two bytes.
    for (int k = 0; k < bits; ++k) {
      // Samples are packed from the highest bit down. With 4 bits, sample 3 covers bits 12 to 15,
      // the low half of the second byte.
      const long long bit = s * bits + k;
      const int on = (v >> (bits - 1 - k)) & 1, shift = 7 - (int)(bit % 8);
      unsigned char &b = row[bit / 8];
      b = (unsigned char)((b & ~(1 << shift)) | (on << shift));
    }
  }
}

} // namespace

// Reads the decoded samples, sets those inside the punched areas to blank and puts the whole block
// into the output. On false no sample has been written, and the caller takes back the image header
// it has already put out.
bool XObjScanOutputDev::putImageSamples(Object *str, int width, int height, int bits, int comps, int blank,
                                        const std::vector<CQuadrilateral> &punch) {
  const int bpp = bits * comps;
  // Rows are padded to full bytes: 10 pixels of three 1-bit components are 30 bits and take 4
  // bytes.
  const long long rowBytes = ((long long)width * bpp + 7) / 8;
  // Dividing the limit by the height avoids a product that could overflow. The test of height
  // stands before it, so there is no division by zero.
  if (rowBytes <= 0 || height <= 0 || rowBytes > maxInlineImageBytes / height) {
    error(errSyntaxError, -1, "Inline image too large to rewrite");
    return false;
  }
  // The samples are read whole first: an image whose data ends early is
  // left out rather than written shorter than its size says.
  std::vector<unsigned char> data((size_t)(rowBytes * height));
  str->streamReset();
  size_t got = 0;
  for (; got < data.size(); ++got) {
    const int c = str->streamGetChar();
    if (c == EOF) break;
    data[got] = (unsigned char)c;
  }
  str->streamClose();
  if (got < data.size()) {
    error(errSyntaxError, -1, "Inline image data too short");
    return false;
  }
  std::vector<TriangleRasterizer> tris;
  for (const CQuadrilateral &q : punch) {
    int px[4], py[4];
    for (int i = 0; i < 4; ++i) {
      // The limits keep far-off corners within the range of int, while corners near the image are
      // unaffected.
      px[i] = (int)std::max(-1e6, std::min(1e6, q.pts[i].x * width + 0.5));
      // The unit square has its origin at the bottom and the samples start with the top row, so y
      // is turned over: 0.75 in an image of 100 rows gives row 25.
      py[i] = (int)std::max(-1e6, std::min(1e6, (1 - q.pts[i].y) * height + 0.5));
    }
    // The quadrilateral is split along the diagonal from corner 0 to corner 2, and both triangles
    // together cover it.
    tris.emplace_back(px[0], py[0], px[1], py[1], px[2], py[2]);
    tris.emplace_back(px[2], py[2], px[3], py[3], px[0], py[0]);
  }
  for (int y = 0; y < height && !tris.empty(); ++y) {
    unsigned char *row = data.data() + (size_t)(rowBytes * y);
    for (const TriangleRasterizer &t : tris) {
      int a, b;
      if (!t.getScanline(y, &a, &b)) continue;
      // The scanline's end counts as inside, hence b + 1, and both ends are held to the row. For a
      // width of 10, a span from -3 to 4 blanks pixels 0 to 4; one wholly outside gives an empty
      // loop.
      const long long from = std::max(0, std::min(width, a)), to = std::max(0, std::min(width, b + 1));
      for (long long s = from * comps; s < to * comps; ++s) setSample(row, s, bits, blank);
    }
  }
  out->PutData(data.data(), (unsigned int)data.size());
  return true;
}

void XObjScanOutputDev::drawImageMask(GfxState *state, Object *str, int width, int height, int invert, int) {
  // Visibility is tested here because drawImage tests it only for images with a colour map. The
  // data of a hidden mask still has to be skipped.
  if (skipDepth >= 1 || !outputOn || !out || !isBoxVisible(0, 0, 1, 1, scanBoxImage, nullptr, state, nullptr)) {
    scanSkipImageData(str, width, height, 1);
    return;
  }
  // drawImage has no parameter for the inversion, so it is handed over in this member and reset
  // afterwards, before a further image is drawn.
  maskInverted = invert != 0;
  drawImage(state, str, width, height, nullptr, nullptr, 1);
  maskInverted = false;
}

void XObjScanOutputDev::drawImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap,
                                  int *, int) {
  const int bpp = colorMap ? colorMap->getNumPixelComps() * colorMap->getBits() : 1;
  // Without a colour map this is a stencil, which drawImageMask has already tested.
  if (colorMap &&
      (skipDepth >= 1 || !outputOn || !out || !isBoxVisible(0, 0, 1, 1, scanBoxImage, nullptr, state, nullptr))) {
    scanSkipImageData(str, width, height, bpp);
    return;
  }
  if (!str || !str->isStream() || width <= 0 || height <= 0) return;
  const std::vector<CQuadrilateral> punch = punchList(state);
  // Written after the state it needs, but only once its samples are known
  // to be whole.
  const unsigned int start = out->GetLength();
  // A stencil is painted in the fill colour and needs it written; a colour image brings its own
  // colours and needs just the graphics state parameters.
  if (colorMap) {
    setExtGState(state);
  } else {
    setFillState(state);
  }
  const unsigned int head = out->GetLength();
  out->PutStr("BI\n");
  Dict *d = str->streamGetDict();
  XPDObj serialiser;
  for (int i = 0; d && i < d->getLength(); ++i) {
    const char *k = d->getKey(i);
    // The samples go out decoded.
    if (!*k || !strcmp(k, "Filter") || !strcmp(k, "F") || !strcmp(k, "Inline") || !strcmp(k, "DecodeParms") ||
        !strcmp(k, "DP")) {
      continue;
    }
    WriteNameString2Buffer(k, out);
    Object v;
    // The value is taken without resolving references, so it is written as it stands in the
    // dictionary.
    d->getValNF(i, &v);
    serialiser.WriteObject2Buffer(out, v, true);
    out->PutChar('\n');
  }
  out->PutStr("ID\n");
  // Punched pixels show nothing: a stencil paints none, a colour image
  // shows white (CMYK: no ink).
  const int bits = colorMap ? colorMap->getBits() : 1, comps = colorMap ? colorMap->getNumPixelComps() : 1;
  // By default a stencil paints where the sample is 0 and leaves 1 alone; inverted it is the other
  // way round. The blank value is the one that paints nothing.
  int blank = maskInverted ? 0 : 1;
  if (colorMap) blank = xobjBlankSample(colorMap, 0);
  if (!putImageSamples(str, width, height, bits, comps, blank, punch)) {
    // Goes back to just before BI. The state operators written ahead of it stay, because outState
    // already records them; cutting them off as well would leave later objects without a state
    // believed to be set.
    out->Truncate(head > start ? head : start);
    return;
  }
  out->PutStr("\nEI\n");
  countDrawn();
}
