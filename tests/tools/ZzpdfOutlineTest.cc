// zzpdf outline and bookmarks run as a program: the listing with handles,
// the XML, edits saved as an incremental update (in place or to another
// file), refused edits that write nothing.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"

namespace {

// Three pages (3, 4, 5). Top level: A (page 1, open: A1 on page 3), B
// (page 2), C (no action).
std::string outlined() {
  // The root's /Count 4 takes in A, B, C and also A1, which is visible because A is open. A
  // positive /Count, as in A, marks an item as open.
  return zztest::PdfBuilder::documentWith(
      3, "/Outlines 20 0 R",
      {{20, "<< /Type /Outlines /First 21 0 R /Last 23 0 R /Count 4 >>"},
       {21, "<< /Title (A) /Parent 20 0 R /Next 22 0 R /First 31 0 R /Last 31 0 R /Count 1 /Dest [3 0 R /Fit] >>"},
       {22, "<< /Title (B) /Parent 20 0 R /Prev 21 0 R /Next 23 0 R /Dest [4 0 R /Fit] >>"},
       {23, "<< /Title (C & <D>) /Parent 20 0 R /Prev 22 0 R >>"},
       {31, "<< /Title (A1) /Parent 21 0 R /Dest [5 0 R /Fit] >>"}});
}

TEST(ZzpdfOutline, ListsAndWritesXml) {
  zztest::TempDir dir;
  std::string file = dir.write("o.pdf", outlined());
  std::string out;
  ASSERT_EQ(0, ztest::zzpdf({"outline", file}, &out));
  // A handle is 10000 plus the item's object number, so object 21 is 10021. The columns are
  // handle, title indented two spaces a level, state and page, with "-" where there is no page.
  EXPECT_EQ("10021\tA\topen\t1\n"
            "10031\t  A1\tclosed\t3\n"
            "10022\tB\tclosed\t2\n"
            "10023\tC & <D>\tclosed\t-\n",
            out);
  ASSERT_EQ(0, ztest::zzpdf({"outline", file, "--xml"}, &out));
  // The same tree as nested elements. C has no destination and gets page 0 here where the listing
  // has "-", and its &, < and > must be escaped.
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<outlines>\n"
            "<outline page=\"1\" open=\"1\" title=\"A\">\n"
            "<outline page=\"3\" open=\"0\" title=\"A1\">\n</outline>\n"
            "</outline>\n"
            "<outline page=\"2\" open=\"0\" title=\"B\">\n</outline>\n"
            "<outline page=\"0\" open=\"0\" title=\"C &amp; &lt;D&gt;\">\n</outline>\n"
            "</outlines>\n",
            out);
  // Without an outline: nothing, or the frame.
  std::string plain = dir.write("plain.pdf", zztest::PdfBuilder::simpleDocument(1));
  ASSERT_EQ(0, ztest::zzpdf({"outline", plain}, &out));
  EXPECT_EQ("", out);
}

TEST(ZzpdfOutline, EditsAreSavedAsAnUpdate) {
  zztest::TempDir dir;
  const std::string original = outlined();
  std::string file = dir.write("o.pdf", original), edited = dir.file("edited.pdf");
  std::string out;
  // Four edits in one call: --add takes parent, position, title and page, and --move takes item,
  // new parent and position, where parent 10000 is the top level and positions count from 0. The
  // title holds UTF-8 bytes to show that they survive the way into the file and back.
  ASSERT_EQ(0, ztest::zzpdf({"outline", file, "--add", "10022", "0", "B1 \xc3\xa9", "3", "--move", "10023", "10000",
                             "0", "--title", "10021", "Alpha", "--remove", "10031", "-o", edited},
                            &out));
  // The new item's number is the one it got in the file.
  ASSERT_EQ(4, std::count(out.begin(), out.end(), '\n')) << out;
  // Being found at 0 means the output starts with these lines: C moved to the front, A renamed and
  // closed since its one child is gone, B open since it gained one. The line for B1 is searched
  // without its handle, which depends on the object number it was given.
  EXPECT_EQ(0u, out.find("10023\tC & <D>\tclosed\t-\n10021\tAlpha\tclosed\t1\n10022\tB\topen\t2\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\t  B1 \xc3\xa9\tclosed\t3\n")) << out;
  EXPECT_EQ(original, zztest::TempDir::read(file));
  const std::string saved = zztest::TempDir::read(edited);
  ASSERT_GT(saved.size(), original.size());
  // An incremental update appends: the saved file is longer and begins with the original, byte for
  // byte.
  EXPECT_EQ(original, saved.substr(0, original.size()));
  EXPECT_EQ("", wtest::qpdfCheck(saved));

  // In place.
  ASSERT_EQ(0, ztest::zzpdf({"outline", file, "--remove", "10022"}, &out));
  // The first call wrote to another file, so this one starts from the original outline again, and
  // A has its old title and child.
  EXPECT_EQ("10021\tA\topen\t1\n10031\t  A1\tclosed\t3\n10023\tC & <D>\tclosed\t-\n", out);
  EXPECT_EQ(original, zztest::TempDir::read(file).substr(0, original.size()));
}

TEST(ZzpdfOutline, RefusedEditsWriteNothing) {
  zztest::TempDir dir;
  const std::string original = outlined();
  std::string file = dir.write("o.pdf", original), other = dir.file("other.pdf");
  // Code 1 is for an edit that parses but is refused, code 2 for bad arguments: a handle that is
  // no number, an --add without its page, an unknown option.
  struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"--move", "10021", "10031", "0"}, 1}, // under its own child
      {{"--move", "10022", "10000", "1"}, 1}, // where it is
      {{"--remove", "10099"}, 1},             // no such item
      {{"--remove", "10000"}, 1},             // the top level
      {{"--title", "x", "T"}, 2},
      {{"--add", "10000", "0", "T"}, 2},
      {{"--frobnicate"}, 2},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args{"outline", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", other});
    EXPECT_EQ(c.code, ztest::zzpdf(args)) << c.args[0];
    EXPECT_EQ(original, zztest::TempDir::read(file));
    // TempDir::read gives "<missing>" for a file that is not there. The cases share this path, so
    // a file written by one would fail the later ones too.
    EXPECT_EQ("<missing>", zztest::TempDir::read(other));
  }
  EXPECT_EQ(2, ztest::zzpdf({"outline", file, "-o", other})) << "-o without an edit";
}

TEST(ZzpdfBookmarks, AddListRemove) {
  zztest::TempDir dir;
  const std::string original = zztest::PdfBuilder::simpleDocument(3);
  std::string file = dir.write("b.pdf", original);
  std::string out;
  ASSERT_EQ(0, ztest::zzpdf({"bookmarks", file}, &out));
  EXPECT_EQ("", out);
  ASSERT_EQ(0, ztest::zzpdf({"bookmarks", file, "--add", "3", "Third", "--add", "0", "Zero \xc3\xa9"}, &out));
  // Bookmarks are listed in the order they were added, not by page, and the first column is the
  // index that --remove takes.
  EXPECT_EQ("0\t3\t1 0 0\tThird\n1\t1\t1 0 0\tZero \xc3\xa9\n", out);
  // One per page: page 0 is page 1.
  EXPECT_EQ(1, ztest::zzpdf({"bookmarks", file, "--add", "0", "Again"}));
  // With two bookmarks the indexes are 0 and 1, so 2 parses but is refused, while "x" is a usage
  // error.
  EXPECT_EQ(1, ztest::zzpdf({"bookmarks", file, "--remove", "2"}));
  EXPECT_EQ(2, ztest::zzpdf({"bookmarks", file, "--remove", "x"}));
  // Removing index 0 moves the other one down, from 1 to 0.
  ASSERT_EQ(0, ztest::zzpdf({"bookmarks", file, "--remove", "0"}, &out));
  EXPECT_EQ("0\t1\t1 0 0\tZero \xc3\xa9\n", out);
  const std::string saved = zztest::TempDir::read(file);
  // Adding and removing saved the file twice in place, and the original bytes must still stand at
  // its start.
  EXPECT_EQ(original, saved.substr(0, original.size()));
  EXPECT_EQ("", wtest::qpdfCheck(saved));
}

} // namespace
