// The scroll view's geometry: group rectangles (exact or estimated from
// cached pages), margins, where each group starts along the strip, the
// content size, the placing of groups, the current group for the visible
// rectangle, the offset that shows a group and the zoom that fits it.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

// More than half of the group's area at rest (share: the minimum zoom over the
// current one) lies in the visible bounds.
bool mostlyShown(const plat::Rect &group, const plat::Rect &visible, double share) {
  // The share lowers the bar when zoomed in, as less of a group can then be seen. With a minimum
  // zoom of 0.5 and a current one of 1, share is 0.5: a 200 by 100 group needs more than 5000 of
  // its 20000 units of area in view, so a 60 by 100 overlap passes and 50 by 100 does not.
  const plat::Rect i = group.intersection(visible);
  return i.size.width * i.size.height > share * group.size.width * group.size.height * 0.5;
}

} // namespace

// Three outcomes that callers treat differently: no page gives nothing and is left out of the
// spread, a page of unusable size gives an empty rectangle and takes no room, and otherwise the
// page's own bounds come back.
std::optional<plat::Rect> LMScrollView::usableBounds(const std::shared_ptr<LMPage> &page) const {
  if (!page) return std::nullopt;
  const plat::Rect b = page->getBounds();
  if (!b.isFinite() || b.size.width < 0 || b.size.height < 0) {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: page %d has no usable size", page->pageNo());
    return plat::Rect{};
  }
  return b;
}

// Null here makes the geometry fall back on an estimate, so walking the strip does not ask the
// document for pages outside its cache.
std::shared_ptr<LMPage> LMScrollView::cachedPage(int pageNo) {
  if (!doc_ || pageNo < 1 || pageNo > pageCount()) return nullptr;
  return doc_->pageCachedOnly(pageNo, true);
}

std::optional<double> LMScrollView::getScaleThatFits(const plat::Rect &r, plat::Size s) const {
  // Without page area (no page, pages of no size) or a display there is
  // nothing to fit: dividing by it gave an infinite or NaN zoom.
  const double m = marginValue();
  // The tests are written as !(x > 0) so that NaN fails them too. The margins come off because
  // spreadBounds() adds them even around nothing: with a margin of 5, a spread of empty pages is
  // 10 wide and leaves 0 to fit.
  if (!r.isFinite() || !(r.size.width - 2 * m > 0) || !(r.size.height - 2 * m > 0) || !(s.width > 0) ||
      !(s.height > 0) || !std::isfinite(s.width) || !std::isfinite(s.height)) {
    return std::nullopt;
  }
  std::shared_ptr<LMPageConfig> c = pageConfig();
  double scale = 1.0;
  // For a 200 by 400 group in a 100 by 100 display, style 1 gives 0.25 (all of it shows), 2 gives
  // 0.5 (width), 3 gives 0.25 (height) and 4 gives 0.5 (the display is filled). No configuration
  // counts as style 1; an unlisted style keeps 1.
  switch (c ? c->pageFittingStyle() : 1) {
  case 1: scale = std::fmin(s.width / r.size.width, s.height / r.size.height); break;
  case 2: scale = s.width / r.size.width; break;
  case 3: scale = s.height / r.size.height; break;
  case 4: scale = std::fmax(s.width / r.size.width, s.height / r.size.height); break;
  default: break;
  }
  if (!std::isfinite(scale) || !(scale > 0)) return std::nullopt;
  return scale;
}

std::optional<double> LMScrollView::getScaleThatFits(const plat::Rect &r) const {
  plat::Size s = lastDisplaySize_;
  // Until a display size has been recorded, the superview's is used. Without a superview the size
  // stays zero and the overload returns nothing.
  if (s.width == 0 && s.height == 0) s = superview() ? superview()->bounds().size : plat::Size{};
  return getScaleThatFits(r, s);
}

plat::Rect LMScrollView::getPageGroupBounds(int pageNo) { return spreadBounds(pageNo, std::nullopt); }

plat::Rect LMScrollView::getPageGroupBoundsInCache(int pageNo, plat::Rect e) { return spreadBounds(pageNo, e); }

// Adds page widths side by side and takes the greatest height, with the margin once on each outer
// side: pages of 100 by 150 and 100 by 140 with a margin of 5 give 210 by 160. Without an estimate
// it asks the document for each page; with one, only cached pages are measured. The origin stays
// at zero, so placing is up to the callers.
plat::Rect LMScrollView::spreadBounds(int pageNo, std::optional<plat::Rect> estimate) {
  const double m = marginValue();
  plat::Rect r{0, 0, 2 * m, estimate ? estimate->size.height : 0};
  std::shared_ptr<LMPageConfig> c = pageConfig();
  const int n = pageCount();
  if (!c || !doc_) {
    r.size.height += 2 * m;
    return r;
  }
  const int first = c->minPageNo(pageNo), last = c->maxPageNoPageCount(pageNo, n);
  // Blank slots take the width of the last page placed.
  double lastWidth = estimate ? estimate->size.width : 0;
  for (int i = std::max(first, 1); i <= last && i <= n; ++i) {
    std::optional<plat::Rect> b;
    if (!estimate) {
      b = usableBounds(doc_->page(i)); // nothing for a missing page, which is left out
    } else {
      // A page not loaded yet counts as the last loaded one before it.
      if (std::shared_ptr<LMPage> page = cachedPage(i)) {
        if (std::optional<plat::Rect> loaded = usableBounds(page)) estimate = *loaded;
      }
      b = estimate;
    }
    // A missing page resets this to 0, so blank slots that follow it take no width.
    lastWidth = b ? b->size.width : 0;
    if (!b) continue;
    r.size.width += b->size.width;
    r.size.height = std::fmax(r.size.height, b->size.height);
  }
  const long d = displayCount(), blanks = blankCount();
  if (d > 1) {
    // Leading blanks belong to the group that starts at page 1. Trailing ones are counted from
    // what is left of the last group: 2 pages to a group, 5 pages in all and first = 5 give 2 + 5
    // - 5 - 1 = 1 blank slot.
    const bool leading = first == 1 && blanks > 0;
    if (leading) r.size.width += blanks * lastWidth;
    // Both blank kinds in one group: the leading ones only, as the group lays it out.
    if (last == n && !leading) r.size.width += static_cast<int>(d + first - n - 1) * lastWidth;
  }
  r.size.height += 2 * m;
  return r;
}

// Half the width left over beside the group, which centres it: a 600 wide group in an 800 wide
// view gets 100 on each side, and one as wide as the view or wider gets 0. A cached page replaces
// the caller's rectangle with the exact one.
double LMScrollView::getDisplayMarginRight(int pageNo, plat::Rect g) {
  if (cachedPage(pageNo)) g = getPageGroupBounds(pageNo);
  const double v = contentsBounds().size.width;
  return g.size.width < v ? std::fmax((v - g.size.width) * 0.5, 0.0) : 0.0;
}

double LMScrollView::getDisplayMarginBottom(int pageNo, plat::Rect g) {
  if (cachedPage(pageNo)) g = getPageGroupBounds(pageNo);
  const double v = contentsBounds().size.height;
  return g.size.height < v ? std::fmax((v - g.size.height) * 0.5, 0.0) : 0.0;
}

// Without paging the groups lie edge to edge; the display margin is then added only at the two
// ends of the strip, by the offset and size methods.
double LMScrollView::getMarginRight(int pageNo, plat::Rect g) {
  return paging() ? getDisplayMarginRight(pageNo, g) : 0;
}

double LMScrollView::getMarginBottom(int pageNo, plat::Rect g) {
  return paging() ? getDisplayMarginBottom(pageNo, g) : 0;
}

// Sums up what lies left of the group. With paging, an 800 wide view and one-page groups 600 wide,
// page 3 starts at 1 + 2 * (100 + 600 + 100) + 100 = 1701. These sums must agree with
// getContentSizeRight(), or groups end up outside the container.
double LMScrollView::getContentOffsetXRight(int pageNo, plat::Rect g) {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  if (!c) return 1.0;
  const int step = pageStep();
  const int n = pageCount();
  const int first = c->minPageNo(pageNo);
  double x = paging() ? 1.0 : 1.0 + getDisplayMarginRight(readStyle() == 2 ? n : 1, g);
  plat::Rect running = g;
  // Read right to left, the strip begins with the last page, so the walk goes down from there.
  if (readStyle() == 2) {
    const int last = c->maxPageNoPageCount(pageNo, n);
    int q = n;
    while (q > last) {
      const int f = c->minPageNo(q);
      // The last cached group met on the way stands in for those not cached; until there is one,
      // the caller's rectangle does.
      if (cachedPage(q)) running = getPageGroupBounds(f);
      const double mg = getMarginRight(q, running);
      x += mg + running.size.width + mg;
      int next = f + step;
      // With q = 6, f = 5 and a step of 1, next would be 6 again; min(5, 6) - 1 moves on to 4.
      if (next >= q) next = std::min(f, q) - 1; // always move towards the group
      q = next;
    }
  } else {
    int q = 1;
    while (q <= first - 1) {
      const int f = c->minPageNo(q), l = c->maxPageNoPageCount(q, n);
      if (cachedPage(q)) running = getPageGroupBounds(f);
      x += 2 * getMarginRight(q, running) + running.size.width;
      int next = l + step;
      if (next <= q) next = std::max(l, q) + 1;
      q = next;
    }
  }
  return x + getMarginRight(pageNo, g);
}

double LMScrollView::getContentOffsetYBottom(int pageNo, plat::Rect g) {
  std::shared_ptr<LMPageConfig> c = pageConfig();
  if (!c) return 1.0;
  const int n = pageCount();
  double y = paging() ? 1.0 : 1.0 + getDisplayMarginBottom(1, g);
  const int first = c->minPageNo(pageNo);
  // The first group has nothing above it, and the loop below would count it once before testing.
  if (first < 2) return y + getMarginBottom(1, g);
  plat::Rect running = g;
  int q = 1;
  do {
    const int f = c->minPageNo(q), l = c->maxPageNoPageCount(q, n);
    double h;
    if (cachedPage(q)) {
      const plat::Rect b = getPageGroupBounds(f);
      h = b.size.height;
      const bool smaller = scrollStyle() != 0 ? b.size.height < running.size.height : b.size.width < running.size.width;
      // Unlike the horizontal walk, the estimate is only ever replaced by a smaller group, so
      // uncached groups count as the smallest seen so far. A cached group still adds its own
      // height.
      if (smaller) running = b;
    } else {
      h = running.size.height;
    }
    y += 2 * getMarginBottom(q, running) + h;
    q = std::max(l, q) + 1;
  } while (q < first);
  return y + getMarginBottom(pageNo, g);
}

plat::Size LMScrollView::getContentSizeRight(plat::Rect g) {
  std::shared_ptr<LMContainView> z = zoomView();
  const plat::Size zs = z ? z->frame().size : plat::Size{};
  std::shared_ptr<LMPageConfig> c = pageConfig();
  const int n = pageCount();
  // Starts from the container's present height, so the result never makes it lower, and grows to
  // the tallest group.
  double h = std::fmax(zs.height, g.size.height);
  double lastMargin = 0, acc = 1.0;
  if (!paging()) {
    lastMargin = getDisplayMarginRight(1, g);
    acc = lastMargin + 1.0;
  }
  if (n > 0 && c) {
    int q = 1, l;
    do {
      const int f = c->minPageNo(q);
      l = c->maxPageNoPageCount(q, n);
      if (cachedPage(q)) g = getPageGroupBounds(f);
      const double mg = getMarginRight(q, g);
      h = std::fmax(g.size.height, h);
      acc += mg + g.size.width + mg;
      lastMargin = mg;
      q = std::max(l, q) + 1;
    } while (l < n && q <= n);
  }
  // Without paging, two 600 wide groups in an 800 wide view give 101 + 1200, then 100 for the end
  // margin and 1 more: 1402. The order of reading does not matter, since the sum is the same from
  // either end.
  double w = lastMargin + acc;
  if (!paging()) w += getDisplayMarginRight(n, g);
  w += 1.0;
  return {w, h};
}

plat::Size LMScrollView::getContentSizeBottom(plat::Rect g) {
  std::shared_ptr<LMContainView> z = zoomView();
  const plat::Size zs = z ? z->frame().size : plat::Size{};
  std::shared_ptr<LMPageConfig> c = pageConfig();
  const int n = pageCount();
  double w = std::fmax(zs.width, g.size.width);
  double acc = paging() ? 1.0 : getDisplayMarginBottom(1, g) + 1.0;
  plat::Rect running = g;
  if (n > 0 && c) {
    int q = 1, l;
    do {
      const double mg = getMarginBottom(q, running);
      const int f = c->minPageNo(q);
      l = c->maxPageNoPageCount(q, n);
      double h;
      if (cachedPage(q)) {
        const plat::Rect b = getPageGroupBounds(f);
        h = b.size.height;
        // Here a group smaller in either direction becomes the estimate for the uncached ones
        // after it.
        if (running.size.height > b.size.height || running.size.width > b.size.width) running = b;
      } else {
        h = running.size.height;
      }
      w = std::fmax(running.size.width, w);
      acc += mg + h + mg;
      q = std::max(l, q) + 1;
    } while (l < n && q <= n);
  }
  if (!paging()) acc += getDisplayMarginBottom(n, running);
  acc += 1.0;
  return {w, acc};
}

// Resizes the container to hold the whole strip. Only the length along the scroll direction may
// shrink; the other side keeps at least its present size.
void LMScrollView::setContentFrame(const plat::Rect &r) {
  std::shared_ptr<LMContainView> z = zoomView();
  if (!plat::mainThreadCall() || !z) return;
  const plat::Size z0 = z->frame().size;
  plat::Size s;
  if (scrollStyle() != 0) {
    s = getContentSizeBottom(r);
    s.width = std::fmax(s.width, z0.width);
  } else {
    s = getContentSizeRight(r);
    s.height = std::fmax(s.height, z0.height);
  }
  if (!std::isfinite(s.width) || !std::isfinite(s.height)) {
    plat::log::warning("LMScrollView: the content size is not finite; kept as it was");
    return;
  }
  // A resize is still waiting for layoutContentSize(), which clears this flag; until then no
  // further one is made.
  if (changedContentsSize) return;
  // Changes of less than a point in both directions are dropped, so rounding does not set off
  // layout after layout.
  if (std::fabs(z0.width - s.width) < 1 && std::fabs(z0.height - s.height) < 1) return;
  // While this flag is set the container is left alone, and the new frame is put aside with a mark
  // that it is waiting.
  if (precenterZooming_) {
    newZoomViewFrame = {0, 0, s.width, s.height};
    reserveZoomViewFrame = true;
    return;
  }
  z->setFrame({0, 0, s.width, s.height});
  // Asks for a layout pass, which places the groups anew and then brings the remembered group back
  // into view.
  changedContentsSize = true;
  gotoOffsetPageView_ = lastCurrentPageViw_;
}

void LMScrollView::setContentFrameWithPageGroupView(const std::shared_ptr<LMPageGroupView> &g) {
  if (g) setContentFrame(g->bounds());
}

void LMScrollView::setFramePageGroupView(const std::shared_ptr<LMPageGroupView> &g) {
  std::shared_ptr<LMContainView> z = zoomView();
  if (!plat::mainThreadCall() || !g || !z) return;
  plat::Rect f = g->frame();
  std::shared_ptr<LMPageGroupView> nb;
  // In a layout pass the neighbours may not have been moved yet, so their frames are no guide and
  // each group is placed from its offset in the strip. Otherwise the neighbour on the left or
  // above is preferred, and a lookup that returns the group itself is passed over.
  if (!changingContentsSize) {
    const bool rtl = readStyle() == 2 && scrollStyle() == 0;
    std::shared_ptr<LMPageGroupView> a = getPageGroupView(rtl ? g->nextPageNo() : g->prevPageNo());
    std::shared_ptr<LMPageGroupView> b = getPageGroupView(rtl ? g->prevPageNo() : g->nextPageNo());
    nb = a && a != g ? a : (b && b != g ? b : nullptr);
  }
  const plat::Rect gb = g->bounds();
  const plat::Size zs = z->frame().size;
  if (scrollStyle() != 0) {
    if (nb) {
      const plat::Rect nf = nb->frame();
      const double mN = getMarginBottom(nb->minPageNo(), nb->bounds()), mG = getMarginBottom(g->minPageNo(), gb);
      // With margins of 20 and 30, a group below a neighbour that ends at 500 starts at 550. A 400
      // high group above a neighbour that starts at 1000 gets 1000 - 20 - 30 - 400 = 550.
      f.origin.y = nb->minPageNo() > g->maxPageNo() ? nf.minY() - mN - mG - gb.size.height : nf.maxY() + mN + mG;
      f.origin.x = nf.origin.x + (nf.size.width - f.size.width) * 0.5;
    } else {
      f.origin.y = getContentOffsetYBottom(g->minPageNo(), gb);
    }
    // A point of tolerance absorbs rounding. Beyond it the container is too small, and the flag
    // set here makes layoutContentSize() grow it.
    const bool outside = f.size.width - 1 > zs.width || f.maxY() - 1 > zs.height || f.minY() < -1;
    if (outside) {
      changedContentsSize = true;
      gotoOffsetPageView_ = lastCurrentPageViw_;
    } else {
      f.origin.x = (zs.width - f.size.width) * 0.5;
    }
  } else {
    if (nb) {
      const plat::Rect nf = nb->frame();
      const double mN = getMarginRight(nb->minPageNo(), nb->bounds()), mG = getMarginRight(g->minPageNo(), gb);
      // Read right to left, higher page numbers lie further left, so a neighbour with later pages
      // puts this group on its right.
      if (readStyle() == 2) {
        f.origin.x = nb->maxPageNo() >= g->minPageNo() ? nf.maxX() + mN + mG : nf.minX() - mN - gb.size.width - mG;
      } else {
        f.origin.x = nb->minPageNo() > g->maxPageNo() ? nf.minX() - mN - gb.size.width - mG : nf.maxX() + mN + mG;
      }
      f.origin.y = nf.origin.y + (nf.size.height - f.size.height) * 0.5;
    } else {
      f.origin.x = getContentOffsetXRight(g->minPageNo(), gb);
    }
    const bool outside = f.size.height - 1 > zs.height || f.maxX() - 1 > zs.width || f.minX() < -1;
    if (outside) {
      changedContentsSize = true;
      gotoOffsetPageView_ = lastCurrentPageViw_;
    } else {
      f.origin.y = (zs.height - f.size.height) * 0.5;
    }
  }
  if (!f.isFinite()) {
    plat::log::warning("LMScrollView: a group's frame is not finite; left where it was");
    return;
  }
  g->setFrame(f);
}

// Places a group against a neighbour the caller already has. It neither searches for one nor
// checks the container's edges, so it does not ask for a layout pass; without a neighbour the full
// placing is used.
void LMScrollView::setFramePageGroupViewBelow(const std::shared_ptr<LMPageGroupView> &g,
                                              const std::shared_ptr<LMPageGroupView> &nb) {
  std::shared_ptr<LMContainView> z = zoomView();
  if (!plat::mainThreadCall() || !g || !z) return;
  if (!nb) return setFramePageGroupView(g);
  plat::Rect f = g->frame();
  const plat::Rect gb = g->bounds(), nf = nb->frame();
  const plat::Size zs = z->frame().size;
  if (scrollStyle() != 0) {
    const double mN = getMarginBottom(nb->minPageNo(), nb->bounds()), mG = getMarginBottom(g->minPageNo(), gb);
    f.origin.y = nb->minPageNo() > g->maxPageNo() ? nf.minY() - mN - mG - gb.size.height : nf.maxY() + mN + mG;
    f.origin.x = (zs.width - f.size.width) * 0.5;
  } else {
    const double mN = getMarginRight(nb->minPageNo(), nb->bounds()), mG = getMarginRight(g->minPageNo(), gb);
    if (readStyle() == 2) {
      f.origin.x = nb->maxPageNo() >= g->minPageNo() ? nf.maxX() + mN + mG : nf.minX() - mN - gb.size.width - mG;
    } else {
      f.origin.x = nb->minPageNo() > g->maxPageNo() ? nf.minX() - mN - gb.size.width - mG : nf.maxX() + mN + mG;
    }
    f.origin.y = (zs.height - f.size.height) * 0.5;
  }
  if (f.isFinite()) g->setFrame(f);
}

void LMScrollView::layoutContentSize() {
  std::shared_ptr<LMContainView> z = zoomView();
  if (!plat::mainThreadCall() || !changedContentsSize || !z) return;
  // Cleared before the groups are placed, because setFramePageGroupView() sets it again when one
  // does not fit; the test after the loop relies on that.
  changedContentsSize = false;
  changingContentsSize = true;
  setContentSize(z->frame().size);
  std::vector<std::shared_ptr<LMPageGroupView>> all = groups();
  if (readStyle() == 1 || scrollStyle() == 1) {
    for (auto &g : all) setFramePageGroupView(g);
  } else {
    for (auto it = all.rbegin(); it != all.rend(); ++it) setFramePageGroupView(*it);
  }
  changingContentsSize = false;
  if (changedContentsSize) {
    // A group went past the container (a zoom's margins spread them): the
    // container grows to them now, so the offset can follow the page; held
    // where it was, it would show another page to the next layout pass.
    changedContentsSize = false;
    // The flag had to be cleared first: setContentFrame() does nothing while it is set.
    if (lastCurrentPageViw_) setContentFrameWithPageGroupView(lastCurrentPageViw_);
    centerScrollViewContent();
    // Goes another round only if the flag was set again, as setContentFrame() does when the size
    // changes by a point or more. Otherwise it returns at once, which ends the recursion.
    layoutContentSize();
    return;
  }
  if (gotoOffsetPageView_) {
    // Taken and cleared before the offset moves, so that a layout pass started by that move would
    // not use it a second time.
    std::shared_ptr<LMPageGroupView> g = gotoOffsetPageView_;
    gotoOffsetPageView_ = nullptr;
    setContentOffsetPageGroupView(g);
  } else if (lastCurrentPageViw_) {
    setContentOffsetPageGroupView(lastCurrentPageViw_);
  }
  centerScrollViewContent();
}

// Walks the strip from its left end, adding up group widths, until one is mostly in view, then
// returns that group's view, making it if necessary. Vertical scrolling has its own walk. Null
// means no group qualified or no view could be had.
std::shared_ptr<LMPageGroupView> LMScrollView::createCurrentPage(plat::Rect a) {
  if (!plat::mainThreadCall()) return nullptr;
  if (scrollStyle() == 1) return createCurrentPageBottom(a);
  std::shared_ptr<LMPageConfig> c = pageConfig();
  const int n = pageCount();
  if (n < 1 || !c) return nullptr;
  const int step = pageStep();
  const bool rtl = readStyle() == 2;
  const plat::Rect v = applyScaleBounds();
  const double m = marginValue();
  const long d = displayCount();
  const double zoom = zoomScale();
  const double share = zoom > 0 ? minimumZoomScale() / zoom : 1.0;
  double x = 0;
  int q = rtl ? n : 1;
  while (q >= 1 && q <= n) {
    const int f = c->minPageNo(q);
    const int l = c->maxPageNoPageCount(q, n);
    int t;
    plat::Rect b;
    if (std::shared_ptr<LMPage> page = cachedPage(q)) {
      t = page->pageNo() ? page->pageNo() : q;
      b = getPageGroupBounds(f);
      a = b;
    } else {
      t = q;
      plat::Rect e = a;
      // The estimate is for a single page, because spreadBounds() adds the pages up again: a group
      // 820 wide with 2 pages and a margin of 5 gives 820 / 2 - 20 = 390 a page.
      e.size.width = a.size.width / d - 4 * m;
      b = getPageGroupBoundsInCache(f, e);
    }
    const double mg = getMarginRight(q, a);
    const plat::Rect r{x, b.origin.y, b.size.width, b.size.height};
    if (mostlyShown(r, v, share)) {
      if (std::shared_ptr<LMPageGroupView> g = currentGroupView(t, c)) return g;
      // No view could be had for this page, so the next one is tried at the same place in the
      // strip.
      q = rtl ? q - 1 : q + 1;
      continue;
    }
    // The strip runs left to right in both directions (right to left starts
    // with the last group), so the search ends past the right edge in both.
    if (r.minX() > v.maxX()) return nullptr;
    x += mg + b.size.width + mg;
    int next = rtl ? f + step : l + step;
    if (rtl && next >= q) next = std::min(f, q) - 1;
    if (!rtl && next <= q) next = std::max(l, q) + 1;
    q = next;
  }
  return nullptr;
}

std::shared_ptr<LMPageGroupView> LMScrollView::currentGroupView(int t, const std::shared_ptr<LMPageConfig> &c) {
  if (std::shared_ptr<LMPageGroupView> g = getPageGroupView(t)) return g;
  std::shared_ptr<LMPageGroupView> g = dequeueReusablePageView();
  // A queued view that is still being set up cannot take on another page; the null sends the
  // search on to the next page.
  if (g && g->isIniting()) return nullptr;
  if (g) {
    g->reuse(t, c, doc_, player(), self());
  } else {
    g = LMPageGroupView::create(t, c, doc_, player(), self());
  }
  addPageView(g);
  return g;
}

std::shared_ptr<LMPageGroupView> LMScrollView::createCurrentPageBottom(plat::Rect a) {
  if (!plat::mainThreadCall()) return nullptr;
  std::shared_ptr<LMPageConfig> c = pageConfig();
  const int n = pageCount();
  if (n < 1 || !c) return nullptr;
  const plat::Rect v = applyScaleBounds();
  const double m = marginValue();
  const long d = displayCount();
  const double zoom = zoomScale();
  const double share = zoom > 0 ? minimumZoomScale() / zoom : 1.0;
  double y = 0;
  int q = 1;
  while (q >= 1 && q <= n) {
    const int f = c->minPageNo(q);
    const int l = c->maxPageNoPageCount(q, n);
    int t = q;
    plat::Rect b;
    if (std::shared_ptr<LMPage> page = cachedPage(q)) {
      t = page->pageNo() ? page->pageNo() : q;
      b = getPageGroupBounds(f);
      const bool smaller = scrollStyle() != 0 ? b.size.height < a.size.height : b.size.width < a.size.width;
      // As in getContentOffsetYBottom(), only a smaller group replaces the estimate, whereas the
      // horizontal search takes the latest cached one.
      if (smaller) a = b;
    } else {
      plat::Rect e = a;
      e.size.width = a.size.width / d - 4 * m;
      b = getPageGroupBoundsInCache(f, e);
    }
    const double mg = getMarginBottom(q, a);
    const plat::Rect r{b.origin.x, y, b.size.width, b.size.height};
    if (mostlyShown(r, v, share)) {
      if (std::shared_ptr<LMPageGroupView> g = currentGroupView(t, c)) return g;
      ++q;
      continue;
    }
    // Groups further on start lower still, so none of them can be in view.
    if (r.minY() > v.maxY()) return nullptr;
    y += mg + b.size.height + mg;
    q = std::max(l, q) + 1;
  }
  return nullptr;
}

void LMScrollView::setContentOffsetPageGroupView(const std::shared_ptr<LMPageGroupView> &g) {
  if (!plat::mainThreadCall() || !g) return;
  // Moving the offset may change the content size, which makes the values read above out of date.
  // A second round then works from the new ones, and the limit of two keeps it from going on for
  // ever.
  for (int round = 0; round < 2; ++round) {
    const plat::Rect f = g->frame(), b = g->bounds(), v = contentsBounds();
    const plat::Size s = contentSize();
    const plat::Point o = contentOffset();
    const bool vertical = scrollStyle() != 0;
    // Moves only as far as needed to keep the view inside the group. For a group from 0 to 1000
    // and a view 300 long, a start of -50 becomes 0, 800 becomes 700, and 400 keeps the current
    // offset.
    auto clamp = [](double fStart, double fLen, double vStart, double vLen, double current) {
      if (fStart > vStart) return fStart;
      if (vStart + vLen > fStart + fLen) return fStart + fLen - vLen;
      return current;
    };
    auto along = [&](double fStart, double fLen, double bLen, double vStart, double vLen, double current,
                     double margin) {
      // A group that fits is shown with its margin before it, which centres it: a frame starting
      // at 1701 with a margin of 100 gives the offset 1601.
      if (vLen >= bLen) return fStart - margin;
      return clamp(fStart, fLen, vStart, vLen, current);
    };
    auto across = [&](double fStart, double fLen, double bLen, double vStart, double vLen, double sLen,
                      double current) {
      if (vLen >= bLen) {
        // Centres the group when the content is larger than the view: a start of 50 and a length
        // of 400 in a view of 600 give 50 - 100 = -50. With content that fits, the offset stays
        // unless the group exactly fills the view and starts past 0.
        if (sLen > vLen) return fStart - (vLen - fLen) * 0.5;
        if (fStart > 0 && bLen == vLen) return fStart;
        return current;
      }
      return clamp(fStart, fLen, vStart, vLen, current);
    };
    plat::Point p;
    if (vertical) {
      p.y = along(f.origin.y, f.size.height, b.size.height, v.origin.y, v.size.height, o.y,
                  getDisplayMarginBottom(g->minPageNo(), b));
      p.x = across(f.origin.x, f.size.width, b.size.width, v.origin.x, v.size.width, s.width, o.x);
    } else {
      p.x = along(f.origin.x, f.size.width, b.size.width, v.origin.x, v.size.width, o.x,
                  getDisplayMarginRight(g->minPageNo(), b));
      p.y = across(f.origin.y, f.size.height, b.size.height, v.origin.y, v.size.height, s.height, o.y);
    }
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      plat::log::warning("LMScrollView: no finite offset for the group");
      return;
    }
    setContentOffset(p, false);
    const plat::Size after = contentSize();
    if (std::fabs(after.width - s.width) < 1 && std::fabs(after.height - s.height) < 1) return;
  }
}
