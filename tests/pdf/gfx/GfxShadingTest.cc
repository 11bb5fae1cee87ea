/*
 * Tests the parsing and evaluation of PDF shadings by building small dictionaries and bit-packed
 * streams in memory. Text goes through a TestDoc into GfxShading::parse, and the result is cast to
 * the class that matches its ShadingType and queried for geometry, colours and copies.
 * Table-driven tests pair malformed input with the expected error message and with whether a
 * shading still comes out. Inputs are mostly chosen so that decoded numbers equal the raw ones or
 * can be worked out by hand, with colours in fixed point where 65536 is 1.0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "GfxTestObjects.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxShading.h"

using gfxtest::BitWriter;
using gfxtest::TestDoc;
using zztest::ErrorCapture;

namespace {

const int one = gfxColorComp1;

// Owns one reference to a shading and drops it at scope exit, so an ASSERT that leaves the test
// early still releases it. A null pointer is accepted because parse returns null on refusal. Don't
// copy a holder: both copies would release the same reference.
struct ShHolder {
  GfxShading *sh;
  explicit ShHolder(GfxShading *s) : sh(s) {}
  ~ShHolder() {
    if (sh) {
      sh->decRefCnt();
    }
  }
};

// The parsed object is a local that ends with this call, so the shading has to stand on its own
// afterwards. The caller takes over the returned reference, normally by way of ShHolder.
GfxShading *parseSh(TestDoc &doc, const std::string &text) {
  Object o = doc.parse(text);
  return GfxShading::parse(&o, nullptr);
}

// Mesh types 4 to 7 carry their vertices in stream data, so the dictionary text and the packed
// bytes are joined into one stream object before parsing.
GfxShading *parseMesh(TestDoc &doc, const std::string &dict, const std::string &data) {
  Object o = doc.stream(dict, data);
  return GfxShading::parse(&o, nullptr);
}

// With C0 and C1 left out they default to 0 and 1, and N is 1, so this function returns its input:
// 0.25 gives 0.25, or 16384 in fixed point.
const char *linFunc = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";

} // namespace

TEST(GfxShading, FunctionAxialRadial) {
  TestDoc doc;
  ShHolder f(parseSh(doc, "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 2 3] "
                          "/Matrix [2 0 0 2 0 0] /Background [0.5] /BBox [10 10 0 0] "
                          "/Function << /FunctionType 4 /Domain [0 1 0 4] /Range [0 1] >> >>"));
  // A dictionary cannot hold a type 4 function (no stream): parsing fails.
  EXPECT_EQ(f.sh, nullptr);
  // A type 4 function has its program in a stream, which can't be written inline in dictionary
  // text. It is built separately and attached to the shading dictionary before the parse.
  Object fs = doc.stream("<< /FunctionType 4 /Domain [0 1 0 4] /Range [0 1] >>", "{ mul }");
  Object sh = doc.parse("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 2 3] "
                        "/Matrix [2 0 0 2 0 0] /Background [0.5] /BBox [10 10 0 0] >>");
  sh.dictSet("Function", &fs);
  ShHolder f2(GfxShading::parse(&sh, nullptr));
  ASSERT_NE(f2.sh, nullptr);
  auto *fn = (GfxFunctionShading *)f2.sh;
  double x0, y0, x1, y1;
  fn->getDomain(&x0, &y0, &x1, &y1);
  // The Domain array is ordered x0 x1 y0 y1, while getDomain hands back x0 y0 x1 y1, hence the
  // reordering here.
  EXPECT_EQ(std::vector<double>({x0, x1, y0, y1}), std::vector<double>({0, 1, 2, 3}));
  EXPECT_EQ(fn->getMatrix()[0], 2);
  EXPECT_TRUE(fn->getHasBackground());
  EXPECT_EQ(fn->getBackground()->c[0], 32768);
  EXPECT_TRUE(fn->getHasBBox());
  fn->getBBox(&x0, &y0, &x1, &y1);
  // The BBox corners come back as written, 10 then 0, and are not sorted into minimum and maximum.
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(x1, 0);
  GfxColor c;
  fn->getColor(0.5, 2.5, &c);
  EXPECT_EQ(c.c[0], 65536); // 0.5 × 2.5 limited to the range [0 1]
  EXPECT_EQ(c.c[1], 0);

  // An array of functions supplies one colour component each, so DeviceRGB needs three. The
  // shading's Domain [0 2] is separate from the functions' own [0 1].
  ShHolder ax(parseSh(doc, std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] "
                                       "/Domain [0 2] /Extend [true false] /Function [") +
                               linFunc + " " + linFunc + " " + linFunc + "] >>"));
  ASSERT_NE(ax.sh, nullptr);
  auto *a = (GfxAxialShading *)ax.sh;
  EXPECT_EQ(a->getNFuncs(), 3);
  EXPECT_EQ(a->getDomain1(), 2);
  EXPECT_TRUE(a->getExtend0());
  EXPECT_FALSE(a->getExtend1());
  // getColor takes t itself, not a fraction of the Domain: 0.25 gives 0.25 × 65536 = 16384, where
  // scaling by [0 2] would have given 32768.
  a->getColor(0.25, &c);
  EXPECT_EQ(c.c[2], 16384);
  ShHolder axCopy(ax.sh->copy());
  EXPECT_EQ(((GfxAxialShading *)axCopy.sh)->getFunc(0), a->getFunc(0));
  // The copy shares the function object instead of cloning it, so the count is 2, one reference
  // for each shading.
  EXPECT_EQ(a->getFunc(0)->getRefCnt(), 2);

  // Extend needs both entries. With just one given, the array has no effect and the start flag
  // stays false although the entry says true.
  ShHolder rad(parseSh(doc, std::string("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 5 5 10] "
                                        "/Extend [true] /Function ") +
                                linFunc + " >>"));
  ASSERT_NE(rad.sh, nullptr);
  auto *r = (GfxRadialShading *)rad.sh;
  double rx0, ry0, r0, rx1, ry1, r1;
  r->getCoords(&rx0, &ry0, &r0, &rx1, &ry1, &r1);
  EXPECT_EQ(r1, 10);
  EXPECT_FALSE(r->getExtend0());
  r->getColor(0.5, &c);
  EXPECT_EQ(c.c[0], 32768);
  ShHolder radCopy(rad.sh->copy());
  EXPECT_EQ(radCopy.sh->getColorSpace(), rad.sh->getColorSpace());
}

// Checks each faulty dictionary for its message and for its outcome: most faults refuse the
// shading, but a bad Background or BBox is reported and the shading is still made.
TEST(GfxShading, MalformedDictionaries) {
  // Builds an array of 33 functions, one more than the 32 components a colour can hold.
  std::string f33 = "[";
  for (int i = 0; i < 33; ++i) {
    f33 += std::string(" ") + linFunc;
  }
  f33 += "]";
  struct Case {
    std::string text;
    const char *msg;
    bool made;
  };
  // ShadingType must be an integer object, so 2.0 is refused. Types 4 and 7 fail here because a
  // plain dictionary has no mesh data. Axial Coords need four numbers and radial ones six. In the
  // last case the second function has two outputs, where an array entry may have just one.
  const Case cases[] = {
      {"<< /ShadingType 2.0 >>", "Invalid ShadingType in shading dictionary", false},
      {"<< /ShadingType 8 >>", "Unknown shading type 8", false},
      {"<< /ShadingType 4 /ColorSpace /DeviceGray >>", "Invalid Type 4 shading object", false},
      {"<< /ShadingType 7 >>", "Invalid Type 7 shading object", false},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1 1] /Function /Identity >>",
       "Missing or invalid Coords in shading dictionary", false},
      {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 1] >>",
       "Missing or invalid Coords in shading dictionary", false},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function " + f33 + " >>",
       "Invalid Function array in shading dictionary", false},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] >>", "Expected function dictionary or stream",
       false},
      {std::string("<< /ShadingType 2 /Coords [0 0 1 1] /Function ") + linFunc + " >>",
       "Bad color space in shading dictionary", false},
      {std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Background [1 0] "
                   "/Function ") +
           linFunc + " >>",
       "Bad Background in shading dictionary", true},
      {std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] /BBox [1 2 3] "
                   "/Function ") +
           linFunc + " >>",
       "Bad BBox in shading dictionary", true},
      {std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function [") + linFunc +
           " << /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>] >>",
       "Incorrect number of function inputs or outputs", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    TestDoc doc;
    // Has to exist before the parse to catch its messages. A new one for each case keeps an
    // earlier case's message from satisfying this check.
    ErrorCapture errs;
    ShHolder h(parseSh(doc, c.text));
    EXPECT_EQ(h.sh != nullptr, c.made);
    EXPECT_TRUE(errs.contains(c.msg));
    if (h.sh) {
      // A Background with two components for DeviceRGB is dropped, not half used. The BBox case
      // never had one.
      EXPECT_FALSE(h.sh->getHasBackground());
    }
  }
  TestDoc doc;
  Object notDict = doc.parse("[1]");
  EXPECT_EQ(GfxShading::parse(&notDict, nullptr), nullptr);
}

//------------------------------------------------------------------------
// Mesh shadings
//------------------------------------------------------------------------

TEST(GfxShadingBitBuf, ReadsAcrossBytes) {
  TestDoc doc;
  BitWriter w;
  // Bits are packed from the high end. The first two fields fill 3 + 13 = 16 bits, the third fills
  // four whole bytes, and the last bit starts a seventh byte.
  w.put(5, 3);
  w.put(0x1234, 13);
  w.put(0xdeadbeef, 32);
  w.put(1, 1);
  Object s = doc.stream("", w.data());
  GfxShadingBitBuf buf(s.getStream());
  unsigned int v;
  ASSERT_TRUE(buf.getBits(3, &v));
  EXPECT_EQ(v, 5u);
  ASSERT_TRUE(buf.getBits(13, &v));
  EXPECT_EQ(v, 0x1234u);
  ASSERT_TRUE(buf.getBits(32, &v));
  EXPECT_EQ(v, 0xdeadbeefu);
  ASSERT_TRUE(buf.getBits(1, &v));
  EXPECT_EQ(v, 1u);
  // Discards the unread padding bits of the seventh byte. Without this the next one-bit read would
  // succeed on padding.
  buf.flushBits();
  EXPECT_FALSE(buf.getBits(1, &v));
  EXPECT_FALSE(buf.getBits(0, &v));
  EXPECT_FALSE(buf.getBits(33, &v));
}

// Flag 0 starts a new triangle, 1 continues from the last two vertices of the previous one, and 2
// from its first and last. For flags 0 0 0 1 2, vertex 3 extends (0,1,2) to (1,2,3), and vertex 4
// extends that to (1,3,4). The first three vertices form a triangle whatever their flags, as the
// case 2 1 0 shows.
TEST(GfxGouraudTriangleShading, FreeFormFlags) {
  struct Case {
    std::vector<int> flags;
    std::vector<std::vector<int>> tris;
  };
  const Case cases[] = {
      {{0, 0, 0, 1, 2}, {{0, 1, 2}, {1, 2, 3}, {1, 3, 4}}},
      {{0, 0, 0, 0, 0, 0}, {{0, 1, 2}, {3, 4, 5}}},
      {{2, 1, 0}, {{0, 1, 2}}},
  };
  for (const Case &c : cases) {
    TestDoc doc;
    BitWriter w;
    for (size_t i = 0; i < c.flags.size(); ++i) {
      // 8-bit flag, 10-bit coordinates, 8-bit component: each vertex padded to a byte.
      w.put(c.flags[i], 8);
      w.put(i * 100, 10);
      w.put(1023, 10);
      w.put(i * 50, 8);
      // A vertex is 8 + 10 + 10 + 8 = 36 bits, padded to 40. Without the padding the next flag
      // would be read from the wrong bits.
      w.flush();
    }
    ShHolder h(parseMesh(doc,
                         "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 10 "
                         "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1023 0 10 0 1] >>",
                         w.data()));
    ASSERT_NE(h.sh, nullptr);
    auto *g = (GfxGouraudTriangleShading *)h.sh;
    ASSERT_EQ(g->getNVertices(), (int)c.flags.size());
    ASSERT_EQ(g->getNTriangles(), (int)c.tris.size());
    for (size_t t = 0; t < c.tris.size(); ++t) {
      const int *idx = g->getTriangleIndices((int)t);
      EXPECT_EQ(std::vector<int>(idx, idx + 3), c.tris[t]);
    }
    // Decode [0 1023] over 10 bits leaves x unchanged, while [0 10] maps the raw y of 1023 to 10.
    EXPECT_EQ(g->getVertex(1)->x, 100);
    EXPECT_DOUBLE_EQ(g->getVertex(1)->y, 10);
    EXPECT_EQ(g->getVertex(2)->color.c[0], 25700); // 100 of 255
    double x0, y0, x1, y1, x2, y2;
    GfxColor c0, c1, c2;
    g->getTriangle(0, &x0, &y0, &c0, &x1, &y1, &c1, &x2, &y2, &c2);
    EXPECT_EQ(x2, 200);
    ShHolder copy(h.sh->copy());
    EXPECT_EQ(((GfxGouraudTriangleShading *)copy.sh)->getNTriangles(), (int)c.tris.size());
  }
}

// A lattice mesh has no flags: triangles follow from the row length. Seven vertices in rows of 3
// give two full rows and (2 - 1) × (3 - 1) × 2 = 4 triangles; the stray vertex is counted but
// joins none.
TEST(GfxGouraudTriangleShading, LatticeAndFunctions) {
  TestDoc doc;
  BitWriter w;
  for (int i = 0; i < 7; ++i) { // 2 full rows of 3, and one stray vertex
    w.put(i % 3, 32);
    w.put(i / 3, 32);
    w.put(i * 36, 8); // t through the function
  }
  // Decode has a single colour pair although DeviceRGB has three components, because with a
  // Function each vertex carries just the parameter t. The upper x limit is written as a real
  // since it doesn't fit a signed 32-bit integer.
  Object dict = doc.parse("<< /ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 32 "
                          "/BitsPerComponent 8 /VerticesPerRow 3 /Decode [0 4294967295.0 0 2 0 1] >>");
  Object fn = doc.parse("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0] /N 1 >>");
  dict.dictSet("Function", &fn);
  // Move the dictionary onto the stream.
  Object s = doc.stream("<< >>", w.data());
  Dict *d = s.streamGetDict();
  for (int i = 0; i < dict.dictGetLength(); ++i) {
    Object v;
    dict.dictGetValNF(i, &v);
    d->set(dict.dictGetKey(i), &v);
  }
  ShHolder h(GfxShading::parse(&s, nullptr));
  ASSERT_NE(h.sh, nullptr);
  auto *g = (GfxGouraudTriangleShading *)h.sh;
  EXPECT_EQ(g->getNVertices(), 7);
  ASSERT_EQ(g->getNTriangles(), 4);
  // Each cell is split along one diagonal: corners 0 1 3 4 give (0,1,3) and (1,3,4).
  const std::vector<std::vector<int>> want = {{0, 1, 3}, {1, 3, 4}, {1, 2, 4}, {2, 4, 5}};
  for (int t = 0; t < 4; ++t) {
    const int *idx = g->getTriangleIndices(t);
    EXPECT_EQ(std::vector<int>(idx, idx + 3), want[t]);
  }
  EXPECT_DOUBLE_EQ(g->getVertex(2)->x, 2);
  double x0, y0, x1, y1, x2, y2;
  GfxColor c0, c1, c2;
  // Triangle 3 is (2,4,5), so the third corner returned is vertex 5. getTriangle gives the colour
  // after the function, not the stored t.
  g->getTriangle(3, &x0, &y0, &c0, &x1, &y1, &c1, &x2, &y2, &c2);
  // Vertex 5 has t = 180 of 255, stored as 46260; C1 [1 0.5 0] scales it.
  EXPECT_EQ(c2.c[0], 46260);
  EXPECT_EQ(c2.c[1], 23130);
  EXPECT_EQ(g->getNFuncs(), 1);
}

TEST(GfxPatchMeshShading, CoonsAndTensorPatches) {
  TestDoc doc;
  BitWriter w;
  // Patch 1: flag 0, 12 points, 4 colours.
  w.put(0, 8);
  // Each x equals its position in the stream, so the checks below show directly which grid slot a
  // point was read into.
  for (int k = 0; k < 12; ++k) {
    w.put(k, 8);
    w.put(k + 100, 8);
  }
  for (int k = 0; k < 4; ++k) {
    w.put(k * 60, 8);
  }
  // Patch 2: flag 2, 8 points, 2 colours.
  w.put(2, 8);
  for (int k = 0; k < 8; ++k) {
    w.put(50 + k, 8);
    w.put(150 + k, 8);
  }
  w.put(200, 8);
  w.put(210, 8);
  // Patch 3 ends inside its data.
  w.put(1, 8);
  w.put(1, 8);
  ShHolder h(parseMesh(doc,
                       "<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                       "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 255] >>",
                       w.data()));
  ASSERT_NE(h.sh, nullptr);
  auto *pm = (GfxPatchMeshShading *)h.sh;
  ASSERT_EQ(pm->getNPatches(), 2);
  GfxPatch *p0 = pm->getPatch(0), *p1 = pm->getPatch(1);
  EXPECT_EQ(p0->x[0][3], 3);                 // fourth point read is p03
  EXPECT_EQ(p0->x[1][3], 4);                 // then p13
  EXPECT_EQ(p0->x[1][0], 11);                // last of twelve is p10
  // The colour Decode is [0 255], so values go well beyond 1.0 without being limited: 60 × 65536 =
  // 3932160.
  EXPECT_EQ(p0->color[0][1].c[0], 3932160);  // 60
  EXPECT_EQ(p0->color[1][0].c[0], 11796480); // 180
  // Patch 2 shares patch 1's p33 p32 p31 p30 edge and colours 11 and 10.
  EXPECT_EQ(p1->x[0][0], p0->x[3][3]);
  EXPECT_EQ(p1->x[0][3], p0->x[3][0]);
  EXPECT_EQ(p1->color[0][0].c[0], p0->color[1][1].c[0]);
  EXPECT_EQ(p1->color[0][1].c[0], p0->color[1][0].c[0]);
  // The four shared points fill the first edge, so the first new point, 50, lands in p13, the
  // fifth slot in reading order.
  EXPECT_EQ(p1->x[1][3], 50);
  EXPECT_EQ(p1->color[1][1].c[0], 13107200); // 200
  // Inner points of a Coons patch follow from its boundary: with x of p00
  // p01 p03 p10 p30 p31 p13 p33 = 0 1 3 11 9 8 4 6, p11 is
  // (-4*0 + 6*(1+11) - 2*(3+9) + 3*(8+4) - 6) / 9 = 78/9.
  EXPECT_DOUBLE_EQ(p0->x[1][1], 78.0 / 9);
  ShHolder copy(h.sh->copy());
  EXPECT_EQ(((GfxPatchMeshShading *)copy.sh)->getPatch(1)->x[1][3], 50);

  BitWriter t;
  // The 2-bit flag pushes every later 16-bit value across byte boundaries, so this also exercises
  // unaligned reads.
  t.put(0, 2);
  for (int k = 0; k < 16; ++k) {
    t.put(k, 16);
    t.put(k, 16);
  }
  t.put(65535, 16);
  t.put(0, 16);
  t.put(0, 16);
  t.put(0, 16);
  ShHolder tensor(parseMesh(doc,
                            "<< /ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 16 "
                            "/BitsPerComponent 16 /BitsPerFlag 2 /Decode [0 65535 0 65535 0 1] >>",
                            t.data()));
  ASSERT_NE(tensor.sh, nullptr);
  auto *tp = (GfxPatchMeshShading *)tensor.sh;
  ASSERT_EQ(tp->getNPatches(), 1);
  // A tensor patch stores its inner points after the twelve boundary points, in the order p11 p12
  // p22 p21, which gives them the values 12 to 15.
  EXPECT_EQ(tp->getPatch(0)->x[1][1], 12); // p11 read, not computed
  EXPECT_EQ(tp->getPatch(0)->x[2][1], 15);
  EXPECT_EQ(tp->getPatch(0)->color[0][0].c[0], one);
}

// The component count comes from the Decode length, not the colour space. Seven entries give (7 -
// 4) / 2 = 1 with the odd one ignored; 70 entries would give 33, which is held to 32.
TEST(GfxShading, MeshDecodeCountsComponents) {
  TestDoc doc;
  std::string d70 = "[0 1 0 1";
  for (int i = 0; i < 33; ++i) {
    d70 += " 0 1";
  }
  d70 += "]";
  for (auto &c : std::vector<std::pair<std::string, int>>{{"[0 1 0 1 0 1 0]", 1}, {d70, 32}}) {
    BitWriter w;
    for (int v = 0; v < 3; ++v) {
      w.put(0, 8);
      w.put(0, 8);
      w.put(0, 8);
      // Each vertex must hold exactly the count the parser settles on. Were it to read 33
      // components instead of 32, the data would yield two complete vertices, not three.
      for (int k = 0; k < c.second; ++k) {
        w.put(255, 8);
      }
    }
    ShHolder h(parseMesh(doc,
                         "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                         "/BitsPerComponent 8 /BitsPerFlag 8 /Decode " +
                             c.first + " >>",
                         w.data()));
    ASSERT_NE(h.sh, nullptr);
    auto *g = (GfxGouraudTriangleShading *)h.sh;
    EXPECT_EQ(g->getNVertices(), 3);
    EXPECT_EQ(g->getVertex(2)->color.c[c.second - 1], one);
  }
}

TEST(GfxShading, MalformedMeshesAreRefused) {
  const char *base = "/ColorSpace /DeviceGray /Decode [0 1 0 1 0 1]";
  struct Case {
    std::string dict;
    std::string data;
    const char *msg;
    int made; // -1: refused; otherwise the element count
  };
  // Explicit lengths are needed since the data is full of zero bytes. The 40 bytes after the flag
  // exceed the 18 a continuing patch takes (8 points and 2 colours), so the flag, not a short
  // stream, is what stops the mesh.
  std::string patchData = std::string(1, '\x01') + std::string(40, '\0');
  // Refused cases have empty data because the dictionary alone decides them. In the truncated
  // ones, a type 4 vertex takes 4 bytes, so 10 bytes hold 2 vertices; a type 5 vertex has no flag
  // and takes 3, so 15 bytes hold 5.
  const Case cases[] = {
      {std::string("<< /ShadingType 4 ") + base + " /BitsPerComponent 8 /BitsPerFlag 8 >>", "",
       "Missing or invalid BitsPerCoordinate in shading dictionary", -1},
      {std::string("<< /ShadingType 4 ") + base + " /BitsPerCoordinate 0 /BitsPerComponent 8 /BitsPerFlag 8 >>", "",
       "Missing or invalid BitsPerCoordinate in shading dictionary", -1},
      {std::string("<< /ShadingType 4 ") + base + " /BitsPerCoordinate 33 /BitsPerComponent 8 /BitsPerFlag 8 >>", "",
       "Missing or invalid BitsPerCoordinate in shading dictionary", -1},
      {std::string("<< /ShadingType 6 ") + base + " /BitsPerCoordinate 8 /BitsPerComponent 64 /BitsPerFlag 8 >>", "",
       "Missing or invalid BitsPerComponent in shading dictionary", -1},
      {std::string("<< /ShadingType 6 ") + base + " /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag -2 >>", "",
       "Missing or invalid BitsPerFlag in shading dictionary", -1},
      {std::string("<< /ShadingType 4 ") + base + " /BitsPerCoordinate 8 /BitsPerComponent 8 >>", "",
       "Missing or invalid BitsPerFlag in shading dictionary", -1},
      {std::string("<< /ShadingType 5 ") + base + " /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 1 >>", "",
       "Missing or invalid VerticesPerRow in shading dictionary", -1},
      {std::string("<< /ShadingType 5 ") + base + " /BitsPerCoordinate 8 /BitsPerComponent 8 >>", "",
       "Missing or invalid VerticesPerRow in shading dictionary", -1},
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /Decode [0 1 0 1 0] /BitsPerCoordinate 8 "
       "/BitsPerComponent 8 /BitsPerFlag 8 >>",
       "", "Missing or invalid Decode array in shading dictionary", -1},
      {"<< /ShadingType 4 /Decode [0 1 0 1 0 1] /BitsPerCoordinate 8 /BitsPerComponent 8 "
       "/BitsPerFlag 8 >>",
       "", "Bad color space in shading dictionary", -1},
      {std::string("<< /ShadingType 4 ") + base +
           " /BitsPerCoordinate 8 /BitsPerComponent 8 "
           "/BitsPerFlag 8 /Function 5 >>",
       "", "Expected function dictionary or stream", -1},
      // An edge flag on the first patch: no previous patch to continue.
      {std::string("<< /ShadingType 6 ") + base + " /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 >>",
       patchData, "Invalid edge flag in patch mesh shading", 0},
      // A truncated stream ends the mesh at its last complete element.
      {std::string("<< /ShadingType 4 ") + base + " /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 >>",
       std::string(10, '\0'), nullptr, 2},
      {std::string("<< /ShadingType 5 ") + base + " /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 4 >>",
       std::string(15, '\0'), nullptr, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dict);
    TestDoc doc;
    ErrorCapture errs;
    ShHolder h(parseMesh(doc, c.dict, c.data));
    if (c.made < 0) {
      EXPECT_EQ(h.sh, nullptr);
    } else {
      ASSERT_NE(h.sh, nullptr);
      // The type picks the class before the cast: 6 and 7 are patch meshes, 4 and 5 share the
      // Gouraud class.
      if (h.sh->getType() >= 6) {
        EXPECT_EQ(((GfxPatchMeshShading *)h.sh)->getNPatches(), c.made);
      } else {
        EXPECT_EQ(((GfxGouraudTriangleShading *)h.sh)->getNVertices(), c.made);
        if (h.sh->getType() == 5) {
          EXPECT_EQ(((GfxGouraudTriangleShading *)h.sh)->getNTriangles(), 0); // one row only
        }
      }
    }
    // A null msg marks a case where no particular message is looked for.
    if (c.msg) {
      EXPECT_TRUE(errs.contains(c.msg));
    }
  }
}
