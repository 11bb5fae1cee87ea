// Page labels: labels of pages and pages of labels over the /PageLabels
// number tree, Roman numerals, buffer limits, and damaged trees.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/PageLabel.h"
#include "util/GString.h"

using zztest::PdfBuilder;

namespace {

std::unique_ptr<PDFDoc> openDoc(const std::string &data) { return std::make_unique<PDFDoc>(zztest::memStream(data)); }

std::unique_ptr<PDFDoc> labelledDoc(int pages, const std::string &labels, std::map<int, std::string> objs = {}) {
  return openDoc(PdfBuilder::documentWith(pages, "/PageLabels " + labels, objs));
}

// Keeps the low byte of each character, so U+00E9 becomes "\xe9". The length comes from n, as the
// buffer need not end in a zero.
std::string narrow(const wchar_t *w, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(w[i]);
  return s;
}

// The returned count is the number of characters written, so narrow() needs no terminating zero.
std::string label(Catalog *cat, int page) {
  wchar_t buf[64];
  int n = cat->getPageLabel(page, buf, 63);
  return narrow(buf, n);
}

// Pages count from 1. A result below 1 means that no page was found, and 0 is also the answer when
// the document has no labels.
int pageOf(Catalog *cat, const std::string &text) {
  std::wstring w(text.begin(), text.end());
  return cat->getPageNum(w.c_str());
}

// The keys are page indexes from 0: pages 1 to 4 have small Roman numerals, pages 5 to 10 count
// from 1, and pages 11 and 12 have the prefix "A-" and count from 8.
const char *const twelvePageLabels = "<< /Nums [0 << /S /r >> 4 << /S /D /St 1 >> 10 << /P (A-) /S /D /St 8 >>] >>";

TEST(PageLabels, LabelsOfPages) {
  auto doc = labelledDoc(12, twelvePageLabels);
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  ASSERT_TRUE(cat->hasPageLabel());
  const char *expected[] = {"i", "ii", "iii", "iv", "1", "2", "3", "4", "5", "6", "A-8", "A-9"};
  // The number is the range's first number plus the distance from its start: page 12 has index 11,
  // so 8 + 11 - 10 = 9 and the label is "A-9".
  for (int p = 1; p <= 12; ++p) EXPECT_EQ(label(cat, p), expected[p - 1]) << "page " << p;
}

TEST(PageLabels, PagesOfLabels) {
  auto doc = labelledDoc(12, twelvePageLabels);
  Catalog *cat = doc->getCatalog();
  // Going back, the page is number + start index - first number + 1. "A-8" gives 8 + 10 - 8 + 1 =
  // 11, the empty label 0 + 4 - 1 + 1 = 4, and "A-99" gives 102, which lies beyond the 12 pages.
  struct {
    const char *label;
    int page;
  } cases[] = {
      {"iv", 4},    {"i", 1},    {"1", 5},  {"6", 10},
      {"A-8", 11},  {"A-9", 12}, {"A-", 3}, // an empty decimal part counts as 0: 0 + 10 - 8 + 1
      {"A-99", -1},                         // beyond the page count: no page has it
      {"A-x", -1},  {"xyz", -1}, {"", 4},   // the decimal range reads an empty label as 0
  };
  for (const auto &c : cases) EXPECT_EQ(pageOf(cat, c.label), c.page) << c.label;
}

TEST(PageLabels, LabelBeyondThePageCountIsNoPage) {
  // Only the decimal range could answer "40"; it names page 44 of 12.
  auto doc = labelledDoc(12, "<< /Nums [0 << /S /D >> 4 << /S /D >>] >>");
  Catalog *cat = doc->getCatalog();
  EXPECT_LT(pageOf(cat, "40"), 1);
  // Both ranges can read "8": the first makes it page 8, the second page 12. The first one that
  // fits is taken.
  EXPECT_EQ(pageOf(cat, "8"), 8); // the first range answers within the document
  EXPECT_EQ(pageOf(cat, "12"), 12);
}

TEST(PageLabels, StylesAndFirstNumbers) {
  // Letters repeat after Z: 27 is "AA" and 53 is "aaa", while 0 gives no letter. Roman numerals
  // end at 3999 and go on as decimal digits. Without a style, or with an unknown one, the label is
  // the prefix alone.
  struct Case {
    const char *dict;
    int page;
    const char *label;
  } cases[] = {
      {"<< /S /A /St 27 >>", 1, "AA"},
      {"<< /S /A >>", 26, "Z"},
      {"<< /S /a >>", 53, "aaa"},
      {"<< /S /R /St 3999 >>", 1, "MMMCMXCIX"},
      {"<< /S /R /St 4000 >>", 1, "4000"},
      {"<< /S /A /St 0 >>", 1, ""},
      {"<< /S /D /St -2 >>", 1, "-2"},
      {"<< /P (x) >>", 3, "x"},
      {"<< /S /Q /P (p) >>", 2, "p"},
      {"<< /P <FEFF00E9> /S /D >>", 2,
       "\xe9"
       "2"},
  };
  for (const Case &c : cases) {
    // Sixty pages, so that page 53 exists for the "aaa" case.
    auto doc = labelledDoc(60, std::string("<< /Nums [0 ") + c.dict + "] >>");
    EXPECT_EQ(label(doc->getCatalog(), c.page), c.label) << c.dict;
  }
}

// Writing and reading are not symmetric for letters: page 1 is labelled "AA", but only a single
// letter is understood when a label is looked up.
TEST(PageLabels, LettersAreReadOneAtATime) {
  auto doc = labelledDoc(30, "<< /Nums [0 << /S /A /St 27 >>] >>");
  Catalog *cat = doc->getCatalog();
  EXPECT_EQ(label(cat, 1), "AA");
  EXPECT_EQ(pageOf(cat, "AA"), -1);
  EXPECT_EQ(cat->findPageLabel(1)->getPageNum(L"AA"), -1);
  // By the usual sum this would be page 3 + 0 - 27 + 1 = -23.
  EXPECT_LT(pageOf(cat, "C"), 1); // C is 3, before the range's first number 27
}

// A range without /S has no number part, so pages 3 to 5 share the label "Cover" and the lookup
// answers with the first of them.
TEST(PageLabels, UnstyledRangeMatchesOnlyItsPrefix) {
  auto doc = labelledDoc(5, "<< /Nums [0 << /S /D >> 2 << /P (Cover) >>] >>");
  Catalog *cat = doc->getCatalog();
  EXPECT_EQ(label(cat, 3), "Cover");
  EXPECT_EQ(pageOf(cat, "Cover"), 3);
  EXPECT_EQ(pageOf(cat, "Cover2"), -1);
}

TEST(PageLabels, RomanNumeralsBothWays) {
  struct {
    const char *text;
    int upper;
    int value;
  } reads[] = {
      {"IIII", 1, 4}, {"IM", 1, 1001}, {"MMMM", 1, 4000}, {"xiv", 0, 14},
      {"", 1, 0},     {"XIV", 0, -1},  {"ABC", 1, -1},    {"MCMXCIX", 1, 1999},
  };
  for (const auto &r : reads) EXPECT_EQ(Roman2Int(r.text, r.upper), r.value) << r.text;
  struct {
    int value;
    int upper;
    const char *text;
  } writes[] = {{1, 1, "I"}, {4, 0, "iv"},     {1994, 1, "MCMXCIV"}, {3999, 1, "MMMCMXCIX"},
                {0, 1, "0"}, {4000, 1, "4000"}};
  for (const auto &w : writes) {
    // The leading "<" shows that Int2Roman appends to the string and does not replace it.
    GString out("<");
    Int2Roman(w.value, &out, w.upper);
    EXPECT_EQ(std::string(out.getCString()), std::string("<") + w.text);
  }
  // Label reading takes at most nine numeral characters.
  auto doc = labelledDoc(12, "<< /Nums [0 << /S /R >>] >>");
  EXPECT_EQ(pageOf(doc->getCatalog(), "IIII"), 4);
  // Ten I's would add up to 10, a page this document has, so -1 can only come from the length
  // limit.
  EXPECT_EQ(pageOf(doc->getCatalog(), "IIIIIIIIII"), -1);
}

// The label is "A-10", four characters. With a positive size the result is the number of
// characters written, at most that size; with size 0 it is the full length, and the buffer may be
// null.
TEST(PageLabels, BufferLimits) {
  auto doc = labelledDoc(12, "<< /Nums [0 << /P (A-) /S /D /St 10 >>] >>");
  PageLabel *pl = doc->getCatalog()->findPageLabel(1);
  ASSERT_NE(pl, nullptr);
  // The filler shows which cells a call leaves untouched.
  wchar_t buf[8] = {L'#', L'#', L'#', L'#', L'#', L'#', L'#', L'#'};
  EXPECT_EQ(pl->getPageLabel(1, buf, 3), 3);
  EXPECT_EQ(narrow(buf, 4), "A-1#"); // no terminating zero
  EXPECT_EQ(pl->getPageLabel(1, nullptr, 0), 4);
  EXPECT_EQ(pl->getPageLabel(1, buf, 0), 4);
  EXPECT_EQ(pl->getPageLabel(1, buf, 8), 4);
  // A terminating zero is written here because the buffer has room beyond the label.
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(pl->getPageLabel(1, buf, 1), 1);
  EXPECT_EQ(buf[0], L'A');
}

TEST(PageLabels, GoverningRangeIsTheLastInListOrder) {
  // Kids come before the node's own /Nums; later ranges win.
  auto doc2 =
      openDoc(PdfBuilder::documentWith(10, "/PageLabels << /Kids [20 0 R] /Nums [5 << /S /R >> 1 << /S /D /St 7 >>] >>",
                                       {{20, "<< /Nums [0 << /S /D >> 2 << /S /a >>] >>"}}));
  Catalog *cat = doc2->getCatalog();
  EXPECT_EQ(cat->getNumPageLabels(), 4);
  EXPECT_EQ(label(cat, 1), "1");
  EXPECT_EQ(label(cat, 2), "7"); // the /St 7 range (start 1) comes last in list order
  // Index 5 is exactly where the Roman range starts, but the range starting at 1 comes later in
  // the list and also covers it: 7 + 5 - 1 = 11.
  EXPECT_EQ(label(cat, 6), "11");
}

TEST(PageLabels, BadTreesEnd) {
  zztest::ErrorCapture ec;
  struct Case {
    const char *labels;
    std::map<int, std::string> objs;
    int ranges;
  };
  // In the first tree nodes 20 and 21 name each other and 20 also names itself, yet the one range
  // is counted once. A value that is no dictionary, as in "0 5", ends its array as a bad key does.
  const Case cases[] = {
      {"20 0 R", {{20, "<< /Kids [20 0 R 21 0 R] >>"}, {21, "<< /Kids [20 0 R] /Nums [0 << /S /D >>] >>"}}, 1},
      {"<< /Nums [0 << /S /D >> /x << /S /R >> 4 << /S /R >>] >>", {}, 1}, // the first bad pair ends the array
      {"<< /Nums [0 5 1 << /S /R >>] >>", {}, 0},
      {"<< /Nums 7 >>", {}, 0},
      {"(none)", {}, 0},
  };
  for (const Case &c : cases) {
    auto doc = openDoc(PdfBuilder::documentWith(4, std::string("/PageLabels ") + c.labels, c.objs));
    ASSERT_TRUE(doc->isOk()) << c.labels;
    EXPECT_EQ(doc->getCatalog()->getNumPageLabels(), c.ranges) << c.labels;
  }
  // Without labels: no label and page 0.
  auto plain = openDoc(PdfBuilder::simpleDocument(2));
  EXPECT_FALSE(plain->getCatalog()->hasPageLabel());
  EXPECT_EQ(plain->getCatalog()->getPageLabel(1, nullptr, 0), 0);
  EXPECT_EQ(pageOf(plain->getCatalog(), "1"), 0);
}

TEST(PageLabels, DeepNumberTreeEnds) {
  std::map<int, std::string> objs;
  // Object 20 points to 21 and so on up to 320, which holds the only range. Finding no range shows
  // that the descent stops before it gets that deep.
  for (int i = 0; i < 300; ++i) objs[20 + i] = "<< /Kids [" + std::to_string(21 + i) + " 0 R] >>";
  objs[320] = "<< /Nums [0 << /S /D >>] >>";
  auto doc = openDoc(PdfBuilder::documentWith(2, "/PageLabels 20 0 R", objs));
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(doc->getCatalog()->getNumPageLabels(), 0);
}

TEST(PageLabels, HugeFirstNumbers) {
  struct {
    const char *dict;
    const char *label;
  } cases[] = {
      {"<< /S /D /St 2147483647 >>", "2147483648"},
      {"<< /S /R /St 2147483647 >>", "2147483648"},
      {"<< /S /D /St -2147483648 >>", "-2147483647"},
  };
  for (const auto &c : cases) {
    auto doc = labelledDoc(3, std::string("<< /Nums [0 ") + c.dict + "] >>");
    // Page 2 is one past the first number, so the sum leaves the int range for 2147483647 and has
    // to be made in a wider type.
    EXPECT_EQ(label(doc->getCatalog(), 2), c.label) << c.dict;
  }
  // 82 million letters are not made: only what fits the buffer is written.
  auto doc = labelledDoc(3, "<< /Nums [0 << /S /A /St 2147483647 >>] >>");
  PageLabel *pl = doc->getCatalog()->findPageLabel(1);
  // The letter count is (2147483647 - 1) / 26 + 1 = 82595525, worked out without writing any
  // letter.
  EXPECT_EQ(pl->getPageLabel(1, nullptr, 0), 82595525);
  wchar_t buf[4];
  EXPECT_EQ(pl->getPageLabel(1, buf, 4), 4);
  EXPECT_EQ(narrow(buf, 4), "WWWW"); // letter (2147483647 - 1) mod 26
  EXPECT_EQ(pageOf(doc->getCatalog(), "2147483647"), -1);
  auto doc2 = labelledDoc(3, "<< /Nums [0 << /S /D /St 2147483647 >>] >>");
  EXPECT_EQ(pageOf(doc2->getCatalog(), "2147483647"), 1);
  // Twenty digits do not fit 64 bits, and the text must not wrap round to a valid page.
  EXPECT_LT(pageOf(doc2->getCatalog(), "99999999999999999999"), 1);
}

} // namespace
