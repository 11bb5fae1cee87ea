// Printing on the headless backing: the panel's scripted answers, the page
// span clamped to the document, and jobs written as PDFs that our own
// engine reads back (page count, size, orientation).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "AppFixture.h"
#include "EngineParams.h"
#include "PdfPageSizes.h"
#include "platform/app/PrintSession.h"
#include "platform/base/Log.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/GraphicsContext.h"

using namespace plat;

namespace {

// Pages count from 1 and both ends of a span are inclusive. An empty optional means there is
// nothing to print, which differs from a span of one page such as 10 to 10.
TEST(PagesToPrintTest, ClampsTheSpanToTheDocument) {
  struct Case {
    int first, last, count;
    std::optional<std::pair<int, int>> pages;
  } cases[] = {
      {3, 5, 10, {{3, 5}}},
      {1, PrintInfo::allPages, 10, {{1, 10}}},
      {0, 0, 10, {{1, 10}}},      // 0 counts as the first and as the last page
      {0, 4, 10, {{1, 4}}},       //
      {8, 50, 10, {{8, 10}}},     // an end past the document
      {10, 10, 10, {{10, 10}}},   //
      {6, 5, 10, std::nullopt},   // first past last
      {11, 20, 10, std::nullopt}, // a start past the document
      {-1, 5, 10, std::nullopt},  // as unsigned, -1 is past every page
      {3, -1, 10, {{3, 10}}},     // and as an end, clamped
      {1, 1, 0, std::nullopt},    // no pages
      {1, PrintInfo::allPages, -3, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " of " + std::to_string(c.count));
    std::optional<PageSpan> span = pagesToPrint(c.first, c.last, c.count);
    // Stops the test on a mismatch, so that past the next line both optionals are known to hold a
    // value and can be dereferenced.
    ASSERT_EQ(span.has_value(), c.pages.has_value());
    if (!span) continue;
    EXPECT_EQ(span->first, c.pages->first);
    EXPECT_EQ(span->last, c.pages->second);
  }
}

class PrintTest : public zztest::AppTest {
protected:
  // The session code gets the address of a member. The destructor body runs before members are
  // destroyed, so the peer is unset while printer still exists.
  PrintTest() { PrintSession::setPeer(&printer); }
  ~PrintTest() override { PrintSession::setPeer(nullptr); }

  // What our engine reads back: the media box sizes of every page.
  static std::vector<std::pair<double, double>> pagesOf(const std::string &path) { return zztest::pdfPageSizes(path); }
  // Builds a path in the test's own temporary folder; it does not create the file.
  std::string output(const char *name) { return temp.path() + "/" + name; }

  zztest::EngineParams params;
  zztest::TempDir temp;
  HeadlessPrintPeer printer;
};

TEST_F(PrintTest, PagesThreeToFiveOfTenGiveAPDFOfThreeLandscapePages) {
  PrintInfo info;
  info.outputPath = output("range.pdf");
  bool confirmed = false;
  PrintInfo chosen;
  // Scripts the answer to one panel: the flag says whether it is confirmed, and the function edits
  // the settings as a user would.
  printer.answerPanels({{true, [](PrintInfo &i) {
                           i.ranges = {{3, 5}};
                           i.orientation = PrintOrientation::Landscape;
                           i.paperSize = {612, 792};
                         }}});
  auto window = Window::create({100, 100});
  // The callback runs on a later turn and captures by reference, so confirmed and chosen must live
  // until the loop has run. It copies the settings out because it is given only a reference.
  PrintPanel().beginSheet(info, *window, [&](bool ok, const PrintInfo &i) { confirmed = ok, chosen = i; });
  EXPECT_FALSE(confirmed); // on a later turn
  Platform::virtualMainLoop()->runUntilIdle();
  ASSERT_TRUE(confirmed);

  std::vector<int> drawn;
  ASSERT_TRUE(PrintSession::printPages(chosen, 10, [&](int page, GraphicsContext &ctx, Size paper) {
    drawn.push_back(page);
    // The panel set 612 by 792 with landscape, and the callback gets the sides already swapped:
    // 792 wide, 612 high.
    EXPECT_EQ(paper.width, 792);
    EXPECT_EQ(paper.height, 612);
    ctx.setFillColor(Color::rgb(0, 0, page / 10.0));
    // Colour and width depend on the page number, so pages 3, 4 and 5 differ; page 3 gets a bar
    // 103 wide.
    ctx.fillRect({36, 36, 100.0 + page, 50});
  }));
  EXPECT_EQ(drawn, (std::vector<int>{3, 4, 5}));
  // The panel's answer left the output path alone, so the job wrote to the path set in info.
  EXPECT_EQ(pagesOf(info.outputPath), (std::vector<std::pair<double, double>>(3, {792, 612})));
}

// Several ranges become one span from the first start to the last end: 2-3 and 6-7 also print 4
// and 5. No ranges at all means the whole document.
TEST_F(PrintTest, RangesCollapseAndClampAndNothingToPrintIsAnEmptyJob) {
  struct Case {
    const char *name;
    std::vector<PageRange> ranges;
    std::vector<int> pages;
  } cases[] = {
      {"two ranges", {{2, 3}, {6, 7}}, {2, 3, 4, 5, 6, 7}},
      {"past the end", {{8, 50}}, {8, 9, 10}},
      {"every page", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"first page 0", {{0, 2}}, {1, 2}},
      {"reversed", {{6, 5}}, {}},
      {"past the document", {{11, 12}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PrintInfo info;
    info.ranges = c.ranges;
    info.outputPath = output("ranges.pdf");
    std::vector<int> drawn;
    // True also for a reversed range or one past the document: an empty job is a success, and the
    // callback just isn't called.
    EXPECT_TRUE(PrintSession::printPages(info, 10, [&](int p, GraphicsContext &, Size) { drawn.push_back(p); }));
    EXPECT_EQ(drawn, c.pages);
    // The cases share one path, so a file from an earlier case may still be there; it is read back
    // only when this case prints pages.
    if (!c.pages.empty()) EXPECT_EQ(pagesOf(info.outputPath).size(), c.pages.size());
  }
}

TEST_F(PrintTest, ACancelledPanelPrintsNothingAndAJobThatCannotStartIsReported) {
  // The scripted answer changes the ranges and then cancels, so the check in the callback can show
  // that the edit is thrown away.
  printer.answerPanels({{false, [](PrintInfo &i) { i.ranges = {{1, 1}}; }}});
  PrintInfo info;
  // confirmed starts as true, so finding it false proves that the callback set it.
  bool answered = false, confirmed = true;
  auto window = Window::create({100, 100});
  PrintPanel().beginSheet(info, *window, [&](bool ok, const PrintInfo &i) {
    answered = true, confirmed = ok;
    EXPECT_TRUE(i.ranges.empty()); // unchanged
  });
  Platform::virtualMainLoop()->runUntilIdle();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(confirmed);

  // Each entry fails before a page is drawn. The lambdas are called on the spot to fill in a
  // PrintInfo; the last has a usable path, which leaves the zero paper width as the cause.
  const std::pair<const char *, PrintInfo> bad[] = {
      {"no output file", PrintInfo{}},
      {"no folder",
       [&] {
         PrintInfo i;
         i.outputPath = temp.path() + "/missing/x.pdf";
         return i;
       }()},
      {"no paper",
       [&] {
         PrintInfo i;
         i.outputPath = output("x.pdf");
         i.paperSize = {0, 842};
         return i;
       }()},
  };
  for (const auto &[name, i] : bad) {
    SCOPED_TRACE(name);
    LogCapture log;
    int pages = 0;
    std::string error;
    EXPECT_FALSE(PrintSession::printPages(
        i, 10, [&](int, GraphicsContext &, Size) { ++pages; }, &error));
    EXPECT_EQ(pages, 0);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(log.contains("printing:"));
  }
}

TEST_F(PrintTest, AJobForAPrinterNotInTheLocalListPrintsNothingAndSaysSo) {
  // Before setPrinters the headless peer offers a single printer, marked as the default by the
  // second field.
  EXPECT_EQ(PrintSession::localPrinters(), (std::vector<PrinterInfo>{{HeadlessPrintPeer::pdfPrinterName, true}}));
  printer.setPrinters({{"Office", false}, {"Laser", true}});
  EXPECT_EQ(PrintSession::localPrinters().size(), 2u);
  struct Case {
    const char *printer;
    bool prints;
    const char *error;
  } cases[] = {
      {"Laser", true, ""},
      {"Office", true, ""},
      {"", true, ""}, // the default one
      {"Elsewhere", false, "no printer named Elsewhere"},
      {"laser", false, "no printer named laser"}, // names compare byte for byte
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.printer);
    PrintInfo info;
    info.printerName = c.printer;
    info.outputPath = output("to-printer.pdf");
    // Removes the previous case's file, so the page count read back below belongs to this job, and
    // a refused job reads as 0 pages.
    std::remove(info.outputPath.c_str());
    LogCapture log;
    int pages = 0;
    std::string error;
    EXPECT_EQ(PrintSession::printPages(
                  info, 3, [&](int, GraphicsContext &, Size) { ++pages; }, &error),
              c.prints);
    EXPECT_EQ(pages, c.prints ? 3 : 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(pagesOf(info.outputPath).size(), c.prints ? 3u : 0u);
    if (!c.prints) EXPECT_TRUE(log.contains(std::string("printing: the job cannot start: ") + c.error));
  }
  // Without a default printer, a job that names none cannot start either.
  printer.setPrinters({{"Office", false}});
  PrintInfo info;
  info.outputPath = output("none.pdf");
  std::string error;
  // No drawing callback is given: the job has to fail on the missing default before it would need
  // one.
  EXPECT_FALSE(PrintSession::printPages(info, 1, nullptr, &error));
  EXPECT_EQ(error, "no default printer");
}

TEST_F(PrintTest, ASessionHandsOutOnePageAtATime) {
  PrintInfo info;
  info.outputPath = output("session.pdf");
  // begin returns a null pointer when the job can't start, so it is checked before use.
  std::unique_ptr<PrintSession> session = PrintSession::begin(info);
  ASSERT_TRUE(session);
  GraphicsContext *page = session->beginPage();
  ASSERT_TRUE(page);
  // Pages don't nest: endPage has to come before the next beginPage, which otherwise returns null
  // and leaves the open page usable.
  EXPECT_EQ(session->beginPage(), nullptr); // the page before is still open
  EXPECT_TRUE(session->endPage());
  EXPECT_FALSE(session->endPage()); // no page open
  EXPECT_TRUE(session->endDocument());
  EXPECT_EQ(session->beginPage(), nullptr); // the document has ended
  // The two refused beginPage calls are not counted.
  EXPECT_EQ(session->pagesPrinted(), 1);
  // Read back after endDocument. The size is that of a PrintInfo whose paper and orientation were
  // left at their defaults.
  EXPECT_EQ(pagesOf(info.outputPath), (std::vector<std::pair<double, double>>{{595, 842}}));
}

} // namespace
