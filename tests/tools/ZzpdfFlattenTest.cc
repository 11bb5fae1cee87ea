// zzpdf flatten, annots-fdf and redact run as a program: a flattened page
// drawn as before with its annotations gone, Redact overlays left in the
// content with nothing of what lay under them, and notes carried through
// an FDF file into a fresh copy. Every file written passes qpdf.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace {

using ztest::pixel;
using ztest::Rgb;
using ztest::zzpdf;

// A 200 by 200 page with the annotations given as objects 10 and up.
std::string annotPage(const std::vector<std::string> &annots, const std::string &content = "") {
  zztest::PdfBuilder b;
  std::string refs;
  // For two annotations this gives "10 0 R 11 0 R ". An annotation's place in the vector thus
  // fixes its object number, and callers rely on that when one annotation refers to another.
  for (size_t i = 0; i < annots.size(); ++i) refs += std::to_string(10 + i) + " 0 R ";
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 200]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>/Annots[" + refs + "]>>", 3);
  b.addStream("", content, 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  // As large as the Rect of the square that uses it, 100 by 50, so it is drawn unscaled. Object 7
  // likewise fits the 60 by 20 Redact rectangle.
  b.addStream("/BBox[0 0 100 50]", "0 0 1 rg 0 0 100 50 re f", 6);
  b.addStream("/BBox[0 0 60 20]", "1 0 0 rg 0 0 60 20 re f", 7);
  // A stroke drawn in a box half the rectangle's size, turned upright.
  b.addStream("/BBox[0 0 25 45]/Matrix[0 1 -1 0 0 0]", "1 0 0 RG 4 w 5 5 m 20 40 l S", 8);
  for (size_t i = 0; i < annots.size(); ++i) b.addObject(annots[i], 10 + (int)i);
  return b.finishClassic("/Root 1 0 R");
}

// Counts on page 1 only, with popups and links included; a page without a list counts as 0.
int annotCount(const std::string &bytes) {
  auto doc = wtest::openBytes(bytes);
  Annots *list = doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1);
  return list ? list->getNumAnnots() : 0;
}

// Pixels whose channels differ by more than 48 somewhere, outside the
// pixel box skip (x1, y1, x2, y2).
int differing(const std::string &a, const std::string &b, const int skip[4]) {
  // Only the size of a is read, so both pictures must have the same size. The edges of skip belong
  // to the skipped box, and a pixel counts once however many of its channels differ.
  int w = 0, h = 0, count = 0;
  pixel(a, 0, 0, &w, &h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x >= skip[0] && x <= skip[2] && y >= skip[1] && y <= skip[3]) continue;
      const Rgb p = pixel(a, x, y), q = pixel(b, x, y);
      count += std::abs(p.r - q.r) > 48 || std::abs(p.g - q.g) > 48 || std::abs(p.b - q.b) > 48;
    }
  }
  return count;
}

const std::string square = "<</Type/Annot/Subtype/Square/Rect[20 20 120 70]/AP<</N 6 0 R>>>>";
// The matrix of object 8 turns its 25 by 45 box into one of 45 by 25, which is then doubled to
// fill this 90 by 50 Rect. A flattener that ignored the matrix or the scale would move the stroke
// and fail the picture comparison.
const std::string ink = "<</Type/Annot/Subtype/Ink/Rect[20 140 110 190]/InkList[[30 150 100 180]]/C[1 0 0]"
                        "/AP<</N 8 0 R>>>>";
// Drawn by the engine when flattened.
const std::string circle = "<</Type/Annot/Subtype/Circle/Rect[130 20 180 70]/C[0 0.5 0]/BS<</W 3>>>>";
// It has no appearance and a border of width 0, so it adds nothing to the pictures compared.
const std::string link = "<</Type/Annot/Subtype/Link/Rect[150 150 190 190]/Border[0 0 0]>>";

TEST(ZzpdfFlatten, PagesDrawnAsBeforeWithTheAnnotationsGone) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", annotPage({square, ink, circle, link}));
  const std::string before = ztest::render(in, 1);
  // left is how many of the four annotations remain: one after a full flatten, three when --types
  // takes the ink alone.
  struct Case {
    std::vector<std::string> options;
    int left;
  } cases[] = {
      {{}, 1},
      {{"--page", "1", "--piece", "Flat", "--merge"}, 1},
      {{"--types", "Ink"}, 3},
  };
  for (const Case &c : cases) {
    const std::string out = dir.file("out.pdf");
    std::vector<std::string> args = {"flatten", in, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string printed;
    ASSERT_EQ(zzpdf(args, &printed), 0);
    EXPECT_EQ(printed, "page\t1\n");
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    EXPECT_EQ(annotCount(bytes), c.left);
    const std::string after = ztest::render(out, 1);
    // The page is drawn as before; the circle, which has no appearance, is
    // drawn from its dictionary until flattening puts the generator's
    // drawing of it into the content (the two may differ at its edge).
    const int circleBox[4] = {128, 128, 182, 182};
    // The circle's Rect runs from 130 to 180 across and from 20 to 70 up, which is rows 130 to 180
    // counted from the top; circleBox adds two pixels on each side.
    EXPECT_LT(differing(before, after, circleBox), 100) << "of 40000";
    const Rgb green{0, 128, 0};
    // The comparison skips the circle, so this point checks that it is drawn at all, before and
    // after. Row 131 lies just under the top of the Rect, within the 3 wide stroke, and a green of
    // 0.5 comes out as 128.
    EXPECT_TRUE(pixel(before, 155, 131) == green);
    EXPECT_TRUE(pixel(after, 155, 131) == green);
    // The blue square is in the content now, drawn without annotations.
    const Rgb blue{0, 0, 255};
    // Column 70, row 155 is the point (70, 45) inside the square. Where only the ink was
    // flattened, left is 3, the square is still an annotation and this drawing must not show it.
    EXPECT_EQ(pixel(ztest::render(out, 1, false), 70, 155) == blue, c.left == 1);
  }
}

TEST(ZzpdfFlatten, RedactLeavesTheOverlayAndNothingUnderIt) {
  zztest::TempDir dir;
  const std::string redact = "<</Type/Annot/Subtype/Redact/Rect[20 20 80 40]/RO 7 0 R>>";
  const std::string freeText = "<</Type/Annot/Subtype/FreeText/Rect[25 22 75 38]/Contents(SECRETWORDS)"
                               "/DA(/Helv 8 Tf 0 g)>>";
  // Covers the same rectangle as the Redact annotation. Its uncommon decimals can be searched for
  // in the bytes without matching some other number.
  const std::string scribble = "<</Type/Annot/Subtype/Ink/Rect[20 20 80 40]/InkList[[21.375 23.625 77.125 35.875]]"
                               "/C[0 1 0]>>";
  // Lies clear of the Redact rectangle, so it is the one annotation that must survive.
  const std::string far = "<</Type/Annot/Subtype/Square/Rect[120 120 150 150]/C[0 0 1]>>";
  const std::string in = dir.write("in.pdf", annotPage({redact, freeText, scribble, far}));
  // Both commands write to the same path, so each output has to be read and drawn within its own
  // round.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"redact", in, "1", "--annots", "-o", dir.file("r.pdf")},
        std::vector<std::string>{"flatten", in, "--redact", "-o", dir.file("r.pdf")}}) {
    SCOPED_TRACE(args[0]);
    ASSERT_EQ(zzpdf(args), 0);
    const std::string bytes = zztest::TempDir::read(dir.file("r.pdf"));
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    if (args[0] == "redact") {
      // Written whole: nothing of the text or the points survives.
      EXPECT_EQ(bytes.find("SECRETWORDS"), std::string::npos);
      EXPECT_EQ(bytes.find("21.375"), std::string::npos);
    }
    EXPECT_EQ(annotCount(bytes), 1);
    // Drawn without annotations, so the red can only come from the page content. Column 50, row
    // 170 is the point (50, 30), the middle of the overlay.
    const std::string page = ztest::render(dir.file("r.pdf"), 1, false);
    const Rgb red{255, 0, 0};
    EXPECT_TRUE(pixel(page, 50, 170) == red);
  }
}

TEST(ZzpdfFlatten, NotesThroughAnFdfFile) {
  zztest::TempDir dir;
  // The references hold only in the order passed to annotPage: the note becomes object 10, its
  // popup 11 and the reply 12.
  const std::string note = "<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/NM(n1)/Contents(hello)/Popup 11 0 R>>";
  const std::string popup = "<</Type/Annot/Subtype/Popup/Rect[40 40 140 90]/Parent 10 0 R>>";
  const std::string reply = "<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/NM(r1)/Contents(re)/IRT 10 0 R>>";
  const std::string in = dir.write("in.pdf", annotPage({note, popup, reply, link}));
  const std::string fresh = dir.write("fresh.pdf", annotPage({}));
  const std::string fdf = dir.file("notes.fdf");
  std::string printed;
  ASSERT_EQ(zzpdf({"annots-fdf", in, "export", fdf, "--page", "1", "--replies", "--popups"}, &printed), 0);
  // Note, popup and reply; the link on the same page is not exported.
  EXPECT_EQ(printed, "exported\t3\n");
  ASSERT_EQ(zzpdf({"annots-fdf", fresh, "import", fdf, "-o", dir.file("out.pdf")}, &printed), 0);
  EXPECT_EQ(printed, "imported\t3\n");
  const std::string bytes = zztest::TempDir::read(dir.file("out.pdf"));
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  EXPECT_EQ(annotCount(bytes), 3);
  auto doc = wtest::openBytes(bytes);
  Object d, contents;
  // Index 0 must be the note, so the import has to keep the order of the export.
  doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1)->getAnnot(0)->getObject(&d);
  // The type is tested first because getString is valid on a string only; cmp returns 0 for equal
  // text.
  EXPECT_TRUE(d.dictLookup("Contents", &contents)->isString() && !contents.getString()->cmp("hello"));
  // A second import without --replace adds nothing.
  ASSERT_EQ(zzpdf({"annots-fdf", dir.file("out.pdf"), "import", fdf}, &printed), 0);
  EXPECT_EQ(printed, "imported\t0\n");
}

TEST(ZzpdfFlatten, AnnotationsImportedFromAnotherFile) {
  zztest::TempDir dir;
  const std::string src = dir.write("src.pdf", annotPage({square, ink, link}));
  const std::string target = dir.write("target.pdf", annotPage({}));
  std::string printed;
  // Half size into the lower left quarter.
  ASSERT_EQ(zzpdf({"annot-import", target, "1", src, "1", "0", "0", "100", "100", "-o", dir.file("out.pdf")}, &printed),
            0);
  EXPECT_EQ(printed, "imported\t3\twidgets\t0\n");
  const std::string bytes = zztest::TempDir::read(dir.file("out.pdf"));
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  auto doc = wtest::openBytes(bytes);
  Annot *a = doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1)->getAnnot(0);
  // The 200 by 200 source page goes into a 100 by 100 box at the origin, a scale of 0.5: the
  // square's left edge moves from 20 to 10, its top from 70 to 35.
  EXPECT_DOUBLE_EQ(a->getXMin(), 10);
  EXPECT_DOUBLE_EQ(a->getYMax(), 35);
  // A source file that does not exist gives 1, a box of three numbers 2, and a page the target
  // lacks 1.
  EXPECT_EQ(zzpdf({"annot-import", target, "1", dir.file("absent.pdf"), "1", "0", "0", "1", "1"}), 1);
  EXPECT_EQ(zzpdf({"annot-import", target, "1", src, "1", "0", "0", "1"}), 2);
  EXPECT_EQ(zzpdf({"annot-import", target, "2", src, "1", "0", "0", "1", "1"}), 1);
}

TEST(ZzpdfFlatten, BadArguments) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", annotPage({square}));
  // Has the FDF header but no objects, so the import fails on reading it and not on its arguments.
  const std::string junk = dir.write("junk.fdf", "%FDF-1.2\nnothing");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"flatten"}, 2},
      {{"flatten", in, "--page"}, 2},
      {{"flatten", in, "--bogus"}, 2},
      {{"flatten", in, "extra"}, 2},
      {{"flatten", in, "--page", "2"}, 1},
      {{"annots-fdf", in}, 2},
      {{"annots-fdf", in, "send", "x.fdf"}, 2},
      {{"annots-fdf", in, "import", junk}, 1},
      {{"annots-fdf", in, "export", dir.file("a.fdf"), "--page", "0"}, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zzpdf(c.args), c.exitCode) << c.args.size();
  }
  // The flatten and import cases name no output and would save in place, so the input must still
  // match, byte for byte, a freshly built copy.
  EXPECT_EQ(zztest::TempDir::read(in), annotPage({square}));
}

} // namespace
