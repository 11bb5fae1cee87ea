// The resource caches each open document keeps: sharing, reload, lifetime
// and isolation between documents.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/interp/GfxOpList.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

using zztest::PdfBuilder;

namespace {

// The two spaces differ in component count, three against one, which lets the reload test tell
// which version of object 4 it was given.
const char *const calRGB = "[/CalRGB << /WhitePoint [0.95 1 1.09] >>]";
const char *const calGray = "[/CalGray << /WhitePoint [0.95 1 1.09] >>]";

// Catalog, pages, one page; 4 a colour space, 5 a function, 6 a shading
// using it, 7 a pattern using the shading.
PdfBuilder resourceDoc() {
  // Numbers are given explicitly because the object texts and the table of kinds name them.
  // Neither the catalog nor the page refers to 4 to 7, so the tests reach those by number alone.
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R >>", 3);
  b.addObject(calRGB, 4);
  b.addObject("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>", 5);
  b.addObject("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 5 0 R >>", 6);
  b.addObject("<< /PatternType 2 /Shading 6 0 R >>", 7);
  return b;
}

std::string resourceBytes() { return resourceDoc().finishClassic("/Root 1 0 R"); }

std::unique_ptr<PDFDoc> openBytes(const std::string &data) { return std::make_unique<PDFDoc>(zztest::memStream(data)); }

// Owns a path on disk for the life of a test. The constructor leaves the path empty when no name
// was made, which the test has to check before writing.
struct TempFile {
  TempFile() {
    GString *n = nullptr;
    FILE *f = createTempFile("cachetest", 0, &n);
    // Only the name is wanted: write opens the file again by path.
    if (f) fclose(f);
    if (n) {
      path = n->getCString();
      delete n;
    }
  }
  ~TempFile() {
    if (!path.empty()) deleteFile(path.c_str());
  }
  void write(const std::string &data) const {
    FILE *f = fopen(path.c_str(), "wb");
    // ASSERT_NE returns from the function it stands in, so write must return void, and a failed
    // open ends this call but not the test that made it.
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
  std::string path;
};

// One cached kind: how to parse object num and read and drop references.
struct Kind {
  const char *name;
  int num;
  // The pointer comes back with one reference that belongs to the caller, to be given up through
  // release. It travels as void *, so the three functions of a row must all cast to the same
  // class.
  std::function<void *(XRef *, Object *)> parse;
  std::function<int(void *)> refCnt;
  std::function<void(void *)> release;
};

// The numbers are those of resourceDoc. The 1 and 3 given to Function::parse agree with object 5,
// whose /Domain is one pair and whose /C0 has three values.
const Kind kinds[] = {
    {"colour space", 4, [](XRef *x, Object *o) -> void * { return GfxColorSpace::parse(o, x); },
     [](void *p) { return static_cast<GfxColorSpace *>(p)->getRefCnt(); },
     [](void *p) { static_cast<GfxColorSpace *>(p)->decRefCnt(); }},
    {"function", 5, [](XRef *x, Object *o) -> void * { return Function::parse(o, x, 1, 3); },
     [](void *p) { return static_cast<Function *>(p)->getRefCnt(); },
     [](void *p) { static_cast<Function *>(p)->decRefCnt(); }},
    {"shading", 6, [](XRef *x, Object *o) -> void * { return GfxShading::parse(o, x); },
     [](void *p) { return static_cast<GfxShading *>(p)->getRefCnt(); },
     [](void *p) { static_cast<GfxShading *>(p)->decRefCnt(); }},
    {"pattern", 7, [](XRef *x, Object *o) -> void * { return GfxPattern::parse(o, x); },
     [](void *p) { return static_cast<GfxPattern *>(p)->getRefCnt(); },
     [](void *p) { static_cast<GfxPattern *>(p)->decRefCnt(); }},
};

// Hands the parser a reference instead of the object behind it, since the number and generation
// are what a cache entry is found by.
void *parseRef(const Kind &k, XRef *xref, int num) {
  Object ref;
  ref.initRef(num, 0);
  return k.parse(xref, &ref);
}

} // namespace

TEST(XRefCaches, SameReferenceGivesTheSharedObject) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    // A new document for each kind keeps the counts exact: nothing parsed for an earlier kind can
    // hold a reference to this one.
    auto doc = openBytes(resourceBytes());
    ASSERT_TRUE(doc->isOk());
    XRef *xref = doc->getXRef();
    void *a = parseRef(k, xref, k.num);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(k.refCnt(a), 2); // caller + cache
    void *b = parseRef(k, xref, k.num);
    EXPECT_EQ(a, b);
    EXPECT_EQ(k.refCnt(a), 3);
    k.release(b);
    k.release(a);
    // Reading the count after both releases is valid only because the cache still holds the
    // object; without that reference it would be freed by now.
    EXPECT_EQ(k.refCnt(a), 1); // the cache's own
  }
}

TEST(XRefCaches, DeviceColourSpacesStayCached) {
  auto doc = openBytes(resourceBytes());
  ASSERT_TRUE(doc->isOk());
  XRef *xref = doc->getXRef();
  for (GfxColorSpaceMode mode : {csDeviceGray, csDeviceRGB, csDeviceCMYK, csPattern}) {
    GfxColorSpace *a = GfxColorSpace::create(xref, mode);
    GfxColorSpace *b = GfxColorSpace::create(xref, mode);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Two callers and the cache. Both pointers name one object, so the two releases below bring it
    // back to 1.
    EXPECT_EQ(a->getRefCnt(), 3);
    a->decRefCnt();
    b->decRefCnt();
  }
}

TEST(XRefCaches, TwoDocumentsDoNotShareEntries) {
  // Both documents come from the same bytes, so their object numbers agree and a cache shared
  // between them would hand out one pointer for both.
  std::string bytes = resourceBytes();
  auto doc1 = openBytes(bytes);
  auto doc2 = openBytes(bytes);
  // The documents serve all the kinds in turn, so the order counts: the function is checked before
  // the shading that uses it is parsed and can add a reference.
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    void *a = parseRef(k, doc1->getXRef(), k.num);
    void *b = parseRef(k, doc2->getXRef(), k.num);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(k.refCnt(a), 2);
    EXPECT_EQ(k.refCnt(b), 2);
    k.release(a);
    k.release(b);
  }
  // Device spaces have no object number, so their separation is checked on its own.
  GfxColorSpace *g1 = GfxColorSpace::create(doc1->getXRef(), csDeviceGray);
  GfxColorSpace *g2 = GfxColorSpace::create(doc2->getXRef(), csDeviceGray);
  EXPECT_NE(g1, g2);
  g1->decRefCnt();
  g2->decRefCnt();
}

// Items still held when the document goes away stay valid; the rest are
// freed with it (the leak checker sees any that are not).
TEST(XRefCaches, ClosingTheDocumentDropsItsReferences) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    auto doc = openBytes(resourceBytes());
    void *kept = parseRef(k, doc->getXRef(), k.num);
    ASSERT_NE(kept, nullptr);
    // Fills every cache before closing, so that items which use one another are torn down
    // together. Parsing the kept kind again yields the same object, and its extra reference is
    // dropped at once.
    for (const Kind &other : kinds) {
      if (void *p = parseRef(other, doc->getXRef(), other.num)) other.release(p);
    }
    // A lower bound, not an exact count: a kept function, for one, may also be held by the cached
    // shading that uses it.
    EXPECT_GE(k.refCnt(kept), 2);
    doc.reset();
    EXPECT_EQ(k.refCnt(kept), 1);
    k.release(kept);
  }
}

TEST(XRefCaches, ReloadDoesNotServeStaleEntries) {
  // Declared before the document, so it is destroyed after it and the file is deleted only once
  // the document is gone.
  TempFile tmp;
  ASSERT_FALSE(tmp.path.empty());
  PdfBuilder b = resourceDoc();
  std::string base = b.finishClassic("/Root 1 0 R");
  tmp.write(base);
  PDFDoc doc(new GString(tmp.path.c_str()));
  ASSERT_TRUE(doc.isOk());
  Object ref;
  ref.initRef(4, 0);
  GfxColorSpace *before = GfxColorSpace::parse(&ref, doc.getXRef());
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->getNComps(), 3);
  GfxColorSpace *rgbBefore = GfxColorSpace::create(doc.getXRef(), csDeviceRGB);

  // The update is the old file with a new object 4 appended and a section whose /Prev leads back
  // to the first one, so objects 1 to 3 are still found there.
  PdfBuilder u(base, 8);
  u.addObject(calGray, 4);
  tmp.write(u.finishClassic("/Root 1 0 R /Prev " + std::to_string(b.xrefOffset())));
  ASSERT_EQ(doc.reload(), 1);

  // The old items lost the cache's reference but stay valid for their holders.
  EXPECT_EQ(before->getRefCnt(), 1);
  EXPECT_EQ(before->getNComps(), 3);
  GfxColorSpace *after = GfxColorSpace::parse(&ref, doc.getXRef());
  ASSERT_NE(after, nullptr);
  // The old object is still held here, so its address cannot have been reused and different
  // pointers do mean different objects.
  EXPECT_NE(after, before);
  EXPECT_EQ(after->getNComps(), 1);
  EXPECT_EQ(after->getRefCnt(), 2);
  GfxColorSpace *rgbAfter = GfxColorSpace::create(doc.getXRef(), csDeviceRGB);
  EXPECT_NE(rgbAfter, rgbBefore);
  EXPECT_EQ(rgbBefore->getRefCnt(), 1);
  before->decRefCnt();
  after->decRefCnt();
  rgbBefore->decRefCnt();
  rgbAfter->decRefCnt();
}

TEST(XRefCaches, EachKindHasItsTypedCache) {
  auto doc = openBytes(resourceBytes());
  XRef *xref = doc->getXRef();
  EXPECT_NE(xref->getXObjectCache(), nullptr);
  EXPECT_NE(xref->getExtGStateCache(), nullptr);
  ASSERT_NE(xref->getOpListCache(), nullptr);
  // Nothing is recorded until a page or form is drawn.
  Ref r4{4, 0};
  EXPECT_EQ(xref->getOpListCache()->lookup(&r4), nullptr);
  // Removing drops the cache's reference; removing again changes nothing.
  Object ref;
  ref.initRef(4, 0);
  GfxColorSpace *cs = GfxColorSpace::parse(&ref, xref);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(xref->getColorSpaceCache()->remove(&r4), 1);
  EXPECT_EQ(cs->getRefCnt(), 1);
  // A second remove must not take another reference, or the object would be freed while cs still
  // points at it.
  EXPECT_EQ(xref->getColorSpaceCache()->remove(&r4), 0);
  EXPECT_EQ(cs->getRefCnt(), 1);
  cs->decRefCnt();
}
