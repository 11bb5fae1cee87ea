// The XObject scanner: rewrites a page's content, and that of every form
// it draws in which something goes, while the interpreter runs over it. It
// swallows the state, text and path operators and writes, from the
// interpreter's graphics state, exactly what the objects it keeps need
// where it differs from what its output has established (the written
// state). Objects that fail the visibility test go with what only they
// needed; save blocks left empty go, and blocks that only set colours are
// flattened. Uses of resources are counted (XObjScanInfo.h) and what
// nothing uses is pruned from the rewritten streams' resources.
//
// In counting mode (outputOn 0) nothing is written: uses are counted and
// unused Font and XObject entries leave the page and its forms.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diDAZWriter/ScanOutputDevBase.h"
#include "diDAZWriter/XObjScanInfo.h"

class XBuffer;
class GfxColorSpace;
class Annots;
class Page;
class TPath;

class XObjScanOutputDev : public ScanOutputDevBase {
public:
  XObjScanOutputDev(XDiDAZWriter *writerA, PDFExporter *exporterA, XObjScanInfoTable *xobjInfosA,
                    XObjScanInfoTable *fontInfosA, int checkClipA, int removeHiddenAnnotsA, int dropActualTextA,
                    int dropOCMarksA, int textOnlyA, int imageFilterA);
  ~XObjScanOutputDev() override;

  void setOutputOn(int on) { outputOn = on; }
  // Sequence numbers the marked-content scanner found to drop (not owned).
  void setMCRemove(const std::unordered_set<int> *set) { mcRemove = set; }
  // 1 once a new page or form stream could not be made, or the content was
  // more than the interpreter draws: the page is kept as it was, and the
  // operation fails.
  int getFailed() const { return failed; }

  void startPage(int pageNum, GfxState *state) override;
  void endPage() override;
  int execOP(GfxState *state, char *op, Object *args, int numArgs, int ocStateA) override;
  void tilingPatternFill(GfxState *state, Gfx *gfx, Object *strRef, int paintType, GfxResources *resources, double *mat,
                         double *bbox, int x0, int y0, int x1, int y1, double xStep, double yStep) override;
  void drawString(GfxState *state, GString *s) override;
  void drawImage(GfxState *state, GfxImageXObject *img) override;
  void drawImageMask(GfxState *state, Object *str, int width, int height, int invert, int inlineImg) override;
  void drawImage(GfxState *state, Object *str, int width, int height, GfxImageColorMap *colorMap, int *maskColors,
                 int inlineImg) override;
  void beginForm(GfxState *state, Object *str, double *matrix, double *bbox, int flag) override;
  void endForm(GfxState *state, Object *str, int flag) override;
  // A page whose content was cut short is not rewritten: that would drop
  // the rest.
  void contentSkipped() override { failed = 1; }
  // Text that cannot be read cannot be placed against the areas, and
  // writing the page without it would lose it.
  void textWithoutFont() override {
    if (skipDepth < 1 && outputOn) failed = 1;
  }

  // Prunes the top stream's unused Font and XObject entries (with output
  // on, those of every category) and adds what the rewrite made; the
  // number of keys deleted and added.
  int RemoveUnusedResources(Dict *dict);
  int CountUnusedResources();

  // Writing helpers, public for the tests of the written operators.
  int hasPath(GfxState *state, int kind);
  void putPath(GfxState *state, int fillLike);
  void setFillState(GfxState *state);
  void setStrokeState(GfxState *state);
  void setExtGState(GfxState *state);
  static void PutString2Buffer(XBuffer *buf, const char *s, int len, int hex, int open, int close);

  using Handler = int (XObjScanOutputDev::*)(GfxState *, Object *, int);

private:
  struct XStreamBlockInfo {
    unsigned int pos;
    int drawn = 0;
    int stateChanged = 0;
  };
  struct XObjMarkedContent {
    int kind;
    int removedChars = 0;
    int keptChars = 0;
    unsigned int pos;
    int seq;
    std::string propName;
    int depth = 0; // save level it was opened at
  };
  // Names the content selected colour spaces and patterns by, so that a
  // resource without a record can still be named.
  struct Selection {
    std::string fillCS, strokeCS, fillPat, strokePat;
  };
  struct XObjStreamInfo {
    std::unique_ptr<XBuffer> buf;
    int modified = 0;
    std::unique_ptr<XObjResources> resources;
    std::unique_ptr<XObjResources> added;
    std::vector<XStreamBlockInfo> blocks;
    std::vector<XObjMarkedContent> marks;
    std::unordered_map<std::string, std::string> gsByKey;
    size_t selectionBase = 0;
    Ref formRef = {0, 0};
    int depth = 0; // q less Q in the content
  };

  void setModified() override;
  bool keepsPunchedImages() const override { return true; }
  void pushStream(Object *obj);
  void popStream();
  void countDrawn();
  void copyOp(const char *op, Object *args, int numArgs);
  void endOfStream();
  void saveWritten();
  void restoreWritten();
  // The name to select a resource by in the current stream: its record's,
  // else the given key's; a resource found only in an enclosing stream is
  // added to this one. Empty when it cannot be named.
  std::string resourceName(int category, int num, const std::string &key);
  // Writes a colour space selection; false when nothing could be written.
  bool writeColorSpace(GfxColorSpace *cs, const GfxColor *color, bool fill, const std::string &key);
  void writeComps(const GfxColor *color, int n);
  void colorState(GfxState *state, bool fill);
  std::string newResourceName(const char *prefix, int num);
  // False (nothing written) when the samples are too many or end early.
  // The name, in the current stream's resources, of the image's punch
  // copy (made at its first covered draw); "" when none can be made.
  std::string punchCopyName(XObjScanInfo *info);
  // Punched pixels get blank in each of their comps samples of bits bits.
  bool putImageSamples(Object *str, int width, int height, int bits, int comps, int blank,
                       const std::vector<CQuadrilateral> &punch);
  std::vector<CQuadrilateral> punchList(GfxState *state);
  // Annotations wholly outside what the page shows, with every link to
  // them (XObjScanOutputDevAnnots.cc).
  void removeAnnots(Page *page, Object *pageRefObj);
  int paint(GfxState *state, int kind, int fillLike, int fill, int stroke, const char *op);
  // Cutting paths only partly under the areas (XObjScanOutputDevCut.cc).
  // Regions are in device space; null when a cut cannot be made.
  bool meetsAreas(GfxState *state, int stroke);
  const TPath *areasPath();
  std::unique_ptr<TPath> lessAreas(std::unique_ptr<TPath> region);
  // No node of the path lies inside an area.
  bool clearOfAreas(const TPath *cut) const;
  std::unique_ptr<TPath> fillRegion(GfxState *state, bool evenOdd);
  // What the stroke paints less the areas, as pieces turning one way.
  std::unique_ptr<TPath> strokeRegion(GfxState *state, bool closeAll);
  void putRegion(const TPath *region, const double *inv);
  bool putCutHairline(GfxState *state, const double *inv, bool closeAll);
  // Writes what is left of the fill, stroke and clip outside the areas;
  // sets failed when something cannot be cut.
  int paintCut(GfxState *state, int fill, int stroke, bool evenOdd, bool closeAll, const char *clipOp);

  int opNop(GfxState *, Object *, int) { return 1; }
  // Tj and TJ whose every character shows are written as they were (their
  // strings and spacing untouched, so the glyphs land where they did);
  // others go character run by run through drawString.
  int opShowText(GfxState *state, Object *args, int numArgs);
  // Whether every character the operator shows is visible.
  bool wholeTextVisible(GfxState *state, Object &operand);
  // Before a run of text: the state, text object, matrix, parameters and
  // font written as the run needs them, then the move to (x, y).
  void startTextRun(GfxState *state, GfxFont *font, double x, double y);
  int opXObject(GfxState *, Object *args, int numArgs) {
    lastDoName = numArgs >= 1 && args[0].isName() ? args[0].getName() : "";
    return 1;
  }
  int opFill(GfxState *s, Object *, int) { return paint(s, scanBoxArea, 1, 1, 0, "f\n"); }
  int opEOFill(GfxState *s, Object *, int) { return paint(s, scanBoxArea, 1, 1, 0, "f*\n"); }
  int opStroke(GfxState *s, Object *, int) { return paint(s, scanBoxStroke, 0, 0, 1, "S\n"); }
  int opCloseStroke(GfxState *s, Object *, int) { return paint(s, scanBoxStroke, 1, 0, 1, "s\n"); }
  int opFillStroke(GfxState *s, Object *, int) { return paint(s, scanBoxArea, 1, 1, 1, "B\n"); }
  int opEOFillStroke(GfxState *s, Object *, int) { return paint(s, scanBoxStroke, 1, 1, 1, "B*\n"); }
  int opCloseFillStroke(GfxState *s, Object *, int) { return paint(s, scanBoxStroke, 1, 1, 1, "b\n"); }
  int opCloseEOFillStroke(GfxState *s, Object *, int) { return paint(s, scanBoxStroke, 1, 1, 1, "b*\n"); }
  int opClip(GfxState *s, Object *, int);
  int opEOClip(GfxState *s, Object *, int);
  int opEndPath(GfxState *s, Object *, int);
  int opShFill(GfxState *s, Object *args, int numArgs);
  int opBeginText(GfxState *s, Object *, int);
  int opEndText(GfxState *s, Object *, int);
  int opSave(GfxState *s, Object *, int);
  int opRestore(GfxState *s, Object *, int);
  int opConcat(GfxState *s, Object *args, int numArgs);
  int opBeginMarkedContent(GfxState *s, Object *args, int numArgs);
  int opEndMarkedContent(GfxState *s, Object *args, int numArgs);
  int opSetFillColorSpace(GfxState *s, Object *args, int numArgs);
  int opSetStrokeColorSpace(GfxState *s, Object *args, int numArgs);
  int opSetFillColorN(GfxState *s, Object *args, int numArgs);
  int opSetStrokeColorN(GfxState *s, Object *args, int numArgs);
  int opSetFillDevice(GfxState *s, Object *, int);
  int opSetStrokeDevice(GfxState *s, Object *, int);

  static const std::unordered_map<std::string, Handler> &opHash();

  int outputOn = 1;
  // The stencil being written inline paints where its samples are 1.
  bool maskInverted = false;
  XObjScanInfoTable *xobjInfos;
  XObjScanInfoTable *fontInfos;
  const std::unordered_set<int> *mcRemove = nullptr;
  std::vector<std::unique_ptr<XObjStreamInfo>> streams;
  XBuffer *out = nullptr;
  int pageNum = 0;
  int inText = 0;
  int textOpen = 0;
  // The text operator being shown was written whole: its strings are only
  // counted.
  bool copyingText = false;
  // The clip operator met since the last painting operator ("W " or "W* "),
  // written with the painting operator that ends the path.
  const char *pendingClip = nullptr;
  GfxState *outState = nullptr;
  std::vector<Selection> selections;
  std::vector<bool> formPushed;
  // The name the last Do drew, to name an XObject without a record.
  std::string lastDoName;
  Ref pageRef = {0, 0};
  int failed = 0;
  // The areas' union in device space, made at the page's first cut.
  std::unique_ptr<TPath> areas;
  int areasPage = -1;
};
