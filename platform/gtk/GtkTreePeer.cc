/*
 * Mirrors an outline model, read as a flat list of rows with levels, into a nested GTK tree store,
 * and carries the user's opening, closing and selecting back to it. rebuild() writes the store,
 * the path of each model row, the expansion and the selection in that order, while the building
 * flag mutes the signals this raises. User changes are not applied inside the signal: they are
 * posted to the main loop with a weak token that the destructor invalidates, so a task that runs
 * after the peer is gone does nothing.
 */
#include "platform/gtk/GtkTreePeer.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkGuardInternal.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/view/OutlineView.h"

namespace plat {

namespace {

// The order must match the types given to gtk_tree_store_new. rowColumn holds the model row, or -1
// in a placeholder.
enum Column { textColumn, rowColumn };

GtkWidget *makeScroller() {
  GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  return scroller;
}

} // namespace

GtkTreePeer::GtkTreePeer(GtkViewHost &host, OutlineView &o) : GtkNativePeer(host, makeScroller()), outline(o) {
  // The view takes its own reference to the store; this one stays with the peer until the
  // destructor drops it.
  store = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_INT);
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  tree = GTK_TREE_VIEW(view);
  gtk_tree_view_set_headers_visible(tree, FALSE);
  gtk_tree_view_insert_column_with_attributes(tree, -1, "", gtk_cell_renderer_text_new(), "text", textColumn, nullptr);
  gtk_container_add(GTK_CONTAINER(widget()), view);
  gtk_widget_show(view);
  g_signal_connect(view, "test-expand-row", G_CALLBACK(onTestExpand), this);
  g_signal_connect(view, "test-collapse-row", G_CALLBACK(onTestCollapse), this);
  g_signal_connect(gtk_tree_view_get_selection(tree), "changed", G_CALLBACK(onSelectionChanged), this);
  rebuild();
}

// The handlers carry a raw pointer to this peer, and the widget is still held by the base class
// when this body runs, so they are cut here.
GtkTreePeer::~GtkTreePeer() {
  *alive = false;
  g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(tree), this);
  g_signal_handlers_disconnect_by_data(tree, this);
  g_object_unref(store);
}

void GtkTreePeer::modelChanged() { rebuild(); }

// Clearing the store also loses GTK's expansion and selection, so both are put back from the model
// once the rows stand.
void GtkTreePeer::rebuild() {
  building = true;
  gtk_tree_store_clear(store);
  paths.clear();
  std::vector<GtkTreeIter> parents;
  for (int row = 0; row < outline.numberOfRows(); ++row) {
    int level = outline.levelForRow(row);
    // parents holds the latest row of each level down to the current one. A level with no parent
    // to hang from is clamped: after a single row at level 0, a row claiming level 3 is placed at
    // level 1.
    if (level < 0 || std::size_t(level) > parents.size()) level = int(parents.size());
    parents.resize(std::size_t(level));
    GtkTreeIter iter;
    gtk_tree_store_append(store, &iter, level ? &parents.back() : nullptr);
    gtk_tree_store_set(store, &iter, textColumn, outline.textOfRow(row).c_str(), rowColumn, row, -1);
    if (outline.isExpandableRow(row) && !outline.isItemExpanded(outline.itemAtRow(row))) {
      GtkTreeIter placeholder;
      gtk_tree_store_append(store, &placeholder, &iter);
      gtk_tree_store_set(store, &placeholder, textColumn, "", rowColumn, -1, -1);
    }
    gchar *path = gtk_tree_model_get_string_from_iter(GTK_TREE_MODEL(store), &iter);
    paths.emplace_back(path ? path : "");
    g_free(path);
    parents.push_back(iter);
  }
  // Expansion needs a second pass, because GTK opens only rows that already have children. Going
  // in model order opens a parent before the rows under it.
  for (int row = 0; row < outline.numberOfRows(); ++row) {
    if (!outline.isExpandableRow(row) || !outline.isItemExpanded(outline.itemAtRow(row))) continue;
    if (GtkTreePath *path = pathOfRow(row)) {
      gtk_tree_view_expand_row(tree, path, FALSE);
      gtk_tree_path_free(path);
    }
  }
  selectModelRow();
  building = false;
}

// Called from rebuild() and from posted tasks, so it restores the flag's former value; setting it
// to false would unmute the signals in the middle of a rebuild.
void GtkTreePeer::selectModelRow() {
  bool was = building;
  building = true;
  GtkTreeSelection *selection = gtk_tree_view_get_selection(tree);
  if (GtkTreePath *path = pathOfRow(outline.selectedRow())) {
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
  } else {
    gtk_tree_selection_unselect_all(selection);
  }
  building = was;
}

int GtkTreePeer::rowCount() const { return int(paths.size()); }

int GtkTreePeer::rowAtPath(GtkTreePath *path) const {
  GtkTreeIter iter;
  if (!path || !gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &iter, path)) return -1;
  int row = -1;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, rowColumn, &row, -1);
  return row;
}

GtkTreePath *GtkTreePeer::pathOfRow(int row) const {
  if (row < 0 || row >= int(paths.size()) || paths[std::size_t(row)].empty()) return nullptr;
  return gtk_tree_path_new_from_string(paths[std::size_t(row)].c_str());
}

int GtkTreePeer::onTestExpand(GtkTreeView *, GtkTreeIter *, GtkTreePath *path, void *self) {
  return static_cast<GtkTreePeer *>(self)->userOpens(path, true);
}

int GtkTreePeer::onTestCollapse(GtkTreeView *, GtkTreeIter *, GtkTreePath *path, void *self) {
  return static_cast<GtkTreePeer *>(self)->userOpens(path, false);
}

// During a rebuild the result stays FALSE, which lets the peer's own gtk_tree_view_expand_row go
// through.
int GtkTreePeer::userOpens(GtkTreePath *path, bool open) {
  int stop = FALSE;
  gtkguard::run("tree expansion", [&] {
    if (building) return;
    int row = rowAtPath(path);
    if (row < 0) return;
    // The model rebuilds the store, which opens or closes the row itself.
    stop = TRUE;
    OutlineView *o = &outline;
    MainLoop::main().post([o, row, open, token = std::weak_ptr<bool>(alive)] {
      if (auto a = token.lock(); a && *a) o->peerExpanded(row, open);
    });
  });
  return stop;
}

void GtkTreePeer::onSelectionChanged(GtkTreeSelection *selection, void *self) {
  gtkguard::run("tree selection", [&] {
    auto *peer = static_cast<GtkTreePeer *>(self);
    if (peer->building) return;
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    int row = -1;
    if (gtk_tree_selection_get_selected(selection, &model, &iter))
      gtk_tree_model_get(model, &iter, rowColumn, &row, -1);
    // Selecting what the model already has is not reported. With no selection or a placeholder,
    // row is still -1.
    if (row == peer->outline.selectedRow()) return;
    std::weak_ptr<bool> alive = peer->alive;
    MainLoop::main().post([peer, row, alive] {
      auto a = alive.lock();
      if (!a || !*a) return;
      // A placeholder, or a row the model refuses: the widget shows the model's.
      if (row < 0 || !peer->outline.peerSelected(row)) peer->selectModelRow();
    });
  });
}

void GtkTreePeer::restyle() {
  char size[32];
  // The font size is 13 pixels times the scale, so a scale of 2 gives "26.000px".
  std::snprintf(size, sizeof size, "%.3fpx", 13 * scale());
  setStyle(std::string("treeview { font-size: ") + size + "; }");
}

} // namespace plat
