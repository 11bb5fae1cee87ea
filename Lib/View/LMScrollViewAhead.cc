// Pages drawn ahead: once a page is shown, the tiles of the groups next to
// it are asked for behind everything a frame asks for, so that a turn to
// one of them shows tiles from the cache in its first frame; and when a
// page counts as shown.
#include <algorithm>
#include <memory>
#include <vector>

#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageTiledView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/MainLoop.h"

namespace {

// A neighbour's page view is made on a later turn of the loop than the
// page change, and the zoom is known after the shown page's first frame.
constexpr int aheadAttempts = 20;
constexpr double aheadRetrySeconds = 0.05;

std::vector<std::shared_ptr<LMPageTiledView>> tiledViewsOf(const std::shared_ptr<LMPageGroupView> &group,
                                                           bool *missing) {
  std::vector<std::shared_ptr<LMPageTiledView>> found;
  if (!group) return found;
  for (const auto &v : group->pageSubviews()) {
    auto pv = std::dynamic_pointer_cast<LMPageView>(v);
    if (!pv || !pv->page() || pv->page()->isFooter()) continue;
    if (std::shared_ptr<LMPageTiledView> t = pv->contentsView()) {
      found.push_back(std::move(t));
    } else if (missing) {
      *missing = true;
    }
  }
  return found;
}

} // namespace

void LMScrollView::drawPagesAhead(int pageNo, int direction) {
  if (!plat::mainThreadCall() || isClosing()) return;
  drawAheadAttempt(pageNo, direction, ++aheadTurn_, aheadAttempts);
}

std::vector<int> LMScrollView::pagesDrawnAhead() const {
  std::vector<int> pages;
  for (const auto &[n, weak] : aheadViews_) {
    if (!weak.expired()) pages.push_back(n);
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

bool LMScrollView::pageShown(int pageNo) {
  std::shared_ptr<LMPageGroupView> g = getPageGroupView(pageNo);
  std::shared_ptr<LMPageView> pv = g ? g->getPageView(pageNo) : nullptr;
  if (!pv || !pv->isInit() || pv->isIniting()) return false;
  std::shared_ptr<LMPageTiledView> t = pv->contentsView();
  return !t || t->tiledLayer().requestedTileCount() == t->tiledLayer().aheadTileCount();
}

void LMScrollView::drawAheadAttempt(int pageNo, int direction, std::uint64_t turn, int attemptsLeft) {
  if (turn != aheadTurn_ || isClosing()) return;
  std::shared_ptr<LMPageGroupView> shown = getPageGroupView(pageNo);
  bool missing = !shown;
  double scale = 0;
  for (const auto &t : tiledViewsOf(shown, nullptr)) scale = std::max(scale, t->tiledLayer().lastDeviceScale());
  if (!(scale > 0)) missing = true;

  // Tiles drawn ahead go last in, first out: the reading direction's side last.
  std::vector<int> sides;
  if (shown) {
    const int before = shown->minPageNo() - 1, after = shown->maxPageNo() + 1;
    sides = direction < 0 ? std::vector<int>{after, before} : std::vector<int>{before, after};
    std::erase_if(sides, [this](int n) { return n < 1 || n > pageCount(); });
  }
  std::vector<std::pair<int, std::shared_ptr<LMPageTiledView>>> wanted;
  for (int n : sides) {
    std::shared_ptr<LMPageGroupView> g = getPageGroupView(n);
    if (!g) {
      missing = true;
      continue;
    }
    for (auto &t : tiledViewsOf(g, &missing)) wanted.emplace_back(t->page() ? t->page()->pageNo() : n, t);
  }

  // What waits for a page no longer next to the shown one goes.
  for (const auto &[n, weak] : aheadViews_) {
    std::shared_ptr<LMPageTiledView> t = weak.lock();
    if (!t) continue;
    const bool still = std::any_of(wanted.begin(), wanted.end(), [&t](const auto &w) { return w.second == t; });
    if (!still) t->tiledLayer().cancelAhead();
  }
  aheadViews_.clear();
  for (const auto &[n, t] : wanted) {
    if (scale > 0) t->tiledLayer().drawAhead(t->tiledLayer().bounds(), scale);
    aheadViews_.emplace_back(n, t);
  }

  if (!missing || attemptsLeft <= 0) return;
  std::weak_ptr<LMScrollView> weak = self();
  plat::MainLoop::main().postAfter(aheadRetrySeconds, [weak, pageNo, direction, turn, attemptsLeft] {
    if (auto s = weak.lock()) s->drawAheadAttempt(pageNo, direction, turn, attemptsLeft - 1);
  });
}
