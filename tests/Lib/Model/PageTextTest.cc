// The PDF page's text: search hits with their context and boxes, caret
// selections and their handles, paragraphs, the text under annotations,
// the carets of text markup, box detection on the rendered page, and the
// page's text, XML and images, against pages of Courier text laid out here
// and the corpus' real files compared with the engine's own tools.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Corpus.h"
#include "DocumentTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMImageRecognition.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "PageTestAccess.h"
#include "RunProgram.h"
#include "TextFixtures.h"
#include "platform/graphics/Screen.h"

namespace pagetext_test {

using zztest::DocumentTest;

// Courier at 12 points: every character 7.2 points wide.
constexpr double charWidth = 7.2;
constexpr double left = 72;
constexpr double pageHeight = 792;

// BT /F1 12 Tf x y Td (text) Tj ET for each line at its baseline.
std::string courierLines(const std::vector<std::pair<double, std::string>> &lines) {
  std::string content;
  for (const auto &[baseline, text] : lines)
    content += "BT /F1 12 Tf " + std::to_string(left) + " " + std::to_string(baseline) + " Td (" + text + ") Tj ET\n";
  return content;
}

// Pages of the given contents, Letter size, the font F1 Courier.
std::string pagesOf(const std::vector<std::string> &contents, const std::string &catalog = "",
                    std::map<int, std::string> more = {}) {
  std::map<int, std::string> objects = std::move(more);
  const int pages = static_cast<int>(contents.size());
  const int font = 100;
  objects[font] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  for (int p = 0; p < pages; ++p) {
    const int stream = 200 + p;
    objects[stream] = zztest::PdfBuilder::streamBody("", contents[static_cast<std::size_t>(p)]);
    objects[3 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                     std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>";
  }
  return zztest::PdfBuilder::documentWith(pages, catalog, objects);
}

double midX(const plat::Rect &r) { return (r.minX() + r.maxX()) / 2; }

// Inside character c of a line at baseline, in bounds space (scale 1).
plat::Point charCentre(double baseline, int c) { return {left + (c + 0.5) * charWidth, pageHeight - baseline - 3}; }

class PageTextTest : public DocumentTest {
protected:
  ~PageTextTest() override { plat::Screen::setMain({0, 0, 1280, 800}, 1); }
  std::shared_ptr<LMZPDFDocument> open(const std::string &bytes, double scale = 1, bool parseOnly = false) {
    plat::Screen::setMain({0, 0, 1280, 800}, scale);
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setParseOnlyOpen(parseOnly);
    doc->open(temp.write("doc" + std::to_string(++count) + ".pdf", bytes), "");
    EXPECT_TRUE(doc->isOpened());
    return doc;
  }
  std::shared_ptr<LMZPDFDocument> openFile(const std::string &path) {
    plat::Screen::setMain({0, 0, 1280, 800}, 1);
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->open(path, "");
    EXPECT_TRUE(doc->isOpened()) << path;
    return doc;
  }
  static std::shared_ptr<LMZPDFPage> pdfPage(const std::shared_ptr<LMZPDFDocument> &doc, int n) {
    return std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
  }
  static std::shared_ptr<LMTextSelection> request(const std::string &words, int before = 64, int after = 64) {
    auto r = std::make_shared<LMTextSelection>();
    r->setSearch(words);
    r->setSearchWordPrevCharCount(before);
    r->setSearchWordNextCharCount(after);
    return r;
  }
  int count = 0;
};

const std::string oneLineWords = "alpha beta gamma delta alpha epsilon";
const std::string oneLine = courierLines({{700, oneLineWords}});

//------------------------------------------------------------------------
// search
//------------------------------------------------------------------------

TEST_F(PageTextTest, SearchKeepsHitsWithContextAndBoxes) {
  auto doc = open(pagesOf({oneLine}));
  auto page = pdfPage(doc, 1);
  ASSERT_TRUE(page);
  doc->setSearchWords("alpha");
  auto hits = page->searchText(request("  alpha\n"));
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ(page->searchWords(), "alpha");
  for (const auto &hit : *hits) {
    EXPECT_EQ(hit->search(), "  alpha\n");
    EXPECT_EQ(hit->pageNo(), 1);
    EXPECT_EQ(hit->page(), page);
    ASSERT_EQ(hit->pathsOrigin().size(), 1u);
    ASSERT_EQ(hit->pathsOrigin()[0].size(), 4u);
    // One box around the five characters, in page space and in bounds space.
    const auto &q = hit->pathsOrigin()[0];
    EXPECT_NEAR(std::fabs(q[1].x - q[0].x), 5 * charWidth, 0.5);
    const plat::Rect f = hit->frame();
    EXPECT_NEAR(f.size.width, 5 * charWidth, 0.5);
    EXPECT_LT(f.minY(), pageHeight - 700);
    EXPECT_GT(f.maxY(), pageHeight - 700 - 1);
  }
  // The first hit is the page's first word; the second lies after "delta ".
  EXPECT_NEAR((*hits)[0]->frame().minX(), left, 0.5);
  EXPECT_NEAR((*hits)[1]->frame().minX(), left + 23 * charWidth, 0.5);
  EXPECT_EQ((*hits)[0]->startCaret().x, 0);
  EXPECT_EQ((*hits)[1]->startCaret().x, 4);
  // Context: the whole line around each hit (64 characters each way).
  EXPECT_EQ((*hits)[0]->contents(), std::optional<std::string>("alpha beta gamma delta alpha epsilon"));
  EXPECT_EQ((*hits)[1]->contents(), std::optional<std::string>("alpha beta gamma delta alpha epsilon"));
  EXPECT_EQ(page->getSearchedTextSelections().size(), 2u);
}

TEST_F(PageTextTest, SearchContextCounts) {
  auto doc = open(pagesOf({oneLine}));
  auto page = pdfPage(doc, 1);
  doc->setSearchWords("gamma");
  struct Case {
    int before, after;
    const char *contents;
  } cases[] = {
      {0, 0, "gamma"},
      {0, 1, "gamma"},
      // The hit and the last four characters before it; six after it,
      // the blank between the words kept.
      {4, 0, "eta gamma"},
      {4, 6, "eta gamma delta"},
      // Context reaching the page's end takes its last word whole.
      {2, 64, "a gamma delta alpha epsilon"},
  };
  for (const Case &c : cases) {
    auto hits = page->searchText(request("gamma", c.before, c.after));
    ASSERT_TRUE(hits) << c.before << "," << c.after;
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0]->contents(), std::optional<std::string>(c.contents)) << c.before << "," << c.after;
  }
}

TEST_F(PageTextTest, SearchStateAcrossSearches) {
  auto doc = open(pagesOf({oneLine}));
  auto page = pdfPage(doc, 1);
  doc->setSearchWords("alpha");
  ASSERT_TRUE(page->searchText(request("alpha")));
  // No match: nothing answered, the kept hits stay.
  doc->setSearchWords("zebra");
  EXPECT_FALSE(page->searchText(request("zebra")));
  EXPECT_EQ(page->searchWords(), "zebra");
  EXPECT_EQ(page->getSearchedTextSelections().size(), 2u);
  // Blanks only: the words become empty and the hits go.
  doc->setSearchWords("");
  EXPECT_FALSE(page->searchText(request(" \n\t ")));
  EXPECT_EQ(page->searchWords(), "");
  EXPECT_TRUE(page->getSearchedTextSelections().empty());
  // New words of the document drop kept hits for good.
  doc->setSearchWords("beta");
  ASSERT_TRUE(page->searchText(request("beta")));
  doc->setSearchWords("gamma");
  EXPECT_TRUE(page->getSearchedTextSelections().empty());
  doc->setSearchWords("beta");
  EXPECT_TRUE(page->getSearchedTextSelections().empty());
  // A closing document answers nothing.
  doc->setClosing(true);
  EXPECT_FALSE(page->searchText(request("beta")));
  doc->setClosing(false);
}

// The hits of a real book equal the engine's own search, boxes included.
TEST_F(PageTextTest, CorpusSearchMatchesTheEngineTool) {
  const std::string dir = zztest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  const std::string file = dir + "/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  std::string expected;
  ASSERT_EQ(zztest::runProgram(ZZPDF_PATH, {"search", file, "Homotopie"}, &expected), 0);
  auto doc = openFile(file);
  doc->setSearchWords("Homotopie");
  std::ostringstream got;
  for (int p = 1; p <= doc->getPageCount(); ++p) {
    auto page = pdfPage(doc, p);
    auto hits = page->searchText(request("Homotopie", 0, 0));
    if (!hits) continue;
    for (const auto &hit : *hits) {
      std::string text;
      for (char ch : hit->contents().value_or(""))
        if (ch != '\r') text += (ch == '\n' || ch == '\t') ? ' ' : ch;
      got << p << "\t" << text << "\t";
      bool firstBox = true;
      for (const auto &q : hit->pathsOrigin()) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f", q[0].x, q[0].y, q[1].x, q[1].y,
                      q[2].x, q[2].y, q[3].x, q[3].y);
        got << (firstBox ? "" : "; ") << buf;
        firstBox = false;
      }
      got << "\n";
    }
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(got.str(), expected);
}

//------------------------------------------------------------------------
// carets
//------------------------------------------------------------------------

TEST_F(PageTextTest, TextPickSelectsWordOrCharacter) {
  auto doc = open(pagesOf({oneLine}));
  auto page = pdfPage(doc, 1);
  struct Case {
    bool characterPick;
    const char *contents;
    double width;
  } cases[] = {{false, "beta", 4 * charWidth}, {true, "e", charWidth}};
  for (const Case &c : cases) {
    auto sel = std::make_shared<LMTextSelection>();
    sel->setTextPick(true);
    sel->setCharacterPick(c.characterPick);
    sel->setPt1(charCentre(700, 7));
    sel->setPt2(charCentre(700, 7));
    ASSERT_EQ(page->textCaret(sel), std::optional<bool>(true));
    EXPECT_EQ(sel->contents(), std::optional<std::string>(c.contents));
    EXPECT_FALSE(sel->needSwapPt());
    EXPECT_NEAR(sel->frame().size.width, c.width, 0.5);
    // One box: both handles on it, the start at its left, the end at its right.
    ASSERT_TRUE(sel->pathStartCaret() && sel->pathEndCaret() && sel->pathCaret());
    EXPECT_EQ(sel->pathsOrigin().size(), 1u);
    EXPECT_NEAR(midX(sel->pathStartCaret()->bounds()), sel->frame().minX(), 0.01);
    EXPECT_NEAR(midX(sel->pathEndCaret()->bounds()), sel->frame().maxX(), 0.01);
    EXPECT_NEAR(sel->pathStartCaret()->bounds().size.width, 6, 0.01);
    // The start circle sits above the box, the end circle below it.
    EXPECT_NEAR(sel->pathStartCaret()->bounds().minY(), sel->frame().minY() - 6, 0.01);
    EXPECT_NEAR(sel->pathEndCaret()->bounds().maxY(), sel->frame().maxY() + 6, 0.01);
  }
}

TEST_F(PageTextTest, DragSelectionInBothDirections) {
  auto doc = open(pagesOf({oneLine}));
  auto page = pdfPage(doc, 1);
  for (bool backwards : {false, true}) {
    auto sel = std::make_shared<LMTextSelection>();
    sel->setTextPick(true);
    // On the boundaries before characters 6 and 14.
    const plat::Point a = {left + 6 * charWidth, pageHeight - 700 - 3},
                      b = {left + 14 * charWidth, pageHeight - 700 - 3};
    sel->setPt1(backwards ? b : a);
    sel->setPt2(backwards ? a : b);
    ASSERT_EQ(page->textCaret(sel), std::optional<bool>(true));
    EXPECT_EQ(sel->needSwapPt(), backwards);
    EXPECT_EQ(sel->contents(), std::optional<std::string>("beta gam")) << backwards;
    EXPECT_EQ(sel->startCaret().x, 1);
    EXPECT_EQ(sel->endCaret().x, 2);
  }
  // findOnly answers as soon as a caret is found and fills nothing.
  auto probe = std::make_shared<LMTextSelection>();
  probe->setFindOnly(true);
  probe->setPt1(charCentre(700, 2));
  EXPECT_EQ(page->textCaret(probe), std::optional<bool>(true));
  EXPECT_FALSE(probe->contents());
}

TEST_F(PageTextTest, CaretsAtAnotherZoom) {
  auto doc = open(pagesOf({oneLine}));
  auto page = pdfPage(doc, 1);
  // Zoom 0: the points stay as given.
  auto sel = std::make_shared<LMTextSelection>();
  sel->setPageNo(1);
  sel->setPt1(charCentre(700, 6));
  sel->setPt2({charCentre(700, 14).x, charCentre(700, 14).y + 1});
  const plat::Point p1 = sel->pt1(), p2 = sel->pt2();
  auto carets = page->findCaretForHighlightWithZoom(sel, 0);
  ASSERT_TRUE(carets);
  ASSERT_EQ(carets->size(), 2u);
  EXPECT_EQ((*carets)[0].x, 1);
  EXPECT_EQ((*carets)[1].x, 2);
  EXPECT_EQ(sel->pt1().y, static_cast<float>(p1.y));
  EXPECT_EQ(sel->pt2().y, static_cast<float>(p2.y));
  // Zoom 2: points at twice the size, brought back and put on one line.
  auto zoomed = std::make_shared<LMTextSelection>();
  zoomed->setPageNo(1);
  zoomed->setPt1({p1.x * 2, p1.y * 2});
  zoomed->setPt2({p2.x * 2, p2.y * 2});
  ASSERT_TRUE(page->findCaretForHighlightWithZoom(zoomed, 2));
  EXPECT_FLOAT_EQ(zoomed->pt1().x, static_cast<float>(p1.x));
  EXPECT_FLOAT_EQ(zoomed->pt1().y, static_cast<float>(p1.y + 0.5));
  EXPECT_EQ(zoomed->pt1().y, zoomed->pt2().y);
  EXPECT_EQ(zoomed->contents(), std::optional<std::string>("beta gam"));
}

//------------------------------------------------------------------------
// paragraphs and the text under annotations
//------------------------------------------------------------------------

TEST_F(PageTextTest, ParagraphsComputedOnce) {
  auto doc = open(pagesOf({"", courierLines({{700, "first paragraph here"}, {500, "second one"}})}));
  auto blank = pdfPage(doc, 1);
  auto empty = blank->getTextParagraph();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(blank->getTextParagraph());
  EXPECT_EQ(LMZPDFPageTestAccess::paragraphReads(*blank), 1);

  auto page = pdfPage(doc, 2);
  auto paragraphs = page->getTextParagraph();
  ASSERT_TRUE(paragraphs);
  ASSERT_EQ(paragraphs->size(), 2u);
  EXPECT_EQ((*paragraphs)[0]->contents(), std::optional<std::string>("first paragraph here"));
  EXPECT_EQ((*paragraphs)[1]->contents(), std::optional<std::string>("second one"));
  EXPECT_EQ((*paragraphs)[0]->color(), plat::Color::rgb(1, 1, 0, 0.3));
  EXPECT_NEAR((*paragraphs)[0]->frame().minX(), left, 0.5);
  auto again = page->getTextParagraph();
  EXPECT_EQ((*again)[0], (*paragraphs)[0]);
  EXPECT_EQ(LMZPDFPageTestAccess::paragraphReads(*page), 1);
}

std::shared_ptr<LMAnnotation> markup(const std::string &type, const std::vector<plat::Point> &quads) {
  auto a = std::make_shared<LMAnnotation>();
  a->setType(type);
  a->setPathList(LMAnnotation::PathList{quads});
  return a;
}

// The quadrilateral over characters [from, to) of a line, in the file's
// QuadPoints order: top left, top right, bottom left, bottom right.
std::vector<plat::Point> quadOver(double baseline, int from, int to) {
  const double top = pageHeight - baseline - 9, bottom = pageHeight - baseline + 2;
  const double x1 = left + from * charWidth, x2 = left + to * charWidth;
  return {{x1, top}, {x2, top}, {x1, bottom}, {x2, bottom}};
}

TEST_F(PageTextTest, TextUnderMarkup) {
  auto doc = open(pagesOf({oneLine}));
  auto page = pdfPage(doc, 1);
  EXPECT_EQ(page->getAreaTextAnnotation(markup("Highlight", quadOver(700, 6, 10))), std::optional<std::string>("beta"));
  std::vector<plat::Point> two = quadOver(700, 6, 10);
  for (const plat::Point &p : quadOver(700, 11, 16)) two.push_back(p);
  EXPECT_EQ(page->getAreaTextAnnotation(markup("Underline", two)), std::optional<std::string>("beta gamma"));
  // Quadrilaterals that end where they start: one character.
  const plat::Point at = {left + 6 * charWidth, pageHeight - 700 - 4};
  EXPECT_EQ(page->getAreaTextAnnotation(markup("StrikeOut", {at, at, at, at})), std::optional<std::string>("b"));
  // No point lists, or none of four points: nothing.
  EXPECT_FALSE(page->getAreaTextAnnotation(markup("Highlight", {})));
  EXPECT_FALSE(page->getAreaTextAnnotation(markup("Highlight", {{1, 1}, {2, 2}, {3, 3}})));
}

TEST_F(PageTextTest, NoTextUnderMarkupIsEmpty) {
  auto doc = open(pagesOf({""}));
  auto page = pdfPage(doc, 1);
  EXPECT_EQ(page->getAreaTextAnnotation(markup("Highlight", quadOver(700, 6, 10))), std::optional<std::string>(""));
}

TEST_F(PageTextTest, TextInsideAnArea) {
  const std::string lines = courierLines({{700, "alpha beta gamma"}, {686, "delta epsilon"}, {500, "far away"}});
  auto doc = open(pagesOf({lines}));
  auto page = pdfPage(doc, 1);
  auto square = [](plat::Rect r) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Square");
    a->setBounds(r);
    return a;
  };
  const double top1 = pageHeight - 700 - 9;
  struct Case {
    const char *name;
    plat::Rect area;
    std::optional<std::string> text;
  } cases[] = {
      // Three characters of "gamma": one run.
      {"half a word", {left + 11 * charWidth - 0.5, top1 - 2, 3 * charWidth + 1, 15}, "gam"},
      {"two words of a line", {left + 5.6 * charWidth, top1 - 2, 11 * charWidth, 15}, "beta gamma"},
      // Both lines of the paragraph, each once.
      {"two lines", {left - 2, top1 - 1, 20 * charWidth, 26}, "alpha beta gamma\r\ndelta epsilon"},
      {"nothing inside", {400, 300, 50, 50}, std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(page->getAreaTextAnnotation(square(c.area)), c.text) << c.name;
}

TEST_F(PageTextTest, CaretsOfTextMarkup) {
  auto doc = open(pagesOf({oneLine}));
  auto page = pdfPage(doc, 1);
  auto highlight = markup("Highlight", quadOver(700, 11, 16));
  EXPECT_TRUE(page->updateTextSelectionWithAnnotation(highlight));
  EXPECT_EQ(highlight->startCaret().x, 2);
  EXPECT_EQ(highlight->startCaret().y, 0);
  EXPECT_EQ(highlight->endCaret().x, 2);
  EXPECT_EQ(highlight->endCaret().y, 5);
  // Not a caret kind, or an instant annotation: NO, carets zero.
  auto square = markup("Square", quadOver(700, 11, 16));
  square->setStartCaret({3, 3});
  EXPECT_FALSE(page->updateTextSelectionWithAnnotation(square));
  EXPECT_EQ(square->startCaret().x, 0);
  EXPECT_FALSE(page->updateTextSelectionWithAnnotation(markup("Measure", quadOver(700, 11, 16))));
  // No text under the start probes: the parameter is left alone.
  auto blankDoc = open(pagesOf({""}));
  auto param = std::make_shared<LMMarkupAnnotationParam>();
  param->setType("Highlight");
  param->setPaths({quadOver(700, 11, 16)});
  param->setStartCaret({7, 7});
  EXPECT_FALSE(pdfPage(blankDoc, 1)->updateTextSelection(param));
  EXPECT_EQ(param->startCaret().x, 7);
}

//------------------------------------------------------------------------
// box detection
//------------------------------------------------------------------------

// A white page (200 x 100) with a blue frame around a red square.
const std::string boxPage = "1 1 1 rg 0 0 200 100 re f 0 0 1 RG 2 w 51 21 58 58 re S 1 0 0 rg 60 30 40 40 re f";

std::string boxDocument() {
  std::map<int, std::string> objects;
  objects[10] = zztest::PdfBuilder::streamBody("", boxPage);
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 10 0 R >>";
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

TEST_F(PageTextTest, BoxAroundAPoint) {
  for (bool parseOnly : {false, true}) {
    auto doc = open(boxDocument(), 1, parseOnly);
    auto page = pdfPage(doc, 1);
    // Inside the red square: the square, bounded by the first pixels that differ.
    auto image = page->detectBoxWithPickPoint({80, 50});
    ASSERT_TRUE(image) << parseOnly;
    auto found = image->recognitionResult();
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->bounds().minX(), 60, 1.01);
    EXPECT_NEAR(found->bounds().maxX(), 100, 1.01);
    EXPECT_NEAR(found->bounds().minY(), 30, 1.01);
    EXPECT_NEAR(found->bounds().maxY(), 70, 1.01);
    ASSERT_TRUE(found->pickColor());
    EXPECT_EQ(*found->pickColor(), plat::Color::rgb(1, 0, 0, 1));
    EXPECT_EQ(found->pickPoint(), (plat::Point{80, 50}));
    // A blank region reaching the page's edges along the pick's row and column.
    auto blank = page->detectBoxWithPickPoint({10, 10})->recognitionResult();
    EXPECT_EQ(blank->bounds().minX(), 0);
    EXPECT_EQ(blank->bounds().minY(), 0);
    EXPECT_NEAR(blank->bounds().maxX(), 199, 1.01);
    EXPECT_EQ(*blank->pickColor(), plat::Color::rgb(1, 1, 1, 1));
    // Off the page: nothing, and no read outside the pixels.
    for (plat::Point off :
         {plat::Point{-1, 10}, plat::Point{10, -0.5}, plat::Point{200, 10}, plat::Point{10, 1e9}, plat::Point{NAN, 3}})
      EXPECT_FALSE(page->detectBoxWithPickPoint(off)) << off.x << "," << off.y;
  }
}

TEST_F(PageTextTest, BoxInsideARectangle) {
  auto doc = open(boxDocument());
  auto page = pdfPage(doc, 1);
  auto image = page->detectBoxWithPickRect({-20, -5, 180, 95});
  ASSERT_TRUE(image);
  auto found = image->recognitionResult();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pickBounds().origin, (plat::Point{0, 0}));
  EXPECT_EQ(found->pickBounds().size.width, 180);
  // The frame's outer edges (2 points wide around 51..109, 21..79).
  EXPECT_NEAR(found->bounds().minX(), 50, 1.01);
  EXPECT_NEAR(found->bounds().maxX(), 110, 1.01);
  EXPECT_NEAR(found->bounds().minY(), 20, 1.01);
  EXPECT_NEAR(found->bounds().maxY(), 80, 1.01);
  // The lowest row with content is the frame's (its edge, blended with
  // the white page): blue, not the square's red.
  ASSERT_TRUE(found->pickColor());
  const plat::Color c = *found->pickColor();
  EXPECT_EQ(c.blue(), 1);
  EXPECT_EQ(c.red(), c.green());
  EXPECT_LT(c.red(), 1);
  EXPECT_EQ(c.alpha(), 1);
  // One colour: the image without a result.
  auto plain = page->detectBoxWithPickRect({5, 5, 30, 10});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->recognitionResult());
  // Off the page or not a number: no box, no read outside the pixels.
  for (plat::Rect off : {plat::Rect{1000, 1000, 10, 10}, plat::Rect{NAN, 5, NAN, 5}, plat::Rect{5, 5, -30, -10}}) {
    auto image = page->detectBoxWithPickRect(off);
    EXPECT_TRUE(!image || !image->recognitionResult()) << off.origin.x;
  }
}

//------------------------------------------------------------------------
// text, XML and images
//------------------------------------------------------------------------

TEST_F(PageTextTest, TextAndXml) {
  auto doc = open(pagesOf({oneLine, ""}));
  ASSERT_TRUE(pdfPage(doc, 1)->text());
  EXPECT_EQ(zztest::splitWords(*pdfPage(doc, 1)->text()), zztest::splitWords(oneLineWords));
  const std::optional<std::string> xml = pdfPage(doc, 1)->textXMLData();
  ASSERT_TRUE(xml);
  for (const char *w : {"alpha", "beta", "epsilon"}) EXPECT_NE(xml->find(w), std::string::npos) << w;
  EXPECT_TRUE(zztest::splitWords(pdfPage(doc, 2)->text().value_or("")).empty());
  doc->setClosing(true);
  EXPECT_FALSE(pdfPage(doc, 1)->text());
  doc->setClosing(false);
}

// A page whose ToUnicode map gives an emoji and an Old Hungarian letter as
// UTF-16 surrogate pairs: the page's text, a search for the emoji and the
// text a hit carries keep each as one character.
TEST_F(PageTextTest, CharactersBeyondTheBasicPlaneStayWhole) {
  std::map<int, std::string> objects;
  objects[10] = "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [11 0 R] "
                "/ToUnicode 12 0 R >>";
  objects[11] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) "
                "/Ordering (Identity) /Supplement 0 >> /DW 600 >>";
  objects[12] = zztest::PdfBuilder::streamBody(
      "", zztest::toUnicodeCMap({{1, {0x41}}, {2, {0x1F603}}, {3, {0x10C80}}, {4, {0x20}}}));
  objects[13] = zztest::PdfBuilder::streamBody("", "BT /C1 12 Tf 72 700 Td <0001 0002 0001 0004 0003> Tj ET");
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /C1 10 0 R >> >> "
               "/Contents 13 0 R >>";
  auto doc = open(zztest::PdfBuilder::documentWith(1, "", objects));
  auto page = pdfPage(doc, 1);
  ASSERT_TRUE(page);
  EXPECT_EQ(zztest::splitWords(page->text().value_or("")), (std::vector<std::string>{"A\U0001F603A", "\U00010C80"}));
  doc->setSearchWords("\U0001F603");
  auto hits = page->searchText(request("\U0001F603"));
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  // In the first word, after its first character.
  EXPECT_EQ((*hits)[0]->startCaret().x, 0);
  EXPECT_EQ((*hits)[0]->startCaret().y, 1);
  EXPECT_EQ((*hits)[0]->contents(), std::optional<std::string>("A\U0001F603A \U00010C80"));
}

TEST_F(PageTextTest, CorpusTextMatchesTheEngineTool) {
  const std::string dir = zztest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  const std::string file = dir + "/026-latex-multicolumn/multicolumn.pdf";
  auto doc = openFile(file);
  for (int p = 1; p <= doc->getPageCount(); ++p) {
    std::string expected;
    ASSERT_EQ(
        zztest::runProgram(ZZPDF_PATH, {"text", file, "-f", std::to_string(p), "-l", std::to_string(p)}, &expected), 0);
    auto page = pdfPage(doc, p);
    const std::string got = page->text().value_or("");
    const std::vector<std::string> words = zztest::splitWords(expected);
    EXPECT_EQ(zztest::splitWords(got), words) << "page " << p;
    const std::string xml = page->textXMLData().value_or("");
    for (const std::string &w : words)
      if (w.find_first_of("<>&\"'") == std::string::npos) EXPECT_NE(xml.find(w), std::string::npos) << w;
  }
}

TEST_F(PageTextTest, ImagesOfThePage) {
  std::map<int, std::string> objects;
  objects[10] = zztest::PdfBuilder::streamBody("", "q 50 0 0 40 20 30 cm /Im1 Do Q");
  objects[11] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
      std::string(12, '\x80'));
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /XObject << /Im1 11 0 R >> >> "
               "/Contents 10 0 R >>";
  const std::string bytes = zztest::PdfBuilder::documentWith(1, "", objects);
  for (bool parseOnly : {false, true}) {
    auto doc = open(bytes, 1, parseOnly);
    auto images = pdfPage(doc, 1)->images();
    ASSERT_TRUE(images) << parseOnly;
    ASSERT_EQ(images->size(), 1u);
    const auto &image = (*images)[0];
    EXPECT_EQ(image->refNo(), 11);
    EXPECT_EQ(image->pageNo(), 1);
    // The engine's box, corner to corner, in page space.
    const plat::Rect box = image->pageBounds().standardized();
    EXPECT_NEAR(box.origin.x, 20, 0.01);
    EXPECT_NEAR(box.origin.y, 30, 0.01);
    EXPECT_NEAR(box.size.width, 50, 0.01);
    EXPECT_NEAR(box.size.height, 40, 0.01);
    EXPECT_TRUE(image->imageData());
  }
  auto noImages = open(pagesOf({oneLine}));
  EXPECT_FALSE(pdfPage(noImages, 1)->images());
}

} // namespace pagetext_test
