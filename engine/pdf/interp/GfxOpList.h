// Display lists: the operators of one content stream recorded once, with
// their resources looked up, strings and paths copied and inline images
// read into memory, so that drawing the content again parses nothing.
// A complete list is never changed: interpreters on several threads replay
// one list at once.
#pragma once

#include <vector>

#include "pdf/core/GCache.h"
#include "pdf/core/Object.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/interp/Gfx.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class GfxState;
class OutputDev;
class GList;
class GString;

// One recorded operation.
class GfxOp {
public:
  GfxOp() = default;
  virtual ~GfxOp() {}
  GfxOp(const GfxOp &) = delete;
  GfxOp &operator=(const GfxOp &) = delete;
  // Performs the operation on the interpreter, its current state and device.
  virtual void doOp(Gfx *gfx, GfxState *state, OutputDev *out) = 0;
  // An estimate of the operation's memory: the list's share of the cache.
  virtual long long getNumBytes() = 0;
};

class GfxOpList {
public:
  // A list that holds more than this is abandoned while it is recorded:
  // the content is then run directly.
  static constexpr long long maxBytes = 64LL << 20;

  explicit GfxOpList(Ref keyA);
  ~GfxOpList();
  GfxOpList(const GfxOpList &) = delete;
  GfxOpList &operator=(const GfxOpList &) = delete;

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

  Ref getKey() const { return key; }
  int getNumOps() const { return (int)ops.size(); }
  GfxOp *get(int i) { return ops[(size_t)i]; }
  // Takes op over and adds its bytes to the total.
  void append(GfxOp *op);
  long long getNumBytes() const { return numBytes; }
  // Bytes the list may still take before its budget is used up.
  long long getBytesLeft() const { return maxBytes - numBytes; }

  // A list over its budget keeps no operations; its content is run
  // directly whenever it is drawn. Cached as such, so that it is not
  // recorded again and again.
  void setOverBudget();
  int isOverBudget() const { return overBudget; }

private:
  RefCount refCnt;
  Ref key;
  std::vector<GfxOp *> ops;
  long long numBytes;
  int overBudget;
};

// The document's cache of display lists weighs each list by its bytes.
template <> struct GCacheTraits<GfxOpList> {
  static Ref key(GfxOpList *list) { return list->getKey(); }
  static long long cost(GfxOpList *list) { return list->getNumBytes() + 24; }
};

//------------------------------------------------------------------------
// The operations. Counted resources are held with one reference each;
// strings, arrays, paths and image data are owned.
//------------------------------------------------------------------------

class GfxOpSave : public GfxOp {
public:
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 8; }
};

class GfxOpRestore : public GfxOp {
public:
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 8; }
};

class GfxOpConcat : public GfxOp {
public:
  explicit GfxOpConcat(const double *m);
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 56; }

private:
  double mat[6];
};

class GfxOpSetDash : public GfxOp {
public:
  // Takes dash (gmalloc'd, NULL for length 0) over.
  GfxOpSetDash(double *dashA, int lengthA, double phaseA);
  ~GfxOpSetDash() override;
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 8LL * length + 32; }

private:
  int length;
  double *dash;
  double phase;
};

// The one-value state operators (GfxOpValueKind).
class GfxOpValue : public GfxOp {
public:
  GfxOpValue(GfxOpValueKind kindA, double valueA) : kind(kindA), value(valueA) {}
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 16; }

private:
  GfxOpValueKind kind;
  double value;
};

#define ZZ_GFX_VALUE_OP(Name, kind, Type)                                                                              \
  class Name : public GfxOpValue {                                                                                     \
  public:                                                                                                              \
    explicit Name(Type v) : GfxOpValue(kind, (double)v) {}                                                             \
  };
ZZ_GFX_VALUE_OP(GfxOpSetFlat, gfxOpFlat, int)
ZZ_GFX_VALUE_OP(GfxOpSetLineJoin, gfxOpLineJoin, int)
ZZ_GFX_VALUE_OP(GfxOpSetLineCap, gfxOpLineCap, int)
ZZ_GFX_VALUE_OP(GfxOpSetMiterLimit, gfxOpMiterLimit, double)
ZZ_GFX_VALUE_OP(GfxOpSetLineWidth, gfxOpLineWidth, double)
ZZ_GFX_VALUE_OP(GfxOpSetCharSpacing, gfxOpCharSpacing, double)
ZZ_GFX_VALUE_OP(GfxOpSetWordSpacing, gfxOpWordSpacing, double)
ZZ_GFX_VALUE_OP(GfxOpSetHorizScaling, gfxOpHorizScaling, double)
ZZ_GFX_VALUE_OP(GfxOpSetTextLeading, gfxOpTextLeading, double)
ZZ_GFX_VALUE_OP(GfxOpSetTextRender, gfxOpTextRender, int)
ZZ_GFX_VALUE_OP(GfxOpSetTextRise, gfxOpTextRise, double)
#undef ZZ_GFX_VALUE_OP

class GfxOpSetExtGState : public GfxOp {
public:
  explicit GfxOpSetExtGState(RefPtr<GfxExtGState> gsA) : gs(std::move(gsA)) {}
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 16; }

private:
  RefPtr<GfxExtGState> gs;
};

// g, G, rg, RG, k, K: a device colour.
class GfxOpDeviceColor : public GfxOp {
public:
  GfxOpDeviceColor(int strokeA, GfxColorSpaceMode modeA, const GfxColor *colorA);
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 136; }

private:
  int stroke;
  GfxColorSpaceMode mode;
  GfxColor color;
};

#define ZZ_GFX_DEVICE_COLOR_OP(Name, stroke, mode)                                                                     \
  class Name : public GfxOpDeviceColor {                                                                               \
  public:                                                                                                              \
    explicit Name(const GfxColor *c) : GfxOpDeviceColor(stroke, mode, c) {}                                            \
  };
ZZ_GFX_DEVICE_COLOR_OP(GfxOpSetFillGray, 0, csDeviceGray)
ZZ_GFX_DEVICE_COLOR_OP(GfxOpSetStrokeGray, 1, csDeviceGray)
ZZ_GFX_DEVICE_COLOR_OP(GfxOpSetFillRGBColor, 0, csDeviceRGB)
ZZ_GFX_DEVICE_COLOR_OP(GfxOpSetStrokeRGBColor, 1, csDeviceRGB)
ZZ_GFX_DEVICE_COLOR_OP(GfxOpSetFillCMYKColor, 0, csDeviceCMYK)
ZZ_GFX_DEVICE_COLOR_OP(GfxOpSetStrokeCMYKColor, 1, csDeviceCMYK)
#undef ZZ_GFX_DEVICE_COLOR_OP

// cs, CS.
class GfxOpColorSpace : public GfxOp {
public:
  // cs may be NULL (a bad space).
  GfxOpColorSpace(int strokeA, RefPtr<GfxColorSpace> csA) : stroke(strokeA), cs(std::move(csA)) {}
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 16; }

private:
  int stroke;
  RefPtr<GfxColorSpace> cs;
};

class GfxOpSetFillColorSpace : public GfxOpColorSpace {
public:
  explicit GfxOpSetFillColorSpace(RefPtr<GfxColorSpace> csA) : GfxOpColorSpace(0, std::move(csA)) {}
};
class GfxOpSetStrokeColorSpace : public GfxOpColorSpace {
public:
  explicit GfxOpSetStrokeColorSpace(RefPtr<GfxColorSpace> csA) : GfxOpColorSpace(1, std::move(csA)) {}
};

// sc, SC.
class GfxOpColor : public GfxOp {
public:
  GfxOpColor(int strokeA, const GfxColor *colorA, int nCompsA);
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 144; }

private:
  int stroke;
  GfxColor color;
  int nComps;
};

class GfxOpSetFillColor : public GfxOpColor {
public:
  GfxOpSetFillColor(const GfxColor *c, int n) : GfxOpColor(0, c, n) {}
};
class GfxOpSetStrokeColor : public GfxOpColor {
public:
  GfxOpSetStrokeColor(const GfxColor *c, int n) : GfxOpColor(1, c, n) {}
};

// scn, SCN.
class GfxOpColorN : public GfxOp {
public:
  // The pattern may be NULL.
  GfxOpColorN(int strokeA, const GfxColor *colorA, int nCompsA, RefPtr<GfxPattern> patternA);
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 152; }

private:
  int stroke;
  GfxColor color;
  int nComps;
  RefPtr<GfxPattern> pattern;
};

class GfxOpSetFillColorN : public GfxOpColorN {
public:
  GfxOpSetFillColorN(const GfxColor *c, int n, RefPtr<GfxPattern> p) : GfxOpColorN(0, c, n, std::move(p)) {}
};
class GfxOpSetStrokeColorN : public GfxOpColorN {
public:
  GfxOpSetStrokeColorN(const GfxColor *c, int n, RefPtr<GfxPattern> p) : GfxOpColorN(1, c, n, std::move(p)) {}
};

// n, and painting operators on a one-point path, with a pending clip; and
// the painting operators.
enum GfxOpPathKind { gfxOpClipPath, gfxOpStrokePath, gfxOpFillPath, gfxOpFillStrokePath };

class GfxOpPath : public GfxOp {
public:
  GfxOpPath(GfxOpPathKind kindA, RefPtr<GfxPath> pathA, int eoFillA, GfxClipType clipA);
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override;

private:
  GfxOpPathKind kind;
  RefPtr<GfxPath> path;
  int eoFill;
  GfxClipType clip;
};

class GfxOpClip : public GfxOpPath {
public:
  GfxOpClip(RefPtr<GfxPath> p, GfxClipType c) : GfxOpPath(gfxOpClipPath, std::move(p), 0, c) {}
};
class GfxOpStroke : public GfxOpPath {
public:
  GfxOpStroke(RefPtr<GfxPath> p, GfxClipType c) : GfxOpPath(gfxOpStrokePath, std::move(p), 0, c) {}
};
class GfxOpFill : public GfxOpPath {
public:
  GfxOpFill(RefPtr<GfxPath> p, int eo, GfxClipType c) : GfxOpPath(gfxOpFillPath, std::move(p), eo, c) {}
};
class GfxOpFillStroke : public GfxOpPath {
public:
  GfxOpFillStroke(RefPtr<GfxPath> p, int eo, GfxClipType c) : GfxOpPath(gfxOpFillStrokePath, std::move(p), eo, c) {}
};

class GfxOpShFill : public GfxOp {
public:
  explicit GfxOpShFill(RefPtr<GfxShading> shadingA) : shading(std::move(shadingA)) {}
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 16; }

private:
  RefPtr<GfxShading> shading;
};

class GfxOpBeginText : public GfxOp {
public:
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 8; }
};

class GfxOpEndText : public GfxOp {
public:
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 8; }
};

class GfxOpSetFont : public GfxOp {
public:
  // Adds a reference to the font (may be NULL).
  GfxOpSetFont(GfxFont *fontA, double sizeA);
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 24; }

private:
  RefPtr<GfxFont> font;
  double size;
};

// Td, TD (setLeading), T*.
class GfxOpTextPosition : public GfxOp {
public:
  GfxOpTextPosition(double txA, double tyA, int setLeadingA, int nextLineA)
      : tx(txA), ty(tyA), setLeading(setLeadingA), nextLine(nextLineA) {}
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return nextLine ? 8 : 24; }

private:
  double tx, ty;
  int setLeading;
  int nextLine;
};

class GfxOpTextMove : public GfxOpTextPosition {
public:
  GfxOpTextMove(double tx, double ty) : GfxOpTextPosition(tx, ty, 0, 0) {}
};
class GfxOpTextMoveSet : public GfxOpTextPosition {
public:
  GfxOpTextMoveSet(double tx, double ty) : GfxOpTextPosition(tx, ty, 1, 0) {}
};
class GfxOpTextNextLine : public GfxOpTextPosition {
public:
  GfxOpTextNextLine() : GfxOpTextPosition(0, 0, 0, 1) {}
};

class GfxOpSetTextMatrix : public GfxOp {
public:
  explicit GfxOpSetTextMatrix(const double *m);
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 56; }

private:
  double mat[6];
};

// Tj ('move' 0), ' ('move' 1) and " ('move' 2, with the two spacings).
class GfxOpString : public GfxOp {
public:
  // Takes s over.
  GfxOpString(GString *sA, int moveA, double wordSpaceA, double charSpaceA);
  ~GfxOpString() override;
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override;

private:
  GString *s;
  int move;
  double wordSpace, charSpace;
};

class GfxOpShowText : public GfxOpString {
public:
  explicit GfxOpShowText(GString *s) : GfxOpString(s, 0, 0, 0) {}
};
class GfxOpMoveShowText : public GfxOpString {
public:
  explicit GfxOpMoveShowText(GString *s) : GfxOpString(s, 1, 0, 0) {}
};
class GfxOpMoveSetShowText : public GfxOpString {
public:
  GfxOpMoveSetShowText(double wordSpace, double charSpace, GString *s) : GfxOpString(s, 2, wordSpace, charSpace) {}
};

class GfxOpShowSpaceText : public GfxOp, public GfxShowSpaceElems {
public:
  // One number or string (owned) of the array, in order.
  struct Elem {
    GfxShowSpaceKind kind;
    double num;
    GString *str;
  };

  explicit GfxOpShowSpaceText(std::vector<Elem> elemsA) : elems(std::move(elemsA)) {}
  ~GfxOpShowSpaceText() override;
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override;

  int getLength() override { return (int)elems.size(); }
  GfxShowSpaceKind getKind(int i) override { return elems[(size_t)i].kind; }
  double getNum(int i) override { return elems[(size_t)i].num; }
  GString *getString(int i) override { return elems[(size_t)i].str; }

private:
  std::vector<Elem> elems;
};

class GfxOpXObject : public GfxOp {
public:
  explicit GfxOpXObject(RefPtr<GfxXObject> xObjA) : xObj(std::move(xObjA)) {}
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 16; }

private:
  RefPtr<GfxXObject> xObj;
};

// An inline image with its data decoded into memory. Every replay reads
// the shared bytes through a stream of its own.
class GfxOpBeginImage : public GfxOp {
public:
  // Takes the data (gmalloc'd) over.
  GfxOpBeginImage(RefPtr<GfxImageXObject> imgA, char *dataA, int sizeA);
  ~GfxOpBeginImage() override;
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return (long long)size + 104; }

private:
  RefPtr<GfxImageXObject> img;
  char *data;
  int size;
};

class GfxOpSetCharWidth : public GfxOp {
public:
  GfxOpSetCharWidth(double wxA, double wyA) : wx(wxA), wy(wyA) {}
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 24; }

private:
  double wx, wy;
};

class GfxOpSetCacheDevice : public GfxOp {
public:
  explicit GfxOpSetCacheDevice(const double *v);
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 56; }

private:
  double vals[6];
};

class GfxOpBeginMarkedContent : public GfxOp {
public:
  // Takes the text (gmalloc'd) over; the properties may be NULL.
  GfxOpBeginMarkedContent(GfxMarkedContentKind kindA, RefPtr<OptionalContentMembershipDict> ocObjA, unsigned int *textA,
                          int textLenA)
      : kind(kindA), ocObj(std::move(ocObjA)), text(textA), textLen(textLenA) {}
  ~GfxOpBeginMarkedContent() override;
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 4LL * textLen + 40; }

private:
  GfxMarkedContentKind kind;
  RefPtr<OptionalContentMembershipDict> ocObj;
  unsigned int *text;
  int textLen;
};

class GfxOpEndMarkedContent : public GfxOp {
public:
  void doOp(Gfx *gfx, GfxState *state, OutputDev *out) override;
  long long getNumBytes() override { return 8; }
};
