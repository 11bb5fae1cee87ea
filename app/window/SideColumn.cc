/*
 * Builds the three panes of a document window's split view and keeps buttons, panels, title and
 * pane widths in step. A tab button selects its panel, sets the title and restores the panel pane
 * if it was collapsed. Collapsing and restoring move width between the panel and the document
 * area, then call the reload callback. The split view reports resizes back here, where the
 * column's width is put right and a delayed notification for the thumbnails is scheduled. The tab
 * number is the shared index into the buttons, tips, panels and tab view items.
 */
#include "app/window/SideColumn.h"

#include <cmath>

#include "platform/app/TabView.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Performer.h"
#include "platform/view/Button.h"
#include "platform/view/Label.h"

// All three tables are indexed by Tab, so a new tab needs an entry at the same place in each.
const std::array<const char *, SideColumn::tabCount> SideColumn::tabNames = {"thumbnails", "outline", "search",
                                                                             "bookmarks", "annotations"};
// create() shows the first letter on a button without an icon, so no title may be empty; today's
// T, O, S, B and A are all different.
const std::array<const char *, SideColumn::tabCount> SideColumn::panelTitles = {
    "Thumbnails", "Outline", "Search Results", "Bookmarks", "Annotations"};

const std::array<std::vector<std::string>, SideColumn::tabCount> SideColumn::tabIconNames = {{
    {"view-grid-symbolic", "view-grid"},
    {"view-list-symbolic", "format-justify-left"},
    {"edit-find-symbolic", "edit-find"},
    {"user-bookmarks-symbolic", "user-bookmarks", "bookmark-new"},
    {"document-edit-symbolic", "accessories-text-editor"},
}};

std::string localizedToolTip(const std::string &toolTip) {
  return toolTip.empty() ? std::string() : plat::Bundle::main().localizedString(toolTip);
}

// Builds everything at fixed offsets from the frame's height and width. The tips are filled in by
// the button loop, which must come before the panels and the title that use them.
std::shared_ptr<SideColumn> SideColumn::create(const plat::Rect &frame) {
  auto c = std::make_shared<SideColumn>();
  const double w = frame.size.width, h = frame.size.height;
  c->split = DIDAZSplitView::create(frame);
  c->split->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  const double t = c->split->dividerThickness();

  c->panes[0] = plat::View::create({0, 0, columnWidth, h});
  c->panes[0]->layer()->setBackgroundColor(plat::Color::gray(0.9));
  // The column owns its buttons, so a strong pointer in their actions would form a cycle and keep
  // the column alive for good.
  std::weak_ptr<SideColumn> weak = c;
  for (int i = 0; i < tabCount; ++i) {
    // Buttons are 32 high with a gap of 6, so their tops lie at 6, 44, 82, 120 and 158.
    auto b = plat::Button::create({6, 6 + i * 38.0, columnWidth - 12, 32});
    b->setButtonType(plat::Button::pushOnPushOff);
    b->setTag(i);
    // The theme's icon; the panel's initial where the theme has none.
    b->setTitle(std::string(1, panelTitles[i][0]));
    b->setIconNames(tabIconNames[std::size_t(i)]);
    c->tips[i] = localizedToolTip(panelTitles[i]);
    b->setToolTip(c->tips[i]);
    b->setAction("tabButtonSelected", [weak](plat::Control &sender) {
      if (auto self = weak.lock()) self->tabButtonSelected(static_cast<plat::Button &>(sender));
    });
    c->panes[0]->addSubview(b);
    c->buttons[i] = b;
  }

  c->panes[1] = plat::View::create({columnWidth + t, 0, panelWidth, h});
  // The title line lies on the pane itself; left transparent it shows black
  // in a GTK window.
  c->panes[1]->layer()->setBackgroundColor(plat::Color::white());
  c->title = plat::Label::create({8, 4, panelWidth - 16, titleHeight - 8});
  c->title->setAutoresizingMask(plat::View::flexibleWidth);
  c->panes[1]->addSubview(c->title);
  c->tabs = plat::TabView::create({0, titleHeight, panelWidth, h - titleHeight});
  c->tabs->setStyle(plat::TabView::Style::NoTabs);
  c->tabs->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  c->panes[1]->addSubview(c->tabs);
  for (int i = 0; i < tabCount; ++i) {
    auto p = PlaceholderPanel::create(c->tabs->contentRect());
    c->panels[i] = p;
    c->tabs->addTabViewItem({std::to_string(i), c->tips[i], p});
  }

  // With a divider of 1 the document area starts at 44 + 1 + 254 + 1 = 300, so a frame 1000 wide
  // leaves it 700. A frame narrower than 300 gives width 0, not a negative one.
  const double x2 = columnWidth + t + panelWidth + t;
  c->panes[2] = plat::View::create({x2, 0, std::max(0.0, w - x2), h});
  for (const auto &p : c->panes) c->split->addSubview(p);
  // Set only now, when panes, buttons and panels exist, because the callbacks use them without
  // null tests.
  c->split->setDelegate(std::weak_ptr<plat::SplitViewDelegate>(c));
  c->split->setSource(std::weak_ptr<DIDAZSplitViewSource>(c));

  c->buttons[thumbnails]->setState(1);
  c->title->setText(c->tips[thumbnails]);
  return c;
}

// Swaps one tab's item at its own index, so the order still matches the Tab numbers. A null panel
// is ignored, which keeps panel() free to dereference its entry.
void SideColumn::setPanel(Tab t, std::shared_ptr<SidePanel> p) {
  if (!p) return;
  // Removing an item may move the selection, so it is noted first and put back after the
  // insertion. A negative index means nothing was selected.
  const int selected = tabs->indexOfSelectedTabViewItem();
  tabs->removeTabViewItemAtIndex(t);
  tabs->insertTabViewItem({std::to_string(t), tips[t], p->panelView()}, t);
  panels[t] = std::move(p);
  if (selected >= 0) tabs->selectTabViewItemAtIndex(selected);
}

bool SideColumn::isCollapsed() const { return split->isSubviewCollapsed(*panes[1]); }

void SideColumn::redrawSplitView() { split->setNeedsDisplay(); }

void SideColumn::tabButtonSelected(plat::Button &button) {
  plat::log::printf(plat::LogLevel::Info, "state %ld", static_cast<long>(button.state()));
  // A push-on-push-off button toggles on a click, so a second click on the lit tab would turn it
  // off. Clearing all and then setting the sender keeps that one lit.
  for (const auto &b : buttons) b->setState(0);
  button.setState(1);
  const long tag = button.tag();
  // The tag indexes the tips and the tab view, so a button from outside the column stops here.
  if (tag < 0 || tag >= tabCount) return;
  tabs->selectTabViewItemAtIndex(static_cast<int>(tag));
  title->setText(tips[tag]);
  for (Tab t : {outline, bookmarks, search, annotations}) panels[t]->deselectAll();
  // uncollapseRightView() redraws by itself, so the plain redraw is needed only when the panel was
  // already showing.
  if (isCollapsed()) uncollapseRightView();
  else redrawSplitView();
  // Thumbnails reload last, after the panel has been restored and has its frame.
  if (&button == buttons[thumbnails].get()) panels[thumbnails]->reload();
}

void SideColumn::toggleLeftView() {
  if (isCollapsed()) uncollapseRightView();
  else collapseRightView();
}

void SideColumn::collapseRightView() {
  // Hidden first, so that the layout below already treats the panel as collapsed.
  panes[1]->setHidden(true);
  const plat::Rect f = panes[2]->frame();
  // The document area takes over the panel and one divider: in a split view 1000 wide with a
  // divider of 1, it gets 1000 - 44 - 1 = 955.
  const double width = split->bounds().size.width - panes[0]->frame().size.width - split->dividerThickness();
  panes[2]->setFrame({f.origin.x, f.origin.y, width, f.size.height});
  // With the thumbnails button off, a resize caused by the layout below schedules no thumbnail
  // notification.
  for (Tab t : {outline, thumbnails, search, bookmarks}) buttons[t]->setState(0);
  split->adjustSubviews();
  redrawSplitView();
  if (reloadDocumentView) reloadDocumentView();
}

void SideColumn::uncollapseRightView() {
  panes[1]->setHidden(false);
  const double t = split->dividerThickness();
  const plat::Rect f2 = panes[2]->frame();
  // Gives back what collapsing took: 955 - 254 - 1 = 700. The panel pane kept its width while
  // hidden, so that width can be read here.
  panes[2]->setFrame({f2.origin.x, f2.origin.y, f2.size.width - panes[1]->frame().size.width - t, f2.size.height});
  const plat::Rect f1 = panes[1]->frame();
  panes[1]->setFrame({panes[0]->frame().size.width + t, f1.origin.y, f1.size.width, f1.size.height});
  split->adjustSubviews();
  redrawSplitView();
  if (reloadDocumentView) reloadDocumentView();
}

void SideColumn::splitViewDidResizeSubviews(plat::SplitView &) {
  const double t = split->dividerThickness();
  const plat::Rect f0 = panes[0]->frame();
  // Pane widths are corrected only when the column has lost its 44 points. The test is false once
  // that is done, so a resize reported by these setFrame() calls would not repeat the correction.
  if (f0.size.width != columnWidth) {
    panes[0]->setFrame({f0.origin.x, f0.origin.y, columnWidth, f0.size.height});
    const plat::Rect f1 = panes[1]->frame();
    panes[1]->setFrame({f0.origin.x + columnWidth + t, f1.origin.y, panelWidth, f1.size.height});
    // A collapsed panel still gets its frame, ready for being restored, but the document area must
    // then not be moved to make room for it.
    if (!isCollapsed()) {
      const double x = panes[1]->frame().origin.x + panelWidth + t;
      const plat::Rect f2 = panes[2]->frame();
      // The tolerance avoids setting the frame again for a mere rounding difference.
      if (std::fabs(f2.origin.x - x) > 0.001)
        panes[2]->setFrame({x, f2.origin.y, split->bounds().size.width - x, f2.size.height});
      panes[2]->setNeedsDisplay();
    }
    panes[1]->setNeedsDisplay();
  }
  if (buttons[thumbnails]->state() == 1) {
    plat::Performer &performer = plat::Performer::shared();
    // Each resize cancels the pending call and starts the delay again. Resizes at 0, 0.2 and 0.4 s
    // therefore give one notification, at 0.9 s.
    performer.cancel(this, "postThumbnailViewBoundsDidChangeNotification", {});
    std::weak_ptr<SideColumn> weak = weak_from_this();
    performer.perform(shared_from_this(), "postThumbnailViewBoundsDidChangeNotification", {},
                      thumbnailNotificationDelay, [weak] {
                        if (auto self = weak.lock()) self->postThumbnailViewBoundsDidChangeNotification();
                      });
  }
}

void SideColumn::postThumbnailViewBoundsDidChangeNotification() {
  // Posted with the thumbnail panel's clip view as its object, as if that view's bounds had
  // changed, so observers of the clip view respond to the new size.
  plat::NotificationCenter::defaultCenter().post(plat::View::boundsDidChangeNotification,
                                                 panels[thumbnails]->clipView());
}

// Derives the number from the lit button, since no separate selection is stored here. The results
// equal the Tab values 0 to 3; with none of these four buttons lit, as after a collapse from one
// of them, it is -1.
std::int16_t SideColumn::maskIndex() const {
  if (buttons[outline]->state() == 1) return 1;
  if (buttons[thumbnails]->state() == 1) return 0;
  if (buttons[search]->state() == 1) return 2;
  if (buttons[bookmarks]->state() == 1) return 3;
  return -1;
}
