// Whole-view operations of the scroll view: reloading at a page (keeping
// the loaded page views and the text selections), the three rotation
// steps, the memory warning, redraws, and the page-state events of the
// visible groups; and the memory diagnostics.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/RWClipView.h"
#include "Lib/View/Text/LMTextSelectionView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Memory.h"

namespace {

// Where two rectangles meet with some extent: along an edge counts.
bool reloadTouches(const plat::Rect &a, const plat::Rect &b) {
  // Example: rectangles 0..100 and 100..200 wide with the same rows 0..100 give x0 = x1 = 100 and
  // a height of 100, so they touch. If they share just a corner point, both extents are 0 and the
  // result is false.
  const double x0 = std::fmax(a.minX(), b.minX()), y0 = std::fmax(a.minY(), b.minY());
  const double x1 = std::fmin(a.maxX(), b.maxX()), y1 = std::fmin(a.maxY(), b.maxY());
  if (x1 < x0 || y1 < y0) return false;
  return x1 - x0 != 0 || y1 - y0 != 0;
}

// A change of the resident size smaller than this is not worth a line.
constexpr std::int64_t memUsageStep = 100000;

} // namespace

//----- reload

void LMScrollView::reload() {
  if (!plat::mainThreadCall()) return;
  // The lowest page of the group last made current wins over currentPageNo(). A result of 0 falls
  // back to the start page of the config, and reload(int) then brings the number into
  // 1..pageCount().
  int n = lastCurrentPageViw_ ? lastCurrentPageViw_->minPageNo() : currentPageNo();
  std::shared_ptr<LMPageConfig> c = pageConfig();
  if (n == 0 && c) n = c->initPageNo();
  reload(n);
}

// Tears the page groups down and builds them again around pageNo. The old page views must be
// collected before they are removed, and the new groups must exist before anything below
// loadView() asks for one.
void LMScrollView::reload(int pageNo) {
  if (!plat::mainThreadCall() || isClosing()) return;
  std::shared_ptr<LMPageConfig> c = pageConfig();
  if (!c) return;
  // A page that does not exist reloads at the nearest one.
  const int count = pageCount();
  if (count < 1) return;
  if (pageNo < 1) pageNo = 1;
  if (pageNo > count) pageNo = count;
  reloading_ = true;
  // The clamped number is stored, not the one the caller passed. With 10 pages, a request for 14
  // stores 10.
  c->setInitPageNo(pageNo);
  setScrollEnabled(!c->scrollDisable());
  setDisableZoom(c->zoomDisable());
  if (RWClipView *clip = clipView()) {
    if (std::optional<UIColor> colour = c->backgroundColor()) clip->setBackgroundColor(*colour);
  }
  // Both members refer to groups that are about to be removed. lastCurrentPageViw_ stays null
  // until the new group is looked up at the end.
  lastCurrentPageViw_ = nullptr;
  deque_.clear();
  // Must come before allRemovePageView(), because it finds the page views by walking groups().
  bakupPages();
  allRemovePageView();
  setContentSize({0, 0});
  std::shared_ptr<LMContainView> z = zoomView();
  if (z) {
    // Drops the zoom left from before the reload, so that the new groups start in an unscaled
    // container.
    z->setTransform(plat::AffineTransform::identity());
    std::shared_ptr<LMPageConfig> dc = doc_->getPageConfig();
    z->setBackgroundColor(dc ? dc->backgroundColor() : c->backgroundColor());
  }
  loadView(pageNo);
  for (const std::shared_ptr<LMPageGroupView> &g : currentPages()) g->actionPageOpen();
  // If an object was current, the role passes to the new page's own current object, or else to the
  // page view itself. The old one is cleared first. When the page has no view, the current object
  // becomes null.
  if (std::shared_ptr<LMView> cur = currentObjectView()) {
    std::shared_ptr<LMPageView> v = getPageView(pageNo);
    if (auto *p = dynamic_cast<LMViewPresenter *>(cur.get())) p->preSelectObjectClear();
    std::shared_ptr<LMView> next = v ? v->currentObject() : nullptr;
    if (!next) next = v;
    setCurrentObjectView(next);
    if (auto *p = dynamic_cast<LMViewPresenter *>(next.get())) p->preSelectObject();
  }
  // The flag works for one reload: it made bakupPages() keep nothing above, and clearing it here
  // lets the next reload keep its page views again.
  if (doc_->noCache()) doc_->setNoCache(false);
  lastCurrentPageViw_ = getPageGroupView(pageNo);
  scrollViewDidZoom(this);
}

// Adds the page views that have a page to bakupPageViews_. Earlier entries stay, so the search
// before each insertion keeps a view from being listed twice over several calls.
void LMScrollView::bakupPages() {
  if (!doc_ || doc_->noCache()) return;
  for (const std::shared_ptr<LMPageGroupView> &g : groups()) {
    for (const std::shared_ptr<plat::View> &sub : g->pageSubviews()) {
      auto pv = std::dynamic_pointer_cast<LMPageView>(sub);
      if (!pv || !pv->page()) continue;
      if (std::find(bakupPageViews_.begin(), bakupPageViews_.end(), pv) == bakupPageViews_.end())
        bakupPageViews_.push_back(pv);
    }
  }
}

void LMScrollView::bakupSelections() {
  if (!plat::mainThreadCall()) return;
  // The list is created once and then appended to, so two calls without a restore between them add
  // up.
  if (!bakupSelectionObjects_) bakupSelectionObjects_.emplace();
  for (const std::shared_ptr<LMPageView> &pv : getAllPageViews()) {
    const std::vector<std::shared_ptr<plat::View>> copy = pv->subviews();
    for (const auto &sub : copy) {
      auto *shown = dynamic_cast<LMTextSelectionView *>(sub.get());
      std::shared_ptr<LMTextSelection> s = shown ? shown->selection() : nullptr;
      // A selection with a search text is left out, so that search hits do not come back as the
      // reader's own selections.
      if (s && s->search().empty()) bakupSelectionObjects_->push_back(s);
    }
  }
}

void LMScrollView::restoreSelections() {
  if (!plat::mainThreadCall() || !bakupSelectionObjects_) return;
  // The list is taken out and the member emptied before anything is shown, so a second restore
  // does nothing. The reset is needed because an optional stays engaged after its value is moved
  // from.
  const std::vector<std::shared_ptr<LMTextSelection>> kept = std::move(*bakupSelectionObjects_);
  bakupSelectionObjects_.reset();
  for (const auto &s : kept) showHighlight(s);
}

//----- rotation and size changes

void LMScrollView::willRotate() {
  if (!plat::mainThreadCall()) return;
  // The flag and the blocked input last until endRotate(), so each willRotate() needs its matching
  // endRotate() or the view stays deaf to touches.
  rotating_ = true;
  setUserInteractionEnabled(false);
  const plat::Point o = contentOffset();
  plat::log::printf(plat::LogLevel::Info, "willRotate = {%g, %g}, zoomScale=%f", o.x, o.y, zoomScale());
}

void LMScrollView::beginRotate(plat::Size size) {
  if (!plat::mainThreadCall()) return;
  // The new size is held in lastDisplaySize_ until endRotate() has finished its layout.
  lastDisplaySize_ = size;
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  const plat::Rect b = cur ? cur->bounds() : plat::Rect{};
  // Without a current group the bounds are empty. If no fitting scale comes back, the zoom stays
  // as it was.
  if (std::optional<double> k = getScaleThatFits(b, size)) {
    // The minimum is set first, so the zoom scale that follows is not below it.
    setMinimumZoomScale(*k);
    setZoomScale(*k);
  }
  layoutContentSize();
  if (cur) setContentOffsetPageGroupView(cur);
}

void LMScrollView::endRotate() {
  if (!plat::mainThreadCall()) return;
  rotating_ = false;
  setUserInteractionEnabled(true);
  // Runs after rotating_ is cleared but before lastDisplaySize_ is, so the layout sees a finished
  // rotation with the new size still in place.
  layoutPageGroupViewes();
  lastDisplaySize_ = {};
}

void LMScrollView::layoutPageGroupViewes() {
  if (!plat::mainThreadCall()) return;
  std::shared_ptr<LMContainView> z = zoomView();
  if (paging()) {
    layoutSubviews();
    std::shared_ptr<LMPageGroupView> g = currentPage();
    // The frame of the content is settled before the offset, which has to land on the group's
    // final position.
    if (g) {
      setContentFrameWithPageGroupView(g);
      layoutContentsFrame();
      setContentOffsetPageGroupView(g);
    }
  } else if (z) {
    const plat::Rect v = applyScaleBounds();
    double average = 0, total = 0;
    bool first = true;
    for (const std::shared_ptr<plat::View> &sub : z->subviews()) {
      if (sub->isHidden()) continue;
      const double extent = vertical() ? sub->frame().size.height : sub->frame().size.width;
      // A running mean that favours later children. Extents 800, 600 and 700 give 800, then 700,
      // then 700, with a total of 2100. If 3500 is shown, (3500 - 2100) / 700 asks for 2 more
      // passes.
      average = first ? extent : (average + extent) * 0.5;
      first = false;
      total += extent;
    }
    const double shown = vertical() ? v.size.height : v.size.width;
    // A positive average is required because it is the divisor; with no unhidden child it stays 0
    // and no pass is made.
    if (shown > total && average > 0) {
      // Enough passes to materialise the neighbours that fill the view.
      const double passes = std::ceil((shown - total) / average);
      // The cap bounds the loop when children are tiny, and keeps the cast within the range of
      // long.
      const long n = passes > 1000 ? 1000 : static_cast<long>(passes);
      for (long i = 0; i < n; ++i) layoutSubviews();
    }
  }
  if (gotoOffsetPageView_) {
    std::shared_ptr<LMPageGroupView> cur = currentPage();
    setContentOffsetPageGroupView(cur ? cur : gotoOffsetPageView_);
  }
}

//----- memory, redraws and page states

void LMScrollView::didReceiveMemoryWarning() {
  if (!plat::mainThreadCall()) return;
  // Groups waiting in deque_ are cleared and released whole. Children of the zoom container stay
  // in place, and those outside the visible area are asked to clear their memory.
  for (const std::shared_ptr<LMPageGroupView> &g : deque_) g->clearMemory();
  deque_.clear();
  std::shared_ptr<LMContainView> z = zoomView();
  if (!z) return;
  const plat::Rect v = applyScaleBounds();
  for (const std::shared_ptr<plat::View> &sub : z->subviews()) {
    if (sub->frame().intersects(v)) continue;
    if (auto *m = dynamic_cast<LMViewMemory *>(sub.get())) m->clearMemory();
  }
}

void LMScrollView::needDisplay() {
  if (!plat::mainThreadCall()) return;
  for (const std::shared_ptr<LMPageView> &pv : getAllPageViews()) pv->needDisplay();
}

// Defines a method that forwards to the page view method of the same name. reloadTouches() decides
// what is visible, so a group that meets the view along an edge also gets the event.
#define LM_STATE_TO_VISIBLE(name)                                                                                      \
  void LMScrollView::name() {                                                                                          \
    if (!plat::mainThreadCall()) return;                                                                               \
    const plat::Rect v = applyScaleBounds();                                                                           \
    for (const std::shared_ptr<LMPageGroupView> &g : groups()) {                                                       \
      if (!reloadTouches(g->frame(), v)) continue;                                                                     \
      for (const std::shared_ptr<plat::View> &sub : g->pageSubviews()) {                                               \
        if (auto pv = std::dynamic_pointer_cast<LMPageView>(sub)) pv->name();                                          \
      }                                                                                                                \
    }                                                                                                                  \
  }
LM_STATE_TO_VISIBLE(initialState)
LM_STATE_TO_VISIBLE(openState)
LM_STATE_TO_VISIBLE(initialStateTap)
LM_STATE_TO_VISIBLE(openStateTap)
LM_STATE_TO_VISIBLE(initialStateQuiz)
LM_STATE_TO_VISIBLE(openStateQuiz)
#undef LM_STATE_TO_VISIBLE

void LMScrollView::actionPage() {
  if (!plat::mainThreadCall()) return;
  std::shared_ptr<LMContainView> z = zoomView();
  // The remembered group may have left the container since it was stored, so its parent is checked
  // before any page action runs.
  if (!lastCurrentPageViw_ || !z || lastCurrentPageViw_->superview() != z.get()) {
    plat::log::warning("updateAction failed.");
    return;
  }
  const plat::Rect v = applyScaleBounds();
  for (const std::shared_ptr<LMPageGroupView> &g : currentPages()) g->actionPageVisible(v);
  lastCurrentPageViw_->actionPageOpen();
}

//----- diagnostics

std::uint64_t usedMemory() { return plat::Memory::residentBytes(); }

std::uint64_t freeMemory() { return plat::Memory::availableBytes(); }

void logMemUsage() {
  static std::uint64_t lastLogged = 0;
  const std::uint64_t now = usedMemory();
  // Signed, so that a drop in memory counts too. The comparison is with the last logged size, not
  // the last measured one: two rises of 60000 bytes log nothing, then one line for 120000.
  const std::int64_t change = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(lastLogged);
  if (std::llabs(change) <= memUsageStep) return;
  lastLogged = now;
  plat::log::printf(plat::LogLevel::Info, "Memory used %7.1f (%+5.0f), free %7.1f kb",
                    static_cast<double>(static_cast<float>(now) / 1000.0f),
                    static_cast<double>(static_cast<float>(change) / 1000.0f),
                    static_cast<double>(static_cast<float>(freeMemory()) / 1000.0f));
}
