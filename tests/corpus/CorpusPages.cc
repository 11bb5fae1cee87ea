/*
 * Compares the pages of a rewritten document with those of its source, by pixels and by words.
 * forEachPlainFile opens each usable corpus file and passes it to the test with a SourcePages
 * cache; the test makes its rewrite and gives the result to expectPagesAlike, which draws each
 * page and measures it against the cache. The cache fills on first use, so several rewrites of one
 * file cost one drawing of its source.
 */
#include "CorpusPages.h"

#include <cstdlib>
#include <cstring>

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

std::unique_ptr<RasterBitmap> draw(PDFDoc *doc, int n) { return PageDrawer(doc).take(n); }

PageDrawer::PageDrawer(PDFDoc *docA) : doc(docA) {
  unsigned char white[3] = {255, 255, 255};
  dev = std::make_unique<RasterOutputDev>(RGB8, 1, 0, white, 1, 1);
  dev->startDoc(doc->getXRef());
}

PageDrawer::~PageDrawer() = default;

RasterBitmap *PageDrawer::draw(int n) {
  doc->getCatalog()->getPage(n)->display(dev.get(), 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
  return dev->getBitmap();
}

// Unlike draw, this hands the bitmap over to the caller, so drawing later pages cannot overwrite
// it.
std::unique_ptr<RasterBitmap> PageDrawer::take(int n) {
  draw(n);
  return std::unique_ptr<RasterBitmap>(dev->takeBitmap());
}

double badFraction(RasterBitmap *a, RasterBitmap *b) {
  // Besides counting as a full mismatch, a size change must return here because the loops below
  // read b's rows with a's width and height.
  if (a->getWidth() != b->getWidth() || a->getHeight() != b->getHeight()) return 1;
  EXPECT_EQ(a->getMode(), RGB8);
  EXPECT_EQ(b->getMode(), RGB8);
  long bad = 0;
  for (int y = 0; y < a->getHeight(); ++y) {
    const unsigned char *p = a->row(y), *q = b->row(y);
    // Most rows are equal; test code runs unoptimised, so skip them whole.
    if (std::memcmp(p, q, 3 * (size_t)a->getWidth()) == 0) continue;
    for (int x = 0; x < 3 * a->getWidth(); x += 3) {
      if (std::abs(p[x] - q[x]) > badDifference || std::abs(p[x + 1] - q[x + 1]) > badDifference ||
          std::abs(p[x + 2] - q[x + 2]) > badDifference)
        ++bad;
    }
  }
  // A 612 by 792 page has 484704 pixels, so a maxBadFraction of 0.002 lets 969 of them differ.
  return (double)bad / ((double)a->getWidth() * a->getHeight());
}

std::string words(PDFDoc *doc, int n) {
  CTextPDF text(doc);
  std::string out;
  CTextPageCacheEntry *e = text.LockTextInPage(n, true, true, true);
  for (int i = 0; e && e->words && i < e->words->getLength(); ++i) {
    TextWord *w = e->words->get(i);
    // The comma after each code keeps neighbours apart: "Hi" becomes "72,105," and 1,23 cannot be
    // taken for 12,3.
    for (int k = 0; k < w->getLength(); ++k) out += std::to_string(w->getChar(k)) + ",";
    out += " ";
  }
  text.UnlockTextInPage(n, e);
  return out;
}

SourcePages::SourcePages(PDFDoc *docA) : doc(docA), drawer(docA) {
  drawn.resize(doc->getNumPages() + 1);
  read.resize(doc->getNumPages() + 1);
}

SourcePages::~SourcePages() = default;

RasterBitmap *SourcePages::page(int n) {
  if (!drawn[n]) drawn[n] = drawer.take(n);
  return drawn[n].get();
}

const std::string &SourcePages::wordsOf(int n) {
  // The pointer tells a page not yet read from one without words, whose string is empty.
  if (!read[n]) read[n] = std::make_unique<std::string>(words(doc, n));
  return *read[n];
}

int expectPagesAlike(const PlainFile &before, PDFDoc *after, bool sameWords) {
  const int count = before.doc->getNumPages();
  EXPECT_EQ(after->getNumPages(), count);
  int pages = 0;
  PageDrawer drawer(after);
  for (int i = 1; i <= count && i <= after->getNumPages(); ++i) {
    // b belongs to this drawer and the source page to the cache, so both bitmaps are valid at
    // once.
    RasterBitmap *b = drawer.draw(i);
    EXPECT_LE(badFraction(before.source->page(i), b), maxBadFraction) << "page " << i;
    if (sameWords) EXPECT_EQ(words(after, i), before.source->wordsOf(i)) << "page " << i;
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
    SourcePages source(doc.get());
    // The copy has the same name for every file, and doc and source die with this iteration, so fn
    // must not keep what PlainFile points to.
    fn(PlainFile{tmp.write("in.pdf", bytes), doc.get(), bytes.find("ActualText") != std::string::npos, &source});
    ++n;
  }
  return n;
}

} // namespace cpages
