/*
 * Declares the shared, reference-counted result of parsing an XObject, with subclasses for images,
 * forms and PostScript. The static parse functions create the objects and fill their fields;
 * drawing code then checks getType, casts to the matching class and reads the results through
 * getters. The pointers those getters return are borrowed and add no reference.
 */
#pragma once

#include "pdf/core/Object.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class XRef;
class Stream;
class GHash;
class GfxResources;
class GfxImageColorMap;
class OptionalContentMembershipDict;

enum GfxImageCompressionType {
  gfxImageCompressionOther = 0,
  gfxImageCompressionCCITT = 1,
  gfxImageCompressionJPEG = 2,
  gfxImageCompressionJBIG2 = 3,
  gfxImageCompressionJPX = 4
};

// A parsed XObject: 0 unusable, 1 image, 2 form, 3 PostScript.
class GfxXObject {
public:
  // What one item weighs in the document's cache of this kind.
  static constexpr int cacheCost = 72;

  GfxXObject();
  virtual ~GfxXObject();
  GfxXObject(const GfxXObject &) = delete;
  GfxXObject &operator=(const GfxXObject &) = delete;

  // Each subclass overrides this to return a new object with a count of its own, so the caller has
  // to release it separately.
  virtual GfxXObject *copy();
  // These numbers decide casts to the subclasses, so an override must return the number of its own
  // class.
  virtual int getType() { return 0; }

  // Returns one reference for the caller; nullptr when obj is no stream.
  static GfxXObject *parse(Object *obj, XRef *xref, GHash *formsInProgress);

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }
  Ref getRef() const { return ref; }
  // A form's destructor uses ref to drop its display list, so changing it also changes which list
  // is dropped.
  void setRef(Ref r) { ref = r; }
  XRef *getXRef() { return xref; }
  Object *getObj() { return &obj; }

protected:
  RefCount refCnt;
  Ref ref;
  XRef *xref;
  Object obj;
};

class GfxImageXObject : public GfxXObject {
public:
  GfxImageXObject();
  ~GfxImageXObject() override;
  GfxXObject *copy() override;
  int getType() override { return 1; }

  static GfxImageXObject *parse(Object *objA, Object *stream, XRef *xref);
  static GfxImageXObject *parseInline(Stream *stream, XRef *xref, GfxResources *resources);
  GfxImageXObject *reparse(Object *objA, XRef *xrefA);

  int getIsInline() const { return isInline; }
  OptionalContentMembershipDict *getOCMembership() { return ocMembership.get(); }
  int getInterpolate() const { return interpolate; }
  int getImageMask() const { return imageMask; }
  int getInvert() const { return invert; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  // Null for a stencil mask, which has only invert to say how its bits are read.
  GfxImageColorMap *getColorMap() { return colorMap.get(); }
  GfxImageCompressionType getCompression() const { return compression; }
  int getHaveMaskColors() const { return haveMaskColors; }
  // Meaningful only when getHaveMaskColors is nonzero.
  int *getMaskColors() { return maskColors; }
  int getHaveExplicitMask() const { return haveExplicitMask; }
  int getHaveSoftMask() const { return haveSoftMask; }
  int getHaveMatte() const { return haveMatte; }
  double *getMatte() { return matte; }
  // Null when there is no mask image. The explicit and soft flags tell which kind it is; parsing
  // sets at most one of those and the colour-key flag.
  GfxImageXObject *getMask() { return mask.get(); }

private:
  // A gray image of the opacity channel of the JPEG 2000 stream str, or null.
  static GfxImageXObject *parseOpacityChannel(Stream *str, int width, int height, XRef *xref);
  static GfxImageXObject *parseImage(Object *objA, Stream *str, Dict *dict, XRef *xref, GfxResources *resources,
                                     int inlineImg);
  int isInline;
  RefPtr<OptionalContentMembershipDict> ocMembership;
  int interpolate;
  int imageMask;
  int invert;
  int width, height;
  RefPtr<GfxImageColorMap> colorMap;
  GfxImageCompressionType compression;
  int haveMaskColors;
  // Low and high sample values in pairs: component i uses entries 2 * i and 2 * i + 1, so
  // component 1 is at 2 and 3.
  int maskColors[2 * gfxColorMaxComps];
  int haveExplicitMask;
  int haveSoftMask;
  int haveMatte;
  // Set on the mask image, not on the image it belongs to, though the colour is in the space of
  // the latter. Read it through getMask().
  double matte[gfxColorMaxComps];
  RefPtr<GfxImageXObject> mask;
};

class GfxFormXObject : public GfxXObject {
public:
  GfxFormXObject();
  ~GfxFormXObject() override;
  GfxXObject *copy() override;
  int getType() override { return 2; }

  static GfxFormXObject *parse(Object *objA, Object *stream, XRef *xref, GHash *formsInProgress);

  OptionalContentMembershipDict *getOCMembership() { return ocMembership.get(); }
  int getTransparencyGroup() const { return transpGroup; }
  int getIsolated() const { return isolated; }
  int getKnockout() const { return knockout; }
  GfxColorSpace *getBlendingColorSpace() { return blendingColorSpace.get(); }
  double *getMatrix() { return matrix; }
  double *getBBox() { return bbox; }
  GfxResources *getResources() { return resources.get(); }

private:
  RefPtr<OptionalContentMembershipDict> ocMembership;
  int transpGroup;
  int isolated;
  int knockout;
  RefPtr<GfxColorSpace> blendingColorSpace;
  // Starts as the identity matrix, which leaves points unchanged.
  double matrix[6];
  // Two opposite corners in the order the file gives them, so sort them before using them as
  // minimum and maximum.
  double bbox[4];
  RefPtr<GfxResources> resources;
};

class GfxPSXObject : public GfxXObject {
public:
  GfxPSXObject();
  ~GfxPSXObject() override;
  GfxXObject *copy() override;
  int getType() override { return 3; }

  static GfxPSXObject *parse(Object *objA, Object *stream, XRef *xref);

  Object *getLevel1() { return &level1; }

private:
  // Kept as found in the dictionary, so it may be a reference that has to be fetched before use.
  Object level1;
};

// Set of form references being parsed (8-byte Ref keys).
int gfxFormsInProgressHas(GHash *set, Ref ref);
// Each add needs a matching remove if the set outlives the parse, or later uses of the form are
// taken for a loop.
void gfxFormsInProgressAdd(GHash *set, Ref ref);
void gfxFormsInProgressRemove(GHash *set, Ref ref);
