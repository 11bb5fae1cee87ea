// Table, outline and toolbar models on the headless host: filled from their
// data sources, worked with clicks, and what they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/OutlineView.h"
#include "platform/view/TableView.h"
#include "platform/view/Toolbar.h"

using namespace plat;

namespace {

class Options : public TableDataSource, public TableDelegate {
public:
  int numberOfRows(TableView &) override { return count; }
  std::string textForRow(TableView &, int row) override { return "option " + std::to_string(row); }
  bool tableShouldSelectRow(TableView &, int row) override { return row != refused; }
  void tableDidSelectRow(TableView &, int row) override { chosen.push_back(row); }
  int count = 5, refused = -1;
  std::vector<int> chosen;
};

// A tree of strings: "a" holds "a1" and "a2", "a2" holds "a2x"; "b" is a leaf.
struct Node {
  std::string name;
  std::vector<std::shared_ptr<Node>> children;
};

class Tree : public OutlineDataSource {
public:
  Tree() {
    auto a2 = std::make_shared<Node>(Node{"a2", {std::make_shared<Node>(Node{"a2x", {}})}});
    root.children = {std::make_shared<Node>(Node{"a", {std::make_shared<Node>(Node{"a1", {}}), a2}}),
                     std::make_shared<Node>(Node{"b", {}})};
  }
  const Node &of(const OutlineItem &item) { return item ? *static_cast<Node *>(item.get()) : root; }
  int numberOfChildren(OutlineView &, const OutlineItem &item) override { return int(of(item).children.size()); }
  OutlineItem child(OutlineView &, int i, const OutlineItem &item) override {
    return of(item).children[std::size_t(i)];
  }
  bool isExpandable(OutlineView &, const OutlineItem &item) override { return !of(item).children.empty(); }
  std::string text(OutlineView &, const OutlineItem &item) override { return of(item).name; }
  Node root;
};

class ListsTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = Window::create({400, 300});
    peer = std::make_unique<HeadlessWindowPeer>(window, Size{400, 300});
  }
  zztest::PlatformFixture platform;
  std::shared_ptr<Window> window;
  std::unique_ptr<HeadlessWindowPeer> peer;
};

TEST_F(ListsTest, ATableShowsItsRowsAndReportsTheUsersChoice) {
  auto options = std::make_shared<Options>();
  auto table = TableView::create({0, 0, 200, 96}); // four rows of 24 show
  window->contentView()->addSubview(table);
  table->setDataSource(options);
  table->setDelegate(options);
  table->reloadData();
  ASSERT_EQ(table->numberOfRows(), 5);
  EXPECT_EQ(table->textOfRow(4), "option 4");
  EXPECT_EQ(table->textOfRow(5), "");
  // Selecting by program tells nobody; scrolling to the middle shows the row there.
  table->selectRow(4);
  table->scrollRowToVisible(4, true);
  EXPECT_EQ(table->firstShownRow(), 2);
  EXPECT_TRUE(options->chosen.empty());
  peer->click({50, 30}); // the second row shown: row 3
  EXPECT_EQ(options->chosen, std::vector<int>{3});
  EXPECT_EQ(table->selectedRow(), 3);
  options->refused = 2;
  peer->click({50, 5});
  EXPECT_EQ(table->selectedRow(), 3);
  peer->click({50, 90}); // past the last row: nothing
  EXPECT_EQ(options->chosen, std::vector<int>{3});
  // Fewer rows: the selection past the end goes.
  options->count = 2;
  table->reloadData();
  EXPECT_EQ(table->selectedRow(), -1);
  // A count out of range.
  LogCapture messages;
  options->count = -7;
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 0);
}

TEST_F(ListsTest, AnOutlineOpensAndClosesItsItems) {
  auto tree = std::make_shared<Tree>();
  auto outline = OutlineView::create({0, 0, 200, 200});
  window->contentView()->addSubview(outline);
  outline->setDataSource(tree);
  outline->reloadData();
  auto texts = [&] {
    std::vector<std::string> t;
    for (int i = 0; i < outline->numberOfRows(); ++i) t.push_back(outline->textOfRow(i));
    return t;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b"}));
  peer->click({OutlineView::indentPerLevel / 2, 5}); // a's disclosure triangle
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "a1", "a2", "b"}));
  EXPECT_EQ(outline->levelForRow(2), 1);
  outline->expandItem(outline->itemAtRow(2));
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "a1", "a2", "a2x", "b"}));
  peer->click({150, 3 * outline->rowHeight() + 5}); // selects a2x
  EXPECT_EQ(outline->selectedRow(), 3);
  // Closing a keeps the selection only while its row shows.
  outline->collapseItem(outline->itemAtRow(0));
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(outline->selectedRow(), -1);
  outline->selectRow(1);
  outline->expandItem(outline->itemAtRow(0));
  EXPECT_EQ(outline->selectedRow(), 4); // b moved down, still selected
}

TEST_F(ListsTest, ToolbarItemsSendTheirActionsWhenEnabled) {
  auto bar = Toolbar::create({0, 0, 400, 40});
  window->contentView()->addSubview(bar);
  std::vector<std::string> sent;
  auto note = [&](const ToolbarItem &item) { sent.push_back(item.identifier); };
  bar->insertItem({"docsave", "Save", true, {}, false, "save:", note}, 0);
  bar->insertItem({"docprint", "Print", true, {}, false, "print:", note}, 9);
  EXPECT_EQ(bar->indexOfItem("docprint"), 1);
  bar->setValidator([](const ToolbarItem &item) { return item.identifier == "docprint"; });
  bar->validateItems();
  peer->click({10, 10});
  peer->click({90, 10});
  peer->click({300, 10}); // no item there
  EXPECT_EQ(sent, std::vector<std::string>{"docprint"});
  auto target = std::make_shared<int>();
  ToolbarItem targeted{"t", "T", true, target, true, "t:", note};
  bar->insertItem(targeted, 2);
  target.reset();
  EXPECT_FALSE(bar->sendItemAction(2));
  bar->removeItemAtIndex(0);
  EXPECT_EQ(bar->items().size(), 2u);
}

} // namespace
