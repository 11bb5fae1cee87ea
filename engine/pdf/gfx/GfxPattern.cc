#include "pdf/gfx/GfxPattern.h"

#include <cstring>

#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/interp/GfxResources.h"
#include "util/Error.h"

namespace {

// "Matrix": an array of exactly six elements replaces the identity where
// its elements are numbers.
void readMatrix(Dict *dict, double *m) {
  m[0] = 1;
  m[1] = 0;
  m[2] = 0;
  m[3] = 1;
  m[4] = 0;
  m[5] = 0;
  Object obj1;
  dict->lookup("Matrix", &obj1);
  if (obj1.isArray() && obj1.arrayGetLength() == 6) {
    for (int i = 0; i < 6; ++i) {
      Object obj2;
      obj1.arrayGet(i, &obj2);
      if (obj2.isNum()) {
        m[i] = obj2.getNum();
      }
    }
  }
}

} // namespace

//------------------------------------------------------------------------
// GfxPattern
//------------------------------------------------------------------------

GfxPattern::GfxPattern(int typeA, Ref refA) : refCnt(1), type(typeA), ref(refA) {}

GfxPattern::~GfxPattern() {}

void GfxPattern::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

GfxPattern *GfxPattern::parse(Object *obj, XRef *xref) {
  Ref r;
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

  Object typeObj;
  dict->lookup("PatternType", &typeObj);
  if (typeObj.isInt() && typeObj.getInt() == 1) {
    pattern = GfxTilingPattern::parse(&obj1, xref, r);
  } else if (typeObj.isInt() && typeObj.getInt() == 2) {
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
  return new GfxTilingPattern(paintType, tilingType, bbox, xStep, yStep, newRef(resources.get()), matrix,
                              &contentStream, ref);
}

GfxTilingPattern *GfxTilingPattern::parse(Object *patObj, XRef *xref, Ref refA) {
  if (!patObj->isStream()) {
    return nullptr;
  }
  Dict *dict = patObj->streamGetDict();
  Object obj1, obj2;

  int paintTypeA = 1;
  dict->lookup("PaintType", &obj1);
  if (obj1.isInt()) {
    paintTypeA = obj1.getInt();
  } else {
    error(errSyntaxWarning, -1, "Invalid or missing PaintType in pattern");
  }
  obj1.free();

  int tilingTypeA = 1;
  dict->lookup("TilingType", &obj1);
  if (obj1.isInt()) {
    tilingTypeA = obj1.getInt();
  } else {
    error(errSyntaxWarning, -1, "Invalid or missing TilingType in pattern");
  }
  obj1.free();

  double bboxA[4] = {0, 0, 1, 1};
  dict->lookup("BBox", &obj1);
  if (obj1.isArray() && obj1.arrayGetLength() == 4) {
    for (int i = 0; i < 4; ++i) {
      obj1.arrayGet(i, &obj2);
      if (obj2.isNum()) {
        bboxA[i] = obj2.getNum();
      }
      obj2.free();
    }
  } else {
    error(errSyntaxError, -1, "Invalid or missing BBox in pattern");
  }
  obj1.free();

  double xStepA = 1;
  dict->lookup("XStep", &obj1);
  if (obj1.isNum()) {
    xStepA = obj1.getNum();
  } else {
    error(errSyntaxError, -1, "Invalid or missing XStep in pattern");
  }
  obj1.free();
  double yStepA = 1;
  dict->lookup("YStep", &obj1);
  if (obj1.isNum()) {
    yStepA = obj1.getNum();
  } else {
    error(errSyntaxError, -1, "Invalid or missing YStep in pattern");
  }
  obj1.free();

  dict->lookup("Resources", &obj1);
  GfxResources *resourcesA;
  if (obj1.isDict()) {
    resourcesA = new GfxResources(xref, obj1.getDict(), nullptr, nullptr);
  } else {
    error(errSyntaxError, -1, "Invalid or missing Resources in pattern");
    resourcesA = new GfxResources(xref, nullptr, nullptr, nullptr);
  }
  obj1.free();

  double matrixA[6];
  readMatrix(dict, matrixA);

  // The content is fetched by reference when the pattern is drawn.
  Object content;
  if (refA.num > 0) {
    content.initRef(refA.num, refA.gen);
  }
  return new GfxTilingPattern(paintTypeA, tilingTypeA, bboxA, xStepA, yStepA, resourcesA, matrixA, &content, refA);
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
  dict->lookupNF("Shading", &obj1);
  GfxShading *shadingA = GfxShading::parse(&obj1, xref);
  if (!shadingA) {
    return nullptr;
  }
  double matrixA[6];
  readMatrix(dict, matrixA);
  return new GfxShadingPattern(shadingA, matrixA, refA);
}
