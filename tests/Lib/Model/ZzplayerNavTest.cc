// zzplayer find, text, outline, bookmarks and attachments run as a program:
// hits as the engine's own search prints them, the outline panel's lines,
// bookmarks and attachments changed, saved and read back, and bad
// arguments refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace zzplayer_nav_test {

// Runs the player as a child process and judges it by its printed lines and its exit status. Tests
// write the PDF of navDocument into the fixture's temporary directory, pass its path to player,
// and compare whole lines or vectors of lines. Commands that change a document write a new file
// with -o, and a later run reads that file back, so a change counts once it has been through the
// disk. Status 1 is expected where a well-formed request cannot be met, and 2 where the arguments
// themselves are wrong.
class ZzplayerNavTest : public ::testing::Test {
protected:
  void SetUp() override { setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1); }
  std::vector<std::string> run(const std::string &program, const std::vector<std::string> &args,
                               int expectedStatus = 0) {
    std::string out;
    // EXPECT is used since gtest's ASSERT macros need a function returning void. A wrong status is
    // therefore recorded with the output, and the caller still gets the lines.
    EXPECT_EQ(zztest::runProgram(program, args, &out), expectedStatus) << out;
    return zztest::splitLines(out);
  }
  std::vector<std::string> player(const std::vector<std::string> &args, int expectedStatus = 0) {
    return run(ZZPLAYER_PATH, args, expectedStatus);
  }
  zztest::TempDir temp;
};

// Two pages of Courier text, an outline of two entries (the second a web
// address), one attachment.
std::string navDocument() {
  // Keys are PDF object numbers, so the "n 0 R" references in the bodies must match them. Objects
  // 3 and 4 are pages 1 and 2.
  std::map<int, std::string> o;
  o[100] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
  // The two text blocks stand 100 points apart in a 12 point font, so they read as two paragraphs,
  // and the word needle occurs once in each.
  o[101] = zztest::PdfBuilder::streamBody(
      "", "BT /F1 12 Tf 72 700 Td (find the needle in the hay) Tj ET BT /F1 12 Tf 72 600 Td (one more needle) Tj ET");
  o[102] = zztest::PdfBuilder::streamBody("", "BT /F1 12 Tf 72 700 Td (no match here) Tj ET");
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 100 0 R >> >> "
         "/Contents 101 0 R >>";
  o[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 100 0 R >> >> "
         "/Contents 102 0 R >>";
  o[20] = "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>";
  // The destination is object 4, which is why the outline prints page 2 for this entry.
  o[21] = "<< /Title (Start) /Parent 20 0 R /Next 22 0 R /Dest [4 0 R /Fit] >>";
  o[22] = "<< /Title (Site) /Parent 20 0 R /Prev 21 0 R /A << /S /URI /URI (https://example.com/) >> >>";
  o[30] = "<< /EmbeddedFiles << /Names [(notes.txt) 31 0 R] >> >>";
  o[31] = "<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /Desc (the notes) /EF << /F 32 0 R >> >>";
  // Size 9 is the length of "some text", and #2F is the PDF name escape for a slash, so the
  // listing shows 9 and text/plain.
  o[32] =
      zztest::PdfBuilder::streamBody("/Type /EmbeddedFile /Subtype /text#2Fplain /Params << /Size 9 >>", "some text");
  return zztest::PdfBuilder::documentWith(2, "/Outlines 20 0 R /Names 30 0 R", o);
}

// Compares whole lines, so a caller has to give every tab and space of the line.
bool has(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ZzplayerNavTest, FindMatchesTheEngineSearch) {
  const std::string file = temp.write("nav.pdf", navDocument());
  std::vector<std::string> found = player({"find", file, "needle", "--context", "0,0"});
  ASSERT_FALSE(found.empty());
  // Two hits, one for each text block of page 1; page 2 has no needle.
  EXPECT_EQ(found.back(), "2 hits");
  // The engine's search output is compared line for line, so the closing count has to go first.
  found.pop_back();
  EXPECT_EQ(found, run(ZZPDF_PATH, {"search", file, "needle"}));
  // With context: the hit inside its words.
  const std::vector<std::string> context = player({"find", file, "needle", "--context", "4,3"});
  ASSERT_EQ(context.size(), 3u);
  // Four characters before the hit are "the ", so the line starts with 1, a tab and ten letters
  // and spaces, 12 characters in all. The three characters after the hit are left out of the
  // comparison.
  EXPECT_EQ(context[0].substr(0, 12), "1\tthe needle");
  player({"find", file}, 2);
  player({"find", file, "x", "--context", "-1,2"}, 2);
}

TEST_F(ZzplayerNavTest, TextCommands) {
  const std::string file = temp.write("nav.pdf", navDocument());
  const std::vector<std::string> text = player({"text", file, "2"});
  EXPECT_TRUE(std::any_of(text.begin(), text.end(),
                          [](const std::string &l) { return l.find("no match here") != std::string::npos; }));
  const std::vector<std::string> paragraphs = player({"text", file, "1", "--paragraphs"});
  EXPECT_EQ(paragraphs.size(), 2u);
  // The box found at 5,5 ends at 611 and 791, one less than the page's 612 by 792. The next two
  // requests start outside the page and find nothing.
  EXPECT_TRUE(has(player({"text", file, "1", "--box", "5,5"}), "box: 0.000 0.000 611.000 791.000"));
  EXPECT_TRUE(has(player({"text", file, "1", "--box", "-5,5"}), "no image"));
  EXPECT_TRUE(has(player({"text", file, "1", "--box-rect", "-10,-10,50,50"}), "no box"));
  // Page 9 is a valid number that this document lacks, hence 1; the unreadable point and the
  // absent page number below give 2.
  player({"text", file, "9"}, 1);
  player({"text", file, "1", "--box", "x,1"}, 2);
  player({"text", file}, 2);
}

TEST_F(ZzplayerNavTest, Outline) {
  const std::string file = temp.write("nav.pdf", navDocument());
  EXPECT_EQ(player({"outline", file}),
            (std::vector<std::string>{"outlineCount: 1", ".0\tStart\t2\t0", ".1\tSite\thttps://example.com/\t0"}));
  // Start has no children, so its list holds just the way back.
  EXPECT_EQ(player({"outline", file, "--kids", ".0"}),
            (std::vector<std::string>{"outlineCount: 1", "-\tBack...\t0\t-", "canPop: YES"}));
  EXPECT_EQ(player({"outline", file, "--flat", "0"}), (std::vector<std::string>{"outlineCount: 1"}));
}

TEST_F(ZzplayerNavTest, BookmarksSavedAndRead) {
  const std::string file = temp.write("nav.pdf", navDocument());
  const std::string out = temp.path("marked.pdf");
  const std::vector<std::string> added = player({"bookmarks", file, "--add", "2", "see | here", "-o", out});
  ASSERT_EQ(added.size(), 1u);
  // The middle of the line is not pinned here. Only the page at its start and the text after its
  // last tab are checked, and the full line is compared when the saved copy is read.
  EXPECT_EQ(added[0].substr(0, 2), "2\t");
  EXPECT_EQ(added[0].substr(added[0].rfind('\t')), "\tsee | here");
  const std::vector<std::string> read = player({"bookmarks", out});
  EXPECT_EQ(read, added);
  // Page 2 of the saved copy already has a bookmark, and a second one is refused with 1.
  player({"bookmarks", out, "--add", "2", "again"}, 1);
  const std::string cleared = temp.path("cleared.pdf");
  // Removing the sole bookmark leaves an empty list, which prints no lines.
  EXPECT_TRUE(player({"bookmarks", out, "--remove", "2", "-o", cleared}).empty());
  EXPECT_TRUE(player({"bookmarks", cleared}).empty());
  player({"bookmarks", file, "--add", "7", "x"}, 1);
  player({"bookmarks", file, "--add", "x", "y"}, 2);
}

TEST_F(ZzplayerNavTest, AttachmentsChangedAndRead) {
  const std::string file = temp.write("nav.pdf", navDocument());
  const std::vector<std::string> listed = player({"attachments", file, "list"});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], "0\tnotes.txt\t9\ttext/plain\t-\t-\tthe notes");
  EXPECT_EQ(listed[1], "count: 1");
  const std::string got = temp.path("got.txt");
  player({"attachments", file, "get", "notes.txt", got});
  EXPECT_EQ(zztest::splitLines(zztest::TempDir::read(got)), (std::vector<std::string>{"some text"}));

  const std::string extra = temp.write("extra.bin", "0123456789");
  const std::string added = temp.path("added.pdf");
  // Each step reads the file the step before wrote, from added to updated to removed, while the
  // first document keeps its single attachment for the refusals at the end.
  player({"attachments", file, "add", "extra.bin", extra, "--desc", "ten digits", "-o", added});
  const std::string updated = temp.path("updated.pdf");
  player({"attachments", added, "update", "notes.txt", "--desc", "new words", "-o", updated});
  const std::vector<std::string> after = player({"attachments", updated, "list"});
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2], "count: 2");
  // The order of the two attachments is left open, so the new description may stand in either
  // line.
  EXPECT_TRUE(after[0].find("\tnew words") != std::string::npos || after[1].find("\tnew words") != std::string::npos);
  const std::string removed = temp.path("removed.pdf");
  player({"attachments", updated, "remove", "extra.bin", "-o", removed});
  EXPECT_TRUE(has(player({"attachments", removed, "list"}), "count: 1"));
  // An unknown name gives 1. A get without a target path and an update with nothing to change are
  // usage errors.
  player({"attachments", file, "remove", "none"}, 1);
  player({"attachments", file, "get", "notes.txt"}, 2);
  player({"attachments", file, "update", "notes.txt"}, 2);
}

} // namespace zzplayer_nav_test
