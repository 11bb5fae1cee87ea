/*
 * Lays out equal cells in rows, with as many columns as the width allows, and holds items only for
 * the cells in sight. reloadData takes the count from the data source; tile() then compares the
 * cells in sight with those shown, hides the ones that left and asks the source for new ones.
 * Scrolling, a new frame and changed spacing lead to tile() as well. Hidden items with a
 * registered identifier wait in a queue per identifier, where makeItem looks before it makes
 * another.
 */
#include "platform/view/CollectionView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/view/ClipView.h"
#include "platform/view/Event.h"

namespace plat {

namespace {} // namespace

CollectionView::CollectionView(const Rect &frame) : View(frame) {}

CollectionView::~CollectionView() = default;

void CollectionView::registerItem(const std::string &identifier, ItemMaker maker) {
  if (identifier.empty() || !maker) return;
  makers[identifier] = std::move(maker);
  // Items still waiting came from the earlier maker and must not be handed out for the new one.
  queues.erase(identifier);
}

// Takes the item queued last, or calls the maker when none waits; only the latter raises the made
// count. Null when the identifier is unknown or the maker returns nothing.
std::shared_ptr<CollectionViewItem> CollectionView::makeItem(const std::string &identifier, int index) {
  auto maker = makers.find(identifier);
  if (maker == makers.end()) {
    log::warning("collection view: no item registered as \"" + identifier + "\"");
    return nullptr;
  }
  std::shared_ptr<CollectionViewItem> item;
  auto &queue = queues[identifier];
  if (!queue.empty()) {
    item = std::move(queue.back());
    queue.pop_back();
    item->prepareForReuse();
    // It shows another cell now: drawn anew.
    if (item->view()) item->view()->setNeedsDisplay();
  } else {
    item = maker->second();
    if (!item) return nullptr;
    ++made;
    if (!item->view()) item->setView(View::create());
  }
  // hide() uses this identifier to find the queue the item goes back to.
  item->reuseIdentifier = identifier;
  item->shownIndex = index;
  return item;
}

void CollectionView::setItemSize(Size s) {
  if (!s.isFinitePositive()) {
    log::warning("collection view: an item size must be positive and finite; refused");
    return;
  }
  cell = s;
  tile();
}

void CollectionView::setSpacing(double interitem, double line) {
  if (!std::isfinite(interitem) || !std::isfinite(line)) return;
  across = std::max(0.0, interitem);
  down = std::max(0.0, line);
  tile();
}

void CollectionView::setSectionInset(const Rect &insets) {
  if (!std::isfinite(insets.origin.x) || !std::isfinite(insets.origin.y) || !std::isfinite(insets.size.width) ||
      !std::isfinite(insets.size.height))
    return;
  // The rectangle holds four margins, not an area: origin is left and top, size is right and
  // bottom. Negative ones become 0.
  inset = {std::max(0.0, insets.origin.x), std::max(0.0, insets.origin.y), std::max(0.0, insets.size.width),
           std::max(0.0, insets.size.height)};
  tile();
}

int CollectionView::numberOfColumns() const {
  double room = bounds().size.width - inset.origin.x - inset.size.width;
  // n cells need n widths and n - 1 gaps, so one gap is added to the room before dividing. With
  // cells of 100 and gaps of 10, a room of 320 gives 330 / 110 = 3 columns, and 319 gives 2.
  int n = int(std::floor((room + across) / (cell.width + across)));
  // At least one column even in a view narrower than a cell, since callers divide by the result.
  return std::max(1, n);
}

Rect CollectionView::frameForItem(int index) const {
  if (index < 0 || index >= count) return {};
  int columns = numberOfColumns();
  int row = index / columns, column = index % columns;
  // The room the columns leave spreads between them.
  double room = bounds().size.width - inset.origin.x - inset.size.width;
  // Three cells of 100 in a room of 340 leave 40, so the two gaps are 20 each, even if 10 was
  // asked for. A single column has no gap to divide by.
  double gap = columns > 1 ? std::max(across, (room - columns * cell.width) / (columns - 1)) : 0;
  Rect b = bounds();
  return {b.origin.x + inset.origin.x + column * (cell.width + gap),
          b.origin.y + inset.origin.y + row * (cell.height + down), cell.width, cell.height};
}

// Works out the row by division and tests only that row's cells. With cells 50 high and 10 between
// rows, y = 55 gives row 0, but no frame there contains it, so the answer is -1.
int CollectionView::indexOfItemAt(Point p) const {
  if (count == 0) return -1;
  Rect b = bounds();
  double y = p.y - b.origin.y - inset.origin.y;
  // The conversion below rounds towards zero and would turn a small negative y into row 0.
  if (y < 0) return -1;
  int row = int(y / (cell.height + down));
  int columns = numberOfColumns();
  for (int c = 0; c < columns; ++c) {
    int i = row * columns + c;
    if (i >= count) break;
    if (frameForItem(i).contains(p)) return i;
  }
  return -1;
}

std::shared_ptr<CollectionViewItem> CollectionView::itemAtIndex(int index) const {
  auto it = shown.find(index);
  return it == shown.end() ? nullptr : it->second;
}

std::vector<int> CollectionView::indexesForVisibleItems() const {
  std::vector<int> out;
  for (const auto &[i, item] : shown) out.push_back(i);
  return out;
}

std::vector<std::shared_ptr<CollectionViewItem>> CollectionView::visibleItems() const {
  std::vector<std::shared_ptr<CollectionViewItem>> out;
  for (const auto &[i, item] : shown) out.push_back(item);
  return out;
}

Rect CollectionView::visibleRect() const {
  Rect b = bounds();
  ClipView *clip = enclosingClipView();
  // Outside a clip view the whole bounds count as visible, so tile() shows every item that lies
  // within them.
  if (!clip) return b;
  return b.intersection(convertRectFromView(clip->bounds(), clip));
}

void CollectionView::resize() {
  int columns = numberOfColumns();
  // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows. Spacing is added between rows only,
  // twice in this case.
  int rows = (count + columns - 1) / columns;
  double height = inset.origin.y + inset.size.height + rows * cell.height + std::max(0, rows - 1) * down;
  // Calls the base class, because the override would start tile(), which is already running here.
  if (frame().size.height != height) View::setFrame({frame().origin.x, frame().origin.y, frame().size.width, height});
}

void CollectionView::show(int index) {
  auto d = source.lock();
  std::shared_ptr<CollectionViewItem> item = d ? d->itemForIndex(*this, index) : nullptr;
  // Without an item the index stays out of shown, so the next tile() asks for it again if it is
  // still in sight.
  if (!item) return;
  if (!item->view()) item->setView(View::create());
  item->shownIndex = index;
  item->view()->setFrame(frameForItem(index));
  item->setSelected(selection.count(index) > 0);
  // Entered before the delegate is told, so that itemAtIndex already finds the item from inside
  // the call.
  shown[index] = item;
  if (item->view()->superview() != this) addSubview(item->view());
  if (auto del = weakDelegate.lock()) del->collectionViewWillDisplayItem(*this, *item, index);
}

void CollectionView::hide(int index) {
  auto it = shown.find(index);
  if (it == shown.end()) return;
  // This copy keeps the item alive once its entry is erased.
  std::shared_ptr<CollectionViewItem> item = it->second;
  shown.erase(it);
  if (auto del = weakDelegate.lock()) del->collectionViewDidEndDisplayingItem(*this, *item, index);
  // Another index may show the same item (a data source that keeps its own).
  bool stillShown = std::any_of(shown.begin(), shown.end(), [&](const auto &s) { return s.second == item; });
  if (stillShown) return;
  item->view()->removeFromSuperview();
  item->shownIndex = -1;
  // Items the data source made without makeItem carry no identifier and are not queued.
  if (!item->reuseIdentifier.empty() && makers.count(item->reuseIdentifier))
    queues[item->reuseIdentifier].push_back(std::move(item));
}

void CollectionView::tile() {
  if (tiling) return; // a data source that scrolls or reloads while asked
  // Held until the end, because show() and hide() call the data source and the delegate, which may
  // call back into this view.
  tiling = true;
  resize();
  Rect seen = visibleRect();
  std::set<int> wanted;
  if (count > 0 && seen.size.width > 0 && seen.size.height > 0) {
    Rect b = bounds();
    double rowHeight = cell.height + down;
    int columns = numberOfColumns();
    // With rows 60 apart and no top inset, a visible range from y = 130 to 260 gives rows 2 to 4,
    // so the work depends on what is in sight and not on the count. The lower limit of 0 covers a
    // view scrolled to its top inset.
    int firstRow = std::max(0, int(std::floor((seen.minY() - b.origin.y - inset.origin.y) / rowHeight)));
    int lastRow = int(std::floor((seen.maxY() - b.origin.y - inset.origin.y) / rowHeight));
    for (int row = firstRow; row <= lastRow; ++row) {
      for (int c = 0; c < columns; ++c) {
        int i = row * columns + c;
        if (i >= count) break;
        // The rows are only a first choice: a row may show nothing but its spacing, and a column
        // may lie outside the visible width.
        if (frameForItem(i).intersects(seen)) wanted.insert(i);
      }
    }
  }
  // Collected first, since hide() erases from shown and would upset a loop running over it.
  std::vector<int> leaving;
  for (const auto &[i, item] : shown)
    if (!wanted.count(i)) leaving.push_back(i);
  // Leaving items go first, so the queues hold them by the time show() asks for new ones.
  for (int i : leaving) hide(i);
  for (int i : wanted) {
    // Items that stay are placed again, as a changed width, cell size or spacing moves them.
    if (auto item = itemAtIndex(i)) item->view()->setFrame(frameForItem(i));
    else show(i);
  }
  tiling = false;
}

void CollectionView::reloadData() {
  auto d = source.lock();
  int n = 0;
  // No data source or no sections means no items; a negative count becomes 0 and a huge one
  // maxItems.
  if (d && d->numberOfSections(*this) > 0) n = std::clamp(d->numberOfItems(*this), 0, maxItems);
  std::vector<int> all = indexesForVisibleItems();
  // Hides everything, so that tile() asks the source anew even for indexes that stay in sight.
  for (int i : all) hide(i);
  count = n;
  // The selection goes by index and survives the reload where it can: {2, 9} with 5 items left
  // becomes {2}.
  std::erase_if(selection, [&](int i) { return i >= count; });
  tile();
}

void CollectionView::reloadItems(const std::vector<int> &indexes) {
  for (int i : indexes) {
    // Cells out of sight need nothing, as the source is asked for them when they come into view.
    if (!shown.count(i)) continue;
    hide(i);
    show(i);
  }
}

void CollectionView::setSelectionIndexes(std::set<int> indexes) {
  std::erase_if(indexes, [&](int i) { return i < 0 || i >= count; });
  // Without multiple selection the highest index wins: {3, 7} becomes {7}. The delegate is not
  // told here; selectByUser does that.
  if (!multiple && indexes.size() > 1) indexes = {*indexes.rbegin()};
  selection = std::move(indexes);
  for (const auto &[i, item] : shown) item->setSelected(selection.count(i) > 0);
}

// Extending toggles one index: from {2, 5}, choosing 5 leaves {2}. Without extending the result is
// {5}, and 2 is reported as deselected. The new selection is in place before the delegate hears of
// either.
void CollectionView::selectByUser(int index, bool extend) {
  std::set<int> before = selection, after;
  if (extend && multiple) {
    after = before;
    if (!after.insert(index).second) after.erase(index);
  } else {
    after = {index};
  }
  if (after == before) return;
  std::vector<int> gone, added;
  // set_difference needs sorted input, which std::set provides.
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  setSelectionIndexes(after);
  auto del = weakDelegate.lock();
  if (del && !gone.empty()) del->collectionViewDidDeselectItems(*this, gone);
  if (del && !added.empty()) del->collectionViewDidSelectItems(*this, added);
}

bool CollectionView::scrollToItems(const std::set<int> &indexes, ScrollPosition position) {
  Rect want;
  bool any = false;
  for (int i : indexes) {
    if (i < 0 || i >= count) continue;
    Rect f = frameForItem(i);
    // Grows want to the smallest rectangle around all the valid items.
    if (!any) want = f;
    else
      want = {std::min(want.minX(), f.minX()), std::min(want.minY(), f.minY()),
              std::max(want.maxX(), f.maxX()) - std::min(want.minX(), f.minX()),
              std::max(want.maxY(), f.maxY()) - std::min(want.minY(), f.minY())};
    any = true;
  }
  ClipView *clip = enclosingClipView();
  if (!any || !clip) return false;
  if (position == ScrollPosition::Nearest) return scrollRectToVisible(want);
  Rect inClip = convertRectToView(want, clip), shownRect = clip->bounds();
  // For items from 500 to 550 in a clip view 200 high, Top gives 500, Bottom 350 and the centred
  // case 525 - 100 = 425. The clip view then limits this to the document.
  double y = position == ScrollPosition::Top      ? inClip.minY()
             : position == ScrollPosition::Bottom ? inClip.maxY() - shownRect.size.height
                                                  : inClip.minY() + inClip.size.height / 2 - shownRect.size.height / 2;
  Point before = shownRect.origin;
  clip->scrollToPoint({before.x, y});
  return clip->bounds().origin != before;
}

void CollectionView::setFrame(const Rect &f) {
  View::setFrame(f);
  // A new width moves cells to other rows: every item gets its new frame.
  tile();
}

void CollectionView::viewDidMoveToSuperview() { watchClipView(); }

void CollectionView::watchClipView() {
  ClipView *clip = enclosingClipView();
  // Nothing to do while the clip view is the same; a second observer would not be wanted.
  if (clip == watched) return;
  watched = clip;
  clipScrolled.remove();
  if (!clip) return;
  clip->setPostsBoundsChangedNotifications(true);
  clipScrolled = NotificationCenter::defaultCenter().addObserver(View::boundsDidChangeNotification, clip,
                                                                 [this](const Notification &) { tile(); });
  tile();
}

void CollectionView::mouseDown(const Event &event) {
  if (!selectable) return;
  int i = indexOfItemAt(event.locationInView(this));
  if (i < 0) return;
  // Shift acts like Command and toggles the one cell; it does not select a range. A click between
  // cells has already returned, leaving the selection as it was.
  selectByUser(i, (event.modifierFlags() & (ShiftKey | CommandKey)) != 0);
}

} // namespace plat
