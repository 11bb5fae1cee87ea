// The outline panel in a document window: the top level read on opening,
// each deeper level read once on its first expansion, selection going to
// an entry's page, clear before another document, and hostile outlines
// (cycles, many entries, huge titles) bounded with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Corpus.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "app/panels/ZOOutlinesView.h"
#include "app/shell/DIDAZDocument.h"
#include "app/window/SideColumn.h"
#include "platform/base/Log.h"

using apptest::App;

namespace {

// Twelve pages; an outline of three levels:
//   Intro (1) > [Part (12, the last page) > [Deep (5)], Nowhere (no page)], Web (a URI).
std::string outlineDocument(const std::string &prefix = "") {
  // The prefix goes in front of every title, so a test with two documents can tell whose entries
  // it sees. The third page object from the front is page 1: 3 0 R is page 1, 7 0 R page 5 and 14
  // 0 R page 12.
  std::map<int, std::string> o;
  o[20] = "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>";
  o[21] = "<< /Title (" + prefix +
          "Intro) /Parent 20 0 R /Next 22 0 R /First 23 0 R /Last 24 0 R /Count 2 "
          "/Dest [3 0 R /Fit] >>";
  o[22] = "<< /Title (" + prefix + "Web) /Parent 20 0 R /Prev 21 0 R /A << /S /URI /URI (https://example.com/) >> >>";
  o[23] = "<< /Title (" + prefix +
          "Part) /Parent 21 0 R /Next 24 0 R /First 25 0 R /Last 25 0 R /Count 1 "
          "/Dest [14 0 R /Fit] >>";
  o[24] = "<< /Title (" + prefix + "Nowhere) /Parent 21 0 R /Prev 23 0 R >>";
  o[25] = "<< /Title (" + prefix + "Deep) /Parent 23 0 R /Dest [7 0 R /Fit] >>";
  return zztest::PdfBuilder::documentWith(12, "/Outlines 20 0 R", o);
}

// Can hold several windows at once, all in one session. panel gives null for a missing controller
// as well as for a panel of another type, so a test needs to check only that one pointer after
// opening.
struct Rig {
  App app;
  zztest::TempDir dir;

  std::string write(const std::string &name, const std::string &bytes) {
    std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Opens path in a new window; that window's controller.
  std::shared_ptr<WindowController> open(const std::string &path) {
    // A window counts as opened only if there is exactly one more than before. Otherwise the
    // result is null and not an older window.
    const std::size_t before = app.s().windows().size();
    app.s().open({path});
    app.s().wait(1);
    auto w = app.s().windows();
    return w.size() == before + 1 ? w.back() : nullptr;
  }
  static ZOOutlinesView *panel(const std::shared_ptr<WindowController> &c) {
    return c ? dynamic_cast<ZOOutlinesView *>(&c->sideColumn()->panel(SideColumn::outline)) : nullptr;
  }
};

// Each row as "level title".
std::vector<std::string> rows(ZOOutlinesView &p) {
  std::vector<std::string> r;
  for (int i = 0; i < p.numberOfRows(); ++i) r.push_back(std::to_string(p.levelForRow(i)) + " " + p.textOfRow(i));
  return r;
}

} // namespace

TEST(PanelOutline, LevelsReadOnceAndSelectionNavigates) {
  Rig r;
  // A document without an outline still has the panel, only with no rows.
  auto none = r.open(r.write("none.pdf", zztest::PdfBuilder::simpleDocument(2)));
  ZOOutlinesView *empty = Rig::panel(none);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->numberOfRows(), 0);

  auto c = r.open(r.write("outline.pdf", outlineDocument()));
  ZOOutlinesView *p = Rig::panel(c);
  ASSERT_TRUE(p);
  EXPECT_EQ(rows(*p), (std::vector<std::string>{"0 Intro", "0 Web"}));
  // Only the top level has been read. Intro's children wait for its first expansion.
  EXPECT_EQ(p->modelReads(), 1);

  // First expansion: every child, the first included, from one read.
  p->expandRow(0);
  EXPECT_EQ(rows(*p), (std::vector<std::string>{"0 Intro", "1 Part", "1 Nowhere", "0 Web"}));
  EXPECT_EQ(p->modelReads(), 2);
  EXPECT_EQ(p->kidsMap().count(".0_1"), 1u);
  // Closing, opening again and reloading are all served from the children already kept, so the
  // count of reads stays at 2.
  p->collapseItem(p->itemAtRow(0));
  p->expandRow(0);
  p->reload();
  EXPECT_EQ(p->modelReads(), 2);
  // Row 1 is now Part, whose one child costs the third read.
  p->expandRow(1);
  EXPECT_EQ(rows(*p), (std::vector<std::string>{"0 Intro", "1 Part", "2 Deep", "1 Nowhere", "0 Web"}));
  EXPECT_EQ(p->modelReads(), 3);

  // The last page is reached; no page and a URI change nothing.
  auto player = c->pdfDoc()->player();
  // The order matters. Row 1 goes to page 12 first, so that rows 3 (Nowhere) and 4 (Web) can be
  // seen to leave the reader there. Rows 2 and 0 then move to pages 5 and 1, each different from
  // the page before.
  struct Case {
    int row, page;
  } cases[] = {{1, 12}, {3, 12}, {4, 12}, {2, 5}, {0, 1}};
  for (const Case &k : cases) {
    EXPECT_TRUE(p->peerSelected(k.row));
    r.app.s().wait(0.1);
    EXPECT_EQ(player->currentPageNo(), k.page) << "row " << k.row;
  }
}

TEST(PanelOutline, ClearThenAnotherDocumentShowsNoneOfTheFirst) {
  Rig r;
  // Both windows stay open, since the second one's player is handed to the first one's panel
  // further down. The prefixes show which document a row came from.
  auto first = r.open(r.write("a.pdf", outlineDocument("A ")));
  auto second = r.open(r.write("b.pdf", outlineDocument("B ")));
  ZOOutlinesView *p = Rig::panel(first);
  ASSERT_TRUE(p && second);
  // Intro and then Part are opened, so that there is open state on two levels for clear to forget.
  p->expandRow(0);
  p->expandRow(1);
  ASSERT_EQ(p->numberOfRows(), 5);
  // The tree keeps open entries by address: none of the first document's
  // may stay open, or a new entry at its address would open by itself.
  const plat::OutlineItem intro = p->itemAtRow(0), part = p->itemAtRow(1);
  p->clear();
  EXPECT_FALSE(p->isItemExpanded(intro));
  EXPECT_FALSE(p->isItemExpanded(part));
  EXPECT_EQ(p->numberOfRows(), 0);
  EXPECT_TRUE(p->kidsMap().empty());
  EXPECT_FALSE(p->outlines());
  // The same panel takes the other document. Its outline has the same shape, so entries left open
  // would show as extra rows here.
  p->setPdfDoc(second->pdfDoc()->player());
  // Only the top level: no entry opens because an old one was open.
  EXPECT_EQ(rows(*p), (std::vector<std::string>{"0 B Intro", "0 B Web"}));
}

TEST(PanelOutline, HostileOutlinesAreBounded) {
  Rig r;
  // A is its own first child, B's next entry is A again, and B's first child is the outline's
  // root. Following either the children or the next links without a limit would never end.
  std::map<int, std::string> cycle;
  cycle[20] = "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>";
  cycle[21] = "<< /Title (A) /Parent 20 0 R /Next 22 0 R /First 21 0 R /Last 22 0 R /Count 2 /Dest [3 0 R /Fit] >>";
  cycle[22] = "<< /Title (B) /Parent 20 0 R /Next 21 0 R /Prev 21 0 R /First 20 0 R /Dest [3 0 R /Fit] >>";

  // Ten thousand entries on one level, objects 100 to 10099, each linked to the next. The last has
  // no next entry.
  std::map<int, std::string> many;
  const int n = 10000;
  many[20] =
      "<< /Type /Outlines /First 100 0 R /Last " + std::to_string(99 + n) + " 0 R /Count " + std::to_string(n) + " >>";
  for (int i = 0; i < n; ++i)
    many[100 + i] = "<< /Title (E" + std::to_string(i) + ") /Parent 20 0 R" +
                    (i + 1 < n ? " /Next " + std::to_string(101 + i) + " 0 R" : std::string()) + " >>";

  std::map<int, std::string> huge;
  huge[20] = "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>";
  huge[21] = "<< /Title (" + std::string(64 * 1024, 'x') + ") /Parent 20 0 R /Dest [3 0 R /Fit] >>";

  struct Case {
    const char *name;
    std::map<int, std::string> objects;
  } cases[] = {{"cycle", cycle}, {"many", many}, {"huge", huge}};
  // The loop that opens rows asks for the row count each time, as every expansion can add rows
  // below. Its limit of 300 rows keeps the test finite in the case of the cycle, where new
  // expandable rows may keep turning up.
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // Set up before the document is opened, because the titles of the top level are read, and
    // complained about, while it opens.
    plat::LogCapture capture;
    auto c = r.open(
        r.write(std::string(k.name) + ".pdf", zztest::PdfBuilder::documentWith(1, "/Outlines 20 0 R", k.objects)));
    ZOOutlinesView *p = Rig::panel(c);
    ASSERT_TRUE(p);
    // Opening every expandable row, row by row, ends.
    for (int row = 0; row < p->numberOfRows() && row < 300; ++row)
      if (p->isExpandableRow(row)) p->expandRow(row);
    EXPECT_LE(p->numberOfRows(), plat::OutlineView::maxRows);
    for (int row = 0; row < p->numberOfRows(); ++row)
      EXPECT_LE(p->textOfRow(row).size(), ZOOutlinesView::maxTitleBytes + 3);
    // These entries have no children, so expanding adds nothing and all 10000 must be listed. The
    // limits may not cut a long but honest outline.
    if (std::string(k.name) == "many") EXPECT_EQ(p->numberOfRows(), n);
    if (std::string(k.name) == "huge") {
      ASSERT_EQ(p->numberOfRows(), 1);
      EXPECT_EQ(p->textOfRow(0).substr(0, 4), "xxxx");
      EXPECT_TRUE(capture.contains("outline title is too long"));
    }
  }
}

TEST(PanelOutline, CorpusOutlines) {
  const std::string dir = zztest::corpusDir();
  // The corpus is optional, and without it the test is skipped rather than failed.
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  Rig r;
  for (const char *name :
       {"006-pdflatex-outline/pdflatex-outline.pdf", "014-outlines/mistitled_outlines_example.pdf"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path from = std::filesystem::path(dir) / name;
    ASSERT_TRUE(std::filesystem::exists(from));
    // A copy: the player may write beside the file it opens.
    const std::string copy = r.dir.path() + "/" + from.filename().string();
    std::filesystem::copy_file(from, copy);
    auto c = r.open(copy);
    ZOOutlinesView *p = Rig::panel(c);
    ASSERT_TRUE(p);
    EXPECT_GT(p->numberOfRows(), 0);
    const int top = p->numberOfRows();
    // From the bottom up, because the children of an opened row are inserted below it. The rows
    // still to be visited keep their numbers, and only those present at the start are opened.
    for (int row = p->numberOfRows() - 1; row >= 0; --row)
      if (p->isExpandableRow(row)) p->expandRow(row);
    EXPECT_GE(p->numberOfRows(), top);
  }
}

TEST(PanelOutline, DriverSteps) {
  zztest::TempDir dir;
  const std::string pdf = dir.path() + "/outline.pdf", script = dir.path() + "/steps.txt";
  std::ofstream(pdf, std::ios::binary) << outlineDocument();
  // Two expansions give the five rows expected below. Row 1 is Part, so selecting it goes to page
  // 12. The last line names a row past the end, which must be reported with its line number, 7,
  // and make the program return something other than 0.
  std::ofstream(script) << "expand 0\nexpand 1\nselect-row outline 1\nwait 0.1\ndump-panel outline\ndump\n"
                           "expand 9\n";
  std::string out;
  EXPECT_NE(zztest::runProgram(ZZAPP_ZZAPP, {"run", script, pdf}, &out), 0);
  // An entry without a destination is dumped as page 0, and one with a web address shows that
  // address in place of a page.
  EXPECT_NE(out.find("outline 0: level 0 page 1 \"Intro\"\n"
                     "outline 1: level 1 page 12 \"Part\"\n"
                     "outline 2: level 2 page 5 \"Deep\"\n"
                     "outline 3: level 1 page 0 \"Nowhere\"\n"
                     "outline 4: level 0 uri https://example.com/ \"Web\"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("page \"12\""), std::string::npos) << out;
  EXPECT_NE(out.find("line 7: no outline row 9"), std::string::npos) << out;
}
