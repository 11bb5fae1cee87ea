// A word's box as zzpdf text --words gives it, redacted by zzpdf redact on a
// few corpus files: that word leaves the page's text, its neighbours stay.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace {

struct Word {
  double x1, y1, x2, y2; // top-left origin, 72 dpi
  std::string text;
};

// Page 1's words as zzpdf text --words lists them.
std::vector<Word> wordsOf(const std::string &path) {
  std::string out;
  EXPECT_EQ(wtest::runProgram(ZZ_ZZPDF, {"text", path, "-f", "1", "-l", "1", "--words"}, &out), 0) << out;
  std::vector<Word> words;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Word w;
    char flags[16];
    double size;
    int used = 0;
    // The six fields count towards sscanf's result but %n does not, so used, still 0 if the match
    // stops early, is checked as well. The width 15 leaves room in flags for the terminator. The
    // space before %n skips the gap, so used is where the word's text starts.
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %15s %lf %n", &w.x1, &w.y1, &w.x2, &w.y2, flags, &size, &used) < 6 ||
        used == 0) {
      continue;
    }
    w.text = line.substr((size_t)used);
    words.push_back(w);
  }
  return words;
}

std::vector<std::string> texts(const std::vector<Word> &words) {
  std::vector<std::string> out;
  for (const Word &w : words) out.push_back(w.text);
  return out;
}

TEST(CorpusRedact, WordBoxTakesThatWordOnly) {
  const std::string dir = zztest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  const char *const files[] = {
      "002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
      "004-pdflatex-4-pages/pdflatex-4-pages.pdf",
      "011-google-doc-document/google-doc-document.pdf",
      "026-latex-multicolumn/multicolumn.pdf",
  };
  zztest::TempDir tmp;
  for (const char *name : files) {
    const std::string path = dir + "/" + name;
    SCOPED_TRACE(path);
    auto doc = wtest::openBytes(zztest::TempDir::read(path));
    if (!doc || !doc->isOk()) continue;
    // Text space runs down from the crop box's top left on unturned pages.
    Page *page = doc->getCatalog()->getPage(1);
    ASSERT_EQ(page->getRotate() % 360, 0);
    const PDFRectangle *crop = page->getCropBox();
    const std::vector<Word> before = wordsOf(path);
    // More than ten words keep the two picks below apart: 11 words give indexes 3 and 7.
    ASSERT_GT(before.size(), 10u);
    for (size_t at : {before.size() / 3, 2 * before.size() / 3}) {
      const Word &w = before[at];
      SCOPED_TRACE(w.text);
      char box[128];
      // Flips y, so the word's bottom edge w.y2 becomes the lower bound: with a crop box from 0,0
      // to 612,792, a word at x 72 to 100 and y 100 to 112 gives "72.00,680.00,100.00,692.00".
      std::snprintf(box, sizeof box, "%.2f,%.2f,%.2f,%.2f", crop->x1 + w.x1, crop->y2 - w.y2, crop->x1 + w.x2,
                    crop->y2 - w.y1);
      const std::string out = tmp.file("redacted.pdf");
      std::string said;
      ASSERT_EQ(wtest::runProgram(ZZ_ZZPDF, {"redact", path, "1", box, "-o", out}, &said), 0) << said;
      std::vector<std::string> want = texts(before);
      // Erased by position, not by text, so any other occurrence of the same word must still be
      // listed, and the order must hold.
      want.erase(want.begin() + (long)at);
      EXPECT_EQ(texts(wordsOf(out)), want);
      // Both rounds write to the same name; removing the file keeps the second from reading the
      // first one's output.
      std::remove(out.c_str());
    }
  }
}

} // namespace
