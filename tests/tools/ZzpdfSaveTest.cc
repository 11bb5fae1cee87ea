// zzpdf save run as a program: its options reach the writer, and an
// encryption change without the owner password fails with a message, a
// non-zero exit and no file.
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "ObjectGraph.h"
#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace {

using zztest::PdfBuilder;

// One page whose content stream is stored uncompressed, so its text can be searched for in the
// file's raw bytes. Nothing refers to object 5, which lets a test see whether a save carries
// unreachable objects along.
std::string sourceDocument() {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>", 3);
  b.addStream("", "BT /F1 12 Tf (zzpdf save) Tj ET 0 0 m 100 100 l S", 4);
  b.addObject("<</Unreached true>>", 5);
  return b.finishClassic("/Root 1 0 R");
}

// Puts the command name in front, so callers here give only what follows "save". Tests that run
// other commands call wtest::runProgram directly.
int zzpdf(const std::vector<std::string> &args, std::string *out = nullptr) {
  std::vector<std::string> all{"save"};
  all.insert(all.end(), args.begin(), args.end());
  return wtest::runProgram(ZZPDF_PATH, all, out);
}

// TempDir::read answers "<missing>" for a file that is not there, so no separate stat is needed.
bool exists(const std::string &path) { return zztest::TempDir::read(path) != "<missing>"; }

// A set, because directory_iterator gives the entries in no fixed order. Comparing the whole set
// also catches a temporary file left beside the expected ones.
std::set<std::string> namesIn(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Saves one source twice, without options and with all the packing ones, and compares each result
// with the source as a graph of objects, since the bytes are bound to differ.
TEST(ZzpdfSave, OptionsReachTheWriter) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", sourceDocument());
  auto src = wtest::openBytes(sourceDocument());
  const std::string plain = dir.path("plain.pdf"), packed = dir.path("packed.pdf");
  ASSERT_EQ(zzpdf({in, plain}), 0);
  ASSERT_EQ(zzpdf({in, packed, "--objstm", "--compact", "--compress"}), 0);
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(plain)), "");
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(packed)), "");
  auto a = wtest::openBytes(zztest::TempDir::read(plain));
  auto b = wtest::openBytes(zztest::TempDir::read(packed));
  EXPECT_EQ(zztest::compareObjectGraphs(src.get(), a.get()), "");
  zztest::GraphCompareOptions recompressed;
  // --compress changes the stored bytes of the content stream, so the strict comparison used for
  // the plain file would fail on the packed one.
  recompressed.allowRecompressed = true;
  EXPECT_EQ(zztest::compareObjectGraphs(src.get(), b.get(), recompressed), "");
  EXPECT_FALSE(a->getXRef()->isXRefStream());
  // Entries of a classic table can only give byte offsets, so a file with objects inside object
  // streams needs a cross-reference stream.
  EXPECT_TRUE(b->getXRef()->isXRefStream());
  const std::string packedBytes = zztest::TempDir::read(packed);
  EXPECT_NE(packedBytes.find("/Type/ObjStm"), std::string::npos);
  EXPECT_EQ(packedBytes.find("Unreached"), std::string::npos);
  EXPECT_EQ(packedBytes.find("zzpdf save"), std::string::npos); // the content is compressed now
}

// Takes the document through encryption, a save that keeps it and a save that removes it. The
// graph is compared after the first and the last step, so strings and streams must come back
// unchanged from both.
TEST(ZzpdfSave, NewPasswordsAtEachRevisionAndBack) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", sourceDocument());
  auto src = wtest::openBytes(sourceDocument());
  // These are the revisions that --encrypt accepts here; 7 is a usage error in
  // RefusedChangesLeaveNoFile.
  for (int r = 2; r <= 6; ++r) {
    SCOPED_TRACE(r);
    const std::string enc = dir.path("enc" + std::to_string(r) + ".pdf");
    ASSERT_EQ(zzpdf({in, enc, "--encrypt", std::to_string(r), "--owner", "O pw", "--user", "U pw"}), 0);
    const std::string bytes = zztest::TempDir::read(enc);
    // Each password must open the file by itself. Both contain a space, so they also show that an
    // argument reaches the program whole.
    EXPECT_EQ(wtest::qpdfCheck(bytes, "U pw"), "");
    EXPECT_EQ(wtest::qpdfCheck(bytes, "O pw"), "");
    auto doc = wtest::openBytes(bytes, "U pw");
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(zztest::compareObjectGraphs(src.get(), doc.get()), "");

    // Kept without new passwords, removed with the owner password.
    const std::string kept = dir.path("kept" + std::to_string(r) + ".pdf");
    // The user password is enough as long as the encryption stays as it is; only changing or
    // removing it asks for the owner's. The kept file must still open with the same user password.
    ASSERT_EQ(zzpdf({enc, kept, "-p", "U pw", "--objstm"}), 0);
    auto keptDoc = wtest::openBytes(zztest::TempDir::read(kept), "U pw");
    ASSERT_TRUE(keptDoc->isOk());
    EXPECT_TRUE(keptDoc->getXRef()->isEncrypted());
    const std::string clear = dir.path("clear" + std::to_string(r) + ".pdf");
    ASSERT_EQ(zzpdf({enc, clear, "-p", "O pw", "--decrypt"}), 0);
    // Opened without a password, which works only if the encryption is really gone.
    auto clearDoc = wtest::openBytes(zztest::TempDir::read(clear));
    ASSERT_TRUE(clearDoc->isOk());
    EXPECT_FALSE(clearDoc->getXRef()->isEncrypted());
    EXPECT_EQ(zztest::compareObjectGraphs(src.get(), clearDoc.get()), "");
  }
}

// Each refusal must exit with an error, print its message and leave nothing at OUT.
TEST(ZzpdfSave, RefusedChangesLeaveNoFile) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", sourceDocument());
  const std::string enc = dir.path("enc.pdf");
  ASSERT_EQ(zzpdf({in, enc, "--encrypt", "4", "--owner", "O pw", "--user", "U pw"}), 0);

  // The second argument is an empty slot for OUT, filled in by the loop. An empty message is found
  // in any text, so the last case checks just the exit code and the absent file.
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{enc, "", "-p", "U pw", "--encrypt", "3", "--owner", "a", "--user", "b"}, "owner password"},
      {{enc, "", "-p", "U pw", "--decrypt"}, "owner password"},
      {{enc, "", "-p", "wrong"}, "wrong or missing password"},
      {{in, "", "--encrypt", "2", "--owner", "a", "--user", "b", "--perms", "1000"}, "cannot be written at revision 2"},
      {{in, "", "--encrypt", "7", "--owner", "a", "--user", "b"}, "usage"},
      {{in, "", "--encrypt", "4", "--owner", "a"}, "usage"},
      {{in, "", "--encrypt", "4", "--owner", "a", "--user", "b", "--decrypt"}, "usage"},
      {{"/nonexistent-dir/in.pdf", ""}, ""},
  };
  int i = 0;
  // Copied by value, because the table is const and the slot is filled in the copy.
  for (Case c : cases) {
    // A name of its own for each case, so a file wrongly written by one cannot be taken for the
    // output of another.
    const std::string out = dir.path("refused" + std::to_string(i++) + ".pdf");
    c.args[1] = out;
    std::string text;
    EXPECT_NE(zzpdf(c.args, &text), 0) << c.args[2];
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_FALSE(exists(out)) << "a refused save wrote " << out;
  }
}

// The refusal has to go by the file itself: of the four targets only the first is spelled like the
// input, while the others reach it by a longer path, a symbolic link and a hard link.
TEST(ZzpdfSave, TheFileBeingReadIsNeverTheTarget) {
  zztest::TempDir dir;
  const std::string original = sourceDocument();
  const std::string in = dir.write("in.pdf", original);
  const std::string soft = dir.path("soft.pdf"), hard = dir.path("hard.pdf");
  ASSERT_EQ(symlink(in.c_str(), soft.c_str()), 0);
  ASSERT_EQ(link(in.c_str(), hard.c_str()), 0);
  // The empty list is a save without options. Four targets in three modes make twelve runs, and
  // the source is checked after each.
  const std::vector<std::string> modes[] = {{}, {"--objstm", "--compact"}, {"--compress"}};
  for (const std::string &target : {in, dir.path() + "/./in.pdf", soft, hard}) {
    for (const auto &mode : modes) {
      SCOPED_TRACE(target + (mode.empty() ? "" : " " + mode[0]));
      std::vector<std::string> args{in, target};
      args.insert(args.end(), mode.begin(), mode.end());
      std::string text;
      EXPECT_EQ(zzpdf(args, &text), 1) << text;
      EXPECT_NE(text.find("which is being read"), std::string::npos) << text;
      EXPECT_EQ(zztest::TempDir::read(in), original);
      struct stat st;
      // lstat looks at the link itself; stat would follow it and could not tell whether the link
      // had been replaced by a plain file.
      ASSERT_EQ(lstat(soft.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
  // Checked once after all the runs: a temporary file left by any of them would show up here.
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.pdf", "soft.pdf", "hard.pdf"}));
  // Read through a link, the file it names is the source as well.
  std::string text;
  EXPECT_EQ(zzpdf({soft, in}, &text), 1) << text;
  EXPECT_EQ(zztest::TempDir::read(in), original);
}

// Runs each command twice with the same arguments, first with too little room and then with
// enough, so the failure can only come from the limit.
TEST(ZzpdfSave, AFailedSaveKeepsTheFileAtTheTarget) {
  const std::string earlier = "an earlier file at the target";
  struct Case {
    const char *name;
    std::vector<std::string> args; // IN and OUT are filled in
  };
  // The empty strings are the slots: IN is at index 1 in each case, OUT at index 2 for save but
  // last for set-info.
  const Case cases[] = {
      {"save", {"save", "", ""}},
      {"save --objstm --compact", {"save", "", "", "--objstm", "--compact"}},
      {"save --encrypt", {"save", "", "", "--encrypt", "4", "--owner", "o", "--user", "u"}},
      {"set-info -o", {"set-info", "", "Title", "x", "-o", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::TempDir dir;
    const std::string original = sourceDocument();
    const std::string in = dir.write("in.pdf", original), out = dir.write("out.pdf", earlier);
    std::vector<std::string> args = c.args;
    args[1] = in;
    (args[0] == "save" ? args[2] : args.back()) = out;
    std::string text;
    int code;
    {
      // Room for the earlier file, not for the new one.
      wtest::FileSizeLimit limit(200);
      code = wtest::runProgram(ZZPDF_PATH, args, &text);
    }
    EXPECT_EQ(code, 1) << text;
    // The target must hold the earlier bytes in full, neither cut short nor partly overwritten,
    // and the directory no half-written file.
    EXPECT_EQ(zztest::TempDir::read(out), earlier);
    EXPECT_EQ(zztest::TempDir::read(in), original);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.pdf", "out.pdf"}));
    // The same command with room replaces the earlier file.
    ASSERT_EQ(wtest::runProgram(ZZPDF_PATH, args, &text), 0) << text;
    // Only the encrypting case is a save with more than 5 arguments: it has 9, the --objstm
    // --compact one exactly 5. Its output therefore needs the user password "u", the others none.
    EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out), args[0] == "save" && args.size() > 5 ? "u" : ""), "");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.pdf", "out.pdf"}));
  }
}

// Without -p the empty password is tried: a document whose user password
// is empty opens for every command; one with a user password is refused.
TEST(Zzpdf, EmptyUserPasswordNeedsNoOption) {
  zztest::TempDir dir;
  for (int r = 2; r <= 6; ++r) {
    SCOPED_TRACE(r);
    // The file is encrypted like the locked one and has an owner password too; just the user
    // password is empty.
    const std::string open =
        dir.write("open" + std::to_string(r) + ".pdf", wtest::encryptedCopy(sourceDocument(), r, "owner pw", ""));
    const std::string locked = dir.write("locked" + std::to_string(r) + ".pdf",
                                         wtest::encryptedCopy(sourceDocument(), r, "owner pw", "user pw"));
    const std::string out = dir.path("out" + std::to_string(r) + ".pdf");
    struct Case {
      std::vector<std::string> args;
      const char *printed;
    };
    // The order matters: set-info has no -o and changes the open file in place, so it comes after
    // the commands that read it as it was made. An empty printed text asks for success alone.
    const Case cases[] = {
        {{"info", open}, "encrypted: yes"},
        {{"show", open, "4", "--decoded"}, "(zzpdf save) Tj"},
        {{"save", open, out}, ""},
        {{"set-info", open, "Title", "no password"}, ""},
    };
    for (const Case &c : cases) {
      std::string text;
      EXPECT_EQ(wtest::runProgram(ZZPDF_PATH, c.args, &text), 0) << c.args[0] << ": " << text;
      EXPECT_NE(text.find(c.printed), std::string::npos) << text;
    }
    // The copy must still open without a password, and so must the file that set-info updated
    // under its existing encryption.
    EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "");
    EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(open)), "");
    std::string text;
    EXPECT_NE(wtest::runProgram(ZZPDF_PATH, {"info", locked}, &text), 0);
    EXPECT_NE(text.find("wrong or missing password"), std::string::npos) << text;
  }
}

} // namespace
