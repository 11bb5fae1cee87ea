// Compaction: the pages that need it found and rewritten without hidden or
// clipped content, what nothing uses deleted (what annotation appearances
// and widgets use kept), images cut to what is seen of them, the file
// written whole, smaller and drawn as before; and its failures.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "AnnotDoc.h"
#include "ClipTestUtil.h"
#include "FormCheck.h"
#include "MakerTestUtil.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "maker/DiDAZMaker.h"
#include "maker/DiDAZMakerInternal.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "raster/RasterBitmap.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

using zztest::PdfBuilder;

constexpr int bigImage = 20000; // bytes of each image nothing shows

std::string imageDict(const char *marker, int w, int h) {
  return "/Type/XObject/Subtype/Image/Width " + std::to_string(w) + "/Height " + std::to_string(h) +
         "/BitsPerComponent 8/ColorSpace/DeviceGray/ZZ(" + marker + ")";
}

// Three 200 by 300 pages.
// 1: shown text (F1), under layer L (off) a large image and text, and a
//    small image drawn clipped to its left half; a widget whose appearance
//    uses the form's font Helv and a square whose appearance uses F3, a
//    font page 1 lists but its content never uses. F2 and ImU are listed
//    and never used.
// 2: one fill, resources it does not use (F1).
// 3: text wholly outside its clip, and a fill.
std::string document() {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[20 0 R]/D<</OFF[20 0 R]>>>>"
              "/AcroForm<</Fields[30 0 R]/DR<</Font<</Helv 21 0 R/Unused 22 0 R>>>>>>>>",
              1);
  b.addObject("<</Type/Pages/Kids[3 0 R 5 0 R 7 0 R]/Count 3/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Annots[30 0 R 32 0 R]/Resources<<"
              "/Font<</F1 10 0 R/F2 11 0 R/F3 24 0 R>>/XObject<</ImH 12 0 R/ImU 13 0 R/ImV 14 0 R>>"
              "/Properties<</L 20 0 R>>>>>>",
              3);
  b.addStream("",
              "BT /F1 12 Tf 20 200 Td (Shown) Tj ET\n"
              "/OC /L BDC q 100 0 0 100 50 20 cm /ImH Do Q BT /F1 12 Tf 20 150 Td (Hidden) Tj ET EMC\n"
              "q 0 0 60 300 re W n q 100 0 0 50 10 240 cm /ImV Do Q Q",
              4);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 6 0 R/Resources<</Font<</F1 10 0 R>>>>>>", 5);
  b.addStream("", "0 0 1 rg 10 10 50 50 re f", 6);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 8 0 R/Resources<</Font<</F1 10 0 R>>>>>>", 7);
  b.addStream("", "q 0 0 10 10 re W n BT /F1 12 Tf 100 100 Td (Gone) Tj ET Q 0 1 0 rg 20 20 30 30 re f", 8);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/ZZ(F1)>>", 10);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Courier/ZZ(F2)>>", 11);
  b.addStream(imageDict("ImH", 200, 100), std::string(bigImage, '\x40'), 12);
  b.addStream(imageDict("ImU", 200, 100), std::string(bigImage, '\x80'), 13);
  b.addStream(imageDict("ImV", 8, 2), std::string(16, '\0'), 14);
  b.addObject("<</Type/OCG/Name(L)/ZZ(OCG)>>", 20);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding/ZZ(Helv)>>", 21);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Times-Roman/ZZ(Unused)>>", 22);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Times-Bold/ZZ(F3)>>", 24);
  b.addObject("<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/V(abc)/Rect[20 50 120 70]/P 3 0 R/AP<</N 31 0 R>>"
              "/DA(/Helv 10 Tf 0 g)>>",
              30);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 100 20]/Resources<</Font<</Helv 21 0 R>>>>",
              "/Tx BMC BT /Helv 10 Tf 2 6 Td (abc) Tj ET EMC", 31);
  b.addObject("<</Type/Annot/Subtype/Square/Rect[130 50 190 90]/AP<</N 33 0 R>>>>", 32);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 60 40]/Resources<</Font<</T 24 0 R>>>>",
              "BT /T 10 Tf 5 15 Td (Sq) Tj ET", 33);
  return b.finishClassic("/Root 1 0 R");
}

// Pixels of page n that differ between a and b; -1 for a size change.
long pageDifference(PDFDoc *a, PDFDoc *b, int n) {
  auto x = ctest::draw(a, false, n), y = ctest::draw(b, false, n);
  if (x->getWidth() != y->getWidth() || x->getHeight() != y->getHeight()) return -1;
  return ctest::differingPixels(x.get(), y.get(), CPDFRect{0, 0, (double)x->getWidth(), (double)x->getHeight()});
}

// The /ZZ markers of every object of the document, sorted.
std::set<std::string> markers(PDFDoc *doc) {
  std::set<std::string> out;
  XRef *xref = doc->getXRef();
  for (int num = 1; num < xref->getNumObjects(); ++num) {
    Object o, v;
    xref->fetch(num, 0, &o);
    Object *d = o.isStream() ? &o : &o;
    if (o.isStream() ? o.streamGetDict()->lookup("ZZ", &v)->isString()
                     : d->isDict() && d->dictLookup("ZZ", &v)->isString()) {
      out.insert(v.getString()->getCString());
    }
  }
  return out;
}

std::string join(const std::set<std::string> &s) {
  std::string out;
  for (const std::string &m : s) out += (out.empty() ? "" : " ") + m;
  return out;
}

std::string pageList(GList *l) {
  std::string out;
  for (int i = 0; i < l->getLength(); ++i) {
    out += (out.empty() ? "" : " ") + std::to_string((int)(intptr_t)l->get(i));
  }
  return out;
}

// The decoded samples of the image named ImV on page 1.
std::string imvSamples(PDFDoc *doc) {
  Object page, res, xobjs, img;
  Ref *r = doc->getCatalog()->getPageRef(1);
  if (!doc->getXRef()->fetch(r->num, r->gen, &page)->isDict() || !page.dictLookup("Resources", &res)->isDict() ||
      !res.dictLookup("XObject", &xobjs)->isDict() || !xobjs.dictLookup("ImV", &img)->isStream()) {
    return "<none>";
  }
  img.streamReset();
  std::string out;
  for (int c; (c = img.streamGetChar()) != EOF;) out += (char)c;
  img.streamClose();
  return out;
}

struct Compacted {
  std::string bytes;
  long baseline; // the source written whole by the exporter's compaction
};

Compacted compact(int removeClipped, int removeHidden, int punchImages, int result = 1) {
  stest::Edited e(document());
  DiDAZMaker m(&e.ex(), 0);
  const std::string base = e.dir().file("base.pdf"), out = e.dir().file("out.pdf");
  EXPECT_EQ(m.Compact(base.c_str()), 1);
  EXPECT_EQ(m.CompactPages(nullptr, 0, removeClipped, removeHidden, punchImages, 0), result);
  EXPECT_EQ(m.Compact(out.c_str()), 1);
  Compacted c{zztest::TempDir::read(out), wtest::fileSize(base)};
  EXPECT_EQ(wtest::qpdfCheck(c.bytes), "");
  return c;
}

TEST(MakerCompact, PagesToCompact) {
  stest::Edited e(document());
  DiDAZMaker m(&e.ex(), 0);
  GList clipped, hidden, images;
  EXPECT_EQ(m.EnumPagesToCompact(&clipped, &hidden, &images), 2);
  EXPECT_EQ(pageList(&clipped), "3");
  EXPECT_EQ(pageList(&hidden), "1");
  EXPECT_EQ(pageList(&images), "1");
  EXPECT_EQ(m.EnumPagesToCompact(nullptr, nullptr, nullptr), 2);
}

TEST(MakerCompact, DropsWhatNothingShowsAndDrawsAsBefore) {
  struct Case {
    const char *name;
    int clipped, hidden, punch;
    std::string kept; // the markers of the objects left
    bool layers;      // optional content left
  } cases[] = {
      {"hidden and clipped", 1, 1, 0, "F1 F3 Helv ImV", false},
      {"clipped", 1, 0, 0, "F1 F3 Helv ImH ImV OCG", true},
      {"hidden", 0, 1, 0, "F1 F3 Helv ImV", false},
      {"hidden, clipped and images punched", 1, 1, 1, "F1 F3 Helv ImV", false},
      {"nothing asked", 0, 0, 0, "F1 F3 Helv ImH ImV OCG", true},
  };
  auto source = wtest::openBytes(document());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Compacted out = compact(c.clipped, c.hidden, c.punch);
    auto d = wtest::openBytes(out.bytes);
    ASSERT_TRUE(d && d->isOk());
    EXPECT_EQ(join(markers(d.get())), c.kept);
    EXPECT_EQ(out.bytes.find("OCProperties") != std::string::npos, c.layers);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(pageDifference(source.get(), d.get(), n), 0) << "page " << n;
    // The image nothing shows, the one under the layer, the unused fonts.
    const long dropped = bigImage + (c.hidden ? bigImage : 0);
    EXPECT_LE((long)out.bytes.size() + dropped, out.baseline);
    EXPECT_EQ(ctest::bodyOf(d.get(), 3).find("Gone") == std::string::npos, c.clipped == 1) << ctest::bodyOf(d.get(), 3);
    EXPECT_EQ(mtest::contentOf(d.get(), 1).find("Hidden") == std::string::npos, c.hidden == 1);
    // Page 2 has nothing to drop: its content is as it was, only the fonts
    // it does not use leave its resources.
    EXPECT_EQ(mtest::contentOf(d.get(), 2), "0 0 1 rg 10 10 50 50 re f");
    EXPECT_EQ(ctest::resourceKeys(d.get(), "Font", 2), "");
    // The form keeps the font its widget shows, not the other.
    Object root, form, dr, fonts;
    d->getXRef()->fetch(d->getXRef()->getRootNum(), d->getXRef()->getRootGen(), &root);
    ASSERT_TRUE(root.dictLookup("AcroForm", &form)->isDict() && form.dictLookup("DR", &dr)->isDict());
    dr.dictLookup("Font", &fonts);
    std::string keys;
    for (int i = 0; fonts.isDict() && i < fonts.dictGetLength(); ++i) keys += fonts.dictGetKey(i);
    EXPECT_EQ(keys, "Helv");
    // Cut to its left half, as much as is seen of it.
    const std::string left(4, '\0'), right(4, '\xff'), whole(8, '\0');
    EXPECT_EQ(imvSamples(d.get()), c.punch ? left + right + left + right : whole + whole);
  }
}

TEST(MakerCompact, WhatAppearancesUseStays) {
  // No form fonts: nothing makes the scanner draw the annotations. Page 1
  // is rewritten (its layer is off), page 2 only counted; each lists a
  // font its content never uses but its annotation's appearance does, and
  // page 1's appearance draws an image only it uses.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[20 0 R]/D<</OFF[20 0 R]>>>>>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Annots[30 0 R]/Resources<<"
              "/Font<</F3 24 0 R>>/Properties<</L 20 0 R>>>>>>",
              3);
  b.addStream("", "/OC /L BDC 0 0 10 10 re f EMC 20 20 10 10 re f", 4);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 6 0 R/Annots[32 0 R]/Resources<</Font<</F4 26 0 R>>>>>>", 5);
  b.addStream("", "0 0 1 rg 10 10 50 50 re f", 6);
  b.addObject("<</Type/OCG/Name(L)/ZZ(OCG)>>", 20);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Times-Bold/ZZ(F3)>>", 24);
  b.addStream(imageDict("Im", 2, 2), std::string(4, '\x30'), 25);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Courier/ZZ(F4)>>", 26);
  b.addObject("<</Type/Annot/Subtype/Square/Rect[130 50 190 90]/AP<</N 31 0 R>>>>", 30);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 60 40]/Resources<</Font<</T 24 0 R>>/XObject<</I 25 0 R>>>>",
              "BT /T 10 Tf 5 15 Td (Sq) Tj ET q 10 0 0 10 40 20 cm /I Do Q", 31);
  b.addObject("<</Type/Annot/Subtype/Square/Rect[130 50 190 90]/AP<</N<</On 33 0 R>>/AS/On>>>>", 32);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 60 40]/Resources<</Font<</T 26 0 R>>>>",
              "BT /T 10 Tf 5 15 Td (Sq) Tj ET", 33);
  const std::string bytes = b.finishClassic("/Root 1 0 R");
  stest::Edited e(bytes);
  DiDAZMaker m(&e.ex(), 0);
  EXPECT_EQ(m.CompactPages(nullptr, 0, 1, 1, 0, 0), 1);
  const std::string out = e.dir().file("out.pdf");
  EXPECT_EQ(m.Compact(out.c_str()), 1);
  const std::string compacted = zztest::TempDir::read(out);
  EXPECT_EQ(wtest::qpdfCheck(compacted), "");
  auto source = wtest::openBytes(bytes), d = wtest::openBytes(compacted);
  EXPECT_EQ(join(markers(d.get())), "F3 F4 Im");
  for (int n = 1; n <= 2; ++n) EXPECT_EQ(pageDifference(source.get(), d.get(), n), 0) << "page " << n;
}

TEST(MakerCompact, FormUsedTwiceIsRecordedOnce) {
  // Fm under two names, drawn twice, drawing the image; the font is listed
  // on the page and in the form.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 10 0 R>>"
              "/XObject<</A 11 0 R/B 11 0 R>>>>>>",
              3);
  b.addStream("", "/A Do q 1 0 0 1 50 50 cm /B Do Q", 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 10);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 20 20]/Resources<</Font<</F1 10 0 R>>/XObject<</I 12 0 R>>>>",
              "q 20 0 0 20 0 0 cm /I Do Q", 11);
  b.addStream(imageDict("I", 1, 1), std::string(1, '\0'), 12);
  const std::string bytes = b.finishClassic("/Root 1 0 R");
  auto d = wtest::openBytes(bytes);
  Object page;
  d->getXRef()->fetch(3, 0, &page);
  XObjScanInfoTable xobjs, fonts;
  maker_detail::ScanXObjResources(d->getXRef(), &xobjs, &fonts, page);
  ASSERT_EQ(xobjs.size(), 2u);
  EXPECT_EQ(xobjs.at(11)->isImage, 0);
  EXPECT_EQ(xobjs.at(12)->isImage, 1);
  EXPECT_EQ(fonts.size(), 1u);
  // Both draws count; nothing goes.
  stest::Edited e(bytes);
  DiDAZMaker m(&e.ex(), 0);
  EXPECT_EQ(m.CompactPages(nullptr, 0, 1, 1, 0, 0), 1);
  auto out = wtest::openBytes(e.save());
  EXPECT_EQ(join(markers(out.get())), "I");
  EXPECT_EQ(ctest::resourceKeys(out.get(), "XObject"), "A B");
}

TEST(MakerCompact, MarkersOfLayersThatAreOnGoWithTheLayers) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[5 0 R]/D<</ON[5 0 R]>>>>>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Properties<</L 5 0 R>>>>>>", 3);
  b.addStream("", "/OC /L BDC 0 0 1 rg 10 10 50 50 re f EMC", 4);
  b.addObject("<</Type/OCG/Name(L)/ZZ(OCG)>>", 5);
  const std::string bytes = b.finishClassic("/Root 1 0 R");
  stest::Edited e(bytes);
  DiDAZMaker m(&e.ex(), 0);
  EXPECT_EQ(m.CompactPages(nullptr, 0, 0, 1, 0, 0), 1);
  auto source = wtest::openBytes(bytes), d = wtest::openBytes(e.save());
  EXPECT_EQ(markers(d.get()).count("OCG"), 0u);
  EXPECT_EQ(ctest::bodyOf(d.get()).find("BDC"), std::string::npos) << ctest::bodyOf(d.get());
  EXPECT_EQ(ctest::resourceKeys(d.get(), "Properties"), "");
  EXPECT_EQ(pageDifference(source.get(), d.get(), 1), 0);
}

TEST(MakerCompact, AnnotationsUnderLayersKeepWhetherTheyShow) {
  // One square under a layer that is on, one under a layer that is off:
  // with the groups gone, the first still shows and the second stays
  // hidden.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[5 0 R 6 0 R]/D<</OFF[6 0 R]>>>>>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Annots[7 0 R 8 0 R]>>", 3);
  b.addStream("", "0 0 1 rg 10 10 50 50 re f", 4);
  b.addObject("<</Type/OCG/Name(On)>>", 5);
  b.addObject("<</Type/OCG/Name(Off)>>", 6);
  b.addObject("<</Type/Annot/Subtype/Square/Rect[100 100 150 150]/F 4/OC 5 0 R/C[1 0 0]>>", 7);
  b.addObject("<</Type/Annot/Subtype/Square/Rect[100 200 150 250]/F 4/OC 6 0 R/C[0 1 0]>>", 8);
  const std::string bytes = b.finishClassic("/Root 1 0 R");
  stest::Edited e(bytes);
  DiDAZMaker m(&e.ex(), 0);
  EXPECT_EQ(m.CompactPages(nullptr, 0, 0, 1, 0, 0), 1);
  auto d = wtest::openBytes(e.save());
  struct Row {
    int num, flags;
  } rows[] = {{7, 4}, {8, 6}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.num);
    Object annot, v;
    ASSERT_TRUE(d->getXRef()->fetch(r.num, 0, &annot)->isDict());
    EXPECT_TRUE(annot.dictLookupNF("OC", &v)->isNull());
    EXPECT_EQ(annot.dictLookup("F", &v)->isInt() ? v.getInt() : -1, r.flags);
  }
}

TEST(MakerCompact, RegionRewritesEveryPage) {
  stest::Edited e(document());
  DiDAZMaker m(&e.ex(), 0);
  CPDFRect box{0, 0, 100, 100};
  GList region;
  region.append(&box);
  EXPECT_EQ(m.CompactPages(&region, 0, 1, 0, 0, 0), 1);
  auto d = wtest::openBytes(e.save());
  // The shown text lies outside the region; the fill of page 3 inside.
  EXPECT_EQ(mtest::contentOf(d.get(), 1).find("Shown"), std::string::npos);
  EXPECT_NE(ctest::bodyOf(d.get(), 3).find("re"), std::string::npos) << ctest::bodyOf(d.get(), 3);
}

// The names (/NM) of page 1's annotations, in list order: they survive
// the renumbering of a rewrite.
std::string annotNames(PDFDoc *doc) {
  std::string s;
  Annots *list = doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1);
  for (int i = 0; list && i < list->getNumAnnots(); ++i) {
    Object d, nm;
    if (!list->getAnnot(i)->getObject(&d)->isDict() || !d.dictLookup("NM", &nm)->isString()) continue;
    s += (s.empty() ? "" : " ") + std::string(nm.getString()->getCString());
  }
  return s;
}

TEST(MakerCompact, AnnotationsOutsideTheRegionLeaveNothingDangling) {
  // The region is the "in" square: every "out" annotation goes, and what
  // stays stops naming it; the form lets go of the widgets that went, and
  // of a field left without any.
  const zztest::FormLinksFixture f = zztest::formLinksFixture();
  const std::string bytes = zztest::AnnotDoc(f.annots, f.objects, {"", f.catalogEntries, ""}).bytes();
  struct Row {
    int num;
    const char *what;
    bool kept;
  } rows[] = {
      {10, "field merged with its widget, in /Fields", false},
      {12, "shown kid of a field", true},
      {13, "hidden kid of a field with a shown one", false},
      {14, "only kid of a field", false},
      {15, "widget no field holds", false},
      {16, "square", false},
      {17, "shown note with a hidden pop-up", true},
      {18, "hidden pop-up of a shown note", false},
      {19, "hidden note with a shown pop-up", false},
      {21, "shown pop-up of a hidden note", true},
      {22, "shown reply to a hidden note", true},
      {23, "hidden note with a shown reply", false},
      {24, "hidden note, its pop-up and reply hidden", false},
      {25, "hidden pop-up of a hidden note", false},
      {26, "hidden reply to a hidden note", false},
      {27, "shown member of a hidden note's group", true},
      {28, "hidden note with a shown group member", false},
      {29, "shown pop-up its hidden note does not name", true},
      {30, "hidden note a shown pop-up names as parent", false},
  };
  std::string expected;
  for (const Row &r : rows) expected += r.kept ? (expected.empty() ? "" : " ") + std::to_string(r.num) : "";
  // Compaction to a region, and a clip that removes what lies outside.
  for (bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "clip" : "compaction");
    stest::Edited e(bytes);
    DiDAZMaker m(&e.ex(), 0);
    CPDFRect box{0, 0, 100, 100};
    GList region;
    region.append(&box);
    ASSERT_EQ(clip ? m.ClipPageWithBoxes(1, &region, 0, 1) : m.CompactPages(&region, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(annotNames(e.doc()), expected);
    const std::string out = e.dir().file("out.pdf");
    ASSERT_EQ(m.Compact(out.c_str()), 1);
    const std::string compacted = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(compacted), "");
    auto d = wtest::openBytes(compacted);
    ASSERT_TRUE(d && d->isOk());
    EXPECT_EQ(annotNames(d.get()), expected);
    EXPECT_EQ(zztest::danglingFormLinks(d.get()), "");
    EXPECT_EQ(zztest::fieldSummary(d.get()), "pair=two/1");
  }
}

TEST(MakerCompact, AnnotationsDrawnFromTheirDictionaryStayWhereTheyShow) {
  // Without an appearance, markup is drawn where its points are: one whose
  // /Rect lies outside the region but whose points show inside it stays,
  // whether the page is clipped or compacted; one not drawn at all (no
  // colour) or with an appearance follows its /Rect.
  const std::string content = "0 0 100 100 re f";
  const char *quadsIn = "/QuadPoints[10 40 60 40 10 20 60 20]";
  const std::map<int, std::string> objects = {
      {10, std::string("<</Type/Annot/Subtype/Highlight/NM(hl-in)/C[1 1 0]/Rect[300 300 400 400]") + quadsIn + ">>"},
      {11, "<</Type/Annot/Subtype/Highlight/NM(hl-out)/C[1 1 0]/Rect[300 300 400 400]"
           "/QuadPoints[150 190 190 190 150 150 190 150]>>"},
      {12, std::string("<</Type/Annot/Subtype/Highlight/NM(no-colour)/Rect[300 300 400 400]") + quadsIn + ">>"},
      {13, "<</Type/Annot/Subtype/Ink/NM(ink-in)/C[0 0 1]/Rect[300 300 400 400]/InkList[[10 10 50 50 90 10]]>>"},
      {14, std::string("<</Type/Annot/Subtype/Highlight/NM(own-ap)/C[1 1 0]/Rect[300 300 400 400]") + quadsIn +
               "/AP<</N 15 0 R>>>>"},
      {15, zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 100 100]", "0 0 100 100 re f")},
  };
  const std::string bytes =
      zztest::AnnotDoc("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]", objects, {"", "", content}).bytes();
  for (bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "clip" : "compaction");
    stest::Edited e(bytes);
    DiDAZMaker m(&e.ex(), 0);
    CPDFRect box{0, 0, 100, 100};
    GList region;
    region.append(&box);
    ASSERT_EQ(clip ? m.ClipPageWithBoxes(1, &region, 0, 1) : m.CompactPages(&region, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(annotNames(e.doc()), "hl-in ink-in");
  }
}

// Files in the per-user temporary folder that this process's compactions
// left.
int compactedLeft() {
  std::unique_ptr<GString> dir(getUserTempDir());
  int n = 0;
  char pid[32];
  snprintf(pid, sizeof pid, "_%lx_", (unsigned long)getpid());
  for (const std::string &name : zztest::TempDir::names(dir->getCString())) {
    n += name.rfind("_compacted_", 0) == 0 && name.find(pid) != std::string::npos;
  }
  return n;
}

TEST(MakerCompact, FailuresLeaveNothingBehind) {
  stest::Edited e(document());
  DiDAZMaker m(&e.ex(), 0);
  // A folder that does not exist cannot be written, not even by root.
  const std::string folder = e.dir().file("missing");
  EXPECT_EQ(m.Compact((folder + "/out.pdf").c_str()), 0);
  EXPECT_EQ(compactedLeft(), 0);
  EXPECT_EQ(wtest::fileSize(folder), -1);
  EXPECT_EQ(m.Compact(nullptr), 0);
  DiDAZMaker none(nullptr, 0);
  EXPECT_EQ(none.Compact(e.dir().file("x.pdf").c_str()), 0);
  EXPECT_EQ(none.CompactPages(nullptr, 0, 1, 1, 1, 1), 0);
  EXPECT_EQ(none.EnumPagesToCompact(nullptr, nullptr, nullptr), 0);
}

} // namespace
