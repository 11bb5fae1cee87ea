// The reading order as the façade reads it: page, flow and column
// selection, counts and boxes of flows, columns, blocks and image blocks,
// the page's XML, and the flows that article threads make.
#include <gtest/gtest.h>

#include <cstdio>

#include "EngineParams.h"
#include "TempDir.h"
#include "TextTestUtil.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Article.h"
#include "textout/TextBlock.h"
#include "util/GList.h"
#include "util/GString.h"

using namespace texttest;
using zztest::EngineParams;
using zztest::showAt;

namespace {

using Sel = std::unique_ptr<CTextSelection>;

std::string text(const CTextSelection *s) {
  if (!s) return "<null>";
  std::vector<unsigned> u;
  for (int i = 0; i < s->GetTextLength(); ++i) u.push_back(static_cast<unsigned>(s->GetText()[i]));
  return utf8(u.data(), static_cast<int>(u.size()));
}

std::string xml(CTextPDF &t, int page, int flow = -1) {
  std::unique_ptr<GString> s(t.GetTextInPageAsXML(page, false, flow));
  return s ? std::string(s->getCString(), static_cast<size_t>(s->getLength())) : "<null>";
}

// The XML's body: from the first TextBlock on, attributes dropped.
std::string body(const std::string &x) {
  std::string out;
  size_t at = x.find("<TextBlock ");
  while (at != std::string::npos && at < x.size()) {
    size_t tag = x.find("<TextBlock ", at);
    if (tag == std::string::npos) {
      out += x.substr(at);
      break;
    }
    out += x.substr(at, tag - at) + "<TextBlock>";
    at = x.find('>', tag) + 1;
  }
  return out;
}

// Whether xmllint reads the text as well-formed XML.
bool wellFormed(const std::string &x) {
  zztest::TempDir dir;
  std::string path = dir.path() + "/page.xml";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fwrite(x.data(), 1, x.size(), f);
  fclose(f);
  return system(("xmllint --noout " + path + " 2>/dev/null").c_str()) == 0;
}

std::string lines(double x, double y, const std::vector<std::string> &ls, const std::string &font = "F2") {
  std::string s;
  for (size_t i = 0; i < ls.size(); ++i) s += showAt(font, 10, x, y - 12.0 * static_cast<double>(i), ls[i]);
  return s;
}

} // namespace

TEST(TextLayout, PageFlowAndColumnSelection) {
  EngineParams params;
  // Two blocks far apart; the first of two paragraphs.
  ExtractedPage page(lines(72, 700, {"The end.", "Next line"}) + lines(72, 500, {"far below"}));
  CTextPDF &t = page.extractor();
  Sel all(t.SelectTextInPage(1, false, -1, -1, false));
  EXPECT_EQ(text(all.get()), " \nThe end.\r\nNext line \n \nfar below \n");
  Sel paragraphs(t.SelectTextInPage(1, false, -1, -1, true));
  ASSERT_NE(paragraphs, nullptr);
  EXPECT_EQ(paragraphs->GetTextLength(), 0);
  EXPECT_EQ(paragraphs->GetWordBBox2Size(), 0);
  ASSERT_EQ(paragraphs->GetRangeSize(), 3);
  struct Range {
    GPoint s, e;
  } expected[] = {{{0, 0}, {1, 4}}, {{2, 0}, {3, 4}}, {{4, 0}, {5, 5}}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(paragraphs->GetRange(i)->start.x, expected[i].s.x) << i;
    EXPECT_EQ(paragraphs->GetRange(i)->end.x, expected[i].e.x) << i;
    EXPECT_EQ(paragraphs->GetRange(i)->end.y, expected[i].e.y) << i;
  }
  int flows = t.GetTextFlowCount(1);
  ASSERT_GE(flows, 1);
  EXPECT_EQ(t.SelectTextInPage(1, false, flows, -1, false), nullptr);
  EXPECT_EQ(t.SelectTextInPage(1, false, -1, 0, false), nullptr); // no columns on this page
  EXPECT_EQ(t.SelectTextInPage(0, false, -1, -1, false), nullptr);

  // Sorting off: no flows, nothing.
  ExtractedPage raw(lines(72, 700, {"The end."}), false);
  EXPECT_EQ(raw.extractor().SelectTextInPage(1, false, -1, -1, false), nullptr);
  EXPECT_EQ(raw.extractor().GetTextFlowCount(1), 0);
  EXPECT_EQ(xml(raw.extractor(), 1), "<null>");

  // A lone soft hyphen goes from a block's text, not from a selection.
  const std::map<int, std::vector<unsigned>> shy = {{0x03, {0x00AD}}, {0x02, {'a'}}};
  ExtractedPage hyphen("BT /C1 10 Tf 72 700 Td <0002 0002> Tj 0 -12 Td <0003> Tj ET", true, shy);
  Sel h(hyphen.extractor().SelectTextInPage(1, false, -1, -1, false));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(text(h.get()).find("\u00AD"), std::string::npos);
}

TEST(TextLayout, ColumnsAndBlocks) {
  EngineParams params;
  zztest::TextLayout two = zztest::twoColumnPage(90, 3);
  ExtractedPage page(two.content);
  CTextPDF &t = page.extractor();
  ASSERT_EQ(t.GetTextFlowCount(1), 2); // the heading, the two columns
  EXPECT_EQ(t.GetTextColumnCount(1, -1), 2);
  EXPECT_EQ(t.GetTextColumnCount(1, 0), 0);
  EXPECT_EQ(t.GetTextColumnCount(1, 1), 2);
  EXPECT_EQ(t.GetTextColumnCount(1, 2), 0);
  double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  ASSERT_EQ(t.GetTextColumnBBox(1, 1, 0, &x1, &y1, &x2, &y2), 1);
  double r1, s1, r2, s2;
  ASSERT_EQ(t.GetTextColumnBBox(1, -1, 1, &r1, &s1, &r2, &s2), 1);
  // Page space, the text-space top-left corner first: left column left of
  // the right one, y1 above y2.
  EXPECT_LT(x2, r1);
  EXPECT_GT(y1, y2);
  EXPECT_EQ(t.GetTextColumnDirection(1, 1, 0), 1);
  EXPECT_EQ(t.GetTextColumnDirection(1, 1, 2), 0);
  EXPECT_EQ(t.GetTextColumnRotation(1, 1, 0), 0);
  double u = -7;
  EXPECT_EQ(t.GetTextColumnBBox(1, 0, 0, &u, &u, &u, &u), 0);
  EXPECT_EQ(u, -7);
  EXPECT_EQ(t.GetTextColumnBBox(1, 1, 0, nullptr, &u, &u, &u), 0);

  int all = t.GetTextBlockCount(1, -1, -1);
  int heading = t.GetTextBlockCount(1, 0, -1);
  int left = t.GetTextBlockCount(1, 1, 0), right = t.GetTextBlockCount(1, 1, 1);
  EXPECT_EQ(heading, 1);
  EXPECT_GE(left, 1);
  EXPECT_GE(right, 1);
  EXPECT_EQ(all, heading + left + right);
  EXPECT_EQ(t.GetTextBlockCount(1, 1, -1), left + right);
  EXPECT_EQ(t.GetTextBlockCount(1, -1, 1), right);
  EXPECT_EQ(t.GetTextBlockCount(1, 1, 5), 0);
  EXPECT_EQ(t.GetTextBlockCount(1, 2, -1), 0);
  EXPECT_EQ(t.GetTextBlockCount(1, -1, 2), 0);
  ASSERT_EQ(t.GetTextBlockBBox(1, 0, -1, 0, &x1, &y1, &x2, &y2), 1);
  EXPECT_NEAR(y1, 760, 20); // the heading at the top
  EXPECT_EQ(t.GetTextBlockBBox(1, 0, -1, 1, &x1, &y1, &x2, &y2), 0);
  EXPECT_EQ(t.GetTextBlockDirection(1, -1, -1, 0), 1);
  EXPECT_EQ(t.GetTextBlockDirection(1, -1, -1, all), 0);
  EXPECT_EQ(t.GetTextBlockRotation(1, -1, -1, 0), 0);
  page.withEntry([&](CTextPageCacheEntry *e) {
    EXPECT_EQ(CTextPDF::GetTextBlock(e, -1, -1, 0), e->textBlocks->get(0));
    EXPECT_EQ(CTextPDF::GetTextBlock(e, 1, 1, right), nullptr);
    EXPECT_NE(CTextPDF::GetTextBlock(e, 1, 1, right - 1), nullptr);
    EXPECT_EQ(CTextPDF::GetTextColumn(e, 1, 2), nullptr);
    EXPECT_EQ(CTextPDF::GetTextColumn(e, -1, 1), e->columns->get(1));
  });

  // Column selection: the left column's words in order, then the right.
  Sel leftText(t.SelectTextInPage(1, false, 1, 0, false));
  Sel rightText(t.SelectTextInPage(1, false, -1, 1, false));
  ASSERT_NE(leftText, nullptr);
  ASSERT_NE(rightText, nullptr);
  std::vector<std::string> words = zztest::splitWords(text(leftText.get()));
  std::vector<std::string> more = zztest::splitWords(text(rightText.get()));
  words.insert(words.end(), more.begin(), more.end());
  EXPECT_EQ(words, std::vector<std::string>(two.words.begin() + 9, two.words.end()));
  EXPECT_EQ(t.SelectTextInPage(1, false, 1, 2, false), nullptr);
  EXPECT_EQ(t.GetTextFlowBBox(1, 2, &x1, &y1, &x2, &y2), 0);
  EXPECT_EQ(t.GetTextFlowBBox(1, 1, &x1, &y1, &x2, &y2), 1);
}

TEST(TextLayout, ImageBlocks) {
  EngineParams params;
  std::map<int, std::string> objs;
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F2 201 0 R >> /XObject "
            "<< /Im1 60 0 R >> >> /Contents 300 0 R >>";
  objs[60] = zztest::PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80");
  TextDoc doc({"q 100 0 0 50 72 600 cm /Im1 Do Q " + showAt("F2", 10, 72, 700, "caption")}, "", objs);
  CTextPDF t(doc.get());
  ASSERT_EQ(t.GetImageBlockCount(1), 1);
  double x1, y1, x2, y2;
  ASSERT_EQ(t.GetImageBlockBBox(1, 0, &x1, &y1, &x2, &y2), 1);
  EXPECT_NEAR(x1, 72, 1);
  EXPECT_NEAR(y1, 650, 1);
  EXPECT_NEAR(x2, 172, 1);
  EXPECT_NEAR(y2, 600, 1);
  Ref ref{0, 0};
  EXPECT_EQ(t.GetImageBlockRef(1, 0, &ref), 60);
  EXPECT_EQ(ref.num, 60);
  EXPECT_EQ(t.GetImageBlockRef(1, 0, nullptr), 60);
  EXPECT_EQ(t.GetImageBlockRef(1, 1, &ref), 0);
  EXPECT_EQ(t.GetImageBlockBBox(1, -1, &x1, &y1, &x2, &y2), 0);
  EXPECT_EQ(t.GetImageBlockCount(2), 0);
}

TEST(TextLayout, Xml) {
  EngineParams params;
  const std::map<int, std::vector<unsigned>> glyphs = {
      {0x01, {'a'}}, {0x02, {0x2219}}, {0x03, {0x0007}}, {0x04, {'b'}}, {0x05, {0xFFFE}}};
  struct Case {
    const char *what;
    std::string content;
    const char *body;
  } cases[] = {
      {"two words", showAt("F2", 10, 72, 700, "hello world"),
       "<TextBlock>\n<Paragraph>\nhello world</Paragraph>\n</TextBlock>\n</TextBlocks>\n"},
      {"escapes", showAt("F1", 10, 72, 700, "a&b <c> \"d\" 'e'"),
       "<TextBlock>\n<Paragraph>\na&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;</Paragraph>\n</TextBlock>\n"
       "</TextBlocks>\n"},
      {"a paragraph break", lines(72, 700, {"The end.", "Next line"}),
       "<TextBlock>\n<Paragraph>\nThe end.</Paragraph>\n<Paragraph>\n Next line</Paragraph>\n</TextBlock>\n"
       "</TextBlocks>\n"},
      {"the hyphen between letters goes", lines(72, 700, {"infor-", "mation"}),
       "<TextBlock>\n<Paragraph>\ninformation</Paragraph>\n</TextBlock>\n</TextBlocks>\n"},
      {"the hyphen before a digit stays", lines(72, 700, {"infor-", "2 more"}),
       "<TextBlock>\n<Paragraph>\ninfor-2 more</Paragraph>\n</TextBlock>\n</TextBlocks>\n"},
      {"bullet operator, control, non-character", "BT /C1 10 Tf 72 700 Td <0001 0002 0001 0003 0004 0005 0001> Tj ET",
       "<TextBlock>\n<Paragraph>\na\u00B7a b a</Paragraph>\n</TextBlock>\n</TextBlocks>\n"},
  };
  for (const Case &c : cases) {
    ExtractedPage page(c.content, true, glyphs);
    std::string x = xml(page.extractor(), 1);
    EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TextBlocks>\n", 0), 0u) << c.what;
    EXPECT_EQ(body(x), c.body) << c.what;
    EXPECT_TRUE(wellFormed(x)) << c.what;
  }
  ExtractedPage page(showAt("F2", 10, 72, 700, "hello world"));
  EXPECT_EQ(xml(page.extractor(), 1)
                .find("<TextBlock x1='72.000' y1='706.290' x2='138.000' y2='698.430' "
                      "fontsize='10.000' color='0,0,0'"),
            std::string(xml(page.extractor(), 1)).find("<TextBlock "));
  EXPECT_EQ(xml(page.extractor(), 1, 1), "<null>"); // one flow: index 1 is past the end
  EXPECT_NE(xml(page.extractor(), 1, 0), "<null>");
  std::unique_ptr<GString> none(page.extractor().GetTextInPageAsXML(1, false, -1, 0));
  EXPECT_EQ(none, nullptr); // no column
  ExtractedPage blank("");
  EXPECT_EQ(xml(blank.extractor(), 1), "<null>");

  // Font flags and colour from the block's dominant font.
  std::map<int, std::string> objs;
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /B 202 0 R >> >> "
            "/Contents 300 0 R >>";
  objs[202] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-BoldItalic /FontDescriptor 203 0 R >>";
  objs[203] = "<< /Type /FontDescriptor /FontName /Times-BoldItalic /Flags 262211 /ItalicAngle -15 >>";
  TextDoc doc({"1 0 0 rg " + showAt("B", 10, 72, 700, "styled")}, "", objs);
  CTextPDF t(doc.get());
  std::string styled = xml(t, 1);
  EXPECT_NE(styled.find(" color='255,0,0' fontbold='yes' fontitalic='yes' fontserif='yes' fontfixedwidth='yes' "
                        "align='left'>"),
            std::string::npos)
      << styled;
}

namespace {

// Beads on two pages of one thread, and a second thread.
std::map<int, std::string> threads() {
  return {
      {50, "<< /Type /Thread /F 51 0 R >>"},
      {51, "<< /Type /Bead /T 50 0 R /N 52 0 R /P 3 0 R /R [72 600 300 720] >>"},
      {52, "<< /Type /Bead /T 50 0 R /N 53 0 R /P 3 0 R /R [320 600 540 720] >>"},
      // The third and fourth beads on page 2, the right one first.
      {53, "<< /Type /Bead /T 50 0 R /N 54 0 R /P 4 0 R /R [320 500 540 720] >>"},
      {54, "<< /Type /Bead /T 50 0 R /N 51 0 R /P 4 0 R /R [72 500 300 720] >>"},
      {60, "<< /Type /Thread /F 61 0 R >>"},
      {61, "<< /Type /Bead /T 60 0 R /N 61 0 R /P 4 0 R /R [72 100 540 300] >>"},
  };
}

} // namespace

TEST(TextLayout, ArticleFlows) {
  EngineParams params;
  std::string page2 = lines(330, 700, {"right bead first", "read before left"}) +
                      lines(80, 700, {"left bead second", "read after right"}) + lines(80, 400, {"outside both"}) +
                      lines(80, 250, {"second thread text"});
  TextDoc doc({lines(80, 700, {"page one"}), page2}, "/Threads [50 0 R 60 0 R]", threads());
  std::unique_ptr<Articles> articles(doc.get()->getArticles());
  ASSERT_NE(articles, nullptr);
  ASSERT_EQ(articles->getNumArticles(), 2);
  CTextPDF t(doc.get());
  t.SetArticles(articles.get());
  Sel all(t.SelectTextInPage(2, false, -1, -1, false));
  ASSERT_NE(all, nullptr);
  // The thread's columns in bead order: the right bead, then the left;
  // the flows in thread order; then the text below the first flow.
  EXPECT_EQ(zztest::splitWords(text(all.get())),
            zztest::splitWords("right bead first read before left left bead second read after right second thread "
                               "text outside both"));
  EXPECT_EQ(t.FindTextFlowByArticle(2, 50), 0);
  EXPECT_EQ(t.FindTextFlowByArticle(2, 60), 0);
  EXPECT_EQ(t.FindTextFlowByArticle(2, 51), -1);
  EXPECT_EQ(t.FindTextFlowByArticle(9, 50), -1);
  ASSERT_GE(t.GetTextFlowCount(2), 3);
  EXPECT_EQ(t.GetTextColumnCount(2, 0), 2);
  CTextPageCacheEntry *e = t.LockTextInPage(2, true, true, true);
  ASSERT_NE(e, nullptr);
  auto *flow = static_cast<CTextBlock *>(e->flows->get(0));
  EXPECT_EQ(flow->articleNum, 50);
  ASSERT_EQ(flow->childCount(), 2);
  // Flattened: the beads' columns 102 and 103 become columns 1 and 2.
  EXPECT_EQ(flow->child(0)->columnIndex, 1);
  EXPECT_EQ(flow->child(1)->columnIndex, 2);
  int threadFlows = 0;
  for (int i = 0; i < e->flows->getLength(); ++i) {
    threadFlows += static_cast<CTextBlock *>(e->flows->get(i))->articleNum != 0;
  }
  EXPECT_EQ(threadFlows, 2);
  t.UnlockTextInPage(2, e);

  // With flow -1 the columns are the page's, whatever flow they are in:
  // the second thread's bead is the page's third column.
  EXPECT_EQ(t.GetTextColumnCount(2, -1), 3);
  EXPECT_EQ(t.GetTextColumnCount(2, 1), 1);
  struct Column {
    int flow, column;
    double x1, y1, x2, y2; // the bead's box, top-left corner first
  } columns[] = {
      {-1, 0, 320, 720, 540, 500}, {0, 0, 320, 720, 540, 500}, {0, 1, 72, 720, 300, 500},
      {-1, 2, 72, 300, 540, 100},  {1, 0, 72, 300, 540, 100},
  };
  for (const Column &c : columns) {
    double x1, y1, x2, y2;
    ASSERT_EQ(t.GetTextColumnBBox(2, c.flow, c.column, &x1, &y1, &x2, &y2), 1) << c.flow << " " << c.column;
    EXPECT_DOUBLE_EQ(x1, c.x1);
    EXPECT_DOUBLE_EQ(y1, c.y1);
    EXPECT_DOUBLE_EQ(x2, c.x2);
    EXPECT_DOUBLE_EQ(y2, c.y2);
  }
  Sel second(t.SelectTextInPage(2, false, -1, 2, false));
  EXPECT_EQ(zztest::splitWords(text(second.get())), zztest::splitWords("second thread text"));
}

namespace {

CTextBlock *block(double x0, double y0, double x1, double y1, double fs = 1) {
  return leafBlock(x0, y0, x1, y1, fs, 1, 5);
}

// The blocks of a page: the unplaced ones are deleted here, those a flow
// placed belong to the flow (which must outlive this).
struct Blocks {
  GList list;
  ~Blocks() {
    for (int i = 0; i < list.getLength(); ++i) {
      auto *b = static_cast<CTextBlock *>(list.get(i));
      if (b->groupID <= 0) delete b;
    }
  }
  CTextBlock *add(CTextBlock *b) {
    list.append(b);
    b->orderID = list.getLength();
    return b;
  }
};

} // namespace

// The flows built straight from blocks in text space (page 2: its beads
// are the thread's third and fourth; text space y = 792 - page y).
TEST(TextLayout, FlowsFromBeads) {
  EngineParams params;
  TextDoc doc({"", ""}, "/Threads [50 0 R 60 0 R]", threads());
  std::unique_ptr<Articles> articles(doc.get()->getArticles());
  Article *thread = articles->getArticle(0);
  CTextPDF t(doc.get());
  {
    // Bead 2 (third): x 320..540, y 72..292; bead 3: x 72..300, y 72..292.
    std::unique_ptr<CTextBlock> flow;
    Blocks b;
    CTextBlock *in = b.add(block(330, 80, 530, 90, 10));
    CTextBlock *near = b.add(block(65, 66, 305, 80, 10));  // out by less than its size
    CTextBlock *far = b.add(block(60, 100, 250, 110, 10)); // out by 12 points
    CTextBlock *taken = b.add(block(330, 100, 530, 110, 10));
    taken->groupID = 7;
    int counter = 5;
    GList barriers;
    flow.reset(CTextPDF::DetectColumnFromBeads(&t, &b.list, thread, 2, counter, &barriers));
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->articleNum, 50);
    EXPECT_EQ(flow->groupID, 5);
    EXPECT_EQ(flow->columnCount, 2);
    ASSERT_EQ(flow->childCount(), 2);
    EXPECT_EQ(flow->child(0)->columnIndex, 102);
    EXPECT_EQ(flow->child(1)->columnIndex, 103);
    EXPECT_EQ(in->columnIndex, 102);
    EXPECT_EQ(near->columnIndex, 103);
    EXPECT_EQ(far->groupID, 0);
    EXPECT_EQ(taken->groupID, 7);
    EXPECT_EQ(barriers.getLength(), 2);
    // The columns keep the beads' boxes; the flow is their union.
    EXPECT_DOUBLE_EQ(flow->child(1)->xMin, 72);
    EXPECT_DOUBLE_EQ(flow->child(1)->yMax, 292);
    EXPECT_DOUBLE_EQ(flow->xMin, 72);
    EXPECT_DOUBLE_EQ(flow->xMax, 540);
    taken->groupID = 0; // not the flow's
  }
  {
    // Bead mode off (widened by a font size of 1: x 319..541 and 71..301):
    // a block across the beads' gap shares 10 points of its 38 with each,
    // under a third alone, over it together.
    std::unique_ptr<CTextBlock> flow;
    Blocks b;
    CTextBlock *across = b.add(block(291, 80, 329, 90));
    CTextBlock *mostly = b.add(block(309, 100, 349, 110)); // 30 of 40 in one bead
    CTextBlock *little = b.add(block(300, 120, 320, 130)); // 1 + 1 of 20
    CTextBlock *gap = b.add(block(302, 140, 318, 150));    // touches neither
    CTextBlock *outside = b.add(block(100, 400, 200, 410));
    int counter = 1;
    GList barriers;
    flow.reset(CTextPDF::DetectColumnInArticle(&t, &b.list, thread, 2, counter, &barriers));
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->articleNum, 50);
    EXPECT_EQ(flow->columnCount, 0);
    for (CTextBlock *s : {across, mostly}) {
      EXPECT_EQ(s->articleNum, 50);
      // Placed, so the page does not take it again; the flow owns it.
      EXPECT_GT(s->groupID, 0);
    }
    for (CTextBlock *s : {little, gap, outside}) {
      EXPECT_EQ(s->articleNum, 0);
      EXPECT_EQ(s->groupID, 0);
    }
  }
}

TEST(TextLayout, BeadsOffThePage) {
  EngineParams params;
  std::map<int, std::string> objs = {
      {50, "<< /Type /Thread /F 51 0 R >>"},
      {51, "<< /Type /Bead /T 50 0 R /N 52 0 R /P 3 0 R /R [-1e30 -1e30 1e30 1e30] >>"},
      {52, "<< /Type /Bead /T 50 0 R /N 51 0 R /P 3 0 R /R [5000 5000 5001 5001] >>"},
  };
  for (bool beadMode : {true, false}) {
    TextDoc doc({lines(80, 700, {"some text", "more text here"})}, "/Threads [50 0 R]", objs);
    std::unique_ptr<Articles> articles(doc.get()->getArticles());
    CTextPDF t(doc.get());
    t.SetArticles(articles.get());
    t.SetBeadMode(beadMode);
    Sel all(t.SelectTextInPage(1, false, -1, -1, false));
    ASSERT_NE(all, nullptr) << beadMode;
    EXPECT_EQ(zztest::splitWords(text(all.get())), zztest::splitWords("some text more text here")) << beadMode;
    EXPECT_TRUE(wellFormed(xml(t, 1))) << beadMode;
  }
}
