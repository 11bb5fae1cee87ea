// zzpdf links: a page's links and their actions as the engine object reads
// them, addresses from the text with --text-links, bad pages and chains of
// next actions that name each other.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "TextFixtures.h"
#include "ZzpdfTestUtil.h"

namespace {

std::string linksDoc() {
  // The keys are object numbers, and the tests rely on them: annotations 20 to 23 come back as
  // "obj 20" to "obj 23", in the order of /Annots, which also gives the link numbers 0 to 3.
  // Object 4 is page 2, the target of link 0.
  std::map<int, std::string> o = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 10 0 R /Resources << /Font << /F2 11 0 R "
          ">> >> /Annots [20 0 R 21 0 R 22 0 R 23 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
      {10, zztest::PdfBuilder::streamBody("", zztest::showAt("F2", 10, 72, 700, "see www.example.com now"))},
      {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"},
      {20, "<< /Type /Annot /Subtype /Link /Rect [10 10 50 30] /Dest [4 0 R /Fit] >>"},
      {21, "<< /Type /Annot /Subtype /Link /Rect [60 10 90 30] /A 30 0 R >>"},
      {22, "<< /Type /Annot /Subtype /Screen /Rect [100 100 300 200] /A << /S /Rendition /OP 0 /AN 22 0 R /R << "
           "/S /MR /N (intro) /C << /S /MCD /CT (video/mp4) /D << /Type /Filespec /F (movie.mp4) /EF << /F 40 0 R >> "
           ">> >> /SP << /BE << /W 0 /F << /D [320 240] /P 2 >> >> >> /P << /BE << /C true /RC 3 >> >> "
           "/DIDAZ_SUBTITLES [<< /Range [0 1000] /Title (Hello) >>] >> >> >>"},
      {23, "<< /Type /Annot /Subtype /Link /Rect [10 40 50 60] /A << /S /Hide /T [(field) 20 0 R] /H false >> >>"},
      // Next actions naming each other: a loop.
      {30, "<< /S /URI /URI (http://a.example/) /Next [31 0 R] >>"},
      {31, "<< /S /Named /N /NextPage /Next 30 0 R >>"},
      {40, zztest::PdfBuilder::streamBody("/Type /EmbeddedFile", "abcd")},
  };
  return zztest::PdfBuilder::documentWith(2, "", o);
}

} // namespace

// A plain substring search, so one fragment may span several lines and pins their order and
// indentation.
bool has(const std::string &out, const std::string &line) { return out.find(line) != std::string::npos; }

TEST(ZzpdfLinks, LinksAndTheirActions) {
  zztest::TempDir dir;
  const std::string doc = dir.write("links.pdf", linksDoc());
  std::string out;
  ASSERT_EQ(0, ztest::zzpdf({"links", doc, "1"}, &out)) << out;
  // An action written inside its annotation has no object number and prints "obj 0"; the one in
  // object 30 prints "obj 30". Each next action is indented two spaces further, so the fragment
  // for link 1 follows the loop once round, from 30 to 31 and back to 30. Link 3 mixes a field
  // name and a reference in /T, hence one quoted target and one number.
  const char *const lines[] = {
      "page 1: 4 links\n",
      "link 0: rect 10.00 10.00 50.00 30.00 obj 20\n  action GoTo obj 0\n  page 2\n",
      "link 1: rect 60.00 10.00 90.00 30.00 obj 21\n  action URI obj 30\n  uri \"http://a.example/\"\n"
      "  next 0:\n    action Named obj 31\n    name \"NextPage\"\n    next 0:\n      action URI obj 30\n",
      "link 2: rect 100.00 100.00 300.00 200.00 obj 22\n  action Rendition obj 0\n"
      "  rendition 0 \"intro\" op 0 screen 22 clip 0 -\n  screen rect 100.00 100.00 300.00 200.00\n"
      "  window type 0 position 2 size 320 x 240 title bar 1 relative 0 resize 0 close 1 title -\n"
      "  play controller 1 repeat 3\n",
      "\"Hello\"\n  file \"movie.mp4\" type \"video/mp4\" size 0 embedded\n",
      "link 3: rect 10.00 40.00 50.00 60.00 obj 23\n  action Hide obj 0\n  hide 0\n  target 0: \"field\"\n"
      "  target 1: 20\n",
  };
  for (const char *l : lines) EXPECT_TRUE(has(out, l)) << l << "\nin:\n" << out;
  // The loop of next actions is cut.
  EXPECT_TRUE(has(out, "next: deeper than 8, not shown\n")) << out;
  // A link found in the text has neither an annotation nor an action object, so both lines would
  // end in "obj 0". Without --text-links the address in the page's text must not show up.
  EXPECT_FALSE(has(out, "obj 0\n  action URI obj 0\n")) << out;

  ASSERT_EQ(0, ztest::zzpdf({"links", doc, "1", "--text-links"}, &out)) << out;
  EXPECT_TRUE(has(out, "page 1: 5 links\n")) << out;
  // The four annotations come first, so the address is link 4. Courier glyphs are 0.6 of the font
  // size wide, 6 points at size 10: "see " moves the start from 72 to 96, and the 15 characters of
  // the address end at 96 + 90 = 186. The missing scheme is filled in as http.
  EXPECT_TRUE(has(out, "link 4: rect 96.00 698.43 186.00 706.29 obj 0\n  action URI obj 0\n"
                       "  uri \"http://www.example.com\"\n"))
      << out;
  // Page 2 has neither annotations nor contents, so the heading is the whole output.
  ASSERT_EQ(0, ztest::zzpdf({"links", doc, "2", "--text-links"}, &out)) << out;
  EXPECT_EQ("page 2: 0 links\n", out);
}

TEST(ZzpdfLinks, BadArguments) {
  zztest::TempDir dir;
  const std::string doc = dir.write("links.pdf", linksDoc());
  // Code 1 is for a well-formed command that cannot be carried out, code 2 for one that does not
  // parse. Page 0 is a number and so gets 1, while "x" gets 2.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *says;
  } cases[] = {
      {{"links", doc, "3"}, 1, "no page 3 (1 to 2)"},
      {{"links", doc, "0"}, 1, "no page 0 (1 to 2)"},
      {{"links", doc}, 2, "usage: zzpdf links"},
      {{"links", doc, "x"}, 2, "usage: zzpdf links"},
      {{"links", doc, "1", "--bogus"}, 2, "usage: zzpdf links"},
      {{"links", dir.file("missing.pdf"), "1"}, 1, "cannot be opened"},
  };
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(c.code, ztest::zzpdf(c.args, &out)) << c.args.back();
    EXPECT_TRUE(has(out, c.says)) << out;
  }
}
