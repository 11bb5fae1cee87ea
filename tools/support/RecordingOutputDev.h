// An output device that records every call the interpreter makes, one text
// line per call: the operation's name and its arguments (and, for calls
// that pass only the state, the state values they are about), with reals
// rounded to 3 decimals. Capability questions (upsideDown, useDrawChar and
// the like) are answered from Options and not recorded. Inline image data
// is read, so that the content stream stays in step, and recorded as its
// length and a hash.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pdf/gfx/OutputDev.h"

class GfxPath;

namespace zztest {

// The lines of the operations named (a line's first word), in order.
std::vector<std::string> onlyOps(const std::vector<std::string> &lines, const std::vector<std::string> &names);
int countOps(const std::vector<std::string> &lines, const std::string &name);

class RecordingOutputDev : public OutputDev {
public:
  struct Options {
    int upsideDown = 1;
    int useDrawChar = 1;
    int interpretType3Chars = 1;
    int needPatternText = 1;
    int useTilingPatternFill = 0;
    int useShadedFills = 0;
    int shadedFillsPainted = 1; // what the shading hooks answer when used
    int useDrawForm = 0;
    int useDrawImage = 0;
    int needNonText = 1;
    int needCharCount = 0;
    int useExecOP = 0;
    int imageDrawable = 1;
    int type3CharDone = 0;       // beginType3Char's answer
    int transparentSoftMask = 0; // setTransparentSoftMask's answer
    // isBoxVisible's answer (NULL: always visible), from the box and kind.
    std::function<int(double x0, double y0, double x1, double y1, int kind)> boxVisible;
  };

  RecordingOutputDev();
  explicit RecordingOutputDev(const Options &optionsA);

  // Lines go to f as they come instead of being kept.
  void setSink(FILE *f) { sink = f; }
  const std::vector<std::string> &lines() const { return recorded; }
  // The lines whose operation (first word) is one of names.
  std::vector<std::string> only(const std::vector<std::string> &names) const;
  int count(const std::string &name) const;
  // What a page's content made: the lines after the page's own saveState
  // (the first one) up to its dump, or to the end when there is none.
  std::vector<std::string> contentLines() const;

  // A number as the lines show it: rounded to 3 decimals, no trailing zeros.
  static std::string num(double x);
  static std::string path(GfxPath *p);

  int upsideDown() override { return options.upsideDown; }
  int useDrawChar() override { return options.useDrawChar; }
  int interpretType3Chars() override { return options.interpretType3Chars; }
  int needPatternText() override { return options.needPatternText; }
  int useTilingPatternFill() override { return options.useTilingPatternFill; }
  int useShadedFills() override { return options.useShadedFills; }
  int useDrawForm() override { return options.useDrawForm; }
  int useDrawImage() override { return options.useDrawImage; }
  int needNonText() override { return options.needNonText; }
  int needCharCount() override { return options.needCharCount; }
  int useExecOP() override { return options.useExecOP; }

  int checkPageSlice(Page *page, double hDPI, double vDPI, int rotate, int useMediaBox, int crop, int sliceX,
                     int sliceY, int sliceW, int sliceH, int printing, int flags, int (*abortCheckCbk)(void *),
                     void *abortCheckCbkData) override;
  void startPage(int pageNum, GfxState *state) override;
  void endPage() override;
  void dump() override;
  void setDefaultCTM(double *ctm) override;

  void saveState(GfxState *state) override;
  void restoreState(GfxState *state) override;
  void updateAll(GfxState *state) override;
  void updateCTM(GfxState *state, double m11, double m12, double m21, double m22, double m31, double m32) override;
  void updateLineDash(GfxState *state) override;
  void updateFlatness(GfxState *state) override;
  void updateLineJoin(GfxState *state) override;
  void updateLineCap(GfxState *state) override;
  void updateMiterLimit(GfxState *state) override;
  void updateLineWidth(GfxState *state) override;
  void updateStrokeAdjust(GfxState *state) override;
  void updateFillColorSpace(GfxState *state) override;
  void updateStrokeColorSpace(GfxState *state) override;
  void updateFillColor(GfxState *state) override;
  void updateStrokeColor(GfxState *state) override;
  void updateBlendMode(GfxState *state) override;
  void updateFillOpacity(GfxState *state) override;
  void updateStrokeOpacity(GfxState *state) override;
  void updateFillOverprint(GfxState *state) override;
  void updateStrokeOverprint(GfxState *state) override;
  void updateOverprintMode(GfxState *state) override;
  void updateTransfer(GfxState *state) override;
  void updateFont(GfxState *state) override;
  void updateTextMat(GfxState *state) override;
  void updateCharSpace(GfxState *state) override;
  void updateRender(GfxState *state) override;
  void updateRise(GfxState *state) override;
  void updateWordSpace(GfxState *state) override;
  void updateHorizScaling(GfxState *state) override;
  void updateTextPos(GfxState *state) override;
  void updateTextShift(GfxState *state, double shift) override;
  void saveTextPos(GfxState *state) override;
  void restoreTextPos(GfxState *state) override;

  void stroke(GfxState *state) override;
  void fill(GfxState *state) override;
  void eoFill(GfxState *state) override;
  void tilingPatternFill(GfxState *state, Gfx *gfx, Object *strRef, int paintType, GfxResources *resources, double *mat,
                         double *bbox, int x0, int y0, int x1, int y1, double xStep, double yStep) override;
  int functionShadedFill(GfxState *state, GfxFunctionShading *shading) override;
  int axialShadedFill(GfxState *state, GfxAxialShading *shading) override;
  int radialShadedFill(GfxState *state, GfxRadialShading *shading) override;
  int gouraudTriangleShFill(GfxState *state, GfxGouraudTriangleShading *shading) override;
  int patchMeshShFill(GfxState *state, GfxPatchMeshShading *shading) override;

  void clip(GfxState *state) override;
  void eoClip(GfxState *state) override;
  void clipToStrokePath(GfxState *state) override;

  void beginStringOp(GfxState *state) override;
  void endStringOp(GfxState *state) override;
  void beginString(GfxState *state, GString *s) override;
  void endString(GfxState *state) override;
  void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX, double originY,
                unsigned int code, int nBytes, unsigned int *u, int uLen) override;
  void drawString(GfxState *state, GString *s) override;
  int beginType3Char(GfxState *state, double x, double y, double dx, double dy, unsigned int code, unsigned int *u,
                     int uLen) override;
  void endType3Char(GfxState *state) override;
  void endTextObject(GfxState *state) override;
  void incCharCount(int nChars) override;
  void beginActualText(GfxState *state, unsigned int *u, int uLen) override;
  void endActualText(GfxState *state) override;

  int isImageDrawable(GfxState *state, GfxImageXObject *img) override;
  void drawImage(GfxState *state, GfxImageXObject *img) override;
  void drawImageMask(GfxState *state, Object *str, int width, int height, int invert, int inlineImg) override;
  void setSoftMaskFromImageMask(GfxState *state, Object *str, int width, int height, int invert,
                                int inlineImg) override;
  void drawImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap, int *maskColors,
                 int inlineImg) override;
  void drawMaskedImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap, Object *maskStr,
                       int maskWidth, int maskHeight, int maskInvert) override;
  void drawSoftMaskedImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap,
                           Object *maskStr, int maskWidth, int maskHeight, GfxImageColorMap *maskColorMap,
                           double *matte) override;

  void type3D0(GfxState *state, double wx, double wy) override;
  void type3D1(GfxState *state, double wx, double wy, double llx, double lly, double urx, double ury) override;

  void drawForm(Ref id) override;
  void beginForm(GfxState *state, Object *str, double *matrix, double *bbox, int flag) override;
  void endForm(GfxState *state, Object *str, int flag) override;
  void psXObject(Object *psStream, Object *level1Stream) override;

  void beginTransparencyGroup(GfxState *state, double *bbox, GfxColorSpace *blendingColorSpace, int isolated,
                              int knockout, int forSoftMask) override;
  void endTransparencyGroup(GfxState *state) override;
  void paintTransparencyGroup(GfxState *state, double *bbox) override;
  void setSoftMask(GfxState *state, double *bbox, int alpha, Function *transferFunc, GfxColor *backdropColor) override;
  void clearSoftMask(GfxState *state) override;
  int setTransparentSoftMask(GfxState *state) override;

  void setInShading(int sh) override;
  int isBoxVisible(double x0, double y0, double x1, double y1, int kind, double *matrix, GfxState *state,
                   Ref *ref) override;
  int execOP(GfxState *state, char *op, Object *args, int numArgs, int ocState) override;

private:
  void add(const std::string &line);

  Options options;
  FILE *sink = nullptr;
  std::vector<std::string> recorded;
};

} // namespace zztest
