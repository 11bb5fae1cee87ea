// The collection view in a scroll view on the headless host: a thousand
// cells make only the items that show, reused as the grid scrolls; items
// draw when shown and when reloaded; clicks select; scrolling to an item;
// widths that change the columns; bad settings and counts.
#include <gtest/gtest.h>

#include <map>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/view/ClipView.h"
#include "platform/view/CollectionView.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/ScrollView.h"

using namespace plat;

namespace {

// A cell that counts its drawings.
class Thumb : public View {
public:
  // All thumbs of a test count into the one integer they are given, which they do not own, so it
  // must be there whenever one draws.
  explicit Thumb(int *draws) : draws(draws) { setDrawsContent(true); }
  void drawRect(GraphicsContext &ctx, const Rect &) override {
    ++*draws;
    ctx.setFillColor(Color::gray(0.5));
    ctx.fillRect(bounds());
  }
  int *draws;
};

// One object is both data source and delegate. Its counts are plain fields read at each call, so a
// test changes them and then reloads the grid.
class Pages : public CollectionViewDataSource, public CollectionViewDelegate {
public:
  int numberOfSections(CollectionView &) override { return sections; }
  int numberOfItems(CollectionView &) override { return count; }
  std::shared_ptr<CollectionViewItem> itemForIndex(CollectionView &collection, int index) override {
    // An index never asked for has no entry, which is why the tests look for it with count():
    // reading it with [] would add one.
    ++asked[index];
    return collection.makeItem("page", index);
  }
  void collectionViewDidSelectItems(CollectionView &, const std::vector<int> &i) override {
    log.push_back("select " + list(i));
  }
  void collectionViewDidDeselectItems(CollectionView &, const std::vector<int> &i) override {
    log.push_back("deselect " + list(i));
  }
  static std::string list(const std::vector<int> &v) {
    std::string s;
    // The comma goes before each number but the first: {2, 3} becomes "2,3".
    for (int i : v) s += (s.empty() ? "" : ",") + std::to_string(i);
    return s;
  }
  int sections = 1, count = 1000;
  std::map<int, int> asked;
  std::vector<std::string> log;
};

class CollectionViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = Window::create({300, 200});
    peer = std::make_unique<HeadlessWindowPeer>(window, Size{300, 200});
    scroll = ScrollView::create({0, 0, 300, 200});
    scroll->setAutoresizingMask(View::flexibleWidth | View::flexibleHeight);
    window->contentView()->addSubview(scroll);
    // The height starts at 0 because the grid sets it from its items; only the width follows the
    // scroll view.
    grid = CollectionView::create({0, 0, 300, 0});
    grid->setAutoresizingMask(View::flexibleWidth);
    grid->setItemSize({80, 60});
    grid->setSpacing(10, 10);
    grid->setSectionInset({10, 10, 10, 10});
    grid->registerItem("page", [this] {
      auto item = std::make_shared<CollectionViewItem>();
      item->setView(std::make_shared<Thumb>(&draws));
      return item;
    });
    grid->setDataSource(pages);
    grid->setDelegate(pages);
    scroll->setDocumentView(grid);
    // This load asks once for each item that shows, so a later reload of an item brings its count
    // in asked to 2.
    grid->reloadData();
  }
  void scrollTo(double y) { scroll->contentView()->scrollToPoint({0, y}); }

  // Declared first, so it is built before the window and views and destroyed after them.
  zztest::PlatformFixture platform;
  std::shared_ptr<Window> window;
  std::unique_ptr<HeadlessWindowPeer> peer;
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<CollectionView> grid;
  std::shared_ptr<Pages> pages = std::make_shared<Pages>();
  int draws = 0;
};

// The end is left out: range(3, 12) is 3 to 11.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

TEST_F(CollectionViewTest, AThousandCellsMakeOnlyTheItemsThatShow) {
  // Three columns of 80 with 10 between and 10 around: rows 70 apart from 10.
  EXPECT_EQ(grid->numberOfColumns(), 3);
  EXPECT_EQ(grid->numberOfItems(), 1000);
  // 1000 items in threes fill 333 rows and leave one item for a 334th; with the gaps and both
  // insets that is 23390.
  EXPECT_EQ(grid->frame().size.height, 10 + 334 * 60 + 333 * 10 + 10);
  // Spare width goes into the gaps: 300 less the insets and three cells leaves 40, so the two gaps
  // are 20 wide and the columns start at 10, 110 and 210.
  EXPECT_EQ(grid->frameForItem(4), (Rect{110, 80, 80, 60}));
  EXPECT_EQ(grid->frameForItem(999), (Rect{10, 10 + 333 * 70, 80, 60}));
  // Row 2 runs from 150 to 210, so it counts although its end is cut off.
  EXPECT_EQ(grid->indexesForVisibleItems(), range(0, 9)); // rows 0 to 2 show at 200 high
  EXPECT_EQ(grid->itemsMade(), 9);
  EXPECT_EQ(grid->itemAtIndex(4)->view()->frame(), grid->frameForItem(4));
  EXPECT_EQ(grid->itemAtIndex(9), nullptr);

  // Scrolling by wheel and by hand: the items that leave come back for the new cells.
  peer->wheel({150, 100}, 0, -70, true);
  // The view now starts at 70, exactly where row 0 ends: an item that only touches the edge does
  // not show.
  EXPECT_EQ(grid->indexesForVisibleItems(), range(3, 12));
  scrollTo(7000); // rows 100 to 102
  EXPECT_EQ(grid->indexesForVisibleItems(), range(300, 309));
  EXPECT_EQ(grid->itemsMade(), 9);
  scrollTo(6990); // and the last 10 points of row 99
  EXPECT_EQ(grid->indexesForVisibleItems(), range(297, 309));
  // Four rows show in part or whole, which is 12 items; the nine already made are reused and three
  // are added.
  EXPECT_EQ(grid->itemsMade(), 12);
  for (const auto &item : grid->visibleItems()) {
    EXPECT_EQ(item->view()->superview(), grid.get());
    EXPECT_EQ(item->view()->frame(), grid->frameForItem(item->index()));
  }
  // Only views of items that show are below the grid.
  EXPECT_EQ(grid->subviews().size(), 12u);
  // Row 50 was jumped over, never shown, so its items were never asked for.
  EXPECT_EQ(pages->asked.count(150), 0u);
}

TEST_F(CollectionViewTest, ItemsDrawWhenTheyShowAndWhenReloaded) {
  peer->snapshot();
  EXPECT_EQ(draws, 9);
  peer->snapshot();
  EXPECT_EQ(draws, 9); // nothing changed: nothing drawn
  grid->reloadItems({4, 500});
  EXPECT_EQ(pages->asked[4], 2);
  EXPECT_EQ(pages->asked.count(500), 0u); // not shown: not asked
  grid->itemAtIndex(4)->view()->setNeedsDisplay();
  peer->snapshot();
  // One drawing more, for item 4 alone, though it was both reloaded and marked.
  EXPECT_EQ(draws, 10);
  scrollTo(70);
  peer->snapshot();
  // Rows 1 and 2 stay in view and are not drawn again; row 3 adds its three to the 10.
  EXPECT_EQ(draws, 13); // the new row's three
}

TEST_F(CollectionViewTest, ClicksSelectAndSelectedItemsKnowItWhenTheyShow) {
  peer->click({150, 40}); // item 1
  EXPECT_EQ(grid->selectionIndexes(), (std::set<int>{1}));
  EXPECT_TRUE(grid->itemAtIndex(1)->isSelected());
  peer->click({50, 110}); // item 3
  // The new selection is told before the old one's end.
  EXPECT_EQ(pages->log, (std::vector<std::string>{"select 1", "deselect 1", "select 3"}));
  EXPECT_FALSE(grid->itemAtIndex(1)->isSelected());
  peer->click({50, 110}); // again: no change
  peer->click({95, 40});  // between cells: nothing
  EXPECT_EQ(pages->log.size(), 3u);
  grid->setAllowsMultipleSelection(true);
  peer->click({250, 40}, 0, 1, ShiftKey);
  // With Shift, item 2 joins item 3 and nothing is deselected.
  EXPECT_EQ(grid->selectionIndexes(), (std::set<int>{2, 3}));
  EXPECT_EQ(pages->log.back(), "select 2");

  // Selected from code, without telling; an item coming into view knows.
  grid->setAllowsMultipleSelection(false);
  grid->setSelectionIndexes({600, 601});
  EXPECT_EQ(grid->selectionIndexes(), (std::set<int>{601}));
  // Still the four entries from the clicks: neither turning multiple selection off nor setting the
  // indexes told the delegate.
  EXPECT_EQ(pages->log.size(), 4u);
  EXPECT_TRUE(grid->scrollToItems({601}, CollectionView::ScrollPosition::CenteredVertically));
  ASSERT_TRUE(grid->itemAtIndex(601));
  EXPECT_TRUE(grid->itemAtIndex(601)->isSelected());
  // Brought into the clip view's coordinates, the same as its bounds, so that the two centres can
  // be compared.
  Rect item = grid->convertRectToView(grid->frameForItem(601), scroll->contentView());
  Rect shown = scroll->contentView()->bounds();
  EXPECT_NEAR(item.minY() + item.height() / 2, shown.minY() + shown.height() / 2, 0.5);
  EXPECT_FALSE(grid->scrollToItems({601}, CollectionView::ScrollPosition::Nearest)); // already in view
  EXPECT_TRUE(grid->scrollToItems({0}, CollectionView::ScrollPosition::Top));
  // Item 0 starts below the inset of 10, and Top lines up the item's edge, not the grid's.
  EXPECT_EQ(scroll->contentView()->bounds().origin.y, 10);
  // No index in the set exists, so nothing scrolls.
  EXPECT_FALSE(grid->scrollToItems({-1, 5000}));
}

TEST_F(CollectionViewTest, AWiderGridTakesMoreColumnsAndReloadAsksAgain) {
  // The new width reaches the grid through the autoresizing masks of the scroll view and the grid.
  window->setContentSize({390, 200});
  EXPECT_EQ(grid->frame().size.width, 390);
  // Inside the insets 370 is left: four cells with gaps of at least 10 need 350, five would need
  // 440.
  EXPECT_EQ(grid->numberOfColumns(), 4);
  EXPECT_EQ(grid->indexesForVisibleItems(), range(0, 12));
  for (const auto &item : grid->visibleItems()) EXPECT_EQ(item->view()->frame(), grid->frameForItem(item->index()));
  EXPECT_LE(grid->itemsMade(), 12);

  pages->count = 2;
  // Item 1 still exists among two, so its selection outlives the reload; with no items left it is
  // dropped.
  grid->setSelectionIndexes({1});
  grid->reloadData();
  EXPECT_EQ(grid->indexesForVisibleItems(), range(0, 2));
  EXPECT_EQ(grid->selectionIndexes(), (std::set<int>{1}));
  pages->count = 0;
  grid->reloadData();
  EXPECT_TRUE(grid->visibleItems().empty());
  EXPECT_TRUE(grid->selectionIndexes().empty());
  // Only the top and bottom insets remain.
  EXPECT_EQ(grid->frame().size.height, 20);
}

TEST_F(CollectionViewTest, BadSettingsAndCountsAreRefusedOrCut) {
  struct Case {
    // No sections means no items whatever the count, a negative count is taken as none, and a huge
    // one is cut to maxItems. Three sections of 4 show 4, not 12.
    int sections, count, shown;
  } cases[] = {{0, 50, 0}, {1, -5, 0}, {1, 2000000000, CollectionView::maxItems}, {3, 4, 4}};
  for (const Case &c : cases) {
    pages->sections = c.sections;
    pages->count = c.count;
    grid->reloadData();
    EXPECT_EQ(grid->numberOfItems(), c.shown) << c.sections << " " << c.count;
  }
  LogCapture log;
  grid->setItemSize({-1, 50});
  grid->setItemSize({std::nan(""), 50});
  // A bad size is refused whole: the valid height of 50 is not taken either.
  EXPECT_EQ(grid->itemSize(), (Size{80, 60}));
  EXPECT_TRUE(log.contains("positive and finite"));
  EXPECT_EQ(grid->makeItem("nobody", 0), nullptr);
  EXPECT_TRUE(log.contains("no item registered as \"nobody\""));
  // Wider items than the grid: one column, still.
  grid->setItemSize({1000, 60});
  EXPECT_EQ(grid->numberOfColumns(), 1);
}

} // namespace
