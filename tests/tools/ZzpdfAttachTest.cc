// zzpdf attach and zzpdf userdata: files embedded, listed, read back and
// removed, seen by qpdf as attachments; user data stored, encrypted, listed
// and read back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"

namespace {

// Each command works on the file the one before it wrote, doc to a, a to b, b to c, so the exit
// codes are asserted: after a failure the later steps would have nothing to read.
TEST(ZzpdfAttach, AddListGetDelete) {
  zztest::TempDir dir;
  const std::string doc = dir.write("doc.pdf", zztest::PdfBuilder::simpleDocument(1));
  // Thirteen bytes with the line feed, the 13 in the listings below.
  const std::string note = dir.write("note.txt", "hello attach\n");
  const std::string a = dir.file("a.pdf"), b = dir.file("b.pdf"), c = dir.file("c.pdf");
  std::string out;
  ASSERT_EQ(0, ztest::zzpdf({"attach", doc, "add", note, "--desc", "a note", "-o", a}, &out)) << out;
  ASSERT_EQ(0, ztest::zzpdf({"attach", a, "add", note, "--key", "mine", "-o", b}, &out)) << out;
  // The same key again replaces the entry.
  ASSERT_EQ(0, ztest::zzpdf({"attach", b, "add", note, "--key", "mine"}, &out)) << out;
  ASSERT_EQ(0, ztest::zzpdf({"attach", b, "list"}, &out)) << out;
  // The entry added without --key is listed as "Untitled 1". Three adds leave two entries, since
  // the third reused the key "mine", and without --desc the last column is a dash.
  EXPECT_EQ("attachments 2\n"
            "0\tUntitled 1\tnote.txt\t13\t-\ta note\n"
            "1\tmine\tnote.txt\t13\t-\t-\n",
            out);
  EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(b)));
  if (wtest::haveQpdf()) {
    std::string listed;
    EXPECT_EQ(0, wtest::runQpdf({"--list-attachments", b}, &listed));
    // The arrow ties the match to the key as qpdf prints it, not to a file name elsewhere in the
    // line.
    EXPECT_NE(std::string::npos, listed.find("Untitled 1 ->")) << listed;
    EXPECT_NE(std::string::npos, listed.find("mine ->")) << listed;
  }
  ASSERT_EQ(0, ztest::zzpdf({"attach", b, "get", "mine", dir.file("got.txt")}, &out)) << out;
  EXPECT_EQ("hello attach\n", zztest::TempDir::read(dir.file("got.txt")));
  ASSERT_EQ(0, ztest::zzpdf({"attach", b, "delete", "mine", "-o", c}, &out)) << out;
  ASSERT_EQ(0, ztest::zzpdf({"attach", c, "list"}, &out)) << out;
  EXPECT_EQ("attachments 1\n0\tUntitled 1\tnote.txt\t13\t-\ta note\n", out);
  EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(c)));
}

TEST(ZzpdfAttach, RefusesWhatItCannotDo) {
  zztest::TempDir dir;
  const std::string doc = dir.write("doc.pdf", zztest::PdfBuilder::simpleDocument(1));
  std::string out;
  // Exit code 2 is for a command line that is incomplete or unknown: here no action, an unknown
  // one, get without a target file, list without a category, put without a data file.
  const std::vector<std::vector<std::string>> usage = {{"attach", doc},
                                                       {"attach", doc, "bogus"},
                                                       {"attach", doc, "get", "k"},
                                                       {"userdata", doc, "list"},
                                                       {"userdata", doc, "put", "c", "t"}};
  for (const auto &args : usage) EXPECT_EQ(2, ztest::zzpdf(args, &out)) << args.size();
  // These are well formed but cannot be done, which gives 1: the document holds no such key or
  // entry, or the file to add does not exist.
  EXPECT_EQ(1, ztest::zzpdf({"attach", doc, "get", "none", dir.file("x")}, &out));
  EXPECT_EQ(1, ztest::zzpdf({"attach", doc, "delete", "none"}, &out));
  EXPECT_EQ(1, ztest::zzpdf({"attach", doc, "add", dir.file("missing.txt")}, &out));
  EXPECT_EQ(1, ztest::zzpdf({"userdata", doc, "get", "eBook", "none", dir.file("x")}, &out));
}

TEST(ZzpdfUserData, PutListGet) {
  zztest::TempDir dir;
  const std::string doc = dir.write("doc.pdf", zztest::PdfBuilder::simpleDocument(1));
  const std::string rec = dir.write("rec.txt", "a record of the player");
  const std::string u = dir.file("u.pdf");
  std::string out;
  ASSERT_EQ(0, ztest::zzpdf({"userdata", doc, "put", "eBook", "secret", rec, "--encrypt", "-o", u}, &out)) << out;
  // Without -o the file is updated in place, so u now holds both entries.
  ASSERT_EQ(0, ztest::zzpdf({"userdata", u, "put", "eBook", "plain", rec}, &out)) << out;
  ASSERT_EQ(0, ztest::zzpdf({"userdata", u, "list", "eBook"}, &out)) << out;
  // Both sizes are the 22 bytes of the record, so encryption does not show in the listing.
  EXPECT_EQ("entries 2\n0\tsecret\t22\n1\tplain\t22\n", out);
  // No option asks for decryption; get must return the plain text by itself.
  ASSERT_EQ(0, ztest::zzpdf({"userdata", u, "get", "eBook", "secret", dir.file("back.txt")}, &out)) << out;
  EXPECT_EQ("a record of the player", zztest::TempDir::read(dir.file("back.txt")));
  const std::string saved = zztest::TempDir::read(u);
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  // Two puts went into the file, yet the name may stand in its raw bytes just once.
  EXPECT_EQ(1, wtest::occurrences(saved, "/NORV_DATA"));
}

} // namespace
