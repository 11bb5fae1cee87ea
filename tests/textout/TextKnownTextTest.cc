// Known text: pages laid out by the test helpers and pages typeset by
// pdflatex from committed sources (tests/data/text, made by its make.sh)
// come back with their words (word-level F1) and in reading order.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GString.h"

using namespace texttest;
using zztest::EngineParams;

namespace {

// Thresholds fixed from the first measurements (F1 1.0 and order 1.0 on
// both typeset pages), with room for layout changes that move a word.
constexpr double minF1 = 0.98;
constexpr double minOrder = 0.97;

// Words without the punctuation around them.
std::vector<std::string> normalised(const std::vector<std::string> &words) {
  std::vector<std::string> out;
  for (std::string w : words) {
    while (!w.empty() && std::string(".,;:").find(w.back()) != std::string::npos) w.pop_back();
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

// Longest common subsequence over the expected length: 1 when every
// expected word comes back in its order.
double orderScore(const std::vector<std::string> &expected, const std::vector<std::string> &got) {
  std::vector<int> prev(got.size() + 1, 0), cur(got.size() + 1, 0);
  for (size_t i = 1; i <= expected.size(); ++i) {
    for (size_t j = 1; j <= got.size(); ++j) {
      cur[j] = expected[i - 1] == got[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    }
    std::swap(prev, cur);
  }
  return expected.empty() ? 1.0 : static_cast<double>(prev[got.size()]) / static_cast<double>(expected.size());
}

std::string documentText(const std::string &path, bool sorting = true) {
  PDFDoc doc(new GString(path.c_str()));
  EXPECT_TRUE(doc.isOk()) << path;
  if (!doc.isOk()) return "";
  CTextPDF text(&doc);
  text.EnableSorting(sorting ? 1 : 0);
  std::string all;
  for (int p = 1; p <= doc.getNumPages(); ++p) {
    CTextPageCacheEntry *e = text.LockTextInPage(p, false, true, true);
    if (e && e->words) all += utf8(ComposePageText(e->words, e->flows != nullptr, U"\n")) + "\n";
    text.UnlockTextInPage(p, e);
  }
  return all;
}

} // namespace

TEST(TextKnownText, BuiltPages) {
  EngineParams params;
  // A grid of blocks is not read row by row (its blocks line up in
  // columns), so only its words are compared.
  struct Case {
    const char *what;
    zztest::TextLayout layout;
    bool inOrder;
  } cases[] = {
      {"one column", zztest::courierColumn(zztest::knownWords(200, 4), 72, 720, 400, 10, 12), true},
      {"two columns", zztest::twoColumnPage(150, 8), true},
      {"300 blocks", zztest::blockGridPage(300, 9), false},
  };
  for (const Case &c : cases) {
    ExtractedPage page(c.layout.content);
    std::vector<std::string> got = zztest::splitWords(page.composed());
    EXPECT_DOUBLE_EQ(zztest::wordF1(c.layout.words, got), 1.0) << c.what;
    if (c.inOrder) {
      EXPECT_EQ(got, c.layout.words) << c.what;
    }
  }
}

TEST(TextKnownText, TypesetPages) {
  EngineParams params;
  for (const TypesetPage &typeset : typesetPages()) {
    std::vector<std::string> expected = normalised(typeset.words);
    ASSERT_GT(expected.size(), 200u) << typeset.pdf;
    std::vector<std::string> got = normalised(zztest::splitWords(documentText(typeset.pdf)));
    double f1 = zztest::wordF1(expected, got), order = orderScore(expected, got);
    std::printf("%s: word F1 %.4f, order %.4f (%zu words expected, %zu extracted)\n", typeset.pdf.c_str(), f1, order,
                expected.size(), got.size());
    EXPECT_GE(f1, minF1) << typeset.pdf;
    EXPECT_GE(order, minOrder) << typeset.pdf;
  }
}
