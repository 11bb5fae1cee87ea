// zzpdf set-info run as a program: the update it appends (in place or to
// another file, with or without save history, encrypted documents, a new
// /Info), failures that leave the file alone; and save --objstm --compact
// through the exporter's compaction.
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

using zztest::PdfBuilder;

// Objects 1 to 4 are the catalog, page tree, page and contents; /Info is object 5 and exists only
// with withInfo. The test that adds a new /Info counts on 4 being the highest number here, so an
// extra object would mean changing that check too. xrefStream picks how the cross-reference is
// written, not what the document holds.
std::string sourceDocument(bool withInfo, bool xrefStream = false) {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>", 3);
  b.addStream("", "0 0 m 10 10 l S", 4);
  if (withInfo) b.addObject("<</Title(before)/Author(zz)>>", 5);
  const std::string trailer = withInfo ? "/Root 1 0 R/Info 5 0 R" : "/Root 1 0 R";
  return xrefStream ? b.finishXRefStream(trailer) : b.finishClassic(trailer);
}

int zzpdf(const std::vector<std::string> &args, std::string *out = nullptr) {
  return wtest::runProgram(ZZPDF_PATH, args, out);
}

// Searches from the end, since each appended update brings its own startxref and the last one is
// in force. The 10 skips the keyword and its newline, and stol stops at the first character after
// the digits. Gives -1 when there is none.
long startxrefOf(const std::string &bytes) {
  const size_t p = bytes.rfind("startxref\n");
  return p == std::string::npos ? -1 : std::stol(bytes.substr(p + 10));
}

// The raw bytes of /Info KEY (a PDF text string), "<none>" without one.
std::string infoBytes(const std::string &bytes, const char *key, const char *password = nullptr) {
  // The bytes are parsed afresh, so this sees what a reader would after decryption with the
  // password. "<not ok>" keeps a document that fails to open apart from one that lacks the key.
  auto doc = wtest::openBytes(bytes, password);
  if (!doc->isOk()) return "<not ok>";
  Object info, v;
  doc->getXRef()->getDocInfo(&info);
  if (!info.isDict() || !info.dictLookup(key, &v)->isString()) return "<none>";
  // The length is passed explicitly because UTF-16 text contains zero bytes, at which a plain C
  // string would end.
  return std::string(v.getString()->getCString(), (size_t)v.getString()->getLength());
}

// Checks that now is original, untouched, with an incremental update behind it. The size assertion
// comes first because the later lines index and search from original.size(); when it fails it
// leaves only this helper, and the calling test goes on.
void expectUpdateOf(const std::string &original, const std::string &now, const std::string &password = "") {
  ASSERT_GT(now.size(), original.size());
  EXPECT_EQ(now.compare(0, original.size(), original), 0); // cmp: the first L bytes
  EXPECT_EQ(now[original.size()], '\n');
  // Searching from original.size() ignores any /Prev the source already had. The number must be
  // the source's own last startxref, which chains the new section to the old one.
  EXPECT_NE(now.find("/Prev " + std::to_string(startxrefOf(original)), original.size()), std::string::npos);
  EXPECT_EQ(wtest::qpdfCheck(now, password), "");
}

TEST(ZzpdfSetInfo, UpdatesInPlaceOrToAnotherFile) {
  struct Case {
    const char *name;
    bool withInfo, xrefStream, toOther, history;
  };
  const Case cases[] = {
      {"in place", true, false, false, false},
      {"in place, history", true, false, false, true},
      {"to another file", true, false, true, false},
      {"no /Info yet", false, false, false, false},
      {"xref stream, history, another file", true, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::TempDir dir;
    const std::string original = sourceDocument(c.withInfo, c.xrefStream);
    const std::string in = dir.write("in.pdf", original), out = dir.path("out.pdf");
    std::vector<std::string> args{"set-info", in, "Title", "after"};
    if (c.toOther) args.insert(args.end(), {"-o", out});
    if (c.history) args.push_back("--history");
    std::string text;
    ASSERT_EQ(zzpdf(args, &text), 0) << text;
    const std::string saved = zztest::TempDir::read(c.toOther ? out : in);
    expectUpdateOf(original, saved);
    if (c.toOther) {
      EXPECT_EQ(zztest::TempDir::read(in), original);
    }
    EXPECT_EQ(infoBytes(saved, "Title"), "after");
    // Setting one key must carry the others over, so the untouched Author is read back as well.
    EXPECT_EQ(infoBytes(saved, "Author"), c.withInfo ? "zz" : "<none>");
    // Comparing the two bools tests both directions: the marker is there with --history and absent
    // without it.
    EXPECT_EQ(saved.find("diDAZZezevo_Update") != std::string::npos, c.history);
    if (!c.withInfo) {
      // Registered as the trailer's /Info under the number it was made
      // with, past the source's.
      const size_t at = saved.find("/Info ", original.size());
      ASSERT_NE(at, std::string::npos);
      // The 6 skips "/Info ". With "/Info 5 0 R", stoi reads 5, which passes because the source
      // without /Info ends at object 4; the next check then takes the four characters from the
      // space after the number, " 0 R".
      EXPECT_GT(std::stoi(saved.substr(at + 6)), 4);
      EXPECT_EQ(saved.compare(saved.find(' ', at + 6), 4, " 0 R"), 0) << saved.substr(at, 20);
    }
  }
}

TEST(ZzpdfSetInfo, TextBeyondPDFDocEncodingIsUTF16) {
  zztest::TempDir dir;
  const std::string original = sourceDocument(true);
  const std::string in = dir.write("in.pdf", original);
  ASSERT_EQ(zzpdf({"set-info", in, "Subject", "\xce\xb1\xce\xb2 caf\xc3\xa9"}), 0); // "αβ café"
  const std::string saved = zztest::TempDir::read(in);
  expectUpdateOf(original, saved);
  // Two bytes of byte order mark and seven characters of two bytes each make 16. The length has to
  // be given because the literal contains zero bytes.
  EXPECT_EQ(infoBytes(saved, "Subject"), std::string("\xfe\xff\x03\xb1\x03\xb2\0 \0c\0a\0f\0\xe9", 16));
}

TEST(ZzpdfSetInfo, EncryptedDocumentsAndSecondSaves) {
  zztest::TempDir dir;
  const std::string original = wtest::encryptedCopy(sourceDocument(true), 4, "owner", "user");
  const std::string in = dir.write("enc.pdf", original);
  ASSERT_EQ(zzpdf({"set-info", in, "Title", "encrypted title", "-p", "user", "--history"}), 0);
  const std::string first = zztest::TempDir::read(in);
  expectUpdateOf(original, first, "user");
  // Strings in the update must be encrypted like the rest of the document, so the title may not
  // appear as plain text anywhere in the file.
  EXPECT_EQ(first.find("encrypted title"), std::string::npos);
  EXPECT_EQ(infoBytes(first, "Title", "user"), "encrypted title");
  // A second run adds its own update after the first, and continues the
  // save history.
  ASSERT_EQ(zzpdf({"set-info", in, "Title", "second", "-p", "owner", "--history"}), 0);
  const std::string second = zztest::TempDir::read(in);
  // The base is now first, not original: /Prev has to lead to the first update's section. The
  // second run opened the file with the owner password, and the user password must still work
  // afterwards.
  expectUpdateOf(first, second, "user");
  EXPECT_EQ(infoBytes(second, "Title", "user"), "second");
  EXPECT_NE(second.find(" 0000000002 (", first.size()), std::string::npos); // save count 2
}

TEST(ZzpdfSetInfo, FailuresLeaveTheFileAlone) {
  zztest::TempDir dir;
  const std::string original = sourceDocument(true);
  const std::string in = dir.write("in.pdf", original);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *message;
  };
  // Exit code 2 stands for a command line that is refused (too few arguments, an empty key, -o
  // without a value), 1 for a run that started and failed.
  const Case cases[] = {
      {{"set-info", in, "Title"}, 2, "usage"},
      {{"set-info", in, "", "x"}, 2, "usage"},
      {{"set-info", in, "Title", "x", "-o"}, 2, "usage"},
      {{"set-info", dir.path("missing.pdf"), "Title", "x"}, 1, "Couldn't open file"},
      {{"set-info", in, "Title", "x", "-o", "/nonexistent-dir/out.pdf"}, 1, "saving failed"},
  };
  for (const Case &c : cases) {
    std::string text;
    EXPECT_EQ(zzpdf(c.args, &text), c.code) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(zztest::TempDir::read(in), original);
  }
  // A file that may not grow: the update cannot be written. Also where
  // the file-size signal would end the program mid-update.
  for (bool signalKills : {false, true}) {
    SCOPED_TRACE(signalKills ? "SIGXFSZ kills" : "SIGXFSZ ignored");
    std::string text;
    int code;
    {
      // Ten bytes of room cannot hold a title of 5000, so the write has to fail partway. The inner
      // block ends the limit before the checks and before the next round. An exit code of 1 with a
      // message shows that the program survived to report the failure, even where the signal would
      // have killed it.
      wtest::FileSizeLimit limit(original.size() + 10, signalKills);
      code = zzpdf({"set-info", in, "Title", std::string(5000, 'x')}, &text);
    }
    EXPECT_EQ(code, 1) << text;
    EXPECT_NE(text.find("the file is as it was"), std::string::npos) << text;
    EXPECT_EQ(zztest::TempDir::read(in), original);
  }
}

// A file opened by rebuilding its table gets an update that stands alone:
// other readers open the result without a repair.
TEST(ZzpdfSetInfo, RepairedFileGetsAStandaloneUpdate) {
  for (bool history : {false, true}) {
    SCOPED_TRACE(history ? "with history" : "without history");
    zztest::TempDir dir;
    std::string original = sourceDocument(true);
    const size_t sx = original.rfind("startxref\n");
    // The offset 99999 lies far past the end of this small document, so the table cannot be found
    // through it and must be rebuilt.
    original.replace(sx, std::string::npos, "startxref\n99999\n%%EOF\n");
    const std::string in = dir.write("in.pdf", original);
    std::vector<std::string> args{"set-info", in, "Title", "repaired"};
    if (history) args.push_back("--history");
    std::string text;
    ASSERT_EQ(zzpdf(args, &text), 0) << text;
    const std::string saved = zztest::TempDir::read(in);
    ASSERT_GT(saved.size(), original.size());
    EXPECT_EQ(saved.compare(0, original.size(), original), 0);
    // The old table's offset is unusable, so the update may not refer back to it. That is why
    // expectUpdateOf, which demands a /Prev, is not used here.
    EXPECT_EQ(saved.find("/Prev", original.size()), std::string::npos);
    EXPECT_EQ(wtest::qpdfCheck(saved), "");
    EXPECT_EQ(infoBytes(saved, "Title"), "repaired");
    EXPECT_EQ(infoBytes(saved, "Author"), "zz");
    auto doc = wtest::openBytes(saved);
    ASSERT_TRUE(doc->isOk());
    // Opening the result must work through its new startxref, without another rebuild; the page
    // count then shows that the new table also reaches the source's untouched objects.
    EXPECT_FALSE(doc->getXRef()->isRepaired());
    EXPECT_EQ(doc->getNumPages(), 1);
  }
}

TEST(ZzpdfSetInfo, AnotherNameForTheFileIsInPlace) {
  zztest::TempDir dir;
  const std::string original = sourceDocument(true);
  const std::string in = dir.write("in.pdf", original);
  const std::string link = dir.path("link.pdf");
  ASSERT_EQ(symlink(in.c_str(), link.c_str()), 0);
  // Neither name equals in as a string, yet both lead to the same file. The second round adds to
  // the first round's result; the checks against original still hold, because the first update
  // stays directly behind it.
  for (const std::string &out : {dir.path() + "/./in.pdf", link}) {
    ASSERT_EQ(zzpdf({"set-info", in, "Title", "same file", "-o", out}), 0);
    expectUpdateOf(original, zztest::TempDir::read(in));
    struct stat st;
    // lstat looks at the link itself. A save that put a new file in the link's place would leave a
    // regular file here.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

TEST(ZzpdfSave, ObjStmCompactGoesThroughTheExporter) {
  zztest::TempDir dir;
  const std::string original = sourceDocument(true);
  const std::string in = dir.write("in.pdf", original), out = dir.path("out.pdf");
  ASSERT_EQ(zzpdf({"set-info", in, "Title", "with history", "--history"}), 0);
  // Makes sure there is a history to drop; without one, the PieceInfo check further down would
  // pass without proving anything.
  ASSERT_NE(zztest::TempDir::read(in).find("diDAZZezevo_Update"), std::string::npos);
  ASSERT_EQ(zzpdf({"save", in, out, "--objstm", "--compact"}), 0);
  const std::string compacted = zztest::TempDir::read(out);
  EXPECT_EQ(wtest::qpdfCheck(compacted), "");
  auto doc = wtest::openBytes(compacted);
  ASSERT_TRUE(doc->isOk());
  // Objects inside object streams can only be located through a cross-reference stream, so
  // --objstm implies one.
  EXPECT_TRUE(doc->getXRef()->isXRefStream());
  EXPECT_EQ(infoBytes(compacted, "Title"), "with history");
  // The compaction drops the save history.
  Object cat, piece, entry;
  doc->getXRef()->fetch(1, 0, &cat)->dictLookup("PieceInfo", &piece);
  // Passes when the catalog, read as object 1, has no PieceInfo at all or has one without this
  // entry.
  EXPECT_TRUE(!piece.isDict() || piece.dictLookup("diDAZZezevo_Update", &entry)->isNull());
  // Never over the file it reads.
  std::string text;
  EXPECT_NE(zzpdf({"save", in, in, "--objstm", "--compact"}, &text), 0);
  EXPECT_NE(text.find("which is being read"), std::string::npos) << text;
  EXPECT_NE(zztest::TempDir::read(in).find("with history"), std::string::npos);
}

} // namespace
