// The output device that renders pages into bitmaps: it turns the content
// interpreter's calls into drawing on the rasteriser. One device per
// renderer clone; the clones of a document share the font engine and the
// Type 3 glyph cache (startDoc).
//
// Bitmaps are bounded: a page bitmap of more than maxBitmapSide pixels on a
// side, or one that would take the bitmaps the device holds (page, groups,
// soft masks) beyond the renderer's memory budget, is refused with a
// message and getErrorCode() = rasterOutErrBitmapTooLarge; drawing then
// goes to a 1 x 1 bitmap (or, for a group, is dropped).
//
// Locks: text takes the font engine's mutex and then, to read font
// programs, the document's lock (XRef::lock); a Type 3 glyph holds the Type 3
// cache's mutex from beginType3Char to its endType3Char, and may take the
// other two under it. The caller holds none of them while it calls in.
#pragma once

#include "pdf/gfx/OutputDev.h"
#include "raster/RasterScreen.h"
#include "raster/RasterTypes.h"
#include "util/RefPtr.h"

#include <memory>

class Raster;
class RasterBitmap;
class RasterFont;
class RasterFontEngine;
class RasterPath;
class RasterImageCache;
class RasterT3FontCache;
class T3FontCache;
struct T3FontCacheTag;
class XRef;
class Page;
class GfxFont;
class GfxPath;
struct GfxPatch;

// Error codes of a page (getErrorCode).
constexpr int rasterOutErrBitmapTooLarge = 1;

class RasterOutputDev : public OutputDev {
public:
  RasterOutputDev(RasterColorMode colorModeA, int bitmapRowPadA, int reverseVideoA, unsigned char *paperColorA,
                  int bitmapTopDownA, int allowAntialiasA, int (*abortCheckA)(void *) = nullptr,
                  void *abortCheckDataA = nullptr);
  ~RasterOutputDev() override;

  //----- set-up by the page renderer
  // Shares the given font engine and Type 3 cache (a clone joins its
  // master's), or makes new ones.
  void startDoc(XRef *xrefA, RasterFontEngine *fontEngineA = nullptr, RasterT3FontCache *t3CacheA = nullptr);
  void setPaperColor(unsigned char *paperColorA);
  void setColorMode(RasterColorMode mode, int bitmapRowPadA);
  // The caller owns the bitmap; a 1 x 1 one takes its place.
  RasterBitmap *takeBitmap();
  // Adopts a bitmap; clear 0 draws the next page over its pixels.
  void setBitmap(RasterBitmap *bitmapA, int clear);
  void setupScreenParams(double hDPI, double vDPI);
  void setKeepAlpha(int keep) { keepAlpha = keep; }
  // Night mode turns inversion on and off between pages.
  void setReverseVideo(int reverse) { reverseVideo = reverse; }
  void setPaintNonMarking(int paint) { paintNonMarking = paint; }
  void setAbortCheck(int (*abortCheckA)(void *), void *abortCheckDataA) {
    abortCheck = abortCheckA;
    abortCheckData = abortCheckDataA;
  }
  // The most bytes the bitmaps of one page may take together.
  void setMaxBitmapBytes(long long bytes) { maxBitmapBytes = bytes; }
  // The most pieces one shaded fill refines to (tests lower it).
  void setMaxShadingPieces(long long n) { maxShadingPieces = n; }
  long long getMaxBitmapBytes() const { return maxBitmapBytes; }
  // 0, or the first error of the current page.
  int getErrorCode() const { return errorCode; }

  RasterBitmap *getBitmap() { return bitmap; }
  Raster *getRaster() { return raster; }
  RasterFontEngine *getFontEngine() { return fontEngine.get(); }
  RasterT3FontCache *getT3Cache() { return t3Cache.get(); }
  RasterColorMode getColorMode() const { return colorMode; }
  const RasterScreenParams &getScreenParams() const { return screenParams; }
  RasterFont *getCurrentFont() { return font.get(); }
  // Shares the decoded-image cache (takes a reference; NULL: none).
  void setImageCache(RasterImageCache *cache);
  RasterImageCache *getImageCache() { return imageCache.get(); }
  // The cache soft masks drawn at another size than their image are kept
  // in: the image cache, else one of the page's own (dropped at the next
  // page or document); its decode count tells how often a mask was decoded.
  RasterImageCache *softMaskCache();
  // Soft-mask bitmaps made for images whose mask has another size than the
  // image: one serves every such image of a page, each drawing only over
  // its image's box.
  long long getImageSoftMaskAllocations() const { return imageMaskAllocations; }
  int getBitmapWidth();
  int getBitmapHeight();

  //----- the device's answers
  int upsideDown() override { return bitmapTopDown; }
  int useDrawChar() override { return 1; }
  int interpretType3Chars() override { return 1; }
  int useTilingPatternFill() override { return 1; }
  int useShadedFills() override { return 1; }

  //----- pages and state
  // Notes whether the page can be drawn straight onto the paper, without an
  // alpha plane (see pageNeedsAlpha); startPage calls that do not come
  // through here keep the plane.
  int checkPageSlice(Page *page, double hDPI, double vDPI, int rotate, int useMediaBox, int crop, int sliceX,
                     int sliceY, int sliceW, int sliceH, int printing, int flags, int (*abortCheckCbk)(void *),
                     void *abortCheckCbkData) override;
  // Whether anything on the page could see the page's alpha: a blend mode
  // other than Normal, a soft mask set by a graphics state, or a
  // transparency group, in the page's resources or in those of its forms,
  // patterns and Type 3 fonts (or resources too many to look through).
  // Without them, drawing over the paper gives what compositing the page
  // onto it would give. The answer is kept on the page until it changes.
  static bool pageNeedsAlpha(Page *page);
  void startPage(int pageNum, GfxState *state) override;
  void endPage() override;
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
  void updateFillColor(GfxState *state) override;
  void updateStrokeColor(GfxState *state) override;
  void updateBlendMode(GfxState *state) override;
  void updateFillOpacity(GfxState *state) override;
  void updateStrokeOpacity(GfxState *state) override;
  void updateTransfer(GfxState *state) override;

  //----- paths and clipping
  void stroke(GfxState *state) override;
  void fill(GfxState *state) override;
  void eoFill(GfxState *state) override;
  void clip(GfxState *state) override;
  void eoClip(GfxState *state) override;
  void clipToStrokePath(GfxState *state) override;
  void setInShading(int sh) override;
  int isBoxVisible(double x0, double y0, double x1, double y1, int kind, double *matrix, GfxState *state,
                   Ref *ref) override;

  //----- patterns and shadings
  // Tiles x0 <= x < x1, y0 <= y < y1; a cell is drawn once and stamped, or
  // (when large) each tile is drawn as a form through the interpreter.
  void tilingPatternFill(GfxState *state, Gfx *gfx, Object *strRef, int paintType, GfxResources *resources, double *mat,
                         double *bbox, int x0, int y0, int x1, int y1, double xStep, double yStep) override;
  // Each draws the whole shading (or nothing visible) and returns 1.
  int functionShadedFill(GfxState *state, GfxFunctionShading *shading) override;
  int axialShadedFill(GfxState *state, GfxAxialShading *shading) override;
  int radialShadedFill(GfxState *state, GfxRadialShading *shading) override;
  int gouraudTriangleShFill(GfxState *state, GfxGouraudTriangleShading *shading) override;
  int patchMeshShFill(GfxState *state, GfxPatchMeshShading *shading) override;

  //----- text
  void updateFont(GfxState *state) override;
  void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX, double originY,
                unsigned int code, int nBytes, unsigned int *u, int uLen) override;
  void endTextObject(GfxState *state) override;
  int beginType3Char(GfxState *state, double x, double y, double dx, double dy, unsigned int code, unsigned int *u,
                     int uLen) override;
  void endType3Char(GfxState *state) override;
  void type3D0(GfxState *state, double wx, double wy) override;
  void type3D1(GfxState *state, double wx, double wy, double llx, double lly, double urx, double ury) override;

  //----- images (RasterOutputDevImage.cc)
  using OutputDev::drawImage;
  int isImageDrawable(GfxState *state, GfxImageXObject *img) override;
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
  // Row sources of the image records (RasterOutputDevImage.h).
  static int imageMaskSrc(void *data, unsigned char *line);
  static int imageSrc(void *data, unsigned char *colorLine, unsigned char *alphaLine);
  static int alphaImageSrc(void *data, unsigned char *colorLine, unsigned char *alphaLine);
  static int maskedImageSrc(void *data, unsigned char *colorLine, unsigned char *alphaLine);
  static int softMaskMatteImageSrc(void *data, unsigned char *colorLine, unsigned char *alphaLine);

  //----- transparency
  void beginTransparencyGroup(GfxState *state, double *bbox, GfxColorSpace *blendingColorSpace, int isolated,
                              int knockout, int forSoftMask) override;
  void endTransparencyGroup(GfxState *state) override;
  void paintTransparencyGroup(GfxState *state, double *bbox) override;
  void setSoftMask(GfxState *state, double *bbox, int alpha, Function *transferFunc, GfxColor *backdropColor) override;
  void clearSoftMask(GfxState *state) override;
  int setTransparentSoftMask(GfxState *state) override;

  // Largest side of any bitmap the device makes.
  static constexpr int maxBitmapSide = 20000;
  static constexpr long long defaultMaxBitmapBytes = 1LL << 30;
  // Largest Type 3 glyph mask that is cached.
  static constexpr int maxT3GlyphBytes = 102400;
  // Most tiles one tiling-pattern fill draws; a finer lattice is refused.
  static constexpr long long maxTilesPerFill = 1000000;
  // Largest pattern cell (pixels) rendered once and stamped.
  static constexpr double maxPatternCellPixels = 1000000;
  // Pieces one shaded fill paints before it stops refining: a mesh of
  // millions of elements cannot run on for minutes.
  static constexpr long long defaultMaxShadingPieces = 1 << 22;

protected:
  // Draws one tiling-pattern cell's content as a form through the
  // interpreter that asked for the fill (nothing without one). A test
  // puts a stand-in here.
  virtual void drawPatternCell(Gfx *gfx, Object *strRef, GfxResources *resources, const double *mat,
                               const double *bbox);

private:
  // The scan behind pageNeedsAlpha, under the document lock.
  static bool scanPageForAlpha(Page *page, XRef *xref);
  struct T3GlyphStack;
  struct TranspGroup;

  // Colours.
  void getColorBytes(GfxColorSpace *cs, GfxColor *color, unsigned char *out);
  // True while drawing paints the coverage of a cached Type 3 glyph, where
  // colours are ignored; a soft mask's group inside the glyph has colours.
  bool paintsGlyphCoverage() const;
  // Paths.
  std::unique_ptr<RasterPath> convertPath(GfxPath *path, int dropEmptySubpaths);
  bool drawable(GfxState *state, GfxColorSpace *cs, int stroke);
  // Bitmaps and their budget.
  long long bitmapBytes(int w, int h, RasterColorMode mode, int alpha) const;
  long long bytesInUse() const;
  // True when a new bitmap fits beside inUse bytes; else reports it.
  bool bitmapFits(int w, int h, RasterColorMode mode, int alpha, const char *what, long long inUse);
  // The device pixels an image drawn at mat may touch, with a margin, cut
  // to the clip; false when none are left.
  bool imageMaskBox(const double *mat, int *x0, int *y0, int *x1, int *y1);
  // The soft mask of the current bitmap's size that images' masks are drawn
  // into, made on first use; NULL when it does not fit.
  RasterBitmap *imageMaskBitmap();
  Raster *makeRaster(RasterBitmap *b, int vectorAA, GfxState *state);
  // Text.
  void doUpdateFont(GfxState *state);
  class RasterFontFile *loadFontFile(GfxFont *gfxFont);
  RasterFont *getDefaultExternalCIDFont(GfxState *state);
  // For a CID font without a program of its own: the Latin standard font
  // of its style whose glyphs stand in for characters its substitute
  // lacks, fixed-pitch and narrowed to the cell for half-width CIDs; NULL
  // when none is configured.
  RasterFont *getLatinSubstituteFont(GfxState *state, unsigned int cid);
  void fontMatrix(GfxState *state, double *m);
  // Drops the handle's font under the font engine's lock, as the engine
  // wants its fonts released.
  void releaseFont(RefPtr<RasterFont> &f);
  bool isType3CharVisible(GfxState *state, GfxFont *gfxFont, unsigned int code);
  void drawType3Glyph(GfxState *state, T3FontCacheTag *tag, unsigned char *data);
  // Drops the newest Type 3 glyph record (restoring the page's bitmap).
  void popType3Glyph();
  // Patterns and shadings.
  void drawPatternTiles(GfxState *state, Gfx *gfx, Object *strRef, GfxResources *resources, double *mat, double *bbox,
                        int x0, int y0, int x1, int y1, double xStep, double yStep);
  // True when the abort check asks to stop; stays true for the rest of
  // the current shaded fill.
  bool shadingAbort();
  // The shaded fills' common frame: false when nothing is visible.
  bool startShadedFill(GfxState *state, double *clipBox, int *complexClip);
  // True when the fill draws into an isolated group.
  bool beginShadingGroup(GfxState *state, double *clipBox, int complexClip);
  void endShadingGroup(GfxState *state, double *clipBox, bool group);
  void setShadingColor(GfxState *state, GfxColor *color);
  void functionShFill1(GfxState *state, GfxFunctionShading *shading, double x0, double y0, double x1, double y1,
                       GfxColor *colors, int depth);
  void gouraudFillTriangle(GfxState *state, double x0, double y0, GfxColor *color0, double x1, double y1,
                           GfxColor *color1, double x2, double y2, GfxColor *color2, int nComps, int depth);
  void fillPatch(GfxState *state, GfxPatchMeshShading *shading, GfxPatch *patch, int nComps, int depth);
  // Transparency.
  void popGroup();
  // Closes Type 3 glyphs and groups left open (a page cut short), newest
  // first.
  void unwindRecords();

  RasterColorMode colorMode;
  int bitmapRowPad;
  int bitmapTopDown;
  int clearOnStartPage;
  int alphaPlane;
  // The next page is drawn without an alpha plane (set by checkPageSlice).
  int opaqueNextPage;
  int keepAlpha;
  int allowAntialias;
  int vectorAntialias;
  int reverseVideo;
  unsigned char paperColor[3];
  RasterScreenParams screenParams;
  XRef *xref;
  RasterBitmap *bitmap;
  Raster *raster;
  RefPtr<RasterFontEngine> fontEngine;
  RefPtr<RasterT3FontCache> t3Cache;
  T3GlyphStack *t3GlyphStack;
  int t3DimensionsSeen;
  RefPtr<RasterFont> font;
  int needFontUpdate;
  RasterPath *textClipPath;
  TranspGroup *transpGroupStack;
  int paintNonMarking;
  int (*abortCheck)(void *);
  void *abortCheckData;
  long long maxBitmapBytes;
  int errorCode;
  unsigned long recordSeq;
  RefPtr<RasterImageCache> imageCache;
  RefPtr<RasterImageCache> pageMaskCache;
  static constexpr int pageMaskCacheEntries = 16;
  static constexpr int pageMaskCacheBlocks = 1600; // 10 KiB each: 16 MB in memory
  int shadingAborted = 0;
  long long shadingPieces = 0;
  long long maxShadingPieces = defaultMaxShadingPieces;
  // The pattern cells being drawn, newest first: what each set aside.
  struct PatternCell {
    RasterBitmap *savedBitmap;
    Raster *savedRaster;
    PatternCell *next;
  };
  PatternCell *patternCellStack = nullptr;
  std::unique_ptr<RasterBitmap> imageMaskScratch;
  long long imageMaskAllocations = 0;
};

// Fills the band between circles A and B (a disc when B is A's centre with
// radius 0) as triangles between n rim points; buf holds 12 n doubles, the
// tables cos and sin of 2 pi k / n.
void fillRadialBand(Raster *raster, double xa, double ya, double ra, double xb, double yb, double rb, int n,
                    double *buf, double *cosTable, double *sinTable, double *matrix);
