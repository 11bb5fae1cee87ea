// zzpdf place and pieces run as a program, and placed pieces drawn: an
// image upright on pages of every rotation, a page of another file scaled
// into its rectangle, a text box that extracts back, a wrapper whose
// optional content group is off; every file written passes qpdf.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "maker/DiDAZMaker.h"

namespace {

using ztest::render;
using ztest::zzpdf;
using zztest::PdfBuilder;

using ztest::pixel;
using ztest::Rgb;

const Rgb red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};

std::string checked(const std::string &path) {
  const std::string bytes = zztest::TempDir::read(path);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  return bytes;
}

// 2 by 2 pixels: red at the top left, blue elsewhere.
std::string markedImage() {
  const std::string r("\xff\x00\x00", 3), b("\x00\x00\xff", 3);
  return "P6\n2 2\n255\n" + r + b + b + b;
}

TEST(ZzpdfPieces, ImagesStayUprightOnTurnedPages) {
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    zztest::TempDir dir;
    const std::string src =
        dir.write("in.pdf", stest::pagesDocument(1, {{3, stest::pageBody(1, "/Rotate " + std::to_string(rotate))}}));
    const std::string img = dir.write("i.ppm", markedImage());
    const std::string out = dir.file("out.pdf");
    std::string text;
    ASSERT_EQ(zzpdf({"place", src, "1", "0", "0", "200", "300", "--image", img, "--piece", "P", "-o", out}, &text), 0)
        << text;
    checked(out);
    const std::string ppm = render(out, 1);
    int w = 0, h = 0;
    pixel(ppm, 0, 0, &w, &h);
    EXPECT_EQ(w, rotate % 180 ? 300 : 200);
    // The red quarter at the top left as the page is viewed.
    EXPECT_EQ(pixel(ppm, w / 4, h / 4), red);
    EXPECT_EQ(pixel(ppm, 3 * w / 4, h / 4), blue);
    EXPECT_EQ(pixel(ppm, w / 4, 3 * h / 4), blue);
    EXPECT_EQ(pixel(ppm, 3 * w / 4, 3 * h / 4), blue);
  }
}

TEST(ZzpdfPieces, PlacedPageAndTextBox) {
  zztest::TempDir dir;
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", 3);
  b.addStream("", "0 0 1 rg 20 20 80 120 re f 1 0 0 rg 100 160 80 120 re f", 4);
  const std::string source = dir.write("src.pdf", b.finishClassic("/Root 1 0 R"));
  const std::string blank = dir.write("blank.pdf", stest::pagesDocument(1));
  const std::string placed = dir.file("placed.pdf");
  std::string text;
  // Half size in the lower left quarter.
  ASSERT_EQ(zzpdf({"place", blank, "1", "0", "0", "100", "150", "--page", source + ":1", "--piece", "Pg", "-o", placed},
                  &text),
            0)
      << text;
  checked(placed);
  const std::string src = render(source, 1), got = render(placed, 1);
  // Source pixel (x, y) lands at (x / 2, 150 + y / 2) of the 200 by 300 image.
  for (int x = 5; x < 200; x += 30) {
    for (int y = 5; y < 300; y += 30) {
      EXPECT_EQ(pixel(got, x / 2, 150 + y / 2), pixel(src, x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(pixel(got, 150, 50), white);

  ASSERT_EQ(zzpdf({"pieces", placed, "1", "Pg"}, &text), 0) << text;
  EXPECT_NE(text.find(" 0 0 100 150\n"), std::string::npos) << text;

  const std::string boxed = dir.file("boxed.pdf");
  ASSERT_EQ(
      zzpdf({"place", placed, "1", "110", "200", "190", "240", "--text", "Hello pieces", "--piece", "T", "-o", boxed},
            &text),
      0)
      << text;
  checked(boxed);
  ASSERT_EQ(zzpdf({"text", boxed}, &text), 0) << text;
  EXPECT_NE(text.find("Hello pieces"), std::string::npos) << text;

  // Removed again: the piece's drawing and resources go, the rest stays.
  const std::string removed = dir.file("removed.pdf");
  ASSERT_EQ(zzpdf({"pieces", boxed, "1", "Pg", "--delete", "-o", removed}, &text), 0) << text;
  checked(removed);
  EXPECT_NE(zzpdf({"pieces", removed, "1", "Pg"}, &text), 0);
  ASSERT_EQ(zzpdf({"pieces", removed, "1", "T"}, &text), 0) << text;
  EXPECT_EQ(pixel(render(removed, 1), 50, 200), white);
}

namespace {

// The box of the pixels of a rendering that are dark where the rendering
// base is not (image pixels, y downwards); x1 < 0 when there are none.
struct Ink {
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  int height() const { return y2 - y1 + 1; }
  int width() const { return x2 - x1 + 1; }
};

Ink inkOf(const std::string &ppm, const std::string &base) {
  int w = 0, h = 0;
  pixel(ppm, 0, 0, &w, &h);
  Ink ink;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb p = pixel(ppm, x, y), b = pixel(base, x, y);
      if (p.r + p.g + p.b >= 300 || b.r + b.g + b.b < 300) continue;
      if (ink.x1 < 0 || x < ink.x1) ink.x1 = x;
      if (ink.y1 < 0) ink.y1 = y;
      ink.x2 = std::max(ink.x2, x);
      ink.y2 = y;
    }
  }
  return ink;
}

} // namespace

// Placed text keeps the size asked and its accents: the box of the form
// holds what the glyphs reach, and the form sits at the upper left of the
// rectangle as the page is viewed, never stretched to fill it.
TEST(ZzpdfPieces, PlacedTextKeepsItsSizeAndAccents) {
  for (int rotate : {0, 90}) {
    SCOPED_TRACE(rotate);
    zztest::TempDir dir;
    const std::string src =
        dir.write("in.pdf", stest::pagesDocument(1, {{3, stest::pageBody(1, "/Rotate " + std::to_string(rotate))}}));
    const std::string base = render(src, 1);
    auto placed = [&](const std::string &text, const char *size) {
      const std::string out = dir.file("out" + text.substr(0, 1) + size + ".pdf");
      std::string said;
      EXPECT_EQ(zzpdf({"place", src, "1", "20", "100", "180", "280", "--text", text, "--size", size, "-o", out}, &said),
                0)
          << said;
      checked(out);
      return inkOf(render(out, 1), base);
    };
    const Ink plain40 = placed("AA", "40"), dots40 = placed("\xc3\x84\xc3\x84", "40"), plain20 = placed("AA", "20");
    ASSERT_GE(plain40.x1, 0);
    ASSERT_GE(dots40.x1, 0);
    ASSERT_GE(plain20.x1, 0);
    // Capitals of 40 points stand about 29 pixels tall at 72 dpi, those of
    // 20 points half that: the size shows, whatever the rectangle.
    EXPECT_NEAR(plain40.height(), 29, 3);
    EXPECT_NEAR(plain40.height(), 2 * plain20.height(), 3);
    EXPECT_NEAR(plain40.width(), 2 * plain20.width(), 4);
    // The dots stand above the capitals, inside the form.
    EXPECT_GE(plain40.y1 - dots40.y1, 5);
    EXPECT_EQ(dots40.y2, plain40.y2);
    // At the upper left of the rectangle as viewed: (20, 280) on the
    // upright page, (100, 20) of the view on the turned one.
    const int left = rotate ? 100 : 20, top = 20;
    EXPECT_NEAR(dots40.x1, left, 6);
    EXPECT_GE(dots40.y1, top);
    EXPECT_LE(dots40.y1, top + 10);
  }
}

TEST(ZzpdfPieces, RotatedAndTranslucent) {
  zztest::TempDir dir;
  const std::string src = dir.write("in.pdf", stest::pagesDocument(1));
  const std::string img = dir.write("i.ppm", markedImage());
  const std::string out = dir.file("out.pdf");
  std::string text;
  ASSERT_EQ(zzpdf({"place", src, "1", "0", "0", "200", "300", "--image", img, "--rotate", "90", "--opacity", "0.5",
                   "--piece", "P", "-o", out},
                  &text),
            0)
      << text;
  checked(out);
  ASSERT_EQ(zzpdf({"pieces", out, "1", "P"}, &text), 0) << text;
  // A square turned a quarter to the left: the red corner at the bottom
  // left, half strong over white.
  const std::string ppm = render(out, 1);
  const Rgb c = pixel(ppm, 50, 200);
  EXPECT_EQ(c.r, 255);
  EXPECT_NEAR(c.g, 128, 2);
  const Rgb d = pixel(ppm, 150, 100);
  EXPECT_EQ(d.b, 255);
  EXPECT_NEAR(d.r, 128, 2);
}

TEST(ZzpdfPieces, HiddenGroupIsNotDrawn) {
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    stest::Edited e(stest::pagesDocument(
        1, {{12, PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 10 10]", "0 g 0 0 10 10 re f")}}));
    const int group = e.ex().CreateOCG(L"Layer", on, -1, -1, -1);
    const int wrapper = e.ex().CreateWrapperXForm(12, 1, nullptr, nullptr, nullptr, group);
    ASSERT_GT(wrapper, 0);
    DiDAZMaker m(&e.ex(), 0);
    ASSERT_EQ(m.AppendXForm(wrapper, 1, 0, 0, 200, 300, "P", 0), 1);
    const std::string bytes = e.save();
    const std::string path = e.dir().write("shown.pdf", bytes);
    EXPECT_EQ(pixel(render(path, 1), 100, 150), on ? black : white);
  }
}

TEST(ZzpdfPieces, BadInputWritesNothing) {
  zztest::TempDir dir;
  const std::string src = dir.write("in.pdf", stest::pagesDocument(2));
  const std::string img = dir.write("i.ppm", markedImage());
  const std::string out = dir.file("out.pdf");
  const std::vector<std::vector<std::string>> failing = {
      {"place", src, "3", "0", "0", "10", "10", "--image", img, "-o", out},
      {"place", src, "0", "0", "0", "10", "10", "--text", "x", "-o", out},
      {"place", src, "1", "0", "0", "10", "10", "--image", dir.write("bad.ppm", "P6\n2 2\n255\nshort"), "-o", out},
      {"place", src, "1", "0", "0", "10", "10", "--image", dir.write("deep.ppm", "P6\n1 1\n65535\n\x01\x02"), "-o",
       out},
      {"place", src, "1", "0", "0", "10", "10", "--image", dir.write("huge.ppm", "P6\n99999999 1\n255\n"), "-o", out},
      {"place", src, "1", "0", "0", "10", "10", "--page", dir.file("missing.pdf") + ":1", "-o", out},
      {"pieces", src, "1", "P", "--delete", "-o", out},
      {"pieces", src, "1", "P"},
  };
  for (const auto &args : failing) {
    SCOPED_TRACE(args[1] + " " + args[2] + " " + args[8 < args.size() ? 8 : 3]);
    std::string text;
    EXPECT_EQ(zzpdf(args, &text), 1) << text;
    EXPECT_EQ(wtest::fileSize(out), -1);
  }
  const std::vector<std::vector<std::string>> usage = {
      {"place", src, "1", "0", "0", "10", "10", "-o", out},
      {"place", src, "1", "0", "0", "10", "10", "--image", img, "--text", "x"},
      {"place", src, "1", "0", "0", "10", "--image", img},
      {"place", src, "1", "0", "0", "10", "10", "--image", img, "--opacity", "2"},
      {"pieces", src, "1"},
  };
  for (const auto &args : usage) {
    std::string text;
    EXPECT_EQ(zzpdf(args, &text), 2) << text;
  }
}

} // namespace
