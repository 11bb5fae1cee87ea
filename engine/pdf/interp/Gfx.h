// The content-stream interpreter: runs the operators of a page, form,
// pattern, glyph or annotation content stream against an output device,
// directly or by replaying a recorded display list (GfxOpList).
//
// One thread uses an interpreter at a time. Several interpreters of one
// document run at once: resource levels and display lists are shared and
// reference counted; the document lock is taken only while content is read
// into memory and while a display list is recorded.
#pragma once

#include <functional>
#include <unordered_set>
#include <vector>

#include "pdf/core/Object.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "util/RefPtr.h"

class PDFDoc;
class XRef;
class Array;
class GList;
class GString;
class OutputDev;
class GfxState;
class GfxPath;
class GfxFont;
class GfxResources;
class GfxPattern;
class GfxTilingPattern;
class GfxShadingPattern;
class GfxShading;
class GfxFunctionShading;
class GfxAxialShading;
class GfxRadialShading;
class GfxGouraudTriangleShading;
class GfxPatchMeshShading;
struct GfxPatch;
class GfxExtGState;
class GfxXObject;
class GfxImageXObject;
class GfxFormXObject;
class Function;
class Stream;
class ContentStreamParser;
class GfxOpList;
class GfxOp;
class OptionalContentMembershipDict;
class AnnotBorderStyle;
struct PDFRectangle;

enum GfxClipType { clipNone = 0, clipNormal = 1, clipEO = 2 };

enum GfxMarkedContentKind { gfxMCOptionalContent = 0, gfxMCActualText = 1, gfxMCOther = 3 };

// One open marked-content section.
struct GfxMarkedContent {
  GfxMarkedContentKind kind;
  int ocState; // content visibility before the section
};

// The one-value state operators: flatness, join, cap, miter limit, width,
// character and word spacing, scaling, leading, render mode and rise.
enum GfxOpValueKind {
  gfxOpFlat,
  gfxOpLineJoin,
  gfxOpLineCap,
  gfxOpMiterLimit,
  gfxOpLineWidth,
  gfxOpCharSpacing,
  gfxOpWordSpacing,
  gfxOpHorizScaling,
  gfxOpTextLeading,
  gfxOpTextRender,
  gfxOpTextRise
};

// What each element of a TJ array is. Only direct execution meets bad
// elements, to report them where they stand; a recording leaves them out.
enum GfxShowSpaceKind { gfxShowSpaceString = 0, gfxShowSpaceNumber = 1, gfxShowSpaceBad = 2 };

// The elements of a TJ array as its effect reads them, in order: direct
// execution reads the array itself, a replay its recorded copy.
class GfxShowSpaceElems {
public:
  virtual int getLength() = 0;
  virtual GfxShowSpaceKind getKind(int i) = 0;
  virtual double getNum(int i) = 0;
  // Valid until the next element is read.
  virtual GString *getString(int i) = 0;

protected:
  ~GfxShowSpaceElems() = default;
};

// Operand type codes of the operator table.
enum TchkType {
  tchkBool = 0,
  tchkInt = 1,
  tchkNum = 2,
  tchkString = 3,
  tchkName = 4,
  tchkArray = 5,
  tchkProps = 6,
  tchkSCN = 7,
  tchkNone = 8
};

class Gfx;

struct Operator {
  int name;    // up to three characters packed, the first one highest
  int numArgs; // n >= 0: exactly n; -m: at most m
  TchkType tchk[33];
  void (Gfx::*func)(Object args[], int numArgs);
};

class Gfx {
public:
  // Limits that keep crafted content from exhausting the stack or memory.
  static constexpr int maxFormDepth = 100;    // forms run while the depth is at most this
  static constexpr int maxSoftMaskDepth = 20; // soft-mask groups likewise
  static constexpr int maxDisplayDepth = 200; // any nested content (forms, tiles, glyphs, masks)
  static constexpr int maxSaveDepth = 10000;  // q levels kept; deeper q/Q pairs are ignored
  static constexpr int maxTilesPerFill = 1000000;
  // Operators, replayed operations, forms, tiles and glyphs one interpreter
  // runs at most: nested content that draws itself many times over cannot
  // run without end.
  static constexpr long long maxWork = 50000000;
  // Content run again on the same page (a form or glyph procedure already
  // run, a pattern cell's later tiles) costs at most maxRepeatBase plus
  // repeatFactor times the work of content run once, so that a page costs
  // what its file holds and content drawing itself over and over stops early.
  // Each repeated run also costs repeatRunCost for opening and parsing it.
  static constexpr long long maxRepeatBase = 65536;
  static constexpr long long repeatFactor = 256;
  static constexpr long long repeatRunCost = 8;

  // A page interpreter: tells the device startPage, setDefaultCTM and
  // updateAll. resDict must not be NULL. Build it under the document lock.
  // ctm, when given, replaces the one box gives (a slice drawn with the
  // whole page's matrix, shifted by whole pixels).
  Gfx(PDFDoc *docA, OutputDev *outA, int pageNum, GfxResources *resDict, double hDPI, double vDPI, PDFRectangle *box,
      PDFRectangle *cropBox, int rotate, int opListModeA, int (*abortCheckCbkA)(void *), void *abortCheckCbkDataA,
      const double *ctm = nullptr);
  // A sub-page interpreter (72 dpi, no rotation, no page start or end).
  Gfx(PDFDoc *docA, OutputDev *outA, GfxResources *resDict, PDFRectangle *box, PDFRectangle *cropBox, int opListModeA,
      int (*abortCheckCbkA)(void *), void *abortCheckCbkDataA);
  ~Gfx();
  Gfx(const Gfx &) = delete;
  Gfx &operator=(const Gfx &) = delete;

  // Runs a content stream (a stream or an array of streams), or replays
  // the installed display list.
  void display(Object *obj, int topLevel = 1);
  // The display list of a content stream from the document's cache,
  // recorded first when the display-list mode is positive; one reference
  // for the caller, or NULL.
  RefPtr<GfxOpList> parseContentStream(Ref *key, Object *contents, GfxResources *resources);
  // Draws the content known under ref (a page's contents, a form, a
  // pattern cell): draw runs with the content's display list installed when
  // the document keeps lists and the mode allows one (recorded first with a
  // positive mode, resources pushed while it is), and with none installed,
  // so that the content runs directly, when there is no key, no cache, a
  // negative mode, nothing cached in mode 0 or a list past its budget.
  // Nothing is drawn when a recording stopped (an abort or too much work).
  void drawContent(Ref ref, Object *contents, GfxResources *resources, const std::function<void()> &draw);
  GfxOpList *getOpList() { return opList; }
  int getOpListMode() const { return opListMode; }

  void saveState();
  void restoreState();
  // q and Q: saveState and restoreState, except that q levels past
  // maxSaveDepth (and the Q operators that match them) are ignored.
  void doSave();
  void doRestore();
  void pushResources(GfxResources *res);
  void popResources();
  // Pops every state and closes every marked-content section.
  void endOfPage();

  // One annotation: its appearance form fitted into the rectangle, or a
  // border.
  void drawAnnot(GfxFormXObject *form, AnnotBorderStyle *border, double xMin, double yMin, double xMax, double yMax,
                 int counterRotate);
  // Runs a content stream as a form: resources may be NULL.
  void drawForm(Object *str, GfxResources *resDict, const double *matrix, const double *bbox, int transpGroup,
                int softMask, GfxColorSpace *blendingColorSpace, int isolated, int knockout, int alpha,
                Function *transferFunc, GfxColor *backdropColor);

  GfxState *getState() { return state; }
  OutputDev *getOut() { return out; }
  PDFDoc *getDoc() { return doc; }
  XRef *getXRef() { return xref; }
  // The current parser's position, -1 when none.
  int getPos();
  int getContentVisible() const { return ocState; }

  // Resource lookups from the innermost level outwards. A font is held by
  // its level; the other kinds come with a reference for the caller.
  RefPtr<GfxExtGState> lookupGState(const char *name);
  GfxFont *lookupFont(const char *name);
  GfxFont *lookupFontByRef(Ref ref);
  RefPtr<GfxColorSpace> lookupColorSpace(const char *name);
  RefPtr<GfxPattern> lookupPattern(const char *name);
  RefPtr<GfxShading> lookupShading(const char *name);
  RefPtr<GfxXObject> lookupXObject(const char *name);
  RefPtr<OptionalContentMembershipDict> lookupProperties(const char *name);

  // The effect of each operator, with its operands decoded: what a handler
  // does when it executes and what its recorded operation does when a
  // display list is replayed. None takes over a reference or array it is
  // given. Messages of a replayed effect carry no position.
  void doConcat(const double *m);
  void doSetDash(const double *dash, int length, double phase);
  void doSetValue(GfxOpValueKind kind, double value);
  void doSetExtGState(GfxExtGState *extGState);
  void doSetDeviceColor(int stroke, GfxColorSpaceMode mode, const GfxColor *color);
  // cs NULL (a bad space) only resets the pattern.
  void doSetColorSpace(int stroke, GfxColorSpace *cs);
  void doSetColor(int stroke, const GfxColor *color, int nComps);
  // patternSpace: the operands are a Pattern space's, a colour of its
  // underlying space (nComps 0 for none) and then the pattern, if any; a
  // pattern comes only with them. Otherwise a plain colour, which clears
  // the pattern. 0 when the count does not fit the space.
  int doSetColorN(int stroke, const GfxColor *color, int nComps, GfxPattern *pattern, int patternSpace);
  void doStroke(GfxPath *path, GfxClipType clip);
  void doFill(GfxPath *path, int eoFill, GfxClipType clip);
  void doFillStroke(GfxPath *path, int eoFill, GfxClipType clip);
  void doClipPath(GfxPath *path, GfxClipType clip);
  void doShFill(GfxShading *shading);
  void doBeginText();
  void doEndText();
  void doSetFont(GfxFont *font, double size);
  // Td (and TD with setLeading), T*, Tm.
  void doTextMove(double tx, double ty, int setLeading);
  void doTextNextLine();
  void doSetTextMatrix(const double *m);
  void doOpShowText(GString *s);
  void doMoveShowText(GString *s);
  void doMoveSetShowText(double wordSpace, double charSpace, GString *s);
  void doShowSpaceText(GfxShowSpaceElems *elems);
  void doSetCharWidth(double wx, double wy);
  void doSetCacheDevice(const double *v);
  void doXObject(GfxXObject *xObj);
  // The message for an XObject that cannot be drawn: one naming itself, or
  // one of no known subtype.
  void reportUndrawable(GfxXObject *xObj);
  // 0 when the image is not drawn (hidden content, or the device declines).
  int doInlineImage(GfxImageXObject *img, Object *str);
  void doBeginMarkedContent(GfxMarkedContentKind kind, OptionalContentMembershipDict *ocObj, unsigned int *text,
                            int textLen);
  void doEndMarkedContent();

  // Pushes a full copy of the state (device saveState) and returns the
  // state to give restoreStateStack, which pops back to it.
  GfxState *saveStateStack();
  void restoreStateStack(GfxState *oldState);

private:
  void init(PDFDoc *docA, OutputDev *outA, GfxResources *resDict, int opListModeA, int (*abortCheckCbkA)(void *),
            void *abortCheckCbkDataA);
  void clipToCropBox(PDFRectangle *cropBox);
  void go(int topLevel);
  const Operator *findOp(const char *name);
  int checkArgs(const char *name, const Operator *op, Object args[], int numArgs);
  int checkArg(Object *arg, TchkType type);
  int checkAbort();
  void countWork(long long n);
  int tooMuchWork() const { return workExceeded; }
  // Marks the start of a run of the content stream numbered num (0: not
  // known, taken as repeated) and tells whether it was run before; work
  // counts as repeated until the matching endRun.
  bool beginRun(int num);
  void endRun(bool repeated);
  // Appends a recorded operation; a list past its byte budget is abandoned.
  void record(GfxOp *op);
  // The first answer of find that is not NULL, over the resource levels
  // from the innermost outwards.
  template <class F> auto findInResources(F find) -> decltype(find(nullptr)) {
    for (auto it = resStack.rbegin(); it != resStack.rend(); ++it) {
      if (!*it) continue;
      if (auto found = find(it->get())) return found;
    }
    return nullptr;
  }

  // General graphics state (GfxOps.cc).
  void opSave(Object args[], int numArgs);
  void opRestore(Object args[], int numArgs);
  void opConcat(Object args[], int numArgs);
  void opSetDash(Object args[], int numArgs);
  void opSetFlat(Object args[], int numArgs);
  void opSetLineJoin(Object args[], int numArgs);
  void opSetLineCap(Object args[], int numArgs);
  void opSetMiterLimit(Object args[], int numArgs);
  void opSetLineWidth(Object args[], int numArgs);
  void opSetExtGState(Object args[], int numArgs);
  void opSetRenderingIntent(Object args[], int numArgs);

  // Colours.
  void opSetFillGray(Object args[], int numArgs);
  void opSetStrokeGray(Object args[], int numArgs);
  void opSetFillCMYKColor(Object args[], int numArgs);
  void opSetStrokeCMYKColor(Object args[], int numArgs);
  void opSetFillRGBColor(Object args[], int numArgs);
  void opSetStrokeRGBColor(Object args[], int numArgs);
  void opSetFillColorSpace(Object args[], int numArgs);
  void opSetStrokeColorSpace(Object args[], int numArgs);
  void opSetFillColor(Object args[], int numArgs);
  void opSetStrokeColor(Object args[], int numArgs);
  void opSetFillColorN(Object args[], int numArgs);
  void opSetStrokeColorN(Object args[], int numArgs);
  void setDeviceColor(int stroke, GfxColorSpaceMode mode, Object args[], int n);
  void setColorSpace(int stroke, Object *arg);
  void setColor(int stroke, Object args[], int numArgs);
  void setColorN(int stroke, Object args[], int numArgs);
  // Sets the fill (stroke) colour and tells the device.
  void applyColor(int stroke, const GfxColor *color, int clearPattern);
  // The position for a message of an operator's effect: none in a replay.
  int effectPos();

  // Paths.
  void opMoveTo(Object args[], int numArgs);
  void opLineTo(Object args[], int numArgs);
  void opCurveTo(Object args[], int numArgs);
  void opCurveTo1(Object args[], int numArgs);
  void opCurveTo2(Object args[], int numArgs);
  void opRectangle(Object args[], int numArgs);
  void opClosePath(Object args[], int numArgs);
  void opEndPath(Object args[], int numArgs);
  void opStroke(Object args[], int numArgs);
  void opCloseStroke(Object args[], int numArgs);
  void opFill(Object args[], int numArgs);
  void opEOFill(Object args[], int numArgs);
  void opFillStroke(Object args[], int numArgs);
  void opCloseFillStroke(Object args[], int numArgs);
  void opEOFillStroke(Object args[], int numArgs);
  void opCloseEOFillStroke(Object args[], int numArgs);
  void opClip(Object args[], int numArgs);
  void opEOClip(Object args[], int numArgs);
  void opShFill(Object args[], int numArgs);
  // Shared body of the painting operators: what = 1 stroke, 2 fill, 3 both.
  void paintPath(const char *noPathMsg, int close, int what, int eoFill);
  // Paints path (what as above) and then clips to it.
  void doPaintPath(GfxPath *path, int what, int eoFill, GfxClipType clipType);
  void clipToPath(GfxClipType clipType);
  // Takes the state's path for a recorded operation (its only holder then).
  RefPtr<GfxPath> takePathForList();

  // Path painting and patterns (GfxPaint.cc).
  void doEndPath();
  void doPatternFill(int eoFill);
  void doPatternStroke();
  void doPatternText();
  void doPatternImageMask(Object *str, int width, int height, int invert, int inlineImg);
  void doTilingPatternFill(GfxTilingPattern *tPat, int stroke, int eoFill, int text);
  void doShadingPatternFill(GfxShadingPattern *sPat, int stroke, int eoFill, int text);
  void clipForPattern(int stroke, int eoFill, int text, int setLineWidth);

  // Shadings (GfxShFill.cc).
  void paintShading(GfxShading *shading);
  void doFunctionShFill(GfxFunctionShading *shading);
  void doFunctionShFill1(GfxFunctionShading *shading, double x0, double y0, double x1, double y1, GfxColor *colors,
                         int depth);
  void doAxialShFill(GfxAxialShading *shading);
  void doRadialShFill(GfxRadialShading *shading);
  void doGouraudTriangleShFill(GfxGouraudTriangleShading *shading);
  void gouraudFillTriangle(double x0, double y0, GfxColor *color0, double x1, double y1, GfxColor *color1, double x2,
                           double y2, GfxColor *color2, int nComps, int depth);
  void doPatchMeshShFill(GfxPatchMeshShading *shading);
  void fillPatch(GfxPatch *patch, int nComps, int depth);
  void fillCurrentPath();
  int userClipBoxVisible();

  // Text objects, text state and marked content (GfxTextOps.cc).
  void opBeginText(Object args[], int numArgs);
  void opEndText(Object args[], int numArgs);
  void opSetCharSpacing(Object args[], int numArgs);
  void opSetFont(Object args[], int numArgs);
  void opSetTextLeading(Object args[], int numArgs);
  void opSetTextRender(Object args[], int numArgs);
  void opSetTextRise(Object args[], int numArgs);
  void opSetWordSpacing(Object args[], int numArgs);
  void opSetHorizScaling(Object args[], int numArgs);
  void opTextMove(Object args[], int numArgs);
  void opTextMoveSet(Object args[], int numArgs);
  void opSetTextMatrix(Object args[], int numArgs);
  void opTextNextLine(Object args[], int numArgs);
  void opShowText(Object args[], int numArgs);
  void opMoveShowText(Object args[], int numArgs);
  void opMoveSetShowText(Object args[], int numArgs);
  void opShowSpaceText(Object args[], int numArgs);
  void opSetCharWidth(Object args[], int numArgs);
  void opSetCacheDevice(Object args[], int numArgs);
  void opBeginMarkedContent(Object args[], int numArgs);
  void opEndMarkedContent(Object args[], int numArgs);
  void opMarkPoint(Object args[], int numArgs);
  void opBeginIgnoreUndef(Object args[], int numArgs);
  void opEndIgnoreUndef(Object args[], int numArgs);
  void opXObject(Object args[], int numArgs);

  // Text showing (GfxText.cc).
  int textPrologue(const char *noFontMsg);
  // Moves the line start (and the current point with it) to (lx, ly).
  void moveLine(double lx, double ly);
  void nextLine();
  void doShowText(GString *s);
  void doIncCharCount(GString *s);
  void doType3Glyphs(GString *s, GfxFont *font, double riseX, double riseY);

  // Inline images (GfxImages.cc).
  void opBeginImage(Object args[], int numArgs);
  void opImageData(Object args[], int numArgs);
  void opEndImage(Object args[], int numArgs);
  void recordInlineImage(Stream *str);
  // Parses and draws an inline image, or reads past its data.
  void runInlineImage(Object *str);

  // XObjects, forms and images (GfxXObjects.cc).
  void doImage(GfxImageXObject *img);
  void doForm(GfxFormXObject *form);
  void doSoftMask(GfxFormXObject *group, int alpha, Function *transferFunc, GfxColor *backdropColor);
  int formOnStack(Object *str);

  int opListMode;
  GfxOpList *opList; // the list being recorded or replayed, NULL while executing directly
  PDFDoc *doc;
  XRef *xref;
  OutputDev *out;
  int subPage;
  int printCommands;
  std::vector<RefPtr<GfxResources>> resStack; // levels (or NULL), the innermost last
  int updateLevel;                            // operator counter
  GfxState *state;
  int qDepth;       // q levels held
  int ignoredSaves; // q operators past maxSaveDepth not yet matched by Q
  int fontChanged;
  GfxClipType clip;
  int ignoreUndef;
  double baseMatrix[6];
  int formDepth;
  int displayDepth;
  // Type 3 fonts whose glyph procedures are running: a glyph that shows
  // text in one of them again would recurse without end.
  std::vector<const GfxFont *> type3Active;
  int ocState; // content visible
  std::vector<GfxMarkedContent> markedContentStack;
  ContentStreamParser *parser;
  std::vector<Object *> formStack; // the streams of the forms being drawn
  int (*abortCheckCbk)(void *data);
  void *abortCheckCbkData;
  long long work;
  long long onceWork;   // work outside repeated runs
  long long repeatWork; // work inside them
  int repeatDepth;
  std::unordered_set<int> contentRun; // content streams run so far
  int workExceeded;

  static const Operator opTab[];
  static const int numOps;
};
