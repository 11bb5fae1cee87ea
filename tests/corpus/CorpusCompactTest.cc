// Every corpus file compacted with each choice of what to drop: the file
// passes qpdf's check and every page draws and reads as its source did.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "CorpusPages.h"
#include "EngineParams.h"
#include "ErrorCapture.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"

namespace {

TEST(CorpusCompact, EveryPageKeepsItsPixelsAndText) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  zztest::EngineParams params;
  zztest::TempDir tmp;
  struct Flags {
    const char *name;
    int clipped, hidden, punch;
  } flags[] = {{"hidden", 0, 1, 0}, {"clipped", 1, 0, 0}, {"clipped, images punched", 1, 0, 1}};
  const auto t0 = std::chrono::steady_clock::now();
  int filesDone = 0;
  for (const auto &f : files) {
    if (!f.present || f.encrypted) continue;
    SCOPED_TRACE(f.path);
    zztest::ErrorCapture ec;
    const std::string bytes = zztest::TempDir::read(f.path);
    const bool actualText = bytes.find("ActualText") != std::string::npos;
    auto before = wtest::openBytes(bytes);
    if (!before->isOk()) continue;
    const std::string in = tmp.write("in.pdf", bytes), out = tmp.file("compacted.pdf");
    for (const Flags &fl : flags) {
      SCOPED_TRACE(fl.name);
      {
        wtest::EditedFile e(in);
        if (!e.ok()) continue;
        DiDAZMaker m(&e.exporter, 0);
        EXPECT_EQ(m.CompactPages(nullptr, 0, fl.clipped, fl.hidden, fl.punch, 1), 1);
        ASSERT_EQ(m.Compact(out.c_str()), 1);
      }
      const std::string compacted = zztest::TempDir::read(out);
      EXPECT_EQ(wtest::qpdfCheck(compacted), "");
      auto after = wtest::openBytes(compacted);
      ASSERT_TRUE(after->isOk());
      cpages::expectPagesAlike(before.get(), after.get(), !actualText);
    }
    ++filesDone;
  }
  std::printf("%d files compacted three ways, %.1f s\n", filesDone,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  EXPECT_GT(filesDone, 0);
}

} // namespace
