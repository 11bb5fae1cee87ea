// What the window asks of a side panel (thumbnails, outline, search results,
// bookmarks, annotation list), and a placeholder that stands for a panel
// until it is built: it counts what it was asked and shows its title.
#pragma once

#include <memory>
#include <string>

#include "platform/view/ScrollView.h"
#include "platform/view/View.h"

class SidePanel {
public:
  virtual ~SidePanel() = default;
  // Forgets the document shown so far.
  virtual void clear() = 0;
  virtual void reload() = 0;
  virtual void deselectAll() = 0;
  // The view the tab shows.
  virtual std::shared_ptr<plat::View> panelView() = 0;
  // The clip view whose bounds tell the panel what it shows; null for none.
  virtual std::shared_ptr<plat::View> clipView() { return nullptr; }
};

class PlaceholderPanel : public plat::View, public SidePanel {
public:
  static std::shared_ptr<PlaceholderPanel> create(const plat::Rect &frame) {
    auto p = std::make_shared<PlaceholderPanel>(frame);
    p->scroll->setFrame({0, 0, frame.size.width, frame.size.height});
    p->scroll->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
    p->addSubview(p->scroll);
    return p;
  }
  explicit PlaceholderPanel(const plat::Rect &frame) : plat::View(frame) {}

  void clear() override { ++cleared; }
  void reload() override { ++reloaded; }
  void deselectAll() override { ++deselected; }
  std::shared_ptr<plat::View> panelView() override { return std::static_pointer_cast<plat::View>(shared_from_this()); }
  std::shared_ptr<plat::View> clipView() override { return scroll->contentViewShared(); }

  int cleared = 0, reloaded = 0, deselected = 0;

private:
  std::shared_ptr<plat::ScrollView> scroll = plat::ScrollView::create();
};
