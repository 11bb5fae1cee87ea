#pragma once

#include "raster/RasterPipe.h"
#include "raster/RasterTypes.h"

class Raster;
class RasterBitmap;
class RasterClip;
class RasterFont;
class RasterPath;
class RasterScreen;
class RasterState;
struct RasterAALineSpans;
struct RasterAASpanRow;
struct RasterGlyphBitmap;
struct RasterScreenParams;
struct RasterImagePlacement;
struct RasterDecodedArea;
enum RasterPlaceKind : int;
enum class RasterSpanClipKind;

// Row sources of images: one call delivers the next row, top row first.
// A mask row is one byte a pixel, 1 where it paints; an image row is 1 or 3
// (R, G, B) bytes a pixel, and one alpha byte a pixel where it has alpha.
// Non-zero when a row was delivered; a row that was not is drawn as zero
// bytes (transparent where there is alpha, no paint for a mask).
typedef int (*MaskRowSource)(void *data, unsigned char *line);
typedef int (*ImageRowSource)(void *data, unsigned char *colorLine, unsigned char *alphaLine);

// A rectangle of a scaled picture, in its pixels.
struct RasterScaleWindow {
  int x, y, w, h;
};

// The rasteriser: draws paths, strokes and bitmaps into one bitmap through
// the pixel pipes, under a stack of graphics states.
class Raster {
public:
  Raster(RasterBitmap *bitmapA, int vectorAntialiasA, RasterScreenParams *screenParams,
         int (*abortCheckA)(void *) = nullptr, void *abortCheckDataA = nullptr);
  Raster(RasterBitmap *bitmapA, int vectorAntialiasA, RasterScreen *screenA, int (*abortCheckA)(void *) = nullptr,
         void *abortCheckDataA = nullptr);
  ~Raster();
  Raster(const Raster &) = delete;
  Raster &operator=(const Raster &) = delete;

  // State stack.
  void saveState();
  // 0, or rasterErrNoSave at the bottom of the stack.
  int restoreState();

  // Accessors.
  double *getMatrix();
  unsigned char *getStrokeColor();
  unsigned char *getFillColor();
  RasterScreen *getScreen();
  RasterBlendFunc getBlendFunc();
  double getStrokeAlpha();
  double getFillAlpha();
  double getLineWidth();
  int getLineCap();
  int getLineJoin();
  double getMiterLimit();
  double getFlatness();
  double *getLineDash();
  int getLineDashLength();
  double getLineDashPhase();
  int getStrokeAdjust();
  RasterClip *getClip();
  RasterBitmap *getSoftMask();
  int getInNonIsolatedGroup();
  int getInKnockoutGroup();
  RasterBitmap *getBitmap() { return bitmap; }
  RasterState *getState() { return state; }

  // Setters.
  void setMatrix(double *m);
  void setStrokeColor(unsigned char *c);
  void setFillColor(unsigned char *c);
  void setScreen(RasterScreen *s);
  void setBlendFunc(RasterBlendFunc fn);
  void setStrokeAlpha(double a);
  void setFillAlpha(double a);
  void setLineWidth(double w);
  void setLineCap(int c);
  void setLineJoin(int j);
  void setMiterLimit(double m);
  void setFlatness(double f);
  void setLineDash(double *dash, int length, double phase);
  void setStrokeAdjust(int a);
  int clipToRect(double x0, double y0, double x1, double y1);
  int clipToPath(RasterPath *path, int eo);
  // Narrows the clip to the outline that stroking the path with width w
  // (user units) and the state's line style would fill.
  int clipToStrokePath(RasterPath *path, double w);
  // The state owns the mask unless told otherwise.
  void setSoftMask(RasterBitmap *mask, bool owned = true);
  void setInTransparencyGroup(RasterBitmap *backdrop, int x, int y, int nonIsolated, int knockout);
  void setTransfer(unsigned char *red, unsigned char *green, unsigned char *blue, unsigned char *gray);
  void setOverprintMask(unsigned int mask);

  void flushGlyphs();
  int fillGlyph2(int x0, int y0, RasterGlyphBitmap *glyph);

  // Glyphs of fonts and ready glyph bitmaps (RasterGlyph.cc).
  int isCharVisible(double x, double y, RasterFont *font);
  int isType3CharVisible(int x, int y, int w, int h);
  // 0 when done (also when nothing was visible), rasterErrNoGlyph when the
  // font has no glyph or outline for the code.
  int fillChar(double x, double y, int c, RasterFont *font);
  // Draws the bitmap at once, its origin at the transformed point.
  int fillGlyph(double x, double y, RasterGlyphBitmap *glyph);

  // Pixel pipes.
  void pipeInit(RasterPipe *pipe, unsigned char *color, unsigned char alpha, int usesShape, int nonIsolatedGroup);

  static const PipeResultColorKind pipeResultColorNoAlphaBlend[4];
  static const PipeResultColorKind pipeResultColorAlphaNoBlend[4];
  static const PipeResultColorKind pipeResultColorAlphaBlend[4];

  // Fills, clearing and visibility.
  void clear(unsigned char *color, unsigned char alpha);
  // Fills and strokes: 0, rasterErrEmptyPath or rasterErrPathTooComplex.
  int fill(RasterPath *path, int eo);
  int fillWithColor(RasterPath *path, int eo, unsigned char *color, double alpha);
  int pathAllOutside(RasterPath *path);
  RasterPath *tweakFillPath(RasterPath *path);
  int isBoxVisible(double xMin, double yMin, double xMax, double yMax, int stroke, double *m, int deviceSpace);
  int clipSpan(unsigned char *shape, int y, int x0, int x1);
  // Shape bytes of pixels x0..x1 from the cells of aaRows, into shapeRow.
  // With fullRuns, also lists up to maxRuns runs of fully covered pixels
  // (pairs first, last, left to right) and returns how many it listed.
  int aaCoverageToShape(int x0, int x1, int *fullRuns = nullptr, int maxRuns = 0);
  int hasComplexClip();
  void drawStrokeSpan(RasterPipe *pipe, int x0, int x1, int y, int noClip);

  // Stroking.
  int stroke(RasterPath *path);
  int strokeNarrow(RasterPath *path);
  int strokeWide(RasterPath *path, double w);
  // Null (after a message) when the flattened path would exceed the segment limit.
  RasterPath *flattenPath(RasterPath *path, double *matrix, double flatness);
  void flattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                    double *matrix, double flatness2, RasterPath *fPath);
  RasterPath *makeDashedPath(RasterPath *path);

  // Bitmap compositing.
  // composite and blitTransparent: 0, or rasterErrModeMismatch for a source
  // in another mode.
  int composite(RasterBitmap *src, int xSrc, int ySrc, int xDest, int yDest, int w, int h, int noClip, int nonIsolated);
  void compositeBackground(unsigned char *color);
  int blitTransparent(RasterBitmap *src, int xSrc, int ySrc, int xDest, int yDest, int w, int h);

  // Image masks and images through resampling (RasterImage.cc): 0 done,
  // rasterErrModeMismatch, or rasterErrDeclined for a singular matrix or a
  // picture too large to scale.
  int isImageVisible(double *mat);
  int fillImageMask(MaskRowSource src, void *data, int w, int h, double *mat, int glyphMode);
  int drawImage(ImageRowSource src, void *data, RasterColorMode srcMode, int srcAlpha, int w, int h, double *mat);
  // The scaled picture, or with a window only that part of it (the
  // bitmap is window->w x window->h).
  RasterBitmap *scaleMask(MaskRowSource src, void *data, int srcWidth, int srcHeight, int scaledWidth, int scaledHeight,
                          const RasterScaleWindow *window = nullptr);
  RasterBitmap *scaleImage(ImageRowSource src, void *data, RasterColorMode srcMode, int nComps, int srcAlpha,
                           int srcWidth, int srcHeight, int scaledWidth, int scaledHeight,
                           const RasterScaleWindow *window = nullptr);
  // The part of the device box x0..x1 x y0..y1 (exclusive) that the clip
  // and the bitmap let show, as a window of the picture scaled to the box
  // (flip: rows run bottom up); false when nothing shows.
  bool visibleWindow(int x0, int y0, int x1, int y1, bool flip, RasterScaleWindow *win);
  void blitMask(RasterBitmap *mask, int xDest, int yDest, RasterClipResult clipRes);
  void blitImage(RasterBitmap *img, int srcAlpha, int xDest, int yDest, RasterClipResult clipRes);
  void blitImageClipped(RasterBitmap *img, int srcAlpha, int xSrc, int ySrc, int xDest, int yDest, int w, int h);
  void vertFlipImage(RasterBitmap *img, int width, int height, int nComps);
  void arbitraryTransformMask(MaskRowSource src, void *data, int w, int h, double *mat, int glyphMode);
  void arbitraryTransformImage(ImageRowSource src, void *data, RasterColorMode srcMode, int nComps, int srcAlpha, int w,
                               int h, double *mat);
  // Placement of a sampled image (0, or rasterErrDeclined).
  int checkImageMatrix(double *mat, RasterImagePlacement *p);
  // Paints a decoded area placed by p over the device box p->x0..x1 x
  // p->y0..y1 (inclusive); 0, or 0 after an abort (RasterPlace.cc).
  int placeDecodedArea(RasterDecodedArea *area, double *mat, RasterImagePlacement *p, int interpolate, int roundMaps,
                       RasterPlaceKind kind);
  // Pieces of smooth shadings (RasterShading.cc), in the fill colour with
  // unsmoothed edges; a null matrix is the identity. Each returns 0.
  int fillTriangle(double x0, double y0, double x1, double y1, double x2, double y2, double *matrix);
  // points: x0, y0, x1, y1, x2, y2 of each of the n triangles.
  int fillTriangles(double *points, int n, double *matrix);
  int fillShadingPath(RasterPath *path, int eo, double *matrix, double flatness);

  RasterBitmap *bitmap;
  int nComps;
  RasterState *state;
  unsigned char *shapeRow;
  // Bytes past the last pixel's in shapeRow, that a row's shape may be
  // written in groups of eight.
  static constexpr int shapeRowSlack = 8;
  RasterBitmap *groupBackdrop;
  int groupBackdropX, groupBackdropY;
  RasterBitmap *aaRows;
  unsigned char aaShapeTable[rasterAACells + 1];
  double minLineWidth;
  int vectorAntialias;
  int inShading;
  RasterGlyphBitmap *pendingGlyph;
  int (*abortCheck)(void *data);
  void *abortCheckData;
  int abortCheckCount;
  RasterRouteCounts routeCounts;

private:
  void init(int vectorAntialiasA, int (*abortCheckA)(void *), void *abortCheckDataA);
  bool fillIsNoOp(const unsigned char *color) const;
  // How images, glyph and composited rows are cut by the clip's paths.
  RasterSpanClipKind spanClipKind() const;
  void drawScannedSpans(class RasterXPathScanner *scanner, unsigned char *color, unsigned char alpha, bool aa);
  void drawAARow(RasterPipe *pipe, int x0, int x1, int y, const RasterAALineSpans *spans);
  void drawAARange(RasterPipe *pipe, int x0, int x1, int y, bool split);
  void drawSpanRow(RasterPipe *pipe, const RasterAASpanRow &row, int x0, int x1, int y);
  int preparePath(RasterPath *path, RasterPath **prepared);
  bool pollAbort(int work);
  void addToGlyphRun(int gx, int gy, RasterGlyphBitmap *glyph);
  // Writes the rows cy0..cy1, columns cx0..cx1 (inside the bitmap and the
  // clip's rectangle) of an anti-aliased glyph whose top-left pixel is at
  // (xMin, yMin) in the opaque fill colour onto a bitmap without alpha.
  void blitSolidGlyph(const RasterGlyphBitmap *glyph, int xMin, int yMin, int cx0, int cy0, int cx1, int cy1);
};
