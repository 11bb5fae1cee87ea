/*
 * Declares the reference-counted pattern base and its tiling and shading subclasses. A caller
 * obtains a pattern from GfxPattern::parse, uses the type number to tell which subclass it has,
 * reads the geometry through the getters and gives its reference back with decRefCnt. Copying
 * through the base pointer keeps the subclass.
 */
#pragma once

#include "pdf/core/Object.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class XRef;
class GfxResources;
class GfxShading;

// The paint a Pattern colour space selects: 1 tiling, 2 shading.
class GfxPattern {
public:
  // What one item weighs in the document's cache of this kind.
  static constexpr int cacheCost = 48;

  GfxPattern(int typeA, Ref refA);
  // Virtual because decRefCnt deletes through the base pointer, and the subclass members hold
  // references that must be released.
  virtual ~GfxPattern();
  GfxPattern(const GfxPattern &) = delete;
  GfxPattern &operator=(const GfxPattern &) = delete;

  // Returns one reference for the caller, or nullptr.
  static GfxPattern *parse(Object *obj, XRef *xref);
  virtual GfxPattern *copy() = 0;

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }
  int getType() const { return type; }
  Ref getRef() const { return ref; }

protected:
  RefCount refCnt;
  int type;
  Ref ref;
};

class GfxTilingPattern : public GfxPattern {
public:
  // Takes over the caller's reference to resourcesA, but copies the box, the matrix and the
  // content object.
  GfxTilingPattern(int paintTypeA, int tilingTypeA, double *bboxA, double xStepA, double yStepA,
                   GfxResources *resourcesA, double *matrixA, Object *contentStreamA, Ref refA);
  ~GfxTilingPattern() override;
  static GfxTilingPattern *parse(Object *patObj, XRef *xref, Ref refA);
  GfxPattern *copy() override;

  int getPaintType() const { return paintType; }
  int getTilingType() const { return tilingType; }
  double *getBBox() { return bbox; }
  double getXStep() const { return xStep; }
  double getYStep() const { return yStep; }
  // The pointer is only lent: a caller that keeps it beyond the pattern's life needs a reference
  // of its own.
  GfxResources *getResources() { return resources.get(); }
  double *getMatrix() { return matrix; }
  Object *getContentStream() { return &contentStream; }

private:
  int paintType;
  int tilingType;
  double bbox[4];
  double xStep, yStep;
  RefPtr<GfxResources> resources;
  double matrix[6];
  Object contentStream;
};

class GfxShadingPattern : public GfxPattern {
public:
  GfxShadingPattern(GfxShading *shadingA, double *matrixA, Ref refA);
  ~GfxShadingPattern() override;
  static GfxShadingPattern *parse(Object *patObj, XRef *xref, Ref refA);
  GfxPattern *copy() override;

  GfxShading *getShading() { return shading.get(); }
  double *getMatrix() { return matrix; }

private:
  RefPtr<GfxShading> shading;
  double matrix[6];
};
