#pragma once

#include "pdf/core/Object.h"
#include "pdf/gfx/GfxColorSpace.h"

class Page;
class Gfx;
class GfxState;
class GfxResources;
class GfxImageXObject;
class GfxImageColorMap;
class GfxFunctionShading;
class GfxAxialShading;
class GfxRadialShading;
class GfxGouraudTriangleShading;
class GfxPatchMeshShading;
class Function;
class GString;
class Link;

// The device the content interpreter drives. The base class answers each
// question as a device that wants nothing special and draws nothing.
class OutputDev {
public:
  OutputDev();
  virtual ~OutputDev();
  OutputDev(const OutputDev &) = delete;
  OutputDev &operator=(const OutputDev &) = delete;

  virtual int upsideDown() = 0;
  virtual int useDrawChar() = 0;
  virtual int needPatternText() { return 1; }
  virtual int useTilingPatternFill() { return 0; }
  virtual int useShadedFills() { return 0; }
  virtual int useDrawForm() { return 0; }
  virtual int useDrawImage() { return 0; }
  virtual int interpretType3Chars() = 0;
  virtual int needNonText() { return 1; }
  virtual int needCharCount() { return 0; }
  virtual void setDefaultCTM(double *ctm);
  virtual int checkPageSlice(Page * /*page*/, double /*hDPI*/, double /*vDPI*/, int /*rotate*/, int /*useMediaBox*/,
                             int /*crop*/, int /*sliceX*/, int /*sliceY*/, int /*sliceW*/, int /*sliceH*/,
                             int /*printing*/, int /*flags*/, int (* /*abortCheckCbk*/)(void *),
                             void * /*abortCheckCbkData*/) {
    return 1;
  }
  virtual void startPage(int /*pageNum*/, GfxState * /*state*/) {}
  virtual void endPage() {}
  virtual void dump() {}

  virtual void cvtDevToUser(double dx, double dy, double *ux, double *uy);
  virtual void cvtUserToDev(double ux, double uy, int *dx, int *dy);

  virtual void saveState(GfxState * /*state*/) {}
  virtual void restoreState(GfxState * /*state*/) {}
  virtual void updateAll(GfxState *state);
  virtual void updateCTM(GfxState * /*state*/, double /*m11*/, double /*m12*/, double /*m21*/, double /*m22*/,
                         double /*m31*/, double /*m32*/) {}
  virtual void updateLineDash(GfxState * /*state*/) {}
  virtual void updateFlatness(GfxState * /*state*/) {}
  virtual void updateLineJoin(GfxState * /*state*/) {}
  virtual void updateLineCap(GfxState * /*state*/) {}
  virtual void updateMiterLimit(GfxState * /*state*/) {}
  virtual void updateLineWidth(GfxState * /*state*/) {}
  virtual void updateStrokeAdjust(GfxState * /*state*/) {}
  virtual void updateFillColorSpace(GfxState * /*state*/) {}
  virtual void updateStrokeColorSpace(GfxState * /*state*/) {}
  virtual void updateFillColor(GfxState * /*state*/) {}
  virtual void updateStrokeColor(GfxState * /*state*/) {}
  virtual void updateBlendMode(GfxState * /*state*/) {}
  virtual void updateFillOpacity(GfxState * /*state*/) {}
  virtual void updateStrokeOpacity(GfxState * /*state*/) {}
  virtual void updateFillOverprint(GfxState * /*state*/) {}
  virtual void updateStrokeOverprint(GfxState * /*state*/) {}
  virtual void updateOverprintMode(GfxState * /*state*/) {}
  virtual void updateTransfer(GfxState * /*state*/) {}
  virtual void updateFont(GfxState * /*state*/) {}
  virtual void updateTextMat(GfxState * /*state*/) {}
  virtual void updateCharSpace(GfxState * /*state*/) {}
  virtual void updateRender(GfxState * /*state*/) {}
  virtual void updateRise(GfxState * /*state*/) {}
  virtual void updateWordSpace(GfxState * /*state*/) {}
  virtual void updateHorizScaling(GfxState * /*state*/) {}
  virtual void updateTextPos(GfxState * /*state*/) {}
  virtual void updateTextShift(GfxState * /*state*/, double /*shift*/) {}
  virtual void saveTextPos(GfxState * /*state*/) {}
  virtual void restoreTextPos(GfxState * /*state*/) {}

  virtual void stroke(GfxState * /*state*/) {}
  virtual void fill(GfxState * /*state*/) {}
  virtual void eoFill(GfxState * /*state*/) {}
  virtual void tilingPatternFill(GfxState * /*state*/, Gfx * /*gfx*/, Object * /*strRef*/, int /*paintType*/,
                                 GfxResources * /*resources*/, double * /*mat*/, double * /*bbox*/, int /*x0*/,
                                 int /*y0*/, int /*x1*/, int /*y1*/, double /*xStep*/, double /*yStep*/) {}
  virtual int functionShadedFill(GfxState * /*state*/, GfxFunctionShading * /*shading*/) { return 0; }
  virtual int axialShadedFill(GfxState * /*state*/, GfxAxialShading * /*shading*/) { return 0; }
  virtual int radialShadedFill(GfxState * /*state*/, GfxRadialShading * /*shading*/) { return 0; }
  virtual int gouraudTriangleShFill(GfxState * /*state*/, GfxGouraudTriangleShading * /*shading*/) { return 0; }
  virtual int patchMeshShFill(GfxState * /*state*/, GfxPatchMeshShading * /*shading*/) { return 0; }

  virtual void clip(GfxState * /*state*/) {}
  virtual void eoClip(GfxState * /*state*/) {}
  virtual void clipToStrokePath(GfxState * /*state*/) {}

  virtual void beginStringOp(GfxState * /*state*/) {}
  virtual void endStringOp(GfxState * /*state*/) {}
  virtual void beginString(GfxState * /*state*/, GString * /*s*/) {}
  virtual void endString(GfxState * /*state*/) {}
  virtual void drawChar(GfxState * /*state*/, double /*x*/, double /*y*/, double /*dx*/, double /*dy*/,
                        double /*originX*/, double /*originY*/, unsigned int /*code*/, int /*nBytes*/,
                        unsigned int * /*u*/, int /*uLen*/) {}
  virtual void drawString(GfxState * /*state*/, GString * /*s*/) {}
  virtual int beginType3Char(GfxState * /*state*/, double /*x*/, double /*y*/, double /*dx*/, double /*dy*/,
                             unsigned int /*code*/, unsigned int * /*u*/, int /*uLen*/) {
    return 0;
  }
  virtual void endType3Char(GfxState * /*state*/) {}
  virtual void endTextObject(GfxState * /*state*/) {}
  virtual void incCharCount(int /*nChars*/) {}
  virtual void beginActualText(GfxState * /*state*/, unsigned int * /*u*/, int /*uLen*/) {}
  virtual void endActualText(GfxState * /*state*/) {}

  virtual int isImageDrawable(GfxState * /*state*/, GfxImageXObject * /*img*/) { return 1; }
  virtual void drawImage(GfxState * /*state*/, GfxImageXObject * /*img*/) {}
  virtual void drawImageMask(GfxState *state, Object *str, int width, int height, int invert, int inlineImg);
  virtual void setSoftMaskFromImageMask(GfxState *state, Object *str, int width, int height, int invert, int inlineImg);
  virtual void drawImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap,
                         int *maskColors, int inlineImg);
  virtual void drawMaskedImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap,
                               Object *maskStr, int maskWidth, int maskHeight, int maskInvert);
  virtual void drawSoftMaskedImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap,
                                   Object *maskStr, int maskWidth, int maskHeight, GfxImageColorMap *maskColorMap,
                                   double *matte);

  virtual void type3D0(GfxState * /*state*/, double /*wx*/, double /*wy*/) {}
  virtual void type3D1(GfxState * /*state*/, double /*wx*/, double /*wy*/, double /*llx*/, double /*lly*/,
                       double /*urx*/, double /*ury*/) {}

  virtual void drawForm(Ref /*id*/) {}
  virtual void beginForm(GfxState * /*state*/, Object * /*str*/, double * /*matrix*/, double * /*bbox*/, int /*flag*/) {
  }
  virtual void endForm(GfxState * /*state*/, Object * /*str*/, int /*flag*/) {}
  virtual void psXObject(Object * /*psStream*/, Object * /*level1Stream*/) {}

  virtual void beginTransparencyGroup(GfxState * /*state*/, double * /*bbox*/, GfxColorSpace * /*blendingColorSpace*/,
                                      int /*isolated*/, int /*knockout*/, int /*forSoftMask*/) {}
  virtual void endTransparencyGroup(GfxState * /*state*/) {}
  virtual void paintTransparencyGroup(GfxState * /*state*/, double * /*bbox*/) {}
  virtual void setSoftMask(GfxState * /*state*/, double * /*bbox*/, int /*alpha*/, Function * /*transferFunc*/,
                           GfxColor * /*backdropColor*/) {}
  virtual void clearSoftMask(GfxState * /*state*/) {}
  virtual int setTransparentSoftMask(GfxState * /*state*/) { return 0; }

  virtual void processLink(Link * /*link*/) {}
  virtual void setInShading(int /*sh*/) {}
  virtual int isBoxVisible(double /*x0*/, double /*y0*/, double /*x1*/, double /*y1*/, int /*kind*/,
                           double * /*matrix*/, GfxState * /*state*/, Ref * /*ref*/) {
    return 1;
  }
  // The interpreter stopped drawing the rest of the content: it was more
  // work than the page may ask for.
  virtual void contentSkipped() {}
  // Text was shown in a font that a font operator named but that could not
  // be used (missing or failed to load): the interpreter draws nothing.
  virtual void textWithoutFont() {}
  virtual int useExecOP() { return 0; }
  virtual int execOP(GfxState * /*state*/, char * /*op*/, Object * /*args*/, int /*numArgs*/, int /*ocState*/) {
    return 0;
  }

  const double *getDefCTM() const { return defCTM; }
  const double *getDefICTM() const { return defICTM; }

private:
  double defCTM[6];
  double defICTM[6];
};
