// zzpdf revisions run as a program: a file never saved by the engine, two
// saves with their records, and what it refuses.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"

namespace {

// Runs the zzpdf binary built beside the tests and returns its exit code, with what it printed in
// out when that is given.
int zzpdf(const std::vector<std::string> &args, std::string *out = nullptr) {
  return wtest::runProgram(ZZPDF_PATH, args, out);
}

// Searches from the end, because each appended save adds a startxref of its own after the earlier
// ones. The 10 skips the keyword and its newline, and stol stops at the first character that is no
// digit. Bytes without the keyword give "?".
std::string startxrefOf(const std::string &bytes) {
  const size_t p = bytes.rfind("startxref\n");
  return p == std::string::npos ? "?" : std::to_string(std::stol(bytes.substr(p + 10)));
}

// The part of a revision's line that follows from the file's bytes as they stood right after that
// save: 900 bytes with startxref 700 at revision 0 give "0 length 900 xref 700".
std::string presentState(int revision, const std::string &bytes) {
  return std::to_string(revision) + " length " + std::to_string(bytes.size()) + " xref " + startxrefOf(bytes);
}

TEST(ZzpdfRevisions, TheFirstVersionAndTwoSaves) {
  zztest::TempDir dir;
  const std::string original = zztest::PdfBuilder::documentWith(1, "", {});
  const std::string path = dir.write("doc.pdf", original);
  std::string out;
  ASSERT_EQ(0, zzpdf({"revisions", path}, &out)) << out;
  EXPECT_EQ("revisions: 1\n" + presentState(0, original) + "\n", out);

  ASSERT_EQ(0, zzpdf({"set-info", path, "Title", "one", "--history"}, &out)) << out;
  // Both saves go into the same path, so the bytes must be read here, before the second save makes
  // the file longer.
  const std::string first = zztest::TempDir::read(path);
  ASSERT_EQ(0, zzpdf({"set-info", path, "Title", "two", "--history"}, &out)) << out;
  const std::string second = zztest::TempDir::read(path);
  ASSERT_EQ(0, zzpdf({"revisions", path}, &out)) << out;
  const std::string date = " date D:[0-9]{14}[-+][0-9]{2}'[0-9]{2}'";
  // Newest first, and the original carries no date because no save recorded one. regex_match has
  // to cover the whole output, so an extra line fails too.
  const std::regex expected("revisions: 3\n" + presentState(2, second) + date + "\n" + presentState(1, first) + date +
                            "\n" + presentState(0, original) + "\n");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST(ZzpdfRevisions, Refusals) {
  zztest::TempDir dir;
  std::string out;
  // A wrong number of arguments exits with 2.
  EXPECT_EQ(2, zzpdf({"revisions"}, &out));
  EXPECT_EQ(2, zzpdf({"revisions", "a.pdf", "b.pdf"}, &out));
  EXPECT_NE(0, zzpdf({"revisions", dir.path("missing.pdf")}, &out));
  EXPECT_NE(std::string::npos, out.find("cannot be opened")) << out;
}

} // namespace
