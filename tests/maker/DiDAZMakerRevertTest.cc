// Reverting a file to its previous revision: updates cut one at a time, in
// place and to another path, trailing bytes, and the files that must stay
// as they are (revision ends spelled in stream data, offsets past the end,
// one revision, no "%%EOF", an output folder that cannot be written).
#include <string>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "maker/DiDAZMaker.h"

namespace {

using zztest::PdfBuilder;

struct Revisions {
  std::string first, second, third; // the file after each revision
};

// A file of three revisions (the first with a classic table, the updates
// with a table and with a cross-reference stream); the base's page content
// holds text that looks like a revision end.
Revisions threeRevisions(const std::string &content = "0 0 10 10 re f") {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 100 100]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", 3);
  b.addStream("", content, 4);
  Revisions r;
  r.first = b.finishClassic("/Root 1 0 R");
  PdfBuilder u1(r.first, 5);
  u1.addObject("<</Title(one)>>", 5);
  r.second = u1.finishClassic("/Root 1 0 R/Info 5 0 R/Prev " + std::to_string(b.xrefOffset()));
  PdfBuilder u2(r.second, 6);
  u2.addObject("<</Title(two)>>", 5);
  r.third = u2.finishXRefStream("/Root 1 0 R/Info 5 0 R/Prev " + std::to_string(u1.xrefOffset()));
  return r;
}

TEST(MakerRevert, CutsOneRevisionAtATime) {
  const Revisions r = threeRevisions();
  zztest::TempDir dir;
  const std::string path = dir.write("doc.pdf", r.third);
  EXPECT_EQ(DiDAZMaker::RevertToOldVersion(path.c_str(), nullptr, 0), 1);
  EXPECT_EQ(zztest::TempDir::read(path), r.second);
  EXPECT_EQ(DiDAZMaker::RevertToOldVersion(path.c_str(), path.c_str(), 0), 1);
  EXPECT_EQ(zztest::TempDir::read(path), r.first);
  // One revision left: nothing to revert to.
  EXPECT_EQ(DiDAZMaker::RevertToOldVersion(path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(zztest::TempDir::read(path), r.first);
}

TEST(MakerRevert, ToAnotherPathLeavesTheSource) {
  const Revisions r = threeRevisions();
  zztest::TempDir dir;
  const std::string path = dir.write("doc.pdf", r.third), out = dir.file("out.pdf");
  EXPECT_EQ(DiDAZMaker::RevertToOldVersion(path.c_str(), out.c_str(), 0), 1);
  EXPECT_EQ(zztest::TempDir::read(out), r.second);
  EXPECT_EQ(zztest::TempDir::read(path), r.third);
  EXPECT_EQ(zztest::TempDir::names(dir.path()).size(), 2u);
}

TEST(MakerRevert, TrailingBytes) {
  const Revisions r = threeRevisions();
  struct Case {
    const char *name;
    std::string file;
    int cutTrailing;
    int result;
    std::string expect;
  } cases[] = {
      {"garbage cut", r.third + "garbage garbage 1234", 1, 1, r.third},
      {"garbage kept without the flag: the revision goes", r.third + "garbage garbage 1234", 0, 1, r.second},
      {"a line end after %%EOF is no revision", r.third + "\r\n", 1, 1, r.second},
      {"one revision with garbage", r.first + "garbage garbage 1234", 1, 1, r.first},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::TempDir dir;
    const std::string path = dir.write("doc.pdf", c.file);
    EXPECT_EQ(DiDAZMaker::RevertToOldVersion(path.c_str(), nullptr, c.cutTrailing), c.result);
    EXPECT_EQ(zztest::TempDir::read(path), c.expect);
  }
}

TEST(MakerRevert, FilesThatStayAsTheyAre) {
  const Revisions r = threeRevisions();
  // Revision ends inside stream data, with offsets of the file that name
  // no cross-reference section.
  const Revisions inStream = threeRevisions("startxref\n9\n%%EOF\nstartxref 12 %%EOF\n0 0 10 10 re f");
  PdfBuilder one;
  one.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  one.addObject("<</Type/Pages/Kids[]/Count 0>>", 2);
  const std::string single = one.finishClassic("/Root 1 0 R");
  std::string noEOF = r.second;
  for (size_t at; (at = noEOF.find("%%EOF")) != std::string::npos;) noEOF.erase(at, 5);
  std::string pastEnd = r.second;
  pastEnd.replace(pastEnd.rfind("startxref"), std::string::npos, "startxref\n99999999\n%%EOF\n");
  struct Case {
    const char *name;
    std::string file;
  } cases[] = {
      {"one revision", single},
      {"one revision whose stream spells revision ends", inStream.first},
      {"last offset past the end", pastEnd},
      {"no %%EOF", noEOF},
      {"empty", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::TempDir dir;
    const std::string path = dir.write("doc.pdf", c.file), out = dir.file("out.pdf");
    EXPECT_EQ(DiDAZMaker::RevertToOldVersion(path.c_str(), nullptr, 0), 0);
    EXPECT_EQ(DiDAZMaker::RevertToOldVersion(path.c_str(), out.c_str(), 0), 0);
    EXPECT_EQ(zztest::TempDir::read(path), c.file);
    EXPECT_EQ(zztest::TempDir::names(dir.path()).size(), 1u);
  }
  // With updates after it, the stream's text is passed over.
  zztest::TempDir dir;
  const std::string path = dir.write("doc.pdf", inStream.second);
  EXPECT_EQ(DiDAZMaker::RevertToOldVersion(path.c_str(), nullptr, 0), 1);
  EXPECT_EQ(zztest::TempDir::read(path), inStream.first);
}

TEST(MakerRevert, RefusedOutputs) {
  const Revisions r = threeRevisions();
  zztest::TempDir dir;
  const std::string path = dir.write("doc.pdf", r.third);
  EXPECT_EQ(DiDAZMaker::RevertToOldVersion(nullptr, nullptr, 0), 0);
  EXPECT_EQ(DiDAZMaker::RevertToOldVersion(dir.file("missing.pdf").c_str(), nullptr, 0), 0);
  // A folder that does not exist cannot be written, not even by root.
  const std::string out = dir.file("missing") + "/out.pdf";
  zztest::ErrorCapture errors;
  EXPECT_EQ(DiDAZMaker::RevertToOldVersion(path.c_str(), out.c_str(), 0), 0);
  EXPECT_TRUE(errors.has("Couldn't open file '" + out + "'"));
  EXPECT_EQ(zztest::TempDir::names(dir.path()).size(), 1u);
  EXPECT_EQ(zztest::TempDir::read(path), r.third);
}

} // namespace
