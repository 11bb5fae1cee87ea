/*
 * Shows one cell per page in a scrolling grid and asks for pictures just for the cells inside the
 * clip view. Scrolling, reloads, annotation changes and newly displayed cells all lead to
 * loadImage, which sends a request to the ThumbnailSource; answered then puts the picture in the
 * cell or sets a retry. Cells are reused, so a request carries the cell's generation and page, and
 * an answer meant for an earlier use is dropped. Selection runs both ways: a click posts gotoPage,
 * and didChangePageNo marks the page the document shows.
 */
#include "app/panels/DIDAZThumbnailView.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/lumPDFPlayer.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/view/ClipView.h"
#include "platform/view/Label.h"
#include "platform/view/ScrollView.h"

namespace {

constexpr double labelHeight = 18;
const plat::Color selectedColor = plat::Color::rgb(0.0, 0.39, 0.88);
const plat::Color textColor = plat::Color::black();

// Adapts a lumPDFPlayer held weakly, so the panel does not keep a document alive. Once the player
// is gone the source reports itself closed with 0 pages, and thumbnail returns without calling its
// completion; loadImage asks isOpen first for that reason.
class PlayerSource : public ThumbnailSource {
public:
  explicit PlayerSource(std::weak_ptr<lumPDFPlayer> d) : doc(std::move(d)) {}
  bool isOpen() const override {
    std::shared_ptr<lumPDFPlayer> p = player();
    return p && p->isOpened();
  }
  int pageCount() const override {
    std::shared_ptr<lumPDFPlayer> p = player();
    return p ? p->pageCount() : 0;
  }
  int currentPageNo() const override {
    std::shared_ptr<lumPDFPlayer> p = player();
    return p ? p->currentPageNo() : 0;
  }
  void gotoPage(int pageNo) override {
    if (std::shared_ptr<lumPDFPlayer> p = player()) p->gotoPage(pageNo, [](int) {});
  }
  void thumbnail(const std::shared_ptr<LMImage> &request, Completion completion) override {
    std::shared_ptr<lumPDFPlayer> p = player();
    if (!p) return;
    // Tried again with each request, because the player may have had no document model yet when
    // watchChanges was called.
    watchDocument();
    p->createPageThumbnailImage(request, std::move(completion));
  }
  void watchChanges(std::function<void()> changed) override {
    this->changed = std::make_shared<std::function<void()>>(std::move(changed));
    watchDocument();
  }

private:
  std::shared_ptr<lumPDFPlayer> player() const { return doc.lock(); }
  // The document's annotation notifications, once it has a model; a burst
  // of them is told once.
  void watchDocument() {
    std::shared_ptr<lumPDFPlayer> p = player();
    std::shared_ptr<LMDocumentPlayer> docPlayer = p ? p->player() : nullptr;
    std::shared_ptr<LMDocument> model = docPlayer ? docPlayer->doc() : nullptr;
    // The same model is left alone, which makes repeated calls cheap. A different model replaces
    // the observations of the old one.
    if (!changed || !model || model == watched.lock()) return;
    watched = model;
    observations.clear();
    std::weak_ptr<std::function<void()>> tell = changed;
    // One flag shared by all four notifications. The first sets it and posts a task; those that
    // follow return until the task runs, so five changes in a row give one call. The task resets
    // the flag before calling, so a change made during the call posts a new task.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    for (const char *name : {lmnote::kDisplayAddedAnnotation, lmnote::kModifiedAnnotation,
                             lmnote::kModifiedAnnotationPath, lmnote::kRemovedAnnotation}) {
      observations.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          model->postName(name), nullptr, [tell, pending](const plat::Notification &) {
            if (pending->exchange(true)) return;
            plat::MainLoop::main().post([tell, pending] {
              pending->store(false);
              if (std::shared_ptr<std::function<void()>> f = tell.lock(); f && *f) (*f)();
            });
          }));
    }
  }
  std::weak_ptr<lumPDFPlayer> doc;
  std::shared_ptr<std::function<void()>> changed;
  std::weak_ptr<LMDocument> watched;
  std::vector<plat::Observation> observations;
};

} // namespace

std::shared_ptr<ThumbnailSource> playerThumbnailSource(const std::shared_ptr<lumPDFPlayer> &doc) {
  return std::make_shared<PlayerSource>(doc);
}

//----- the cell

DIDAZThumbnailViewItem::DIDAZThumbnailViewItem() {
  const plat::Size s = DIDAZThumbnailView::cellSize;
  auto v = plat::View::create({0, 0, s.width, s.height});
  // The picture keeps 4 points clear on every side and above the label. In a cell 120 high it
  // would run from 4 to 98 and the label from 102 to 120.
  image = plat::View::create({4, 4, s.width - 8, s.height - labelHeight - 8});
  image->layer()->setContentsGravity(plat::ContentsGravity::ResizeAspect);
  label = plat::Label::create({0, s.height - labelHeight, s.width, labelHeight});
  label->setAlignment(plat::TextLayout::Alignment::Center);
  v->addSubview(image);
  v->addSubview(label);
  setView(v);
}

DIDAZThumbnailViewItem::~DIDAZThumbnailViewItem() { cancelRetry(); }

// A retry of 0 means that none is waiting. loadImage refuses a cell whose retry is not 0, so the
// id must be reset along with the cancel.
void DIDAZThumbnailViewItem::cancelRetry() {
  if (retry) plat::MainLoop::main().cancel(retry);
  retry = 0;
}

void DIDAZThumbnailViewItem::setRepresentedObject(int page) {
  // The same page keeps its picture and any request under way. This also holds after
  // prepareForReuse, which leaves pageNo and the label as they were.
  if (page == pageNo) return;
  pageNo = page;
  label->setText(std::to_string(page));
  updateText();
  removeImage();
  cancelRetry();
  failures = 0;
  imaging = false;
  // Disowns the answer still to come for the former page, which is why imaging can be cleared
  // above while that request is running.
  ++generation;
}

void DIDAZThumbnailViewItem::setSelected(bool s) {
  plat::CollectionViewItem::setSelected(s);
  plat::Layer &layer = *view()->layer();
  if (s) {
    layer.setBorderColor(selectedColor);
    layer.setBackgroundColor(selectedColor.withAlpha(0.25));
    layer.setBorderWidth(3);
  } else {
    layer.setBackgroundColor(std::nullopt);
    layer.setBorderWidth(0);
  }
  updateText();
}

void DIDAZThumbnailViewItem::updateText() {
  if (label->text().empty()) return;
  label->setTextColor(isSelected() ? selectedColor : textColor);
}

void DIDAZThumbnailViewItem::prepareForReuse() {
  // Off screen: the image's memory goes back and nothing is asked for it.
  removeImage();
  cancelRetry();
  failures = 0;
  imaging = false;
  stale = false;
  reserveGoToPage = false;
  // The page number alone would not do: a cell that comes back for the same page would take the
  // answer to its old request and clear imaging while the new one is still running.
  ++generation;
}

// Compares the cell with the clip view's bounds in the clip view's coordinates. The tests are
// strict, so a cell that just touches an edge is outside: with bounds from 100 to 300, a cell from
// 0 to 100 fails. A cell without a clip view, superview or index counts as off screen.
bool DIDAZThumbnailViewItem::isInClipBounds() const {
  std::shared_ptr<plat::View> clip = clipView.lock();
  const std::shared_ptr<plat::View> &v = view();
  if (!clip || !v || !v->superview() || index() < 0) return false;
  const plat::Rect f = clip->convertRectFromView(v->frame(), v->superview());
  const plat::Rect b = clip->bounds();
  return f.origin.x < b.origin.x + b.size.width && b.origin.x < f.origin.x + f.size.width &&
         f.origin.y < b.origin.y + b.size.height && b.origin.y < f.origin.y + f.size.height;
}

bool DIDAZThumbnailViewItem::hasImage() const { return image->layer()->contents() != nullptr; }

void DIDAZThumbnailViewItem::removeImage() { image->layer()->setContents(nullptr); }

// Doubles the wait for each earlier failure up to longestRetry. If firstRetry were 1 and
// longestRetry 10, the waits would be 1, 2, 4, 8, 10 and then 10 again. The loop stops at the
// limit, so a high failure count cannot make the value grow without end.
double DIDAZThumbnailViewItem::retryDelay() const {
  double delay = firstRetry;
  for (int i = 0; i < failures && delay < longestRetry; ++i) delay *= 2;
  return std::min(delay, longestRetry);
}

//----- the panel

std::shared_ptr<DIDAZThumbnailView> DIDAZThumbnailView::create(const plat::Rect &frame) {
  auto p = std::make_shared<DIDAZThumbnailView>(frame);
  // Apart from the constructor because setUp needs shared_from_this, which works only once a
  // shared_ptr owns the panel.
  p->setUp();
  return p;
}

DIDAZThumbnailView::DIDAZThumbnailView(const plat::Rect &frame) : plat::View(frame) {}

DIDAZThumbnailView::~DIDAZThumbnailView() {
  if (pageWait) plat::MainLoop::main().cancel(pageWait);
}

std::shared_ptr<DIDAZThumbnailView> DIDAZThumbnailView::self() {
  return std::static_pointer_cast<DIDAZThumbnailView>(shared_from_this());
}

void DIDAZThumbnailView::setUp() {
  const plat::Size s = frame().size;
  scroll = plat::ScrollView::create({0, 0, s.width, s.height});
  scroll->setAutoresizingMask(flexibleWidth | flexibleHeight);
  collection = plat::CollectionView::create({0, 0, s.width, s.height});
  collection->setAutoresizingMask(flexibleWidth);
  collection->setItemSize(cellSize);
  std::shared_ptr<DIDAZThumbnailView> me = self();
  // Weak references, since the panel owns the grid and a strong one back would keep both alive.
  collection->setDataSource(std::weak_ptr<plat::CollectionViewDataSource>(me));
  collection->setDelegate(std::weak_ptr<plat::CollectionViewDelegate>(me));
  collection->registerItem(DIDAZThumbnailViewItem::identifier,
                           [] { return std::make_shared<DIDAZThumbnailViewItem>(); });
  scroll->setDocumentView(collection);
  addSubview(scroll);
  const std::shared_ptr<plat::ClipView> &clip = scroll->contentViewShared();
  clip->setPostsBoundsChangedNotifications(true);
  std::weak_ptr<DIDAZThumbnailView> weak = me;
  boundsObservation = plat::NotificationCenter::defaultCenter().addObserver(
      plat::View::boundsDidChangeNotification, nullptr, [weak](const plat::Notification &n) {
        if (auto p = weak.lock()) p->boundDidChange(n);
      });
}

std::shared_ptr<plat::View> DIDAZThumbnailView::panelView() { return shared_from_this(); }
std::shared_ptr<plat::View> DIDAZThumbnailView::clipView() { return scroll->contentViewShared(); }

void DIDAZThumbnailView::setPdfDoc(const std::shared_ptr<lumPDFPlayer> &d) {
  doc = d;
  setSource(d ? playerThumbnailSource(d) : nullptr);
}

void DIDAZThumbnailView::setSource(std::shared_ptr<ThumbnailSource> s) {
  source = std::move(s);
  if (source) {
    std::weak_ptr<DIDAZThumbnailView> weak = self();
    source->watchChanges([weak] {
      if (auto p = weak.lock()) p->pagesChanged();
    });
  }
  // The order matters: reload makes the grid count the pages listed by loadItems, and
  // didChangePageNo below rejects a page beyond that list. A null source leaves an empty grid.
  loadItems();
  reload();
  // The page shown when the document arrives is marked at once: the
  // document view reports only later changes.
  if (source) didChangePageNo(source->currentPageNo());
}

// Keeps the rule that index i holds page i + 1: three pages give 1, 2, 3 at indexes 0, 1, 2. The
// count is held between 0 and the grid's maxItems, so the list can be shorter than the document.
void DIDAZThumbnailView::loadItems() {
  pages.clear();
  const int n = source ? std::clamp(source->pageCount(), 0, plat::CollectionView::maxItems) : 0;
  pages.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) pages.push_back(i);
}

void DIDAZThumbnailView::clear() {
  pages.clear();
  // The document goes: retries end with the cells' reuse.
  source.reset();
  doc.reset();
  collection->setSelectionIndexes({});
  collection->reloadData();
}

void DIDAZThumbnailView::reload() {
  collection->reloadData();
  std::weak_ptr<DIDAZThumbnailView> weak = self();
  // Scrolling and loading wait for a later turn, when the grid has had the chance to place its
  // cells; a cell not yet placed would count as off screen.
  plat::MainLoop::main().post([weak] {
    std::shared_ptr<DIDAZThumbnailView> p = weak.lock();
    if (!p) return;
    if (!p->collection->selectionIndexes().empty())
      p->collection->scrollToItems({*p->collection->selectionIndexes().begin()});
    p->upddateVisibleItems();
  });
}

void DIDAZThumbnailView::deselectAll() { collection->setSelectionIndexes({}); }

int DIDAZThumbnailView::numberOfSections(plat::CollectionView &) { return source ? 1 : 0; }

int DIDAZThumbnailView::numberOfItems(plat::CollectionView &) { return static_cast<int>(pages.size()); }

std::shared_ptr<plat::CollectionViewItem> DIDAZThumbnailView::itemForIndex(plat::CollectionView &c, int index) {
  auto item = std::static_pointer_cast<DIDAZThumbnailViewItem>(c.makeItem(DIDAZThumbnailViewItem::identifier, index));
  if (item) item->setRepresentedObject(index + 1);
  return item;
}

void DIDAZThumbnailView::collectionViewWillDisplayItem(plat::CollectionView &, plat::CollectionViewItem &item, int) {
  auto &cell = static_cast<DIDAZThumbnailViewItem &>(item);
  if (cell.clipView.expired()) cell.clipView = clipView();
  // Loaded once the grid has placed it.
  std::weak_ptr<DIDAZThumbnailViewItem> weakItem =
      std::static_pointer_cast<DIDAZThumbnailViewItem>(collection->itemAtIndex(item.index()));
  std::weak_ptr<DIDAZThumbnailView> weak = self();
  plat::MainLoop::main().post([weak, weakItem] {
    std::shared_ptr<DIDAZThumbnailView> p = weak.lock();
    std::shared_ptr<DIDAZThumbnailViewItem> c = weakItem.lock();
    // Checked again because the cell may have been freed or scrolled away before this step ran.
    if (!p || !c || !c->isInClipBounds()) return;
    const auto [lo, hi] = p->visibleRange(c->pageNo);
    p->loadImage(*c, lo, hi);
  });
}

// More than a query: cells the grid has made but that lie outside the clip view lose their
// pictures here, which bounds the memory in use. They are asked for again when they come back into
// view.
std::vector<std::shared_ptr<DIDAZThumbnailViewItem>> DIDAZThumbnailView::visibleItems() {
  std::vector<std::shared_ptr<DIDAZThumbnailViewItem>> out;
  if (pages.empty()) return out;
  for (const auto &made : collection->visibleItems()) {
    auto cell = std::static_pointer_cast<DIDAZThumbnailViewItem>(made);
    if (cell->clipView.expired()) cell->clipView = clipView();
    if (cell->isInClipBounds()) out.push_back(cell);
    else cell->removeImage();
  }
  return out;
}

// Gives the pages on screen widened by rangeMargin. With a margin of 2, pages 5 to 12 would give 3
// to 14, and pages 1 to 4 would give 1 to 6. The upper end is not cut to the page count. A hi of 0
// means no cell is visible, as pages start at 1; the given page then stands for the range.
std::pair<int, int> DIDAZThumbnailView::visibleRange(int page) {
  int lo = INT_MAX, hi = 0;
  for (const auto &cell : visibleItems()) {
    lo = std::min(lo, cell->pageNo);
    hi = std::max(hi, cell->pageNo);
  }
  if (hi == 0) lo = hi = page;
  return {std::max(1, lo - rangeMargin), hi + rangeMargin};
}

// Computes the range once for all visible cells. It can be called often, as loadImage passes over
// cells that need nothing.
void DIDAZThumbnailView::upddateVisibleItems() {
  const std::vector<std::shared_ptr<DIDAZThumbnailViewItem>> visible = visibleItems();
  if (visible.empty()) return;
  int lo = INT_MAX, hi = 0;
  for (const auto &cell : visible) {
    lo = std::min(lo, cell->pageNo);
    hi = std::max(hi, cell->pageNo);
  }
  for (const auto &cell : visible) loadImage(*cell, std::max(1, lo - rangeMargin), hi + rangeMargin);
}

void DIDAZThumbnailView::boundDidChange(const plat::Notification &n) {
  // The observer is registered without a particular object, so bounds changes of other views are
  // sorted out here.
  if (n.object.get() != static_cast<const void *>(scroll->contentViewShared().get())) return;
  // After the grid has tiled for the new bounds.
  std::weak_ptr<DIDAZThumbnailView> weak = self();
  plat::MainLoop::main().post([weak] {
    if (auto p = weak.lock()) p->upddateVisibleItems();
  });
}

// Marking the visible cells is enough, because visibleItems has just taken the pictures from the
// others. The old picture stays up until the new one arrives.
void DIDAZThumbnailView::pagesChanged() {
  for (const auto &cell : visibleItems()) cell->stale = true;
  upddateVisibleItems();
}

void DIDAZThumbnailView::loadImage(DIDAZThumbnailViewItem &item, int minPageNo, int maxPageNo) {
  // Skips a cell with a current picture, a request under way or a retry waiting, and does nothing
  // without an open document. The return comes before stale is cleared, so a change during a
  // running request is remembered and answered draws the page again.
  if ((item.hasImage() && !item.stale) || item.imaging || item.retry || !source || !source->isOpen()) return;
  item.stale = false;
  item.pdfDoc = doc;
  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  request->setPageNo(item.pageNo);
  request->setMaxSize(item.imageView()->frame().size);
  request->setValiedTest(true);
  request->setMinPageNo(minPageNo);
  request->setMaxPageNo(maxPageNo);
  // Set before the request goes out: were the completion to run inside thumbnail, setting it
  // afterwards would leave the cell blocked.
  item.imaging = true;
  item.textLabel()->setText(std::to_string(item.pageNo));
  item.updateText();
  // Carries out a click made before the document came. The flag is cleared first, so the jump
  // happens once.
  if (item.reserveGoToPage) {
    item.reserveGoToPage = false;
    source->gotoPage(item.pageNo);
  }
  std::weak_ptr<DIDAZThumbnailView> weak = self();
  std::weak_ptr<DIDAZThumbnailViewItem> weakItem =
      std::static_pointer_cast<DIDAZThumbnailViewItem>(collection->itemAtIndex(item.pageNo - 1));
  // Copied by value, so that answered can compare the cell as it was with the cell as it is.
  const unsigned generation = item.generation;
  const int page = item.pageNo;
  source->thumbnail(request, [weak, weakItem, generation, page](const std::shared_ptr<LMImage> &result, int) {
    if (auto p = weak.lock()) p->answered(weakItem, generation, page, result);
  });
}

void DIDAZThumbnailView::answered(const std::weak_ptr<DIDAZThumbnailViewItem> &weakItem, unsigned generation, int page,
                                  const std::shared_ptr<LMImage> &result) {
  std::shared_ptr<DIDAZThumbnailViewItem> item = weakItem.lock();
  // The cell went on to another page or off screen: the answer is not its.
  if (!item || item->generation != generation || item->pageNo != page) return;
  // Cleared only after the check above, as an outdated answer must not end the wait for a newer
  // request.
  item->imaging = false;
  plat::ImageRef picture = result ? result->copyImage() : nullptr;
  if (picture) {
    item->failures = 0;
    // The cell was scrolled away while its page was drawn, so the picture is dropped and asked for
    // again on return.
    if (!item->isInClipBounds()) {
      item->removeImage();
      return;
    }
    item->imageView()->layer()->setContents(picture);
    // The page changed while this one was drawn.
    if (item->stale) {
      const auto [lo, hi] = visibleRange(item->pageNo);
      loadImage(*item, lo, hi);
    }
    return;
  }
  // No image: not again once the document is gone; later and later for a
  // page that keeps failing.
  if (!source || !source->isOpen() || !item->isInClipBounds()) return;
  // Read before the failure is counted, so the first failure waits firstRetry and the second twice
  // that, within the limit.
  const double delay = item->retryDelay();
  ++item->failures;
  std::weak_ptr<DIDAZThumbnailView> weak = self();
  item->retry = plat::MainLoop::main().postAfter(delay, [weak, weakItem, generation] {
    std::shared_ptr<DIDAZThumbnailView> p = weak.lock();
    std::shared_ptr<DIDAZThumbnailViewItem> c = weakItem.lock();
    if (!p || !c || c->generation != generation) return;
    // Must come before loadImage, which would otherwise see a retry still waiting and return. A
    // cell now off screen asks no more until it is shown again.
    c->retry = 0;
    if (!c->isInClipBounds()) return;
    const auto [lo, hi] = p->visibleRange(c->pageNo);
    p->loadImage(*c, lo, hi);
  });
}

void DIDAZThumbnailView::collectionViewDidSelectItems(plat::CollectionView &, const std::vector<int> &indexes) {
  if (indexes.empty()) return;
  // Only the first index counts, and indexes are one below page numbers.
  const int page = indexes.front() + 1;
  if (!source) {
    // Goes there once the document has come.
    if (auto item = std::static_pointer_cast<DIDAZThumbnailViewItem>(collection->itemAtIndex(indexes.front())))
      item->reserveGoToPage = true;
    return;
  }
  if (page == source->currentPageNo()) return;
  std::weak_ptr<ThumbnailSource> weakSource = source;
  // Posted so that the jump runs after the grid has finished handling the selection; a source
  // replaced and freed meanwhile is left alone.
  plat::MainLoop::main().post([weakSource, page] {
    if (auto s = weakSource.lock()) s->gotoPage(page);
  });
}

void DIDAZThumbnailView::didChangePageNo(int pageNo) {
  if (pageNo == 0) return;
  if (!source) {
    std::weak_ptr<DIDAZThumbnailView> weak = self();
    // Until a source arrives, the call repeats itself every documentWait. A newer page cancels the
    // waiting one, so the latest page is the one marked.
    if (pageWait) plat::MainLoop::main().cancel(pageWait);
    pageWait = plat::MainLoop::main().postAfter(documentWait, [weak, pageNo] {
      if (auto p = weak.lock()) {
        p->pageWait = 0;
        p->didChangePageNo(pageNo);
      }
    });
    return;
  }
  // Both limits are needed, since the list may hold fewer pages than the document: it is capped at
  // maxItems and filled only by loadItems.
  if (pageNo < 0 || pageNo > source->pageCount() || pageNo > static_cast<int>(pages.size())) return;
  const int index = pageNo - 1;
  // Marked without going there again.
  collection->setSelectionIndexes({index});
  // The grid scrolls only when the page's cell is out of view, so it stays still while the reader
  // moves among visible pages.
  bool shown = false;
  for (const auto &cell : visibleItems()) shown = shown || cell->pageNo == pageNo;
  if (!shown) collection->scrollToItems({index});
}

bool DIDAZThumbnailView::imagesPending() const {
  if (!source || !source->isOpen()) return false;
  // In a hidden panel or one without a window, only requests already under way count as pending.
  const bool shown = window() && !isHiddenOrHasHiddenAncestor();
  for (int page : pages) {
    auto item = std::static_pointer_cast<DIDAZThumbnailViewItem>(collection->itemAtIndex(page - 1));
    if (!item) continue;
    if (item->imaging) return true;
    // A shown cell whose image is still to be asked for (the update after a
    // bounds change is posted); a failing page waits for its retry instead.
    if (shown && item->isInClipBounds() && !item->hasImage() && !item->retry && item->failures == 0) return true;
  }
  return false;
}

// Gives one row per page: the page, whether it has a picture, whether it is selected. "3 1 0" is
// page 3 with a picture and not selected; a page without a cell shows 0 for the picture.
std::vector<std::string> DIDAZThumbnailView::dumpRows() const {
  std::vector<std::string> rows;
  for (int page : pages) {
    auto item = std::static_pointer_cast<DIDAZThumbnailViewItem>(collection->itemAtIndex(page - 1));
    const bool imaged = item && item->hasImage();
    const bool selected = collection->selectionIndexes().count(page - 1) > 0;
    rows.push_back(std::to_string(page) + " " + (imaged ? "1" : "0") + " " + (selected ? "1" : "0"));
  }
  return rows;
}
