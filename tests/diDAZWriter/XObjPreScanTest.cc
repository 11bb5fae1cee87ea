// The visibility pre-scan: what it counts as hidden by optional content or
// outside its clip, and what it never counts (soft-mask groups, annotation
// appearances, inline images), over pages the test builds.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XObjPreScanOutputDev.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace {

// Builds one fixed page around a given content string, runs it through the pre-scan device and
// checks what the device tallied. The string goes into document(), whose bytes preScan() opens and
// displays, and the device getters then fill a Counts that the table in Counters compares whole.
// The page carries traps, namely a soft mask and an annotation appearance that both draw text
// outside their own clip, so a count leaking from them shows up as a wrong number. The last two
// tests drive the device directly to look at optional-content marks and at reuse across pages.
struct Counts {
  int clipped, clippedChars, clippedImages, hidden, hiddenChars, hiddenImages, images;
  bool operator==(const Counts &o) const {
    return clipped == o.clipped && clippedChars == o.clippedChars && clippedImages == o.clippedImages &&
           hidden == o.hidden && hiddenChars == o.hiddenChars && hiddenImages == o.hiddenImages && images == o.images;
  }
};

// Found by the test framework when a comparison fails, so the message shows the tallies in named
// groups instead of raw bytes. Each slash group reads total, characters, images.
std::ostream &operator<<(std::ostream &os, const Counts &c) {
  return os << "clipped " << c.clipped << "/" << c.clippedChars << "/" << c.clippedImages << " hidden " << c.hidden
            << "/" << c.hiddenChars << "/" << c.hiddenImages << " images " << c.images;
}

// One 200 by 200 page over layer 20 (off), font F1, image Im (object 11),
// image ImOC (object 12, its own membership in the layer), graphics state
// SM with a soft mask drawing text outside its clip (object 13), and an
// annotation whose appearance does the same (objects 14, 15).
std::string document(const std::string &content) {
  // The clip is one unit square at the origin while the text sits at 100,100, so its two
  // characters would be counted as clipped if the scan entered either form that uses this string.
  const std::string clippedText = "0 0 1 1 re W n BT /F1 10 Tf 100 100 Td (XY) Tj ET";
  zztest::PdfBuilder b;
  // Listing layer 20 under OFF in the default configuration is what makes content marked with it
  // hidden; without that entry the hidden cases would expect zero.
  b.addObject("<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[20 0 R]/D<</OFF[20 0 R]>>>>>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 200]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Annots[14 0 R]/Resources<</Font<</F1 10 0 R>>"
              "/XObject<</Im 11 0 R/ImOC 12 0 R>>/ExtGState<</SM<</SMask<</S/Luminosity/G 13 0 R>>>>>>"
              "/Properties<</L 20 0 R>>>>>>",
              3);
  b.addStream("", content, 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 10);
  b.addStream("/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray", "\x80", 11);
  b.addStream("/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray/OC 20 0 R", "\x80",
              12);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 200 200]/Group<</S/Transparency/CS/DeviceGray>>"
              "/Resources<</Font<</F1 10 0 R>>>>",
              clippedText, 13);
  b.addObject("<</Type/Annot/Subtype/Square/Rect[10 10 60 60]/AP<</N 15 0 R>>>>", 14);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 50 50]/Resources<</Font<</F1 10 0 R>>>>", clippedText, 15);
  b.addObject("<</Type/OCG/Name(L)>>", 20);
  return b.finishClassic("/Root 1 0 R");
}

Counts preScan(const std::string &content) {
  auto doc = wtest::openBytes(document(content));
  XObjPreScanOutputDev dev(doc->getOptionalContent());
  // Annotations drawn: their appearances must not count.
  doc->getCatalog()->getPage(1)->display(&dev, 72, 72, 0, 0, 1, 0, 1, 1, -1, nullptr, nullptr);
  // The braces fill Counts by position, so the getters must stay in the order of its fields.
  return {dev.getClippedCount(), dev.getClippedChars(), dev.getClippedImages(), dev.getHiddenCount(),
          dev.getHiddenChars(),  dev.getHiddenImages(), dev.getImageCount()};
}

TEST(XObjPreScan, Counters) {
  // Expected values follow the field order of Counts. A 10 wide stroke at x 55 covers 50 to 60 and
  // so touches the clip edge at 50, which gives no clipped count. An image with its own hidden
  // layer gives hidden 1 but hiddenImages 0, and still adds to images; under a hidden marked
  // section it is the other way round.
  struct Case {
    const char *name;
    std::string content;
    Counts expect;
  } cases[] = {
      {"plain page", "0 0 1 rg 10 10 50 50 re f BT /F1 10 Tf 20 100 Td (AB) Tj ET", {0, 0, 0, 0, 0, 0, 0}},
      {"image drawn", "q 50 0 0 50 10 10 cm /Im Do Q", {0, 0, 0, 0, 0, 0, 1}},
      {"image under a layer that is off", "/OC /L BDC q 50 0 0 50 10 10 cm /Im Do Q EMC", {0, 0, 0, 1, 0, 1, 0}},
      {"image whose own layer is off", "q 50 0 0 50 10 10 cm /ImOC Do Q", {0, 0, 0, 1, 0, 0, 1}},
      {"text under a layer that is off", "/OC /L BDC BT /F1 10 Tf 20 20 Td (ABC) Tj ET EMC", {0, 0, 0, 3, 3, 0, 0}},
      {"path under a layer that is off", "/OC /L BDC 0 0 10 10 re f 0 0 m 5 5 l S EMC", {0, 0, 0, 2, 0, 0, 0}},
      {"characters outside W n", "q 0 0 50 50 re W n BT /F1 10 Tf 100 100 Td (AB) Tj ET Q", {2, 2, 0, 0, 0, 0, 0}},
      {"character inside W n", "q 0 0 50 50 re W n BT /F1 10 Tf 10 10 Td (A) Tj ET Q", {0, 0, 0, 0, 0, 0, 0}},
      {"image outside W n", "q 0 0 5 5 re W n 50 0 0 50 100 100 cm /Im Do Q", {1, 0, 1, 0, 0, 0, 1}},
      {"fill outside W n", "q 0 0 5 5 re W n 100 100 20 20 re f Q", {1, 0, 0, 0, 0, 0, 0}},
      {"stroke whose width reaches the clip", "q 0 0 50 50 re W n 10 w 55 10 m 55 40 l S Q", {0, 0, 0, 0, 0, 0, 0}},
      {"soft-mask content", "/SM gs 0 0 10 10 re f", {0, 0, 0, 0, 0, 0, 0}},
      {"inline image outside W n",
       "q 0 0 5 5 re W n 20 0 0 20 100 100 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q",
       {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preScan(c.content), c.expect);
  }
}

// Three marked sections are opened and closed, yet one mark is expected. They enclose no painting,
// so the hidden count stays zero even though layer L is off.
TEST(XObjPreScan, OptionalContentMarkers) {
  auto doc = wtest::openBytes(document("/OC /L BDC EMC /OC <</Type/OCMD>> BDC EMC /Span <</MCID 1>> BDC EMC"));
  XObjPreScanOutputDev dev(doc->getOptionalContent());
  doc->getCatalog()->getPage(1)->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  EXPECT_EQ(dev.getOCMarks(), 1);
  EXPECT_EQ(dev.getHiddenCount(), 0);
}

TEST(XObjPreScan, CountersStartOverEachPage) {
  auto doc = wtest::openBytes(document("/OC /L BDC 0 0 10 10 re f EMC"));
  XObjPreScanOutputDev dev(doc->getOptionalContent());
  Page *p = doc->getCatalog()->getPage(1);
  // The same device sees the page twice. One hidden fill per pass must give 1 at the end; 2 would
  // mean the counters carried over from the first pass.
  p->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  p->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  EXPECT_EQ(dev.getHiddenCount(), 1);
  EXPECT_EQ(dev.getPageNum(), 1);
}

} // namespace
