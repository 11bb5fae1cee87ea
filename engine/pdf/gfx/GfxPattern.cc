/*
 * Turns a PDF pattern object into a tiling or shading pattern and manages the reference-counted
 * result. Parsing looks in the document's cache first, then fetches the object, reads PatternType
 * and hands over to the matching subclass parser, whose result is offered to the cache. The
 * subclasses hold their resources or shading through counted pointers, so a copy shares these
 * while getting its own matrix and a count of one. Missing tiling entries are reported and
 * replaced by defaults, whereas a shading that fails to parse yields no pattern.
 */
#include "pdf/gfx/GfxPattern.h"

#include <cstring>
#include <optional>

#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/interp/GfxResources.h"
#include "util/Error.h"

//------------------------------------------------------------------------
// GfxPattern
//------------------------------------------------------------------------

GfxPattern::GfxPattern(int typeA, Ref refA) : refCnt(1), type(typeA), ref(refA) {}

GfxPattern::~GfxPattern() {}

// The constructor's count of one is the creator's reference. The object must therefore live on the
// heap, and a caller must not touch it after giving back its own reference.
void GfxPattern::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

GfxPattern *GfxPattern::parse(Object *obj, XRef *xref) {
  Ref r;
  // The key is taken from the object before the fetch, because the resolved dictionary no longer
  // tells which reference led to it.
  gfxGetObjRef(obj, &r);
  GCache<GfxPattern> *cache = xref ? xref->getPatternCache() : nullptr;
  GfxPattern *pattern = gcacheLookup(cache, r);
  if (pattern) {
    return pattern;
  }

  Object obj1;
  obj->fetch(xref, &obj1);
  Dict *dict;
  if (obj1.isStream()) {
    dict = obj1.streamGetDict();
  } else if (obj1.isDict()) {
    dict = obj1.getDict();
  } else {
    return nullptr;
  }

  // A tiling pattern's resources are parsed while the pattern itself is
  // not yet cached; one that names itself again is refused here.
  GfxParseGuard guard(gfxResPattern, r);
  if (!guard.ok()) {
    error(errSyntaxError, -1, "Loop detected in pattern resources");
    return nullptr;
  }

  int type = dict->lookupInt("PatternType", 0);
  if (type == 1) {
    pattern = GfxTilingPattern::parse(&obj1, xref, r);
  } else if (type == 2) {
    pattern = GfxShadingPattern::parse(&obj1, xref, r);
  } else {
    return nullptr;
  }
  gcacheAdd(cache, pattern);
  return pattern;
}

//------------------------------------------------------------------------
// GfxTilingPattern
//------------------------------------------------------------------------

GfxTilingPattern::GfxTilingPattern(int paintTypeA, int tilingTypeA, double *bboxA, double xStepA, double yStepA,
                                   GfxResources *resourcesA, double *matrixA, Object *contentStreamA, Ref refA)
    : GfxPattern(1, refA), paintType(paintTypeA), tilingType(tilingTypeA), xStep(xStepA), yStep(yStepA),
      resources(adoptRef(resourcesA)) {
  memcpy(bbox, bboxA, sizeof(bbox));
  memcpy(matrix, matrixA, sizeof(matrix));
  contentStreamA->copy(&contentStream);
}

GfxTilingPattern::~GfxTilingPattern() {}

GfxPattern *GfxTilingPattern::copy() {
  // The constructor adopts the reference it is given, so the copy needs an extra one from newRef;
  // with the bare pointer two patterns would release a single reference.
  return new GfxTilingPattern(paintType, tilingType, bbox, xStep, yStep, newRef(resources.get()), matrix,
                              &contentStream, ref);
}

GfxTilingPattern *GfxTilingPattern::parse(Object *patObj, XRef *xref, Ref refA) {
  if (!patObj->isStream()) {
    return nullptr;
  }
  Dict *dict = patObj->streamGetDict();
  // An empty optional marks an entry that could not be read. Parsing goes on after the report, and
  // value_or(1) at the end fills in PaintType, TilingType and both steps.
  std::optional<int> paintTypeA = dict->lookupInt("PaintType");
  if (!paintTypeA) {
    error(errSyntaxWarning, -1, "Invalid or missing PaintType in pattern");
  }
  std::optional<int> tilingTypeA = dict->lookupInt("TilingType");
  if (!tilingTypeA) {
    error(errSyntaxWarning, -1, "Invalid or missing TilingType in pattern");
  }
  double bboxA[4] = {0, 0, 1, 1};
  if (!dict->lookupNumbers("BBox", 4, bboxA)) {
    error(errSyntaxError, -1, "Invalid or missing BBox in pattern");
  }
  std::optional<double> xStepA = dict->lookupNum("XStep");
  if (!xStepA) {
    error(errSyntaxError, -1, "Invalid or missing XStep in pattern");
  }
  std::optional<double> yStepA = dict->lookupNum("YStep");
  if (!yStepA) {
    error(errSyntaxError, -1, "Invalid or missing YStep in pattern");
  }

  Object obj1;
  dict->lookup("Resources", &obj1);
  GfxResources *resourcesA;
  if (obj1.isDict()) {
    resourcesA = new GfxResources(xref, obj1.getDict(), nullptr, nullptr);
  } else {
    error(errSyntaxError, -1, "Invalid or missing Resources in pattern");
    // Even without a dictionary the pattern gets a resource level of its own, so getResources()
    // has something to return.
    resourcesA = new GfxResources(xref, nullptr, nullptr, nullptr);
  }

  double matrixA[6] = {1, 0, 0, 1, 0, 0};
  dict->lookupNumbers("Matrix", 6, matrixA);

  // The content is fetched by reference when the pattern is drawn.
  Object content;
  // A pattern that has no object number above 0 keeps a content object that was never set to a
  // reference.
  if (refA.num > 0) {
    content.initRef(refA.num, refA.gen);
  }
  return new GfxTilingPattern(paintTypeA.value_or(1), tilingTypeA.value_or(1), bboxA, xStepA.value_or(1),
                              yStepA.value_or(1), resourcesA, matrixA, &content, refA);
}

//------------------------------------------------------------------------
// GfxShadingPattern
//------------------------------------------------------------------------

GfxShadingPattern::GfxShadingPattern(GfxShading *shadingA, double *matrixA, Ref refA)
    : GfxPattern(2, refA), shading(adoptRef(shadingA)) {
  memcpy(matrix, matrixA, sizeof(matrix));
}

GfxShadingPattern::~GfxShadingPattern() {}

GfxPattern *GfxShadingPattern::copy() { return new GfxShadingPattern(newRef(shading.get()), matrix, ref); }

GfxShadingPattern *GfxShadingPattern::parse(Object *patObj, XRef *xref, Ref refA) {
  if (!patObj->isDict()) {
    return nullptr;
  }
  Dict *dict = patObj->getDict();
  Object obj1;
  // The entry is taken unresolved so that GfxShading::parse still sees the reference, which is its
  // cache key.
  dict->lookupNF("Shading", &obj1);
  GfxShading *shadingA = GfxShading::parse(&obj1, xref);
  if (!shadingA) {
    return nullptr;
  }
  double matrixA[6] = {1, 0, 0, 1, 0, 0};
  dict->lookupNumbers("Matrix", 6, matrixA);
  return new GfxShadingPattern(shadingA, matrixA, refA);
}
