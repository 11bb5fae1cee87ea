// The shared colour panel and its wells, the drawn split and tab views,
// recent documents, and speech through a stand-in program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "AppFixture.h"
#include "platform/app/Alert.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/FilePanel.h"
#include "platform/app/RecentDocuments.h"
#include "platform/app/SpeechSynthesizer.h"
#include "platform/app/SplitView.h"
#include "platform/app/TabView.h"
#include "platform/base/Log.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/layer/Compositor.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/TextField.h"

using namespace plat;

namespace {

class PanelsTest : public zztest::AppTest {
protected:
  PanelsTest() { SavePanel::setPeer(&files); }
  ~PanelsTest() override {
    // The base fixture resets the application and the documents only, so the colour panel and the
    // recent list are reset here.
    ColorPanel::shared().reset();
    RecentDocuments::shared().reset();
    // The peer is a member and goes after this body; a pointer to it left behind would dangle in
    // the next test.
    SavePanel::setPeer(nullptr);
  }
  HeadlessFilePanelPeer files;
  zztest::TempDir folder;
};

using Choose = HeadlessFilePanelPeer;

TEST_F(PanelsTest, AnOpenPanelKeepsExistingFilesOfTheAllowedTypes) {
  std::string pdf = folder.write("a.pdf", "%PDF"), upper = folder.write("B.PDF", "%PDF"),
              text = folder.write("c.txt", "text"), sub = folder.path() + "/sub";
  // Writing this file also makes the folder sub, which the two folder cases choose.
  folder.write("sub/inner.pdf", "%PDF");
  // kept is what should be left of the answer; empty means the panel reports a cancel. With
  // {c.txt, a.pdf, B.PDF} the type is checked first: c.txt drops out, then a single selection
  // keeps a.pdf and a multiple one keeps a.pdf and B.PDF, in the order chosen.
  struct Case {
    const char *what;
    FilePanelChoice answer;
    bool folders, multiple;
    std::vector<std::string> kept;
  } cases[] = {
      {"one PDF", std::vector<std::string>{pdf}, false, false, {pdf}},
      {"the type in any case", std::vector<std::string>{upper}, false, false, {upper}},
      {"another type", std::vector<std::string>{text}, false, false, {}},
      {"a missing file", std::vector<std::string>{folder.path() + "/gone.pdf"}, false, false, {}},
      {"a relative path", std::vector<std::string>{"a.pdf"}, false, false, {}},
      {"a folder, not allowed", std::vector<std::string>{sub}, false, false, {}},
      {"a folder, allowed", std::vector<std::string>{sub}, true, false, {sub}},
      {"several, one allowed", std::vector<std::string>{text, pdf, upper}, false, false, {pdf}},
      {"several, several allowed", std::vector<std::string>{text, pdf, upper}, false, true, {pdf, upper}},
      {"cancelled", std::nullopt, false, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    // Scripted before the panel runs, one answer for one panel, so no case can use up another's.
    files.answerPanels({Choose::choose(c.answer)});
    OpenPanel panel;
    // Given with the dot; the peer is expected to see the type as "pdf", so both spellings name
    // the same type.
    panel.setAllowedFileTypes({".pdf"});
    panel.setCanChooseDirectories(c.folders);
    panel.setAllowsMultipleSelection(c.multiple);
    panel.setDirectory(folder.path());
    int response = panel.runModal();
    // A choice of which nothing is kept counts as a cancel, so a caller that gets OK has at least
    // one path.
    EXPECT_EQ(response, c.kept.empty() ? SavePanel::ModalResponseCancel : SavePanel::ModalResponseOK);
    EXPECT_EQ(panel.paths(), c.kept);
    if (!c.kept.empty()) EXPECT_EQ(panel.url(), "file://" + c.kept.front());
  }
  // Each case showed its panel, even where the answer was then dropped: the checks come after the
  // choice, not before the panel.
  ASSERT_EQ(files.panelsShown().size(), std::size(cases));
  const HeadlessFilePanelPeer::Shown &shown = files.panelsShown().front();
  EXPECT_TRUE(shown.open);
  EXPECT_FALSE(shown.sheet);
  EXPECT_EQ(shown.directory, folder.path());
  EXPECT_EQ(shown.types, std::vector<std::string>{"pdf"});
  // Nothing scripted: cancelled.
  OpenPanel bare;
  EXPECT_EQ(bare.runModal(), SavePanel::ModalResponseCancel);
  EXPECT_TRUE(bare.urls().empty());
}

TEST_F(PanelsTest, ASavePanelAddsTheExtensionAndAnswersASheetLater) {
  // saved is the expected path; empty means cancel. An extension that matches in any case is kept,
  // a missing one is added, and a different one is not replaced: copy.txt becomes copy.txt.pdf.
  struct Case {
    std::string answer, saved;
  } cases[] = {
      {folder.path() + "/copy.pdf", folder.path() + "/copy.pdf"},
      {folder.path() + "/copy.PDF", folder.path() + "/copy.PDF"},
      {folder.path() + "/copy", folder.path() + "/copy.pdf"},
      {folder.path() + "/copy.txt", folder.path() + "/copy.txt.pdf"},
      {folder.path(), ""}, // a folder is no file to save to
      {"relative.pdf", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    files.answerPanels({Choose::choose(std::vector<std::string>{c.answer})});
    SavePanel panel;
    panel.setAllowedFileTypes({"pdf"});
    panel.setNameFieldStringValue("Report.pdf");
    EXPECT_EQ(panel.runModal(), c.saved.empty() ? SavePanel::ModalResponseCancel : SavePanel::ModalResponseOK);
    EXPECT_EQ(panel.path(), c.saved);
  }
  // The suggested name reaches the peer but does not decide the path; the answer does.
  EXPECT_EQ(files.panelsShown().back().name, "Report.pdf");
  EXPECT_FALSE(files.panelsShown().back().open);

  // As a sheet: the answer on a later turn; the script may read the panel.
  files.answerPanels({[](const SavePanel &p) {
    // Run when the panel is shown, so it sees the directory and name set further down and answers
    // with folder/Notes.
    return FilePanelChoice(std::vector<std::string>{p.directory() + "/" + p.nameFieldStringValue()});
  }});
  SavePanel panel;
  panel.setDirectory(folder.path());
  panel.setNameFieldStringValue("Notes");
  auto window = Window::create({100, 100});
  int answer = -1;
  // The panel and the answer are locals the completion relies on; both have to last until the loop
  // has been turned.
  panel.beginSheetModalForWindow(*window, [&](int a) { answer = a; });
  EXPECT_EQ(answer, -1);
  Platform::virtualMainLoop()->runUntilIdle();
  EXPECT_EQ(answer, SavePanel::ModalResponseOK);
  EXPECT_EQ(panel.path(), folder.path() + "/Notes"); // any type: nothing added
  EXPECT_TRUE(files.panelsShown().back().sheet);
}

TEST_F(PanelsTest, AnAlertShowsItsIconAndAPasswordFieldWhoseTextIsReadAfter) {
  // As the password prompt: an icon, OK and NO, a secure field of 200 x 24.
  auto field = TextField::create({0, 0, 200, 24});
  field->setSecure(true);
  Alert alert;
  alert.setMessageText("'doc.pdf' is protected. Enter the password.");
  alert.addButtonWithTitle("OK");
  alert.addButtonWithTitle("NO");
  // 4 x 4 needs exactly 16 pixels.
  alert.setIcon(Image::adopt(4, 4, std::vector<std::uint32_t>(16, 0xff3366cc), true));
  // The alert shows this very object, not a copy, which is how text typed during the run can be
  // read from field afterwards.
  alert.setAccessoryView(field);
  // The user types into the field, then confirms.
  peer.answerAlertWith([](const Alert &a) {
    auto typed = std::dynamic_pointer_cast<TextField>(a.accessoryView());
    if (typed) typed->setText("s3cret");
    return Alert::AlertFirstButtonReturn;
  });
  EXPECT_EQ(alert.runModal(), Alert::AlertFirstButtonReturn);
  EXPECT_EQ(field->text(), "s3cret");
  ASSERT_EQ(peer.alertsShown().size(), 1u);
  const HeadlessApplicationPeer::ShownAlert &shown = peer.alertsShown()[0];
  EXPECT_TRUE(shown.hasIcon);
  EXPECT_TRUE(shown.hasAccessory);
  EXPECT_EQ(shown.buttons, (std::vector<std::string>{"OK", "NO"}));
  // Showing the field does not resize it.
  EXPECT_EQ(field->frame().size, (Size{200, 24}));
  // Cancelled: whatever was typed stays for the caller to ignore.
  peer.answerAlerts({Alert::AlertSecondButtonReturn});
  EXPECT_EQ(alert.runModal(), Alert::AlertSecondButtonReturn);
}

struct PanelRecorder : ColorPanelPeer {
  std::vector<std::string> calls;
  void orderFront(ColorPanel &) override { calls.push_back("front"); }
  void orderOut(ColorPanel &) override { calls.push_back("out"); }
  // The colour is part of the entry, so the record also tells which value the panel held when it
  // called.
  void modelChanged(ColorPanel &p) override { calls.push_back("model " + p.color().hexText()); }
};

TEST_F(PanelsTest, TheColourPanelIsOneObjectWithItsAccessoryAndAlphaOff) {
  EXPECT_EQ(&ColorPanel::shared(), &ColorPanel::shared());
  ColorPanel &panel = ColorPanel::shared();
  PanelRecorder peer;
  panel.setPeer(&peer);
  auto accessory = View::create({0, 0, 200, 60});
  panel.setAccessoryView(accessory);
  EXPECT_EQ(panel.accessoryView(), accessory);
  // Alpha is off unless asked for; the picks below depend on that.
  EXPECT_FALSE(panel.showsAlpha());

  int actions = 0;
  // The value is of no interest, only the lifetime: the panel must not keep the target alive, or
  // the reset further down would not silence the action.
  auto target = std::make_shared<int>(0);
  panel.setTarget(target);
  panel.setAction("updateAnnotationColor:", [&](ColorPanel &) { ++actions; });
  panel.orderFront();
  EXPECT_TRUE(panel.isVisible());
  // A translucent pick is taken opaque while the alpha control is off.
  panel.peerColorChanged(Color::rgb(1, 0, 0, 0.4));
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(panel.color(), Color::rgb(1, 0, 0, 1));
  EXPECT_EQ(panel.alpha(), 1);
  panel.peerColorChanged(Color::rgb(1, 0, 0, 0.9)); // the same opaque colour: no action
  EXPECT_EQ(actions, 1);
  // With the alpha control on, alpha counts.
  panel.setShowsAlpha(true);
  panel.peerColorChanged(Color::rgb(0, 1, 0, 0.5));
  EXPECT_EQ(actions, 2);
  EXPECT_DOUBLE_EQ(panel.alpha(), 0.5);
  // A target that is gone gets nothing; setColor from code sends nothing.
  target.reset();
  panel.peerColorChanged(Color::rgb(0, 0, 1));
  panel.setColor(Color::rgb(0.5, 0.5, 0.5));
  EXPECT_EQ(actions, 2);
  panel.orderOut();
  EXPECT_FALSE(panel.isVisible());
  // One orderFront call gave one entry; the changes of colour did not bring the panel forward
  // again.
  EXPECT_EQ(std::count(peer.calls.begin(), peer.calls.end(), "front"), 1);
  EXPECT_EQ(peer.calls.back(), "out");
}

TEST_F(PanelsTest, AColourChangeReachesTheActiveWellsCallbackOnce) {
  auto window = Window::create({200, 100});
  HeadlessWindowPeer host(window, {200, 100}, 1);
  auto a = ColorWell::create({10, 10, 40, 30});
  auto b = ColorWell::create({60, 10, 40, 30});
  window->contentView()->addSubview(a);
  window->contentView()->addSubview(b);
  // Set before the callback is there, and different from the colours picked later, so the check
  // that the panel takes it over means something.
  a->setColor(Color::rgb(0, 0, 1));
  std::vector<std::string> heard;
  a->setOnColorChange([&](ColorWell &w) { heard.push_back("a " + w.color().hexText()); });
  b->setOnColorChange([&](ColorWell &w) { heard.push_back("b " + w.color().hexText()); });

  // Inside a, which covers x 10 to 50 and y 10 to 40. A click on a well makes it active and opens
  // the panel.
  host.click({30, 25});
  EXPECT_TRUE(a->isActive());
  EXPECT_TRUE(ColorPanel::shared().isVisible());
  EXPECT_EQ(ColorPanel::shared().color(), Color::rgb(0, 0, 1)); // the panel starts at the well's colour
  ColorPanel::shared().peerColorChanged(Color::rgb(1, 0, 0));
  // One entry for one pick. Activation set the panel to the well's colour, and that did not come
  // back as a change.
  EXPECT_EQ(heard, std::vector<std::string>{"a " + Color::rgb(1, 0, 0).hexText()});

  // Activating the other well lets the first go.
  host.click({80, 25});
  EXPECT_FALSE(a->isActive());
  EXPECT_TRUE(b->isActive());
  ColorPanel::shared().peerColorChanged(Color::rgb(0, 1, 0));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1], "b " + Color::rgb(0, 1, 0).hexText());
  // A well that goes away is no longer the panel's.
  b.reset();
  // The content view still holds the well after the reset above. It was added last, so it is
  // back(); removing it drops the last reference, and a panel that owned its active well would
  // still show one.
  window->contentView()->subviews().back()->removeFromSuperview();
  EXPECT_EQ(ColorPanel::shared().activeWell(), nullptr);
  ColorPanel::shared().peerColorChanged(Color::rgb(0.2, 0.2, 0.2));
  EXPECT_EQ(heard.size(), 2u);
}

// Answers the same for all panes: adjust says whether they may change width when the split view is
// resized. The counter shows how often a resize was reported.
struct FixedPanes : SplitViewDelegate {
  int resizes = 0;
  bool adjust = false;
  bool splitViewShouldAdjustSizeOfSubview(SplitView &, View &) override { return adjust; }
  void splitViewDidResizeSubviews(SplitView &) override { ++resizes; }
};

TEST_F(PanelsTest, TheSplitViewLeavesFixedPanesAloneAndReportsEveryResize) {
  auto split = SplitView::create({0, 0, 600, 400});
  split->setDividerThickness(1);
  auto tabs = View::create({0, 0, 44, 400}), side = View::create({0, 0, 254, 400}),
       doc = View::create({0, 0, 299, 400});
  split->addSubview(tabs);
  split->addSubview(side);
  split->addSubview(doc);
  split->adjustSubviews();
  // Laid out from the left with dividers of 1: tabs 0 to 44, side 45 to 299, doc 300 to 599. The
  // widths stay as given, so one point of the 600 is left over.
  EXPECT_EQ(side->frame(), (Rect{45, 0, 254, 400}));
  EXPECT_EQ(doc->frame(), (Rect{300, 0, 299, 400}));
  ASSERT_EQ(split->dividerRects().size(), 2u);
  EXPECT_EQ(split->dividerRects()[1], (Rect{299, 0, 1, 400}));

  auto delegate = std::make_shared<FixedPanes>();
  split->setDelegate(delegate);
  split->setFrameSize({800, 400}); // no pane may be adjusted: every frame stays
  EXPECT_EQ(delegate->resizes, 1);
  EXPECT_EQ(doc->frame(), (Rect{300, 0, 299, 400}));
  delegate->adjust = true; // all may: the change is shared, the rest to the last
  // 200 points more for three panes: 66 each makes 198, and the last pane takes the other 2, hence
  // 68. Without that the rounding would leave a gap that grows with each resize.
  split->setFrameSize({1000, 400});
  EXPECT_EQ(tabs->frame().size.width, 44 + 66);
  EXPECT_EQ(side->frame().size.width, 254 + 66);
  EXPECT_EQ(doc->frame().size.width, 299 + 68);
  EXPECT_EQ(doc->frame().maxX(), 599 + 200); // the panes ended at 599: the 200 points were shared

  // Collapsing a pane gives its room to none; adjustSubviews closes the gap.
  side->setHidden(true);
  EXPECT_TRUE(split->isSubviewCollapsed(*side));
  split->adjustSubviews();
  // The hidden pane loses its divider too: tabs ends at 110, one divider follows, and doc starts
  // at 111.
  EXPECT_EQ(doc->frame().origin.x, tabs->frame().maxX() + 1);
  EXPECT_EQ(split->dividerRects().size(), 1u);
}

TEST_F(PanelsTest, DraggingADividerMovesItAndClampsAtTheNeighbours) {
  auto window = Window::create({400, 100});
  HeadlessWindowPeer host(window, {400, 100}, 1);
  auto split = SplitView::create({0, 0, 400, 100});
  split->setDividerThickness(4);
  auto left = View::create({0, 0, 100, 100}), right = View::create({0, 0, 296, 100});
  split->addSubview(left);
  split->addSubview(right);
  split->adjustSubviews();
  window->contentView()->addSubview(split);
  auto delegate = std::make_shared<FixedPanes>();
  split->setDelegate(delegate);

  // The divider covers x 100 to 104, so the drag starts on it. Moving by 50 puts it at 150, and
  // the right pane gets 400 - 154 = 246.
  host.drag({102, 50}, {152, 50});
  EXPECT_EQ(left->frame().size.width, 150);
  EXPECT_EQ(right->frame(), (Rect{154, 0, 246, 100}));
  // At least one, as a drag may report more than once. The delegate refuses adjustment, yet the
  // panes changed: the refusal concerns resizes of the split view, not a divider that is moved.
  EXPECT_GE(delegate->resizes, 1);
  // The position is the divider's left edge. It is held between 0 and 396, where the 4 points of
  // the divider still fit, so no pane gets a negative width.
  split->setPosition(-50, 0); // past the left edge
  EXPECT_EQ(left->frame().size.width, 0);
  split->setPosition(1000, 0); // past the right pane's end
  EXPECT_EQ(right->frame().size.width, 0);
  EXPECT_EQ(right->frame().maxX(), 400);
  // An index without a divider is ignored; otherwise the right pane would have grown again from 0.
  split->setPosition(10, 5); // no such divider
  EXPECT_EQ(right->frame().size.width, 0);
}

// Narrows the first pane by 20 points whenever the split view reports a resize.
struct NarrowFirstPane : SplitViewDelegate {
  // Changes a pane from inside the report, when the layout is already done. The split view has to
  // place its dividers by the panes' frames after this call, or the line stays where the pane used
  // to end.
  void splitViewDidResizeSubviews(SplitView &split) override {
    View &first = *split.subviews().front();
    first.setFrameSize({first.frame().size.width - 20, first.frame().size.height});
  }
};

TEST_F(PanelsTest, TheDividersAreLayersOfTheirColourThatFollowThePanes) {
  auto split = SplitView::create({0, 0, 300, 40});
  split->setDividerThickness(2);
  std::vector<std::shared_ptr<View>> panes;
  // Three panes of 98 and two dividers of 2 take 298 of the 300 points, so the dividers belong at
  // 98 and 198.
  for (int i = 0; i < 3; ++i) {
    panes.push_back(View::create({0, 0, 98, 40}));
    // White panes make a divider in the wrong place show up as red over white, or as a gap.
    panes.back()->layer()->setBackgroundColor(Color::white());
    split->addSubview(panes.back());
  }
  const Color red = Color::rgb(1, 0, 0);
  split->setDividerColor(red);
  split->adjustSubviews();
  EXPECT_FALSE(split->layer()->drawsContent()) << "no bitmap of the view's size for its lines";
  // The colour at each x of a row: 'r' red, 'w' white, '.' anything else.
  auto row = [&] {
    ImageRef shot = Compositor::snapshot(*split->layer(), {300, 40}, 1);
    std::string out;
    for (int x = 0; x < 300; ++x) {
      // The mask drops the top byte, so the comparison is by colour alone.
      const std::uint32_t p = shot->pixel(x, 20) & 0xffffffu;
      out += p == 0xff0000u ? 'r' : p == 0xffffffu ? 'w' : '.';
    }
    return out;
  };
  // Every column of the row from x on has colour c for n columns.
  auto span = [](const std::string &r, int x, int n, char c) {
    return r.substr(std::size_t(x), std::size_t(n)) == std::string(std::size_t(n), c);
  };

  std::string r = row();
  EXPECT_TRUE(span(r, 0, 98, 'w') && span(r, 98, 2, 'r') && span(r, 100, 98, 'w') && span(r, 198, 2, 'r')) << r;
  ASSERT_EQ(split->dividerLayers().size(), 2u);

  // The steps build on each other: each starts from the panes the one before left, so their order
  // matters. dividersAt lists where the red lines must be afterwards.
  struct Step {
    const char *what;
    std::function<void()> act;
    std::vector<int> dividersAt;
  };
  // Held here, outside the step that sets it, so that it is still alive for the step after.
  auto delegate = std::make_shared<NarrowFirstPane>();
  // Dragging to 50 leaves the second divider at 198, so the middle pane is 146 wide. Hiding that
  // pane leaves one divider, at 50. Position 60 is narrowed by the delegate to 40. Shown again,
  // the middle pane runs from 42 to 188 with its old width, which puts the second divider at 188.
  const Step steps[] = {
      {"a divider dragged", [&] { split->setPosition(50, 0); }, {50, 198}},
      {"a pane collapsed",
       [&] {
         panes[1]->setHidden(true);
         split->adjustSubviews();
       },
       {50}},
      {"the delegate narrowing a pane after a resize",
       [&] {
         split->setDelegate(delegate);
         split->setPosition(60, 0);
       },
       {40}},
      {"a pane shown again",
       [&] {
         panes[1]->setHidden(false);
         split->adjustSubviews();
       },
       {40, 188}},
  };
  for (const Step &step : steps) {
    step.act();
    ASSERT_EQ(split->dividerLayers().size(), step.dividersAt.size()) << step.what;
    r = row();
    for (int x : step.dividersAt) EXPECT_TRUE(span(r, x, 2, 'r')) << step.what << " at " << x << ": " << r;
    // Counting all red points catches a line left at an old place, which the checks at the
    // expected places would miss.
    EXPECT_EQ(std::count(r.begin(), r.end(), 'r'), long(2 * step.dividersAt.size())) << step.what << ": " << r;
  }
}

// The view draws only its tab strip itself, so without one it needs no bitmap. The style is
// switched both ways, because the layer has to follow each change and not just the first setting.
TEST_F(PanelsTest, ATabViewWithoutTabsKeepsNoBitmap) {
  auto tabs = TabView::create({0, 0, 200, 300});
  EXPECT_TRUE(tabs->layer()->drawsContent()) << "its tabs are drawn";
  tabs->setStyle(TabView::Style::NoTabs);
  EXPECT_FALSE(tabs->layer()->drawsContent());
  tabs->setStyle(TabView::Style::TopTabs);
  EXPECT_TRUE(tabs->layer()->drawsContent());
}

// refuse names the one item that may not be selected. The question is recorded before it is
// answered, so a refused item leaves a "should" with no "will" or "did" after it.
struct TabRecorder : TabViewDelegate {
  std::vector<std::string> calls;
  std::string refuse;
  bool tabViewShouldSelectItem(TabView &, const TabViewItem &item) override {
    calls.push_back("should " + item.identifier);
    return item.identifier != refuse;
  }
  void tabViewWillSelectItem(TabView &, const TabViewItem &item) override {
    calls.push_back("will " + item.identifier);
  }
  void tabViewDidSelectItem(TabView &, const TabViewItem &item) override { calls.push_back("did " + item.identifier); }
};

TEST_F(PanelsTest, TheTabViewShowsOnePageAndAsksItsDelegateInOrder) {
  auto window = Window::create({400, 300});
  HeadlessWindowPeer host(window, {400, 300}, 1);
  auto tabs = TabView::create({0, 0, 400, 300});
  window->contentView()->addSubview(tabs);
  auto thumbs = View::create(), outline = View::create(), search = View::create();
  tabs->addTabViewItem({"0", "Thumbnails", thumbs});
  tabs->addTabViewItem({"1", "Outline", outline});
  tabs->addTabViewItem({"2", "Search", search});
  // The first item added is selected by itself. The delegate is set later, so this selection is
  // not in its record.
  EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 0);
  EXPECT_EQ(thumbs->superview(), tabs.get());
  // The page starts below the tab strip and is shorter by its height.
  EXPECT_EQ(thumbs->frame(), (Rect{0, TabView::tabHeight, 400, 300 - TabView::tabHeight}));

  auto delegate = std::make_shared<TabRecorder>();
  delegate->refuse = "2";
  tabs->setDelegate(delegate);
  // One and a half tab widths is the middle of the second tab.
  host.click({TabView::tabWidth * 1.5, 10});
  EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 1);
  // A page that is not shown is taken out of the view, not hidden in it.
  EXPECT_EQ(thumbs->superview(), nullptr);
  EXPECT_EQ(outline->superview(), tabs.get());
  EXPECT_FALSE(tabs->selectTabViewItemAtIndex(2)); // the delegate refuses it
  EXPECT_FALSE(tabs->selectTabViewItemAtIndex(7));
  // The refused item adds its question and nothing more; index 7 does not exist, so the delegate
  // is not asked about it at all.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"should 1", "will 1", "did 1", "should 2"}));

  // Without tabs the page fills the view; removing the shown page shows a neighbour.
  tabs->setStyle(TabView::Style::NoTabs);
  EXPECT_EQ(outline->frame(), (Rect{0, 0, 400, 300}));
  EXPECT_EQ(tabs->tabAt({10, 10}), -1);
  // The shown page is removed and "2" takes its place, though the delegate still refuses "2": its
  // refusal does not hold against a removal.
  tabs->removeTabViewItemAtIndex(1);
  EXPECT_EQ(tabs->selectedTabViewItem()->identifier, "2");
  EXPECT_EQ(search->superview(), tabs.get());
  EXPECT_EQ(outline->superview(), nullptr);
}

TEST_F(PanelsTest, ADocumentNotedAsRecentIsInTheRecentList) {
  zztest::TempDir dir;
  std::string a = dir.path() + "/a.pdf", b = dir.path() + "/b.pdf";
  // The files have to exist, as a URL whose file is missing is refused below.
  std::ofstream(a) << "%PDF";
  std::ofstream(b) << "%PDF";
  RecentDocuments &recent = RecentDocuments::shared();
  EXPECT_TRUE(recent.noteNewRecentDocumentURL(normalizeOpenURL(a)));
  EXPECT_TRUE(recent.noteNewRecentDocumentURL(normalizeOpenURL(b)));
  EXPECT_TRUE(recent.noteNewRecentDocumentURL(normalizeOpenURL(a))); // again: to the front, once
  EXPECT_EQ(recent.recentDocumentURLs(), (std::vector<std::string>{normalizeOpenURL(a), normalizeOpenURL(b)}));
  // Another scheme, a missing file, an empty string and a remote document URL. A URL that can be
  // opened is thus not always one that can be noted; none of these may change the list.
  for (const char *bad : {"http://example.com/a.pdf", "file:///no/such/file.pdf", "", "didaz://host/x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(recent.noteNewRecentDocumentURL(bad));
  }
  EXPECT_EQ(recent.recentDocumentURLs().size(), 2u);
  recent.clearRecentDocuments();
  EXPECT_TRUE(recent.recentDocumentURLs().empty());
}

// Speech.

class SpeechTest : public zztest::AppTest {
protected:
  SpeechTest() {
    // getenv gives null when the variable is not set, and a std::string must not be built from
    // null. PATH belongs to the whole process, so the old value is kept for the tests that follow.
    const char *path = std::getenv("PATH");
    savedPath = path ? path : "";
  }
  ~SpeechTest() override { setenv("PATH", savedPath.c_str(), 1); }
  // A stand-in espeak-ng that writes its arguments and its input to files.
  void installStandIn(const std::string &exitCode = "0") {
    std::string script = bin.path() + "/espeak-ng";
    // The script writes one argument to a line, so a text split into several arguments would show.
    // It calls cat by its full path because PATH will not lead to it. The stream closes with the
    // statement, so the script is complete before anything runs it.
    std::ofstream(script) << "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << out.path() << "/args'\n/bin/cat > '" << out.path() << "/stdin'\nexit " << exitCode << "\n";
    chmod(script.c_str(), 0755);
    // The relative entry comes first on purpose: it has to be passed over and the program found in
    // the absolute one.
    setenv("PATH", ("relative/dir:" + bin.path()).c_str(), 1);
  }
  // A missing file gives an empty string, not an error, so a comparison with the expected text
  // fails plainly.
  static std::string slurp(const std::string &path) {
    std::ostringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
  }
  // Turns the loop until the program has ended and the delegate heard
  // (a work budget as hang guard).
  template <class F> static bool turnUntil(F done) {
    // The program runs in real time while the loop's clock is virtual, so turning the loop is not
    // enough: each round also sleeps 1 ms. 120000 rounds give up after about two minutes at the
    // least, and the result tells the caller whether the wait succeeded.
    for (int i = 0; i < 120000 && !done(); ++i) {
      Platform::virtualMainLoop()->runUntilIdle();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  std::string savedPath;
  zztest::TempDir bin, out;
};

// One entry for each end reported, so the size tells how many runs ended and the last value how
// the latest went.
struct SpeechRecorder : SpeechSynthesizerDelegate {
  std::vector<bool> ends;
  void didFinishSpeaking(SpeechSynthesizer &, bool finished) override { ends.push_back(finished); }
};

TEST_F(SpeechTest, WithoutTheProgramSpeechIsUnavailable) {
  // An empty folder as the whole PATH, so a program installed on the machine is not found.
  setenv("PATH", bin.path().c_str(), 1);
  EXPECT_FALSE(SpeechSynthesizer::isAvailable());
  SpeechSynthesizer speech;
  // Set up before the start, whose failure writes the message checked below.
  LogCapture log;
  EXPECT_FALSE(speech.startSpeakingString("hello"));
  EXPECT_FALSE(speech.isSpeaking());
  speech.stopSpeaking(); // before any start: nothing
  EXPECT_TRUE(log.contains("not installed"));
  // A program in a relative PATH entry is not taken.
  unsetenv("PATH");
  EXPECT_FALSE(SpeechSynthesizer::isAvailable());
}

TEST_F(SpeechTest, TextGoesOnStandardInputNeverAsArguments) {
  installStandIn();
  EXPECT_EQ(SpeechSynthesizer::programPath(), bin.path() + "/espeak-ng");
  auto delegate = std::make_shared<SpeechRecorder>();
  // Texts that would do something if they were read as options or by a shell: a leading dash, a
  // file option, command substitution, quotes, and last a line break, a tab and characters beyond
  // ASCII.
  const std::string hostile[] = {
      "--help",
      "-w /tmp/owned.wav hello",
      "$(touch " + out.path() + "/ran); `id` && rm -rf / ; echo 'quoted'",
      "line one\nline two\t✓ 한국어",
  };
  for (const std::string &text : hostile) {
    SCOPED_TRACE(text);
    SpeechSynthesizer speech;
    speech.setDelegate(delegate);
    // The delegate is shared by all the texts, so the wait is for one entry more than there was,
    // not for a first one.
    std::size_t before = delegate->ends.size();
    ASSERT_TRUE(speech.startSpeakingString(text));
    ASSERT_TRUE(turnUntil([&] { return delegate->ends.size() > before; }));
    EXPECT_TRUE(delegate->ends.back());
    EXPECT_FALSE(speech.isSpeaking());
    // The arguments are the same for each text, which proves that no part of it went there; the
    // next line finds it whole on the input.
    EXPECT_EQ(slurp(out.path() + "/args"), "-b\n1\n--stdin\n");
    EXPECT_EQ(slurp(out.path() + "/stdin"), text);
  }
  struct stat st {};
  // The third text would have made this file. stat fails when it does not exist, so anything but 0
  // is the good result.
  EXPECT_NE(stat((out.path() + "/ran").c_str(), &st), 0) << "the text ran as a command";
}

TEST_F(SpeechTest, AFailedProgramAndBadTextAreReported) {
  installStandIn("3");
  auto delegate = std::make_shared<SpeechRecorder>();
  SpeechSynthesizer speech;
  speech.setDelegate(delegate);
  ASSERT_TRUE(speech.startSpeakingString("words"));
  // The start succeeds, as the program can be run; its exit code of 3 is known only when it ends,
  // and then arrives as false.
  ASSERT_TRUE(turnUntil([&] { return !delegate->ends.empty(); }));
  EXPECT_FALSE(delegate->ends.back());
  LogCapture log;
  EXPECT_FALSE(speech.startSpeakingString(""));
  // E2 begins a character of three bytes and only two are there, so the text is not valid UTF-8.
  EXPECT_FALSE(speech.startSpeakingString("half \xE2\x9C"));
  // Refused text is answered by the return value alone; the delegate hears only about a program
  // that was started.
  EXPECT_EQ(delegate->ends.size(), 1u);
}

} // namespace
