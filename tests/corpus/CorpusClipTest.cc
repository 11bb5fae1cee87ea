// Every page of the corpus clipped to its own crop box with removal: the
// rewritten page draws what the original drew, keeps its text where no
// /ActualText replaces it, and the file passes qpdf's check.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "CorpusPages.h"
#include "EngineParams.h"
#include "Geometry/TFRect.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "maker/DiDAZMaker.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

TEST(CorpusClip, EveryPageKeepsItsPixelsAndText) {
  if (zztest::corpusFiles().empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  zztest::EngineParams params;
  zztest::TempDir tmp;
  const auto t0 = std::chrono::steady_clock::now();
  int pages = 0;
  cpages::forEachPlainFile([&](const cpages::PlainFile &f) {
    const std::string out = tmp.file("clipped.pdf");
    {
      wtest::EditedFile e(f.path);
      if (!e.ok()) return;
      DiDAZMaker m(&e.exporter, 0);
      for (int i = 1; i <= e.doc->getNumPages(); ++i) {
        const PDFRectangle *c = e.doc->getCatalog()->getPage(i)->getCropBox();
        CPDFRect box{c->x1, c->y1, c->x2, c->y2};
        GList boxes;
        boxes.append(&box);
        EXPECT_EQ(m.ClipPageWithBoxes(i, &boxes, 0, 1), 1) << "page " << i;
      }
      ASSERT_EQ(e.exporter.SaveIncremental(out.c_str(), 0), 1);
    }
    const std::string saved = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(saved), "");
    auto after = wtest::openBytes(saved);
    ASSERT_TRUE(after->isOk());
    pages += cpages::expectPagesAlike(f, after.get(), !f.actualText);
  });
  std::printf("%d pages clipped, %.1f s\n", pages,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  EXPECT_GT(pages, 0);
}

} // namespace
