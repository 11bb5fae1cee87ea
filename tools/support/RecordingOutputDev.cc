/*
 * Turns the device calls it receives into text lines, the callback's name followed by its
 * arguments or the state values it concerns, so that the drawing of a page can be compared as
 * text. add() writes a line to the sink if one is set and otherwise keeps it in recorded, the list
 * that only(), count() and contentLines() search; lines sent to a sink are not seen by them. The
 * helpers in the unnamed namespaces give numbers, matrices, strings, colours and objects one fixed
 * spelling. Where a callback has to answer its caller, the answer comes from options or is a
 * constant.
 */
#include "RecordingOutputDev.h"

#include <cmath>
#include <cstring>

#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace zztest {

namespace {

// Writes n numbers as "[1 0 0 1 0 0]". Besides matrices of six it serves boxes of four and dash
// arrays of any length; with n = 0 it gives "[]" and does not read m.
std::string matrix(const double *m, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += RecordingOutputDev::num(m[i]);
  }
  return s + "]";
}

// String bytes as "<48690a>", so that control characters, spaces and zero bytes cannot break up a
// line. An empty string gives "<>".
std::string hex(GString *s) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "<";
  for (int i = 0; i < s->getLength(); ++i) {
    // Without the cast a byte from 0x80 up could be negative where char is signed, and the shift
    // would give a negative index into digits.
    unsigned char c = (unsigned char)s->getChar(i);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// Code points with at least four hex digits, joined by commas: 0x41 and 0x1f600 give "0041,1f600".
// No code points give "-", which keeps the field from being empty. A comma, eight digits and the
// final zero take 10 of the 16 bytes in buf.
std::string unicode(const unsigned int *u, int n) {
  std::string s;
  char buf[16];
  for (int i = 0; i < n; ++i) {
    snprintf(buf, sizeof(buf), "%s%04x", i ? "," : "", u[i]);
    s += buf;
  }
  return s.empty() ? "-" : s;
}

// Names an object without reading what it holds: a reference as "12 0 R", a null pointer as
// "none", and anything that is neither a reference nor a pointer object by its type name alone.
// Two different direct streams therefore look the same.
std::string objText(Object *o) {
  if (!o) return "none";
  if (o->isRef()) return std::to_string(o->getRefNum()) + " " + std::to_string(o->getRefGen()) + " R";
  if (o->isPtr()) return "xpdobj " + std::to_string(o->getPtrNum());
  return o->getTypeName();
}

std::string csName(GfxColorSpace *cs) { return cs ? GfxColorSpace::getColorSpaceModeName(cs->getMode()) : "none"; }

// The components of a colour in a space; a Pattern space shows those of
// its underlying space.
std::string color(GfxColorSpace *cs, GfxColor *c, GfxPattern *pattern) {
  GfxColorSpace *shown = cs;
  // The underlying space may be null, as for a pattern that brings its own colours. Then n is 0
  // and only the pattern is shown.
  if (cs && cs->getMode() == csPattern) shown = ((GfxPatternColorSpace *)cs)->getUnder();
  std::string s;
  int n = shown ? shown->getNComps() : 0;
  // The second bound keeps the index within gfxColorMaxComps even if a space reports more
  // components.
  for (int i = 0; i < n && i < gfxColorMaxComps; ++i) {
    if (i) s += ' ';
    s += RecordingOutputDev::num(colToDbl(c->c[i]));
  }
  if (cs && cs->getMode() == csPattern) {
    // The space is needed only after components: "0.5 pattern=12" but "pattern=12" alone.
    s += s.empty() ? "" : " ";
    s += pattern ? "pattern=" + std::to_string(pattern->getRef().num) : "pattern=none";
  }
  return s;
}

std::string mapText(GfxImageColorMap *map) {
  if (!map) return "map=none";
  return "cs=" + csName(map->getColorSpace()) + " comps=" + std::to_string(map->getNumPixelComps()) +
         " bpc=" + std::to_string(map->getBits());
}

// Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, 3 pixels of 24
// bits (72 + 7) / 8 = 9. The arithmetic is in long long because width times bits can pass the
// range of int.
long long rowBytes(long long width, long long bitsPerPixel) { return (width * bitsPerPixel + 7) / 8; }

} // namespace

RecordingOutputDev::RecordingOutputDev() {}

RecordingOutputDev::RecordingOutputDev(const Options &optionsA) : options(optionsA) {}

// Writes a number with at most three decimals and no needless zeros, so that tiny rounding
// differences mostly vanish from the lines: 1.5 goes through "1.500" to "1.5", and 2 through
// "2.000" and "2." to "2". NaN and infinities are spelled out first, because printf's spelling of
// them can differ between platforms.
std::string RecordingOutputDev::num(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Rounded before printing so that small negatives become a zero the next line can catch: -0.0004
  // gives -0, which compares equal to 0 and is replaced by plain 0.
  double r = std::round(x * 1000) / 1000;
  if (r == 0) r = 0; // no "-0"
  char buf[64];
  snprintf(buf, sizeof(buf), "%.3f", r);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The loop above stops at the decimal point, so zeros of the whole part stay: "100.000" becomes
  // "100." and then "100".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Writes the path in the manner of PDF operators: "m" starts a subpath, "l" is a line, "c" a curve
// with its three points, "h" a closing. A closed triangle reads "m 0 0 l 10 0 l 0 10 l 0 0 h" if
// the path stores its closing point. An empty path gives an empty string.
std::string RecordingOutputDev::path(GfxPath *p) {
  std::string s;
  for (int i = 0; i < p->getLength(); ++i) {
    unsigned char f = p->getFlag(i);
    if (!s.empty()) s += ' ';
    if (f & gfxPathFirst) {
      s += "m ";
    } else if ((f & gfxPathCurve) && i + 2 < p->getLength()) {
      // A curve takes three points in one round. The two control points are written here and the
      // end point by the shared line below, with i moved on to it. A curve flag with fewer than
      // two points after it falls through to "l", so nothing is read past the end.
      s += "c " + num(p->getX(i)) + " " + num(p->getY(i)) + " " + num(p->getX(i + 1)) + " " + num(p->getY(i + 1)) + " ";
      i += 2;
      // The flags are read again because the end of a subpath is marked on the curve's end point,
      // not on its first control point.
      f = p->getFlag(i);
    } else {
      s += "l ";
    }
    s += num(p->getX(i)) + " " + num(p->getY(i));
    // Both flags are needed: "h" is written once, after the last point of a closed subpath.
    if ((f & gfxPathLast) && (f & gfxPathClosed)) s += " h";
  }
  return s;
}

// Every line passes through here. With a sink it is written out with a newline and not kept, so
// recorded stays as it was.
void RecordingOutputDev::add(const std::string &line) {
  if (sink) {
    fputs(line.c_str(), sink);
    fputc('\n', sink);
    return;
  }
  recorded.push_back(line);
}

namespace {

// The callback's name is what stands before the first space: "fill m 0 0" gives "fill". For a line
// without a space find returns npos, and substr then takes the whole line, as for "endPage".
std::string opName(const std::string &line) { return line.substr(0, line.find(' ')); }

bool inList(const std::string &name, const std::vector<std::string> &names) {
  for (const std::string &n : names) {
    if (n == name) return true;
  }
  return false;
}

} // namespace

// Keeps the order and the repeats of the matching lines. Names must match in full: "drawImage"
// does not select "drawImageMask".
std::vector<std::string> onlyOps(const std::vector<std::string> &lines, const std::vector<std::string> &names) {
  std::vector<std::string> out;
  for (const std::string &l : lines) {
    if (inList(opName(l), names)) out.push_back(l);
  }
  return out;
}

// Both drawImage callbacks write the same name, so image XObjects and images given as streams are
// counted together under "drawImage".
int countOps(const std::vector<std::string> &lines, const std::string &name) {
  int n = 0;
  for (const std::string &l : lines) n += opName(l) == name;
  return n;
}

std::vector<std::string> RecordingOutputDev::only(const std::vector<std::string> &names) const {
  return onlyOps(recorded, names);
}

// Gives the lines between the first "saveState" and the last "dump", leaving out both. For
// startPage, saveState, fill, dump: i = 1 and end = 4, so k = 2 keeps the fill and k = 3 stops at
// the dump. Without any saveState the result is empty.
std::vector<std::string> RecordingOutputDev::contentLines() const {
  size_t i = 0;
  while (i < recorded.size() && recorded[i] != "saveState") ++i;
  size_t end = recorded.size();
  while (end > i && recorded[end - 1] != "dump") --end;
  // No dump was found after the saveState, as when the page is still being drawn: take everything
  // up to the end.
  if (end <= i) end = recorded.size();
  std::vector<std::string> out;
  for (size_t k = i + 1; k < end && k < recorded.size(); ++k) {
    // end lies one past the dump when one was found, so the dump itself is still in range and has
    // to be dropped here.
    if (k == end - 1 && recorded[k] == "dump") break;
    out.push_back(recorded[k]);
  }
  return out;
}

int RecordingOutputDev::count(const std::string &name) const { return countOps(recorded, name); }

//------------------------------------------------------------------------

int RecordingOutputDev::checkPageSlice(Page *, double hDPI, double vDPI, int rotate, int useMediaBox, int crop,
                                       int sliceX, int sliceY, int sliceW, int sliceH, int printing, int,
                                       int (*)(void *), void *) {
  // The page pointer and the abort callback with its data are left out, as pointers would differ
  // from run to run.
  add("checkPageSlice " + num(hDPI) + " " + num(vDPI) + " " + std::to_string(rotate) + " " +
      std::to_string(useMediaBox) + " " + std::to_string(crop) + " " + std::to_string(sliceX) + " " +
      std::to_string(sliceY) + " " + std::to_string(sliceW) + " " + std::to_string(sliceH) + " " +
      std::to_string(printing));
  // A nonzero answer lets the display of the page go on; zero would stop it before any content is
  // drawn.
  return 1;
}

void RecordingOutputDev::startPage(int pageNum, GfxState *state) {
  add("startPage " + std::to_string(pageNum) + " " + num(state->getPageWidth()) + " " + num(state->getPageHeight()));
}

void RecordingOutputDev::endPage() { add("endPage"); }
void RecordingOutputDev::dump() { add("dump"); }

void RecordingOutputDev::setDefaultCTM(double *ctm) {
  // The base method still runs, so overriding this callback adds a line and takes nothing away.
  OutputDev::setDefaultCTM(ctm);
  add("setDefaultCTM " + matrix(ctm, 6));
}

void RecordingOutputDev::saveState(GfxState *) { add("saveState"); }
void RecordingOutputDev::restoreState(GfxState *) { add("restoreState"); }

void RecordingOutputDev::updateAll(GfxState *state) {
  // Recorded before the base method runs, so that lines from the single update callbacks it makes
  // come after this one.
  add("updateAll");
  OutputDev::updateAll(state);
}

// Shows both the matrix passed in and the state's full CTM at the time of the call, so a line can
// be read without multiplying up the earlier ones.
void RecordingOutputDev::updateCTM(GfxState *state, double m11, double m12, double m21, double m22, double m31,
                                   double m32) {
  double m[6] = {m11, m12, m21, m22, m31, m32};
  add("updateCTM " + matrix(m, 6) + " ctm=" + matrix(state->getCTM(), 6));
}

void RecordingOutputDev::updateLineDash(GfxState *state) {
  double *dash;
  int n;
  double phase;
  // The state hands out its dash array through the pointer; it is only read here and not freed. A
  // solid line shows as "[] 0".
  state->getLineDash(&dash, &n, &phase);
  add("updateLineDash " + matrix(dash, n) + " " + num(phase));
}

void RecordingOutputDev::updateFlatness(GfxState *state) {
  add("updateFlatness " + std::to_string(state->getFlatness()));
}
void RecordingOutputDev::updateLineJoin(GfxState *state) {
  add("updateLineJoin " + std::to_string(state->getLineJoin()));
}
void RecordingOutputDev::updateLineCap(GfxState *state) { add("updateLineCap " + std::to_string(state->getLineCap())); }
void RecordingOutputDev::updateMiterLimit(GfxState *state) { add("updateMiterLimit " + num(state->getMiterLimit())); }
void RecordingOutputDev::updateLineWidth(GfxState *state) { add("updateLineWidth " + num(state->getLineWidth())); }
void RecordingOutputDev::updateStrokeAdjust(GfxState *state) {
  add("updateStrokeAdjust " + std::to_string(state->getStrokeAdjust()));
}
void RecordingOutputDev::updateFillColorSpace(GfxState *state) {
  add("updateFillColorSpace " + csName(state->getFillColorSpace()));
}
void RecordingOutputDev::updateStrokeColorSpace(GfxState *state) {
  add("updateStrokeColorSpace " + csName(state->getStrokeColorSpace()));
}
void RecordingOutputDev::updateFillColor(GfxState *state) {
  add("updateFillColor " + color(state->getFillColorSpace(), state->getFillColor(), state->getFillPattern()));
}
void RecordingOutputDev::updateStrokeColor(GfxState *state) {
  add("updateStrokeColor " + color(state->getStrokeColorSpace(), state->getStrokeColor(), state->getStrokePattern()));
}
void RecordingOutputDev::updateBlendMode(GfxState *state) {
  // Written as the number of the enum value, so reordering that enum would change expected lines.
  add("updateBlendMode " + std::to_string(state->getBlendMode()));
}
void RecordingOutputDev::updateFillOpacity(GfxState *state) {
  add("updateFillOpacity " + num(state->getFillOpacity()));
}
void RecordingOutputDev::updateStrokeOpacity(GfxState *state) {
  add("updateStrokeOpacity " + num(state->getStrokeOpacity()));
}
void RecordingOutputDev::updateFillOverprint(GfxState *state) {
  add("updateFillOverprint " + std::to_string(state->getFillOverprint()));
}
void RecordingOutputDev::updateStrokeOverprint(GfxState *state) {
  add("updateStrokeOverprint " + std::to_string(state->getStrokeOverprint()));
}
void RecordingOutputDev::updateOverprintMode(GfxState *state) {
  add("updateOverprintMode " + std::to_string(state->getOverprintMode()));
}
// Records only how many of the four transfer functions are set, from 0 to 4, not which ones or
// what they compute.
void RecordingOutputDev::updateTransfer(GfxState *state) {
  int n = 0;
  for (int i = 0; i < 4; ++i) n += state->getTransfer()[i] != nullptr;
  add("updateTransfer " + std::to_string(n));
}

void RecordingOutputDev::updateFont(GfxState *state) {
  GfxFont *font = state->getFont();
  std::string name = "none";
  // A font without a name is shown by its tag, and a state without a font as "none".
  if (font) name = font->getName() ? font->getName()->getCString() : font->getTag()->getCString();
  add("updateFont " + name + " " + num(state->getFontSize()));
}

void RecordingOutputDev::updateTextMat(GfxState *state) { add("updateTextMat " + matrix(state->getTextMat(), 6)); }
void RecordingOutputDev::updateCharSpace(GfxState *state) { add("updateCharSpace " + num(state->getCharSpace())); }
void RecordingOutputDev::updateRender(GfxState *state) { add("updateRender " + std::to_string(state->getRender())); }
void RecordingOutputDev::updateRise(GfxState *state) { add("updateRise " + num(state->getRise())); }
void RecordingOutputDev::updateWordSpace(GfxState *state) { add("updateWordSpace " + num(state->getWordSpace())); }
void RecordingOutputDev::updateHorizScaling(GfxState *state) {
  add("updateHorizScaling " + num(state->getHorizScaling()));
}
void RecordingOutputDev::updateTextPos(GfxState *state) {
  add("updateTextPos " + num(state->getCurX()) + " " + num(state->getCurY()));
}
// Gives the shift and then the current point as the state holds it at the call.
void RecordingOutputDev::updateTextShift(GfxState *state, double shift) {
  add("updateTextShift " + num(shift) + " " + num(state->getCurX()) + " " + num(state->getCurY()));
}
void RecordingOutputDev::saveTextPos(GfxState *) { add("saveTextPos"); }
void RecordingOutputDev::restoreTextPos(GfxState *) { add("restoreTextPos"); }

// Points are written as the path stores them, with no CTM applied here; to place them on the page
// the matrix lines before are needed. The same holds for the fills and clips.
void RecordingOutputDev::stroke(GfxState *state) { add("stroke " + path(state->getPath())); }
void RecordingOutputDev::fill(GfxState *state) { add("fill " + path(state->getPath())); }
void RecordingOutputDev::eoFill(GfxState *state) { add("eoFill " + path(state->getPath())); }

void RecordingOutputDev::tilingPatternFill(GfxState *, Gfx *, Object *strRef, int paintType, GfxResources *,
                                           double *mat, double *bbox, int x0, int y0, int x1, int y1, double xStep,
                                           double yStep) {
  // The Gfx is not used to run the pattern's content, so the cell adds no lines of its own; the
  // call shows its reference, matrix, box, tile range and steps.
  add("tilingPatternFill " + objText(strRef) + " " + std::to_string(paintType) + " " + matrix(mat, 6) + " " +
      matrix(bbox, 4) + " " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
      std::to_string(y1) + " " + num(xStep) + " " + num(yStep));
}

int RecordingOutputDev::functionShadedFill(GfxState *, GfxFunctionShading *) {
  add("functionShadedFill");
  // Shared by the five shading callbacks: nonzero says that the device has painted the shading,
  // zero makes the caller paint it by simpler means, whose calls are then recorded after this
  // line.
  return options.shadedFillsPainted;
}
int RecordingOutputDev::axialShadedFill(GfxState *, GfxAxialShading *) {
  add("axialShadedFill");
  return options.shadedFillsPainted;
}
int RecordingOutputDev::radialShadedFill(GfxState *, GfxRadialShading *) {
  add("radialShadedFill");
  return options.shadedFillsPainted;
}
int RecordingOutputDev::gouraudTriangleShFill(GfxState *, GfxGouraudTriangleShading *) {
  add("gouraudTriangleShFill");
  return options.shadedFillsPainted;
}
int RecordingOutputDev::patchMeshShFill(GfxState *, GfxPatchMeshShading *) {
  add("patchMeshShFill");
  return options.shadedFillsPainted;
}

void RecordingOutputDev::clip(GfxState *state) { add("clip " + path(state->getPath())); }
void RecordingOutputDev::eoClip(GfxState *state) { add("eoClip " + path(state->getPath())); }
void RecordingOutputDev::clipToStrokePath(GfxState *state) { add("clipToStrokePath " + path(state->getPath())); }

void RecordingOutputDev::beginStringOp(GfxState *) { add("beginStringOp"); }
void RecordingOutputDev::endStringOp(GfxState *) { add("endStringOp"); }
void RecordingOutputDev::beginString(GfxState *, GString *s) { add("beginString " + hex(s)); }
void RecordingOutputDev::endString(GfxState *) { add("endString"); }

void RecordingOutputDev::drawChar(GfxState *, double x, double y, double dx, double dy, double originX, double originY,
                                  unsigned int code, int nBytes, unsigned int *u, int uLen) {
  // code is the character code, n the number of string bytes it took and u its Unicode, or "-" if
  // it has none: a one-byte A ends in "code=65 n=1 u=0041".
  add("drawChar " + num(x) + " " + num(y) + " " + num(dx) + " " + num(dy) + " " + num(originX) + " " + num(originY) +
      " code=" + std::to_string(code) + " n=" + std::to_string(nBytes) + " u=" + unicode(u, uLen));
}

void RecordingOutputDev::drawString(GfxState *state, GString *s) {
  add("drawString " + hex(s) + " " + num(state->getCurX()) + " " + num(state->getCurY()));
}

int RecordingOutputDev::beginType3Char(GfxState *, double x, double y, double dx, double dy, unsigned int code,
                                       unsigned int *u, int uLen) {
  add("beginType3Char " + num(x) + " " + num(y) + " " + num(dx) + " " + num(dy) + " code=" + std::to_string(code) +
      " u=" + unicode(u, uLen));
  // Nonzero says that the glyph is already done, so the caller does not run its procedure; with
  // zero the drawing calls of that procedure are recorded next.
  return options.type3CharDone;
}

void RecordingOutputDev::endType3Char(GfxState *) { add("endType3Char"); }
void RecordingOutputDev::endTextObject(GfxState *) { add("endTextObject"); }
void RecordingOutputDev::incCharCount(int nChars) { add("incCharCount " + std::to_string(nChars)); }
void RecordingOutputDev::beginActualText(GfxState *, unsigned int *u, int uLen) {
  add("beginActualText " + unicode(u, uLen));
}
void RecordingOutputDev::endActualText(GfxState *) { add("endActualText"); }

int RecordingOutputDev::isImageDrawable(GfxState *, GfxImageXObject *img) {
  add("isImageDrawable " + std::to_string(img->getWidth()) + " " + std::to_string(img->getHeight()));
  // The answer is the one chosen in options, whatever the size of the image.
  return options.imageDrawable;
}

void RecordingOutputDev::drawImage(GfxState *, GfxImageXObject *img) {
  // An image XObject is named by its object number and its data is not read. "xobject=" tells this
  // line from that of the other drawImage.
  add("drawImage xobject=" + std::to_string(img->getRef().num) + " " + std::to_string(img->getWidth()) + " " +
      std::to_string(img->getHeight()));
}

namespace {

// Reads n bytes of an inline image (as a device must, so that the content
// continues after the data) and describes them as "data=COUNT:HASH".
std::string readInline(Object *str, long long n) {
  if (!str || !str->isStream()) return "data=none";
  Stream *s = str->getStream();
  s->reset();
  // Each byte changes the hash in a way that depends on its position, so swapped bytes show as
  // well. The arithmetic is unsigned because it is meant to wrap.
  unsigned int h = 2166136261u;
  long long got = 0;
  char buf[4096];
  while (got < n) {
    // Never asks for more than is left, since bytes past the image belong to the content that
    // follows: 10000 bytes are read as 4096, 4096 and 1808.
    int k = s->getBlock(buf, n - got < (long long)sizeof(buf) ? (int)(n - got) : (int)sizeof(buf));
    // Data that ends early stops the loop, and the count written is then smaller than n instead of
    // the call failing.
    if (k <= 0) break;
    for (int i = 0; i < k; ++i) h = (h ^ (unsigned char)buf[i]) * 16777619u;
    got += k;
  }
  s->close();
  char text[64];
  snprintf(text, sizeof(text), "data=%lld:%08x", got, h);
  return text;
}

// Only inline data is read, because it stands in the content stream itself; other images are just
// named. An inline 10 x 4 mask of 1 bit a pixel takes 2 * 4 = 8 bytes.
std::string imageData(Object *str, int inlineImg, long long width, long long height, long long bitsPerPixel) {
  if (!inlineImg) return "str=" + objText(str);
  return readInline(str, rowBytes(width, bitsPerPixel) * height);
}

} // namespace

void RecordingOutputDev::drawImageMask(GfxState *, Object *str, int width, int height, int invert, int inlineImg) {
  add("drawImageMask " + std::to_string(width) + " " + std::to_string(height) + " invert=" + std::to_string(invert) +
      " " + imageData(str, inlineImg, width, height, 1));
}

void RecordingOutputDev::setSoftMaskFromImageMask(GfxState *, Object *str, int width, int height, int invert,
                                                  int inlineImg) {
  add("setSoftMaskFromImageMask " + std::to_string(width) + " " + std::to_string(height) +
      " invert=" + std::to_string(invert) + " " + imageData(str, inlineImg, width, height, 1));
}

void RecordingOutputDev::drawImage(GfxState *, Object *str, int width, int height, GfxImageColorMap *colorMap,
                                   int *maskColors, int inlineImg) {
  // Sets how many inline bytes are consumed: three components of 8 bits give 24 bits a pixel.
  // Without a colour map 8 bits are taken.
  int bpp = colorMap ? colorMap->getNumPixelComps() * colorMap->getBits() : 8;
  std::string key = "none";
  if (maskColors && colorMap) {
    key = "";
    // Colour key masking has a lowest and a highest value for each component, hence twice the
    // component count: six numbers for RGB.
    for (int i = 0; i < 2 * colorMap->getNumPixelComps(); ++i) key += (i ? "," : "") + std::to_string(maskColors[i]);
  }
  add("drawImage " + std::to_string(width) + " " + std::to_string(height) + " " + mapText(colorMap) +
      " maskColors=" + key + " " + imageData(str, inlineImg, width, height, bpp));
}

// Image and mask are only named, neither stream is read; each has its own size, as a mask may be
// finer or coarser than its image.
void RecordingOutputDev::drawMaskedImage(GfxState *, Object *str, int width, int height, GfxImageColorMap *colorMap,
                                         Object *maskStr, int maskWidth, int maskHeight, int maskInvert) {
  add("drawMaskedImage " + std::to_string(width) + " " + std::to_string(height) + " " + mapText(colorMap) +
      " str=" + objText(str) + " mask=" + objText(maskStr) + " " + std::to_string(maskWidth) + " " +
      std::to_string(maskHeight) + " invert=" + std::to_string(maskInvert));
}

void RecordingOutputDev::drawSoftMaskedImage(GfxState *, Object *str, int width, int height, GfxImageColorMap *colorMap,
                                             Object *maskStr, int maskWidth, int maskHeight,
                                             GfxImageColorMap *maskColorMap, double *matte) {
  // Only the first matte component is written, so mattes that differ in later components give the
  // same line.
  add("drawSoftMaskedImage " + std::to_string(width) + " " + std::to_string(height) + " " + mapText(colorMap) +
      " str=" + objText(str) + " mask=" + objText(maskStr) + " " + std::to_string(maskWidth) + " " +
      std::to_string(maskHeight) + " " + mapText(maskColorMap) + " matte=" + (matte ? num(matte[0]) : "none"));
}

void RecordingOutputDev::type3D0(GfxState *, double wx, double wy) { add("type3D0 " + num(wx) + " " + num(wy)); }

void RecordingOutputDev::type3D1(GfxState *, double wx, double wy, double llx, double lly, double urx, double ury) {
  add("type3D1 " + num(wx) + " " + num(wy) + " " + num(llx) + " " + num(lly) + " " + num(urx) + " " + num(ury));
}

void RecordingOutputDev::drawForm(Ref id) { add("drawForm " + std::to_string(id.num) + " " + std::to_string(id.gen)); }

void RecordingOutputDev::beginForm(GfxState *, Object *str, double *m, double *bbox, int flag) {
  // m must hold six numbers and bbox four; neither is checked for null.
  add("beginForm " + objText(str) + " " + matrix(m, 6) + " " + matrix(bbox, 4) + " " + std::to_string(flag));
}

void RecordingOutputDev::endForm(GfxState *, Object *str, int flag) {
  add("endForm " + objText(str) + " " + std::to_string(flag));
}

void RecordingOutputDev::psXObject(Object *psStream, Object *level1Stream) {
  add("psXObject " + objText(psStream) + " " + objText(level1Stream));
}

void RecordingOutputDev::beginTransparencyGroup(GfxState *, double *bbox, GfxColorSpace *blendingColorSpace,
                                                int isolated, int knockout, int forSoftMask) {
  add("beginTransparencyGroup " + matrix(bbox, 4) + " cs=" + csName(blendingColorSpace) + " isolated=" +
      std::to_string(isolated) + " knockout=" + std::to_string(knockout) + " softMask=" + std::to_string(forSoftMask));
}

void RecordingOutputDev::endTransparencyGroup(GfxState *) { add("endTransparencyGroup"); }

void RecordingOutputDev::paintTransparencyGroup(GfxState *, double *bbox) {
  add("paintTransparencyGroup " + matrix(bbox, 4));
}

// Of the transfer function only its presence is recorded, and the backdrop colour not at all, so
// masks that differ just in these give equal lines.
void RecordingOutputDev::setSoftMask(GfxState *, double *bbox, int alpha, Function *transferFunc, GfxColor *) {
  add("setSoftMask " + matrix(bbox, 4) + " alpha=" + std::to_string(alpha) +
      " transfer=" + (transferFunc ? "yes" : "no"));
}

void RecordingOutputDev::clearSoftMask(GfxState *) { add("clearSoftMask"); }

int RecordingOutputDev::setTransparentSoftMask(GfxState *) {
  add("setTransparentSoftMask");
  return options.transparentSoftMask;
}

void RecordingOutputDev::setInShading(int sh) { add("setInShading " + std::to_string(sh)); }

int RecordingOutputDev::isBoxVisible(double x0, double y0, double x1, double y1, int kind, double *m, GfxState *,
                                     Ref *ref) {
  // The matrix and the reference are optional and appear only when given, so the line has no fixed
  // number of fields.
  add("isBoxVisible " + num(x0) + " " + num(y0) + " " + num(x1) + " " + num(y1) + " kind=" + std::to_string(kind) +
      (m ? " m=" + matrix(m, 6) : "") + (ref ? " ref=" + std::to_string(ref->num) : ""));
  // Without a boxVisible function every box counts as visible. The function gets the corners and
  // the kind, but neither matrix nor reference.
  return options.boxVisible ? options.boxVisible(x0, y0, x1, y1, kind) : 1;
}

int RecordingOutputDev::execOP(GfxState *, char *op, Object *, int numArgs, int ocState) {
  // Operands are recorded by number only, not by value. op must be a terminated string, as it is
  // appended as it stands.
  add(std::string("execOP ") + op + " " + std::to_string(numArgs) + " oc=" + std::to_string(ocState));
  return 0;
}

} // namespace zztest
