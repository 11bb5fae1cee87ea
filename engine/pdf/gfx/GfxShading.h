/*
 * Declares the PDF smooth shadings as a reference-counted base class with one concrete class per
 * geometry: function, axial, radial, triangle mesh and patch mesh. The base has a static parse for
 * a shading object, and each concrete class has its own for its dictionary or mesh stream. Colour
 * space, background and bounding box live in the base, while geometry and colour functions live in
 * the subclasses. Code holding only the base pointer can tell the geometry from getType, then read
 * it through getters, several of which hand out pointers into the object.
 */
#pragma once

#include <array>
#include <vector>

#include "pdf/core/Object.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class XRef;
class Dict;
class Stream;
class Function;

// Sizes every funcs array below. parseFunctions is given no capacity, so an array passed to it
// must have room for this many entries.
#define gfxShadingMaxFuncs 32

// A smooth shading: kinds 1 to 3 from a dictionary, 4 to 7 mesh streams.
class GfxShading {
public:
  // What one item weighs in the document's cache of this kind.
  static constexpr int cacheCost = 232;

  GfxShading(int typeA, Ref refA);
  explicit GfxShading(GfxShading *shading);
  // Virtual because references are dropped through the base class: without it, the functions,
  // vertices and patches held by a subclass would not be destroyed.
  virtual ~GfxShading();
  GfxShading(const GfxShading &) = delete;
  GfxShading &operator=(const GfxShading &) = delete;

  // Returns one reference for the caller, or nullptr.
  static GfxShading *parse(Object *obj, XRef *xref);
  // Each subclass allocates an object of its own class from its pointer constructor, so a caller
  // that knows only the base still gets the full geometry.
  virtual GfxShading *copy() = 0;

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

  int getType() const { return type; }
  Ref getRef() const { return ref; }
  // Lends the pointer without adding a reference, so it must not outlive the shading unless the
  // caller takes a reference itself.
  GfxColorSpace *getColorSpace() { return colorSpace.get(); }
  GfxColor *getBackground() { return &background; }
  int getHasBackground() const { return hasBackground; }
  // Writes all four values whether or not a box was given, so check getHasBBox before using them.
  void getBBox(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) const {
    *xMinA = xMin;
    *yMinA = yMin;
    *xMaxA = xMax;
    *yMaxA = yMax;
  }
  int getHasBBox() const { return hasBBox; }

  int init(Dict *dict, XRef *xref);

protected:
  // Reads "Function" (one function of any output count, or an array of
  // one-output functions). absentOk: a missing entry gives no functions.
  static int parseFunctions(Dict *dict, XRef *xref, int nInputs, int absentOk, RefPtr<Function> *funcs, int *nFuncs);
  // With three one-output functions, each supplies one component of an RGB colour; a single
  // three-output function supplies all three from the same input.
  static void evalFuncs(const RefPtr<Function> *funcs, int nFuncs, double *in, GfxColor *color);

  RefCount refCnt;
  Ref ref;
  int type;
  RefPtr<GfxColorSpace> colorSpace;
  GfxColor background;
  int hasBackground;
  double xMin, yMin, xMax, yMax;
  int hasBBox;
};

// Kind 1: the colour depends on two inputs, x and y. The matrix maps the domain rectangle into the
// shading's space, so a point there needs the inverse matrix before it can be compared with the
// domain.
class GfxFunctionShading : public GfxShading {
public:
  GfxFunctionShading(Ref refA, double x0A, double y0A, double x1A, double y1A, double *matrixA,
                     RefPtr<Function> *funcsA, int nFuncsA);
  explicit GfxFunctionShading(GfxFunctionShading *shading);
  ~GfxFunctionShading() override;
  static GfxFunctionShading *parse(Dict *dict, XRef *xref, Ref refA);
  GfxShading *copy() override { return new GfxFunctionShading(this); }

  void getDomain(double *x0A, double *y0A, double *x1A, double *y1A) const {
    *x0A = x0;
    *y0A = y0;
    *x1A = x1;
    *y1A = y1;
  }
  // Points at the six entries inside the object, so writing through it changes this shading.
  double *getMatrix() { return matrix; }
  int getNFuncs() const { return nFuncs; }
  Function *getFunc(int i) { return funcs[i].get(); }
  void getColor(double x, double y, GfxColor *color);

private:
  double x0, y0, x1, y1;
  double matrix[6];
  RefPtr<Function> funcs[gfxShadingMaxFuncs];
  int nFuncs;
};

// Kind 2: the colour varies along the line from (x0, y0) to (x1, y1) and is constant across it.
// The extend flags say whether the end colours continue beyond the start and the end.
class GfxAxialShading : public GfxShading {
public:
  GfxAxialShading(Ref refA, double x0A, double y0A, double x1A, double y1A, double t0A, double t1A,
                  RefPtr<Function> *funcsA, int nFuncsA, int extend0A, int extend1A);
  explicit GfxAxialShading(GfxAxialShading *shading);
  ~GfxAxialShading() override;
  static GfxAxialShading *parse(Dict *dict, XRef *xref, Ref refA);
  GfxShading *copy() override { return new GfxAxialShading(this); }

  void getCoords(double *x0A, double *y0A, double *x1A, double *y1A) const {
    *x0A = x0;
    *y0A = y0;
    *x1A = x1;
    *y1A = y1;
  }
  // The domain turns a fraction s of the axis into the function input t0 + s * (t1 - t0). With a
  // domain of 2 to 6, a point a quarter of the way along has t = 3.
  double getDomain0() const { return t0; }
  double getDomain1() const { return t1; }
  int getExtend0() const { return extend0; }
  int getExtend1() const { return extend1; }
  int getNFuncs() const { return nFuncs; }
  Function *getFunc(int i) { return funcs[i].get(); }
  void getColor(double t, GfxColor *color);

private:
  double x0, y0, x1, y1;
  double t0, t1;
  RefPtr<Function> funcs[gfxShadingMaxFuncs];
  int nFuncs;
  int extend0, extend1;
};

// Kind 3: blends between two circles, each with its own centre and radius. Centre and radius are
// interpolated together by the same fraction that selects t.
class GfxRadialShading : public GfxShading {
public:
  GfxRadialShading(Ref refA, double x0A, double y0A, double r0A, double x1A, double y1A, double r1A, double t0A,
                   double t1A, RefPtr<Function> *funcsA, int nFuncsA, int extend0A, int extend1A);
  explicit GfxRadialShading(GfxRadialShading *shading);
  ~GfxRadialShading() override;
  static GfxRadialShading *parse(Dict *dict, XRef *xref, Ref refA);
  GfxShading *copy() override { return new GfxRadialShading(this); }

  void getCoords(double *x0A, double *y0A, double *r0A, double *x1A, double *y1A, double *r1A) const {
    *x0A = x0;
    *y0A = y0;
    *r0A = r0;
    *x1A = x1;
    *y1A = y1;
    *r1A = r1;
  }
  double getDomain0() const { return t0; }
  double getDomain1() const { return t1; }
  int getExtend0() const { return extend0; }
  int getExtend1() const { return extend1; }
  int getNFuncs() const { return nFuncs; }
  Function *getFunc(int i) { return funcs[i].get(); }
  void getColor(double t, GfxColor *color);

private:
  double x0, y0, r0, x1, y1, r1;
  double t0, t1;
  RefPtr<Function> funcs[gfxShadingMaxFuncs];
  int nFuncs;
  int extend0, extend1;
};

// Reads bits, most significant first, from a mesh stream.
class GfxShadingBitBuf {
public:
  explicit GfxShadingBitBuf(Stream *strA);
  ~GfxShadingBitBuf();
  // Not copyable: two readers would advance the same stream while each kept its own buffered bits,
  // and both would lose their place.
  GfxShadingBitBuf(const GfxShadingBitBuf &) = delete;
  GfxShadingBitBuf &operator=(const GfxShadingBitBuf &) = delete;
  // n from 1 to 32; false at the end of the stream.
  int getBits(int n, unsigned int *val);
  // Mesh records can end in padding. An 8-bit flag, two 12-bit coordinates and a 4-bit colour make
  // 36 bits, leaving 4 to skip before the next byte.
  void flushBits();

private:
  Stream *str;
  unsigned int bitBuf;
  int nBits;
};

struct GfxGouraudVertex {
  double x, y;
  GfxColor color;
};

class GfxGouraudTriangleShading : public GfxShading {
public:
  GfxGouraudTriangleShading(int typeA, Ref refA, std::vector<GfxGouraudVertex> verticesA,
                            std::vector<std::array<int, 3>> trianglesA, RefPtr<Function> *funcsA, int nFuncsA);
  explicit GfxGouraudTriangleShading(GfxGouraudTriangleShading *shading);
  ~GfxGouraudTriangleShading() override;
  static GfxGouraudTriangleShading *parse(int typeA, Dict *dict, Stream *str, XRef *xref, Ref refA);
  GfxShading *copy() override { return new GfxGouraudTriangleShading(this); }

  int getNVertices() const { return (int)vertices.size(); }
  int getNTriangles() const { return (int)triangles.size(); }
  GfxGouraudVertex *getVertex(int i) { return &vertices[i]; }
  const int *getTriangleIndices(int i) const { return triangles[i].data(); }
  int getNFuncs() const { return nFuncs; }
  Function *getFunc(int i) { return funcs[i].get(); }
  void getTriangle(int i, double *x0, double *y0, GfxColor *color0, double *x1, double *y1, GfxColor *color1,
                   double *x2, double *y2, GfxColor *color2);

private:
  void vertexColor(int idx, GfxColor *color);

  std::vector<GfxGouraudVertex> vertices;
  // Holds three indices into vertices per triangle, so neighbours can share corners: a square
  // needs four vertices and the triangles {0, 1, 2} and {1, 2, 3}.
  std::vector<std::array<int, 3>> triangles;
  RefPtr<Function> funcs[gfxShadingMaxFuncs];
  int nFuncs;
};

// A 4 by 4 grid of control points with one colour per corner. A kind 6 patch defines only 12
// boundary points, so its four inner points have to be derived to fill the grid.
struct GfxPatch {
  double x[4][4];
  double y[4][4];
  GfxColor color[2][2];
};

class GfxPatchMeshShading : public GfxShading {
public:
  GfxPatchMeshShading(int typeA, Ref refA, std::vector<GfxPatch> patchesA, RefPtr<Function> *funcsA, int nFuncsA);
  explicit GfxPatchMeshShading(GfxPatchMeshShading *shading);
  ~GfxPatchMeshShading() override;
  static GfxPatchMeshShading *parse(int typeA, Dict *dict, Stream *str, XRef *xref, Ref refA);
  GfxShading *copy() override { return new GfxPatchMeshShading(this); }

  int getNPatches() const { return (int)patches.size(); }
  GfxPatch *getPatch(int i) { return &patches[i]; }
  int getNFuncs() const { return nFuncs; }
  Function *getFunc(int i) { return funcs[i].get(); }

private:
  std::vector<GfxPatch> patches;
  RefPtr<Function> funcs[gfxShadingMaxFuncs];
  int nFuncs;
};
