// zzpdf annots and the annotation options of zzpdf render, run as
// programs: the lines printed per annotation and link, the action at a
// point, one annotation drawn alone, the layers composed, bad arguments.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "ZzpdfTestUtil.h"

namespace {

// zzpdf with the words of args; what it printed.
std::string run(const std::string &args, int *status) {
  std::vector<std::string> words;
  std::istringstream in(args);
  for (std::string w; in >> w;) words.push_back(w);
  std::string out;
  *status = ztest::zzpdf(words, &out);
  return out;
}

// A 100 x 100 page with a link (quadrilaterals clockwise, a URI), a direct
// red square with an appearance, a check box and a hidden note.
std::string annotatedFile(const zztest::TempDir &dir) {
  std::string form =
      zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f");
  std::map<int, std::string> objs = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
          "/Annots [10 0 R << /Subtype /Square /Rect [60 60 80 80] /F 4 /C [0 0 1] /AP << /N 20 0 R >> >> 11 0 R "
          "12 0 R] >>"},
      {4, zztest::PdfBuilder::streamBody("", "0 1 0 rg 0 0 100 5 re f")},
      {10, "<< /Subtype /Link /Rect [10 10 50 30] /Border [0 0 2 [3 1]] /QuadPoints [10 10 10 20 30 20 30 10] "
           "/A << /S /URI /URI (http://x/) >> >>"},
      {11, "<< /Subtype /Widget /Rect [10 60 20 70] /FT /Btn /AS /Yes /AP << /N << /Yes 20 0 R /Off 21 0 R >> >> "
           "/AA << /U << /S /Named /N /NextPage >> >> >>"},
      {12, "<< /Subtype /Text /Rect [40 40 50 50] /F 2 /IRT 11 0 R >>"},
      {20, form},
      {21, form},
  };
  std::string path = dir.path() + "/annots.pdf";
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(1, "", objs);
  return path;
}

} // namespace

TEST(ZzpdfAnnots, LinesPerAnnotationAndLink) {
  zztest::TempDir dir;
  std::string file = annotatedFile(dir);
  int status = -1;
  std::vector<std::string> out = zztest::splitLines(run("annots " + file + " --at 20 15", &status));
  EXPECT_EQ(status, 0);
  std::vector<std::string> expected = {
      "page\t1",
      "annot\t10 0\tLink\t10 10 50 30\t0x2000\tdashed 2 [3 1]\t0 0 0\tOff\t-\t/:URI",
      "annot\t-2 -1\tSquare\t60 60 80 80\t0x4\tsolid 1\t0 0 1\tOff\t20 0\t-",
      "annot\t11 0\tWidget\t10 60 20 70\t0x0\tsolid 0\t0 0 0\tYes\t20 0\tU:Named",
      "annot\t12 0\tText\t40 40 50 50\t0xc002\tsolid 1\t0 0 0\tOff\t-\t-",
      "link\t10 10 50 30\t10 10 30 10 30 20 10 20\tURI",
      "at\t20 15\tURI",
  };
  EXPECT_EQ(out, expected);
  // Outside the quadrilateral but in the rectangle: no action.
  out = zztest::splitLines(run("annots " + file + " --at 40 25", &status));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "at\t40 25\t-");

  struct Bad {
    const char *args;
    int status;
  } bad[] = {{"--at 1", 2}, {"-f 2", 2}, {"-l 0", 2}, {"--frob", 2}};
  for (const Bad &b : bad) {
    run("annots " + file + " " + b.args, &status);
    EXPECT_EQ(status, b.status) << b.args;
  }
}

TEST(ZzpdfAnnots, RenderOptions) {
  zztest::TempDir dir;
  std::string file = annotatedFile(dir);
  auto render = [&](const std::string &opts, const std::string &name, int *status) {
    std::string out = dir.path() + "/" + name + ".ppm";
    run("render " + file + " -o " + out + " " + opts, status);
    return zztest::TempDir::read(out);
  };
  int status = -1;
  std::string one = render("", "one", &status);
  EXPECT_EQ(status, 0);
  // The layers drawn apart and composed give the same page.
  std::string layered = render("--layers", "layered", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(layered, one);
  std::string none = render("--no-annots", "none", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(none, one);
  EXPECT_EQ(render("--annots -1", "minus", &status), none);
  // One annotation alone: a picture of its rectangle.
  std::string alone = render("--annot 11", "alone", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(alone.substr(0, 9), "P6\n10 10\n");
  std::string under = render("--annot 10 --under -r 144", "under", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(under.substr(0, 9), "P6\n80 40\n");

  struct Bad {
    const char *opts;
    int status;
  } bad[] = {{"--annot 99", 1}, {"--annots 3", 2}, {"--under", 2}, {"--annot 10 --layers", 2}, {"--annots x", 2}};
  for (const Bad &b : bad) {
    render(b.opts, "bad", &status);
    EXPECT_EQ(status, b.status) << b.opts;
  }
}
