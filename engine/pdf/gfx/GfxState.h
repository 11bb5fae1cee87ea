/*
 * Holds one level of the graphics state that drawing operators read and change: page geometry,
 * matrix, colours, line style, font, text position, path and clip box. Operators store values
 * through the inline setters, which do no checking, and output code reads them back through the
 * getters. Points reach device space through ctm; text points go through textMat first and then
 * ctm, as two separate calls. A colour is a pair of colour space and components, so the two have
 * to be set to match before a gray, RGB or CMYK value is asked for. Each level points to its
 * parent through saved.
 */
#pragma once

#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxPath.h"
#include "util/RefPtr.h"

class Object;
class XRef;
class Function;
class GfxFont;
class GfxPattern;
class GfxSoftMask;
struct PDFRectangle;

// The values are spelled out so that inserting a mode cannot shift the others. Modes up to 11
// blend each colour component by itself; from 12 on the result depends on all components of a
// colour together.
enum GfxBlendMode {
  gfxBlendNormal = 0,
  gfxBlendMultiply = 1,
  gfxBlendScreen = 2,
  gfxBlendOverlay = 3,
  gfxBlendDarken = 4,
  gfxBlendLighten = 5,
  gfxBlendColorDodge = 6,
  gfxBlendColorBurn = 7,
  gfxBlendHardLight = 8,
  gfxBlendSoftLight = 9,
  gfxBlendDifference = 10,
  gfxBlendExclusion = 11,
  gfxBlendHue = 12,
  gfxBlendSaturation = 13,
  gfxBlendColor = 14,
  gfxBlendLuminosity = 15
};

struct GfxBlendModeInfo {
  const char *name;
  GfxBlendMode mode;
};

// One more than the number of modes, which leaves room for two names with one meaning, as Normal
// and Compatible have in PDF. The array definition has to have this same size.
#define nGfxBlendModeNames 17
extern const GfxBlendModeInfo gfxBlendModeNames[nGfxBlendModeNames];

// The PDF graphics state the interpreter keeps while it runs a content
// stream. States form a stack through `saved` (q and Q).
class GfxState {
public:
  GfxState(double hDPIA, double vDPIA, PDFRectangle *pageBox, int rotateA, int upsideDown, XRef *xref);
  GfxState(GfxState *state, int copyPath);
  ~GfxState();
  // A member-wise copy would leave two states holding the same lineDash and saved pointers, so
  // copying goes through the constructor that takes copyPath.
  GfxState(const GfxState &) = delete;
  GfxState &operator=(const GfxState &) = delete;

  GfxState *copy(int copyPath = 0) { return new GfxState(this, copyPath); }

  // Push: the returned copy is current and has this state as its parent.
  GfxState *save();
  // Pop: hands path and positions to the parent, deletes this state.
  GfxState *restore();
  // Drops the parent, keeping the current values one level further down.
  GfxState *merge();
  // Zero at the bottom of the stack, where there is no parent to go back to.
  int hasSaves() const { return saved != nullptr; }
  GfxState *getSaved() { return saved; }

  double getHDPI() const { return hDPI; }
  double getVDPI() const { return vDPI; }
  // This pointer follows later changes of the matrix. Use the overload below for a snapshot that
  // must survive a concatCTM or setCTM.
  const double *getCTM() const { return ctm; }
  void getCTM(double *m) const {
    for (int i = 0; i < 6; ++i) {
      m[i] = ctm[i];
    }
  }
  double getX1() const { return px1; }
  double getY1() const { return py1; }
  double getX2() const { return px2; }
  double getY2() const { return py2; }
  double getPageWidth() const { return pageWidth; }
  double getPageHeight() const { return pageHeight; }
  int getRotate() const { return rotate; }
  GfxColor *getFillColor() { return &fillColor; }
  GfxColor *getStrokeColor() { return &strokeColor; }
  // The colour getters convert on each call, reading the stored components through the current
  // space. The space pointer is used without a null check, so a space must be in place first.
  void getFillGray(GfxGray *gray) { fillColorSpace->getGray(&fillColor, gray); }
  void getStrokeGray(GfxGray *gray) { strokeColorSpace->getGray(&strokeColor, gray); }
  void getFillRGB(GfxRGB *rgb) { fillColorSpace->getRGB(&fillColor, rgb); }
  void getStrokeRGB(GfxRGB *rgb) { strokeColorSpace->getRGB(&strokeColor, rgb); }
  void getFillCMYK(GfxCMYK *cmyk) { fillColorSpace->getCMYK(&fillColor, cmyk); }
  void getStrokeCMYK(GfxCMYK *cmyk) { strokeColorSpace->getCMYK(&strokeColor, cmyk); }
  GfxColorSpace *getFillColorSpace() { return fillColorSpace.get(); }
  GfxColorSpace *getStrokeColorSpace() { return strokeColorSpace.get(); }
  // These getters lend a plain pointer without adding a reference. It may die when the state takes
  // another pattern or goes away, so a caller that keeps it needs its own reference.
  GfxPattern *getFillPattern() { return fillPattern.get(); }
  GfxPattern *getStrokePattern() { return strokePattern.get(); }
  GfxBlendMode getBlendMode() const { return blendMode; }
  double getFillOpacity() const { return fillOpacity; }
  double getStrokeOpacity() const { return strokeOpacity; }
  int getFillOverprint() const { return fillOverprint; }
  int getStrokeOverprint() const { return strokeOverprint; }
  int getOverprintMode() const { return overprintMode; }
  // The four transfer functions (red, green, blue, gray); each may be NULL.
  const RefPtr<Function> *getTransfer() const { return transfer; }
  GfxSoftMask *getSoftMask() { return softMask.get(); }
  double getLineWidth() const { return lineWidth; }
  // Hands out the state's own array, not a copy: writing through the pointer changes the state.
  void getLineDash(double **dash, int *length, double *start) {
    *dash = lineDash;
    *length = lineDashLength;
    *start = lineDashStart;
  }
  int getFlatness() const { return flatness; }
  int getLineJoin() const { return lineJoin; }
  int getLineCap() const { return lineCap; }
  double getMiterLimit() const { return miterLimit; }
  int getStrokeAdjust() const { return strokeAdjust; }
  GfxFont *getFont() { return font; }
  // A text font operator named a font that could not be used.
  int getFontUnusable() const { return fontUnusable; }
  double getFontSize() const { return fontSize; }
  const double *getTextMat() const { return textMat; }
  double getCharSpace() const { return charSpace; }
  double getWordSpace() const { return wordSpace; }
  double getHorizScaling() const { return horizScaling; }
  double getLeading() const { return leading; }
  double getRise() const { return rise; }
  int getRender() const { return render; }
  GfxPath *getPath() { return path.get(); }
  // Installs a path and hands back the one it replaces.
  RefPtr<GfxPath> swapPath(RefPtr<GfxPath> pathA) {
    // Both sides own their path throughout, so neither count changes. Don't leave a null path
    // installed: isCurPt, isPath, moveTo and the other path calls use it without a check.
    std::swap(path, pathA);
    return pathA;
  }
  double getCurX() const { return curX; }
  double getCurY() const { return curY; }
  void getClipBBox(double *xMin, double *yMin, double *xMax, double *yMax) const {
    *xMin = clipXMin;
    *yMin = clipYMin;
    *xMax = clipXMax;
    *yMax = clipYMax;
  }
  void getUserClipBBox(double *xMin, double *yMin, double *xMax, double *yMax) const;
  double getLineX() const { return lineX; }
  double getLineY() const { return lineY; }
  double getLineShiftX() const { return lineShiftX; }
  double getLineShiftY() const { return lineShiftY; }
  // Asks the path, not curX and curY, so this can be false while a text position is set.
  int isCurPt() const { return path->isCurPt(); }
  int isPath() const { return path->getLength() > 0; }

  // User space to device space. With ctm = {2, 0, 0, 2, 10, 20} the point (3, 4) becomes x = 6 +
  // 10 = 16 and y = 8 + 20 = 28. The inputs are passed by value, so x2 and y2 may point at the
  // caller's own input variables.
  void transform(double x1, double y1, double *x2, double *y2) const {
    *x2 = ctm[0] * x1 + ctm[2] * y1 + ctm[4];
    *y2 = ctm[1] * x1 + ctm[3] * y1 + ctm[5];
  }
  // For distances and directions: ctm[4] and ctm[5] are left out, so with the matrix above (3, 4)
  // gives (6, 8) wherever the origin lies.
  void transformDelta(double x1, double y1, double *x2, double *y2) const {
    *x2 = ctm[0] * x1 + ctm[2] * y1;
    *y2 = ctm[1] * x1 + ctm[3] * y1;
  }
  // Text space to user space only; pass the result to transform to reach the device. With textMat
  // = {12, 0, 0, 12, 72, 700} the point (0.5, 0) becomes (78, 700).
  void textTransform(double x1, double y1, double *x2, double *y2) const {
    *x2 = textMat[0] * x1 + textMat[2] * y1 + textMat[4];
    *y2 = textMat[1] * x1 + textMat[3] * y1 + textMat[5];
  }
  void textTransformDelta(double x1, double y1, double *x2, double *y2) const {
    *x2 = textMat[0] * x1 + textMat[2] * y1;
    *y2 = textMat[1] * x1 + textMat[3] * y1;
  }
  double transformWidth(double w) const;
  double getTransformedLineWidth() const { return transformWidth(lineWidth); }
  double getTransformedFontSize() const;
  void getFontTransMat(double *m11, double *m12, double *m21, double *m22) const;

  void setCTM(double a, double b, double c, double d, double e, double f);
  void concatCTM(double a, double b, double c, double d, double e, double f);
  void shiftCTM(double tx, double ty);
  void setFillColorSpace(GfxColorSpace *colorSpace);
  void setStrokeColorSpace(GfxColorSpace *colorSpace);
  // Copies the components without looking at the colour space. Set the space first, then a colour
  // with the components that space expects.
  void setFillColor(const GfxColor *color) { fillColor = *color; }
  void setStrokeColor(const GfxColor *color) { strokeColor = *color; }
  void setFillPattern(GfxPattern *pattern);
  void setStrokePattern(GfxPattern *pattern);
  void setBlendMode(GfxBlendMode mode) { blendMode = mode; }
  void setFillOpacity(double opac) { fillOpacity = opac; }
  void setStrokeOpacity(double opac) { strokeOpacity = opac; }
  void setFillOverprint(int op) { fillOverprint = op; }
  void setStrokeOverprint(int op) { strokeOverprint = op; }
  void setOverprintMode(int opm) { overprintMode = opm; }
  void setTransfer(Function **funcs);
  void setSoftMask(GfxSoftMask *softMaskA);
  void setLineWidth(double width) { lineWidth = width; }
  void setLineDash(double *dash, int length, double start);
  void setFlatness(int flatness1) { flatness = flatness1; }
  void setLineJoin(int lineJoin1) { lineJoin = lineJoin1; }
  void setLineCap(int lineCap1) { lineCap = lineCap1; }
  void setMiterLimit(double limit) { miterLimit = limit; }
  void setStrokeAdjust(int sa) { strokeAdjust = sa; }
  // Stores a plain pointer and takes no reference, so the font must outlive its use here. Clearing
  // fontUnusable lets a good font end the effect of an earlier bad one.
  void setFont(GfxFont *fontA, double fontSizeA) {
    font = fontA;
    fontSize = fontSizeA;
    fontUnusable = 0;
  }
  // Dropping the old font keeps text from being drawn with the wrong glyphs. The flag tells this
  // case from a state in which no font was chosen, since font is null in both.
  void setFontUnusable() {
    font = nullptr;
    fontSize = 0;
    fontUnusable = 1;
  }
  void setTextMat(double a, double b, double c, double d, double e, double f) {
    textMat[0] = a;
    textMat[1] = b;
    textMat[2] = c;
    textMat[3] = d;
    textMat[4] = e;
    textMat[5] = f;
  }
  void setCharSpace(double space) { charSpace = space; }
  void setWordSpace(double space) { wordSpace = space; }
  void setHorizScaling(double scale) { horizScaling = scale; }
  void setLeading(double leadingA) { leading = leadingA; }
  void setRise(double riseA) { rise = riseA; }
  void setRender(int renderA) { render = renderA; }
  void setCurPt(double x, double y) {
    curX = x;
    curY = y;
  }
  // Moves the line position only; curX and curY stay where they are until setCurPt or a shift
  // changes them.
  void setLinePos(double x, double y) {
    lineX = x;
    lineY = y;
  }
  void setLineShift(double x, double y) {
    lineShiftX = x;
    lineShiftY = y;
  }

  void clearPath();
  // The path has its own current point: building it leaves the text
  // position (curX, curY) alone, even between BT and ET.
  void moveTo(double x, double y) { path->moveTo(x, y); }
  void lineTo(double x, double y) { path->lineTo(x, y); }
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    path->curveTo(x1, y1, x2, y2, x3, y3);
  }
  void closePath() { path->close(); }

  void clip();
  void clipToStrokePath();
  void clipToRect(double xMin, double yMin, double xMax, double yMax);
  // Replaces the box outright without intersecting it with the old one, so unlike a clip operation
  // it can also make the clip larger.
  void setClipBBox(double xMin, double yMin, double xMax, double yMax) {
    clipXMin = xMin;
    clipYMin = yMin;
    clipXMax = xMax;
    clipYMax = yMax;
  }

  void textShift(double tx, double ty);
  // Adds the offsets as they are, with no matrix applied: dx and dy must already be in the space
  // of curX and curY.
  void shift(double dx, double dy) {
    curX += dx;
    curY += dy;
  }

  // Returns the blend mode of a name or array; 0 when it is unusable.
  static int parseBlendMode(Object *obj, GfxBlendMode *mode);

private:
  // Device-space bounding box of the current path's points.
  void getPathDeviceBBox(double *xMin, double *yMin, double *xMax, double *yMax) const;
  void intersectClip(double xMin, double yMin, double xMax, double yMax);

  double hDPI, vDPI;
  double ctm[6];
  double px1, py1, px2, py2;
  double pageWidth, pageHeight;
  int rotate;

  RefPtr<GfxColorSpace> fillColorSpace;
  RefPtr<GfxColorSpace> strokeColorSpace;
  GfxColor fillColor;
  GfxColor strokeColor;
  RefPtr<GfxPattern> fillPattern;
  RefPtr<GfxPattern> strokePattern;
  GfxBlendMode blendMode;
  double fillOpacity;
  double strokeOpacity;
  int fillOverprint;
  int strokeOverprint;
  int overprintMode;
  RefPtr<Function> transfer[4];
  RefPtr<GfxSoftMask> softMask;

  double lineWidth;
  double *lineDash;
  int lineDashLength;
  double lineDashStart;
  int flatness;
  int lineJoin;
  int lineCap;
  double miterLimit;
  int strokeAdjust;

  GfxFont *font;
  double fontSize;
  int fontUnusable;
  double textMat[6];
  double charSpace;
  double wordSpace;
  double horizScaling;
  double leading;
  double rise;
  int render;

  RefPtr<GfxPath> path;
  double curX, curY;
  double lineX, lineY;
  double lineShiftX, lineShiftY;

  // Four numbers can describe only an upright rectangle, so for a clip of another shape the box is
  // a bound and not the exact outline.
  double clipXMin, clipYMin, clipXMax, clipYMax;

  // Parent state, or null for the bottom one.
  GfxState *saved;
};
