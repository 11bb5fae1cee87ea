// Table, outline and toolbar models on the headless host: filled from their
// data sources, worked with clicks, and what they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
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

// One object plays both roles for the table. Its chosen list grows only through tableDidSelectRow,
// so a test can tell a reported choice from a selection made by program.
class Options : public TableDataSource, public TableDelegate {
public:
  int numberOfRows(TableView &) override { return count; }
  std::string textForCell(TableView &, const std::string &, int row) override {
    return "option " + std::to_string(row);
  }
  // The initial refused of -1 equals no row index, so every row may be selected until a test names
  // one.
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

// The Node pointers themselves serve as the outline's items. The same shared pointer is returned
// for a child each time, so an item keeps its identity across reloads, openings and closings.
class Tree : public OutlineDataSource {
public:
  Tree() {
    auto a2 = std::make_shared<Node>(Node{"a2", {std::make_shared<Node>(Node{"a2x", {}})}});
    root.children = {std::make_shared<Node>(Node{"a", {std::make_shared<Node>(Node{"a1", {}}), a2}}),
                     std::make_shared<Node>(Node{"b", {}})};
  }
  // A null item stands for the root, which is never handed out as an item. The cast is unchecked,
  // so an item passed in must be one that child() returned.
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
  // Declared first, so it is built before the window and the peer and destroyed after them.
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
  // Row 4 is the last, yet row 2 comes to the top: rows 2, 3 and 4 fill three of the four places
  // and the fourth stays blank. The clicks below count on this.
  table->scrollRowToVisible(4, true);
  EXPECT_EQ(table->firstShownRow(), 2);
  EXPECT_TRUE(options->chosen.empty());
  peer->click({50, 30}); // the second row shown: row 3
  EXPECT_EQ(options->chosen, std::vector<int>{3});
  EXPECT_EQ(table->selectedRow(), 3);
  options->refused = 2;
  // With row 2 at the top, y 5 falls on it, the row now refused, so row 3 stays selected and
  // nothing is added to chosen.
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

// Two columns, "name" (editable) and "page" (not), counting every cell asked.
class Sheet : public TableDataSource, public TableDelegate {
public:
  int numberOfRows(TableView &) override { return count; }
  std::string textForCell(TableView &, const std::string &column, int row) override {
    // Both tallies change on each request: asked counts cells, while rowsAsked keeps each row
    // once, however many of its columns were read.
    ++asked;
    rowsAsked.insert(row);
    if (column == "page") return std::to_string(row + 1);
    // An edited name replaces the generated one, so a cell read after an edit shows the new text.
    auto it = names.find(row);
    return it != names.end() ? it->second : "row " + std::to_string(row);
  }
  // Edits are noted as column:row=text. The text is stored by row alone, which is enough because
  // only the name column can be edited.
  void setTextForCell(TableView &, const std::string &text, const std::string &column, int row) override {
    edits.push_back(column + ":" + std::to_string(row) + "=" + text);
    names[row] = text;
  }
  bool tableShouldEditCell(TableView &, const std::string &, int row) override { return row != lockedRow; }
  bool tableShouldSelectRow(TableView &, int row) override { return row != refused; }
  std::vector<int> tableSelectionForProposal(TableView &t, std::vector<int> proposed) override {
    // The proposal is copied before it is moved on to the base class, whose answer decides the
    // selection. The noted list is therefore what the table proposed, not what came of it.
    proposals.push_back(proposed);
    return TableDelegate::tableSelectionForProposal(t, std::move(proposed));
  }
  void tableDidSelectRow(TableView &, int row) override { calls.push_back("did " + std::to_string(row)); }
  void tableSelectionDidChange(TableView &t) override {
    calls.push_back("change " + std::to_string(t.selectedRowIndexes().size()));
  }
  // Zero means no height of its own, and the table then uses 24. Looking with count first keeps
  // operator[] from adding an entry for every row asked about.
  double tableHeightOfRow(TableView &, int row) override { return heights.count(row) ? heights[row] : 0; }

  int count = 10000, lockedRow = -1, refused = -1, asked = 0;
  std::set<int> rowsAsked;
  std::map<int, std::string> names;
  std::map<int, double> heights;
  std::vector<std::string> edits, calls;
  std::vector<std::vector<int>> proposals;
};

class TableTest : public ListsTest {
protected:
  void SetUp() override {
    // The base fixture makes the window and the peer, so it must run before the table is added to
    // the window.
    ListsTest::SetUp();
    sheet = std::make_shared<Sheet>();
    table = TableView::create({0, 0, 300, 120}); // five rows of 24 show
    window->contentView()->addSubview(table);
    ASSERT_TRUE(table->addTableColumn({"name", "Name", 200, true}));
    ASSERT_TRUE(table->addTableColumn({"page", "Page", 100, false}));
    // No reload here: each test first sets the count and heights it needs, then calls reloadData
    // itself.
    table->setDataSource(sheet);
    table->setDelegate(sheet);
  }
  std::shared_ptr<Sheet> sheet;
  std::shared_ptr<TableView> table;
};

TEST_F(TableTest, OnlyTheRowsThatShowAreAskedFor) {
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 10000);
  EXPECT_EQ(sheet->asked, 0); // the count alone
  // Drawing is what fetches the text. At 24 points a row, 120 points hold rows 0 to 4.
  peer->snapshot();
  EXPECT_EQ(sheet->rowsAsked, (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(sheet->asked, 10); // two cells a row
  sheet->rowsAsked.clear();
  table->scrollRowToVisible(9000);
  peer->snapshot();
  EXPECT_EQ(sheet->rowsAsked, (std::set<int>{9000, 9001, 9002, 9003, 9004}));
  // The pair is half open: first row shown, then one past the last.
  EXPECT_EQ(table->shownRows(), (std::pair<int, int>{9000, 9005}));
  EXPECT_EQ(table->textOfCell(9001, 1), "9002");
  EXPECT_EQ(table->textOfCell(9001, 2), ""); // no third column
  EXPECT_EQ(table->textOfCell(10000, 0), "");
  // The last rows: fewer than a window's worth remain.
  table->scrollRowToVisible(9998);
  EXPECT_EQ(table->shownRows(), (std::pair<int, int>{9998, 10000}));
}

TEST_F(TableTest, ColumnsHaveHeadersAndUniqueIdentifiers) {
  // A repeated or an empty identifier is refused, and the columns already there keep their
  // indexes.
  EXPECT_FALSE(table->addTableColumn({"page", "Again", 10, false}));
  EXPECT_FALSE(table->addTableColumn({"", "None", 10, false}));
  EXPECT_EQ(table->columnWithIdentifier("page"), 1);
  EXPECT_EQ(table->headerRectOfColumn(1), Rect{}); // no header yet
  table->setHeaderHeight(17);
  // The second column starts at x 200, the width of the first.
  EXPECT_EQ(table->headerRectOfColumn(1), (Rect{200, 0, 100, 17}));
  EXPECT_EQ(table->headerRectOfColumn(2), Rect{});
  table->reloadData();
  // Rows start below the header.
  EXPECT_EQ(table->rowAt({10, 16}), -1);
  // A row's top edge belongs to that row: y 17 is already row 0, and y 41 is row 1.
  EXPECT_EQ(table->rowAt({10, 17}), 0);
  EXPECT_EQ(table->rowAt({10, 17 + 24}), 1);
}

TEST_F(TableTest, RowsTakeTheDelegatesHeights) {
  sheet->count = 6;
  // Row 0 has no entry, rows 2 and 3 give a negative height and a NaN, and row 4 asks for far too
  // much. Each top is the sum of the heights above it: 24, then 24 + 34 = 58, then 82, then 106.
  sheet->heights = {{1, 34}, {2, -5}, {3, std::nan("")}, {4, 1e300}};
  table->reloadData();
  struct Case {
    int row;
    double top, height;
  };
  // Refused heights fall back to 24; a huge one is capped.
  for (const Case &c : std::vector<Case>{{0, 0, 24}, {1, 24, 34}, {2, 58, 24}, {3, 82, 24}, {4, 106, 1e5}}) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(table->heightOfRow(c.row), c.height);
    EXPECT_EQ(table->rectOfRow(c.row).origin.y, c.top);
    EXPECT_EQ(table->rowAt({5, c.top}), c.row);
    EXPECT_EQ(table->rowAt({5, c.top + c.height - 0.5}), c.row);
  }
  // Row 4 starts at 106, inside the 120 points shown, so it counts as shown although most of it
  // lies below; the end is 5.
  EXPECT_EQ(table->shownRows(), (std::pair<int, int>{0, 5}));
}

TEST_F(TableTest, EditedCellsReachTheDataSourceOnce) {
  table->reloadData();
  LogCapture messages;
  struct Case {
    int row, column;
    std::string text;
    bool taken;
  };
  sheet->lockedRow = 7;
  // The byte strings carry explicit lengths, since a plain C string would stop at the NUL and the
  // last case would become a valid "n".
  const std::vector<Case> cases = {
      {2, 0, "renamed", true},
      {2, 1, "99", false}, // the page column is not editable
      {7, 0, "locked", false},
      {10000, 0, "x", false},
      {-1, 0, "x", false},
      {3, 5, "x", false},
      {4, 0, std::string("a\xff", 2), false}, // not UTF-8
      {5, 0, std::string("n\0ul", 4), false}, // nor is a NUL taken
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(table->peerEdited(c.row, c.column, c.text), c.taken);
  }
  // One entry for eight attempts: a refused edit never gets as far as setTextForCell.
  EXPECT_EQ(sheet->edits, std::vector<std::string>{"name:2=renamed"});
  EXPECT_EQ(table->textOfCell(2, 0), "renamed");
  EXPECT_TRUE(messages.contains("not UTF-8"));
}

TEST_F(TableTest, SelectionChangesAreProposedToTheDelegate) {
  sheet->count = 8;
  table->reloadData();
  peer->click({10, 30}); // row 1
  // The single row is reported first, then the change of the whole selection with its size.
  EXPECT_EQ(sheet->calls, (std::vector<std::string>{"did 1", "change 1"}));
  // Without multiple selection, Shift and Command clicks select one row.
  peer->click({10, 80}, 0, 1, ShiftKey); // row 3
  EXPECT_EQ(table->selectedRowIndexes(), std::vector<int>{3});
  // While only one row may be selected, a proposal of two is turned down whole, not cut to one.
  EXPECT_FALSE(table->peerProposedSelection({1, 2}));
  EXPECT_EQ(table->selectedRowIndexes(), std::vector<int>{3});

  table->setAllowsMultipleSelection(true);
  sheet->calls.clear();
  sheet->proposals.clear();
  peer->click({10, 110}, 0, 1, ShiftKey);  // row 4: 3 to 4
  peer->click({10, 30}, 0, 1, CommandKey); // row 1 added
  peer->click({10, 80}, 0, 1, ControlKey); // row 3 taken out
  // Each proposal is the full selection that would result, in ascending order, not just the row
  // clicked.
  EXPECT_EQ(sheet->proposals, (std::vector<std::vector<int>>{{3, 4}, {1, 3, 4}, {1, 4}}));
  EXPECT_EQ(table->selectedRowIndexes(), (std::vector<int>{1, 4}));
  EXPECT_EQ(table->selectedRow(), 4);
  // With multiple selection on, these clicks report only the change, with the sizes 2, 3 and 2;
  // there is no "did" line.
  EXPECT_EQ(sheet->calls, (std::vector<std::string>{"change 2", "change 3", "change 2"}));
  // A refused single row keeps the selection and tells nobody.
  sheet->refused = 6;
  sheet->calls.clear();
  EXPECT_FALSE(table->peerSelected(6));
  EXPECT_EQ(table->selectedRowIndexes(), (std::vector<int>{1, 4}));
  EXPECT_TRUE(sheet->calls.empty());
  // The widget's proposal is cleaned: out of range, repeated and unsorted rows.
  EXPECT_TRUE(table->peerProposedSelection({7, -2, 5, 5, 99}));
  // Of 8 rows, -2 and 99 do not exist, the second 5 is dropped, and the rest is sorted.
  EXPECT_EQ(table->selectedRowIndexes(), (std::vector<int>{5, 7}));
  // Selecting by program asks nobody; fewer rows drop the selection past the end.
  sheet->proposals.clear();
  // The true adds to the selection instead of replacing it: {5, 7} with {0, 6} gives four rows.
  table->selectRowIndexes({0, 6}, true);
  EXPECT_EQ(table->selectedRowIndexes(), (std::vector<int>{0, 5, 6, 7}));
  EXPECT_TRUE(sheet->proposals.empty());
  sheet->count = 6;
  table->reloadData();
  EXPECT_EQ(table->selectedRowIndexes(), (std::vector<int>{0, 5}));
  table->setAllowsMultipleSelection(false);
  // Turning multiple selection off cuts the selection to one row at once; of 0 and 5, row 5 stays.
  EXPECT_EQ(table->selectedRowIndexes(), std::vector<int>{5});
}

TEST_F(ListsTest, AnOutlineOpensAndClosesItsItems) {
  auto tree = std::make_shared<Tree>();
  auto outline = OutlineView::create({0, 0, 200, 200});
  window->contentView()->addSubview(outline);
  outline->setDataSource(tree);
  outline->reloadData();
  // Lists only the rows now present, so the children of a closed item are missing from it.
  auto texts = [&] {
    std::vector<std::string> t;
    for (int i = 0; i < outline->numberOfRows(); ++i) t.push_back(outline->textOfRow(i));
    return t;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b"}));
  // Half an indent across hits the triangle of a level 0 item; y 5 is in the first row.
  peer->click({OutlineView::indentPerLevel / 2, 5}); // a's disclosure triangle
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "a1", "a2", "b"}));
  EXPECT_EQ(outline->levelForRow(2), 1);
  // Row numbers shift with every opening and closing, so the item is looked up from its current
  // row just before use.
  outline->expandItem(outline->itemAtRow(2));
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "a1", "a2", "a2x", "b"}));
  // Three row heights down plus 5 lands inside row 3, and x 150 is well clear of the triangles.
  peer->click({150, 3 * outline->rowHeight() + 5}); // selects a2x
  EXPECT_EQ(outline->selectedRow(), 3);
  // Closing a keeps the selection only while its row shows.
  outline->collapseItem(outline->itemAtRow(0));
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(outline->selectedRow(), -1);
  outline->selectRow(1);
  outline->expandItem(outline->itemAtRow(0));
  // The selection follows the item, not the row number. Item a2 was still open when a closed, so
  // a2x returns too and b goes from row 1 to row 4.
  EXPECT_EQ(outline->selectedRow(), 4); // b moved down, still selected
}

TEST_F(ListsTest, ToolbarItemsSendTheirActionsWhenEnabled) {
  auto bar = Toolbar::create({0, 0, 400, 40});
  window->contentView()->addSubview(bar);
  std::vector<std::string> sent;
  auto note = [&](const ToolbarItem &item) { sent.push_back(item.identifier); };
  bar->insertItem({"docsave", "Save", true, {}, false, "save:", note, {}}, 0);
  // An index past the end appends: 9 becomes 1.
  bar->insertItem({"docprint", "Print", true, {}, false, "print:", note, {}}, 9);
  EXPECT_EQ(bar->indexOfItem("docprint"), 1);
  bar->setValidator([](const ToolbarItem &item) { return item.identifier == "docprint"; });
  // The validator disables docsave, so the click at x 10 sends nothing and the one at x 90 reaches
  // docprint.
  bar->validateItems();
  peer->click({10, 10});
  peer->click({90, 10});
  peer->click({300, 10}); // no item there
  EXPECT_EQ(sent, std::vector<std::string>{"docprint"});
  auto target = std::make_shared<int>();
  ToolbarItem targeted{"t", "T", true, target, true, "t:", note, {}};
  bar->insertItem(targeted, 2);
  // This drops the last owner outside the toolbar. The item does not keep its target alive, so
  // sending its action then returns false.
  target.reset();
  EXPECT_FALSE(bar->sendItemAction(2));
  // Removing docsave moves docprint to index 0, which the calls below rely on.
  bar->removeItemAtIndex(0);
  EXPECT_EQ(bar->items().size(), 2u);
  // Labels and tool tips change in place; an index past the end changes nothing.
  bar->setItemLabel(0, "Print all");
  bar->setItemToolTip(0, "Prints the document");
  bar->setItemToolTip(5, "nobody");
  EXPECT_EQ(bar->items()[0].label, "Print all");
  EXPECT_EQ(bar->items()[0].toolTip, "Prints the document");
  EXPECT_EQ(bar->peerClicked(0), true);
  EXPECT_EQ(sent.back(), "docprint");
}

} // namespace
