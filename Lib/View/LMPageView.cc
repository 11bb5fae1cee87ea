#include "Lib/View/LMPageView.h"

#include <algorithm>

#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMPageSyncManager.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

bool loadsHeld = false;
// Loads waiting while held, in the order they began (main thread only).
std::vector<std::weak_ptr<LMPageView>> &heldLoads() {
  static std::vector<std::weak_ptr<LMPageView>> held;
  return held;
}

} // namespace

std::shared_ptr<LMPageView> LMPageView::create(const std::shared_ptr<LMPage> &page,
                                               const std::shared_ptr<LMPlayer> &player, plat::Point offset,
                                               const std::shared_ptr<LMScrollView> &scrollView) {
  auto view = std::make_shared<LMPageView>(page, offset, scrollView);
  view->setPlayer(player);
  view->startLoad();
  return view;
}

LMPageView::LMPageView(const std::shared_ptr<LMPage> &page, plat::Point offset,
                       const std::shared_ptr<LMScrollView> &scrollView)
    : page_(page), scrollView_(scrollView) {
  plat::Rect b = page ? page->getBounds() : plat::Rect{};
  if (!std::isfinite(b.size.width) || !std::isfinite(b.size.height) || b.size.width < 0 || b.size.height < 0) {
    b = {};
  }
  if (page) doc = page->doc();
  UIView::setFrame({b.origin.x + offset.x, b.origin.y + offset.y, b.size.width, b.size.height});
  setDrawsContent(true);
}

LMPageView::~LMPageView() {
  // A view that goes while loading no longer holds its page's load open.
  if (!loadingNow) return;
  if (std::shared_ptr<LMScrollView> scroll = scrollView_.lock()) scroll->pageSyncer()->loadEnd(pageNo());
  if (std::shared_ptr<LMDocument> d = doc.lock()) d->endLoading();
}

int LMPageView::pageNo() { return page_ ? page_->pageNo() : 0; }

void LMPageView::startLoad() {
  loadingNow = true;
  if (std::shared_ptr<LMScrollView> scroll = scrollView_.lock()) scroll->pageSyncer()->loadBegin(pageNo());
  if (std::shared_ptr<LMDocument> d = doc.lock()) d->startLoading();
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  if (loadsHeld) {
    heldLoads().push_back(weak);
    return;
  }
  plat::MainLoop::main().post([weak] {
    if (std::shared_ptr<LMPageView> v = weak.lock()) v->finishLoad();
  });
}

void LMPageView::finishLoad() {
  if (!loadingNow) return;
  loadingNow = false;
  loaded = true;
  if (std::shared_ptr<LMScrollView> scroll = scrollView_.lock()) scroll->pageSyncer()->loadEnd(pageNo());
  std::shared_ptr<LMDocument> d = doc.lock();
  if (d) {
    d->endLoading();
    plat::NotificationCenter::defaultCenter().post(d->postName("PageLoadComplate"), page_);
  }
  std::vector<std::function<void()>> blocks;
  blocks.swap(loadedBlocks);
  for (auto &b : blocks) b();
  if (reserveChangedPage) {
    std::function<void(int)> once;
    once.swap(reserveChangedPage);
    once(pageNo());
  }
}

void LMPageView::setLoadsHeld(bool held) { loadsHeld = held; }

void LMPageView::finishHeldLoads() {
  std::vector<std::weak_ptr<LMPageView>> held;
  held.swap(heldLoads());
  for (auto &w : held) {
    if (std::shared_ptr<LMPageView> v = w.lock()) v->finishLoad();
  }
}

void LMPageView::removeFromSuperview() {
  if (loadingNow) return;
  UIView::removeFromSuperview();
}

void LMPageView::setReserveChangedPage(std::function<void(int)> block) {
  if (loaded) {
    if (block) block(pageNo());
    return;
  }
  reserveChangedPage = std::move(block);
}

void LMPageView::whenLoaded(std::function<void()> block) {
  if (loaded) {
    if (block) block();
    return;
  }
  loadedBlocks.push_back(std::move(block));
}

void LMPageView::clearMemory() { visible = false; }

void LMPageView::close() { visible = false; }

void LMPageView::actionPageVisible(const plat::Rect &area) {
  if (frame().intersects(area)) visible = true;
}

void LMPageView::actionPageInVisible(const plat::Rect &area) {
  if (!frame().intersects(area)) visible = false;
}

void LMPageView::drawRect(plat::GraphicsContext &ctx, const plat::Rect &) {
  const plat::Rect b = bounds();
  ctx.setFillColor(plat::Color::gray(0.6));
  ctx.fillRect(b);
  if (b.size.width > 2 && b.size.height > 2) {
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect({b.origin.x + 1, b.origin.y + 1, b.size.width - 2, b.size.height - 2});
  }
}
