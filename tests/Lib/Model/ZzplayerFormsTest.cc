// zzplayer forms and xfdf run as programs: the field tree and quiz groups
// printed, a value set, saved into a copy and read back; XFDF exported and
// imported; bad arguments refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace {

// Every run is a separate process, so a value set in one run reaches a later one only through a
// saved file. The cache folder is pointed into the temp folder through the environment before each
// test.
class ZzplayerFormsTest : public ::testing::Test {
protected:
  void SetUp() override { setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1); }
  // Checks the exit status and returns the output split into lines. A wrong status is reported
  // with the full output, but the test goes on with the lines it has.
  std::vector<std::string> run(const std::vector<std::string> &args, int expectedStatus = 0) {
    std::string out;
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, args, &out), expectedStatus) << out;
    return zztest::splitLines(out);
  }
  // Compares whole lines, so the leading spaces that show the depth in the field tree are part of
  // the match.
  static bool has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // One page with three form fields and a square. The square is listed in the page's /Annots but
  // not in the form's /Fields, so the file has 3 fields but 4 annotations.
  std::string formFile() {
    std::map<int, std::string> objects;
    objects[10] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (person.name) /V (Ann) /Rect [10 10 60 30] /P 3 0 R >>";
    // Flag 131072 is bit 18, which makes the choice field a combo box. Each /Opt pair holds the
    // export value and then the shown text, so /V (r) selects Rome.
    objects[11] = "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (person.city) /Opt [[(p) (Paris)] [(r) "
                  "(Rome)]] /V (r) /Rect [10 40 60 60] /P 3 0 R >>";
    objects[12] =
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ZAZIZEZEZ_G.P.Q) /ZAZIZEZEZ_SCORE 2 /Rect [10 70 60 90] "
        "/P 3 0 R >>";
    objects[13] = "<< /Type /Annot /Subtype /Square /NM (sq) /Rect [100 100 150 150] /C [1 0 0] >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R 13 0 R] >>";
    return temp.write("form.pdf",
                      zztest::PdfBuilder::documentWith(1, "/AcroForm << /Fields [10 0 R 11 0 R 12 0 R] >>", objects));
  }
  zztest::TempDir temp;
};

} // namespace

TEST_F(ZzplayerFormsTest, TheTreeAValueSetAndReadBack) {
  const std::string file = formFile();
  const std::string out = temp.path("filled.pdf");
  // The output shows the tree as loaded first, then the set and save results, then the tree of the
  // saved copy after "reread:".
  const std::vector<std::string> lines = run({"forms", file, "--set", "person.name=Bob", "-o", out});
  EXPECT_TRUE(has(lines, "fields: 3"));
  EXPECT_TRUE(has(lines, "  person (name only)"));
  EXPECT_TRUE(has(lines, "    person.name Tx fieldType 3 flags 0x0 maxlen 0 value \"Ann\" default \"Ann\" widgets 1"));
  // Options print as shown text, then export value, the reverse of their order in /Opt. The
  // selected index counts from zero, so 1 is Rome.
  EXPECT_TRUE(has(lines, "      options (selected 1): \"Paris\"=\"p\" \"Rome\"=\"r\""));
  EXPECT_TRUE(has(lines, "quiz groups: 1"));
  EXPECT_TRUE(has(lines, "set person.name = \"Bob\": modify NO -> YES"));
  EXPECT_TRUE(has(lines, "save: YES"));
  const auto reread = std::find(lines.begin(), lines.end(), "reread:");
  ASSERT_NE(reread, lines.end());
  // The search starts at the "reread:" line, so only the saved copy's tree can satisfy it and not
  // the one printed before.
  EXPECT_NE(std::find(reread, lines.end(),
                      "    person.name Tx fieldType 3 flags 0x0 maxlen 0 value \"Bob\" default \"Bob\" widgets 1"),
            lines.end());
  // FILE itself is as it was.
  EXPECT_TRUE(has(run({"forms", file}), "    person.name Tx fieldType 3 flags 0x0 maxlen 0 value \"Ann\" default "
                                        "\"Ann\" widgets 1"));
  // Exit status 1 stands for a well-formed command that fails, here on an unknown field. Status 2
  // stands for bad arguments: no file, or a --set with an empty name.
  run({"forms", file, "--set", "nobody=1", "-o", temp.path("x.pdf")}, 1);
  run({"forms"}, 2);
  run({"forms", file, "--set", "=1"}, 2);
}

// --flatten into a copy: the value set just before is drawn into the page,
// the fields and the markup are gone from the copy read back, and FILE keeps
// both.
TEST_F(ZzplayerFormsTest, FlattenDrawsTheValuesIntoACopy) {
  const std::string file = formFile();
  const std::string out = temp.path("flat.pdf");
  const std::vector<std::string> lines = run({"forms", file, "--set", "person.name=Bob", "--flatten", "-o", out});
  EXPECT_TRUE(has(lines, "set person.name = \"Bob\": modify NO -> YES"));
  EXPECT_TRUE(has(lines, "flatten: YES"));
  EXPECT_TRUE(has(lines, "save: YES"));
  const auto reread = std::find(lines.begin(), lines.end(), "reread:");
  ASSERT_NE(reread, lines.end());
  // The tree printed before the flatten still lists the fields, so the zero counts are looked for
  // only after "reread:".
  EXPECT_NE(std::find(reread, lines.end(), "fields: 0"), lines.end());
  EXPECT_NE(std::find(reread, lines.end(), "quiz groups: 0"), lines.end());

  // Inspects the files with the separate zzpdf program, so the result does not rest on zzplayer
  // reading back its own output.
  auto zzpdf = [](const std::vector<std::string> &args) {
    std::string text;
    EXPECT_EQ(zztest::runProgram(ZZPDF_PATH, args, &text), 0) << text;
    return text;
  };
  const std::string annots = zzpdf({"annots", out});
  EXPECT_EQ(annots.find("Widget"), std::string::npos) << annots;
  EXPECT_EQ(annots.find("Square"), std::string::npos) << annots;
  EXPECT_NE(zzpdf({"text", out}).find("Bob"), std::string::npos) << "the value is part of the page";

  // FILE itself is as it was.
  EXPECT_TRUE(has(run({"forms", file}), "fields: 3"));
  const std::string before = zzpdf({"annots", file});
  EXPECT_NE(before.find("Widget"), std::string::npos) << before;
  EXPECT_NE(before.find("Square"), std::string::npos) << before;
  EXPECT_EQ(zzpdf({"text", file}).find("Bob"), std::string::npos);
}

TEST_F(ZzplayerFormsTest, XfdfExportAndImport) {
  const std::string file = formFile();
  const std::string xfdf = temp.path("out.xfdf");
  // --types narrows the annotations only: the fields are exported too, as the check for
  // person.name below shows.
  const std::vector<std::string> lines = run({"xfdf", file, "export", xfdf, "--types", "Square"});
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start, which makes it a prefix test; the rest of
  // the line is left open.
  EXPECT_EQ(lines[0].rfind("export: YES, ", 0), 0u) << lines[0];
  const std::string text = zztest::TempDir::read(xfdf);
  // The PDF values are converted: /C [1 0 0] becomes #FF0000, /NM becomes the name attribute, and
  // the first page is page 0.
  EXPECT_NE(text.find("<square page=\"0\" color=\"#FF0000\" name=\"sq\""), std::string::npos) << text;
  // A dotted field name becomes nested elements, so person.name is a name field inside a person
  // field.
  EXPECT_NE(text.find("<field name=\"person\"><field name=\"name\"><value>Ann</value></field>"), std::string::npos)
      << text;
  // Imported into the same file: matched by name, nothing added.
  const std::vector<std::string> back = run({"xfdf", file, "import", xfdf, "-o", temp.path("again.pdf")});
  ASSERT_GE(back.size(), 1u);
  // The 4 are three widgets and the square. The imported square carries the name "sq" already in
  // the file, so it must not become a fifth.
  EXPECT_EQ(back[0].rfind("import: YES, annotations 4 -> 4", 0), 0u) << back[0];
  run({"xfdf", file, "import", temp.path("missing.xfdf")}, 1);
  run({"xfdf", file, "export", xfdf, "--kinds", "some"}, 2);
  // Page 0 is refused as an argument, although the XFDF text itself counts pages from zero.
  run({"xfdf", file, "export", xfdf, "--pages", "0"}, 2);
}
