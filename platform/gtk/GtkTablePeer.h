// The widget of a table view: a GtkTreeView in a scrolled window over a
// list store that holds only row numbers. A cell's text is asked of the
// model while GTK draws the cell, and with equal row heights the tree view
// measures no row it does not show, so a long table costs what shows of it.
// Columns follow the model's (titles shown when it has a header); editable
// columns edit in place, and an edit reaches the model once
// (peerEdited). The user's selection goes to the model as a proposal
// (peerProposedSelection), then the widget shows whatever the model chose.
// What comes from the widget reaches the model on the next turn of the
// loop, outside GTK's signal. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/gtk/GtkNativePeer.h"

typedef struct _GtkListStore GtkListStore;
typedef struct _GtkTreeView GtkTreeView;
typedef struct _GtkTreeSelection GtkTreeSelection;
typedef struct _GtkCellRendererText GtkCellRendererText;

namespace plat {

class TableView;

class GtkTablePeer : public GtkNativePeer {
public:
  GtkTablePeer(GtkViewHost &host, TableView &table);
  ~GtkTablePeer() override;

  GtkTreeView *treeView() const { return tree; }
  int rowCount() const { return rows; }
  // Cells asked of the model so far (for checks that only shown rows are asked).
  long cellsAsked() const { return asked; }

  void modelChanged() override;

protected:
  void restyle() override;

private:
  struct ColumnData;
  static void onSelectionChanged(GtkTreeSelection *s, void *self);
  static void onEdited(GtkCellRendererText *r, const char *path, const char *text, void *data);
  void rebuildColumns();
  void syncSelection();
  std::vector<int> widgetSelection() const;

  TableView &table;
  GtkTreeView *tree = nullptr;
  GtkListStore *store = nullptr;
  int rows = -1;
  std::vector<std::string> shownColumns; // identifiers the widget's columns show
  std::vector<std::unique_ptr<ColumnData>> columnData;
  bool syncing = false;
  long asked = 0;
  unsigned scrollsApplied = 0; // the table's scroll asks the widget followed
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace plat
