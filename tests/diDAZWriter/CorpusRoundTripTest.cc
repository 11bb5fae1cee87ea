// Every file of the real-world corpus rewritten plain, with object streams
// and compaction, and with new passwords at each revision: qpdf accepts
// each result, and it reopens here with the same pages and object graph,
// every real number and every stream's decoded bytes as in the source.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "ErrorCapture.h"
#include "ObjectGraph.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDEncrypt.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

// Opens each corpus file once as the reference, then for every row of the mode table writes a
// freshly opened copy to memory and compares the result with that reference. EveryMode sets the
// writer's options, runs qpdf on the bytes and reopens them with whichever password applies by
// then. Each corpus file is a test of its own, named by testName(). Listed but absent files, a
// missing qpdf and sources that do not open are skipped, not failed.
const char *const corpusUserPassword = "openpassword";
const char *const newOwner = "corpus owner";
const char *const newUser = "corpus user";

struct Mode {
  const char *name;
  bool objStreams;
  int revision; // 0: the source's own encryption, if any
};

// objStreams switches the xref stream, object stream and compact options together, so R6 is the
// row that encrypts with all three off.
const Mode modes[] = {
    {"plain", false, 0}, {"objstm+compact", true, 0},
    {"R2", true, 2},     {"R3", true, 3},
    {"R4", true, 4},     {"R5", true, 5},
    {"R6", false, 6},
};

std::unique_ptr<PDFDoc> openFile(const std::string &path, const char *password) {
  // The password is offered as both owner and user password; without one, null is passed and not
  // an empty string.
  GString pw(password ? password : "");
  return std::make_unique<PDFDoc>(new GString(path.c_str()), password ? &pw : nullptr, password ? &pw : nullptr);
}

// With an empty corpus list the parameterized suite has no tests to run, so this plain test makes
// the absence show up as a skip.
TEST(CorpusRoundTrip, CorpusAndQpdfArePresent) {
  if (zztest::corpusFiles().empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  if (!wtest::haveQpdf()) GTEST_SKIP() << "qpdf is not installed";
}

class CorpusRoundTrip : public ::testing::TestWithParam<zztest::CorpusFile> {};

TEST_P(CorpusRoundTrip, EveryMode) {
  const zztest::CorpusFile &f = GetParam();
  if (!f.present) GTEST_SKIP() << f.path << " is listed but absent";
  if (!wtest::haveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  zztest::ErrorCapture quiet;
  const char *srcPassword = f.encrypted ? corpusUserPassword : nullptr;
  auto src = openFile(f.path, srcPassword);
  // Files the reader cannot open are the corpus test's business.
  if (!src->isOk()) GTEST_SKIP() << f.path << " does not open (code " << src->getErrorCode() << ")";
  // Stays 1 for an unencrypted source, where getEncryption is not called, so the modes with new
  // passwords run there too.
  int ownerOk = 1;
  unsigned char key[32];
  if (src->getXRef()->isEncrypted())
    src->getXRef()->getEncryption(key, sizeof key, nullptr, nullptr, &ownerOk, nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::string done;
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.name);
    if (m.revision && !ownerOk) continue; // new passwords need the owner's
    XDiDAZWriter w;
    // Each mode gets its own document, so nothing one writer does to it can reach the next mode or
    // src.
    ASSERT_EQ(w.AttachPDFDoc(openFile(f.path, srcPassword).release()), 0);
    w.SetCleanOption(1);
    w.SetXRefStreamOption(m.objStreams);
    w.SetObjStreamOption(m.objStreams);
    w.SetCompactOption(m.objStreams);
    const char *password = srcPassword;
    if (m.revision) {
      ASSERT_EQ(w.SetPasswd(m.revision == 2   ? 40
                            : m.revision <= 4 ? 128
                                              : 256,
                            (unsigned)-3904, newOwner, newUser, m.revision, true, nullptr),
                0);
      ASSERT_EQ(w.GetEncrypter()->GetRevision(), m.revision);
      // The output is checked and reopened with the new user password, no longer with the
      // source's.
      password = newUser;
    }
    std::string out;
    ASSERT_EQ(wtest::writeToBytes(w, &out), 0);
    EXPECT_EQ(wtest::qpdfCheck(out, password ? password : ""), "");
    auto back = wtest::openBytes(out, password);
    ASSERT_TRUE(back->isOk());
    // A password is set either because the source was encrypted and mode 0 keeps that, or because
    // the mode set new ones; in both cases the output must be encrypted.
    EXPECT_EQ(back->getXRef()->isEncrypted(), password != nullptr);
    EXPECT_EQ(back->getNumPages(), src->getNumPages());
    EXPECT_EQ(back->getNumPages(), f.pages);
    // Every real the same double, every stream's decoded bytes the same.
    zztest::GraphCompareOptions exact;
    exact.decodeImages = true;
    EXPECT_EQ(zztest::compareObjectGraphs(src.get(), back.get(), exact), "");
    done += std::string(done.empty() ? "" : ", ") + m.name;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("round trip: %s: %s (%.2f s)\n", f.path.substr(f.path.rfind('/') + 1).c_str(), done.c_str(), secs);
}

std::string testName(const ::testing::TestParamInfo<zztest::CorpusFile> &info) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is used.
  std::string name = info.param.path.substr(info.param.path.rfind('/') + 1);
  for (char &c : name) {
    if (!isalnum((unsigned char)c)) c = '_';
  }
  // gtest wants unique names of letters, digits and underscores. The index keeps them apart when
  // two files map to the same text, as a-b.pdf and a_b.pdf do.
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, ::testing::ValuesIn(zztest::corpusFiles()), testName);
// Lets the run pass when the corpus list is empty, which gtest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusRoundTrip);

} // namespace
