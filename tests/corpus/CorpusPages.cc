#include "CorpusPages.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "ErrorCapture.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"
#include "textout/TextPDF.h"
#include "textout/TextWord.h"
#include "util/GList.h"

namespace cpages {

std::unique_ptr<RasterBitmap> draw(PDFDoc *doc, int n) {
  unsigned char white[3] = {255, 255, 255};
  RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
  dev.startDoc(doc->getXRef());
  doc->getCatalog()->getPage(n)->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  return std::unique_ptr<RasterBitmap>(dev.takeBitmap());
}

double badFraction(RasterBitmap *a, RasterBitmap *b) {
  if (a->getWidth() != b->getWidth() || a->getHeight() != b->getHeight()) return 1;
  long bad = 0;
  for (int y = 0; y < a->getHeight(); ++y) {
    for (int x = 0; x < a->getWidth(); ++x) {
      unsigned char p[4], q[4];
      a->getPixel(x, y, p);
      b->getPixel(x, y, q);
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - q[c]) > badDifference) {
          ++bad;
          break;
        }
      }
    }
  }
  return (double)bad / ((double)a->getWidth() * a->getHeight());
}

std::string words(PDFDoc *doc, int n) {
  CTextPDF text(doc);
  std::string out;
  CTextPageCacheEntry *e = text.LockTextInPage(n, true, true, true);
  for (int i = 0; e && e->words && i < e->words->getLength(); ++i) {
    TextWord *w = e->words->get(i);
    for (int k = 0; k < w->getLength(); ++k) out += std::to_string(w->getChar(k)) + ",";
    out += " ";
  }
  text.UnlockTextInPage(n, e);
  return out;
}

int expectPagesAlike(PDFDoc *before, PDFDoc *after, bool sameWords) {
  EXPECT_EQ(after->getNumPages(), before->getNumPages());
  int pages = 0;
  for (int i = 1; i <= before->getNumPages() && i <= after->getNumPages(); ++i) {
    auto a = draw(before, i), b = draw(after, i);
    EXPECT_LE(badFraction(a.get(), b.get()), maxBadFraction) << "page " << i;
    if (sameWords) EXPECT_EQ(words(after, i), words(before, i)) << "page " << i;
    ++pages;
  }
  return pages;
}

int forEachPlainFile(const std::function<void(const PlainFile &)> &fn) {
  zztest::TempDir tmp;
  int n = 0;
  for (const auto &f : zztest::corpusFiles()) {
    if (!f.present || f.encrypted) continue;
    SCOPED_TRACE(f.path);
    zztest::ErrorCapture ec;
    const std::string bytes = zztest::TempDir::read(f.path);
    auto doc = wtest::openBytes(bytes);
    if (!doc->isOk()) continue;
    fn(PlainFile{tmp.write("in.pdf", bytes), doc.get(), bytes.find("ActualText") != std::string::npos});
    ++n;
  }
  return n;
}

} // namespace cpages
