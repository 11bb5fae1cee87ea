// Runs every real-world PDF of the corpus through what the engine can do.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace {

// Generous: a file of the corpus opens in well under a second.
constexpr double maxSecondsPerFile = 30.0;
const char *const corpusUserPassword = "openpassword";

// Files whose listed page count cannot be read from their bytes: they must
// then fail cleanly (or, should a later fallback find them, give the count).
struct Unreadable {
  const char *pathPart;
  const char *why;
};
const Unreadable unreadableFiles[] = {
    {"017-unreadable-meta-data/", "its cross-reference /Prev and its page tree lie in a zeroed 1 MB region"},
};

const char *unreadableReason(const std::string &path) {
  for (const Unreadable &u : unreadableFiles) {
    if (path.find(u.pathPart) != std::string::npos) return u.why;
  }
  return nullptr;
}

TEST(Corpus, FilesAreListed) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  int present = 0;
  for (const auto &f : files) present += f.present;
  EXPECT_GT(present, 0);
}

TEST(Corpus, EveryFileOpensWithItsPageCount) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  int opened = 0;
  for (const auto &f : files) {
    if (!f.present) continue;
    SCOPED_TRACE(f.path);
    zztest::ErrorCapture ec;
    GString userPw(corpusUserPassword);
    auto t0 = std::chrono::steady_clock::now();
    PDFDoc doc(new GString(f.path.c_str()), nullptr, f.encrypted ? &userPw : nullptr);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, maxSecondsPerFile);
    if (const char *why = unreadableReason(f.path)) {
      if (!doc.isOk()) {
        std::printf("%s fails to open as expected: %s\n", f.path.c_str(), why);
        EXPECT_NE(doc.getErrorCode(), 0);
        continue;
      }
    }
    EXPECT_TRUE(doc.isOk()) << "error code " << doc.getErrorCode();
    EXPECT_EQ(doc.getNumPages(), f.pages);
    opened += doc.isOk();
  }
  EXPECT_GT(opened, 0);
}

} // namespace
