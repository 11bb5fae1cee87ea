/*
 * Holds the settings of an extended graphics state, and of its soft mask, as reference-counted
 * objects. Both classes are built by their static parse, read through getters and given up with
 * decRefCnt. Values and flags belong together: a getter of GfxExtGState returns a constructor
 * default unless the matching bit is set in getFlags().
 */
#pragma once

#include "pdf/core/Object.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxState.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class XRef;
class Function;
class GfxFormXObject;

// A soft mask from the SMask entry of an extended graphics state.
class GfxSoftMask {
public:
  GfxSoftMask();
  virtual ~GfxSoftMask();
  GfxSoftMask(const GfxSoftMask &) = delete;
  GfxSoftMask &operator=(const GfxSoftMask &) = delete;

  // nullptr for a null value (no soft mask) or an unusable one.
  static GfxSoftMask *parse(Object *obj, XRef *xref);
  // The caller owns the new object's single reference.
  GfxSoftMask *copy();

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }
  // Gives {-1, -1} for a mask that is a direct object.
  Ref getRef() const { return ref; }

  // When this is true the group and the transfer function are null, so test it before using
  // getGroup().
  int isNone() const { return none; }
  Function *getTransfer() { return transfer.get(); }
  GfxColor *getBackdrop() { return &backdrop; }
  // Tells whether BC was given as an array. If it is 0, the backdrop may still hold a default
  // colour taken from the group.
  int getHaveBackdrop() const { return haveBackdrop; }
  int getAlpha() const { return alpha; }
  GfxFormXObject *getGroup() { return group.get(); }

private:
  RefCount refCnt;
  Ref ref;
  int none;
  RefPtr<Function> transfer;
  GfxColor backdrop;
  int haveBackdrop;
  int alpha;
  RefPtr<GfxFormXObject> group;
};

// Flags of the entries an ExtGState dictionary gave.
#define gfxExtGStateLW 0x0001
// Each flag is one bit, so a dictionary with just LC and ML gives 0x0002 | 0x0008 = 0x000a.
#define gfxExtGStateLC 0x0002
#define gfxExtGStateLJ 0x0004
#define gfxExtGStateML 0x0008
#define gfxExtGStateD 0x0010
#define gfxExtGStateFL 0x0020
#define gfxExtGStateFont 0x0040
#define gfxExtGStateBM 0x0080
#define gfxExtGStateFillOpacity 0x0100
#define gfxExtGStateStrokeOpacity 0x0200
#define gfxExtGStateFillOverprint 0x0400
// OP without op sets this bit and the fill overprint bit as well.
#define gfxExtGStateStrokeOverprint 0x0800
#define gfxExtGStateOPM 0x1000
#define gfxExtGStateSA 0x2000
// Also set, with all four functions null, when the entry is the name Default or Identity.
#define gfxExtGStateTR 0x4000
// Also set for a mask whose isNone() is true.
#define gfxExtGStateSMask 0x8000

// One parsed state. The document's cache may hold it too, so its lifetime goes through incRefCnt
// and decRefCnt and never through a direct delete.
class GfxExtGState {
public:
  // What one item weighs in the document's cache of this kind.
  static constexpr int cacheCost = 216;

  GfxExtGState();
  virtual ~GfxExtGState();
  GfxExtGState(const GfxExtGState &) = delete;
  GfxExtGState &operator=(const GfxExtGState &) = delete;

  static GfxExtGState *parse(Object *obj, XRef *xref);
  GfxExtGState *copy();

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }
  Ref getRef() const { return ref; }

  int getFlags() const { return flags; }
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
  // The array stays owned by this object and is null when getLineDashLength() is 0.
  double *getLineDash() { return lineDash; }
  int getLineDashLength() const { return lineDashLength; }
  double getLineDashStart() const { return lineDashStart; }
  int getFlatness() const { return flatness; }
  int getLineJoin() const { return lineJoin; }
  int getLineCap() const { return lineCap; }
  double getMiterLimit() const { return miterLimit; }
  int getStrokeAdjust() const { return strokeAdjust; }
  // Holds the unresolved font entry, and is meaningful only if gfxExtGStateFont is set.
  Object *getFont() { return &font; }
  double getFontSize() const { return fontSize; }

private:
  RefCount refCnt;
  Ref ref;
  int flags;
  GfxBlendMode blendMode;
  double fillOpacity;
  double strokeOpacity;
  int fillOverprint;
  int strokeOverprint;
  int overprintMode;
  // A single function in the dictionary fills slot 0 only, so null in slots 1 to 3 doesn't mean
  // that there is no transfer.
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
  Object font;
  double fontSize;
};
