// The annotation list in a document window: markup read page by page on
// the virtual clock, link and field pages left out, pages without markup
// redrawing nothing, entries following
// added and removed annotations in page order, and readings that end at
// once or when the document closes, leaving no timer.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "app/panels/ZOAnnotationsView.h"
#include "app/shell/DIDAZDocument.h"
#include "app/window/SideColumn.h"
#include "platform/base/Log.h"
#include "platform/layer/AnimationClock.h"

using apptest::App;

namespace {

// Twelve pages: highlights on pages 3 (two) and 10, a link on page 9, a
// text field on page 6.
std::string annotatedDocument() {
  std::map<int, std::string> o;
  auto page = [](const std::string &annots) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  };
  o[5] = page("30 0 R 31 0 R");
  o[8] = page("32 0 R");
  o[11] = page("33 0 R");
  o[12] = page("34 0 R");
  const std::string quad = "/Rect [100 600 300 620] /QuadPoints [100 620 300 620 100 600 300 600]";
  o[30] = "<< /Type /Annot /Subtype /Highlight " + quad + " /T (Ann) /M (D:20240102030405Z) >>";
  o[31] = "<< /Type /Annot /Subtype /Underline " + quad + " /T (Bob) /M (D:20240102030405Z) >>";
  o[32] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [100 600 300 620] >>";
  o[33] = "<< /Type /Annot /Subtype /Link /Rect [100 600 300 620] /Dest [3 0 R /Fit] >>";
  o[34] = "<< /Type /Annot /Subtype /Highlight " + quad + " /T (Cy) /M (D:20240102030405Z) >>";
  return zztest::PdfBuilder::documentWith(12, "", o);
}

struct AnnotatedWindow {
  App app;
  zztest::TempDir dir;
  std::shared_ptr<WindowController> c;
  ZOAnnotationsView *panel = nullptr;
  std::shared_ptr<lumPDFPlayer> player;
  explicit AnnotatedWindow(const std::string &bytes) {
    const std::string path = dir.path() + "/annots.pdf";
    std::ofstream(path, std::ios::binary) << bytes;
    app.s().open({path});
    app.s().wait(1);
    c = app.only();
    if (!c) return;
    panel = dynamic_cast<ZOAnnotationsView *>(&c->sideColumn()->panel(SideColumn::annotations));
    player = c->pdfDoc()->player();
  }
};

} // namespace

TEST(PanelAnnotations, ReadPageByPageAndFollowed) {
  AnnotatedWindow o(annotatedDocument());
  ASSERT_TRUE(o.panel && o.player);
  EXPECT_EQ(o.panel->pages(), (std::vector<int>{3, 10}));
  EXPECT_FALSE(o.panel->isReading());

  // Read again: page 3 after 0.1 s, page 10 by 0.5 s, then the read ends.
  o.panel->setPdfDoc(o.player);
  EXPECT_TRUE(o.panel->pages().empty());
  o.app.s().wait(0.12);
  EXPECT_EQ(o.panel->pages(), (std::vector<int>{3}));
  // Pages 4 to 9 hold no markup: reading them changes no row and asks the
  // window for no frame (a long book would otherwise redraw it all along).
  const std::uint64_t frames = plat::AnimationClock::shared().wholeRequests();
  o.app.s().wait(0.3);
  EXPECT_EQ(plat::AnimationClock::shared().wholeRequests(), frames) << "pages without markup redrew the window";
  o.app.s().wait(0.1);
  EXPECT_EQ(o.panel->pages(), (std::vector<int>{3, 10}));
  o.app.s().wait(0.2);
  EXPECT_FALSE(o.panel->isReading());

  EXPECT_EQ(o.panel->dump(), "annotations 3 Page\n"
                             "  [Highlight][Ann] D:20240102030405Z\n"
                             "  [Underline][Bob] D:20240102030405Z\n"
                             "annotations 10 Page\n"
                             "  [Highlight][Cy] D:20240102030405Z\n");
  ASSERT_EQ(o.panel->numberOfRows(), 2);
  EXPECT_EQ(o.panel->textOfRow(0), "3 Page");
  o.panel->expandItem(o.panel->itemAtRow(0));
  ASSERT_EQ(o.panel->numberOfRows(), 4);
  EXPECT_EQ(o.panel->textOfRow(1), "[Highlight][Ann] D:20240102030405Z");
  // Selecting shows only: the page stays.
  const int page = o.player->currentPageNo();
  EXPECT_TRUE(o.panel->peerSelected(3));
  o.app.s().wait(0.1);
  EXPECT_EQ(o.player->currentPageNo(), page);

  // One added on page 9 goes between 3 and 10 (whatever its kind).
  auto links = o.player->getAnnotations(9);
  ASSERT_EQ(links.size(), 1u);
  o.panel->add(links[0]);
  EXPECT_EQ(o.panel->pages(), (std::vector<int>{3, 9, 10}));
  EXPECT_EQ(o.panel->textOfRow(o.panel->numberOfRows() - 2), "9 Page");

  // Removing a page's last annotation removes its entry; another page's
  // annotation or one not listed changes nothing.
  auto ten = o.panel->annotationsOfPage(10);
  auto three = o.panel->annotationsOfPage(3);
  o.panel->remove(ten[0]);
  EXPECT_EQ(o.panel->pages(), (std::vector<int>{3, 9}));
  o.panel->remove(ten[0]);
  o.panel->remove(three[0]);
  EXPECT_EQ(o.panel->pages(), (std::vector<int>{3, 9}));
  EXPECT_EQ(o.panel->annotationsOfPage(3).size(), 1u);
  o.panel->update(three[1]);
  EXPECT_EQ(o.panel->pages(), (std::vector<int>{3, 9}));
}

TEST(PanelAnnotations, ReadingsThatEndEarly) {
  AnnotatedWindow o(annotatedDocument());
  ASSERT_TRUE(o.panel && o.player);
  // No document (0 pages): the reading ends at once, the list empty.
  o.panel->setPdfDoc(nullptr);
  EXPECT_FALSE(o.panel->isReading());
  EXPECT_TRUE(o.panel->pages().empty());

  // The document closed during the read: a message, no timer left.
  plat::LogCapture capture;
  o.panel->setPdfDoc(o.player);
  o.app.s().wait(0.12);
  EXPECT_TRUE(o.panel->isReading());
  o.player->closeDocument(false);
  o.app.s().wait(0.1);
  EXPECT_FALSE(o.panel->isReading());
  EXPECT_EQ(o.panel->pages(), (std::vector<int>{3}));
  EXPECT_TRUE(capture.contains("annotation list: the document closed"));
}

TEST(PanelAnnotations, DriverDump) {
  zztest::TempDir dir;
  const std::string pdf = dir.path() + "/annots.pdf", script = dir.path() + "/steps.txt";
  std::ofstream(pdf, std::ios::binary) << annotatedDocument();
  std::ofstream(script) << "wait 1\nselect-row annotations 0\ndump-panel annotations\n";
  std::string out;
  EXPECT_EQ(zztest::runProgram(ZZAPP_ZZAPP, {"run", script, pdf}, &out), 0) << out;
  EXPECT_NE(out.find("annotations 3 Page\n  [Highlight][Ann] D:20240102030405Z\n"), std::string::npos) << out;
  EXPECT_NE(out.find("annotations 10 Page\n"), std::string::npos) << out;
}
