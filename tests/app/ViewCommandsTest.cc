// The document view's commands: the page and zoom fields, paging and zoom
// steps, the page-display settings, the display-mode cycle and the fit
// toggle, the view's keys; the context menus (speech, copy, delete) and
// drag-and-drop opening with its frame. All on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "Porter/Shimkit/UIImageView.h"
#include "RunProgram.h"
#include "WriterTestUtil.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentController.h"
#include "app/window/DIDAZWindow.h"
#include "app/window/WindowCommands.h"
#include "app/window/ZODRagBoxView.h"
#include "app/window/ZOStateView.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/Menu.h"
#include "platform/app/Pasteboard.h"
#include "platform/app/SpeechSynthesizer.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/Image.h"
#include "platform/view/Button.h"
#include "platform/view/Event.h"
#include "platform/view/TextField.h"

namespace fs = std::filesystem;
using apptest::App;

namespace {

// pages pages of text ("Page N words here"); the first page may carry annotations.
std::string pagesPdf(int pages, const std::string &firstPageAnnots = {}) {
  zztest::PdfBuilder b("1.4");
  std::string kids;
  for (int i = 1; i <= pages; ++i) kids += std::to_string(4 + 2 * (i - 1)) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  b.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 3);
  for (int i = 1; i <= pages; ++i) {
    const int page = 4 + 2 * (i - 1);
    const std::string annots = i == 1 && !firstPageAnnots.empty() ? " /Annots " + firstPageAnnots : "";
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                "/Contents " +
                    std::to_string(page + 1) + " 0 R" + annots + " >>",
                page);
    b.addStream("<<", "BT /F1 36 Tf 72 700 Td (Page " + std::to_string(i) + " words here) Tj ET", page + 1);
  }
  return b.finishClassic("/Root 1 0 R");
}

// A reader with one document open; the states pushed onto the window's
// indicator since the last clear, and the state images showing.
struct Reader {
  App app;
  zztest::TempDir dir;
  std::shared_ptr<WindowController> c;
  std::size_t mark = 0;

  explicit Reader(const std::string &bytes, const std::string &name = "doc.pdf") {
    const std::string path = dir.write(name, bytes);
    app.s().open({path});
    app.s().wait(1);
    c = app.only();
    clearPushes();
  }
  void clearPushes() { mark = c ? c->stateView()->states().size() : 0; }
  std::vector<std::string> pushes() const {
    std::vector<std::string> out;
    const std::deque<ZOStateView::State> &states = c->stateView()->states();
    for (std::size_t i = mark; i < states.size(); ++i)
      out.push_back(std::to_string(states[i].group) + "/" + std::to_string(states[i].kind) +
                    (states[i].imageName.empty() ? "" : " " + states[i].imageName));
    return out;
  }
  // The images fading in the middle of the view, by name.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto &v : view().subviews())
      if (auto image = std::dynamic_pointer_cast<UIImageView>(v))
        for (const char *name : {"single_page_state", "double_page_state", "scroll_state"})
          if (image->image() == stateImage(name)) out.push_back(name);
    return out;
  }
  DIDAZView &view() const { return *c->getPDFView(); }
  std::shared_ptr<lumPDFPlayer> player() const { return c->pdfDoc()->player(); }
  LMPageConfig &config() const { return *c->pdfDoc()->config(); }
  LMScrollView &scroll() const { return *player()->scrollView(); }
  int page() const { return player()->currentPageNo(); }
  void go(int page) {
    player()->gotoPage(page, [](int) {});
    app.s().wait(0.5);
  }
  void zoomTo(double z) {
    scroll().setZoomScale(z, false);
    app.s().wait(0.1);
  }
  std::string buttons() const {
    std::string s;
    for (const auto &b : c->commands()->modeButtons) s += std::to_string(b.lock()->state());
    return s;
  }
  plat::Responder *focus() const { return c->window()->firstResponder(); }
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// One page of each size (points), each a filled rectangle: as documents of
// plans, scans and small sheets merged into one. Heavy pages also draw one
// large shared picture and run long content, each page its own.
std::string sizedPagesPdf(const std::vector<plat::Size> &sizes, bool heavy = false) {
  zztest::PdfBuilder b("1.4");
  std::string kids;
  for (std::size_t i = 0; i < sizes.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>", 2);
  const int picture = int(3 + 2 * sizes.size());
  if (heavy) {
    // 2,400 x 2,400 samples of one bit: heavy by its size, quick to decode.
    b.addStream("/Type /XObject /Subtype /Image /Width 2400 /Height 2400 /ColorSpace /DeviceGray "
                "/BitsPerComponent 1 /Filter /FlateDecode",
                zztest::PdfBuilder::flate(std::string(std::size_t(300) * 2400, '\x5a')), picture);
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int page = int(3 + 2 * i);
    std::ostringstream box, fill;
    box << "[0 0 " << sizes[i].width << " " << sizes[i].height << "]";
    fill << "0.8 0.2 0.2 rg " << sizes[i].width / 10 << " " << sizes[i].height / 10 << " " << sizes[i].width * 0.8
         << " " << sizes[i].height * 0.8 << " re f";
    const std::string resources =
        heavy ? " /Resources << /XObject << /Im1 " + std::to_string(picture) + " 0 R >> >>" : "";
    if (heavy) {
      fill << " q " << sizes[i].width / 2 << " 0 0 " << sizes[i].height / 2 << " 0 0 cm /Im1 Do Q";
      for (std::size_t n = 0; n < 20000 + 1000 * i; ++n) fill << " q Q";
    }
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox " + box.str() + resources + " /Contents " +
                    std::to_string(page + 1) + " 0 R >>",
                page);
    b.addStream("<<", fill.str(), page + 1);
  }
  return b.finishClassic("/Root 1 0 R");
}

} // namespace

//----- fields

TEST(AppViewFields, PageFieldGoesAfterAFifthOfASecondOrKeepsEditing) {
  Reader r(pagesPdf(10));
  ASSERT_TRUE(r.c);
  struct Case {
    std::string text;
    int page; // 0: refused, the field keeps editing
  } cases[] = {
      {"0", 0},
      {"-2", 0},
      {"-0", 0},
      {"letters", 0},
      {"-" + repeat('9', 40), 0},
      {"99", 10},
      {"3", 3},
      {"1e5", 1},
      {"  7 pages", 7},
      {"1" + repeat('0', 30), 10},
      {repeat('9', 64 * 1024), 10},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text.substr(0, 40));
    r.go(5);
    ASSERT_EQ(r.page(), 5);
    ASSERT_TRUE(r.app.s().type("page", k.text));
    r.app.s().wait(0.15);
    EXPECT_EQ(r.page(), 5) << "nothing moves before 0.2 s";
    if (k.page == 0) {
      EXPECT_TRUE(r.c->pageField->isEditing());
      EXPECT_EQ(r.focus(), r.c->pageField.get());
      r.app.s().wait(0.5);
      EXPECT_EQ(r.page(), 5);
      continue;
    }
    EXPECT_FALSE(r.c->pageField->isEditing());
    EXPECT_EQ(r.focus(), &r.view()) << "the view has the keyboard again after 0.1 s";
    r.app.s().wait(0.5);
    EXPECT_EQ(r.page(), k.page);
    EXPECT_TRUE(r.c->pageField->text() == std::to_string(k.page)) << "the field shows the page reached";
  }
}

TEST(AppViewFields, ZoomFieldIsFlooredAtTheMinimumOrOnlyRewritten) {
  Reader r(pagesPdf(10));
  ASSERT_TRUE(r.c);
  struct Case {
    std::string text;
    double zoom;       // expected afterwards
    std::string field; // expected field text; empty: not checked
  } cases[] = {
      {"50", 0.8, ""},       {"150", 1.5, ""},     {"letters", 0.8, ""}, {"1e5", 0.8, ""},
      {"-0", 0.8, ""},       {"100", 1.0, "100%"}, // the current zoom: the field is rewritten, nothing zooms
      {"100%", 1.0, "100%"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    r.scroll().setMinimumZoomScale(0.8);
    r.zoomTo(1.0);
    ASSERT_FLOAT_EQ(r.scroll().zoomScale(), 1.0);
    ASSERT_TRUE(r.app.s().type("zoom", k.text));
    r.app.s().wait(0.15);
    EXPECT_FLOAT_EQ(r.scroll().zoomScale(), 1.0) << "nothing zooms before 0.2 s";
    r.app.s().wait(0.3);
    EXPECT_NEAR(r.scroll().zoomScale(), k.zoom, 1e-4);
    if (!k.field.empty()) EXPECT_EQ(r.c->zoomField->text(), k.field);
    EXPECT_EQ(r.focus(), &r.view());
  }
  // Huge values are clamped by the scroll view, never taken as they are.
  for (const std::string &text : {"1" + repeat('0', 30), repeat('9', 64 * 1024)}) {
    r.zoomTo(1.0);
    ASSERT_TRUE(r.app.s().type("zoom", text));
    r.app.s().wait(0.5);
    EXPECT_TRUE(std::isfinite(r.scroll().zoomScale()));
    EXPECT_LE(r.scroll().zoomScale(), r.scroll().maximumZoomScale() + 1e-6);
  }
  // A typed 29 at a zoom of 0.29 is shown as 29 %, not the 28 % that
  // 0.29 × 100 truncated gives.
  r.scroll().setMinimumZoomScale(0.1);
  r.zoomTo(0.29);
  ASSERT_TRUE(r.app.s().type("zoom", "29"));
  r.app.s().wait(0.5);
  EXPECT_EQ(r.c->zoomField->text(), "29%");
  EXPECT_NEAR(r.scroll().zoomScale(), 0.29, 1e-6);
}

//----- paging and zoom steps

TEST(AppViewPaging, NextAndPreviousStepOverTheGroupsShown) {
  Reader r(pagesPdf(10));
  ASSERT_TRUE(r.c);
  DIDAZView &v = r.view();
  r.go(1);
  v.goToPreviousPage();
  r.app.s().wait(0.5);
  EXPECT_EQ(r.page(), 1);
  r.go(10);
  v.goToNextPage();
  r.app.s().wait(0.5);
  EXPECT_EQ(r.page(), 10);

  // Spreads 1, 2-3, 4-5 … (page 1 alone): next skips both pages shown.
  v.twoPageMode();
  r.app.s().wait(0.5);
  r.go(1);
  struct Step {
    void (DIDAZView::*command)();
    int page;
  } steps[] = {{&DIDAZView::goToNextPage, 2},     {&DIDAZView::goToNextPage, 4},     {&DIDAZView::goToNextPage, 6},
               {&DIDAZView::goToPreviousPage, 5}, {&DIDAZView::goToPreviousPage, 3}, {&DIDAZView::goToPreviousPage, 1}};
  for (const Step &s : steps) {
    (v.*s.command)();
    r.app.s().wait(0.5);
    const int shown = r.page();
    // The page reported is one of the group's pages.
    EXPECT_EQ(r.config().minPageNo(shown), r.config().minPageNo(s.page)) << "expected the group of page " << s.page;
  }
  // Spreads 1-2 … 9-10: on the last spread next does nothing (page 11 is none).
  r.config().setBlankPageCount(0);
  r.player()->reload();
  r.app.s().wait(0.5);
  r.go(9);
  v.goToNextPage();
  r.app.s().wait(0.5);
  EXPECT_EQ(r.config().maxPageNoPageCount(r.page(), 10), 10);
}

TEST(AppViewPaging, ZoomStepsGrowWithoutBoundAndShrinkToTheMinimum) {
  Reader r(pagesPdf(3));
  ASSERT_TRUE(r.c);
  DIDAZView &v = r.view();
  r.scroll().setMinimumZoomScale(0.5);
  r.scroll().setMaximumZoomScale(100);
  r.zoomTo(1.0);
  struct Step {
    void (DIDAZView::*command)();
    double zoom;
  } steps[] = {{&DIDAZView::zoomIn, 1.2},     {&DIDAZView::zoomIn, 1.44},     {&DIDAZView::zoomOut, 1.152},
               {&DIDAZView::zoomOut, 0.9216}, {&DIDAZView::zoomOut, 0.73728}, {&DIDAZView::zoomOut, 0.589824},
               {&DIDAZView::zoomOut, 0.5},    {&DIDAZView::zoomOut, 0.5}};
  for (const Step &s : steps) {
    (v.*s.command)();
    r.app.s().wait(0.1);
    EXPECT_NEAR(r.scroll().zoomScale(), s.zoom, 1e-4);
    EXPECT_EQ(r.focus(), &v);
  }
}

//----- page display

TEST(AppViewModes, TheSixDisplayCommandsSetPushAndUpdate) {
  Reader r(pagesPdf(10));
  ASSERT_TRUE(r.c);
  struct Case {
    const char *name;
    void (DIDAZView::*command)();
    long direction, fitting;
    bool paging;
    long count;
    const char *push;
    const char *buttons; // after the command; the modes without a reload leave them
  } cases[] = {
      {"onePage", &DIDAZView::onePage, 0, 1, true, 1, "1/0", "0001"},
      {"contiuousOnePage", &DIDAZView::contiuousOnePage, 1, 2, false, 1, "1/2 scroll_state", "0001"},
      {"twoPage", &DIDAZView::twoPage, 0, 1, true, 2, "1/1 double_page_state", "0001"},
      {"contiuousTwoPage", &DIDAZView::contiuousTwoPage, 1, 2, false, 2, "1/2 scroll_state", "0001"},
      {"onePageMode", &DIDAZView::onePageMode, 0, 1, true, 1, "1/0", "1000"},
      {"twoPageMode", &DIDAZView::twoPageMode, 0, 1, true, 2, "1/1 double_page_state", "0010"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    r.go(3);
    r.c->commands()->updateButtonStatePageDisplayMode(WindowCommands::contiuousTwoPageMode);
    r.config().setInitPageNo(1);
    r.clearPushes();
    (r.view().*k.command)();
    EXPECT_TRUE(r.shown().empty()) << "the display commands show no state";
    LMPageConfig &c = r.config();
    EXPECT_EQ(c.pageScrollDirectionStyle(), k.direction);
    EXPECT_EQ(c.pageFittingStyle(), k.fitting);
    EXPECT_EQ(c.pagingEnabled(), k.paging);
    EXPECT_EQ(c.displayPageCount(), k.count);
    EXPECT_EQ(c.initPageNo(), 3);
    EXPECT_EQ(r.pushes(), std::vector<std::string>{k.push});
    EXPECT_EQ(r.buttons(), k.buttons);
    r.app.s().wait(0.3);
  }
}

// After a page display change the view fits its pages anew; the zoom
// field shows that zoom once the view is at rest, whichever way the change
// came (the bar's buttons through Ctrl+1 to Ctrl+4, V, a window resize).
TEST(AppViewModes, TheZoomFieldShowsTheZoomAfterADisplayChange) {
  Reader r(pagesPdf(4));
  ASSERT_TRUE(r.c);
  auto shownZoom = [&] {
    std::shared_ptr<LMScrollView> scroll = r.c->pdfDoc()->player()->scrollView();
    return std::to_string(static_cast<int>(scroll->zoomScale() * 100)) + "%";
  };
  ASSERT_EQ(r.app.s().settle(), "");
  ASSERT_EQ(r.c->zoomField->text(), shownZoom());
  std::vector<std::string> seen{r.c->zoomField->text()};
  for (const char *step : {"ctrl+2", "ctrl+3", "ctrl+4", "ctrl+1", "v", "resize"}) {
    SCOPED_TRACE(step);
    if (std::string(step) == "resize") ASSERT_TRUE(r.app.s().resize(700, 500));
    else ASSERT_TRUE(r.app.s().key(step));
    ASSERT_EQ(r.app.s().settle(), "");
    EXPECT_EQ(r.c->zoomField->text(), shownZoom());
    seen.push_back(r.c->zoomField->text());
  }
  // The fits differ: the field did change along the way.
  std::sort(seen.begin(), seen.end());
  EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1);
}

TEST(AppViewModes, TheModeCycleAndTheFitToggle) {
  Reader r(pagesPdf(10));
  ASSERT_TRUE(r.c);
  DIDAZView &v = r.view();
  v.onePageMode();
  r.app.s().wait(0.3);
  struct Step {
    long fitting, count;
    bool paging;
    long direction;
    const char *shown; // "" for none
    const char *push;  // "" for none
    const char *buttons;
  } cycle[] = {
      {1, 2, true, 0, "double_page_state", "1/1 double_page_state", "0010"},
      {2, 1, false, 1, "scroll_state", "1/2 scroll_state", "0100"},
      {1, 1, true, 0, "single_page_state", "1/0", "1000"},
      {1, 2, true, 0, "double_page_state", "1/1 double_page_state", "0010"},
  };
  for (const Step &s : cycle) {
    r.clearPushes();
    v.changeViewMode();
    r.app.s().wait(0.3);
    EXPECT_EQ(r.config().pageFittingStyle(), s.fitting);
    EXPECT_EQ(r.config().displayPageCount(), s.count);
    EXPECT_EQ(r.config().pagingEnabled(), s.paging);
    EXPECT_EQ(r.config().pageScrollDirectionStyle(), s.direction);
    // The newest image showing (the one before may still be fading).
    const std::vector<std::string> shown = r.shown();
    EXPECT_EQ(shown.empty() ? "" : shown.back(), s.shown);
    EXPECT_EQ(r.pushes(), std::vector<std::string>{s.push});
    EXPECT_EQ(r.buttons(), s.buttons);
  }
  // Continuous two pages fall back to continuous single pages, quietly.
  v.contiuousTwoPage();
  r.clearPushes();
  v.changeViewMode();
  EXPECT_EQ(r.config().displayPageCount(), 1);
  EXPECT_EQ(r.config().pageFittingStyle(), 2);
  EXPECT_TRUE(r.pushes().empty());

  // fit toggles fitting 1 and 2; back on 1 it pushes after the page count.
  struct Fit {
    long countBefore;
    long fitting;
    bool paging;
    long direction;
    const char *push;
  } fits[] = {{1, 1, true, 0, "1/0"}, {1, 2, false, 1, "1/2 scroll_state"}, {2, 1, true, 0, "1/1 double_page_state"}};
  for (const Fit &f : fits) {
    r.config().setDisplayPageCount(f.countBefore);
    r.clearPushes();
    v.fit();
    r.app.s().wait(0.3);
    EXPECT_EQ(r.config().pageFittingStyle(), f.fitting);
    EXPECT_EQ(r.config().pagingEnabled(), f.paging);
    EXPECT_EQ(r.config().pageScrollDirectionStyle(), f.direction);
    EXPECT_EQ(r.pushes(), std::vector<std::string>{f.push});
  }
}

//----- keys

TEST(AppViewKeys, KeysOfTheDocumentView) {
  const unsigned ctrl = plat::ControlKey, shift = plat::ShiftKey;
  struct Case {
    std::string characters;
    unsigned modifiers;
    const char *action;
  } cases[] = {
      {plat::utf8Of(plat::pageDownKey), 0, "goToNextPage"},
      {plat::utf8Of(plat::rightArrowKey), 0, "goToNextPage"},
      {plat::utf8Of(plat::downArrowKey), 0, "goToNextPage"},
      {plat::utf8Of(plat::pageUpKey), 0, "goToPreviousPage"},
      {plat::utf8Of(plat::leftArrowKey), 0, "goToPreviousPage"},
      {plat::utf8Of(plat::upArrowKey), 0, "goToPreviousPage"},
      {"+", ctrl, "zoomIn"},
      {"+", ctrl | shift, "zoomIn"},
      {"=", ctrl, "zoomIn"},
      {"-", ctrl, "zoomOut"},
      {"l", ctrl, "focusPageField"},
      {"v", 0, "changeViewMode"},
      {"V", shift, "changeViewMode"},
      {"+", 0, ""},
      {"v", plat::AlternateKey, ""},
      {"x", 0, ""},
  };
  for (const Case &k : cases) EXPECT_EQ(DIDAZWindow::viewKeyAction(k.characters, k.modifiers), k.action) << k.action;

  Reader r(pagesPdf(10));
  ASSERT_TRUE(r.c);
  r.go(1);
  r.scroll().setMinimumZoomScale(0.5);
  r.zoomTo(1.0);
  r.c->window()->makeFirstResponder(&r.view());
  for (const char *key : {"pagedown", "right"}) {
    ASSERT_TRUE(r.app.s().key(key));
    r.app.s().wait(0.5);
  }
  EXPECT_EQ(r.page(), 3);
  ASSERT_TRUE(r.app.s().key("pageup"));
  r.app.s().wait(0.5);
  EXPECT_EQ(r.page(), 2);
  ASSERT_TRUE(r.app.s().key("ctrl++"));
  r.app.s().wait(0.2);
  EXPECT_NEAR(r.scroll().zoomScale(), 1.2, 1e-4);
  ASSERT_TRUE(r.app.s().key("ctrl+-"));
  r.app.s().wait(0.2);
  EXPECT_NEAR(r.scroll().zoomScale(), 0.96, 1e-4);
  ASSERT_TRUE(r.app.s().key("v"));
  r.app.s().wait(0.3);
  EXPECT_EQ(r.config().displayPageCount(), 2);
  // Ctrl+L: the page field takes the keys; V types there and changes nothing.
  ASSERT_TRUE(r.app.s().key("ctrl+l"));
  r.app.s().wait(0.1);
  EXPECT_EQ(r.focus(), r.c->pageField.get());
  ASSERT_TRUE(r.app.s().key("v"));
  r.app.s().wait(0.3);
  EXPECT_EQ(r.config().displayPageCount(), 2);
  EXPECT_EQ(r.c->pageField->text(), "v");
}

// A page key that comes while the page the one before turned to still
// loads is not lost (the window may look still while a page's annotations
// load out of sight): it acts once the load has ended, so two quick Page
// Downs turn two pages, and two quick Page Ups turn back.
TEST(AppViewKeys, APageKeyWhileThePageLoadsActsOnceTheLoadHasEnded) {
  Reader r(pagesPdf(6));
  ASSERT_TRUE(r.c);
  ASSERT_EQ(r.app.s().settle(), "");
  ASSERT_EQ(r.page(), 1);
  r.c->window()->makeFirstResponder(&r.view());
  ASSERT_TRUE(r.app.s().key("pagedown"));
  // The key's action runs; page 2 loads in background steps not yet run.
  plat::MainLoop::main().runFor(0);
  EXPECT_EQ(AppSession::unsettled(*r.c), "a page is still loading");
  ASSERT_TRUE(r.app.s().key("pagedown"));
  ASSERT_EQ(r.app.s().settle(), "");
  EXPECT_EQ(AppSession::unsettled(*r.c), "");
  EXPECT_EQ(r.page(), 3) << "the key that came while page 2 loaded was lost";
  ASSERT_TRUE(r.app.s().key("pagedown"));
  ASSERT_EQ(r.app.s().settle(), "");
  EXPECT_EQ(r.page(), 4);
  ASSERT_TRUE(r.app.s().key("pageup"));
  plat::MainLoop::main().runFor(0);
  ASSERT_TRUE(r.app.s().key("pageup"));
  ASSERT_EQ(r.app.s().settle(), "");
  EXPECT_EQ(r.page(), 2);
  ASSERT_TRUE(r.app.s().key("ctrl++"));
  ASSERT_EQ(r.app.s().settle(), "");
  EXPECT_NEAR(r.scroll().zoomScale() / r.scroll().minimumZoomScale(), 1.2, 1e-4);
}

namespace {

void turnEveryPage(const std::vector<plat::Size> &sizes, bool heavy) {
  Reader r(sizedPagesPdf(sizes, heavy));
  ASSERT_TRUE(r.c);
  ASSERT_EQ(r.app.s().settle(), "");
  std::shared_ptr<LMPageGroupView> group = r.scroll().getPageGroupView(1);
  std::shared_ptr<LMPageView> first = group ? group->getPageView(1) : nullptr;
  ASSERT_TRUE(first && first->page());
  EXPECT_EQ(first->page()->isHeavy(), heavy);
  r.c->window()->makeFirstResponder(&r.view());
  auto fitted = [&](int page) {
    std::optional<double> fit = r.scroll().getScaleThatFits(r.scroll().getPageGroupBounds(page));
    return fit ? *fit : 0.0;
  };
  ASSERT_EQ(r.page(), 1);
  EXPECT_NEAR(r.scroll().zoomScale(), fitted(1), fitted(1) * 1e-3);
  for (int page = 2; page <= int(sizes.size()); ++page) {
    ASSERT_TRUE(r.app.s().key("pagedown"));
    ASSERT_EQ(r.app.s().settle(), "");
    EXPECT_EQ(r.page(), page);
    EXPECT_NEAR(r.scroll().zoomScale(), fitted(page), fitted(page) * 1e-3) << "page " << page;
    EXPECT_EQ(r.c->pageField->text(), std::to_string(page));
  }
  for (int page = int(sizes.size()) - 1; page >= 1; --page) {
    ASSERT_TRUE(r.app.s().key("pageup"));
    ASSERT_EQ(r.app.s().settle(), "");
    EXPECT_EQ(r.page(), page);
    EXPECT_NEAR(r.scroll().zoomScale(), fitted(page), fitted(page) * 1e-3) << "page " << page;
  }
}

} // namespace

// Pages of very different sizes (a huge plan first, small sheets after),
// light or heavy (a large picture and long content on each, drawn first at
// low resolution): Page Down turns every page, and each comes up at the
// zoom that fits it in the one-page display, not at a zoom kept from the
// page before; Page Up comes back the same way.
TEST(AppViewKeys, PageDownTurnsEveryPageOfMixedSizesEachFitted) {
  const std::vector<plat::Size> sizes = {{14400, 10000}, {200, 150}, {612, 792}, {300, 200},
                                         {5000, 3000},   {100, 400}, {612, 792}, {2000, 2000}};
  for (bool heavy : {false, true}) {
    SCOPED_TRACE(heavy ? "heavy pages" : "light pages");
    turnEveryPage(sizes, heavy);
  }
}

namespace {

// Four pages of text; the second holds a grid of links, columns by rows
// over the whole page, each leading to page 3 (even columns) or 4 (odd).
std::string linksPagePdf(int columns, int rows) {
  zztest::PdfBuilder b("1.4");
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R 10 0 R] /Count 4 >>", 2);
  b.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 3);
  const double w = 612.0 / columns, h = 792.0 / rows;
  std::ostringstream annots;
  int object = 12;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < columns; ++col) {
      std::ostringstream link;
      link << "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [" << col * w << " " << row * h << " "
           << (col + 1) * w << " " << (row + 1) * h << "] /Dest [" << (col % 2 ? 10 : 8) << " 0 R /XYZ 0 792 0] >>";
      b.addObject(link.str(), object);
      annots << object++ << " 0 R ";
    }
  for (int i = 1; i <= 4; ++i) {
    const int page = 2 + 2 * i;
    const std::string list = i == 2 ? " /Annots [" + annots.str() + "]" : "";
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                "/Contents " +
                    std::to_string(page + 1) + " 0 R" + list + " >>",
                page);
    b.addStream("<<", "BT /F1 36 Tf 72 700 Td (Page " + std::to_string(i) + " words here) Tj ET", page + 1);
  }
  return b.finishClassic("/Root 1 0 R");
}

} // namespace

// A page of 20,000 links turns with Page Down like any other and the next
// keys answer: the window makes no view per link (the main thread's work on
// the page stays bounded), yet a click on a link follows that link, the one
// under the pointer and not a neighbour the hit tolerance reaches.
TEST(AppViewKeys, APageOfTwentyThousandLinksTurnsAndItsLinksAreFollowed) {
  constexpr int columns = 100, rows = 200;
  Reader r(linksPagePdf(columns, rows));
  ASSERT_TRUE(r.c);
  ASSERT_EQ(r.app.s().settle(), "");
  r.c->window()->makeFirstResponder(&r.view());
  ASSERT_TRUE(r.app.s().key("pagedown"));
  ASSERT_EQ(r.app.s().settle(), "") << "the page of links never finished loading";
  ASSERT_EQ(r.page(), 2);
  std::shared_ptr<LMPageGroupView> group = r.scroll().getPageGroupView(2);
  std::shared_ptr<LMPageView> links = group ? group->getPageView(2) : nullptr;
  ASSERT_TRUE(links);
  EXPECT_EQ(links->linksWithoutViewCount(), std::size_t(columns * rows));
  EXPECT_LE(links->annotationViews().size(), LMPageView::linkViewsPerPage);
  // On to page 3, back to 1 over the links, and down to them again.
  for (auto [key, expected] : {std::pair{"pagedown", 3}, {"pageup", 2}, {"pageup", 1}, {"pagedown", 2}}) {
    ASSERT_TRUE(r.app.s().key(key));
    ASSERT_EQ(r.app.s().settle(), "") << key << " did not settle";
    EXPECT_EQ(r.page(), expected) << key;
  }

  const double w = 612.0 / columns, h = 792.0 / rows;
  struct Case {
    int col, row, expected;
  } cases[] = {{51, 100, 4}, {50, 100, 3}, {7, 3, 4}, {98, 190, 3}};
  for (const Case &k : cases) {
    SCOPED_TRACE("column " + std::to_string(k.col) + ", row " + std::to_string(k.row));
    r.go(2);
    ASSERT_EQ(r.page(), 2);
    group = r.scroll().getPageGroupView(2);
    links = group ? group->getPageView(2) : nullptr;
    ASSERT_TRUE(links);
    // The cell's centre in the page view, from its link (listed row by row).
    const std::vector<std::shared_ptr<LMAnnotation>> all = links->page()->getAnnotations();
    ASSERT_EQ(all.size(), std::size_t(columns * rows));
    const plat::Rect cell = all[std::size_t(k.row * columns + k.col)]->getBounds();
    EXPECT_NEAR(cell.size.width, w, 1e-3);
    EXPECT_NEAR(cell.size.height, h, 1e-3);
    const plat::Point centre{cell.origin.x + cell.size.width / 2, cell.origin.y + cell.size.height / 2};
    const plat::Point inWindow = links->convertPointToView(centre, nullptr);
    const std::size_t viewsBefore = links->annotationViews().size();
    ASSERT_TRUE(r.app.s().click(inWindow.x, inWindow.y));
    // A single click acts once the double-click interval has passed.
    r.app.s().wait(1);
    ASSERT_EQ(r.app.s().settle(), "");
    EXPECT_EQ(r.page(), k.expected);
    EXPECT_LE(links->annotationViews().size(), viewsBefore + 2) << "a view for the link clicked, not its neighbours";
  }
}

//----- context menus

namespace {

// A touch record as the player makes them, kept alive with its objects.
struct Touch {
  std::shared_ptr<LMTextSelection> text;
  std::shared_ptr<LMTouchCoordination> record;
  Touch(Reader &r, std::int64_t type, std::int64_t gesture, const std::string &words = {},
        const std::shared_ptr<LMAnnotation> &annotation = nullptr) {
    record = std::make_shared<LMTouchCoordination>(nullptr, r.c->getPDFView(), nullptr, nullptr, nullptr);
    record->setType(type);
    record->setGestureType(gesture);
    record->setPointInnerView({100, 100});
    if (!words.empty() || type == LMTouchCoordinationTypeText) {
      text = std::make_shared<LMTextSelection>();
      text->setContents(words);
      record->setText(text);
    }
    if (annotation) record->setAnnotation(annotation);
  }
};

// The menus popped so far, as the driver's dump shows them.
std::vector<std::string> poppedMenus(Reader &r) {
  std::vector<std::string> out;
  for (const auto &m : r.app.s().peer().menusPopped()) {
    std::string s;
    for (const auto &item : m.menu->items()) {
      if (item->isSeparator()) continue;
      s += (s.empty() ? "" : " | ") + item->title() + (item->isEnabled() ? "" : " (off)");
      if (item->submenu())
        for (const auto &sub : item->submenu()->items()) s += ", " + sub->title() + (sub->isEnabled() ? "" : " (off)");
    }
    out.push_back(s);
  }
  return out;
}

// The view's tap callback: an ordinary tap, then a secondary click.
void tapThenSecondary(Reader &r, const Touch &tap) {
  r.view().touchOneTap(tap.record);
  Touch secondary(r, LMTouchCoordinationTypePage, LMGestureTypeSecondaryClick);
  r.view().touchOneTap(secondary.record);
}

} // namespace

// A long touch on the page shows the ink colours there, only in touch
// input with the ink tool on.
TEST(AppContextMenus, ALongTouchWithInkInTouchInputCentresTheColoursOnIt) {
  Reader r(pagesPdf(3));
  ASSERT_TRUE(r.c);
  plat::ColorPanel &panel = plat::ColorPanel::shared();
  Touch touch(r, LMTouchCoordinationTypePage, LMGestureTypeLongTouch);
  const plat::Point at = r.view().convertPointToView(touch.record->pointDisplay(), r.c->window()->contentView().get());
  r.view().touchOneTap(touch.record);
  EXPECT_FALSE(panel.isVisible()) << "ink off";
  ASSERT_TRUE(r.c->performWindowAction("ink"));
  ASSERT_TRUE(panel.isVisible());
  r.view().touchOneTap(touch.record);
  EXPECT_FALSE(panel.requestedCenter()) << "not in touch input";
  r.c->didazWindow()->acceptsMouseMovedEvents = true;
  Touch onObject(r, LMTouchCoordinationTypeObject, LMGestureTypeLongTouch);
  r.view().touchOneTap(onObject.record);
  EXPECT_FALSE(panel.requestedCenter()) << "on an object";
  r.view().touchOneTap(touch.record);
  ASSERT_TRUE(panel.requestedCenter());
  EXPECT_EQ(*panel.requestedCenter(), at);
  EXPECT_TRUE(panel.isVisible());
  r.c->performWindowAction("ink");
  panel.reset();
}

namespace {

// A stand-in espeak-ng on PATH that writes its arguments and input to files.
class SpeechStandIn {
public:
  SpeechStandIn() {
    const char *path = std::getenv("PATH");
    saved = path ? path : "";
    const std::string script = bin.path() + "/espeak-ng";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.path()
                          << "/args'\n/bin/cat > '" << out.path() << "/stdin'\n";
    chmod(script.c_str(), 0755);
    setenv("PATH", bin.path().c_str(), 1);
  }
  ~SpeechStandIn() { setenv("PATH", saved.c_str(), 1); }
  std::string read(const std::string &name) const {
    std::ostringstream s;
    s << std::ifstream(out.path() + "/" + name, std::ios::binary).rdbuf();
    return s.str();
  }

private:
  std::string saved;
  zztest::TempDir bin, out;
};

// No speech program: PATH holds only an empty folder.
class NoSpeech {
public:
  NoSpeech() {
    const char *path = std::getenv("PATH");
    saved = path ? path : "";
    setenv("PATH", empty.path().c_str(), 1);
  }
  ~NoSpeech() { setenv("PATH", saved.c_str(), 1); }

private:
  std::string saved;
  zztest::TempDir empty;
};

} // namespace

TEST(AppContextMenus, TheTextMenuFollowsCopyingAndTheSpeechProgram) {
  const std::string plain = pagesPdf(2);
  const std::string noCopy = wtest::encryptedCopy(plain, 4, "owner", "");
  struct Case {
    const char *name;
    const std::string *bytes;
    bool speech;
    const char *menu;
  } cases[] = {
      {"copy allowed, speech", &plain, true, "Speech, Start Speaking, Stop Speaking | Copy"},
      {"copy allowed, no speech", &plain, false, "Speech, Start Speaking (off), Stop Speaking (off) | Copy"},
      {"copy forbidden", &noCopy, true, "Speech, Start Speaking, Stop Speaking"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<SpeechStandIn> standIn;
    std::unique_ptr<NoSpeech> none;
    if (k.speech) standIn = std::make_unique<SpeechStandIn>();
    else none = std::make_unique<NoSpeech>();
    Reader r(*k.bytes);
    ASSERT_TRUE(r.c);
    Touch words(r, LMTouchCoordinationTypeText, LMGestureTypeTap, "two words");
    tapThenSecondary(r, words);
    EXPECT_EQ(poppedMenus(r), std::vector<std::string>{k.menu});
    EXPECT_EQ(r.focus(), &r.view());
  }
}

TEST(AppContextMenus, TheMenuIsThatOfTheLastOrdinaryTap) {
  Reader r(pagesPdf(2));
  ASSERT_TRUE(r.c);
  // No tap yet, then a tap on the bare page: nothing opens.
  Touch secondary(r, LMTouchCoordinationTypePage, LMGestureTypeSecondaryClick);
  r.view().touchOneTap(secondary.record);
  Touch page(r, LMTouchCoordinationTypePage, LMGestureTypeTap);
  tapThenSecondary(r, page);
  EXPECT_TRUE(poppedMenus(r).empty());
  // A text tap, then secondary clicks (which are never kept): the text menu each time.
  Touch words(r, LMTouchCoordinationTypeText, LMGestureTypeTap, "word");
  tapThenSecondary(r, words);
  r.view().touchOneTap(secondary.record);
  EXPECT_EQ(poppedMenus(r).size(), 2u);
  EXPECT_EQ(r.view().touchCoord, words.record);
  EXPECT_TRUE(r.view().canDefinition());
  Touch two(r, LMTouchCoordinationTypeText, LMGestureTypeTap, "two\nlines");
  r.view().touchOneTap(two.record);
  EXPECT_FALSE(r.view().canDefinition());
  // The dictionary is never offered, even for a single word.
  for (const std::string &m : poppedMenus(r)) EXPECT_EQ(m.find("Look Up"), std::string::npos);
}

TEST(AppContextMenus, CopyPutsExactlyTheSelectedText) {
  Reader r(pagesPdf(2));
  ASSERT_TRUE(r.c);
  const std::string texts[] = {"word", "two lines\nof text", "tabs\tand \x01 control \x7f bytes", "한국어 ✓",
                               repeat('x', 1 << 20)};
  for (const std::string &text : texts) {
    Touch words(r, LMTouchCoordinationTypeText, LMGestureTypeTap, text);
    tapThenSecondary(r, words);
    ASSERT_TRUE(r.app.s().menuItem("Copy"));
    EXPECT_EQ(plat::Pasteboard::general().stringForType(), text);
  }
  EXPECT_FALSE(r.app.s().menuItem("Look Up in Dictionary"));
}

TEST(AppContextMenus, DeleteIsOfferedForMarkupWhereAddingIsAllowed) {
  const std::string annots = "[<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] >> "
                             "<< /Type /Annot /Subtype /Link /Rect [300 300 400 320] /Border [0 0 0] "
                             "/A << /S /URI /URI (https://example.org/) >> >>]";
  const std::string plain = pagesPdf(2, annots);
  struct Case {
    const char *name;
    std::string bytes;
    const char *subtype;
    bool offered;
  } cases[] = {
      {"square", plain, "Square", true},
      {"link", plain, "Link", false},
      {"square, adding forbidden", wtest::encryptedCopy(plain, 4, "owner", ""), "Square", false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Reader r(k.bytes);
    ASSERT_TRUE(r.c);
    std::shared_ptr<LMTouchCoordination> onPage = r.player()->touchCoordination(1);
    ASSERT_TRUE(onPage && onPage->page());
    std::shared_ptr<LMAnnotation> target;
    for (const auto &a : onPage->page()->getAnnotations())
      if (a->type() == k.subtype) target = a;
    ASSERT_TRUE(target);
    Touch tap(r, LMTouchCoordinationTypeObject, LMGestureTypeTap, {}, target);
    tapThenSecondary(r, tap);
    if (!k.offered) {
      EXPECT_TRUE(poppedMenus(r).empty());
      continue;
    }
    EXPECT_EQ(poppedMenus(r), std::vector<std::string>{"Delete"});
    ASSERT_TRUE(r.app.s().menuItem("Delete"));
    r.app.s().wait(0.5);
    ASSERT_TRUE(r.c->saveDocument());
    std::string out;
    ASSERT_EQ(zztest::runProgram(ZZAPP_ZZPDF, {"annots", r.dir.path("doc.pdf")}, &out), 0);
    EXPECT_EQ(out.find("Square"), std::string::npos) << out;
    EXPECT_NE(out.find("Link"), std::string::npos) << out;
  }
}

TEST(AppContextMenus, SpeechReadsTheTextOnItsInputOnly) {
  SpeechStandIn standIn;
  Reader r(pagesPdf(2));
  ASSERT_TRUE(r.c);
  // A first stop does nothing.
  r.view().stopSpeaking();
  EXPECT_FALSE(r.view().speechSynthesizer());
  std::string big = "--help $(touch /tmp/owned) `id`\n\t\x01\x1b[31m ";
  while (big.size() < (1u << 20) + 100) big += "word ";
  Touch words(r, LMTouchCoordinationTypeText, LMGestureTypeTap, big);
  tapThenSecondary(r, words);
  ASSERT_TRUE(r.app.s().menuItem("Start Speaking"));
  ASSERT_TRUE(r.view().speechSynthesizer());
  // The program ends on its own; a generous work budget as hang guard, for
  // a second process on a loaded machine.
  for (int i = 0; i < 200000 && r.view().speechSynthesizer()->isSpeaking(); ++i) {
    plat::MainLoop::main().runFor(0.001);
    usleep(500);
  }
  EXPECT_FALSE(r.view().speechSynthesizer()->isSpeaking()) << "the speech program never ended";
  EXPECT_EQ(standIn.read("args"), "-b\n1\n--stdin\n");
  EXPECT_EQ(standIn.read("stdin"), big.substr(0, plat::SpeechSynthesizer::maxTextBytes));
  ASSERT_TRUE(r.app.s().menuItem("Stop Speaking"));
}

//----- drag-and-drop

namespace {

plat::DraggingInfo dragOf(Reader &r, const std::vector<std::string> &urls) {
  plat::DraggingInfo info;
  info.urls = urls;
  const plat::Rect b = r.view().bounds();
  info.locationInWindow = r.view().convertPointToView({(b.minX() + b.maxX()) / 2, (b.minY() + b.maxY()) / 2}, nullptr);
  return info;
}

std::string urlOf(const std::string &path) { return appurl::fileURL(path); }

} // namespace

TEST(AppDrops, APdfShowsTheFrameAndOpensInTheSameWindow) {
  Reader r(pagesPdf(2), "first.pdf");
  ASSERT_TRUE(r.c);
  plat::Window &w = *r.c->window();
  std::shared_ptr<ZODRagBoxView> box = r.view().dragBoxView.lock();
  ASSERT_TRUE(box);
  EXPECT_EQ(r.view().registeredDraggedTypes(), std::vector<std::string>{plat::DraggingInfo::typeURL});

  const std::string png = r.dir.write("picture.png", "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(w.dragMoved(dragOf(r, {urlOf(png)})), plat::DragOperation::None);
  EXPECT_TRUE(box->isHidden());
  EXPECT_FALSE(w.dragDropped(dragOf(r, {urlOf(png)})));

  const std::string a = r.dir.write("a.pdf", pagesPdf(3));
  EXPECT_EQ(w.dragMoved(dragOf(r, {urlOf(a)})), plat::DragOperation::Copy);
  EXPECT_FALSE(box->isHidden());
  EXPECT_EQ(box->frame(), r.view().bounds());
  EXPECT_EQ(r.view().subviews().back(), box) << "the frame is in front";
  // The 10-point line in the selection colour along the view's edge, nothing inside.
  plat::ImageRef shot = r.app.s().snapshot();
  ASSERT_TRUE(shot);
  const plat::Point corner = r.view().convertPointToView({0, 0}, nullptr);
  const plat::Point mid =
      r.view().convertPointToView({(r.view().bounds().minX() + r.view().bounds().maxX()) / 2, 0}, nullptr);
  EXPECT_EQ(shot->pixel(int(mid.x), int(corner.y) + 2), 0xff3584e4u);
  EXPECT_NE(shot->pixel(int(mid.x), int(corner.y) + 8), 0xff3584e4u);
  w.dragExited(dragOf(r, {}));
  EXPECT_TRUE(box->isHidden());

  // Three files dropped at once open in this window, in order.
  const std::string b = r.dir.write("b.pdf", pagesPdf(4)), c = r.dir.write("c.pdf", pagesPdf(5));
  w.dragMoved(dragOf(r, {urlOf(a), urlOf(b), urlOf(c)}));
  EXPECT_TRUE(w.dragDropped(dragOf(r, {urlOf(a), urlOf(b), urlOf(c)})));
  EXPECT_TRUE(box->isHidden());
  r.app.s().wait(3);
  ASSERT_EQ(r.app.s().windows().size(), 1u);
  EXPECT_EQ(r.app.s().windows()[0], r.c);
  std::vector<std::string> opened;
  for (const std::string &u : r.view().openURLHistory()) opened.push_back(fs::path(u).filename());
  EXPECT_EQ(opened, (std::vector<std::string>{"first.pdf", "a.pdf", "b.pdf", "c.pdf"}));
  EXPECT_EQ(r.player()->pageCount(), 5);
  EXPECT_FALSE(RWDocumentManager::share().focusController()) << "no later open lands here";
}

TEST(AppDrops, BadDropsAreRefusedOrReported) {
  Reader r(pagesPdf(2), "first.pdf");
  ASSERT_TRUE(r.c);
  plat::Window &w = *r.c->window();
  fs::create_directories(r.dir.path("folder.pdf"));
  const std::string odd = r.dir.write("new\nline.pdf", pagesPdf(3));
  std::vector<std::string> many;
  for (int i = 0; i < 10000; ++i) many.push_back(urlOf(r.dir.path("missing-" + std::to_string(i) + ".pdf")));
  struct Case {
    const char *name;
    std::vector<std::string> urls;
    bool accepted;
    const char *message; // "" for none
    int pages;           // of the document shown afterwards
  } cases[] = {
      {"not files", {"https://example.org/a.pdf", "ftp://host/b.pdf", "file://elsewhere/c.pdf"}, false, "", 2},
      {"missing", {urlOf(r.dir.path("gone.pdf"))}, true, "Drag and drop open error = ", 2},
      {"folder", {urlOf(r.dir.path("folder.pdf"))}, true, "Drag and drop open error = ", 2},
      {"ten thousand", many, true, "10000 files dropped; the first 64 open", 2},
      {"a newline in the name", {urlOf(odd)}, true, "", 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    plat::LogCapture log;
    w.dragMoved(dragOf(r, k.urls));
    EXPECT_EQ(w.dragDropped(dragOf(r, k.urls)), k.accepted);
    r.app.s().wait(2);
    if (*k.message) EXPECT_TRUE(log.contains(k.message));
    EXPECT_FALSE(RWDocumentManager::share().focusController()) << "a failed open leaves no window waiting";
    ASSERT_EQ(r.app.s().windows().size(), 1u);
    EXPECT_EQ(r.player()->pageCount(), k.pages);
  }
}

//----- the presenter focus

TEST(AppViewModes, ZoomAndDisplayChangesWaitWhileAnObjectHasThePresenterFocus) {
  const std::string annots = "[<< /Type /Annot /Subtype /Link /Rect [72 600 300 640] /Border [0 0 0] "
                             "/A << /S /URI /URI (https://example.org/) >> >>]";
  Reader r(pagesPdf(3, annots));
  ASSERT_TRUE(r.c);
  std::shared_ptr<lumPDFPlayer> p = r.player();
  r.zoomTo(1.0);
  p->presenterNext();
  r.app.s().wait(0.5);
  p->presenterFocusIn();
  r.app.s().wait(1);
  ASSERT_TRUE(p->isPresenterFocusIn()) << "the link took no presenter focus";
  const double zoom = r.scroll().zoomScale();
  const long fitting = r.config().pageFittingStyle(), count = r.config().displayPageCount();
  DIDAZView &v = r.view();
  for (void (DIDAZView::*command)() :
       {&DIDAZView::zoomIn, &DIDAZView::zoomOut, &DIDAZView::onePage, &DIDAZView::contiuousOnePage, &DIDAZView::twoPage,
        &DIDAZView::contiuousTwoPage, &DIDAZView::onePageMode, &DIDAZView::twoPageMode, &DIDAZView::changeViewMode,
        &DIDAZView::fit})
    (v.*command)();
  r.app.s().wait(0.5);
  EXPECT_FLOAT_EQ(r.scroll().zoomScale(), zoom);
  EXPECT_EQ(r.config().pageFittingStyle(), fitting);
  EXPECT_EQ(r.config().displayPageCount(), count);
  EXPECT_TRUE(r.pushes().empty());
}
