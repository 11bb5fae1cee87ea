// What the two rewriting content scanners share: the devices' answers to
// the interpreter, their inputs (clip boxes and paths, exclusion areas,
// character positions) with the device-space forms derived at each page
// start, the clip mask, the visibility test and the walk over a string's
// characters.
//
// A scanner runs on the page editor's thread inside the document lock.
// Device space is 72 dpi with the origin at the lower-left corner of the
// crop box after the page's rotation, y upward.
#pragma once

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Geometry/CQuadrilateral.h"
#include "Geometry/TFRect.h"
#include "pdf/gfx/OutputDev.h"

class GList;
class GString;
class GfxState;
class PDFExporter;
class RasterBitmap;
class TPath;
class XDiDAZWriter;
class XRef;

// Kinds of the visibility test.
enum ScanBoxKind {
  scanBoxArea = 0,
  scanBoxStroke = 1,
  scanBoxImage = 2,
  scanBoxChar = 3,
  scanBoxForm = 4,
  scanBoxAnnot = 5
};

class ScanOutputDevBase : public OutputDev {
public:
  ScanOutputDevBase(XDiDAZWriter *writerA, PDFExporter *exporterA, int checkClipA, int removeHiddenAnnotsA,
                    int dropActualTextA, int dropOCMarksA, int textOnlyA, int imageFilterA);
  ~ScanOutputDevBase() override;

  int upsideDown() override { return 0; }
  int useDrawChar() override { return 0; }
  int interpretType3Chars() override { return 0; }
  int needPatternText() override { return 0; }
  int needCharCount() override { return 0; }
  int useDrawForm() override { return 0; }
  int useTilingPatternFill() override { return 1; }
  int useShadedFills() override { return 1; }
  int useDrawImage() override { return 1; }
  int useExecOP() override { return 1; }
  // A shading counts as drawn; nothing is decomposed.
  int functionShadedFill(GfxState *, GfxFunctionShading *) override { return 1; }
  int axialShadedFill(GfxState *, GfxAxialShading *) override { return 1; }
  int radialShadedFill(GfxState *, GfxRadialShading *) override { return 1; }
  int gouraudTriangleShFill(GfxState *, GfxGouraudTriangleShading *) override { return 1; }
  int patchMeshShFill(GfxState *, GfxPatchMeshShading *) override { return 1; }

  void setClipBoxes(std::vector<CPDFRect> boxes);
  // The union of the paths (not taken) freed of self-intersections, and
  // their boxes as clip boxes; an empty or null list only clears the path.
  void setClipPaths(GList *paths);
  void setExclusionBoxes(std::vector<CQuadrilateral> quads);
  // Null clears; otherwise the positions join those given before.
  void setCharPositionsToRemove(const std::unordered_set<int> *positions);

  void setInShading(int on) override { skipDepth += on ? 1 : -1; }
  int isBoxVisible(double x1, double y1, double x2, double y2, int kind, double *matrix, GfxState *state,
                   Ref *ref) override;

  // The kind of a BMC or BDC: 0 optional content, 1 a span with
  // /ActualText, 2 a structure element (/MCID), 3 anything else.
  static int markedContentKind(const char *op, Object *args, int numArgs);

  // m <- [a b c d e f] x m, every entry kept within +-1e10.
  static void concatCTM(double *m, double a, double b, double c, double d, double e, double f);
  // 0 (inv untouched) for a singular matrix.
  static int GetICTM(const double *m, double *inv);
  static void UserToImageBox(const double *m, const double *in, double *out);
  static void UserToImageQuad(const double *m, const CQuadrilateral &in, CQuadrilateral *out);

  const std::vector<CPDFRect> &getClipBoxes() const { return clipBoxes; }
  RasterBitmap *getClipMask() const { return clipMask.get(); }
  double getClipMaskDPI() const { return clipMaskDPI; }
  int getCharPos() const { return charPos; }

protected:
  // Before anything of the page is interpreted.
  void commonStartPage(GfxState *state);
  void freeClipMask();
  // Every answer 0 of the visibility test marks the current stream.
  virtual void setModified() = 0;
  // The XObject scanner keeps images that meet an exclusion area and
  // punches them instead.
  virtual bool keepsPunchedImages() const { return false; }
  // The characters of s as the font decodes them: fn(bytes, visible) for
  // each with its pen position in text space, the position advanced and
  // charPos counted.
  // Without a font nothing.
  void walkString(GfxState *state, GString *s, const std::function<void(const char *, int, bool, double, double)> &fn);
  // The same from the pen position (*x, *y), left at the position after s.
  void walkStringFrom(GfxState *state, GString *s, double *x, double *y,
                      const std::function<void(const char *, int, bool, double, double)> &fn);
  // The device box of an object box under the state's (or the default)
  // matrix combined with matrix.
  void deviceBox(double x1, double y1, double x2, double y2, const double *matrix, GfxState *state, double *mat,
                 double *box) const;

  XDiDAZWriter *writer;
  PDFExporter *exporter;
  XRef *xref = nullptr;
  std::vector<CPDFRect> clipBoxes;
  std::vector<CQuadrilateral> exclusionBoxes;
  std::unique_ptr<TPath> clipPath;
  std::vector<CPDFRect> devClipBoxes;
  std::vector<CQuadrilateral> devExclusionBoxes;
  std::unique_ptr<RasterBitmap> clipMask;
  double clipMaskDPI = 36;
  int checkClip;
  int removeHiddenAnnots;
  int dropActualText;
  int dropOCMarks;
  int textOnly;
  int imageFilter;
  int noStructTree = 0;
  std::unique_ptr<std::unordered_set<int>> charPositionsToRemove;
  int ocState = 1;
  int skipDepth = 0;
  int charPos = 0;
  int mcCount = 0;
  double defaultCTM[6] = {1, 0, 0, 1, 0, 0};
  // Mask pixels read on this page; past the budget objects count as
  // visible, so that a hostile page cannot make the test run without end.
  long long maskWork = 0;

private:
  int maskVisible(const double *box, GfxState *state);
};

// Reads and drops an inline image's samples, which the device must consume.
void scanSkipImageData(Object *str, int width, int height, int bitsPerPixel);
// 1 when the image's own optional-content membership hides it.
int scanImageHidden(PDFExporter *exporter, GfxImageXObject *img);
