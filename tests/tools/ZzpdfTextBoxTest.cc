// zzpdf text-box run as a program with the installed fonts: Latin, CJK,
// Hebrew and Arabic text written as an incremental update that qpdf
// accepts, that renders with ink inside the box, and that comes back from
// zzpdf text; wrapped, comb and rotated boxes; updates in place one after
// another; arguments refused with the file left alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "WriterTestUtil.h"
#include "pdf/config/EngineConfig.h"
#include "util/GString.h"

namespace {

int zzpdf(const std::vector<std::string> &args, std::string *out = nullptr) {
  return wtest::runProgram(ZZPDF_PATH, args, out);
}

bool installed(const char *file) {
  GString *path = locateSystemFontFile(file);
  const bool found = path != nullptr;
  delete path;
  return found;
}

// A 300 x 200 page with a small blue square at its lower left.
std::string sourcePage() {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Contents 4 0 R/Resources<<>>>>", 3);
  b.addStream("", "0 0 1 rg 10 10 20 20 re f", 4);
  return b.finishClassic("/Root 1 0 R");
}

// Dark pixels of a 72 dpi rendering inside the rectangle (PDF units).
int inkInBox(const std::string &pdf, int x1, int y1, int x2, int y2) {
  zztest::TempDir dir;
  const std::string ppm = dir.path("page.ppm");
  if (zzpdf({"render", pdf, "-o", ppm}) != 0) return -1;
  const std::string img = zztest::TempDir::read(ppm);
  int w = 0, h = 0, maxval = 0, used = 0;
  if (sscanf(img.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3) return -1;
  const size_t data = (size_t)used + 1;
  int dark = 0;
  for (int y = h - y2; y < h - y1; ++y) {
    for (int x = x1; x < x2; ++x) {
      const size_t p = data + 3 * ((size_t)y * w + x);
      if (p + 2 < img.size() && (unsigned char)img[p] + (unsigned char)img[p + 1] + (unsigned char)img[p + 2] < 384)
        ++dark;
    }
  }
  return dark;
}

TEST(ZzpdfTextBox, EveryScriptCheckedRenderedAndExtracted) {
  if (!installed("Arimo-Regular.ttf") || !installed("DejaVuSans.ttf") ||
      !(installed("DroidSansFallbackFull.ttf") || installed("NanumGothic.ttf")))
    GTEST_SKIP() << "the fonts of fonts-croscore, fonts-dejavu-core and a CJK font are needed";
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", sourcePage());
  ASSERT_EQ(inkInBox(in, 20, 100, 280, 140), 0);
  struct Case {
    const char *what;
    std::string text;
    std::vector<std::string> options;
    const char *fontKind; // a kind of font the output names
  };
  const Case cases[] = {
      {"Latin", "Hello AB", {}, "TrueType"},
      {"CJK", "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa", {}, "Type0"},
      {"Hebrew", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 123", {}, "Type0"},
      {"Arabic", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", {"--font", "DejaVuSans"}, "Type0"},
      // No font of the default set has Arabic: an installed one that has it
      // is found by coverage.
      {"Arabic without --font", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", {}, "Type0"},
      {"Hebrew and Arabic", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", {}, "Type0"},
  };
  int n = 0;
  for (const Case &c : cases) {
    const std::string out = dir.path("out" + std::to_string(n++) + ".pdf");
    std::vector<std::string> args = {"text-box", in, "1", "20", "100", "280", "140", c.text, "--size", "18", "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string printed;
    ASSERT_EQ(zzpdf(args, &printed), 0) << c.what << ": " << printed;
    EXPECT_NE(printed.find(std::string(" ") + c.fontKind + " "), std::string::npos) << c.what << ": " << printed;
    EXPECT_NE(printed.find("size 18\n"), std::string::npos) << printed;
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(bytes.substr(0, sourcePage().size()), sourcePage()) << "an incremental update";
    EXPECT_EQ(wtest::qpdfCheck(bytes), "") << c.what;
    EXPECT_GT(inkInBox(out, 20, 100, 280, 140), 40) << c.what << ": glyphs are drawn";
    EXPECT_GT(inkInBox(out, 10, 10, 30, 30), 300) << c.what << ": the page's own content stays";
    std::string extracted;
    ASSERT_EQ(zzpdf({"text", out}, &extracted), 0);
    EXPECT_NE(extracted.find(c.text), std::string::npos) << c.what << ": " << extracted;
  }
}

TEST(ZzpdfTextBox, LayoutsAndUpdatesInPlace) {
  if (!installed("Arimo-Regular.ttf")) GTEST_SKIP() << "fonts-croscore is needed";
  zztest::TempDir dir;
  const std::string file = dir.write("doc.pdf", sourcePage());
  ASSERT_EQ(
      zzpdf({"text-box", file, "1", "20", "20", "140", "90", "one two three four five six", "--wrap", "--align", "c"}),
      0);
  ASSERT_EQ(zzpdf({"text-box", file, "1", "160", "20", "280", "60", "12", "--comb", "5", "--align", "r"}), 0);
  ASSERT_EQ(zzpdf({"text-box", file, "1", "150", "100", "190", "190", "Turned", "--rotate", "90"}), 0);
  const std::string bytes = zztest::TempDir::read(file);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  EXPECT_EQ(wtest::occurrences(bytes, "%%EOF"), 4) << "three updates after the original";
  std::string text;
  ASSERT_EQ(zzpdf({"text", file}, &text), 0);
  for (const char *word : {"one", "six", "1", "2", "Turned"}) EXPECT_NE(text.find(word), std::string::npos) << text;
  EXPECT_GT(inkInBox(file, 20, 20, 140, 90), 40);
  EXPECT_GT(inkInBox(file, 150, 100, 190, 190), 20);
}

TEST(ZzpdfTextBox, RefusedArgumentsLeaveTheFileAlone) {
  zztest::TempDir dir;
  const std::string file = dir.write("doc.pdf", sourcePage());
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *message;
  };
  const Case cases[] = {
      {{file, "2", "0", "0", "10", "10", "x"}, 1, "no page 2"},
      {{file, "0", "0", "0", "10", "10", "x"}, 1, "no page 0"},
      {{file, "1", "0", "0", "10", "10"}, 2, "usage"},
      {{file, "1", "0", "0", "10", "ten", "x"}, 2, "usage"},
      {{file, "1", "0", "0", "10", "10", "x", "--wrap", "--comb", "3"}, 2, "usage"},
      {{file, "1", "0", "0", "10", "10", "x", "--align", "j"}, 2, "usage"},
      {{file, "1", "0", "0", "10", "10", "x", "--size", "0"}, 2, "usage"},
      {{dir.path("missing.pdf"), "1", "0", "0", "10", "10", "x"}, 1, ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"text-box"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string printed;
    EXPECT_EQ(zzpdf(args, &printed), c.code) << printed;
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    EXPECT_EQ(zztest::TempDir::read(file), sourcePage());
  }
  // An unknown font is named; the default fonts draw the text.
  if (!installed("Arimo-Regular.ttf")) return;
  std::string printed;
  EXPECT_EQ(zzpdf({"text-box", file, "1", "20", "20", "140", "90", "x", "--font", "NoSuchFont"}, &printed), 0);
  EXPECT_NE(printed.find("no font 'NoSuchFont'"), std::string::npos) << printed;
}

// Characters no installed font has fail the command: nothing is written,
// and the message names them. (Ethiopic: none of the fonts the project
// installs has it.)
TEST(ZzpdfTextBox, CharactersNoFontHasAreRefused) {
  if (!installed("Arimo-Regular.ttf")) GTEST_SKIP() << "fonts-croscore is needed";
  zztest::TempDir dir;
  const std::string file = dir.write("doc.pdf", sourcePage());
  const std::string out = dir.path("out.pdf");
  std::string printed;
  EXPECT_EQ(
      zzpdf({"text-box", file, "1", "20", "100", "280", "140", "Selam \xe1\x88\xb0\xe1\x88\x8b\xe1\x88\x9d", "-o", out},
            &printed),
      1)
      << printed;
  EXPECT_NE(printed.find("U+1230 U+120B U+121D"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("size "), std::string::npos) << printed;
  EXPECT_EQ(zztest::TempDir::read(out), "<missing>") << "nothing written";
  EXPECT_EQ(zztest::TempDir::read(file), sourcePage());
}

} // namespace
