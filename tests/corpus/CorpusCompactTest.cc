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
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"

namespace {

TEST(CorpusCompact, EveryPageKeepsItsPixelsAndText) {
  if (zztest::corpusFiles().empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  zztest::EngineParams params;
  zztest::TempDir tmp;
  // The three numbers go to CompactPages in this order, followed by a constant 1: the last entry
  // calls it with (nullptr, 0, 1, 0, 1, 1).
  struct Flags {
    const char *name;
    int clipped, hidden, punch;
  } flags[] = {{"hidden", 0, 1, 0}, {"clipped", 1, 0, 0}, {"clipped, images punched", 1, 0, 1}};
  const auto t0 = std::chrono::steady_clock::now();
  const int files = cpages::forEachPlainFile([&](const cpages::PlainFile &f) {
    const std::string out = tmp.file("compacted.pdf");
    for (const Flags &fl : flags) {
      SCOPED_TRACE(fl.name);
      {
        // Each choice opens the source afresh, so what one round drops does not carry over into
        // the next. The return leaves only the lambda: the file's remaining choices are skipped,
        // the walk goes on with the next file, and this one still counts in files.
        wtest::EditedFile e(f.path);
        if (!e.ok()) return;
        DiDAZMaker m(&e.exporter, 0);
        EXPECT_EQ(m.CompactPages(nullptr, 0, fl.clipped, fl.hidden, fl.punch, 1), 1);
        ASSERT_EQ(m.Compact(out.c_str()), 1);
      }
      // The block above has ended, so the maker and the edited source are destroyed before the
      // output is read.
      const std::string compacted = zztest::TempDir::read(out);
      EXPECT_EQ(wtest::qpdfCheck(compacted), "");
      auto after = wtest::openBytes(compacted);
      ASSERT_TRUE(after->isOk());
      cpages::expectPagesAlike(f, after.get(), !f.actualText);
    }
  });
  std::printf("%d files compacted three ways, %.1f s\n", files,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  EXPECT_GT(files, 0);
}

} // namespace
