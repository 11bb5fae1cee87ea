/*
 * Parses PDF shadings of types 1 to 7 and computes their colours. GfxShading::parse checks the
 * cache, resolves the object and dispatches on ShadingType; the subclass parser reads its geometry
 * and functions, builds the object, and then calls init for the colour space, background and
 * bounding box. Mesh types decode their whole stream through a bit reader into vertex or patch
 * arrays, so the stream is not needed afterwards. Colours come from the shading's functions, or
 * straight from the mesh data when a mesh has none.
 */
#include "pdf/gfx/GfxShading.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "pdf/doc/XRef.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"

namespace {

// Mesh data is decoded whole when a shading is parsed; these bounds keep a
// (possibly compressed) stream from taking unbounded memory.
const int meshMaxVertices = 1 << 20;
// That is 131072 patches, against 1048576 vertices for triangle meshes. Reaching a limit ends the
// decoding with an error message but keeps what was read so far.
const int meshMaxPatches = 1 << 17;

double numOr0(Object *obj) { return obj->isNum() ? obj->getNum() : 0; }

// Leaves both outputs untouched when the entry is absent or not a pair, so callers must set their
// defaults first. A pair element that is no boolean counts as 0.
int readExtend(Dict *dict, int *e0, int *e1) {
  Object obj1;
  dict->lookup("Extend", &obj1);
  if (!obj1.isArray() || obj1.arrayGetLength() != 2) {
    return 0;
  }
  Object obj2;
  obj1.arrayGet(0, &obj2);
  *e0 = obj2.isBool() ? obj2.getBool() : 0;
  obj1.arrayGet(1, &obj2);
  *e1 = obj2.isBool() ? obj2.getBool() : 0;
  return 1;
}

void copyFuncs(RefPtr<Function> *dst, const RefPtr<Function> *src, int nFuncs) {
  for (int i = 0; i < nFuncs; ++i) {
    dst[i] = src[i];
  }
}

// Moves the references instead of sharing them, so the caller's array gives them up and must not
// be evaluated afterwards. The parsing constructors use this, the copying ones use copyFuncs.
void takeFuncs(RefPtr<Function> *dst, RefPtr<Function> *src, int nFuncs) {
  for (int i = 0; i < nFuncs; ++i) {
    dst[i] = std::move(src[i]);
  }
}

} // namespace

//------------------------------------------------------------------------
// GfxShading
//------------------------------------------------------------------------

GfxShading::GfxShading(int typeA, Ref refA)
    : refCnt(1), ref(refA), type(typeA), hasBackground(0), xMin(0), yMin(0), xMax(0), yMax(0), hasBBox(0) {
  memset(&background, 0, sizeof(background));
}

// The copy starts with its own count of one and shares the colour space through the counted
// pointer. It keeps the original's ref, so both carry the same key.
GfxShading::GfxShading(GfxShading *shading)
    : refCnt(1), ref(shading->ref), type(shading->type), colorSpace(shading->colorSpace),
      background(shading->background), hasBackground(shading->hasBackground), xMin(shading->xMin), yMin(shading->yMin),
      xMax(shading->xMax), yMax(shading->yMax), hasBBox(shading->hasBBox) {}

GfxShading::~GfxShading() {}

void GfxShading::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

GfxShading *GfxShading::parse(Object *obj, XRef *xref) {
  Ref r;
  gfxGetObjRef(obj, &r);
  GCache<GfxShading> *cache = xref ? xref->getShadingCache() : nullptr;
  GfxShading *shading = gcacheLookup(cache, r);
  if (shading) {
    return shading;
  }

  Object obj1;
  // obj1 must stay alive until the subclass parser is done, because dict and the mesh stream are
  // borrowed from it.
  obj->fetch(xref, &obj1);
  Dict *dict;
  if (obj1.isStream()) {
    dict = obj1.streamGetDict();
  } else if (obj1.isDict()) {
    dict = obj1.getDict();
  } else {
    return nullptr;
  }

  std::optional<int> type = dict->lookupInt("ShadingType");
  if (!type) {
    error(errSyntaxError, -1, "Invalid ShadingType in shading dictionary");
    return nullptr;
  }
  int typeA = *type;
  switch (typeA) {
  case 1: shading = GfxFunctionShading::parse(dict, xref, r); break;
  case 2: shading = GfxAxialShading::parse(dict, xref, r); break;
  case 3: shading = GfxRadialShading::parse(dict, xref, r); break;
  case 4:
  case 5:
  case 6:
  case 7:
    // Types 4 to 7 keep their geometry in stream data, so a plain dictionary cannot describe them.
    // Types 1 to 3 need the dictionary alone and accept either form.
    if (!obj1.isStream()) {
      error(errSyntaxError, -1, "Invalid Type {0:d} shading object", typeA);
      return nullptr;
    }
    if (typeA <= 5) {
      shading = GfxGouraudTriangleShading::parse(typeA, dict, obj1.getStream(), xref, r);
    } else {
      shading = GfxPatchMeshShading::parse(typeA, dict, obj1.getStream(), xref, r);
    }
    break;
  default: error(errSyntaxError, -1, "Unknown shading type {0:d}", typeA); return nullptr;
  }

  gcacheAdd(cache, shading);
  return shading;
}

// Reads the entries common to the shading types. The subclass parsers call it last, on an object
// already built; a result of 0 means there is no usable colour space and the shading must be
// dropped. A malformed Background or BBox is only reported and treated as absent.
int GfxShading::init(Dict *dict, XRef *xref) {
  Object obj1, obj2;

  dict->lookupNF("ColorSpace", &obj1);
  colorSpace = obj1.isNull() ? nullptr : adoptRef(GfxColorSpace::parse(&obj1, xref, 0));
  if (!colorSpace) {
    error(errSyntaxError, -1, "Bad color space in shading dictionary");
    return 0;
  }

  memset(&background, 0, sizeof(background));
  hasBackground = 0;
  dict->lookup("Background", &obj1);
  if (obj1.isArray()) {
    int n = colorSpace->getNComps();
    // The array must match the colour space exactly: three numbers for a three-component space.
    // The second test keeps the loop inside background.c. The colour space therefore has to be
    // parsed before this point.
    if (obj1.arrayGetLength() == n && n <= gfxColorMaxComps) {
      hasBackground = 1;
      for (int i = 0; i < n; ++i) {
        obj1.arrayGet(i, &obj2);
        background.c[i] = dblToCol(numOr0(&obj2));
      }
    } else {
      error(errSyntaxError, -1, "Bad Background in shading dictionary");
    }
  }

  xMin = yMin = xMax = yMax = 0;
  hasBBox = 0;
  dict->lookup("BBox", &obj1);
  if (obj1.isArray()) {
    if (obj1.arrayGetLength() == 4) {
      hasBBox = 1;
      double b[4];
      for (int i = 0; i < 4; ++i) {
        obj1.arrayGet(i, &obj2);
        b[i] = numOr0(&obj2);
      }
      // The corners are stored in the order given, without sorting, so xMin may be greater than
      // xMax if the file has them swapped.
      xMin = b[0];
      yMin = b[1];
      xMax = b[2];
      yMax = b[3];
    } else {
      error(errSyntaxError, -1, "Bad BBox in shading dictionary");
    }
  }
  return 1;
}

// Fills funcs, which must have room for gfxShadingMaxFuncs entries, from either a single function
// or an array of them. Returns 1 with a count of 0 when the entry is absent and absentOk is set,
// as the mesh types allow. On failure the result is 0 and the count is 0 too.
int GfxShading::parseFunctions(Dict *dict, XRef *xref, int nInputs, int absentOk, RefPtr<Function> *funcs,
                               int *nFuncs) {
  *nFuncs = 0;
  Object obj1, obj2;
  dict->lookup("Function", &obj1);
  if (absentOk && obj1.isNull()) {
    return 1;
  }
  if (obj1.isArray()) {
    int n = obj1.arrayGetLength();
    // Checked before anything is stored, as the caller's array has a fixed size.
    if (n > gfxShadingMaxFuncs) {
      error(errSyntaxError, -1, "Invalid Function array in shading dictionary");
      return 0;
    }
    for (int i = 0; i < n; ++i) {
      obj1.arrayGetNF(i, &obj2);
      RefPtr<Function> f = adoptRef(Function::parse(&obj2, xref, nInputs, 1, 0));
      if (!f) {
        // Functions parsed before the bad element are released, so the caller never sees half a
        // set.
        for (int j = 0; j < *nFuncs; ++j) funcs[j] = nullptr;
        *nFuncs = 0;
        return 0;
      }
      funcs[(*nFuncs)++] = std::move(f);
    }
    return 1;
  }
  // Looked up again without resolving, because the first lookup served to test for null or an
  // array, while Function::parse is given the entry as written, reference included.
  dict->lookupNF("Function", &obj1);
  RefPtr<Function> f = adoptRef(Function::parse(&obj1, xref, nInputs, -1, 0));
  if (!f) {
    return 0;
  }
  funcs[0] = std::move(f);
  *nFuncs = 1;
  return 1;
}

// Function i writes its outputs from out[i] on. Three single-output functions thus fill components
// 0, 1 and 2, and one function with three outputs fills the same three. Components that no
// function writes stay 0.
void GfxShading::evalFuncs(const RefPtr<Function> *funcs, int nFuncs, double *in, GfxColor *color) {
  // The additional funcMaxOutputs slots catch outputs that run past the last colour component;
  // they are computed but not copied to the colour.
  double out[gfxColorMaxComps + funcMaxOutputs];
  for (int i = 0; i < gfxColorMaxComps; ++i) {
    out[i] = 0;
  }
  for (int i = 0; i < nFuncs; ++i) {
    funcs[i]->transform(in, &out[i]);
  }
  for (int i = 0; i < gfxColorMaxComps; ++i) {
    color->c[i] = dblToCol(out[i]);
  }
}

//------------------------------------------------------------------------
// Function-based shading
//------------------------------------------------------------------------

GfxFunctionShading::GfxFunctionShading(Ref refA, double x0A, double y0A, double x1A, double y1A, double *matrixA,
                                       RefPtr<Function> *funcsA, int nFuncsA)
    : GfxShading(1, refA), x0(x0A), y0(y0A), x1(x1A), y1(y1A), nFuncs(nFuncsA) {
  memcpy(matrix, matrixA, sizeof(matrix));
  takeFuncs(funcs, funcsA, nFuncs);
}

GfxFunctionShading::GfxFunctionShading(GfxFunctionShading *shading)
    : GfxShading(shading), x0(shading->x0), y0(shading->y0), x1(shading->x1), y1(shading->y1), nFuncs(shading->nFuncs) {
  memcpy(matrix, shading->matrix, sizeof(matrix));
  copyFuncs(funcs, shading->funcs, nFuncs);
}

GfxFunctionShading::~GfxFunctionShading() {}

GfxFunctionShading *GfxFunctionShading::parse(Dict *dict, XRef *xref, Ref refA) {
  // In arrays of the right length, elements that are no numbers read as 0.
  double domain[4] = {0, 0, 0, 0};
  if (!dict->lookupNumbers("Domain", 4, domain)) {
    // The array starts as zeros, so setting the two upper ends gives the default domain of 0 to 1
    // in both directions.
    domain[1] = domain[3] = 1;
  }
  double matrixA[6] = {0, 0, 0, 0, 0, 0};
  if (!dict->lookupNumbers("Matrix", 6, matrixA)) {
    // Setting these two elements of the zeroed array yields the identity matrix.
    matrixA[0] = matrixA[3] = 1;
  }
  RefPtr<Function> funcsA[gfxShadingMaxFuncs];
  int nFuncsA;
  if (!parseFunctions(dict, xref, 2, 0, funcsA, &nFuncsA)) {
    return nullptr;
  }
  // Domain lists both x limits before the y limits, while the constructor takes corner by corner,
  // hence the crossed indices. A Domain of [0 2 5 9] becomes the corners (0, 5) and (2, 9).
  auto shading =
      std::make_unique<GfxFunctionShading>(refA, domain[0], domain[2], domain[1], domain[3], matrixA, funcsA, nFuncsA);
  // The unique_ptr frees the shading when init fails; release() hands the object, with its count
  // of one, to the caller.
  return shading->init(dict, xref) ? shading.release() : nullptr;
}

void GfxFunctionShading::getColor(double x, double y, GfxColor *color) {
  double in[2] = {x, y};
  evalFuncs(funcs, nFuncs, in, color);
}

//------------------------------------------------------------------------
// Axial shading
//------------------------------------------------------------------------

GfxAxialShading::GfxAxialShading(Ref refA, double x0A, double y0A, double x1A, double y1A, double t0A, double t1A,
                                 RefPtr<Function> *funcsA, int nFuncsA, int extend0A, int extend1A)
    : GfxShading(2, refA), x0(x0A), y0(y0A), x1(x1A), y1(y1A), t0(t0A), t1(t1A), nFuncs(nFuncsA), extend0(extend0A),
      extend1(extend1A) {
  takeFuncs(funcs, funcsA, nFuncs);
}

GfxAxialShading::GfxAxialShading(GfxAxialShading *shading)
    : GfxShading(shading), x0(shading->x0), y0(shading->y0), x1(shading->x1), y1(shading->y1), t0(shading->t0),
      t1(shading->t1), nFuncs(shading->nFuncs), extend0(shading->extend0), extend1(shading->extend1) {
  copyFuncs(funcs, shading->funcs, nFuncs);
}

GfxAxialShading::~GfxAxialShading() {}

// Coords is required, and without it there is no shading. Domain falls back to 0 to 1, and both
// extend flags to off.
GfxAxialShading *GfxAxialShading::parse(Dict *dict, XRef *xref, Ref refA) {
  double c[4] = {0, 0, 0, 0};
  if (!dict->lookupNumbers("Coords", 4, c)) {
    error(errSyntaxError, -1, "Missing or invalid Coords in shading dictionary");
    return nullptr;
  }
  double t[2] = {0, 0};
  if (!dict->lookupNumbers("Domain", 2, t)) {
    t[1] = 1;
  }
  RefPtr<Function> funcsA[gfxShadingMaxFuncs];
  int nFuncsA;
  if (!parseFunctions(dict, xref, 1, 0, funcsA, &nFuncsA)) {
    return nullptr;
  }
  int e0 = 0, e1 = 0;
  readExtend(dict, &e0, &e1);
  auto shading = std::make_unique<GfxAxialShading>(refA, c[0], c[1], c[2], c[3], t[0], t[1], funcsA, nFuncsA, e0, e1);
  return shading->init(dict, xref) ? shading.release() : nullptr;
}

// The parameter's address serves as the one-element input array. The value is passed on as it is:
// keeping it within t0 and t1 is not done here.
void GfxAxialShading::getColor(double t, GfxColor *color) { evalFuncs(funcs, nFuncs, &t, color); }

//------------------------------------------------------------------------
// Radial shading
//------------------------------------------------------------------------

GfxRadialShading::GfxRadialShading(Ref refA, double x0A, double y0A, double r0A, double x1A, double y1A, double r1A,
                                   double t0A, double t1A, RefPtr<Function> *funcsA, int nFuncsA, int extend0A,
                                   int extend1A)
    : GfxShading(3, refA), x0(x0A), y0(y0A), r0(r0A), x1(x1A), y1(y1A), r1(r1A), t0(t0A), t1(t1A), nFuncs(nFuncsA),
      extend0(extend0A), extend1(extend1A) {
  takeFuncs(funcs, funcsA, nFuncs);
}

GfxRadialShading::GfxRadialShading(GfxRadialShading *shading)
    : GfxShading(shading), x0(shading->x0), y0(shading->y0), r0(shading->r0), x1(shading->x1), y1(shading->y1),
      r1(shading->r1), t0(shading->t0), t1(shading->t1), nFuncs(shading->nFuncs), extend0(shading->extend0),
      extend1(shading->extend1) {
  copyFuncs(funcs, shading->funcs, nFuncs);
}

GfxRadialShading::~GfxRadialShading() {}

// Works like the axial parser, except that Coords holds six numbers: x, y and radius of the first
// circle, then the same for the second.
GfxRadialShading *GfxRadialShading::parse(Dict *dict, XRef *xref, Ref refA) {
  double c[6] = {0, 0, 0, 0, 0, 0};
  if (!dict->lookupNumbers("Coords", 6, c)) {
    error(errSyntaxError, -1, "Missing or invalid Coords in shading dictionary");
    return nullptr;
  }
  double t[2] = {0, 0};
  if (!dict->lookupNumbers("Domain", 2, t)) {
    t[1] = 1;
  }
  RefPtr<Function> funcsA[gfxShadingMaxFuncs];
  int nFuncsA;
  if (!parseFunctions(dict, xref, 1, 0, funcsA, &nFuncsA)) {
    return nullptr;
  }
  int e0 = 0, e1 = 0;
  readExtend(dict, &e0, &e1);
  auto shading =
      std::make_unique<GfxRadialShading>(refA, c[0], c[1], c[2], c[3], c[4], c[5], t[0], t[1], funcsA, nFuncsA, e0, e1);
  return shading->init(dict, xref) ? shading.release() : nullptr;
}

void GfxRadialShading::getColor(double t, GfxColor *color) { evalFuncs(funcs, nFuncs, &t, color); }

//------------------------------------------------------------------------
// GfxShadingBitBuf
//------------------------------------------------------------------------

GfxShadingBitBuf::GfxShadingBitBuf(Stream *strA) : str(strA), bitBuf(0), nBits(0) { str->reset(); }

// Construction resets the stream and destruction closes it, so the mesh parsers keep the reader in
// an inner block that ends as soon as the data is decoded.
GfxShadingBitBuf::~GfxShadingBitBuf() { str->close(); }

// Reads n bits, most significant first, and returns 0 at the end of the data or for a width
// outside 1 to 32, leaving *val unset. From the bytes AB CD, a 12-bit read gives ABC and keeps
// four bits; a following 4-bit read gives D.
int GfxShadingBitBuf::getBits(int n, unsigned int *val) {
  if (n < 1 || n > 32) {
    return 0;
  }
  if (nBits >= n) {
    *val = (unsigned int)((bitBuf >> (nBits - n)) & ((1ULL << n) - 1));
    nBits -= n;
    return 1;
  }
  unsigned long long x = 0;
  if (nBits > 0) {
    // Uses up the leftover bits as the top of the result, then lets the loop fetch whole bytes for
    // the rest.
    x = bitBuf & ((1u << nBits) - 1);
    n -= nBits;
    nBits = 0;
  }
  while (n > 0) {
    int c = str->getChar();
    if (c == EOF) {
      nBits = 0;
      return 0;
    }
    if (n >= 8) {
      x = (x << 8) | (unsigned int)c;
      n -= 8;
    } else {
      // The last byte is needed only in part: its top n bits finish the value, and the other 8 - n
      // remain for the next call.
      x = (x << n) | ((unsigned int)c >> (8 - n));
      nBits = 8 - n;
      bitBuf = (unsigned int)c;
      n = 0;
    }
  }
  *val = (unsigned int)x;
  return 1;
}

void GfxShadingBitBuf::flushBits() { nBits = 0; }

//------------------------------------------------------------------------
// Mesh entries shared by the four mesh kinds
//------------------------------------------------------------------------

namespace {

struct MeshParams {
  int bitsPerCoord;
  int bitsPerComp;
  int bitsPerFlag;
  int verticesPerRow;
  double xMin, xMax, yMin, yMax;
  double xMul, yMul;
  int nComps;
  double cMin[gfxColorMaxComps];
  double cMul[gfxColorMaxComps];
};

int readMeshWidth(Dict *dict, const char *key, const char *msg, int *out) {
  // Widths beyond 32 bits cannot be read into a sample and 0 reads nothing.
  *out = dict->lookupInt(key, 0);
  if (*out < 1 || *out > 32) {
    error(errSyntaxError, -1, msg);
    return 0;
  }
  return 1;
}

// Type 5 is a lattice and has VerticesPerRow instead of edge flags; types 4, 6 and 7 need
// BitsPerFlag. The field that does not apply is left at 0.
int readMeshParams(int typeA, Dict *dict, MeshParams *p) {
  if (!readMeshWidth(dict, "BitsPerCoordinate", "Missing or invalid BitsPerCoordinate in shading dictionary",
                     &p->bitsPerCoord) ||
      !readMeshWidth(dict, "BitsPerComponent", "Missing or invalid BitsPerComponent in shading dictionary",
                     &p->bitsPerComp)) {
    return 0;
  }
  p->bitsPerFlag = 0;
  p->verticesPerRow = 0;
  if (typeA == 5) {
    p->verticesPerRow = dict->lookupInt("VerticesPerRow", 0);
    if (p->verticesPerRow < 2) {
      error(errSyntaxError, -1, "Missing or invalid VerticesPerRow in shading dictionary");
      return 0;
    }
  } else if (!readMeshWidth(dict, "BitsPerFlag", "Missing or invalid BitsPerFlag in shading dictionary",
                            &p->bitsPerFlag)) {
    return 0;
  }

  Object obj1, obj2;
  dict->lookup("Decode", &obj1);
  if (!obj1.isArray() || obj1.arrayGetLength() < 6) {
    error(errSyntaxError, -1, "Missing or invalid Decode array in shading dictionary");
    return 0;
  }
  double d[4];
  for (int i = 0; i < 4; ++i) {
    obj1.arrayGet(i, &obj2);
    d[i] = numOr0(&obj2);
  }
  p->xMin = d[0];
  p->xMax = d[1];
  p->yMin = d[2];
  p->yMax = d[3];
  // Scales the largest sample to the upper limit. With 8 bits and a range of 0 to 510 the factor
  // is 510 / 255 = 2, so a sample of 100 becomes 200. The power is computed in floating point
  // because a width of 32 would overflow an int shift.
  p->xMul = (p->xMax - p->xMin) / (std::pow(2.0, p->bitsPerCoord) - 1);
  p->yMul = (p->yMax - p->yMin) / (std::pow(2.0, p->bitsPerCoord) - 1);
  // Four entries belong to x and y, and the rest are pairs, one per component: ten entries mean
  // three components. The cap protects cMin and cMul.
  p->nComps = (obj1.arrayGetLength() - 4) / 2;
  if (p->nComps > gfxColorMaxComps) {
    p->nComps = gfxColorMaxComps;
  }
  double compMax = std::pow(2.0, p->bitsPerComp) - 1;
  for (int k = 0; k < p->nComps; ++k) {
    obj1.arrayGet(4 + 2 * k, &obj2);
    double lo = numOr0(&obj2);
    obj1.arrayGet(5 + 2 * k, &obj2);
    double hi = numOr0(&obj2);
    p->cMin[k] = lo;
    p->cMul[k] = (hi - lo) / compMax;
  }
  return 1;
}

// Reads one sample per Decode pair and maps it into that pair's range. On a short read the colour
// may be partly filled, so callers discard it.
int readColor(GfxShadingBitBuf *buf, const MeshParams &p, GfxColor *color) {
  for (int k = 0; k < p.nComps; ++k) {
    unsigned int u;
    if (!buf->getBits(p.bitsPerComp, &u)) {
      return 0;
    }
    color->c[k] = dblToCol(p.cMin[k] + u * p.cMul[k]);
  }
  return 1;
}

int readPoint(GfxShadingBitBuf *buf, const MeshParams &p, double *x, double *y) {
  unsigned int ux, uy;
  if (!buf->getBits(p.bitsPerCoord, &ux) || !buf->getBits(p.bitsPerCoord, &uy)) {
    return 0;
  }
  *x = p.xMin + ux * p.xMul;
  *y = p.yMin + uy * p.yMul;
  return 1;
}

} // namespace

//------------------------------------------------------------------------
// Triangle meshes
//------------------------------------------------------------------------

GfxGouraudTriangleShading::GfxGouraudTriangleShading(int typeA, Ref refA, std::vector<GfxGouraudVertex> verticesA,
                                                     std::vector<std::array<int, 3>> trianglesA,
                                                     RefPtr<Function> *funcsA, int nFuncsA)
    : GfxShading(typeA, refA), vertices(std::move(verticesA)), triangles(std::move(trianglesA)), nFuncs(nFuncsA) {
  takeFuncs(funcs, funcsA, nFuncs);
}

GfxGouraudTriangleShading::GfxGouraudTriangleShading(GfxGouraudTriangleShading *shading)
    : GfxShading(shading), vertices(shading->vertices), triangles(shading->triangles), nFuncs(shading->nFuncs) {
  copyFuncs(funcs, shading->funcs, nFuncs);
}

GfxGouraudTriangleShading::~GfxGouraudTriangleShading() {}

// Type 4 builds triangles while reading, guided by the edge flags; type 5 first collects the
// vertices and joins them into a grid afterwards. Data that ends early is not an error: complete
// vertices are kept and an incomplete last one is dropped.
GfxGouraudTriangleShading *GfxGouraudTriangleShading::parse(int typeA, Dict *dict, Stream *str, XRef *xref, Ref refA) {
  MeshParams p;
  if (!readMeshParams(typeA, dict, &p)) {
    return nullptr;
  }
  RefPtr<Function> funcsA[gfxShadingMaxFuncs];
  int nFuncsA;
  if (!parseFunctions(dict, xref, 1, 1, funcsA, &nFuncsA)) {
    return nullptr;
  }

  std::vector<GfxGouraudVertex> verts;
  std::vector<std::array<int, 3>> tris;
  {
    GfxShadingBitBuf buf(str);
    // Counts the vertices of a fresh triangle, 0 to 2. The value 3 means a triangle exists that
    // the next vertex can extend, so tris.back() is used only in that state.
    int state = 0;
    for (;;) {
      if ((int)verts.size() >= meshMaxVertices) {
        error(errSyntaxError, -1, "Too many vertices in shading mesh");
        break;
      }
      unsigned int flag = 0;
      if (typeA == 4 && !buf.getBits(p.bitsPerFlag, &flag)) {
        break;
      }
      GfxGouraudVertex v;
      // Clears the components that the data does not supply, since readColor sets just the first
      // nComps.
      memset(&v, 0, sizeof(v));
      if (!readPoint(&buf, p, &v.x, &v.y) || !readColor(&buf, p, &v.color)) {
        break;
      }
      // Every vertex starts on a byte boundary. A vertex of 50 bits takes seven bytes, and the six
      // bits left over are padding.
      buf.flushBits();
      int n = (int)verts.size();
      verts.push_back(v);
      if (typeA != 4) {
        continue;
      }
      std::array<int, 3> t;
      int make = 0;
      // The flags of the second and third vertex of a fresh triangle are read but have no
      // influence.
      if (state == 0 || state == 1) {
        ++state;
      } else if (state == 2) {
        t[0] = n - 2;
        t[1] = n - 1;
        t[2] = n;
        make = 1;
        state = 3;
      } else if (flag == 0) {
        state = 1;
      } else if (flag == 1) {
        t[0] = tris.back()[1];
        t[1] = tris.back()[2];
        t[2] = n;
        make = 1;
      } else {
        t[0] = tris.back()[0];
        t[1] = tris.back()[2];
        t[2] = n;
        make = 1;
      }
      if (make) {
        tris.push_back(t);
      }
    }
  }

  if (typeA == 5) {
    // The division drops an unfinished last row. Seven vertices at three per row make two rows,
    // and the seventh is ignored.
    int rows = (int)verts.size() / p.verticesPerRow;
    int cols = p.verticesPerRow;
    tris.clear();
    if (rows >= 2) {
      tris.reserve((size_t)(rows - 1) * (cols - 1) * 2); // bounded by 2 * the vertex count
    }
    for (int r = 0; r + 1 < rows; ++r) {
      for (int c = 0; c + 1 < cols; ++c) {
        // Splits each grid cell along the diagonal from a + 1 to b. With three columns, the first
        // cell has a = 0 and b = 3 and yields {0, 1, 3} and {1, 3, 4}.
        int a = r * cols + c;
        int b = (r + 1) * cols + c;
        tris.push_back({a, a + 1, b});
        tris.push_back({a + 1, b, b + 1});
      }
    }
  }

  auto shading =
      std::make_unique<GfxGouraudTriangleShading>(typeA, refA, std::move(verts), std::move(tris), funcsA, nFuncsA);
  return shading->init(dict, xref) ? shading.release() : nullptr;
}

// With functions present, the first stored component is the parameter they are evaluated at;
// without them the stored colour is final. The index is not checked.
void GfxGouraudTriangleShading::vertexColor(int idx, GfxColor *color) {
  GfxGouraudVertex *v = &vertices[idx];
  if (nFuncs == 0) {
    *color = v->color;
    return;
  }
  double t = colToDbl(v->color.c[0]);
  double out[gfxColorMaxComps + funcMaxOutputs];
  int written = 0;
  for (int i = 0; i < nFuncs; ++i) {
    funcs[i]->transform(&t, &out[i]);
    // Tracks how far the outputs reach, so that only computed slots of the uninitialised array are
    // used. One function with three outputs gives 3, and later components keep the stored values.
    int end = i + funcs[i]->getOutputSize();
    if (end > written) {
      written = end;
    }
  }
  *color = v->color;
  for (int i = 0; i < written && i < gfxColorMaxComps; ++i) {
    color->c[i] = dblToCol(out[i]);
  }
}

// Returns corner positions with their colours already run through the functions. The caller must
// keep i within the number of triangles.
void GfxGouraudTriangleShading::getTriangle(int i, double *x0, double *y0, GfxColor *color0, double *x1, double *y1,
                                            GfxColor *color1, double *x2, double *y2, GfxColor *color2) {
  const std::array<int, 3> &t = triangles[i];
  *x0 = vertices[t[0]].x;
  *y0 = vertices[t[0]].y;
  vertexColor(t[0], color0);
  *x1 = vertices[t[1]].x;
  *y1 = vertices[t[1]].y;
  vertexColor(t[1], color1);
  *x2 = vertices[t[2]].x;
  *y2 = vertices[t[2]].y;
  vertexColor(t[2], color2);
}

//------------------------------------------------------------------------
// Patch meshes
//------------------------------------------------------------------------

GfxPatchMeshShading::GfxPatchMeshShading(int typeA, Ref refA, std::vector<GfxPatch> patchesA, RefPtr<Function> *funcsA,
                                         int nFuncsA)
    : GfxShading(typeA, refA), patches(std::move(patchesA)), nFuncs(nFuncsA) {
  takeFuncs(funcs, funcsA, nFuncs);
}

GfxPatchMeshShading::GfxPatchMeshShading(GfxPatchMeshShading *shading)
    : GfxShading(shading), patches(shading->patches), nFuncs(shading->nFuncs) {
  copyFuncs(funcs, shading->funcs, nFuncs);
}

GfxPatchMeshShading::~GfxPatchMeshShading() {}

// Reads the patches one by one, each starting on a byte boundary with its edge flag. A patch with
// flag 0 brings all its boundary points and four colours; other flags reuse an edge of the
// previous patch. Reading stops at the first incomplete or invalid patch and keeps those before
// it.
GfxPatchMeshShading *GfxPatchMeshShading::parse(int typeA, Dict *dict, Stream *str, XRef *xref, Ref refA) {
  MeshParams p;
  if (!readMeshParams(typeA, dict, &p)) {
    return nullptr;
  }
  RefPtr<Function> funcsA[gfxShadingMaxFuncs];
  int nFuncsA;
  if (!parseFunctions(dict, xref, 1, 1, funcsA, &nFuncsA)) {
    return nullptr;
  }

  // Boundary points in data order, as (i, j) of p_ij.
  static const int fullOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                                       {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
  std::vector<GfxPatch> patchesA;
  {
    GfxShadingBitBuf buf(str);
    unsigned int flag;
    // The flag is read ahead of the loop and again after each patch, so running out of data at
    // this point is the normal end of the mesh.
    int more = buf.getBits(p.bitsPerFlag, &flag);
    while (more) {
      if ((int)patchesA.size() >= meshMaxPatches) {
        error(errSyntaxError, -1, "Too many patches in shading mesh");
        break;
      }
      if (flag > 3) {
        error(errSyntaxError, -1, "Invalid edge flag in patch mesh shading");
        break;
      }
      if (flag != 0 && patchesA.empty()) {
        // The first patch has no previous patch to share an edge with.
        error(errSyntaxError, -1, "Invalid edge flag in patch mesh shading");
        break;
      }
      GfxPatch patch;
      memset(&patch, 0, sizeof(patch));
      int nPts, first;
      if (flag == 0) {
        // Type 6 supplies only the 12 boundary points, the first 12 entries of fullOrder. Type 7
        // goes on to the four inner points.
        first = 0;
        nPts = typeA == 6 ? 12 : 16;
      } else {
        // The first four points come from the previous patch, so the data holds 8 more for type 6
        // and 12 more for type 7.
        first = 4;
        nPts = typeA == 6 ? 12 : 16;
        const GfxPatch &prev = patchesA.back();
        // The flag picks the row, which lists the previous patch's points that become p_00 to p_03
        // of the new one. Row 0 is a filler, since flag 0 does not get here.
        static const int shared[4][4][2] = {
            {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
            {{0, 3}, {1, 3}, {2, 3}, {3, 3}},
            {{3, 3}, {3, 2}, {3, 1}, {3, 0}},
            {{3, 0}, {2, 0}, {1, 0}, {0, 0}},
        };
        for (int k = 0; k < 4; ++k) {
          patch.x[0][k] = prev.x[shared[flag][k][0]][shared[flag][k][1]];
          patch.y[0][k] = prev.y[shared[flag][k][0]][shared[flag][k][1]];
        }
        // The two colours at the ends of the shared edge move along with it. For flag 1 the edge
        // runs from p_03 to p_33, so they are color[0][1] and color[1][1].
        if (flag == 1) {
          patch.color[0][0] = prev.color[0][1];
          patch.color[0][1] = prev.color[1][1];
        } else if (flag == 2) {
          patch.color[0][0] = prev.color[1][1];
          patch.color[0][1] = prev.color[1][0];
        } else {
          patch.color[0][0] = prev.color[1][0];
          patch.color[0][1] = prev.color[0][0];
        }
      }
      int ok = 1;
      for (int k = first; k < nPts && ok; ++k) {
        int i = fullOrder[k][0], j = fullOrder[k][1];
        ok = readPoint(&buf, p, &patch.x[i][j], &patch.y[i][j]);
      }
      if (ok && flag == 0) {
        // A patch's own colours follow its points and go round the corners: [0][0], [0][1],
        // [1][1], [1][0]. The first two are present only with flag 0.
        ok = readColor(&buf, p, &patch.color[0][0]) && readColor(&buf, p, &patch.color[0][1]);
      }
      if (ok) {
        ok = readColor(&buf, p, &patch.color[1][1]) && readColor(&buf, p, &patch.color[1][0]);
      }
      if (!ok) {
        break;
      }
      buf.flushBits();
      patchesA.push_back(patch);
      more = buf.getBits(p.bitsPerFlag, &flag);
    }
  }

  if (typeA == 6) {
    // Derives the four inner control points that type 6 lacks, giving both patch types the same
    // 16-point form. This has to wait until the boundary is complete, but not for neighbours,
    // which share only boundary points.
    for (GfxPatch &pt : patchesA) {
      for (int c = 0; c < 2; ++c) {
        // Selects the x grid first and the y grid second, so the same four formulas serve both
        // coordinates.
        double(*q)[4] = c == 0 ? pt.x : pt.y;
        // The weights add up to 9, so dividing by 9 keeps a constant patch constant. For an even
        // grid whose values equal j, the sum is 6 - 6 + 12 - 3 = 9 and the point becomes 1, as
        // expected. The other three formulas mirror this one for the other corners.
        q[1][1] =
            (-4 * q[0][0] + 6 * (q[0][1] + q[1][0]) - 2 * (q[0][3] + q[3][0]) + 3 * (q[3][1] + q[1][3]) - q[3][3]) / 9;
        q[1][2] =
            (-4 * q[0][3] + 6 * (q[0][2] + q[1][3]) - 2 * (q[0][0] + q[3][3]) + 3 * (q[3][2] + q[1][0]) - q[3][0]) / 9;
        q[2][1] =
            (-4 * q[3][0] + 6 * (q[3][1] + q[2][0]) - 2 * (q[3][3] + q[0][0]) + 3 * (q[0][1] + q[2][3]) - q[0][3]) / 9;
        q[2][2] =
            (-4 * q[3][3] + 6 * (q[3][2] + q[2][3]) - 2 * (q[3][0] + q[0][3]) + 3 * (q[0][2] + q[2][0]) - q[0][0]) / 9;
      }
    }
  }

  auto shading = std::make_unique<GfxPatchMeshShading>(typeA, refA, std::move(patchesA), funcsA, nFuncsA);
  // The colour space is checked only here, after the whole mesh has been decoded; if it is bad,
  // the patches are freed with the shading.
  return shading->init(dict, xref) ? shading.release() : nullptr;
}
