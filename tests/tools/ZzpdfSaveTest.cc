// zzpdf save run as a program: its options reach the writer, and an
// encryption change without the owner password fails with a message, a
// non-zero exit and no file.
#include <string>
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

std::string sourceDocument() {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>", 3);
  b.addStream("", "BT /F1 12 Tf (zzpdf save) Tj ET 0 0 m 100 100 l S", 4);
  b.addObject("<</Unreached true>>", 5);
  return b.finishClassic("/Root 1 0 R");
}

int zzpdf(const std::vector<std::string> &args, std::string *out = nullptr) {
  std::vector<std::string> all{"save"};
  all.insert(all.end(), args.begin(), args.end());
  return wtest::runProgram(ZZPDF_PATH, all, out);
}

bool exists(const std::string &path) { return zztest::TempDir::read(path) != "<missing>"; }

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
  recompressed.allowRecompressed = true;
  EXPECT_EQ(zztest::compareObjectGraphs(src.get(), b.get(), recompressed), "");
  EXPECT_FALSE(a->getXRef()->isXRefStream());
  EXPECT_TRUE(b->getXRef()->isXRefStream());
  const std::string packedBytes = zztest::TempDir::read(packed);
  EXPECT_NE(packedBytes.find("/Type/ObjStm"), std::string::npos);
  EXPECT_EQ(packedBytes.find("Unreached"), std::string::npos);
  EXPECT_EQ(packedBytes.find("zzpdf save"), std::string::npos); // the content is compressed now
}

TEST(ZzpdfSave, NewPasswordsAtEachRevisionAndBack) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", sourceDocument());
  auto src = wtest::openBytes(sourceDocument());
  for (int r = 2; r <= 6; ++r) {
    SCOPED_TRACE(r);
    const std::string enc = dir.path("enc" + std::to_string(r) + ".pdf");
    ASSERT_EQ(zzpdf({in, enc, "--encrypt", std::to_string(r), "--owner", "O pw", "--user", "U pw"}), 0);
    const std::string bytes = zztest::TempDir::read(enc);
    EXPECT_EQ(wtest::qpdfCheck(bytes, "U pw"), "");
    EXPECT_EQ(wtest::qpdfCheck(bytes, "O pw"), "");
    auto doc = wtest::openBytes(bytes, "U pw");
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(zztest::compareObjectGraphs(src.get(), doc.get()), "");

    // Kept without new passwords, removed with the owner password.
    const std::string kept = dir.path("kept" + std::to_string(r) + ".pdf");
    ASSERT_EQ(zzpdf({enc, kept, "-p", "U pw", "--objstm"}), 0);
    auto keptDoc = wtest::openBytes(zztest::TempDir::read(kept), "U pw");
    ASSERT_TRUE(keptDoc->isOk());
    EXPECT_TRUE(keptDoc->getXRef()->isEncrypted());
    const std::string clear = dir.path("clear" + std::to_string(r) + ".pdf");
    ASSERT_EQ(zzpdf({enc, clear, "-p", "O pw", "--decrypt"}), 0);
    auto clearDoc = wtest::openBytes(zztest::TempDir::read(clear));
    ASSERT_TRUE(clearDoc->isOk());
    EXPECT_FALSE(clearDoc->getXRef()->isEncrypted());
    EXPECT_EQ(zztest::compareObjectGraphs(src.get(), clearDoc.get()), "");
  }
}

TEST(ZzpdfSave, RefusedChangesLeaveNoFile) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", sourceDocument());
  const std::string enc = dir.path("enc.pdf");
  ASSERT_EQ(zzpdf({in, enc, "--encrypt", "4", "--owner", "O pw", "--user", "U pw"}), 0);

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
  for (Case c : cases) {
    const std::string out = dir.path("refused" + std::to_string(i++) + ".pdf");
    c.args[1] = out;
    std::string text;
    EXPECT_NE(zzpdf(c.args, &text), 0) << c.args[2];
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_FALSE(exists(out)) << "a refused save wrote " << out;
  }
}

} // namespace
