/*
 * Reloads a tree panel and fits its height to its rows inside the scroll view.
 */
#include "app/panels/PanelTree.h"

#include <algorithm>

void PanelTree::reload() {
  reloadData();
  sizeToRows();
}

std::shared_ptr<plat::View> PanelTree::clipView() {
  std::shared_ptr<plat::ScrollView> s = scroll.lock();
  return s ? s->contentViewShared() : nullptr;
}

void PanelTree::sizeToRows() {
  std::shared_ptr<plat::ScrollView> s = scroll.lock();
  if (!s) return;
  const double visible = s->contentViewShared()->bounds().size.height;
  const plat::Rect f = frame();
  // With 300 points visible, 12 rows of 17 points give 300 and 20 rows give 340.
  setFrame({f.origin.x, f.origin.y, f.size.width, std::max(visible, numberOfRows() * rowHeight())});
}
