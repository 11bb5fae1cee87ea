// Structure, loading, the page-group window, the current group and the
// placing of groups.
#include "Lib/View/LMScrollView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Image/LMPictureCache.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/Annotation/LMMarkupTouchMakerView.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageSyncManager.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/RWClipView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Memory.h"
#include "platform/layer/TilePool.h"

namespace {

// Where two rectangles meet; a meeting along an edge counts (one side 0),
// a single corner or no contact does not.
std::optional<plat::Rect> meet(const plat::Rect &a, const plat::Rect &b) {
  const double x0 = std::fmax(a.minX(), b.minX()), y0 = std::fmax(a.minY(), b.minY());
  const double x1 = std::fmin(a.maxX(), b.maxX()), y1 = std::fmin(a.maxY(), b.maxY());
  if (x1 < x0 || y1 < y0) return std::nullopt;
  // For {0,0,100,50} and {100,10,100,50}, x0 = x1 = 100, y0 = 10 and y1 = 50, so the result is
  // {100,10,0,40}. If they touched only at (100,50), both sides would be 0 and nothing would be
  // returned.
  if (x1 - x0 == 0 && y1 - y0 == 0) return std::nullopt;
  return plat::Rect{x0, y0, x1 - x0, y1 - y0};
}

} // namespace

std::shared_ptr<LMScrollView> LMScrollView::create(const std::shared_ptr<LMDocument> &doc,
                                                   const std::shared_ptr<LMPlayer> &player, const plat::Rect &frame) {
  auto view = std::make_shared<LMScrollView>();
  // The frame is set before construct, which sizes the clip view from bounds().
  if (frame != plat::Rect{}) view->setFrame(frame);
  // Building takes two steps because construct calls self(), and shared_from_this needs a
  // shared_ptr that already owns the view.
  view->construct(doc, player);
  return view;
}

LMScrollView::LMScrollView() = default;

LMScrollView::~LMScrollView() = default;

void LMScrollView::construct(const std::shared_ptr<LMDocument> &document, const std::shared_ptr<LMPlayer> &player) {
  doc_ = document;
  setPlayer(player);
  std::shared_ptr<LMPageConfig> config = document ? document->getPageConfig() : nullptr;
  if (!config) config = LMPageConfig::defaultConfig();
  pageSyncer_ = std::make_shared<LMPageSyncManager>();
  pageSyncer_->setConfig(config);
  pageSyncer_->setDoc(document);

  setScrollsToTop(false);
  setDelaysContentTouches(false);
  setShowsVerticalScrollIndicator(true);
  setShowsHorizontalScrollIndicator(true);
  setAutoresizingMask(255); // every flag
  setAutoresizesSubviews(true);
  // Holds back the layout passes until loadViewComplate clears it.
  loading_ = true;
  setContentMode(3);
  setBackgroundColor(plat::Color::clear());
  setDelegate(self());
  setDirectionalLockEnabled(true);
  setDecelerationRate(0.0);
  setBounces(false);

  // Kept weakly, so something else must own the configuration. The readers below fall back to
  // defaults once it is gone. It has to be set before applyCacheBudgets, which reads it through
  // pageConfig().
  pageConfig_ = config;
  applyCacheBudgets();
  setScrollEnabled(!config->scrollDisable());
  disableZoom_ = config->zoomDisable();
  setClipsToBounds(true);
  // Starting from the initial page means that pageChanged stays silent when that page is the first
  // one shown.
  oldPageNo_ = config->initPageNo();
  if (config->displayPageCount() > 2) {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: displayPageCount %ld above 2; spreads may overlap",
                      config->displayPageCount());
  }

  auto container = LMContainView::create();
  container->setScrollView(self());
  container->setAutoresizingMask(0);
  // A weak reference: the local container keeps the view alive until it is handed over as the
  // document view below.
  zoomView_ = container;

  auto clip = RWClipView::create(bounds());
  if (std::optional<UIColor> colour = config->backgroundColor()) clip->setBackgroundColor(*colour);
  setContentView(clip);
  clip->setFrame({0, 0, bounds().size.width, bounds().size.height});
  setDocumentView(container);
  observeNotifications();
  // The system's memory warnings free what is off screen.
  std::weak_ptr<LMScrollView> weak = self();
  // The callback holds the view weakly, so a registered observation does not keep it alive.
  observations_.push_back(plat::Memory::onWarning([weak](plat::MemoryWarning) {
    if (auto s = weak.lock()) s->didReceiveMemoryWarning();
  }));
}

RWClipView *LMScrollView::clipView() const { return dynamic_cast<RWClipView *>(contentView()); }

plat::Rect LMScrollView::contentsBounds() const {
  const plat::ClipView *clip = contentView();
  return clip ? clip->bounds() : plat::Rect{};
}

// A view without a document counts as closing, which also stops layoutSubviews from running its
// passes.
bool LMScrollView::isClosing() const { return !doc_ || doc_->closing(); }

//----- settings read with their bad values made harmless

long LMScrollView::displayCount() const {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  const long d = c ? c->displayPageCount() : 1;
  // The count multiplies the reserve in updateRenderingRangePage, where 0 would cancel the
  // widening.
  return d < 1 ? 1 : d;
}

long LMScrollView::blankCount() const {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  return c ? c->blankPageCount() : 0;
}

double LMScrollView::marginValue() const {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  const double m = c ? c->margin() : 1.0;
  // A NaN margin is caught by isfinite; the sign test alone would let it through.
  if (!std::isfinite(m) || m < 0) {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: margin %g counts as 0", m);
    return 0;
  }
  return m;
}

bool LMScrollView::paging() const {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  return c ? c->pagingEnabled() : true;
}

long LMScrollView::scrollStyle() const {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  return c ? c->pageScrollDirectionStyle() : 0;
}

long LMScrollView::readStyle() const {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  return c ? c->pageReadDirectionStyle() : 0;
}

// Vertical scrolling (style 1) wins over the read style, which wins over the document's own value.
// Only read style 2 gives a negative result.
double LMScrollView::getReadDirectionValue() const {
  if (scrollStyle() == 1) return 1.0;
  const long style = readStyle();
  if (style == 1) return 1.0;
  if (style == 2) return -1.0;
  const double v = doc_ ? doc_->getReadDirectionValue().value_or(1.0) : 1.0;
  // The strip is walked in steps of this value, truncated: a step below 1
  // would never reach the end.
  if (!(std::trunc(v) >= 1)) {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: document direction %g counts as 1", v);
    return 1.0;
  }
  return v;
}

int LMScrollView::pageStep() const {
  const double v = getReadDirectionValue();
  // The cap at 1e6 comes before the cast, because converting an infinite or huge double to int is
  // undefined.
  return v < 0 ? -1 : std::max(1, static_cast<int>(std::fmin(std::trunc(v), 1e6)));
}

int LMScrollView::pageCount() const { return doc_ ? doc_->getPageCount() : 0; }

bool LMScrollView::isInvaliedPage(int pageNo) const { return !doc_ || doc_->isInvaliedPage(pageNo); }

int LMScrollView::getReserveNextPageCount(int pageNo) {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  int r = c ? c->reservePageCount() : 0;
  if (r < 0) {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: reservePageCount %d counts as 0", r);
    r = 0;
  }
  // Pages left after pageNo, computed in 64 bits so the subtraction cannot overflow. With 10
  // pages, a reserve of 3 and pageNo 9, one page is left and the answer is 1.
  const long long left = static_cast<long long>(pageCount()) - pageNo;
  return static_cast<int>(std::max(0LL, std::min<long long>(r, left)));
}

int LMScrollView::getReservePrevPageCount(int pageNo) {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  int r = c ? c->reservePageCount() : 0;
  if (r < 0) {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: reservePageCount %d counts as 0", r);
    r = 0;
  }
  // At most the pageNo - 1 pages in front of pageNo: a reserve of 3 gives 2 for page 3 and 3 for
  // page 7. The outer max turns the -1 of page 0 into 0.
  return std::max(0, r < pageNo ? r : pageNo - 1);
}

//----- loading

void LMScrollView::loadView(int pageNo) {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  if (!plat::mainThreadCall() || !c) return;
  if (std::isfinite(c->maximumZoomScale()) && c->maximumZoomScale() > 0) setMaximumZoomScale(c->maximumZoomScale());
  // The zoom and content frame are fitted to the page's spread before gotoPage places the group
  // and scrolls to it.
  initZoomViewFrame(pageNo);
  loading_ = true;
  setUserInteractionEnabled(false);
  gotoPage(pageNo);
  if (scrollStyle() == 1) {
    setShowsVerticalScrollIndicator(c->showsVerticalScrollIndicator());
  } else {
    setShowsHorizontalScrollIndicator(c->showsHorizontalScrollIndicator());
  }
  if (showsVerticalScrollIndicator() || showsHorizontalScrollIndicator()) flashScrollIndicators();
}

void LMScrollView::initZoomViewFrame(int pageNo) {
  const plat::Rect b = getPageGroupBounds(pageNo);
  if (std::optional<double> s = getScaleThatFits(b)) {
    // The minimum moves first, so that the new zoom does not lie below it.
    setMinimumZoomScale(*s);
    setZoomScale(*s);
  } else {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: page %d gives no fit; the zoom stays", pageNo);
  }
  setContentFrame(getFrameApplyScale(b));
  layoutContentSize();
}

void LMScrollView::loadViewComplate() {
  setUserInteractionEnabled(true);
  // Must run before loading_ is cleared: layoutComplate uses up gotoOffsetPageView_ only while
  // loading. For the same reason its layoutSubviews calls stop short of a layout pass here, and
  // the window is built by the next one.
  layoutComplate();
  loading_ = false;
  reloading_ = false;
}

// Lays out again and then corrects the offset. Without paging it applies the pending offset group;
// with paging it does anything only during the object zoom, where the current spread must keep its
// place on screen.
void LMScrollView::layoutComplate() {
  if (!paging()) {
    layoutSubviews();
    if (gotoOffsetPageView_ && loading_) {
      setContentOffsetPageGroupView(gotoOffsetPageView_);
      gotoOffsetPageView_ = nullptr;
      centerScrollViewContent();
    }
    return;
  }
  if (!precenterZooming_) return;
  // Makes runLayoutPass renew the content frame even when the current page has not changed.
  willChangeContentsSize = true;
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  // Frame and offset are taken before the layout, as keepSpreadInPlace needs the old position to
  // work out how far the spread moved.
  const plat::Rect before = cur ? getFrameApplyScale(cur->frame()) : plat::Rect{};
  const plat::Point o = contentOffset();
  layoutSubviews();
  // Cleared here as well, because the pass may return early or take the changed-page branch
  // without resetting it.
  willChangeContentsSize = false;
  centerScrollViewContent();
  // Looked up again, since the layout may have made another group the current one.
  cur = currentPage();
  const plat::Rect after = cur ? getFrameApplyScale(cur->frame()) : plat::Rect{};
  // An empty rectangle means that no group was current before, so there is no position to keep.
  if (before == plat::Rect{} || before == after) {
    if (gotoOffsetPageView_ && loading_) {
      setContentOffsetPageGroupView(gotoOffsetPageView_);
      gotoOffsetPageView_ = nullptr;
    }
    return;
  }
  keepSpreadInPlace(cur, before, after, o);
}

void LMScrollView::keepSpreadInPlace(const std::shared_ptr<LMPageGroupView> &g, plat::Rect before, plat::Rect after,
                                     plat::Point o) {
  if (LMScrollZoomState::notZoomedIn(zoomScale(), minimumZoomScale())) {
    setContentOffsetPageGroupView(g);
  } else {
    const plat::Rect v = contentsBounds();
    plat::Point p;
    // A spread narrower than the view is centred: view width 1000, spread at x 300 with width 800
    // gives 300 - 100 = 200, leaving 100 on each side. Otherwise the distance into the spread is
    // kept: origin moved from 100 to 400 with offset 150 gives 400 + 50 = 450. The vertical axis
    // works the same way.
    p.x = v.size.width > after.size.width ? after.minX() - (v.size.width - after.size.width) * 0.5
                                          : after.origin.x + (o.x - before.origin.x);
    p.y = v.size.height > after.size.height ? after.minY() - (v.size.height - after.size.height) * 0.5
                                            : after.origin.y + (o.y - before.origin.y);
    setContentOffset(p, false);
  }
  // Raised after the change: the offset changes the re-layout queued are ignored.
  offsetChangeDisable = true;
  std::weak_ptr<LMScrollView> weak = self();
  // Posted so that the flag drops in a later turn of the loop, after the offset changes already
  // queued have been ignored.
  plat::MainLoop::main().post([weak] {
    if (auto s = weak.lock()) s->offsetChangeDisable = false;
  });
}

void LMScrollView::actionPageOpen() {
  if (std::shared_ptr<LMPageGroupView> cur = currentPage()) cur->actionPageOpen();
}

void LMScrollView::close() {
  if (!plat::mainThreadCall()) return;
  // The scroll locks end before the close message goes down through the container's views.
  endAllScrollLocks();
  if (std::shared_ptr<LMContainView> z = zoomView()) lmview::sendClose(*z);
}

int LMScrollView::gotoPage(int pageNo) {
  if (!plat::mainThreadCall() || isInvaliedPage(pageNo)) return 1;
  std::shared_ptr<LMPageGroupView> g = getPageGroupView(pageNo);
  // Answers "already there" only if the group is shown, current and focused on this very page.
  // Asking for the other page of the same spread goes on. The test must come before
  // allHiddenPagesView, which clears lastCurrentPageViw_.
  if (g && !g->isHidden() && g == lastCurrentPageViw_ && focusPageNo_ == pageNo) return 2;
  focusPageNo_ = pageNo;
  allHiddenPagesView();
  if (!g) g = makeGroup(pageNo);
  if (!g) return 1;
  insertPageView(g);
  // With lastCurrentPageViw_ just cleared, this counts as a first page: no earlier group gets
  // actionPageClose, and the neighbours are drawn ahead.
  setCurrentPageGroupView(g);
  setContentFrameWithPageGroupView(g);
  layoutContentSize();
  // The frame and content size must already cover the group before the view scrolls to it.
  setContentOffsetPageGroupView(g);
  updateRenderingRangePage(g->minPageNo(), g->maxPageNo());
  return 0;
}

//----- the window

std::vector<std::shared_ptr<LMPageGroupView>> LMScrollView::groups() const {
  std::vector<std::shared_ptr<LMPageGroupView>> found;
  std::shared_ptr<LMContainView> z = zoomView();
  if (!z) return found;
  // The result is separate from the container's own list, so callers can remove groups from the
  // container while they loop over it.
  const std::vector<std::shared_ptr<plat::View>> copy = z->subviews();
  for (const auto &v : copy) {
    if (auto g = std::dynamic_pointer_cast<LMPageGroupView>(v)) found.push_back(g);
  }
  return found;
}

// Takes a loaded group from the reuse queue if there is one, and otherwise creates one. The caller
// still has to place it.
std::shared_ptr<LMPageGroupView> LMScrollView::makeGroup(int pageNo) {
  std::shared_ptr<LMPageGroupView> g = dequeueReusablePageView();
  if (g) {
    if (g->isIniting()) return nullptr;
    g->reuse(pageNo, pageConfig(), doc_, player(), self());
    return g;
  }
  return LMPageGroupView::create(pageNo, pageConfig(), doc_, player(), self());
}

// Called once per page, although a group may hold several. With spreads 3-4 and 5-6 and pages 3, 4
// and 5 requested, page 3 places the first group, page 4 finds it shown and does nothing, and page
// 5 places the second.
void LMScrollView::materialise(int pageNo, bool after) {
  std::shared_ptr<LMPageGroupView> g = getPageGroupView(pageNo);
  if (g) {
    if (g->isHidden()) after ? addPageView(g) : addBeforePageView(g);
    return;
  }
  g = makeGroup(pageNo);
  if (!g) return; // a queued group still loading is dropped; a later pass places the page
  after ? addPageView(g) : addBeforePageView(g);
}

void LMScrollView::layoutSubviews() {
  if (!plat::mainThreadCall() || isClosing()) return;
  UIScrollView::layoutSubviews();
  // layouting stops a pass from starting inside another one, since placing groups can ask for
  // layout again.
  if (layouting || fliping_) return;
  // While the view loads, turns, zooms or animates, its visible rectangle is in transit, and a
  // pass would pick the current group from a passing position.
  if (loading_ || rotating_ || isZooming() || isZoomBouncing() || offsetAnimating_ || animating()) return;
  layouting = true;
  try {
    runLayoutPass();
  } catch (const std::exception &e) {
    // The exception ends here so that layouting is reset below; left set, it would block every
    // later pass.
    plat::log::printf(plat::LogLevel::Error, "layoutSubviews = %s", e.what());
  }
  layouting = false;
  // Pages that came into sight while markup is drawn get drawing surfaces.
  if (auto maker = std::dynamic_pointer_cast<LMMarkupTouchMakerCallbacks>(touchMaker())) {
    maker->updatePageViews(getCurrentPageViews());
  }
}

// One pass frees what left the range, settles the current group, reports a page change, and then
// fills the window on both sides. Each step relies on the one before: the neighbours are counted
// from the current group, and the content size is computed last, when all groups are placed.
void LMScrollView::runLayoutPass() {
  clearMemory();
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  if (!cur) {
    // With no group in sight, the size of the last current one serves as the estimate for finding
    // the page that belongs here.
    const plat::Rect size = lastCurrentPageViw_ ? lastCurrentPageViw_->bounds() : lastPageGroupPageBounds;
    cur = createCurrentPage(size);
    if (!cur) return;
  }
  // Kept before setCurrentPageGroupView replaces it, because the change test compares old and new.
  std::shared_ptr<LMPageGroupView> last = lastCurrentPageViw_;
  setCurrentPageGroupView(cur);
  int p = cur->currentPageNo();
  // A change is a first group, another page number, or a new focus page inside the same group.
  const bool changed = !last || last->currentPageNo() != p || (last == cur && lastFocusPageNo != focusPageNo_);
  if (!changed) {
    if (willChangeContentsSize) {
      willChangeContentsSize = false;
      setContentFrameWithPageGroupView(cur);
    }
  } else {
    // The focus moved within one spread: if the group reports page 4 and the focus is 5, p becomes
    // 5 and the other page's object is unmasked.
    if (last == cur && p != focusPageNo_ && cur->isInPage(focusPageNo_)) {
      p = focusPageNo_;
      for (const auto &v : cur->pageSubviews()) {
        auto pv = std::dynamic_pointer_cast<LMPageView>(v);
        if (pv && pv->pageNo() != p) pv->unmaskObject();
      }
    }
    lastFocusPageNo = focusPageNo_;
    setContentFrameWithPageGroupView(cur);
    // A loaded group reports the change at once. One still loading leaves the report with its page
    // view, and a reload reports nothing.
    if (cur->isInit()) {
      if (!reloading_) pageChanged(p);
    } else if (!reloading_) {
      if (std::shared_ptr<LMPageView> pv = cur->getPageView(p)) {
        std::weak_ptr<LMScrollView> weak = self();
        pv->setReserveChangedPage([weak](int n) {
          if (auto s = weak.lock()) s->pageChanged(n);
        });
      }
    }
  }
  updateActionAndCache(cur);

  const int next = getNextPageNo();
  if (next != 0) {
    // Counting starts from the page before next. With 10 pages, next 9 and a reserve of 3, k is
    // min(3, 10 - 8) = 2, so pages 9 and 10 are placed.
    const int k = getReserveNextPageCount(next - 1);
    for (int i = 0; i < k; ++i) materialise(next + i, true);
  }
  const int prev = getPrevPageNo();
  // INT_MAX means the first page is already reached, 0 that there is no current group. With prev 2
  // and a reserve of 3, k is 2 and pages 2 and 1 are placed, nearest first.
  if (prev != INT_MAX && prev > 0) {
    const int k = getReservePrevPageCount(prev + 1);
    for (int i = 0; i < k; ++i) materialise(prev - i, false);
  }
  layoutContentSize();
}

void LMScrollView::clearMemory() {
  if (!plat::mainThreadCall()) return;
  std::vector<std::shared_ptr<LMPageGroupView>> visible = currentPages();
  // With nothing in sight there is no range to measure against, so everything is kept.
  if (visible.empty()) return;
  int lo = INT_MAX, hi = 0;
  for (auto &g : visible) {
    lo = std::min(lo, g->minPageNo());
    hi = std::max(hi, g->maxPageNo());
    g->checkNeedDispaly();
  }
  updateRenderingRangePage(lo, hi);
  applyCacheBudgets();
  // Read back after the update above, which has widened the range by the reserve and cut it to the
  // document's pages.
  const int rMin = doc_->renderingRangeMinPageNo(), rMax = doc_->renderingRangeMaxPageNo();
  bool cleared = false;
  for (auto &g : groups()) {
    // Any overlap with the range keeps the group: for pages 3 to 8, a spread 1-2 leaves and a
    // spread 2-3 stays.
    if (g->maxPageNo() >= rMin && g->minPageNo() <= rMax) continue;
    if (!g->superview()) continue;
    // Only loaded groups are parked for reuse. The last current group and groups still loading
    // just leave the container.
    if (g != lastCurrentPageViw_ && !g->isIniting() && g->isInit()) {
      deque_.push_back(g);
      g->clearMemory();
      cleared = true;
    }
    g->removeFromSuperview();
  }
  // What the pages that left gave back goes to the system once the turns
  // stop, not on the turn.
  if (cleared) plat::Memory::giveBackWhenIdle();
  std::size_t loaded = 0;
  const std::vector<std::shared_ptr<LMPageGroupView>> copy = deque_;
  for (auto &g : copy) loaded += g->isInit() ? 1 : 0;
  // Eight loaded groups may wait. The ninth makes the queue drop as many entries from its front as
  // are loaded, which empties it when all nine are.
  if (loaded > 8) deque_.erase(deque_.begin(), deque_.begin() + static_cast<long>(std::min(loaded, deque_.size())));
}

void LMScrollView::applyCacheBudgets() {
  std::shared_ptr<LMPageConfig> config = pageConfig();
  if (!config) return;
  // The caches are shared by every window; a turn re-applying unchanged
  // budgets would also undo another window's newer ones.
  const std::pair<std::size_t, std::size_t> budgets{config->tileCacheBytes(), config->pictureCacheBytes()};
  // Before the first call the optional is empty and equals no pair, so the first budgets always
  // get through.
  if (appliedBudgets_ == budgets) return;
  appliedBudgets_ = budgets;
  plat::TilePool::shared().setByteBudget(budgets.first);
  LMPictureCache::shared().setByteLimit(budgets.second);
}

std::shared_ptr<LMPageGroupView> LMScrollView::dequeueReusablePageView() {
  for (auto it = deque_.begin(); it != deque_.end(); ++it) {
    // Entries that are not loaded are passed over and stay queued; the oldest loaded one is taken.
    if (!(*it)->isInit()) continue;
    std::shared_ptr<LMPageGroupView> g = *it;
    deque_.erase(it);
    return g;
  }
  return nullptr;
}

void LMScrollView::updateRenderingRangePage(int minPageNo, int maxPageNo) {
  if (!doc_) return;
  std::shared_ptr<LMPageConfig> c = pageConfig();
  long long r = c ? c->reservePageCount() : 0;
  if (r < 0) r = 0;
  // The reserve is counted in spreads here. With a reserve of 2 and two pages per spread, pages 5
  // to 6 widen by 4 to 1 to 10, and a document of 9 pages cuts that to 1 to 9.
  const long long widen = r * displayCount();
  long long lo = minPageNo - widen, hi = maxPageNo + widen;
  if (lo <= 0) lo = 1;
  const int count = pageCount();
  if (hi > count) hi = count;
  doc_->setRenderingRangeMinPageNo(static_cast<int>(std::min<long long>(lo, INT_MAX)));
  doc_->setRenderingRangeMaxPageNo(static_cast<int>(std::max<long long>(hi, INT_MIN)));
}

void LMScrollView::updateActionAndCache(const std::shared_ptr<LMPageGroupView> &group) {
  if (!plat::mainThreadCall()) return;
  std::shared_ptr<LMContainView> z = zoomView();
  // The group serves only as a check that it sits in the container; the calls below go to every
  // group in sight.
  if (!group || !z || group->superview() != z.get()) {
    plat::log::warning("updateAction failed.");
    return;
  }
  const plat::Rect v = applyScaleBounds();
  for (auto &g : currentPages()) {
    g->actionPageVisible(v);
    g->actionPageInVisible(v);
  }
}

//----- current group and page numbers

std::vector<std::shared_ptr<LMPageGroupView>> LMScrollView::currentPages() {
  std::vector<std::shared_ptr<LMPageGroupView>> found;
  if (!plat::mainThreadCall()) return found;
  const plat::Rect v = applyScaleBounds();
  std::vector<std::shared_ptr<LMPageGroupView>> all = groups();
  // Walks the subviews backwards, so the frontmost group comes first in the result.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)->isHidden()) continue;
    if (meet((*it)->frame(), v)) found.push_back(*it);
  }
  return found;
}

// Picks the group whose visible part has its centre nearest to the view's centre. In a view from 0
// to 100, a group at 0 to 60 has its visible centre at 30, distance 20; one at 60 to 160 shows 60
// to 100, centre 80, distance 30. The first wins.
std::shared_ptr<LMPageGroupView> LMScrollView::currentPage() {
  if (!plat::mainThreadCall()) return nullptr;
  const plat::Rect v = applyScaleBounds();
  const plat::Point c{v.origin.x + v.size.width * 0.5, v.origin.y + v.size.height * 0.5};
  std::shared_ptr<LMPageGroupView> best;
  double bestD = INFINITY, bestR = 0;
  for (auto &g : groups()) {
    if (g->isHidden()) continue;
    const plat::Rect f = g->frame();
    std::optional<plat::Rect> i = meet(f, v);
    if (!i) continue;
    const double dx = i->origin.x + i->size.width * 0.5 - c.x, dy = i->origin.y + i->size.height * 0.5 - c.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double area = f.size.width * f.size.height;
    // The visible share of the group, used only to break ties; a group without area gets 0 rather
    // than a division by zero.
    const double r = area > 0 ? i->size.width * i->size.height / area : 0;
    // On equal distance the larger visible share wins, and on a full tie the last current group,
    // so that the choice does not flip between passes.
    if (!best || d < bestD || (d == bestD && (r > bestR || (r == bestR && g == lastCurrentPageViw_)))) {
      best = g;
      bestD = d;
      bestR = r;
    }
  }
  return best;
}

void LMScrollView::setCurrentPageGroupView(const std::shared_ptr<LMPageGroupView> &g) {
  if (!g) return;
  const int before = lastCurrentPageViw_ ? lastCurrentPageViw_->currentPageNo() : 0;
  // Compared by page number, not by pointer: another group object with the same current page does
  // not replace the recorded one.
  if (lastCurrentPageViw_ && g->currentPageNo() == before) return;
  std::shared_ptr<LMPageGroupView> previous = lastCurrentPageViw_;
  lastCurrentPageViw_ = g;
  // Remembered as the size estimate for a later pass that finds no current group.
  lastPageGroupPageBounds = g->bounds();
  if (previous) previous->actionPageClose();
  g->actionPageOpen();
  // The first page shown has no page change before it: its neighbours are
  // drawn ahead from here, so that the first turn finds its tiles too.
  if (!previous) drawPagesAhead(g->currentPageNo(), 1);
}

// Reports a page change once. It compares n with the page the layout shows now, because a report
// put off until loading ended may arrive after the view has moved on.
void LMScrollView::pageChanged(int n) {
  const int c = currentPageNo();
  if (c != n && !(lastCurrentPageViw_ && lastCurrentPageViw_->isInPage(c))) return;
  if (oldPageNo_ == c) return;
  if (std::shared_ptr<LMPageGroupView> g = getPageGroupView(n)) {
    if (std::shared_ptr<LMPageView> pv = g->getPageView(n)) pv->redrawOnlyNeedObject();
  }
  const int direction = oldPageNo_ > c ? -1 : 1;
  // Updated before the host's callback, so a callback that leads back here for the same page
  // returns at once.
  oldPageNo_ = c;
  // The host's block is held weakly and may be gone; the rest of the change runs without it.
  if (std::shared_ptr<PageBlock> block = changedPage_.lock()) {
    if (*block) (*block)(c);
  }
  presenterFollowPage(n);
  drawPagesAhead(c, direction);
}

// Searches only the container, not the reuse queue, and finds hidden groups too, so callers check
// isHidden where it matters.
std::shared_ptr<LMPageGroupView> LMScrollView::getPageGroupView(int pageNo) {
  if (!plat::mainThreadCall() || pageNo == 0) return nullptr;
  for (auto &g : groups()) {
    if (g->isInPage(pageNo)) return g;
  }
  return nullptr;
}

int LMScrollView::getMaxPageNo(const std::vector<std::shared_ptr<LMPageGroupView>> &gs) {
  if (!plat::mainThreadCall()) return 0;
  int result = 0;
  for (auto &g : gs) {
    if (g->isGreaterPage(result)) result = g->maxPageNo();
  }
  return result;
}

int LMScrollView::getMinPageNo(const std::vector<std::shared_ptr<LMPageGroupView>> &gs) {
  if (!plat::mainThreadCall()) return 0;
  // Starts at the top so that any page is smaller; an empty list therefore answers INT_MAX, and
  // getMaxPageNo answers 0.
  int result = INT_MAX;
  for (auto &g : gs) {
    if (g->isLessPage(result)) result = g->minPageNo();
  }
  return result;
}

int LMScrollView::getNextPageNo() {
  if (!plat::mainThreadCall() || !doc_) return 0;
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  if (!cur) return 0;
  const int m = getMaxPageNo({cur});
  // 0 stands for "no next page", which isLastPage relies on; it also comes back when no group is
  // current.
  if (m >= pageCount()) return 0;
  std::shared_ptr<LMPage> page = doc_->page(m + 1);
  return page ? page->pageNo() : 0;
}

int LMScrollView::getPrevPageNo() {
  if (!plat::mainThreadCall() || !doc_) return 0;
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  if (!cur) return 0;
  const int m = getMinPageNo({cur});
  // INT_MAX marks the first page and keeps it apart from 0, which means no current group;
  // isFirstPage tests for it.
  if (m <= 1) return INT_MAX;
  std::shared_ptr<LMPage> page = doc_->page(m - 1);
  return page ? page->pageNo() : INT_MAX;
}

int LMScrollView::currentPageNo() {
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  return cur ? cur->currentPageNo() : 0;
}

int LMScrollView::currentMaxPageNo() {
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  return cur ? cur->maxPageNo() : 0;
}

int LMScrollView::minPageNo(int pageNo) {
  // A group in the container answers for its own spread; otherwise the configuration works it out.
  if (std::shared_ptr<LMPageGroupView> g = getPageGroupView(pageNo)) return g->minPageNo();
  std::shared_ptr<LMPageConfig> c = pageConfig();
  return c ? c->minPageNo(pageNo) : pageNo;
}

int LMScrollView::maxPageNo(int pageNo) {
  if (std::shared_ptr<LMPageGroupView> g = getPageGroupView(pageNo)) return g->maxPageNo();
  std::shared_ptr<LMPageConfig> c = pageConfig();
  return c ? c->maxPageNoPageCount(pageNo, pageCount()) : pageNo;
}

bool LMScrollView::isInCurrentPage(int pageNo) {
  // Without a current group the page number is 0, for which getPageGroupView returns null, so the
  // answer is false.
  std::shared_ptr<LMPageGroupView> g = getPageGroupView(currentPageNo());
  return g && g->isInPage(pageNo);
}

bool LMScrollView::isNextPageNo(int pageNo) {
  std::shared_ptr<LMPageGroupView> g = getPageGroupView(getNextPageNo());
  return g && g->isInPage(pageNo);
}

//----- placing and hiding groups

void LMScrollView::addPageView(const std::shared_ptr<LMPageGroupView> &g) {
  std::shared_ptr<LMContainView> z = zoomView();
  if (!plat::mainThreadCall() || !g || !z) return;
  setFramePageGroupView(g);
  // The content frame is renewed only when the group sticks out of the container.
  if (!getFrameApplyInverseScale(z->frame()).containsRect(g->frame())) setContentFrameWithPageGroupView(g);
  g->setHidden(false);
  if (!g->superview()) {
    // Inserted just above the previous page's group, so that the subview order follows the page
    // order. A group already in the container keeps its position.
    std::shared_ptr<LMPageGroupView> before = getPageGroupView(g->prevPageNo());
    if (before && before != g) {
      z->insertSubviewAbove(g, before.get());
    } else {
      z->addSubview(g);
    }
  }
  askShownTiles(*g);
}

void LMScrollView::addBeforePageView(const std::shared_ptr<LMPageGroupView> &g) {
  std::shared_ptr<LMContainView> z = zoomView();
  if (!g || !z) return;
  std::shared_ptr<LMPageGroupView> s = getPageGroupView(g->nextPageNo());
  // A group that finds itself as its own neighbour has nothing to be placed against.
  if (s == g) s = nullptr;
  if (s) {
    // Placed against the following group, since the pages further back may not be laid out yet.
    setFramePageGroupViewBelow(g, s);
  } else {
    setFramePageGroupView(g);
  }
  if (!getFrameApplyInverseScale(z->frame()).containsRect(g->frame())) setContentFrameWithPageGroupView(g);
  g->setHidden(false);
  if (!g->superview()) {
    if (s) {
      z->insertSubviewBelow(g, s.get());
    } else {
      z->addSubview(g);
    }
  }
  askShownTiles(*g);
}

void LMScrollView::insertPageView(const std::shared_ptr<LMPageGroupView> &g) {
  std::shared_ptr<LMContainView> z = zoomView();
  if (!plat::mainThreadCall() || !g || !z) return;
  setFramePageGroupView(g);
  if (!getFrameApplyInverseScale(z->frame()).containsRect(g->frame())) setContentFrameWithPageGroupView(g);
  // True when a different, shown group holds the page. The range and document checks come first,
  // so page numbers past either end count as no neighbour.
  auto visibleHolder = [&](int pageNo) {
    if (pageNo < 1 || pageNo > pageCount() || !doc_->page(pageNo)) return false;
    std::shared_ptr<LMPageGroupView> h = getPageGroupView(pageNo);
    return h && h != g && !h->isHidden();
  };
  if (visibleHolder(g->prevPageNo())) {
    addPageView(g);
  } else if (visibleHolder(g->nextPageNo())) {
    addBeforePageView(g);
  } else {
    // No neighbour is shown, so the group stands alone and everything else is hidden.
    setPageViewsHidden(true);
  }
  // Needed after setPageViewsHidden, which hides this group as well if it is already in the
  // container.
  g->setHidden(false);
  if (!g->superview()) z->addSubview(g);
  askShownTiles(*g);
}

void LMScrollView::askShownTiles(LMPageGroupView &g) {
  for (const auto &v : g.pageSubviews())
    if (auto pv = std::dynamic_pointer_cast<LMPageView>(v)) pv->askShownTiles();
}

void LMScrollView::allRemovePageView() {
  for (auto &g : groups()) g->removeFromSuperview();
}

void LMScrollView::allHiddenPagesView() {
  for (auto &g : groups()) g->setHidden(true);
  // Forgetting the current group makes the next one set count as a first page.
  lastCurrentPageViw_ = nullptr;
}

void LMScrollView::removeHiddenPagesView() {
  for (auto &g : groups()) {
    if (g->isHidden()) g->removeFromSuperview();
  }
}

void LMScrollView::allHiddenPagesViewWithoutCurrentPagesView() {
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  for (auto &g : groups()) {
    if (g != cur) g->setHidden(true);
  }
}

void LMScrollView::resetPagesView() {
  // Saved first, because hiding all groups also clears lastCurrentPageViw_.
  std::shared_ptr<LMPageGroupView> kept = lastCurrentPageViw_;
  allHiddenPagesView();
  if (kept && kept->isHidden()) insertPageView(kept);
}

void LMScrollView::setPageViewsHidden(bool hidden) {
  for (auto &g : groups()) g->setHidden(hidden);
}

void LMScrollView::centerScrollViewContent() {
  if (!plat::mainThreadCall()) return;
  const plat::Size s = contentSize();
  const plat::Rect v = contentsBounds();
  // Half of the free space goes on each side: content 800 wide in a view of 1000 gets insets of
  // 100, and content at least as wide as the view gets 0.
  const double h = s.width < v.size.width ? (v.size.width - s.width) * 0.5 : 0;
  const double t = s.height < v.size.height ? (v.size.height - s.height) * 0.5 : 0;
  const UIEdgeInsets &now = contentInset();
  // Written only when a value differs, so repeated calls leave the scroll view untouched.
  if (now.top != t || now.bottom != t || now.left != h || now.right != h) setContentInset({t, h, t, h});
}

bool LMScrollView::isContainBoundsInPage(const std::shared_ptr<LMPageGroupView> &g) {
  if (!plat::mainThreadCall() || !g) return false;
  const plat::Rect f = getFrameApplyScale(g->frame());
  const plat::Rect v = contentsBounds();
  // Only the scrolling axis counts: a spread reaching past the view across it does not change the
  // answer.
  if (scrollStyle() != 0) return v.minY() >= f.minY() && v.maxY() <= f.maxY();
  return v.minX() >= f.minX() && v.maxX() <= f.maxX();
}

bool LMScrollView::isIntersectionBoundsInPage(const std::shared_ptr<LMPageGroupView> &g) {
  return g && getFrameApplyScale(g->frame()).intersects(contentsBounds());
}

std::shared_ptr<LMPageView> LMScrollView::getBackupPageView(const std::shared_ptr<LMPage> &page) {
  for (auto it = bakupPageViews_.begin(); it != bakupPageViews_.end(); ++it) {
    if ((*it)->page() != page) continue;
    std::shared_ptr<LMPageView> v = *it;
    // Taken out of the list, so a kept view is handed out once. The iterator is invalid after the
    // erase, hence the copy before it.
    bakupPageViews_.erase(it);
    return v;
  }
  return nullptr;
}

std::shared_ptr<plat::View> LMScrollView::getCurrentPageGroupView() {
  if (!plat::mainThreadCall()) return nullptr;
  // The recorded group, unlike currentPage, which searches by position; it is null after
  // allHiddenPagesView until a group is set again.
  return lastCurrentPageViw_;
}
