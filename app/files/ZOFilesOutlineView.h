// The document browser's list: one 44-point row a file item, its icon and
// its name, drawn by us in every backing. Keys: Escape closes the browser,
// Return acts on the selected row, left and right move as up and down,
// up and down move the selection (stopping at either end), other characters
// select the next row whose name starts with them. The rows scroll so that
// the selected one shows. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/files/ZOFileTableCellView.h"
#include "platform/view/View.h"

class ZOFileItem;

class ZOFilesOutlineView : public plat::View {
public:
  static constexpr double rowHeight = 44;
  static constexpr double iconSide = 32;

  explicit ZOFilesOutlineView(const plat::Rect &frame = {});

  // The rows (shared with the controller, which rebuilds them).
  void setRows(const std::vector<std::shared_ptr<ZOFileItem>> *rows);
  void reloadData();
  int numberOfRows() const;
  // -1: no row selected.
  int selectedRow() const { return selected; }
  void selectRow(int row);
  // The first row shown at the top.
  int topRow() const { return top; }

  // What Escape and Return do (the controller's).
  std::function<void()> onEscape;
  std::function<void()> onReturn;

  void setFrame(const plat::Rect &frame) override;
  bool acceptsFirstResponder() const override { return true; }
  void keyDown(const plat::Event &event) override;
  void mouseDown(const plat::Event &event) override;
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) override;

private:
  void moveSelection(int by);
  void typeSelect(const std::string &prefix);
  void scrollToSelection();
  int visibleRows() const;
  void makeCells();

  const std::vector<std::shared_ptr<ZOFileItem>> *items = nullptr;
  int selected = -1;
  int top = 0;
  std::vector<ZOFileTableCellView> cells; // the rows from top that show
};
