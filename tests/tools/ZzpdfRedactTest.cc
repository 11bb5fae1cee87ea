// zzpdf redact run as a program: a word taken out under a box or a Redact
// annotation, the areas painted or cut out, annotations under the areas
// removed with them, bad arguments refused; every file written passes qpdf
// and holds no byte of what was removed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace {

using ztest::zzpdf;

// A 200 by 300 page: HIDDEN at (20, 100), SHOWN at (20, 200), with the
// annotations given.
std::string wordsPage(const std::string &annots = "", const std::string &more = "") {
  // annots is pasted into the page dictionary and more becomes object 6, so an /Annots array given
  // here has to refer to 6 0 R.
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>" + annots + ">>", 3);
  b.addStream("", "BT /F1 10 Tf 20 100 Td (HIDDEN) Tj ET BT /F1 10 Tf 20 200 Td (SHOWN) Tj ET", 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  if (!more.empty()) b.addObject(more, 6);
  return b.finishClassic("/Root 1 0 R");
}

TEST(ZzpdfRedact, WordsRemovedForGood) {
  // HIDDEN starts at (20, 100) and in 10 point Helvetica is about 38 units wide and 7 high, so
  // this rectangle holds all of it. The box cases use the same numbers; SHOWN at y = 200 is far
  // outside.
  const std::string redact = "<</Type/Annot/Subtype/Redact/Rect[15 95 75 112]>>";
  // args holds just the area and the options; the loop puts the command, file and page before them
  // and the output after.
  struct Case {
    const char *name;
    std::string doc;
    std::vector<std::string> args;
  } cases[] = {
      {"box, black", wordsPage(), {"15,95,75,112", "--fill", "0,0,0"}},
      {"box, cut out", wordsPage(), {"15,95,75,112", "--clip-out"}},
      {"box, text only", wordsPage(), {"15,95,75,112", "--text-only"}},
      {"annotation", wordsPage("/Annots[6 0 R]", redact), {"--annots", "--fill", "255,0,0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::TempDir dir;
    const std::string in = dir.write("in.pdf", c.doc), out = dir.file("out.pdf");
    std::vector<std::string> args = {"redact", in, "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out});
    ASSERT_EQ(zzpdf(args), 0);
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    EXPECT_EQ(bytes.find("HIDDEN"), std::string::npos);
    // The raw search above cannot see into a compressed stream, so the page's content is looked at
    // as well. The temporary document lives until the end of this statement, which is long enough
    // because the result is a string of its own.
    const std::string content = stest::contentLayout(wtest::openBytes(bytes).get(), 1);
    EXPECT_EQ(content.find("HIDDEN"), std::string::npos) << content;
    // With the parentheses, the word must still be one whole string, not split into pieces.
    EXPECT_NE(content.find("(SHOWN)"), std::string::npos) << content;
    std::string text;
    ASSERT_EQ(zzpdf({"text", out}, &text), 0);
    EXPECT_EQ(text.find("HIDDEN"), std::string::npos) << text;
    EXPECT_NE(text.find("SHOWN"), std::string::npos) << text;
  }
}

TEST(ZzpdfRedact, TextInACidFontStays) {
  // KEPT shown through a font on the predefined Identity-H CMap, away from
  // the area.
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 5 0 R/C1 6 0 R>>>>>>", 3);
  // Identity-H reads two bytes a character, so KEPT is two codes, 4B45 and 5054. At the default
  // width of 1000 they cover x = 20 to 40 at y = 200, clear of the area.
  b.addStream("", "BT /F1 10 Tf 20 100 Td (HIDDEN) Tj ET BT /C1 10 Tf 20 200 Td (KEPT) Tj ET", 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  b.addObject("<</Type/Font/Subtype/Type0/BaseFont/Helvetica/Encoding/Identity-H/DescendantFonts[7 0 R]>>", 6);
  b.addObject("<</Type/Font/Subtype/CIDFontType2/BaseFont/Helvetica/CIDSystemInfo<</Registry(Adobe)/Ordering"
              "(Identity)/Supplement 0>>/FontDescriptor 8 0 R/DW 1000>>",
              7);
  b.addObject("<</Type/FontDescriptor/FontName/Helvetica/Flags 32/FontBBox[0 0 1000 1000]/ItalicAngle 0/Ascent 800"
              "/Descent -200/CapHeight 700/StemV 80>>",
              8);
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", b.finishClassic("/Root 1 0 R")), out = dir.file("out.pdf");
  std::string said;
  ASSERT_EQ(zzpdf({"redact", in, "1", "15,95,75,112", "-o", out}, &said), 0) << said;
  const std::string content = stest::contentLayout(wtest::openBytes(zztest::TempDir::read(out)).get(), 1);
  EXPECT_EQ(content.find("HIDDEN"), std::string::npos) << content;
  // The same four bytes in hexadecimal: K is 4B, E is 45, P is 50 and T is 54. Text outside the
  // area must keep its codes even when the font is not a simple one.
  EXPECT_NE(content.find("<4B455054>Tj"), std::string::npos) << content << said;
}

// Exit code 2 stands for arguments that are wrong in themselves, 1 for well-formed ones that the
// document cannot satisfy.
TEST(ZzpdfRedact, Refusals) {
  zztest::TempDir dir;
  const std::string plain = wordsPage();
  const std::string withLink =
      wordsPage("/Annots[6 0 R]", "<</Type/Annot/Subtype/Link/Rect[10 90 30 110]/Border[0 0 0]>>");
  const std::string in = dir.write("in.pdf", plain), linked = dir.write("linked.pdf", withLink);
  const std::string out = dir.file("out.pdf");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"redact", in, "1", "-o", out}, 2},                                 // no area
      {{"redact", in, "1", "0,0,1,1", "--annots", "-o", out}, 2},          // both
      {{"redact", in, "1", "0,0,1", "-o", out}, 2},                        // three numbers
      {{"redact", in, "1", "0,0,1,1", "--fill", "0,0", "-o", out}, 2},     // two components
      {{"redact", in, "1", "0,0,1,1", "--fill", "0,0,256", "-o", out}, 2}, // out of range
      {{"redact", in, "1", "0,0,1,1"}, 2},                                 // no OUT
      {{"redact", in, "2", "0,0,1,1", "-o", out}, 1},                      // no such page
      {{"redact", in, "1", "--annots", "-o", out}, 1},                     // no Redact annotation
  };
  for (const Case &c : cases) {
    // Index 3 exists in each case, as the shortest has four arguments.
    SCOPED_TRACE(c.args[3]);
    EXPECT_EQ(zzpdf(c.args), c.exitCode);
    // The cases share one output path and none may create it, so a file left by one would make the
    // later ones fail too.
    EXPECT_EQ(zztest::TempDir::read(out), "<missing>");
  }
  // A refused run must leave its source unchanged, byte for byte.
  EXPECT_EQ(zztest::TempDir::read(in), plain);
  EXPECT_EQ(zztest::TempDir::read(linked), withLink);
  // A link elsewhere on the page stays; one under the area goes with it.
  EXPECT_EQ(zzpdf({"redact", linked, "1", "100,250,150,280", "-o", out}), 0);
  // Reads the file back and counts the annotations of page 1, taking a null list as none. The
  // number is returned while the document still exists, so nothing of it is used afterwards.
  auto annots = [](const std::string &bytes) {
    auto doc = wtest::openBytes(bytes);
    Annots *list = doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1);
    return list ? list->getNumAnnots() : 0;
  };
  EXPECT_EQ(annots(zztest::TempDir::read(out)), 1);
  // The link covers (10, 90)-(30, 110) and the area starts at (15, 95), so they overlap only in
  // part; that is enough for the link to go. This run writes over the earlier output, which is why
  // that one was counted first.
  EXPECT_EQ(zzpdf({"redact", linked, "1", "15,95,75,112", "-o", out}), 0);
  const std::string redacted = zztest::TempDir::read(out);
  EXPECT_EQ(wtest::qpdfCheck(redacted), "");
  EXPECT_EQ(annots(redacted), 0);
}

} // namespace
