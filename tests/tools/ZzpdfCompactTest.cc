// zzpdf compact and revert run as programs: a hidden layer and an image
// nothing draws gone from a smaller file that draws as before, the pages
// listed, a file stepped back over two set-info saves, trailing bytes cut,
// and what is refused; the form and annotation links whole after compact,
// clip and redact remove annotations.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnnotDoc.h"
#include "Corpus.h"
#include "FormCheck.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"
#include "pdf/doc/PDFDoc.h"

namespace {

using ztest::zzpdf;

// Page 1 draws a text and, under layer L (off), an image; page 2 a fill.
// An image that nothing draws is listed on page 1.
std::string layeredDocument() {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[9 0 R]/D<</OFF[9 0 R]>>>>>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 7 0 R>>"
              "/XObject<</Im 8 0 R/Unused 10 0 R>>/Properties<</L 9 0 R>>>>>>",
              3);
  b.addStream("", "BT /F1 12 Tf 20 200 Td (Shown) Tj ET /OC /L BDC q 100 0 0 100 20 20 cm /Im Do Q EMC", 4);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 6 0 R>>", 5);
  b.addStream("", "0 0 1 rg 10 10 50 50 re f", 6);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 7);
  const std::string image = "/Type/XObject/Subtype/Image/Width 100/Height 100/BitsPerComponent 8/ColorSpace/DeviceGray";
  b.addStream(image, std::string(10000, '\x40'), 8);
  b.addObject("<</Type/OCG/Name(L)>>", 9);
  b.addStream(image, std::string(10000, '\x80'), 10);
  return b.finishClassic("/Root 1 0 R");
}

TEST(ZzpdfCompact, SmallerAndDrawnAsBefore) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", layeredDocument()), out = dir.file("out.pdf");
  std::string listed;
  ASSERT_EQ(zzpdf({"compact", in, "--list"}, &listed), 0);
  EXPECT_EQ(listed, "clipped:\nhidden: 1\nimages:\n");
  ASSERT_EQ(zzpdf({"compact", in, "-o", out, "--hidden", "--clipped", "--punch-images"}), 0);
  const std::string bytes = zztest::TempDir::read(out);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  EXPECT_LE(bytes.size() + 20000, zztest::TempDir::read(in).size());
  EXPECT_EQ(bytes.find("OCProperties"), std::string::npos);
  for (int n = 1; n <= 2; ++n) EXPECT_EQ(ztest::render(out, n), ztest::render(in, n)) << "page " << n;
  // Refused: no output, an unknown option, a file that is no PDF.
  EXPECT_EQ(zzpdf({"compact", in}), 2);
  EXPECT_EQ(zzpdf({"compact", in, "-o", out, "--all"}), 2);
  EXPECT_NE(zzpdf({"compact", dir.write("bad.pdf", "not a PDF"), "-o", dir.file("bad-out.pdf")}), 0);
  EXPECT_EQ(wtest::fileSize(dir.file("bad-out.pdf")), -1);
}

namespace {

// Four pages of one line each, written tightly: the dictionaries in a
// compressed object stream, the contents compressed, a cross-reference
// stream. Nothing in it is unused, and rewriting it only adds; unless page
// 1 lists an image it never draws.
std::string tightDocument(bool unusedImage) {
  zztest::PdfBuilder b("1.5");
  b.addCompressedObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addCompressedObject("<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R]/Count 4/MediaBox[0 0 200 300]>>", 2);
  for (int k = 0; k < 4; ++k) {
    const std::string image = unusedImage && k == 0 ? "/XObject<</X 12 0 R>>" : "";
    b.addCompressedObject("<</Type/Page/Parent 2 0 R/Contents " + std::to_string(7 + k) +
                              " 0 R/Resources<</Font<</F1 11 0 R>>" + image + ">>>>",
                          3 + k);
    const std::string text = "BT /F1 12 Tf 20 200 Td (Page " + std::to_string(k + 1) + ") Tj ET";
    b.addStream("/Filter/FlateDecode", zztest::PdfBuilder::flate(text), 7 + k);
  }
  b.addCompressedObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 11);
  if (unusedImage) {
    b.addStream("/Type/XObject/Subtype/Image/Width 50/Height 50/BitsPerComponent 8/ColorSpace/DeviceGray",
                std::string(2500, '\x20'), 12);
  }
  zztest::PdfBuilder::XRefStreamOptions opts;
  opts.flate = true;
  return b.finishXRefStream("/Root 1 0 R", opts);
}

} // namespace

// A file with nothing to drop never comes out larger: when the rewrite is
// no smaller, the file is written as it was.
TEST(ZzpdfCompact, NothingToDropIsNoLarger) {
  zztest::TempDir dir;
  const std::string source = tightDocument(false);
  const std::string in = dir.write("in.pdf", source), out = dir.file("out.pdf");
  ASSERT_EQ(wtest::qpdfCheck(source), "");
  // What a plain rewrite makes of it: larger.
  ASSERT_EQ(zzpdf({"save", in, dir.file("rewritten.pdf"), "--objstm", "--compact"}), 0);
  ASSERT_GT(wtest::fileSize(dir.file("rewritten.pdf")), (long)source.size());
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, std::vector<std::string>{"--hidden", "--clipped", "--punch-images"}}) {
    std::vector<std::string> args = {"compact", in, "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(zzpdf(args), 0);
    EXPECT_EQ(zztest::TempDir::read(out), source) << options.size();
  }
  // Something to drop: the rewrite without it is written.
  const std::string unused = tightDocument(true);
  const std::string withUnused = dir.write("unused.pdf", unused);
  ASSERT_EQ(zzpdf({"compact", withUnused, "-o", out}), 0);
  const std::string bytes = zztest::TempDir::read(out);
  EXPECT_LT(bytes.size(), unused.size());
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(ztest::render(out, n), ztest::render(in, n)) << "page " << n;
}

// The real-world files: compacted, none grows, and each draws its first
// page as before.
TEST(ZzpdfCompact, CorpusFilesNeverGrow) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  zztest::TempDir dir;
  int files = 0;
  for (const zztest::CorpusFile &f : zztest::corpusFiles()) {
    if (!f.present || f.encrypted) continue;
    const std::string out = dir.file("out.pdf");
    std::string said;
    if (zzpdf({"compact", f.path, "-o", out}, &said) != 0) continue;
    ++files;
    EXPECT_LE(wtest::fileSize(out), wtest::fileSize(f.path)) << f.path;
    EXPECT_TRUE(ztest::render(out, 1) == ztest::render(f.path, 1)) << f.path;
  }
  EXPECT_GT(files, 20);
}

TEST(ZzpdfCompact, RemovalsKeepTheFormWhole) {
  // Annotations in the lower left square and in the upper right one, with
  // a form whose widgets lie in both: whatever a command removes, no field
  // or link is left pointing at nothing.
  const zztest::FormLinksFixture f = zztest::formLinksFixture();
  const std::string source = zztest::AnnotDoc(f.annots, f.objects, {"", f.catalogEntries, ""}).bytes();
  const std::string all = "solo=one/1 pair=two/2 lone=three/1";
  struct Case {
    const char *command;
    std::vector<std::string> args; // after the file
    std::string fields;
  } cases[] = {
      {"compact", {"--hidden", "--clipped", "--punch-images"}, all},
      // Widgets removed outside leave the form, and a field without any
      // with them.
      {"clip", {"1", "0,0,100,100", "--remove"}, "pair=two/1"},
      // Redacted widgets leave the form, and a field without any with them.
      {"redact", {"1", "100,100,200,200"}, "pair=two/1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    zztest::TempDir dir;
    const std::string in = dir.write("in.pdf", source), out = dir.file("out.pdf");
    std::vector<std::string> args = {c.command, in};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out});
    ASSERT_EQ(zzpdf(args), 0);
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    auto d = wtest::openBytes(bytes);
    ASSERT_TRUE(d && d->isOk());
    EXPECT_EQ(zztest::danglingFormLinks(d.get()), "");
    EXPECT_EQ(zztest::fieldSummary(d.get()), c.fields);
  }
}

TEST(ZzpdfRevert, StepsBackOverSaves) {
  zztest::TempDir dir;
  const std::string path = dir.write("doc.pdf", layeredDocument());
  const std::string original = zztest::TempDir::read(path);
  ASSERT_EQ(zzpdf({"set-info", path, "Title", "one"}), 0);
  const std::string afterFirst = zztest::TempDir::read(path);
  ASSERT_EQ(zzpdf({"set-info", path, "Title", "two"}), 0);
  const std::string copy = dir.file("copy.pdf");
  ASSERT_EQ(zzpdf({"revert", path, "-o", copy}), 0);
  EXPECT_EQ(zztest::TempDir::read(copy), afterFirst);
  ASSERT_EQ(zzpdf({"revert", path}), 0);
  EXPECT_EQ(zztest::TempDir::read(path), afterFirst);
  ASSERT_EQ(zzpdf({"revert", path}), 0);
  EXPECT_EQ(zztest::TempDir::read(path), original);
  // One revision: nothing to go back to, the file as it was.
  EXPECT_EQ(zzpdf({"revert", path}), 1);
  EXPECT_EQ(zztest::TempDir::read(path), original);
  // Garbage after the last %%EOF goes with --cut-trailing only.
  const std::string garbage = dir.write("garbage.pdf", original + "12345678901234567890");
  ASSERT_EQ(zzpdf({"revert", garbage, "--cut-trailing"}), 0);
  EXPECT_EQ(zztest::TempDir::read(garbage), original);
  EXPECT_EQ(zzpdf({"revert"}), 2);
}

} // namespace
