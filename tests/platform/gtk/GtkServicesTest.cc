// The application's services on their GTK peers in a real display (under
// Xvfb, at GDK_SCALE 1 and 2): the private pasteboard type through the X
// clipboard in one process, a GtkPrintJob to GTK's print-to-file printer
// read back by our own engine, the colour chooser dialog with its accessory
// and alpha off, the desktop's recent files, and a window with a split
// view and a tab view against the headless snapshot, beside the
// GtkTreeViews of an outline and a table view and the GtkToolbar of a
// toolbar. Turns of the loop bound every wait (a hang guard, not a time).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "EngineParams.h"
#include "PdfPageSizes.h"
#include "PlatformFixture.h"
#include "TempDir.h"
#include "platform/app/Application.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/Pasteboard.h"
#include "platform/app/PrintSession.h"
#include "platform/app/RecentDocuments.h"
#include "platform/app/SplitView.h"
#include "platform/app/TabView.h"
#include "platform/gtk/GtkColorPanelPeer.h"
#include "platform/gtk/GtkPasteboardPeer.h"
#include "platform/gtk/GtkPrintPeer.h"
#include "platform/gtk/GtkRecentDocumentsPeer.h"
#include "platform/gtk/GtkTablePeer.h"
#include "platform/gtk/GtkToolbarPeer.h"
#include "platform/gtk/GtkTreePeer.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/view/OutlineView.h"
#include "platform/view/TableView.h"
#include "platform/view/Toolbar.h"

using namespace plat;

namespace {

// Each test puts a GTK peer behind one of the platform-neutral objects, then works from both ends:
// it changes the model and looks at the widget, or acts on the widget and looks at the model. The
// pasteboard, colour panel, recent list and print session are process-wide, so what one test
// installs there would be seen by the next; TearDown clears them. Results that X or the main loop
// deliver later are awaited with runUntil, while those checked without a wait must be there when
// the call returns. Chapters and Memos feed the last test and log what the views ask and report.
class GtkServicesTest : public ::testing::Test {
protected:
  // gtk_init_check reports a missing display instead of ending the process as gtk_init does. A
  // fatal failure in SetUp also keeps the test body from running, so no test touches GTK without a
  // display.
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  void TearDown() override {
    Pasteboard::general().reset();
    ColorPanel::shared().reset();
    RecentDocuments::shared().reset();
    // The session holds a plain pointer to a peer that was a local of the test body and is gone by
    // now, so it must not stay installed.
    PrintSession::setPeer(nullptr);
  }
  // As a member, it is built before SetUp and destroyed after TearDown, so the platform is still
  // there while the shared objects are reset.
  zztest::PlatformFixture platform{Options::Backing::Real};
};

TEST_F(GtkServicesTest, ThePrivateTypeRoundTripsThroughTheXClipboard) {
  GtkPasteboardPeer clipboard;
  Pasteboard &board = Pasteboard::general();
  board.setPeer(&clipboard);
  Value::Dictionary record;
  record["type"] = Value::string("Ink");
  record["page"] = Value::int32(7);
  record["width"] = Value::float64(2.5);
  // Declaring comes first: it states which types the board will hold, and the data is then set
  // under one of them.
  board.declareTypes({Pasteboard::typeAnnotation});
  ASSERT_TRUE(board.setPropertyList(Value::dictionary(record), Pasteboard::typeAnnotation));
  std::vector<std::string> types = board.types();
  EXPECT_NE(std::find(types.begin(), types.end(), Pasteboard::typeAnnotation), types.end());
  std::optional<Value> back = board.propertyListForType(Pasteboard::typeAnnotation);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Value::dictionary(record));
  // Only the private type was declared, so a reader of plain text must get nothing rather than
  // some rendering of the record.
  EXPECT_FALSE(board.stringForType());

  // A new declaration replaces the earlier one. The record written above must be gone afterwards,
  // which the last check of this test confirms.
  board.declareTypes({Pasteboard::typeString});
  // The check mark takes three bytes in UTF-8, so a conversion to a narrower encoding on the way
  // would show.
  board.setString("plain ✓ text");
  EXPECT_EQ(board.stringForType(), "plain ✓ text");
  EXPECT_FALSE(board.dataForType(Pasteboard::typeAnnotation));
}

TEST_F(GtkServicesTest, APrintJobToTheFilePrinterWritesTheChosenPages) {
  // Only the file backend: no print server is asked.
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
  // Looked up before the job so that a missing file backend fails here, not as a vague print
  // error. The caller owns the returned reference, hence the unref.
  GtkPrinter *printer = GtkPrintPeer::findPrinter("Print to File");
  ASSERT_NE(printer, nullptr);
  g_object_unref(printer);

  GtkPrintPeer peer;
  PrintSession::setPeer(&peer);
  zztest::TempDir dir;
  zztest::EngineParams params;
  PrintInfo info;
  info.printerName = "Print to File";
  info.outputPath = dir.path() + "/printed.pdf";
  // Ranges are inclusive and count pages from 1: {3, 4} and {5, 5} out of ten pages give 3, 4 and
  // 5.
  info.ranges = {{3, 4}, {5, 5}};
  info.orientation = PrintOrientation::Landscape;
  // The paper is given upright even for landscape; the turn comes from the orientation, so the
  // file's pages must measure 792 by 612.
  info.paperSize = {612, 792};
  std::vector<int> drawn;
  std::string error;
  // The callback captures locals by reference, and both the page list and the file are read
  // straight after the call without turning the loop. The job therefore has to be finished when
  // printPages returns.
  ASSERT_TRUE(PrintSession::printPages(
      info, 10,
      [&](int page, GraphicsContext &ctx, Size) {
        drawn.push_back(page);
        ctx.setFillColor(Color::rgb(0.2, 0.4, 0.6));
        // The bar grows with the page number, 300 wide on page 3 and 500 on page 5, so the pages
        // differ to the eye. The checks below read only the page sizes.
        ctx.fillRect({72, 72, 100.0 * page, 40});
      },
      &error))
      << error;
  EXPECT_EQ(drawn, (std::vector<int>{3, 4, 5}));
  std::vector<std::pair<double, double>> pages = zztest::pdfPageSizes(info.outputPath);
  ASSERT_EQ(pages.size(), 3u);
  for (const auto &[w, h] : pages) {
    EXPECT_NEAR(w, 792, 0.5);
    EXPECT_NEAR(h, 612, 0.5);
  }

  // A printer that does not exist prints nothing.
  info.printerName = "No Such Printer";
  // Emptied first, since it still holds 3, 4 and 5 from the good job and would hide whether the
  // callback ran.
  drawn.clear();
  EXPECT_FALSE(PrintSession::printPages(info, 10, [&](int p, GraphicsContext &, Size) { drawn.push_back(p); }));
  EXPECT_TRUE(drawn.empty());
}

TEST_F(GtkServicesTest, TheColourDialogShowsTheAccessoryWithAlphaOffAndReachesTheWell) {
  GtkColorPanelPeer peer;
  ColorPanel &panel = ColorPanel::shared();
  panel.setPeer(&peer);
  auto accessory = View::create({0, 0, 220, 40});
  accessory->layer()->setBackgroundColor(Color::rgb(0.9, 0.8, 0.2));
  panel.setAccessoryView(accessory);
  auto well = ColorWell::create({0, 0, 40, 20});
  well->setColor(Color::rgb(0, 0, 1));
  int heard = 0;
  well->setOnColorChange([&](ColorWell &) { ++heard; });
  // Activating the well is enough to bring the panel up: the dialog exists right after it, with no
  // orderFront here.
  well->activate(true);
  ASSERT_NE(peer.dialog(), nullptr);
  // Creating the dialog is immediate, but mapping it may need turns of the loop.
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_get_mapped(peer.dialog()) != 0; }));
  EXPECT_FALSE(gtk_color_chooser_get_use_alpha(GTK_COLOR_CHOOSER(peer.dialog())));
  ASSERT_NE(peer.accessoryHost(), nullptr);
  EXPECT_TRUE(gtk_widget_is_ancestor(peer.accessoryHost()->widget(), peer.dialog()));
  EXPECT_TRUE(windowcheck::runUntil([&] { return gtk_widget_get_mapped(peer.accessoryHost()->widget()) != 0; }));

  // The user picks a colour in the dialog: the well hears once, opaque.
  GdkRGBA red{1, 0, 0, 0.5};
  // No loop runs between this and the checks, so the change has to travel from chooser to panel to
  // well within the call.
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(peer.dialog()), &red);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(well->color(), Color::rgb(1, 0, 0, 1));
  // The model's own change is copied in without coming back.
  panel.setColor(Color::rgb(0, 1, 0));
  GdkRGBA shown;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(peer.dialog()), &shown);
  EXPECT_EQ(shown.green, 1);
  EXPECT_EQ(heard, 1);
  panel.orderOut();
  // Ordering out hides the dialog but does not destroy it, so the peer can still be asked for it.
  EXPECT_FALSE(gtk_widget_get_visible(peer.dialog()));
}

TEST_F(GtkServicesTest, TheColourDialogCentresOnAPointOfAWindow) {
  auto window = Window::create({400, 300});
  GtkViewHost host(window);
  GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_resizable(GTK_WINDOW(top), FALSE);
  gtk_container_add(GTK_CONTAINER(top), host.widget());
  // Away from the screen's corner, so that mixing up window and screen coordinates cannot pass
  // unnoticed.
  gtk_window_move(GTK_WINDOW(top), 60, 40);
  gtk_widget_show_all(top);
  ASSERT_TRUE(windowcheck::runUntilPainted(host));

  GtkColorPanelPeer peer;
  ColorPanel &panel = ColorPanel::shared();
  panel.setPeer(&peer);
  panel.orderFront();
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_get_mapped(peer.dialog()) != 0; }));
  // Where the dialog's centre is on the screen, and where the point is.
  auto centreOf = [](GtkWidget *w) {
    int x = 0, y = 0;
    // The origin is in root window coordinates, which makes the dialog's centre comparable with
    // the point in the other window.
    gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
    return Point{x + gtk_widget_get_allocated_width(w) / 2.0, y + gtk_widget_get_allocated_height(w) / 2.0};
  };
  auto pointOf = [&](Point p) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
    return Point{x + p.x, y + p.y};
  };
  // With the window at 60,40 these points lie at 260,190 and 90,300 on the screen. The second is
  // close to the left edge: a dialog wider than 180 centred there would begin off the screen.
  for (Point at : {Point{200, 150}, Point{30, 260}}) {
    panel.setCenter(*window, at);
    Point want = pointOf(at);
    EXPECT_TRUE(windowcheck::runUntil([&] {
      Point c = centreOf(peer.dialog());
      // One unit of slack, because the centre of an odd size falls on a half (401 wide gives
      // 200.5) while windows sit on whole positions.
      return std::abs(c.x - want.x) <= 1 && std::abs(c.y - want.y) <= 1;
    })) << at.x
        << "," << at.y << ": centre " << centreOf(peer.dialog()).x << "," << centreOf(peer.dialog()).y << " wanted "
        << want.x << "," << want.y;
  }
  panel.orderOut();
  gtk_widget_destroy(top);
}

TEST_F(GtkServicesTest, ADocumentNotedAsRecentIsInTheDesktopsRecentList) {
  zztest::TempDir dir;
  std::string path = dir.path() + "/recent.pdf";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // it is noted.
  std::ofstream(path) << "%PDF";
  GtkRecentDocumentsPeer peer;
  RecentDocuments::shared().setPeer(&peer);
  // The list is searched for this exact string, so the normalized form is kept for both the noting
  // and the comparison.
  std::string url = normalizeOpenURL(path);
  ASSERT_TRUE(RecentDocuments::shared().noteNewRecentDocumentURL(url));
  // (GTK's print-to-file printer notes its files there too, within this process.)
  ASSERT_TRUE(windowcheck::runUntil([&] {
    std::vector<std::string> urls = RecentDocuments::shared().recentDocumentURLs();
    return std::find(urls.begin(), urls.end(), url) != urls.end();
  }));
  RecentDocuments::shared().clearRecentDocuments();
  EXPECT_TRUE(RecentDocuments::shared().recentDocumentURLs().empty());
}

// Four chapters of two sections each; only what is opened is asked for.
// Items are made once, so the view finds them again.
struct Chapters : OutlineDataSource {
  struct Node {
    std::string title;
    std::vector<std::shared_ptr<Node>> children;
  };
  Chapters() {
    for (int c = 1; c <= 4; ++c) {
      auto chapter = std::make_shared<Node>(Node{std::to_string(c), {}});
      for (int s = 1; s <= 2; ++s)
        chapter->children.push_back(std::make_shared<Node>(Node{std::to_string(c) + "." + std::to_string(s), {}}));
      root.children.push_back(chapter);
    }
  }
  // A null item stands for the invisible root. Any other item is a Node handed out by child(),
  // which is what makes the cast valid.
  const Node &of(const OutlineItem &item) { return item ? *static_cast<Node *>(item.get()) : root; }
  int numberOfChildren(OutlineView &, const OutlineItem &item) override {
    // Each call is logged, repeats included, so the test can compare the exact sequence of
    // questions.
    asked.push_back(item ? of(item).title : "root");
    return int(of(item).children.size());
  }
  OutlineItem child(OutlineView &, int i, const OutlineItem &item) override {
    // Returns the stored pointer, not a copy of the node, so the same place yields the same item.
    // An index out of range throws.
    return of(item).children.at(std::size_t(i));
  }
  bool isExpandable(OutlineView &, const OutlineItem &item) override { return !of(item).children.empty(); }
  std::string text(OutlineView &, const OutlineItem &item) override { return "Chapter " + of(item).title; }
  Node root;
  std::vector<std::string> asked;
};

// Ten thousand rows; a memo column that can be edited.
struct Memos : TableDataSource, TableDelegate {
  std::vector<std::string> log;
  // Keyed by row alone, which suffices because just one column is editable.
  std::map<int, std::string> edited;
  int numberOfRows(TableView &) override { return 10000; }
  std::string textForCell(TableView &, const std::string &column, int row) override {
    // Page numbers count from 1 while rows count from 0: row 0 shows "1".
    if (column == "Page") return std::to_string(row + 1);
    auto it = edited.find(row);
    return it != edited.end() ? it->second : "memo " + std::to_string(row);
  }
  void setTextForCell(TableView &, const std::string &text, const std::string &column, int row) override {
    log.push_back("set " + column + " " + std::to_string(row) + " " + text);
    edited[row] = text;
  }
  std::vector<int> tableSelectionForProposal(TableView &, std::vector<int> proposed) override {
    log.push_back("proposed " + std::to_string(proposed.size()));
    // The proposal is accepted unchanged; returning another list here is how a delegate would
    // alter the selection.
    return proposed;
  }
  // The first row's "memo" in red.
  std::optional<AttributedString> attributedTextForCell(TableView &table, const std::string &column, int row) override {
    // No value means the cell has no styled text of its own and its plain text is used.
    if (column != "Contents" || row != 0) return std::nullopt;
    AttributedString text(textForCell(table, column, row));
    // Covers the first four characters: "memo" out of "memo 0", leaving the number in the normal
    // colour.
    text.addAttributes({0, 4}, {.foregroundColor = Color::rgb(1, 0, 0)});
    return text;
  }
  void tableDidSelectRow(TableView &, int row) override { log.push_back("did " + std::to_string(row)); }
  void tableSelectionDidChange(TableView &) override { log.push_back("changed"); }
};

TEST_F(GtkServicesTest, AWindowOfSplitTabAndTreeViewsMatchesTheHeadlessSnapshot) {
  auto window = Window::create({720, 300});
  window->contentView()->layer()->setBackgroundColor(Color::white());
  auto split = SplitView::create({0, 0, 300, 300});
  split->setDividerThickness(2);
  split->setDividerColor(Color::rgb(0.3, 0.3, 0.3));
  auto column = View::create({0, 0, 44, 300});
  column->layer()->setBackgroundColor(Color::rgb(0.85, 0.85, 0.9));
  auto tabs = TabView::create({0, 0, 254, 300});
  auto page = View::create();
  page->layer()->setBackgroundColor(Color::rgb(0.95, 0.9, 0.8));
  tabs->addTabViewItem({"0", "Pages", page});
  tabs->addTabViewItem({"1", "Outline", View::create()});
  split->addSubview(column);
  split->addSubview(tabs);
  // Called once both panes are in. Their widths already add up: 44 for the column, 2 for the
  // divider and 254 for the tabs make 300.
  split->adjustSubviews();
  window->contentView()->addSubview(split);
  auto outline = OutlineView::create({310, 10, 200, 280});
  auto chapters = std::make_shared<Chapters>();
  outline->setDataSource(chapters);
  outline->reloadData();
  window->contentView()->addSubview(outline);
  auto table = TableView::create({520, 40, 190, 250});
  // Added first, so this is column 0 of the widget, the one edited further down. The last field
  // makes it editable.
  table->addTableColumn({"Contents", "Memo", 130, true});
  table->addTableColumn({"Page", "Page", 60, false});
  table->setHeaderHeight(20);
  auto memos = std::make_shared<Memos>();
  table->setDataSource(memos);
  table->setDelegate(memos);
  table->reloadData();
  window->contentView()->addSubview(table);
  auto toolbar = Toolbar::create({520, 0, 190, 36});
  std::vector<std::string> clicked;
  toolbar->insertItem({"docprint",
                       "Print",
                       true,
                       {},
                       false,
                       "print:",
                       [&](const ToolbarItem &i) { clicked.push_back(i.identifier); },
                       "Print the document"},
                      0);
  toolbar->insertItem(
      {"off", "Off", false, {}, false, "off:", [&](const ToolbarItem &i) { clicked.push_back(i.identifier); }, ""}, 1);
  window->contentView()->addSubview(toolbar);

  GtkViewHost host(window);
  GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_resizable(GTK_WINDOW(top), FALSE);
  gtk_container_add(GTK_CONTAINER(top), host.widget());
  gtk_widget_show_all(top);
  ASSERT_TRUE(windowcheck::runUntilPainted(host));
  // The cast gives null if the outline has no GTK peer, so the next line fails before the widget
  // is used.
  auto *tree = dynamic_cast<GtkTreePeer *>(outline->peer());
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_get_mapped(tree->widget()) != 0; }));
  EXPECT_EQ(tree->rowCount(), 4);
  EXPECT_EQ(chapters->asked, std::vector<std::string>{"root"}); // closed items are not asked

  // Opening a row in the widget asks the data source for that row's children only.
  GtkTreePath *second = tree->pathOfRow(1);
  ASSERT_TRUE(second);
  // FALSE opens this row alone, not its descendants.
  gtk_tree_view_expand_row(tree->treeView(), second, FALSE);
  gtk_tree_path_free(second);
  // Four chapters plus the two sections of the opened one.
  ASSERT_TRUE(windowcheck::runUntil([&] { return outline->numberOfRows() == 6; }));
  EXPECT_EQ(tree->rowCount(), 6);
  // The root is asked for once more, then chapter 2. Sections such as 2.1 are not asked, since
  // nobody opened them.
  EXPECT_EQ(chapters->asked, (std::vector<std::string>{"root", "root", "2"}));
  // The visible rows are now 1, 2, 2.1, 2.2, 3, 4, so row 2 is section 2.1 and row 3, selected
  // below, is section 2.2.
  GtkTreePath *child = tree->pathOfRow(2);
  EXPECT_TRUE(gtk_tree_view_row_expanded(tree->treeView(), tree->pathOfRow(1)));
  EXPECT_EQ(tree->rowAtPath(child), 2);
  gtk_tree_path_free(child);
  // Selecting in the widget reaches the model.
  GtkTreePath *fourth = tree->pathOfRow(3);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree->treeView()), fourth);
  gtk_tree_path_free(fourth);
  ASSERT_TRUE(windowcheck::runUntil([&] { return outline->selectedRow() == 3; }));

  // The table's widget holds every row but asks only for the cells it shows.
  auto *rows = dynamic_cast<GtkTablePeer *>(table->peer());
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(windowcheck::runUntil([&] { return gtk_widget_get_mapped(rows->widget()) != 0; }));
  ASSERT_TRUE(windowcheck::runUntilPainted(host));
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(rows->treeView()), nullptr), 10000);
  EXPECT_GT(rows->cellsAsked(), 0);
  // Ten thousand rows of two columns make 20000 cells, so a widget that fetched them all would be
  // far over this bound.
  EXPECT_LT(rows->cellsAsked(), 400);
  {
    // The widget draws the red run: red ink in the table, in its first rows only.
    ImageRef drawn = windowcheck::readBack(host.widget());
    ASSERT_TRUE(drawn);
    const int k = host.scale();
    // These start beyond any real row, so the first red pixel sets both; a bottom still at -1
    // means none was found. This top hides the window of the same name inside the block.
    int top = 1 << 30, bottom = -1;
    for (int y = 40 * k; y < 290 * k; ++y)
      for (int x = 520 * k; x < 650 * k; ++x) {
        const std::uint32_t p = drawn->pixel(x, y);
        // Pixels are 0xAARRGGBB. The thresholds accept slightly blended glyph edges but reject
        // white, whose green and blue are 255.
        if (((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 90 && (p & 0xff) < 90) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    ASSERT_GE(bottom, 0) << "no red in the table";
    EXPECT_LT(bottom - top, 30 * k) << "red beyond one row";
  }
  // An edit in the widget reaches the data source once; a read-only column takes none.
  GtkTreeViewColumn *memoColumn = gtk_tree_view_get_column(rows->treeView(), 0);
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(memoColumn));
  ASSERT_TRUE(cells);
  // The signal a text renderer sends when editing ends, with the row's path as a string and the
  // new text, so no typing has to be simulated.
  g_signal_emit_by_name(cells->data, "edited", "3", "new memo");
  g_list_free(cells);
  ASSERT_TRUE(windowcheck::runUntil([&] { return !memos->log.empty(); }));
  EXPECT_EQ(memos->log, std::vector<std::string>{"set Contents 3 new memo"});
  EXPECT_EQ(table->textOfCell(3, 0), "new memo");
  // Selecting in the widget: the proposal, then the delegate hears, in order.
  memos->log.clear();
  // The -1 ends the list of indices.
  GtkTreePath *row7 = gtk_tree_path_new_from_indices(7, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(rows->treeView()), row7);
  gtk_tree_path_free(row7);
  ASSERT_TRUE(windowcheck::runUntil([&] { return table->selectedRow() == 7; }));
  EXPECT_EQ(memos->log, (std::vector<std::string>{"proposed 1", "did 7", "changed"}));

  // Toolbar buttons: an enabled one sends its action, a disabled one cannot be pressed.
  auto *bar = dynamic_cast<GtkToolbarPeer *>(toolbar->peer());
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(gtk_toolbar_get_n_items(bar->toolbar()), 2);
  GtkToolItem *print = gtk_toolbar_get_nth_item(bar->toolbar(), 0);
  EXPECT_STREQ(gtk_tool_button_get_label(GTK_TOOL_BUTTON(print)), "Print");
  // GTK returns a newly allocated copy, which the caller frees.
  gchar *tip = gtk_widget_get_tooltip_text(GTK_WIDGET(print));
  EXPECT_STREQ(tip, "Print the document");
  g_free(tip);
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(gtk_toolbar_get_nth_item(bar->toolbar(), 1))));
  g_signal_emit_by_name(print, "clicked");
  ASSERT_TRUE(windowcheck::runUntil([&] { return !clicked.empty(); }));
  EXPECT_EQ(clicked, std::vector<std::string>{"docprint"});

  // The drawn parts equal the headless composite; right of them are the widgets.
  ASSERT_TRUE(windowcheck::runUntilPainted(host));
  ImageRef seen = windowcheck::readBack(host.widget());
  ImageRef expected = Compositor::snapshot(*window->contentView()->layer(), {720, 300}, host.scale());
  ASSERT_TRUE(seen && expected);
  int s = host.scale();
  // The rectangle left out starts at 310, where the outline begins, and spans the remaining 410 of
  // the 720 width. The native widgets have no counterpart in the layer snapshot, so only the split
  // view and the strip beside it must match exactly.
  windowcheck::Difference d = windowcheck::compare(*expected, *seen, 310 * s, 0, 410 * s, 300 * s);
  EXPECT_TRUE(d.sameSize);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";
  gtk_widget_destroy(top);
}

} // namespace
