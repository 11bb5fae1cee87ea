// The left part of a document window: a column of five tab buttons, one
// side panel at a time with a title line, and the document area, as the
// three panes of a split view whose first two keep 44 and 254 points. The
// window controller owns it; it switches panels on a tab button, collapses
// and restores the panel (the document view reloading after each), and
// after a run of resizes with thumbnails shown posts one bounds
// notification for the thumbnail panel 0.5 s after the last. Main thread
// only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/DIDAZSplitView.h"
#include "app/window/SidePanel.h"

namespace plat {
class Button;
class Label;
class TabView;
} // namespace plat

class SideColumn : public plat::SplitViewDelegate,
                   public DIDAZSplitViewSource,
                   public std::enable_shared_from_this<SideColumn> {
public:
  static constexpr double columnWidth = 44;
  static constexpr double panelWidth = 254;
  static constexpr double titleHeight = 24;
  static constexpr double thumbnailNotificationDelay = 0.5;
  // The tabs, in the tab view's order (each button's tag).
  enum Tab { thumbnails, outline, search, bookmarks, annotations, tabCount };
  static const std::array<const char *, tabCount> tabNames;
  // The panels' titles (each button's tool tip before localisation).
  static const std::array<const char *, tabCount> panelTitles;
  // The icons of the buttons, the preferred first.
  static const std::array<std::vector<std::string>, tabCount> tabIconNames;

  // The panes laid out in frame, placeholder panels in the tabs; the
  // document area (pane 2) is empty until the caller adds its view.
  static std::shared_ptr<SideColumn> create(const plat::Rect &frame);

  // The document view's reload, after a collapse or a restore.
  void setReloadDocumentView(std::function<void()> reload) { reloadDocumentView = std::move(reload); }

  void tabButtonSelected(plat::Button &button);
  void toggleLeftView();
  void collapseRightView();
  void uncollapseRightView();
  bool isCollapsed() const;
  void postThumbnailViewBoundsDidChangeNotification();
  std::int16_t maskIndex() const override;

  // SplitViewDelegate.
  // The document area alone follows the window; the column and the panel
  // keep their widths.
  bool splitViewShouldAdjustSizeOfSubview(plat::SplitView &, plat::View &pane) override {
    return &pane == panes[2].get();
  }
  void splitViewDidResizeSubviews(plat::SplitView &) override;

  const std::shared_ptr<DIDAZSplitView> &splitView() const { return split; }
  const std::shared_ptr<plat::View> &documentArea() const { return panes[2]; }
  const std::shared_ptr<plat::View> &pane(int i) const { return panes[i]; }
  const std::shared_ptr<plat::Button> &button(Tab t) const { return buttons[t]; }
  // The button's tool tip (localised).
  const std::string &toolTip(Tab t) const { return tips[t]; }
  const std::shared_ptr<plat::Label> &listTitle() const { return title; }
  const std::shared_ptr<plat::TabView> &tapView() const { return tabs; }
  SidePanel &panel(Tab t) const { return *panels[t]; }
  // A real panel in place of the placeholder.
  void setPanel(Tab t, std::shared_ptr<SidePanel> p);

private:
  void redrawSplitView();

  std::shared_ptr<DIDAZSplitView> split;
  std::array<std::shared_ptr<plat::View>, 3> panes;
  std::array<std::shared_ptr<plat::Button>, tabCount> buttons;
  std::array<std::string, tabCount> tips;
  std::array<std::shared_ptr<SidePanel>, tabCount> panels;
  std::shared_ptr<plat::Label> title;
  std::shared_ptr<plat::TabView> tabs;
  std::function<void()> reloadDocumentView;
};

// A tool tip through the application's translations (the literal when there
// is none); an empty one stays empty.
std::string localizedToolTip(const std::string &toolTip);
