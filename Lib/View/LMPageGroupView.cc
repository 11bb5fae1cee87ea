/*
 * Lays out one spread of pages side by side and completes it as late pages load. The work is
 * driven by reuse: it retires the old subviews to trash, finds the page range with
 * setMinMaxPageNo, places each page through placePage, then adds the margin. A kept view that is
 * still loading gets a reserved slot in pending instead, and fillSlot puts it in when its load
 * ends, provided generation has not moved on. Page lookups and page actions walk the snapshot from
 * pageSubviews, which is refreshed on the main thread and guarded by snapshotLock.
 */
#include "Lib/View/LMPageGroupView.h"

#include <cmath>
#include <exception>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

namespace {

// A page's bounds; zero for a missing page or one without a usable size.
plat::Rect boundsOf(const std::shared_ptr<LMPage> &page) {
  if (!page) return {};
  const plat::Rect b = page->getBounds();
  // Finiteness is tested as well as sign because NaN < 0 is false: a NaN width would pass the sign
  // test and spoil the sums made from it.
  if (!std::isfinite(b.origin.x) || !std::isfinite(b.origin.y) || !std::isfinite(b.size.width) ||
      !std::isfinite(b.size.height) || b.size.width < 0 || b.size.height < 0) {
    plat::log::printf(plat::LogLevel::Warning, "LMPageGroupView: page %d has no usable size", page->pageNo());
    return {};
  }
  return b;
}

// The margin round a spread; one that is not a finite size counts as 0
// (the scroll view logs it).
double marginOf(const std::shared_ptr<LMPageConfig> &c) {
  const double m = c ? c->margin() : 1.0;
  return std::isfinite(m) && m >= 0 ? m : 0.0;
}

} // namespace

std::shared_ptr<LMPageGroupView> LMPageGroupView::create(int pageNo, const std::shared_ptr<LMPageConfig> &config,
                                                         const std::shared_ptr<LMDocument> &doc,
                                                         const std::shared_ptr<LMPlayer> &player,
                                                         const std::shared_ptr<LMScrollView> &scrollView) {
  auto group = std::make_shared<LMPageGroupView>();
  // Called after make_shared, not from the constructor, because reuse uses shared_from_this, which
  // needs an owning shared_ptr.
  group->reuse(pageNo, config, doc, player, scrollView);
  return group;
}

LMPageGroupView::LMPageGroupView() {
  setBackgroundColor(plat::Color::clear());
  setAutoresizesSubviews(true);
}

void LMPageGroupView::setMinMaxPageNo(int n) {
  std::shared_ptr<LMPageConfig> c = config.lock();
  const long d = c ? c->displayPageCount() : 1;
  const long b = c ? c->blankPageCount() : 0;
  if (d <= 1) {
    minPageNo_ = maxPageNo_ = n;
    return;
  }
  // With two pages shown and one leading blank, page 1 gives r = 0 and the range 0..1, cut to 1..1
  // with a first blank; pages 2 and 3 both give 2..3. With no leading blank, page 5 of 5 gives
  // 5..6, cut to 5..5 with a last blank. minNo is taken from maxNo before the cut, or the spread
  // would slide back to 4..5. The flags are only raised here, so the caller clears them first.
  const long long r = (static_cast<long long>(b) + n) % d;
  long long maxNo = n + r;
  long long minNo = maxNo - d + 1;
  std::shared_ptr<LMDocument> document = doc.lock();
  const int count = document ? document->getPageCount() : 0;
  if (maxNo > count) {
    maxNo = count;
    hasLastBlankPage_ = true;
  }
  if (minNo < 1) {
    minNo = 1;
    hasFirstBlankPage_ = true;
  }
  minPageNo_ = static_cast<int>(minNo);
  maxPageNo_ = static_cast<int>(maxNo);
}

long LMPageGroupView::getLastBlankPageCount() const {
  std::shared_ptr<LMPageConfig> c = config.lock();
  const long d = c ? c->displayPageCount() : 1;
  // Places in the spread without a page: range 5..5 with two shown gives 2 - 1 = 1. A gap at the
  // front counts just the same, which is why reuse checks hasFirstBlankPage_ before using this.
  return d - (static_cast<long>(maxPageNo_) - minPageNo_ + 1);
}

double LMPageGroupView::getReadDirectionValue() const {
  std::shared_ptr<LMPageConfig> c = config.lock();
  const long style = c ? c->pageReadDirectionStyle() : 0;
  if (style == 1) return 1.0;
  // Style 2 is the one way to a negative result, and so to the right-to-left branch in reuse.
  if (style == 2) return -1.0;
  std::shared_ptr<LMDocument> document = doc.lock();
  const double v = document ? document->getReadDirectionValue().value_or(1.0) : 1.0;
  // The scroll view steps through the strip by this value; 0 or below (or
  // not a number) would never advance, so it counts as 1 there and here.
  if (!(v > 0)) return 1.0;
  return v;
}

std::vector<std::shared_ptr<plat::View>> LMPageGroupView::pageSubviews() {
  std::lock_guard<std::mutex> hold(snapshotLock);
  // Off the main thread the caller gets the list as of the last main-thread call, which may be out
  // of date. The returned copy owns its views, so they outlive a removal made while it is being
  // walked.
  if (plat::onMainThread()) lastSubview = subviews();
  return lastSubview;
}

template <class F> void LMPageGroupView::forEachPageView(F &&f) {
  // The snapshot lock is already released when f runs, so f may remove views or call pageSubviews
  // again without deadlock.
  for (const auto &sub : pageSubviews()) {
    if (auto *pv = dynamic_cast<LMPageView *>(sub.get())) f(*pv);
  }
}

std::shared_ptr<LMPageView> LMPageGroupView::getPageView(int pageNo) {
  for (const auto &sub : pageSubviews()) {
    auto pv = std::dynamic_pointer_cast<LMPageView>(sub);
    if (pv && pv->page() && pv->page()->pageNo() == pageNo) return pv;
  }
  return nullptr;
}

bool LMPageGroupView::isInit() { return isInit(pageSubviews()); }

bool LMPageGroupView::isInit(const std::vector<std::shared_ptr<plat::View>> &views) {
  for (const auto &sub : views) {
    // Views that are not LMView, or that have no load state, do not hold the answer back, and an
    // empty list counts as ready. Pages waiting in pending are not subviews and are not counted.
    if (!dynamic_cast<LMView *>(sub.get())) continue;
    auto *state = dynamic_cast<LMViewLoadState *>(sub.get());
    if (state && !state->isInit()) return false;
  }
  return true;
}

bool LMPageGroupView::isIniting() {
  for (const auto &sub : pageSubviews()) {
    if (!dynamic_cast<LMView *>(sub.get())) continue;
    auto *state = dynamic_cast<LMViewLoadState *>(sub.get());
    if (state && state->isIniting()) return true;
  }
  return false;
}

void LMPageGroupView::removeFromSuperview() {
  // The call does nothing while a subview is loading, so the group may still have its superview
  // afterwards.
  if (isIniting()) return;
  UIView::removeFromSuperview();
}

void LMPageGroupView::centrePages() {
  LMScrollView *scroll = scrollView();
  std::shared_ptr<LMPageConfig> c = scroll ? scroll->pageConfig() : config.lock();
  const double m = marginOf(c);
  const double h = bounds().size.height;
  forEachPageView([&](LMPageView &pv) {
    plat::Rect f = pv.frame();
    // A page is moved only when there is room beyond both margins. In a group 120 high with margin
    // 5, a page 100 high goes to y = 10; at height 110 the test fails and the page stays where it
    // is.
    if (h > f.size.height + 2 * m) {
      const double y = (h - f.size.height) * 0.5;
      if (y != f.origin.y) {
        f.origin.y = y;
        pv.setFrame(f);
      }
    }
  });
}

void LMPageGroupView::setFrame(const plat::Rect &frame) {
  UIView::setFrame(frame);
  centrePages();
}

LMScrollView *LMPageGroupView::scrollView() const {
  const plat::View *parent = superview();
  return parent ? scrollView(parent) : nullptr;
}

LMScrollView *LMPageGroupView::scrollView(const plat::View *view) {
  if (!view) return nullptr;
  // The search starts above the given view, which is not itself tested.
  for (plat::View *v = view->superview(); v; v = v->superview()) {
    if (auto *s = dynamic_cast<LMScrollView *>(v)) return s;
  }
  return nullptr;
}

void LMPageGroupView::vacateTrash() {
  if (!plat::mainThreadCall() || !trash) return;
  std::vector<std::shared_ptr<plat::View>> kept;
  for (auto &v : *trash) {
    auto *adopter = dynamic_cast<LMView *>(v.get());
    auto *state = dynamic_cast<LMViewLoadState *>(v.get());
    if (adopter && state && state->isInit()) continue;
    kept.push_back(v);
  }
  // After the swap, kept holds the old list, so finished views are let go on return, when trash is
  // already up to date. Those still loading stay owned here until a later call.
  trash->swap(kept);
}

void LMPageGroupView::clearMemory() {
  hasFirstBlankPage_ = false;
  hasLastBlankPage_ = false;
  minPageNo_ = maxPageNo_ = 0;
  pending.clear();
  // Load callbacks compare this number with the one they were registered under, so those from
  // before do nothing.
  ++generation;
  lmview::sendClearMemory(*this);
  // The lock is taken only now because std::mutex is not recursive: a subview calling back into
  // pageSubviews during the clear would otherwise deadlock. Clearing last also drops any snapshot
  // taken meanwhile.
  std::lock_guard<std::mutex> hold(snapshotLock);
  lastSubview.clear();
}

void LMPageGroupView::close() {
  lmview::sendClose(*this);
  pending.clear();
  ++generation;
  std::lock_guard<std::mutex> hold(snapshotLock);
  lastSubview.clear();
}

void LMPageGroupView::allRemovePageView() {
  forEachPageView([](LMPageView &pv) { pv.removeFromSuperview(); });
}

void LMPageGroupView::placePage(int pageNo, plat::Point &offset, plat::Size &size, std::vector<PendingSlot> &slots) {
  std::shared_ptr<LMDocument> document = doc.lock();
  std::shared_ptr<LMPage> page = document ? document->page(pageNo) : nullptr;
  if (!page) return;
  std::shared_ptr<LMScrollView> scroll = scrollView_.lock();
  std::shared_ptr<LMPageView> view = scroll ? scroll->getBackupPageView(page) : nullptr;
  const plat::Rect b = boundsOf(page);
  const plat::Rect slot{b.origin.x + offset.x, b.origin.y + offset.y, b.size.width, b.size.height};
  if (view && view->isIniting()) {
    // A kept view still loading: its slot is kept free and filled when the
    // load ends, instead of leaving the page out until a later rebuild.
    slots.push_back({view, pageNo, slot});
  } else {
    if (!view) {
      view = LMPageView::create(page, player(), offset, scroll);
    } else {
      view->setFrame(slot);
      std::weak_ptr<LMPageGroupView> weakSelf = std::static_pointer_cast<LMPageGroupView>(shared_from_this());
      std::weak_ptr<LMDocument> weakDoc = document;
      plat::MainLoop::main().post([weakSelf, weakDoc, page] {
        std::shared_ptr<LMDocument> d = weakDoc.lock();
        // The task holds the group and the document weakly, and posts nothing once either is gone.
        if (!weakSelf.lock() || !d) return;
        plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kPageLoadComplate), page);
      });
    }
    UIView::addSubview(view);
  }
  // A waiting page takes its room too, so its neighbours need not move when it arrives. Pages 100
  // and 80 wide start at offsets 0 and 100 and give a width of 180. A page the document cannot
  // supply returned earlier and takes no room.
  size.height = std::fmax(size.height, slot.size.height);
  size.width += slot.size.width;
  offset.x += slot.size.width;
}

void LMPageGroupView::reuse(int n, const std::shared_ptr<LMPageConfig> &cfg,
                            const std::shared_ptr<LMDocument> &document, const std::shared_ptr<LMPlayer> &player,
                            const std::shared_ptr<LMScrollView> &scroll) {
  if (!plat::mainThreadCall()) return;
  try {
    // On the main thread pageSubviews equals subviews, so whenever the loop below has something to
    // push, trash exists.
    if (!trash && !subviews().empty()) trash = std::make_unique<std::vector<std::shared_ptr<plat::View>>>();
    for (const auto &sub : pageSubviews()) {
      if (!dynamic_cast<LMView *>(sub.get())) continue;
      trash->push_back(sub);
      if (auto *pv = dynamic_cast<LMPageView *>(sub.get())) {
        pv->removeFromSuperview();
      } else {
        sub->removeFromSuperview();
      }
    }
    vacateTrash();
    pending.clear();
    ++generation;
    setPlayer(player);
    config = cfg;
    doc = document;
    scrollView_ = scroll;
    hasFirstBlankPage_ = hasLastBlankPage_ = false;
    // Needs config and doc already set, since the range comes from their page counts, and the
    // blank flags cleared.
    setMinMaxPageNo(n);

    const long blanks = cfg ? cfg->blankPageCount() : 0;
    plat::Size size{0, 0};
    plat::Point offset{0, 0};
    std::vector<PendingSlot> slots;
    auto pageBounds = [&](int p) { return boundsOf(document ? document->page(p) : nullptr); };
    // Blanks before the first page lie on the left in this direction and on the right in the
    // other, and those after the last page the reverse. Only blanks on the left shift offset: one
    // leading blank beside a page 100 wide puts that page at x = 100 in a spread 200 wide.
    if (getReadDirectionValue() >= 0) {
      if (hasFirstBlankPage_) {
        const plat::Rect b = pageBounds(minPageNo_);
        size.width = b.size.width * blanks;
        size.height = b.size.height;
        offset.x += size.width;
      }
      for (int p = minPageNo_; p <= maxPageNo_ && p > 0; ++p) placePage(p, offset, size, slots);
      if (!hasFirstBlankPage_ && hasLastBlankPage_) {
        const plat::Rect b = pageBounds(maxPageNo_);
        size.width += b.size.width * getLastBlankPageCount();
        size.height = b.size.height;
      }
    } else {
      if (!hasFirstBlankPage_ && hasLastBlankPage_) {
        const plat::Rect b = pageBounds(maxPageNo_);
        size.width = b.size.width * getLastBlankPageCount();
        size.height = b.size.height;
        offset.x += size.width;
      }
      for (int p = maxPageNo_; p >= minPageNo_ && p > 0; --p) placePage(p, offset, size, slots);
      if (hasFirstBlankPage_) {
        const plat::Rect b = pageBounds(minPageNo_);
        size.width += b.size.width * blanks;
        size.height = b.size.height;
      }
    }
    const double m = marginOf(cfg);
    plat::Rect frame{-m, -m, size.width + 2 * m, size.height + 2 * m};
    // m is never negative, so the origin ends at 0 and the margin shows only in the size: 180 wide
    // with margin 5 becomes 190.
    if (frame.origin.x < 0) frame.origin.x = 0;
    if (frame.origin.y < 0) frame.origin.y = 0;
    setFrame(frame);
    lmview::forEachLMView(*this, [m](plat::View &sub, LMView &) {
      plat::Rect f = sub.frame();
      f.origin.x += m;
      f.origin.y += m;
      sub.setFrame(f);
    });
    const unsigned current = generation;
    for (PendingSlot &s : slots) {
      // Waiting views are not subviews yet, so the loop above missed them; their slots get the
      // same shift here.
      s.frame.origin.x += m;
      s.frame.origin.y += m;
      // Stored before whenLoaded is called, so that fillSlot finds the slot even if the callback
      // were to run at once.
      pending.push_back(s);
      std::shared_ptr<LMPageView> view = s.view.lock();
      std::weak_ptr<LMPageGroupView> weakSelf = std::static_pointer_cast<LMPageGroupView>(shared_from_this());
      std::weak_ptr<LMPageView> weakView = view;
      view->whenLoaded([weakSelf, weakView, current] {
        std::shared_ptr<LMPageGroupView> self = weakSelf.lock();
        std::shared_ptr<LMPageView> v = weakView.lock();
        if (self && v && self->generation == current) self->fillSlot(v);
      });
    }
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "NSException LMPageGroupView = %s", e.what());
  }
}

void LMPageGroupView::fillSlot(const std::shared_ptr<LMPageView> &view) {
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->view.lock() != view) continue;
    const plat::Rect slot = it->frame;
    const int pageNo = it->pageNo;
    // Frame and page number were copied out first because erasing invalidates the iterator. The
    // slot is used up even if the checks below turn the view away.
    pending.erase(it);
    if (!isInPage(pageNo)) return;
    // Another group may have taken the view meanwhile.
    if (view->superview() && view->superview() != this) return;
    view->setFrame(slot);
    if (!view->superview()) UIView::addSubview(view);
    // The centring done by setFrame in reuse came before this page was in the group.
    centrePages();
    return;
  }
}

std::vector<int> LMPageGroupView::pendingPages() const {
  std::vector<int> pages;
  // Pages come in the order they were placed, so highest first when reading right to left.
  for (const auto &s : pending) pages.push_back(s.pageNo);
  return pages;
}

int LMPageGroupView::currentPageNo() {
  LMScrollView *scroll = scrollView();
  if (!scroll) return minPageNo_;
  const int focus = scroll->focusPageNo();
  const plat::Rect visible = scroll->contentsBounds();
  int answer = minPageNo_;
  double best = 0;
  for (const auto &sub : pageSubviews()) {
    if (!dynamic_cast<LMView *>(sub.get())) continue;
    auto *paged = dynamic_cast<LMViewPaged *>(sub.get());
    if (!paged) continue;
    // The clip view's bounds are in the zoom container's space.
    const plat::Rect r = sub->convertRectToView(sub->bounds(), scroll->documentView());
    const double area = r.size.width * r.size.height;
    // Skips empty pages and NaN sizes, and keeps the division below from dividing by zero.
    if (!(area > 0)) continue;
    const plat::Rect i = visible.intersection(r);
    // Pages compete by the part of themselves that shows, not by area: a small page half in view
    // (0.5) beats a large one a quarter in view (0.25). If two pages show in full, both have 1,
    // and the first stays the answer unless the second has the focus. With nothing in view
    // minPageNo_ is returned.
    const double share = i.size.width * i.size.height / area;
    if (share > best) {
      best = share;
      answer = paged->pageNo();
    } else if (share == best && best > 0 && paged->pageNo() == focus) {
      return focus;
    }
  }
  return answer;
}

void LMPageGroupView::actionPageVisible(const plat::Rect &visible) {
  // The rectangle arrives in the superview's coordinates and the pages get it in the group's own;
  // without a superview it passes unchanged.
  const plat::Rect mine = superview() ? convertRectFromView(visible, superview()) : visible;
  forEachPageView([&](LMPageView &pv) { pv.actionPageVisible(mine); });
}

void LMPageGroupView::actionPageInVisible(const plat::Rect &visible) {
  const plat::Rect mine = superview() ? convertRectFromView(visible, superview()) : visible;
  forEachPageView([&](LMPageView &pv) { pv.actionPageInVisible(mine); });
}

void LMPageGroupView::actionPageOpen() {
  forEachPageView([](LMPageView &pv) { pv.actionPageOpen(); });
}
void LMPageGroupView::actionPageClose() {
  forEachPageView([](LMPageView &pv) { pv.actionPageClose(); });
}
void LMPageGroupView::checkNeedDispaly() {
  forEachPageView([](LMPageView &pv) { pv.checkNeedDispaly(); });
}
void LMPageGroupView::setTransformView(plat::View *view) {
  transformView_ = view;
  // weak_from_this gives null instead of throwing when no shared_ptr owns the view, and the pages
  // are then handed null.
  const std::shared_ptr<plat::View> shared = view ? view->weak_from_this().lock() : nullptr;
  forEachPageView([&](LMPageView &pv) { pv.setTransformView(shared); });
}

void LMPageGroupView::redraw() {
  lmview::forEachLMView(*this, [](plat::View &sub, LMView &) {
    // Asks for the LMViewRedraw interface rather than LMPageView, so other kinds of LMView that
    // can redraw are reached as well, and the rest are passed over.
    if (auto *r = dynamic_cast<LMViewRedraw *>(&sub)) r->redraw();
  });
}
void LMPageGroupView::redrawOnlyNeedObject() {
  lmview::forEachLMView(*this, [](plat::View &sub, LMView &) {
    if (auto *r = dynamic_cast<LMViewRedraw *>(&sub)) r->redrawOnlyNeedObject();
  });
}
void LMPageGroupView::hideHighlightSearchedText() {
  lmview::forEachLMView(*this, [](plat::View &sub, LMView &) {
    if (auto *r = dynamic_cast<LMViewRedraw *>(&sub)) r->hideHighlightSearchedText();
  });
}
