// A side panel that is a tree in a scroll view, its own data source and
// delegate (the outline and the annotation list): the scroll view stands for
// the panel, and a reload grows the tree to its rows. Main thread only.
#pragma once

#include <memory>

#include "app/panels/PanelRows.h"
#include "app/window/SidePanel.h"
#include "platform/view/OutlineView.h"
#include "platform/view/ScrollView.h"

class PanelTree : public plat::OutlineView,
                  public SidePanel,
                  public plat::OutlineDataSource,
                  public plat::OutlineDelegate {
public:
  explicit PanelTree(const plat::Rect &frame) : plat::OutlineView(frame) {}

  // SidePanel.
  void reload() override;
  void deselectAll() override { selectRow(-1); }
  std::shared_ptr<plat::View> panelView() override { return scroll.lock(); }
  std::shared_ptr<plat::View> clipView() override;

protected:
  // The panel inside a scroll view of frame. The scroll view holds the panel;
  // the pointer handed out holds the scroll view, so that neither owns the
  // other in a cycle.
  template <class Panel> static std::shared_ptr<Panel> createInScroll(const plat::Rect &frame) {
    auto v = std::make_shared<Panel>(plat::Rect{0, 0, frame.size.width, frame.size.height});
    std::shared_ptr<plat::ScrollView> s = panels::scrolledTree(v, frame);
    v->scroll = s;
    return std::shared_ptr<Panel>(s, v.get());
  }

  // At least as high as the scroll view shows, or as its rows need.
  void sizeToRows();

private:
  std::weak_ptr<plat::ScrollView> scroll;
};
