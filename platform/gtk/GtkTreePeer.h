// The widget of an outline view: a GtkTreeView in a scrolled window, over a
// tree store that mirrors the model's shown rows. An item that can be
// opened but is closed holds one empty placeholder row, so the tree shows
// its expander without the data source being asked for its children; the
// model asks only when the user opens it. Opening, closing and selecting in
// the widget go to the model (peerExpanded, peerSelected) on the next turn
// of the loop, outside GTK's own signal; a selection the model refuses
// goes back to the model's. Each model change rebuilds the store. Main
// thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/GtkNativePeer.h"

typedef struct _GtkTreeStore GtkTreeStore;
typedef struct _GtkTreeView GtkTreeView;
typedef struct _GtkTreeIter GtkTreeIter;
typedef struct _GtkTreePath GtkTreePath;
typedef struct _GtkTreeSelection GtkTreeSelection;

namespace plat {

class OutlineView;

class GtkTreePeer : public GtkNativePeer {
public:
  GtkTreePeer(GtkViewHost &host, OutlineView &outline);
  ~GtkTreePeer() override;

  GtkTreeView *treeView() const { return tree; }
  // The model's rows the widget holds (placeholders left out).
  int rowCount() const;
  // The model row of a widget path; -1 for a placeholder or none.
  int rowAtPath(GtkTreePath *path) const;
  // The widget path of a model row (the caller frees it); null for none.
  GtkTreePath *pathOfRow(int row) const;

  void modelChanged() override;

protected:
  void restyle() override;

private:
  static int onTestExpand(GtkTreeView *t, GtkTreeIter *iter, GtkTreePath *path, void *self);
  static int onTestCollapse(GtkTreeView *t, GtkTreeIter *iter, GtkTreePath *path, void *self);
  static void onSelectionChanged(GtkTreeSelection *s, void *self);
  // The user opens or closes a row: TRUE stops GTK's own change.
  int userOpens(GtkTreePath *path, bool open);
  void rebuild();
  void selectModelRow();

  OutlineView &outline;
  GtkTreeView *tree = nullptr;
  GtkTreeStore *store = nullptr;
  std::vector<std::string> paths; // the widget path of each model row
  bool building = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace plat
