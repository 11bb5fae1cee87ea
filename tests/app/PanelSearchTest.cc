// The search results panel: wrapped row heights, rows kept in page order
// whatever order the pages arrive in, line breaks as spaces, the colouring
// of the typed words alone, wrapping next and previous, no navigation to
// the page already shown, and a repeated search running again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "app/panels/PanelRows.h"
#include "app/panels/ZOTextSearchView.h"
#include "platform/app/TabView.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/TextField.h"
#include "platform/view/Window.h"

using apptest::App;

namespace {

std::shared_ptr<LMTextSelection> hit(int page, const std::string &contents) {
  auto s = std::make_shared<LMTextSelection>();
  s->setPageNo(page);
  s->setContents(contents);
  return s;
}

LMTextFinder::Results pageHits(int page, int count) {
  std::vector<std::shared_ptr<LMTextSelection>> v;
  for (int i = 0; i < count; ++i) v.push_back(hit(page, "p" + std::to_string(page) + " hit " + std::to_string(i)));
  return v;
}

std::vector<std::string> rows(ZOTextSearchView &v) {
  std::vector<std::string> out;
  for (int r = 0; r < v.numberOfRows(); ++r) out.push_back(v.contentsOfRow(r));
  return out;
}

// pages pages, each with "Page N" twice on one line and "zebra" on page 3.
std::string searchPdf(int pages) {
  zztest::PdfBuilder b("1.4");
  std::string kids;
  for (int i = 1; i <= pages; ++i) kids += std::to_string(4 + 2 * (i - 1)) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  b.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 3);
  for (int i = 1; i <= pages; ++i) {
    const int page = 4 + 2 * (i - 1);
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                "/Contents " +
                    std::to_string(page + 1) + " 0 R >>",
                page);
    const std::string n = std::to_string(i);
    b.addStream("<<", "BT /F1 24 Tf 72 700 Td (Page " + n + " and Page " + n + ") Tj ET", page + 1);
  }
  return b.finishClassic("/Root 1 0 R");
}

} // namespace

TEST(PanelRows, WrappedRowHeightFollowsTheHeader) {
  zztest::PlatformFixture platform;
  const double one = panels::measuredTextWidth("Page one");
  ASSERT_GT(one, 0);
  struct Case {
    const char *what;
    double textWidth, headerWidth, headerHeight, height;
  } cases[] = {
      {"fits on one line", one, one + 10, 17, 17},
      {"a little too wide", one, one * 0.9 + 2, 17, 34},
      {"empty", 0, 100, 17, 17},
      {"low header, one line", one, one + 10, 10, 17},
      {"two lines under a high header", one, one * 0.9 + 2, 40, 17},
      {"three lines under a high header", one, one / 2.5 + 2, 40, 51},
      {"no header", one, 0, 0, 17},
      {"a header no wider than the margin", one, 2, 17, 17},
  };
  for (const Case &c : cases)
    EXPECT_EQ(panels::wrappedRowHeight(c.textWidth, c.headerWidth, c.headerHeight), c.height) << c.what;
}

TEST(PanelSearch, RowsAreMeasuredInTheTableFontOnceEach) {
  zztest::PlatformFixture platform;
  auto v = ZOTextSearchView::create({0, 0, 254, 400});
  const plat::Rect header = v->headerRectOfColumn(1);
  ASSERT_EQ(header.size.height, 17);
  std::string longText = "word";
  while (panels::measuredTextWidth(longText) < header.size.width - 2) longText += " word";
  v->pageDelivered(std::vector{hit(1, "short"), hit(1, longText), hit(1, "")}, 1);
  EXPECT_EQ(v->heightOfRow(0), 17);
  EXPECT_EQ(v->heightOfRow(1), 34);
  EXPECT_EQ(v->heightOfRow(2), 17);
  // Another page's rows are measured, the others kept.
  v->pageDelivered(pageHits(2, 2), 2);
  EXPECT_EQ(v->measureCount(), 5);
  EXPECT_EQ(v->heightOfRow(1), 34);
}

TEST(PanelSearch, RowsStayInPageOrderWhateverOrderPagesArrive) {
  zztest::PlatformFixture platform;
  // From page 5 of 9 the two directions interleave; every order must sort.
  const std::vector<std::vector<int>> orders = {{5, 6, 4, 7, 3, 8, 2, 9, 1},
                                                {5, 4, 3, 2, 1, 6, 7, 8, 9},
                                                {9, 1, 8, 2, 7, 3, 6, 4, 5},
                                                {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  std::vector<std::string> expected;
  for (int p = 1; p <= 9; ++p)
    for (int i = 0; i < p % 3 + 1; ++i) expected.push_back("p" + std::to_string(p) + " hit " + std::to_string(i));
  for (const auto &order : orders) {
    auto v = ZOTextSearchView::create({0, 0, 254, 400});
    for (int p : order) {
      v->pageDelivered(pageHits(p, p % 3 + 1), p);
      v->pageDelivered(std::vector<std::shared_ptr<LMTextSelection>>{}, p); // a page without hits adds nothing
      v->pageDelivered(std::nullopt, p);
    }
    EXPECT_EQ(rows(*v), expected) << "first page " << order[0];
  }
}

TEST(PanelSearch, ContextLineBreaksAndColouring) {
  zztest::PlatformFixture platform;
  auto v = ZOTextSearchView::create({0, 0, 254, 400});
  v->setLastSearchWord("Page");
  v->pageDelivered(std::vector{hit(1, "end of\r\nPage one"), hit(1, "a page in lower case"), hit(1, "\r\n\r\nPage")},
                   1);
  EXPECT_EQ(v->contentsOfRow(0), "end of Page one");
  EXPECT_EQ(v->contentsOfRow(2), "  Page");
  ASSERT_TRUE(v->coloredRange(0));
  EXPECT_EQ(*v->coloredRange(0), std::make_pair(std::size_t(7), std::size_t(4)));
  EXPECT_FALSE(v->coloredRange(1)) << "the search ignores case, the colouring does not";
  EXPECT_EQ(*v->coloredRange(2), std::make_pair(std::size_t(2), std::size_t(4)));
  EXPECT_EQ(v->textOfCell(0, 0), "1");
  v->setLastSearchWord("");
  EXPECT_FALSE(v->coloredRange(0));
}

TEST(PanelSearch, TheColouredWordIsDrawnRed) {
  zztest::PlatformFixture platform;
  auto window = plat::Window::create({254, 100});
  plat::HeadlessWindowPeer peer(window, {254, 100});
  auto v = ZOTextSearchView::create({0, 0, 254, 100});
  window->setContentView(v);
  v->setLastSearchWord("Page");
  // The range counts UTF-16 units: the two-byte letters before the word count one each.
  v->pageDelivered(std::vector{hit(1, "\xc3\xa9\xc3\xa9 Page"), hit(1, "no such word")}, 1);
  const plat::AttributedString shown = v->attributedTextOfCell(0, 1);
  EXPECT_EQ(shown.string(), "\xc3\xa9\xc3\xa9 Page");
  ASSERT_EQ(shown.runs().size(), 2u);
  EXPECT_EQ(shown.runs()[1].range, (plat::TextRange{3, 4}));
  EXPECT_EQ(shown.runs()[1].attributes.foregroundColor, plat::Color::rgb(1, 0, 0));
  EXPECT_EQ(v->attributedTextOfCell(1, 1).runs().size(), 1u);
  EXPECT_EQ(v->attributedTextOfCell(0, 0).string(), "1") << "the page column stays plain";
  // As drawn: red ink in the first row only.
  plat::ImageRef shot = peer.snapshot();
  ASSERT_TRUE(shot);
  auto redIn = [&](int row) {
    const plat::Rect r = v->rectOfRow(row);
    int red = 0;
    for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
      for (int x = 0; x < shot->pixelWidth(); ++x) {
        const std::uint32_t p = shot->pixel(x, y);
        red += ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 90 && (p & 0xff) < 90;
      }
    return red;
  };
  EXPECT_GT(redIn(0), 10);
  EXPECT_EQ(redIn(1), 0);
}

TEST(PanelSearch, NextAndPreviousWrapAndNeedASelection) {
  zztest::PlatformFixture platform;
  auto v = ZOTextSearchView::create({0, 0, 254, 400});
  v->pageDelivered(pageHits(1, 3), 1);
  EXPECT_EQ(v->selectedRow(), 0) << "the first hit is selected";
  v->deselectAll();
  EXPECT_EQ(v->selectedRowToNextRow(), ZOTextSearchView::notFound);
  v->findNext();
  EXPECT_EQ(v->selectedRow(), -1) << "no selection, no step";
  v->selectRow(2);
  v->findNext();
  EXPECT_EQ(v->selectedRow(), 0);
  v->findPrev();
  EXPECT_EQ(v->selectedRow(), 2);
  v->findPrev();
  EXPECT_EQ(v->selectedRow(), 1);
  EXPECT_EQ(v->getFocusItem(), v->getSearchItems()[1]);
  v->clear();
  EXPECT_EQ(v->numberOfRows(), 0);
  EXPECT_EQ(v->getFocusItem(), nullptr);
}

// Through the window: the player's own search from page 5 of 9.
TEST(PanelSearch, AWindowSearchListsEveryPageInOrderAndNavigates) {
  App app;
  zztest::TempDir dir;
  const std::string path = dir.path("nine.pdf");
  std::ofstream(path, std::ios::binary) << searchPdf(9);
  app.s().open({path});
  app.s().wait(1);
  std::shared_ptr<WindowController> c = app.only();
  ASSERT_TRUE(c);
  ZOTextSearchView *v = c->searchPanel();
  ASSERT_TRUE(v);
  std::shared_ptr<lumPDFPlayer> player = v->pdfDoc();
  ASSERT_TRUE(player);
  ASSERT_EQ(player->pageCount(), 9);
  player->gotoPage(5, [](int) {});
  app.s().wait(1);
  ASSERT_EQ(player->currentPageNo(), 5);
  int redraws = 0;
  v->redrawDocumentView = [&] { ++redraws; };

  auto search = [&] {
    ASSERT_TRUE(app.s().find("page"));
    app.s().wait(5);
    std::vector<int> pages;
    for (const auto &s : v->getSearchItems()) pages.push_back(s->pageNo());
    std::vector<int> expected;
    for (int p = 1; p <= 9; ++p) expected.insert(expected.end(), {p, p});
    EXPECT_EQ(pages, expected);
  };
  search();
  // The first hit delivered (page 5's first, where the search began) is
  // selected and shown, and stays selected as earlier pages come in; Ctrl+G
  // steps on from it.
  EXPECT_EQ(v->selectedRow(), 8);
  EXPECT_EQ(player->currentPageNo(), 5);
  ASSERT_TRUE(app.s().key("ctrl+g"));
  app.s().wait(0.5);
  EXPECT_EQ(v->selectedRow(), 9);
  EXPECT_EQ(player->currentPageNo(), 5);
  ASSERT_TRUE(app.s().key("ctrl+g"));
  app.s().wait(1);
  EXPECT_EQ(v->selectedRow(), 10);
  EXPECT_EQ(player->currentPageNo(), 6);
  player->gotoPage(5, [](int) {});
  app.s().wait(1);
  // The typed words are in lower case: every row is listed, none coloured.
  for (int r = 0; r < v->numberOfRows(); ++r) EXPECT_FALSE(v->coloredRange(r)) << r;
  // The same words again: the search runs again rather than being taken
  // for the one in force.
  search();

  redraws = 0;
  const int onPage5 = 8;
  ASSERT_EQ(v->getSearchItems()[onPage5]->pageNo(), 5);
  v->selectRow(onPage5);
  v->tableShouldSelectRow(*v, onPage5);
  app.s().wait(1);
  EXPECT_EQ(redraws, 0) << "the page shown already: no navigation";
  EXPECT_EQ(player->currentPageNo(), 5);

  v->selectRow(v->numberOfRows() - 1);
  ASSERT_TRUE(app.s().findNext());
  app.s().wait(1);
  EXPECT_EQ(v->selectedRow(), 0);
  EXPECT_EQ(player->currentPageNo(), 1);
  EXPECT_EQ(redraws, 1);
  ASSERT_TRUE(app.s().findPrev());
  app.s().wait(1);
  EXPECT_EQ(v->selectedRow(), v->numberOfRows() - 1);
  EXPECT_EQ(player->currentPageNo(), 9);

  // The keys: Ctrl+G steps on, Shift+Ctrl+G back, Ctrl+F focuses the
  // field, whose Return searches its words (coloured as typed).
  ASSERT_TRUE(app.s().key("ctrl+g"));
  app.s().wait(0.5);
  EXPECT_EQ(v->selectedRow(), 0);
  ASSERT_TRUE(app.s().key("shift+ctrl+G"));
  app.s().wait(0.5);
  EXPECT_EQ(v->selectedRow(), v->numberOfRows() - 1);
  std::shared_ptr<plat::TextField> field = v->searchField();
  ASSERT_TRUE(field);
  c->sideColumn()->tapView()->selectTabViewItemAtIndex(SideColumn::search);
  ASSERT_TRUE(app.s().key("ctrl+f"));
  app.s().wait(0.5);
  EXPECT_EQ(c->window()->firstResponder(), field.get());
  field->setText("Page 3");
  ASSERT_TRUE(app.s().key("\r"));
  app.s().wait(5);
  EXPECT_EQ(v->lastSearchWord(), "Page 3");
  ASSERT_EQ(v->numberOfRows(), 2);
  // The two hits share their context; each row colours its own.
  EXPECT_EQ(v->coloredRange(0), std::make_optional(std::make_pair(std::size_t(0), std::size_t(6))));
  EXPECT_EQ(v->coloredRange(1), std::make_optional(std::make_pair(std::size_t(11), std::size_t(6))));
  const std::string dump3 = app.s().dumpPanel("search");
  EXPECT_NE(dump3.find("panel search: 2 rows, selected 0\n  3 \"Page 3 and Page 3"), std::string::npos) << dump3;
}

// A context wider than the column is cut around its hit, by whole
// characters, an ellipsis where text went; one that fits is kept.
TEST(PanelSearch, TheContextIsCutAroundTheHit) {
  // One unit a character (the ellipsis one too): the room counts characters.
  auto measure = [](const std::string &t) {
    double n = 0;
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n;
  };
  const std::string e = "\xe2\x80\xa6";
  const std::string lead(40, 'a'), tail(40, 'z');
  struct Case {
    const char *what;
    std::string contents, words;
    double room;
    std::string shown;
  } cases[] = {
      {"fits", "one hit here", "hit", 20, "one hit here"},
      {"far right", lead + " hit", "hit", 12, e + "aaaaaaa hit"},
      {"far left", "hit " + tail, "hit", 12, "hit zzzzzzz" + e},
      {"middle: a third before", lead + " hit " + tail, "hit", 15, e + "aa hit zzzzzz" + e},
      {"a short start is kept", "ab hit " + tail, "hit", 12, "ab hit zzzz" + e},
      {"hit wider than the room", lead + " hit " + tail, "hit", 2, e + "hit" + e},
      {"two-byte letters stay whole", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 hit", "hit", 7,
       e + "\xc3\xa9\xc3\xa9 hit"},
      {"found in another case", lead + " HIT", "hit", 12, e + "aaaaaaa HIT"},
      // Bytes that are no UTF-8 never split the hit (a stray continuation
      // byte goes with what comes before it, here nothing).
      {"stray bytes", "\x80\x80\x80\x80 hit \xff\xfe\xff\xfe\xff\xfe", "hit", 8, e + " hit \xff" + e},
  };
  for (const Case &c : cases) {
    auto range = ZOTextSearchView::hitRange(c.contents, c.words);
    ASSERT_TRUE(range) << c.what;
    EXPECT_EQ(ZOTextSearchView::cutAroundHit(c.contents, *range, c.room, measure), c.shown) << c.what;
  }
  EXPECT_FALSE(ZOTextSearchView::hitRange("no such word", "hit"));
  EXPECT_FALSE(ZOTextSearchView::hitRange("anything", ""));
}

// A context that holds the words more than once: each row is cut and
// coloured around its own hit (the offset the search gave it), not the
// first of them; a hit in another case is cut around but not coloured.
TEST(PanelSearch, EachRowShowsItsOwnHit) {
  zztest::PlatformFixture platform;
  const std::string e = "\xe2\x80\xa6";
  const std::string pad(30, '-');
  const std::string two = "day the Moon " + pad + " saw the cow";
  const std::string three = "the cat " + pad + " the dog " + pad + " the end";
  struct Case {
    const char *what;
    std::string contents;
    std::size_t hitAt;
    std::string shown; // in a column 21 characters wide
    std::size_t redAt; // in what is shown; npos: nothing red
  } cases[] = {
      {"two, the first", two, 4, "day the Moon -------" + e, 4},
      {"two, the second", two, two.find("the cow"), e + "-------- saw the cow", e.size() + 13},
      {"three, the first", three, 0, "the cat ------------" + e, 0},
      {"three, the middle", three, three.find("the dog"), e + "---- the dog ------" + e, e.size() + 5},
      {"three, the last", three, three.find("the end"), e + "------------ the end", e.size() + 13},
      {"in another case", "The one " + pad + " the other", 0, "The one ------------" + e, std::string::npos},
      {"offset between two: the nearest", two, two.find("the cow") - 2, e + "-------- saw the cow", e.size() + 13},
  };
  for (const Case &c : cases) {
    auto v = ZOTextSearchView::create({0, 0, 254, 400});
    auto h = hit(1, c.contents);
    h->setContentsHitOffset(c.hitAt);
    v->setLastSearchWord("the");
    auto range = ZOTextSearchView::hitRange(c.contents, "the", c.hitAt);
    ASSERT_TRUE(range) << c.what;
    auto measure = [](const std::string &t) {
      double n = 0;
      for (unsigned char ch : t) n += (ch & 0xC0) != 0x80;
      return n;
    };
    std::size_t shownAt = 0;
    EXPECT_EQ(ZOTextSearchView::cutAroundHit(c.contents, *range, 21, measure, &shownAt), c.shown) << c.what;
    if (c.redAt != std::string::npos) EXPECT_EQ(shownAt, c.redAt) << c.what;
    // Through the panel, cut to its column in the table's font: the red
    // range is the row's own hit (the word after it tells which).
    v->pageDelivered(std::vector{h}, 1);
    ASSERT_EQ(v->numberOfRows(), 1) << c.what;
    if (c.redAt == std::string::npos) {
      EXPECT_FALSE(v->coloredRange(0)) << c.what;
    } else {
      ASSERT_TRUE(v->coloredRange(0)) << c.what;
      EXPECT_EQ(v->contentsOfRow(0).substr(v->coloredRange(0)->first, 7), c.contents.substr(range->first, 7))
          << c.what << ": " << v->contentsOfRow(0);
    }
  }
  // Line breaks before the hit become single spaces; its offset follows.
  auto v = ZOTextSearchView::create({0, 0, 254, 400});
  v->setLastSearchWord("the");
  auto h = hit(1, "the\r\nthe\r\nthe");
  h->setContentsHitOffset(10);
  v->pageDelivered(std::vector{h}, 1);
  EXPECT_EQ(v->contentsOfRow(0), "the the the");
  EXPECT_EQ(v->coloredRange(0), std::make_optional(std::make_pair(std::size_t(8), std::size_t(3))));
}

// A hit far right in a long line: its row shows it, red, within the
// column, in a row of one line.
TEST(PanelSearch, ARowShowsItsHitWithinTheColumn) {
  zztest::PlatformFixture platform;
  auto window = plat::Window::create({254, 100});
  plat::HeadlessWindowPeer peer(window, {254, 100});
  auto v = ZOTextSearchView::create({0, 0, 254, 100});
  window->setContentView(v);
  v->setLastSearchWord("needle");
  std::string line;
  for (int i = 0; i < 12; ++i) line += "words before the hit ";
  line += "needle and after";
  v->pageDelivered(std::vector{hit(1, line)}, 1);
  const std::string shown = v->contentsOfRow(0);
  EXPECT_NE(shown.find("needle"), std::string::npos) << shown;
  EXPECT_LT(shown.size(), line.size());
  const double room = v->headerRectOfColumn(1).size.width - ZOTextSearchView::contentsMargin;
  EXPECT_LE(panels::measuredTextWidth(shown), room);
  EXPECT_EQ(v->heightOfRow(0), panels::rowLineHeight);
  ASSERT_TRUE(v->coloredRange(0));
  EXPECT_EQ(shown.substr(v->coloredRange(0)->first, 6), "needle");
  // As drawn: red ink inside the Contents column of the row.
  v->deselectAll();
  plat::ImageRef shot = peer.snapshot();
  ASSERT_TRUE(shot);
  const plat::Rect r = v->rectOfRow(0);
  const plat::Rect column = v->headerRectOfColumn(1);
  int red = 0;
  for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
    for (int x = int(column.origin.x); x < int(column.origin.x + column.size.width) && x < shot->pixelWidth(); ++x) {
      const std::uint32_t p = shot->pixel(x, y);
      red += ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 90 && (p & 0xff) < 90;
    }
  EXPECT_GT(red, 10);
}

// The search's first hit is selected; rows coming in before it keep it
// selected, and the next step goes on from it.
TEST(PanelSearch, TheFirstHitStaysSelectedAsEarlierPagesArrive) {
  zztest::PlatformFixture platform;
  auto v = ZOTextSearchView::create({0, 0, 254, 400});
  v->findWords("hit");
  v->pageDelivered(std::nullopt, 5);
  EXPECT_EQ(v->selectedRow(), -1) << "no hit yet";
  v->pageDelivered(pageHits(6, 2), 6);
  EXPECT_EQ(v->contentsOfRow(v->selectedRow()), "p6 hit 0");
  v->pageDelivered(pageHits(4, 3), 4);
  v->pageDelivered(pageHits(7, 1), 7);
  EXPECT_EQ(v->contentsOfRow(v->selectedRow()), "p6 hit 0");
  v->findNext();
  EXPECT_EQ(v->contentsOfRow(v->selectedRow()), "p6 hit 1");
  // A new search starts without a selection and selects its own first hit.
  v->findWords("hit");
  EXPECT_EQ(v->selectedRow(), -1);
  v->pageDelivered(pageHits(2, 1), 2);
  EXPECT_EQ(v->contentsOfRow(v->selectedRow()), "p2 hit 0");
}

TEST(PanelSearch, DumpListsRowsWithPageAndHeight) {
  App app;
  zztest::TempDir dir;
  const std::string path = dir.path("nine.pdf");
  std::ofstream(path, std::ios::binary) << searchPdf(9);
  app.s().open({path});
  app.s().wait(1);
  ASSERT_TRUE(app.s().find("page"));
  app.s().wait(5);
  ASSERT_TRUE(app.s().keyController()->searchPanel());
  app.s().keyController()->searchPanel()->selectRow(17);
  const std::string dump = app.s().dumpPanel("search");
  EXPECT_NE(dump.find("panel search: 18 rows, selected 17\n  1 \"Page 1 and Page 1"), std::string::npos) << dump;
  EXPECT_EQ(app.s().dumpPanel("thumbnails"), "");

  // A newer search at once: none of the older one's pages join its rows.
  ASSERT_TRUE(app.s().find("page"));
  ASSERT_TRUE(app.s().find("Page 7"));
  app.s().wait(5);
  ZOTextSearchView *v = app.s().keyController()->searchPanel();
  ASSERT_EQ(v->numberOfRows(), 2);
  EXPECT_EQ(v->getSearchItems()[0]->pageNo(), 7);
}
