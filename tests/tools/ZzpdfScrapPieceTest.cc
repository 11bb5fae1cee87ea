// zzpdf scrap-piece and place --image with a PNG run as a program: scraps
// pasted, listed, moved with their annotations and deleted with their
// widgets; a PNG's transparency placed as a soft mask. Every file written
// passes qpdf.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"

namespace {

using ztest::pixel;
using ztest::render;
using ztest::Rgb;
using ztest::zzpdf;

// Reads a written file and passes it through qpdf. A complaint fails the test without stopping it,
// and the bytes are returned for further searching.
std::string checked(const std::string &path) {
  const std::string bytes = zztest::TempDir::read(path);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  return bytes;
}

// The lines of zzpdf's output that begin with prefix.
std::vector<std::string> linesWith(const std::string &text, const std::string &prefix) {
  // A last line without a newline counts too: end becomes the text's size, at goes one past it and
  // the loop stops. The lines are returned without their newlines.
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// Each step writes a new file, a after the import, b after the move and c after the delete, so a
// later check can still go back to an earlier state.
TEST(ZzpdfScrapPiece, ImportedMovedAndDeleted) {
  zztest::TempDir dir;
  const std::string dst = dir.write("in.pdf", stest::pagesDocument(2));
  const std::string src = dir.write("src.pdf", stest::squareAndFieldPage());
  const std::string a = dir.file("a.pdf"), b = dir.file("b.pdf"), c = dir.file("c.pdf");
  std::string text;
  ASSERT_EQ(zzpdf({"scrap-piece", dst, "2", "import", src, "1", "100", "100", "300", "400", "S1", "-o", a}, &text), 0)
      << text;
  // The import prints the new piece's tag on its first line. Move and delete name the piece by it,
  // so the test cannot go on without one.
  const std::string tag = text.substr(0, text.find('\n'));
  ASSERT_EQ(tag.compare(0, 2, "Fm"), 0) << text;
  checked(a);
  ASSERT_EQ(zzpdf({"scrap-piece", a, "2", "list"}, &text), 0) << text;
  EXPECT_EQ(text, tag + " 100 100 300 400 S1\n");
  // The piece was put on page 2, so page 1 lists nothing and still succeeds.
  ASSERT_EQ(zzpdf({"scrap-piece", a, "1", "list"}, &text), 0) << text;
  EXPECT_EQ(text, "");

  // Half the size at (200, 200): the annotations follow, scaled about the
  // new corner.
  ASSERT_EQ(zzpdf({"scrap-piece", a, "2", "move", tag, "200", "200", "300", "350", "-o", b}, &text), 0) << text;
  checked(b);
  ASSERT_EQ(zzpdf({"scrap-piece", b, "2", "list"}, &text), 0) << text;
  EXPECT_EQ(text, tag + " 200 200 300 350 S1\n");
  ASSERT_EQ(zzpdf({"annots", b}, &text), 0) << text;
  const std::vector<std::string> annots = linesWith(text, "annot");
  ASSERT_EQ(annots.size(), 2u) << text;
  // The piece shrinks from 200 by 300 to 100 by 150, so distances from its corner halve. The
  // square began 20 and 30 from the old corner and now begins at 200 + 10 and 200 + 15; the
  // widget's 100 and 200 become 250 and 300 in the same way.
  EXPECT_NE(annots[0].find("Square\t210 215 230 245"), std::string::npos) << text;
  EXPECT_NE(annots[1].find("Widget\t250 300 290 310"), std::string::npos) << text;

  ASSERT_EQ(zzpdf({"scrap-piece", b, "2", "delete", tag, "-o", c}, &text), 0) << text;
  checked(c);
  ASSERT_EQ(zzpdf({"scrap-piece", c, "2", "list"}, &text), 0) << text;
  EXPECT_EQ(text, "");
  ASSERT_EQ(zzpdf({"annots", c}, &text), 0) << text;
  EXPECT_TRUE(linesWith(text, "annot").empty()) << text;
  // The field is counted in b first, so that finding none in c shows the delete removed it and not
  // that it was never imported.
  ASSERT_EQ(zzpdf({"fields", b}, &text), 0) << text;
  EXPECT_EQ(linesWith(text, "field").size(), 1u) << text;
  ASSERT_EQ(zzpdf({"fields", c}, &text), 0) << text;
  EXPECT_TRUE(linesWith(text, "field").empty()) << text;
}

TEST(ZzpdfScrapPiece, BadInputWritesNothing) {
  zztest::TempDir dir;
  const std::string dst = dir.write("in.pdf", stest::pagesDocument(2));
  const std::string src = dir.write("src.pdf", stest::squareAndFieldPage());
  const std::string out = dir.file("out.pdf");
  // Well-formed commands that fail on what they are given: a page past the second, a source that
  // is missing or no real PDF, a tag the page does not have. These exit with 1.
  const std::vector<std::vector<std::string>> failing = {
      {"scrap-piece", dst, "3", "list"},
      {"scrap-piece", dst, "1", "import", dir.file("missing.pdf"), "1", "0", "0", "10", "10", "X", "-o", out},
      {"scrap-piece", dst, "1", "import", dir.write("bad.pdf", "%PDF-1.7 nothing"), "1", "0", "0", "10", "10", "X",
       "-o", out},
      {"scrap-piece", dst, "1", "move", "Fm7", "0", "0", "10", "10", "-o", out},
      {"scrap-piece", dst, "1", "delete", "Fm7", "-o", out},
  };
  for (const auto &args : failing) {
    SCOPED_TRACE(args[3]);
    std::string text;
    EXPECT_EQ(zzpdf(args, &text), 1) << text;
    // A size of -1 stands for a file that does not exist.
    EXPECT_EQ(wtest::fileSize(out), -1);
  }
  // Malformed commands exit with 2 instead: a missing operation, name or coordinate, an output for
  // list, a page that is no number and an unknown operation.
  const std::vector<std::vector<std::string>> usage = {
      {"scrap-piece", dst, "1"},
      {"scrap-piece", dst, "1", "import", src, "1", "0", "0", "10", "10"},
      {"scrap-piece", dst, "1", "move", "Fm7", "0", "0", "10"},
      {"scrap-piece", dst, "1", "list", "-o", out},
      {"scrap-piece", dst, "x", "list"},
      {"scrap-piece", dst, "1", "rotate", "Fm7"},
  };
  for (const auto &args : usage) {
    std::string text;
    EXPECT_EQ(zzpdf(args, &text), 2) << text;
  }
}

// A 2 x 2 RGBA PNG: an opaque red left column, a see-through right one
// (its stored colour green, which must not show).
std::string transparentPng(zztest::TempDir &dir) {
  // Four bytes a pixel, red, green, blue and alpha, row by row: each row is 255 0 0 255 and then 0
  // 255 0 0.
  const unsigned char px[16] = {255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0};
  png_image img{};
  // libpng refuses the image unless the version is set; the fields not set here must be zero,
  // hence the braces above.
  img.version = PNG_IMAGE_VERSION;
  img.width = 2;
  img.height = 2;
  img.format = PNG_FORMAT_RGBA;
  const std::string path = dir.file("a.png");
  // The stride of 0 lets libpng work out the row length from the width, and there is no colour map
  // to pass. It returns zero on failure.
  EXPECT_NE(png_image_write_to_file(&img, path.c_str(), 0, px, 0, nullptr), 0);
  return path;
}

TEST(ZzpdfScrapPiece, PngTransparencyIsASoftMask) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", stest::pagesDocument(1, {{1001, zztest::PdfBuilder::streamBody("", "")}}));
  const std::string png = transparentPng(dir);
  struct Case {
    const char *what;
    std::vector<std::string> extra;
  };
  // The same picture is placed twice; a rotation by 0 leaves its look unchanged, so both cases
  // expect the same pixels.
  for (const Case &c : {Case{"image", {}}, Case{"as a form", {"--rotate", "0"}}}) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.file(std::string(c.what) + ".pdf");
    std::vector<std::string> args = {"place", in, "1", "0", "0", "200", "300", "--image", png, "--piece", "P"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"-o", out});
    std::string text;
    ASSERT_EQ(zzpdf(args, &text), 0) << text;
    EXPECT_NE(checked(out).find("/SMask"), std::string::npos);
    const std::string ppm = render(out, 1);
    // The picture's columns meet at x = 100, so 50 and 150 lie in the middle of each, clear of any
    // blending at the edge. On the right the white page must show; the stored green would give 0,
    // 255, 0 if the mask were ignored.
    EXPECT_EQ(pixel(ppm, 50, 150), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(ppm, 150, 150), (Rgb{255, 255, 255}));
  }
}

} // namespace
