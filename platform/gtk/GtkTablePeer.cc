/*
 * Mirrors a TableView in a GtkTreeView whose store holds just the numbers 0 to n-1. modelChanged()
 * is the way in from the model: it brings columns, rows, selection mode, selection and scroll
 * position into line, in that order. User selections and edits go the other way, posted to the
 * main loop. The syncing flag marks changes the peer makes itself, so they are not taken for the
 * user's, and the alive flag keeps posted calls from touching a destroyed peer.
 */
#include "platform/gtk/GtkTablePeer.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/base/MainLoop.h"
#include "platform/graphics/PangoInternal.h"
#include "platform/gtk/GtkGuardInternal.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/view/TableView.h"

namespace plat {

// User data for one column's callbacks. Each is allocated separately, so its address holds while
// the vector of them grows.
struct GtkTablePeer::ColumnData {
  GtkTablePeer *peer;
  int column;
};

namespace {

GtkWidget *makeScroller() {
  GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  return scroller;
}

// Reads the row number from store column 0; the last -1 ends the argument list. The result stays
// -1 if nothing is written.
int rowOf(GtkTreeModel *model, GtkTreeIter *iter) {
  int row = -1;
  gtk_tree_model_get(model, iter, 0, &row, -1);
  return row;
}

} // namespace

GtkTablePeer::GtkTablePeer(GtkViewHost &host, TableView &t) : GtkNativePeer(host, makeScroller()), table(t) {
  // This reference is the peer's own, besides the view's, and lets modelChanged() detach the store
  // without losing it; the destructor drops it.
  store = gtk_list_store_new(1, G_TYPE_INT);
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  tree = GTK_TREE_VIEW(view);
  gtk_container_add(GTK_CONTAINER(widget()), view);
  gtk_widget_show(view);
  g_signal_connect(gtk_tree_view_get_selection(tree), "changed", G_CALLBACK(onSelectionChanged), this);
  // rows starts at -1, so this first call always fills the store, even for an empty table.
  modelChanged();
}

GtkTablePeer::~GtkTablePeer() {
  *alive = false;
  // Disconnected first, so tearing down the tree below raises no selection callbacks on a
  // half-destroyed peer.
  g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(tree), this);
  // The columns' renderers hold the column data: they go first.
  while (GtkTreeViewColumn *c = gtk_tree_view_get_column(tree, 0)) gtk_tree_view_remove_column(tree, c);
  g_object_unref(store);
}

void GtkTablePeer::rebuildColumns() {
  std::vector<std::string> wanted;
  for (int c = 0; c < table.numberOfShownColumns(); ++c) wanted.push_back(table.identifierOfShownColumn(c));
  bool headers = table.headerHeight() > 0;
  gtk_tree_view_set_headers_visible(tree, headers);
  // The same identifiers in the same order keep the GTK columns, and with them their renderers and
  // callbacks; otherwise all are removed and built again.
  if (wanted == shownColumns && int(columnData.size()) == table.numberOfShownColumns()) {
    // Titles and editability may still change.
    for (int c = 0; c < int(table.tableColumns().size()); ++c) {
      GtkTreeViewColumn *column = gtk_tree_view_get_column(tree, c);
      gtk_tree_view_column_set_title(column, table.tableColumns()[std::size_t(c)].title.c_str());
    }
  } else {
    while (GtkTreeViewColumn *c = gtk_tree_view_get_column(tree, 0)) gtk_tree_view_remove_column(tree, c);
    // Only after the columns are gone, since their callbacks hold raw pointers into this data.
    columnData.clear();
    shownColumns = wanted;
    for (int c = 0; c < int(wanted.size()); ++c) {
      columnData.push_back(std::make_unique<ColumnData>(ColumnData{this, c}));
      GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
      g_signal_connect(renderer, "edited", G_CALLBACK(onEdited), columnData.back().get());
      GtkTreeViewColumn *column = gtk_tree_view_column_new();
      gtk_tree_view_column_pack_start(column, renderer, TRUE);
      // The text is asked of the model only when GTK draws the cell.
      gtk_tree_view_column_set_cell_data_func(
          column, renderer,
          +[](GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter, gpointer data) {
            gtkguard::run("table cell", [&] {
              auto *d = static_cast<ColumnData *>(data);
              ++d->peer->asked;
              int row = rowOf(model, iter);
              AttributedString text = d->peer->table.attributedTextOfCell(row, d->column);
              TextLayout::Alignment a = d->peer->table.alignmentOfCell(row, d->column);
              // GTK's xalign runs from 0 (left) to 1 (right); an alignment other than center or
              // right is drawn from the left.
              float x = a == TextLayout::Alignment::Center ? 0.5f : a == TextLayout::Alignment::Right ? 1.0f : 0.0f;
              PangoAttrList *runs = pango::newRunAttributes(text);
              g_object_set(cell, "text", text.string().c_str(), "attributes", runs, "xalign", x, nullptr);
              // The cell holds its own reference by now. runs may be null, which clears the
              // attributes left from the cell drawn before.
              if (runs) pango_attr_list_unref(runs);
            });
          },
          columnData.back().get(), nullptr);
      // Fixed height mode, which modelChanged() may turn on, requires every column to have fixed
      // sizing.
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_append_column(tree, column);
    }
  }
  const auto &cols = table.tableColumns();
  for (int c = 0; c < int(columnData.size()); ++c) {
    GtkTreeViewColumn *column = gtk_tree_view_get_column(tree, c);
    bool editable = c < int(cols.size()) && cols[std::size_t(c)].editable;
    // A shown column without a matching table column takes the full table width. Widths are cut to
    // whole pixels and kept at 1 or more: 80.7 gives 80, 0.4 gives 1.
    double width = c < int(cols.size()) ? cols[std::size_t(c)].width : table.frame().size.width;
    gtk_tree_view_column_set_fixed_width(column, std::max(1, int(width)));
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    // Editability belongs to the renderer, not the column, so it is set on each cell. The list is
    // ours to free, the renderers are not.
    for (GList *l = cells; l; l = l->next) g_object_set(l->data, "editable", editable, nullptr);
    g_list_free(cells);
  }
}

void GtkTablePeer::modelChanged() {
  // Rebuilding columns, refilling the store and changing the selection mode can all emit
  // "changed"; with the flag up, onSelectionChanged() ignores it.
  syncing = true;
  rebuildColumns();
  // Equal heights: GTK measures only what shows; otherwise each row's own.
  bool equal = true;
  // Stops at the first row whose height differs, but visits every row when all are equal.
  for (int r = 0; r < table.numberOfRows() && equal; ++r) equal = table.heightOfRow(r) == table.rowHeight();
  // Row numbers depend on the count alone, so an unchanged count needs no refill, even if the rows
  // were reordered or edited.
  if (rows != table.numberOfRows()) {
    // The store is swapped out while it is filled, so the view does not follow each row.
    g_object_ref(store);
    gtk_tree_view_set_model(tree, nullptr);
    gtk_list_store_clear(store);
    // Position -1 appends, so the row at index r holds r. The refill loses the widget's selection,
    // which syncSelection() restores below.
    for (int r = 0; r < table.numberOfRows(); ++r) gtk_list_store_insert_with_values(store, nullptr, -1, 0, r, -1);
    gtk_tree_view_set_fixed_height_mode(tree, equal);
    gtk_tree_view_set_model(tree, GTK_TREE_MODEL(store));
    g_object_unref(store);
    rows = table.numberOfRows();
  } else {
    gtk_tree_view_set_fixed_height_mode(tree, equal);
    // Texts may have changed: redraw what shows.
    gtk_widget_queue_draw(GTK_WIDGET(tree));
  }
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tree),
                              table.allowsMultipleSelection() ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
  syncing = false;
  syncSelection();
  // The model asked for a row at the top: the widget scrolls there (the
  // row just below the header), once per ask.
  if (table.scrollCount() != scrollsApplied && table.firstShownRow() < rows) {
    // Recorded only when the scroll is done. If row 8 is asked for while there are 5 rows, the ask
    // stays open until a later modelChanged() finds enough rows.
    scrollsApplied = table.scrollCount();
    GtkTreePath *path = gtk_tree_path_new_from_indices(table.firstShownRow(), -1);
    gtk_tree_view_scroll_to_cell(tree, path, nullptr, TRUE, 0, 0);
    gtk_tree_path_free(path);
  }
}

// Returns ascending row numbers, so callers can compare them directly with the table's list; that
// works only while the table keeps its list ascending too.
std::vector<int> GtkTablePeer::widgetSelection() const {
  std::vector<int> out;
  GtkTreeModel *model = nullptr;
  GList *paths = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(tree), &model);
  for (GList *l = paths; l; l = l->next) {
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(l->data))) out.push_back(rowOf(model, &iter));
  }
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  std::sort(out.begin(), out.end());
  return out;
}

void GtkTablePeer::syncSelection() {
  // Leaves a matching selection alone, which avoids needless unselecting and selecting.
  if (widgetSelection() == table.selectedRowIndexes()) return;
  syncing = true;
  GtkTreeSelection *selection = gtk_tree_view_get_selection(tree);
  gtk_tree_selection_unselect_all(selection);
  for (int r : table.selectedRowIndexes()) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(r, -1);
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
  }
  syncing = false;
}

void GtkTablePeer::onSelectionChanged(GtkTreeSelection *, void *self) {
  gtkguard::run("table selection", [&] {
    auto *peer = static_cast<GtkTablePeer *>(self);
    if (peer->syncing) return;
    std::vector<int> rows = peer->widgetSelection();
    // A change that ends at what the model already has is not a proposal.
    if (rows == peer->table.selectedRowIndexes()) return;
    std::weak_ptr<bool> alive = peer->alive;
    MainLoop::main().post([peer, rows, alive] {
      auto a = alive.lock();
      // The lock fails once the peer is gone; the flag covers the time its destructor is running.
      // Only after this check may peer be used.
      if (!a || !*a) return;
      peer->table.peerProposedSelection(rows);
      // The table may have chosen something else, so the widget is set to its answer.
      peer->syncSelection();
    });
  });
}

void GtkTablePeer::onEdited(GtkCellRendererText *, const char *path, const char *text, void *data) {
  gtkguard::run("table edit", [&] {
    auto *d = static_cast<ColumnData *>(data);
    GtkTreeIter iter;
    // The path is text such as "3"; if it no longer names a row, the edit is dropped.
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(d->peer->store), &iter, path)) return;
    int row = rowOf(GTK_TREE_MODEL(d->peer->store), &iter), column = d->column;
    // Copied, because GTK's text is good only during the signal and the call runs later.
    std::string edited = text ? text : "";
    TableView *t = &d->peer->table;
    std::weak_ptr<bool> alive = d->peer->alive;
    MainLoop::main().post([t, row, column, edited, alive] {
      if (auto a = alive.lock(); a && *a) t->peerEdited(row, column, edited);
    });
  });
}

void GtkTablePeer::restyle() {
  char size[32];
  // A 13 point font at scale 1.5 gives "19.500px".
  std::snprintf(size, sizeof size, "%.3fpx", table.font().size() * scale());
  setStyle(std::string("treeview { font-size: ") + size + "; }");
}

} // namespace plat
