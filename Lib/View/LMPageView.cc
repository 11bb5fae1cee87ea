/*
 * Shows one page as a stack of subviews (low-resolution image, tiles, text highlights, annotation
 * views) and loads it in steps that alternate between the main thread and workers. startLoad puts
 * up the image and tile views, runBackgroundStep fetches annotations and image on a worker,
 * mainStep and loadAnnotationViews build the annotation views on the main thread, and imagesLoaded
 * shows them once workers have filled them. finishLoad then releases what waited for the load:
 * page events, the page-change block, the notification and the whenLoaded blocks. The load's steps
 * hold the view weakly and ask isClosing() again, since the page or its document may go between
 * two steps. Work sent to a worker is bracketed by the document's startLoading and endLoading, and
 * endLoading is called even when the view is gone.
 */
#include "Lib/View/LMPageView.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Config/LMUserDrawer.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMFooter.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/Annotation/LMMarkupTouchMakerView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageSyncManager.h"
#include "Lib/View/LMPageThumbView.h"
#include "Lib/View/LMPageTiledView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/Text/LMTextSelectionView.h"
#include "Lib/View/Text/LMTextTouchMakerView.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "Porter/Shimkit/UIViewPorting.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Performer.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/Compositor.h"
#include "platform/view/Window.h"

namespace {

// While set, startLoad queues its background step instead of dispatching it, and
// loadAnnotationViews loads its images inline, so finishHeldLoads can take a page through its
// whole load in one call.
bool pageLoadsHeld = false;
// The view and its image view are weak, so a held load does not keep them alive. The page is
// strong because runBackgroundStep reaches the document through it to call the endLoading that
// answers startLoad's startLoading.
struct HeldLoad {
  std::weak_ptr<LMPageView> view;
  std::shared_ptr<LMPage> page;
  std::weak_ptr<LMPageThumbView> thumb;
};
// Loads waiting while held, in the order they began (main thread only).
std::vector<HeldLoad> &heldLoads() {
  static std::vector<HeldLoad> held;
  return held;
}

// The selection a text-selection view shows; *isSelectionView says
// whether sub is one.
std::shared_ptr<LMTextSelection> shownSelection(const std::shared_ptr<plat::View> &sub, bool *isSelectionView) {
  // Two answers are needed because a selection view may carry no selection: a null result alone
  // would not tell it from another kind of subview, and clearHighlight removes the one but must
  // leave the other.
  auto *shown = dynamic_cast<LMTextSelectionView *>(sub.get());
  *isSelectionView = shown != nullptr;
  return shown ? shown->selection() : nullptr;
}

// A link that draws nothing of its own and acts only on a click, each of
// its actions leading somewhere (a page, a file, an address, a named
// action): what a view would add to it is the click alone.
bool plainLink(const LMAnnotation &a) {
  if (a.kind() != LMAnnotKind::Link || a.isImageAble() || !a.toggleAction().empty() || a.isSticker() || a.isMarkup() ||
      a.form() || a.hasSubtitles() || a.hasHighlightingMode())
    return false;
  for (const auto &[event, links] : a.actions()) {
    if (event != "U") return false;
    for (const std::shared_ptr<LMLink> &l : links) {
      // A null link counts as type 0 and so disqualifies the annotation. One with no actions at
      // all passes, since the loop finds nothing to reject.
      const int t = l ? l->type() : 0;
      if (!((t >= 1 && t <= 5) || t == 17)) return false;
    }
  }
  return true;
}

} // namespace

std::shared_ptr<LMPageView> LMPageView::create(const std::shared_ptr<LMPage> &page,
                                               const std::shared_ptr<LMPlayer> &player, plat::Point offset,
                                               const std::shared_ptr<LMScrollView> &scrollView) {
  // Loading cannot start in the constructor, because startLoad needs shared_from_this. The player
  // is set first, as the annotation views made later are given it.
  auto view = std::make_shared<LMPageView>(page, offset, scrollView);
  view->setPlayer(player);
  view->startLoad();
  return view;
}

LMPageView::LMPageView(const std::shared_ptr<LMPage> &page, plat::Point offset,
                       const std::shared_ptr<LMScrollView> &scrollView)
    : page_(page), scrollView_(scrollView) {
  // Kept apart from page_, which clearMemory drops: loadEnd has to name the same number that
  // loadBegin was given.
  initPageNo_ = page ? page->pageNo() : 0;
  isIniting_ = true;
  if (scrollView) syncer = scrollView->pageSyncer();
  if (std::shared_ptr<LMPageSyncManager> s = syncer.lock()) {
    s->loadBegin(initPageNo_);
    registered = true;
  }
  setAutoresizesSubviews(true);
  plat::Rect b = page ? page->getBounds() : plat::Rect{};
  // A size that is NaN, infinite or negative gives an empty rectangle at the offset, so that no
  // such size enters the layer tree.
  if (!std::isfinite(b.size.width) || !std::isfinite(b.size.height) || b.size.width < 0 || b.size.height < 0) {
    b = {};
  }
  if (page) doc = page->doc();
  UIView::setFrame({b.origin.x + offset.x, b.origin.y + offset.y, b.size.width, b.size.height});
}

LMPageView::~LMPageView() {
  // The registration goes once: a view whose load ended has none left.
  endRegistration();
}

void LMPageView::endRegistration() {
  // The flag falls before the call, so that endLoadQuietly, finishLoad and the destructor can each
  // come here and the sync manager still hears of one end.
  if (!registered) return;
  registered = false;
  if (std::shared_ptr<LMPageSyncManager> s = syncer.lock()) s->loadEnd(initPageNo_);
}

std::shared_ptr<LMPage> LMPageView::page() const { return page_; }
int LMPageView::pageNo() { return page_ ? page_->pageNo() : 0; }
std::shared_ptr<LMDocument> LMPageView::document() const { return page_ ? page_->doc() : nullptr; }

bool LMPageView::isClosing() const {
  // Also true once clearMemory has dropped the page, since document() is then null. The guards at
  // the head of the other methods therefore cover a cleared view as well as a closing document.
  std::shared_ptr<LMDocument> d = document();
  return !d || d->closing();
}

//----- the first load

void LMPageView::startLoad() {
  // Runs once, on a view already owned by a shared_ptr. The image and tile views go in here,
  // before the annotations are known, so the page can appear while the rest still loads.
  if (loadStarted) return;
  loadStarted = true;
  std::shared_ptr<LMPage> p = page_;
  if (p) p->setView(std::static_pointer_cast<LMPageView>(shared_from_this()));
  if (p && !p->isFooter()) {
    auto thumb = LMPageThumbView::create(p);
    thumb->setFrame(bounds());
    if (std::shared_ptr<LMScrollView> s = scrollView()) thumb->setShownScale(s->zoomScale(), screenScale());
    UIView::addSubview(thumb);
    thumbView_ = thumb;
    // The tiles start once the view is placed where it shows (askShownTiles),
    // else with its first frame, alongside the page image.
    createContentsView();
  }
  observeSelection();
  std::shared_ptr<LMDocument> d = doc.lock();
  // Answered by the endLoading in runBackgroundStep's main part, which runs whether or not this
  // view is still there.
  if (d) d->startLoading();
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  if (pageLoadsHeld) {
    heldLoads().push_back({weak, p, thumbView_});
    return;
  }
  std::shared_ptr<LMPageThumbView> thumb = thumbView_.lock();
  plat::Dispatch::global(plat::Qos::High)->async([weak, p, thumb]() mutable {
    runBackgroundStep(weak, p, thumb, false);
    // The view's parts go back to the main thread with the step.
    thumb.reset();
  });
}

// Fetches the annotations and the page image, each in its own try, so that a failure of one leaves
// the other, then hands over to mainStep. With inlineStep the main part runs at once on the
// calling thread, which must then be the main one; otherwise it is posted there.
void LMPageView::runBackgroundStep(const std::weak_ptr<LMPageView> &weak, const std::shared_ptr<LMPage> &page,
                                   const std::shared_ptr<LMPageThumbView> &thumb, bool inlineStep) {
  std::vector<std::shared_ptr<LMAnnotation>> annotations;
  // A page that fails here still ends its load: the main step must come.
  try {
    // A view that has already gone costs no annotation parsing; the step goes on only for the sake
    // of endLoading.
    if (!weak.expired() && page) annotations = page->getAnnotations();
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "LMPageView: the annotations of page %d failed: %s",
                      page ? page->pageNo() : 0, e.what());
  }
  try {
    if (thumb) thumb->loadImage();
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "LMPageView: the image of page %d failed: %s", page ? page->pageNo() : 0,
                      e.what());
  }
  std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr;
  auto mainPart = [weak, d, annotations = std::move(annotations), keep = thumb]() mutable {
    // Comes before the view is looked up: the document must hear of the end even when no view is
    // left to continue.
    if (d) d->endLoading();
    std::shared_ptr<LMPageView> v = weak.lock();
    if (v) v->mainStep(std::move(annotations));
  };
  if (inlineStep) {
    mainPart();
  } else {
    plat::Dispatch::main()->async(std::move(mainPart));
  }
}

// Ends the load without a notification, reserved page events or waiting blocks. Clearing
// isIniting_ still matters, because removeFromSuperview refuses to act while it is set.
void LMPageView::endLoadQuietly() {
  isInit_ = true;
  endRegistration();
  isIniting_ = false;
}

void LMPageView::mainStep(std::vector<std::shared_ptr<LMAnnotation>> annotations) {
  std::shared_ptr<LMPage> p = page_;
  // A closing document gets no notification; the load still ends, so that
  // nothing waits on it.
  if (!p || isClosing()) {
    endLoadQuietly();
    return;
  }
  if (p->isFooter()) {
    std::shared_ptr<LMDocument> d = document();
    std::shared_ptr<LMPageConfig> config = d ? d->getPageConfig() : nullptr;
    // Null when the configuration gives no footer or one that is not a view; the page then loads
    // without it.
    footerView = config ? std::dynamic_pointer_cast<plat::View>(config->footer()) : nullptr;
    if (footerView) {
      footerView->setFrame(bounds());
      footerView->setNeedsDisplay();
      shimkit::insertSubviewAtIndex(*this, footerView, 0);
    }
  } else {
    if (std::shared_ptr<LMPageThumbView> thumb = thumbView()) thumb->display();
    // Does nothing when startLoad has already made the tile view.
    createContentsView();
    showHighlightSearchedText();
  }
  // With no annotations there is nothing for the workers, so the load ends here without a second
  // round trip.
  if (annotations.empty()) {
    finishLoad(p->pageNo());
    return;
  }
  loadAnnotationViews(sortAnnotations(std::move(annotations)), p->pageNo());
}

// Makes the annotation views on the main thread in the sorted order, then has workers load their
// images and returns to imagesLoaded. The views are in the hierarchy before their images are, and
// are displayed only at the end.
void LMPageView::loadAnnotationViews(std::vector<std::shared_ptr<LMAnnotation>> annotations, int n) {
  if (!plat::mainThreadCall()) return;
  if (isClosing()) {
    endLoadQuietly();
    return;
  }
  std::vector<std::shared_ptr<LMAnnotationView>> made;
  try {
    // Tens of thousands of views would hold the main thread for seconds;
    // a click finds a plain link without one.
    const std::size_t plain = std::size_t(
        std::count_if(annotations.begin(), annotations.end(), [](const auto &a) { return a && plainLink(*a); }));
    // Up to linkViewsPerPage plain links each get a view; with one more, none of them does. They
    // move to linksWithoutView_ in the sorted order, which makeLinkViewsAt relies on to choose the
    // first and the last.
    if (plain > linkViewsPerPage) {
      linksWithoutView_.reserve(plain);
      // The predicate also collects what it removes, which works because std::erase_if calls it
      // exactly once for each element.
      std::erase_if(annotations, [this](const std::shared_ptr<LMAnnotation> &a) {
        if (!a || !plainLink(*a)) return false;
        linksWithoutView_.push_back(a);
        return true;
      });
    }
    for (const std::shared_ptr<LMAnnotation> &a : annotations) {
      if (!a) continue;
      std::shared_ptr<LMAnnotationView> view = LMAnnotationView::create(a, player());
      // Asked again after each view made: a document that starts closing midway ends the load with
      // the views added so far.
      if (isClosing()) {
        endLoadQuietly();
        return;
      }
      if (a->isTextSelectionPath()) {
        // The scale is relative to the smallest zoom: at zoom 3 with a minimum of 1.5 the view
        // gets 2.
        if (std::shared_ptr<LMScrollView> s = scrollView()) view->setScale(s->zoomScale() / s->minimumZoomScale());
      }
      UIView::addSubview(view);
      made.push_back(view);
    }
  } catch (const std::exception &e) {
    // The load still ends, with the views made so far.
    plat::log::printf(plat::LogLevel::Error, "LMPageView: annotation views of page %d failed: %s", n, e.what());
  } catch (...) {
    plat::log::printf(plat::LogLevel::Error, "LMPageView: annotation views of page %d failed", n);
  }
  std::shared_ptr<LMDocument> d = document();
  // A second bracket, for the images; the first ended when the annotations came back. The finish
  // block holds the document itself, so it can close the bracket without the view.
  if (d) d->startLoading();
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  auto finish = [weak, d, n](std::vector<std::shared_ptr<LMAnnotationView>> views) {
    if (d) d->endLoading();
    if (std::shared_ptr<LMPageView> v = weak.lock()) v->imagesLoaded(std::move(views), n);
  };
  // With loads held, or with no worker queue, the images load here and the load is over before
  // this call returns.
  if (pageLoadsHeld || !plat::Dispatch::global(plat::Qos::High)) {
    for (auto &v : made) v->loadImage();
    finish(std::move(made));
    return;
  }
  plat::Dispatch::global(plat::Qos::High)->async([views = std::move(made), finish]() mutable {
    // Loads the images in parallel. The step relies on apply returning only when all are done: the
    // views are captured by reference and moved on to the main thread in the next statement.
    plat::Dispatch::apply(views.size(), [&views](std::size_t i) { views[i]->loadImage(); });
    plat::Dispatch::main()->async([views = std::move(views), finish]() mutable { finish(std::move(views)); });
  });
}

void LMPageView::imagesLoaded(std::vector<std::shared_ptr<LMAnnotationView>> views, int n) {
  if (isClosing() || !page_) {
    endLoadQuietly();
    return;
  }
  try {
    for (const auto &v : views) {
      std::shared_ptr<LMAnnotation> a = v->annotation();
      // The zoom may have changed while the image loaded, and scrollViewDidZoom is otherwise sent
      // only when a zoom happens, so a noZoom annotation is brought to the current zoom before it
      // is displayed.
      if (a && a->noZoom()) v->scrollViewDidZoom(scrollView().get());
      v->display();
    }
    finishLoad(n);
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "LMPageView: the end of the load of page %d failed: %s", n, e.what());
  } catch (...) {
    plat::log::printf(plat::LogLevel::Error, "LMPageView: the end of the load of page %d failed", n);
  }
  // Repeats what finishLoad does, for the case where an exception cut it short: with isIniting_
  // left set, the view could no longer be removed from its superview.
  isIniting_ = false;
}

void LMPageView::finishLoad(int n) {
  // Set first, because actionPageClose and actionPageOpen would otherwise see an unfinished load
  // and put their events back in reserve.
  isInit_ = true;
  // Replays the events that came before the annotation views existed. Close goes first, so a page
  // with both in reserve ends up open.
  if (reservePageCloseEvent_) actionPageClose();
  if (reservePageOpenEvent_) actionPageOpen();
  endRegistration();
  if (reserveChangedPage) {
    std::function<void(int)> once;
    // Taken out before it is called: a block that sets a new reserveChangedPage from inside then
    // neither replaces the function being run nor has its own choice wiped afterwards.
    once.swap(reserveChangedPage);
    once(n);
  }
  updateReservePresenter();
  if (std::shared_ptr<LMDocument> d = document()) {
    // isIniting_ is still set here, so a whenLoaded call made by an observer of this notification
    // queues its block, and that block runs with the others just below.
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kPageLoadComplate), page_);
  }
  // Cleared before the blocks run: a block may remove the view, which is refused during a load,
  // and a whenLoaded called from a block runs at once. The swap keeps the list being walked apart
  // from the member.
  isIniting_ = false;
  std::vector<std::function<void()>> blocks;
  blocks.swap(loadedBlocks);
  for (auto &b : blocks) b();
}

// Affects only loads that reach a hand-over to the workers from now on. Turning it off starts
// nothing: steps already queued wait for finishHeldLoads.
void LMPageView::setLoadsHeld(bool held) { pageLoadsHeld = held; }

void LMPageView::finishHeldLoads() {
  std::vector<HeldLoad> held;
  // The queue is emptied first, so a load begun while these run goes into a fresh list and waits
  // for the next call. Call it on the main thread, as each step goes on into mainStep here.
  held.swap(heldLoads());
  for (HeldLoad &h : held) runBackgroundStep(h.view, h.page, h.thumb.lock(), true);
}

void LMPageView::setReserveChangedPage(std::function<void(int)> block) {
  // Both flags are needed: within finishLoad isInit_ is already true while isIniting_ still is.
  // Only one block is kept, and a later one replaces it, unlike the list that whenLoaded fills.
  if (isInit_ && !isIniting_) {
    if (block) block(pageNo());
    return;
  }
  reserveChangedPage = std::move(block);
}

void LMPageView::whenLoaded(std::function<void()> block) {
  if (isInit_ && !isIniting_) {
    if (block) block();
    return;
  }
  loadedBlocks.push_back(std::move(block));
}

//----- annotation views

std::vector<std::shared_ptr<LMAnnotation>>
LMPageView::sortAnnotations(std::vector<std::shared_ptr<LMAnnotation>> annotations) {
  if (isClosing()) return {};
  std::vector<std::pair<int, std::shared_ptr<LMAnnotation>>> keyed;
  keyed.reserve(annotations.size());
  // std::move is only a cast here, so the annotation is still there when its level is read; it is
  // emptied when the pair is built. A null annotation sorts as level 0.
  for (auto &a : annotations) keyed.emplace_back(a ? a->layerLevel() : 0, std::move(a));
  // Highest level first, and so added first and lowest in the stack. Levels 1, 3, 3 become 3, 3,
  // 1, with the two of level 3 still in the page's order, which the stable sort guarantees.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
  std::vector<std::shared_ptr<LMAnnotation>> sorted;
  sorted.reserve(keyed.size());
  for (auto &k : keyed) sorted.push_back(std::move(k.second));
  return sorted;
}

// Back to front, as the subviews lie. The result is a separate list of owners, so a caller may add
// or remove subviews while walking it.
std::vector<std::shared_ptr<LMAnnotationView>> LMPageView::annotationViews() const {
  std::vector<std::shared_ptr<LMAnnotationView>> views;
  for (const auto &sub : subviews()) {
    if (auto v = std::dynamic_pointer_cast<LMAnnotationView>(sub)) views.push_back(v);
  }
  return views;
}

// Null also for a link that waits in linksWithoutView_.
std::shared_ptr<LMAnnotationView> LMPageView::viewOf(const std::shared_ptr<LMAnnotation> &a) const {
  for (const auto &v : annotationViews()) {
    if (v->annotation() == a) return v;
  }
  return nullptr;
}

// Pairs in the page's annotation order, not the stacking order of the views. The map spares a
// search through all the views for each annotation, as calling viewOf for each would need.
std::vector<LMPageView::AnnotationAndView> LMPageView::annotationsWithViews() const {
  std::vector<AnnotationAndView> found;
  if (!page_) return found;
  std::unordered_map<const LMAnnotation *, std::shared_ptr<LMAnnotationView>> views;
  for (std::shared_ptr<LMAnnotationView> &v : annotationViews()) {
    // The first view of an annotation answers, as viewOf does.
    if (const LMAnnotation *a = v->annotation().get()) views.emplace(a, std::move(v));
  }
  // Without views the page is not asked for its annotations at all.
  if (views.empty()) return found;
  for (const std::shared_ptr<LMAnnotation> &a : page_->getAnnotations()) {
    auto it = views.find(a.get());
    if (it != views.end()) found.emplace_back(a, it->second);
  }
  return found;
}

// Walks a finished list that owns its views and annotations, so a callback that adds or removes
// views does not disturb the loop.
template <class F> void LMPageView::forEachAnnotationView(F &&f) {
  for (const auto &[a, v] : annotationsWithViews()) f(*v, *a);
}

// Gives the links that loadAnnotationViews left without a view one just before a touch at p is
// resolved. Only the few that can answer the touch are made; the others stay in the list.
void LMPageView::makeLinkViewsAt(plat::Point p) {
  if (linksWithoutView_.empty() || isClosing()) return;
  const double h = LMAnnotationView::hitMaxDistanceIn(bounds().size, document(), *touchConfig());
  // A tap takes a view its point lies in before one the tolerance reaches,
  // the first in the page's order (the last, for a tap from outside): the
  // links under the point get views, else the first and last reached.
  std::vector<std::size_t> under, near;
  for (std::size_t i = 0; i < linksWithoutView_.size(); ++i) {
    plat::Rect r = linksWithoutView_[i]->getBounds();
    if (r.contains(p)) under.push_back(i);
    // Once a link under the point is found, those merely near it no longer count and need not be
    // measured.
    if (!under.empty()) continue;
    // The extent a view of it would answer: its frame, widened to h.
    if (r.size.width < h) {
      r.origin.x -= (h - r.size.width) / 2;
      r.size.width = h;
    }
    if (r.size.height < h) {
      r.origin.y -= (h - r.size.height) / 2;
      r.size.height = h;
    }
    if (r.contains(p)) near.push_back(i);
  }
  std::vector<std::size_t> chosen = under;
  if (chosen.empty() && !near.empty()) {
    chosen.push_back(near.front());
    if (near.size() > 1) chosen.push_back(near.back());
  }
  std::vector<std::shared_ptr<LMAnnotation>> reached;
  // Goes from the highest index down, because an erase shifts what lies behind it. With 2 and 5
  // chosen, 5 goes first and 2 still names the same link.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    reached.push_back(linksWithoutView_[*it]);
    linksWithoutView_.erase(linksWithoutView_.begin() + std::ptrdiff_t(*it));
  }
  // Restores the page's order, which the backward walk turned round, so that the views are added
  // in that order.
  std::reverse(reached.begin(), reached.end());
  for (const std::shared_ptr<LMAnnotation> &a : reached) {
    try {
      // The view enters the hierarchy within this call and only its image comes later, so the
      // touch that asked for it can already find it.
      addAnnotationView(LMAnnotationView::create(a, player()));
    } catch (const std::exception &e) {
      plat::log::printf(plat::LogLevel::Error, "LMPageView: the view of a link of page %d failed: %s", pageNo(),
                        e.what());
    }
  }
}

// Adds one view after the load, at the height its annotation's layer asks for, then loads its
// image on a worker. A background annotation instead has the tiles redrawn.
void LMPageView::addAnnotationView(const std::shared_ptr<LMAnnotationView> &v) {
  if (!plat::mainThreadCall() || isClosing() || !v) return;
  std::shared_ptr<LMAnnotation> a = v->annotation();
  if (!a) return;
  const std::vector<std::shared_ptr<plat::View>> copy = subviews();
  // Finds the topmost matching annotation view: subviews run back to front, so the last match
  // wins.
  auto lastOf = [&](auto &&match) -> plat::View * {
    plat::View *found = nullptr;
    for (const auto &sub : copy) {
      auto *av = dynamic_cast<LMAnnotationView *>(sub.get());
      if (av && av->annotation() && match(*av->annotation())) found = sub.get();
    }
    return found;
  };
  // The markup drawing surface stays above every annotation view.
  plat::View *markupMaker = nullptr;
  for (const auto &sub : copy) {
    if (dynamic_cast<LMMarkupTouchMakerView *>(sub.get())) markupMaker = sub.get();
  }
  std::shared_ptr<LMPageTiledView> tiles = contentsView();
  // A group view goes above the last group view, and a bottom or background one above the last
  // bottom view. When there is none yet, the place is directly above the tiles, below the other
  // annotation views.
  if (a->isGroupLayer() || a->isBottomLayer() || a->isBackgroundLayer()) {
    plat::View *above = a->isGroupLayer() ? lastOf([](LMAnnotation &x) { return x.isGroupLayer(); })
                                          : lastOf([](LMAnnotation &x) { return x.isBottomLayer(); });
    if (!above) above = tiles.get();
    if (above) {
      shimkit::insertSubviewAboveSubview(*this, v, above);
    } else {
      UIView::addSubview(v);
    }
  } else if (markupMaker) {
    shimkit::insertSubviewBelowSubview(*this, v, markupMaker);
  } else {
    UIView::addSubview(v);
  }
  if (a->isTextSelectionPath()) {
    if (std::shared_ptr<LMScrollView> s = scrollView()) {
      v->setScale(s->zoomScale() / s->minimumZoomScale() * plat::Screen::main().backingScale());
    }
  }
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  if (!a->isBackgroundLayer()) {
    std::shared_ptr<LMDocument> d = document();
    if (d) d->startLoading();
    plat::Dispatch::global(plat::Qos::High)->async([v, weak, d]() mutable {
      v->loadImage();
      // The view is moved, not copied, into the main step, so that the worker is left without a
      // reference and cannot be the one to destroy it.
      plat::Dispatch::main()->async([v = std::move(v), weak, d] {
        if (d) d->endLoading();
        std::shared_ptr<LMPageView> self = weak.lock();
        if (self && !self->isClosing() && self->page_) v->display();
      });
    });
    return;
  }
  // Drawn into the tiles: one redraw for a burst of additions.
  plat::Performer &performer = plat::Performer::shared();
  // Cancelling the pending call restarts the delay: additions at 0, 0.05 and 0.09 give one redraw,
  // at 0.19.
  performer.cancel(static_cast<const void *>(this), "redrawBackground", {});
  performer.perform(std::static_pointer_cast<LMPageView>(shared_from_this()), "redrawBackground", {}, 0.1, [weak] {
    if (auto self = weak.lock()) self->redrawBackground();
  });
}

// Raises a view only as far as its annotation's layer allows. A view without an annotation, or
// with one of the top layer, goes to the very front.
void LMPageView::bringSubviewToFront(const std::shared_ptr<plat::View> &v) {
  if (!plat::mainThreadCall() || isClosing() || !v || v->superview() != this) return;
  auto *av = dynamic_cast<LMAnnotationView *>(v.get());
  std::shared_ptr<LMAnnotation> a = av ? av->annotation() : nullptr;
  if (!a || a->isTopLayer()) {
    shimkit::bringSubviewToFront(*this, *v);
    return;
  }
  // Picks the annotations that must stay above v; the first subview that matches marks the height
  // v may rise to.
  std::function<bool(LMAnnotation &)> match;
  if (a->isSecondLayer()) {
    match = [](LMAnnotation &x) { return x.isTopLayer(); };
  } else if (a->isBottomLayer()) {
    match = [](LMAnnotation &x) { return !x.isBottomLayer() && !x.isGroupLayer(); };
  } else if (a->isGroupLayer()) {
    match = [](LMAnnotation &x) { return !x.isGroupLayer(); };
  } else if (a->isVideo()) {
    match = [](LMAnnotation &x) { return x.isTopLayer(); };
  } else {
    match = [](LMAnnotation &x) { return x.isSecondLayer() || x.isTopLayer(); };
  }
  const std::vector<std::shared_ptr<plat::View>> copy = subviews();
  // With no match the index stays at the end of the list, so v becomes the frontmost subview.
  long index = static_cast<long>(copy.size());
  for (std::size_t i = 0; i < copy.size(); ++i) {
    auto *other = dynamic_cast<LMAnnotationView *>(copy[i].get());
    if (other && other->annotation() && match(*other->annotation())) {
      index = static_cast<long>(i);
      break;
    }
  }
  // Held by a copy, since v may refer to the entry in the subview list that the removal erases,
  // and the view must outlive that moment.
  std::shared_ptr<plat::View> keep = v;
  keep->removeFromSuperview();
  // The index was counted with v still in the list, hence the minus one. With v at 2 and the first
  // match at 5, the match slides to 4 on removal and v goes in at 4, right beneath it. The max
  // keeps the place from falling below 2, so that v stays above the page's lowest subviews.
  shimkit::insertSubviewAtIndex(*this, keep, std::max(index, 3L) - 1);
}

// Makes the tile view once; later calls return at once. Called from startLoad and again from
// mainStep.
void LMPageView::createContentsView() {
  if (!plat::mainThreadCall() || isClosing() || contentsView()) return;
  auto tiles = LMPageTiledView::create(bounds());
  tiles->setPage(page_);
  tiles->setAutoresizingMask(255);
  tiles->setBackgroundColor(std::nullopt);
  if (std::shared_ptr<LMScrollView> s = scrollView()) tiles->tiledLayer().setTransformView(s);
  // Directly above the page image, or at the very bottom without one, so that highlights and
  // annotation views stay over the tiles whichever was added first.
  if (std::shared_ptr<LMPageThumbView> thumb = thumbView()) {
    shimkit::insertSubviewAboveSubview(*this, tiles, thumb.get());
  } else {
    shimkit::insertSubviewAtIndex(*this, tiles, 0);
  }
  contentsView_ = tiles;
}

double LMPageView::screenScale() const {
  // A view still being loaded is not in the window yet; its scroll view is.
  plat::Window *w = window();
  if (std::shared_ptr<LMScrollView> s = scrollView(); !w && s) w = s->window();
  return w ? w->backingScale() : plat::Screen::main().backingScale();
}

// Asks for the tiles of the visible part ahead of the first frame, so that they are under way when
// the page appears. After the first frame the layer has a device scale and this does nothing.
void LMPageView::askShownTiles() {
  std::shared_ptr<LMPageTiledView> tiles = contentsView();
  std::shared_ptr<LMScrollView> s = scrollView();
  // Outside a window no frame shows the page.
  if (!plat::mainThreadCall() || isClosing() || !tiles || !s || !window()) return;
  LMTiledLayer &layer = tiles->tiledLayer();
  if (layer.lastDeviceScale() > 0) return; // the frames ask for their tiles
  const plat::AffineTransform m = tiles->transformToView(nullptr);
  // Device pixels per point of the tile view. The column lengths of the matrix give the scale
  // whatever the rotation, and the larger axis counts: zoom 1.5 on a screen of scale 2 gives 3.
  const double scale = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d)) * screenScale();
  const plat::Rect shown = s->convertRectToView(s->bounds(), tiles.get()).intersection(tiles->bounds());
  // Written as !(scale > 0) so that NaN is turned away along with zero and negative values.
  if (shown.isEmpty() || !(scale > 0) || !std::isfinite(scale)) return;
  // A heavy page that waits to be seen is drawn by several workers at once:
  // at the level shown, in a grid of heavyPageGrid tiles a side.
  if (layer.cachedTileCount() == 0 && layer.requestedTileCount() == 0 && page_ && page_->isHeavy()) {
    const int level = layer.levelForScale(scale);
    const plat::Size b = tiles->bounds().size;
    // The page's longer side in pixels at that level, divided by the grid and rounded up: 1000
    // points at level 1 are 2000 pixels, so a grid of 4, say, would give tiles of 500. Below
    // minHeavyTileSide the layer keeps its usual tiles. The size is chosen only while no tile is
    // cached or requested.
    const double side = std::ceil(std::max(b.width, b.height) * std::ldexp(1.0, level) / heavyPageGrid);
    if (side >= minHeavyTileSide) layer.setCoarseTileSize({side, side}, level);
  }
  layer.drawBeforeShown(shown, scale);
}

void LMPageView::setTransformView(const std::shared_ptr<plat::View> &view) {
  if (isClosing()) return;
  for (const auto &sub : subviews()) {
    if (auto tiles = std::dynamic_pointer_cast<LMPageTiledView>(sub)) {
      // Stays null when the view is neither a scroll view nor a zoom container; the tile layer
      // then gets no transform view.
      std::shared_ptr<UIScrollView> zooming = std::dynamic_pointer_cast<UIScrollView>(view);
      // The zoom container shows its scroll view's zoom.
      if (auto container = std::dynamic_pointer_cast<LMContainView>(view)) zooming = container->scrollView();
      tiles->tiledLayer().setTransformView(zooming);
      break;
    }
  }
  std::shared_ptr<LMDocument> d = document();
  std::shared_ptr<LMPageConfig> config = d ? d->getPageConfig() : nullptr;
  if (!config || !config->userDrawer()) return;
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  // Runs on a later turn of the main loop, when the view may be gone or its document closing, so
  // runUserDrawer looks everything up again.
  plat::Dispatch::main()->async([weak] {
    if (auto self = weak.lock()) self->runUserDrawer();
  });
}

void LMPageView::runUserDrawer() {
  if (isClosing()) return;
  std::shared_ptr<LMDocument> d = document();
  std::shared_ptr<LMPageConfig> config = d ? d->getPageConfig() : nullptr;
  std::shared_ptr<LMUserDrawer> drawer = config ? config->userDrawer() : nullptr;
  // A drawer that gives no answer for this page counts as declining it.
  if (!drawer || !drawer->willDrawPageNo(pageNo()).value_or(false)) return;
  std::shared_ptr<LMTouchCoordination> record = touchRecord();
  record->setFrameInnerView(frame());
  std::shared_ptr<LMScrollView> s = scrollView();
  // The zoom is passed relative to the smallest one, and as 1 when there is no scroll view.
  drawer->draw(record, s ? s->zoomScale() / s->minimumZoomScale() : 1.0);
}

std::shared_ptr<LMTouchCoordination> LMPageView::touchRecord() {
  std::shared_ptr<LMScrollView> s = scrollView();
  plat::View *display = s ? s->superview() : nullptr;
  std::shared_ptr<plat::View> self = shared_from_this();
  // The scroll view's superview is at hand only as a raw pointer, so an owner is obtained from it
  // here; it is null without a scroll view. The page view fills two of the record's places.
  return std::make_shared<LMTouchCoordination>(page_, display ? display->weak_from_this().lock() : nullptr, self, self,
                                               s);
}

void LMPageView::scrollViewDidZoom(LMScrollView *scroll) {
  for (const auto &v : annotationViews()) v->scrollViewDidZoom(scroll);
}

void LMPageView::scrollViewDidEndZooming() {
  // scrollViewDidZoom reaches only the annotation views; the tiles and the page image catch up
  // here, when the zoom has come to rest.
  if (std::shared_ptr<LMPageTiledView> tiles = contentsView()) tiles->zoomDidSettle();
  std::shared_ptr<LMScrollView> s = scrollView();
  std::shared_ptr<LMPageThumbView> thumb = thumbView();
  if (s && thumb) thumb->setShownScale(s->zoomScale(), screenScale());
}

//----- page events

void LMPageView::actionPageVisible(const plat::Rect &area) {
  // Only raises the flag: an area that misses the page changes nothing here, and lowering it is
  // left to actionPageInVisible and to leaving. The frame and the area are both in the superview's
  // coordinates.
  if (frame().intersects(area)) visible = true;
  // Before the load ends the event is dropped for the annotation views, not kept in reserve as
  // page open and close are.
  if (isClosing() || !isInit_ || !page_ || !page_->isLoadAnnotations().value_or(true)) return;
  const plat::Rect mine = superview() ? convertRectFromView(area, superview()) : area;
  forEachAnnotationView([&](LMAnnotationView &v, LMAnnotation &) { v.actionPageVisible(mine); });
}

void LMPageView::actionPageInVisible(const plat::Rect &area) {
  // A page that the area still touches stays visible, even though its annotation views below are
  // told of the change.
  if (!frame().intersects(area)) visible = false;
  if (isClosing() || !isInit_ || !page_ || !page_->isLoadAnnotations().value_or(true)) return;
  const plat::Rect mine = superview() ? convertRectFromView(area, superview()) : area;
  forEachAnnotationView([&](LMAnnotationView &v, LMAnnotation &) { v.actionPageInVisible(mine); });
}

void LMPageView::sendPageEvent(bool open) {
  // Annotations that name the page event go first.
  for (bool named : {true, false}) {
    // Each pass builds its list anew, so a view removed by an action of the first pass gets
    // nothing in the second.
    forEachAnnotationView([&](LMAnnotationView &v, LMAnnotation &a) {
      const bool names = open ? a.hasNamedActionPageOpen() : a.hasNamedActionPageClose();
      if (names != named) return;
      open ? v.actionPageOpen() : v.actionPageClose();
    });
  }
}

void LMPageView::actionPageOpen() {
  if (isClosing()) return;
  ++opens;
  if (isInit_ && page_ && page_->isLoadAnnotations().value_or(true)) {
    sendPageEvent(true);
  } else {
    // Kept until finishLoad replays it; several opens before then collapse into one. The counter
    // has counted each of them.
    reservePageOpenEvent_ = true;
  }
}

void LMPageView::actionPageClose() {
  if (isClosing()) return;
  ++closes;
  if (isInit_ && page_ && page_->isLoadAnnotations().value_or(true)) {
    // The selection goes first, so that annotation views hear of the close with nothing selected
    // any more.
    deselect();
    sendPageEvent(false);
  } else {
    reservePageCloseEvent_ = true;
  }
}

// Like the other state methods below, reaches only annotations that have a view; a link still in
// linksWithoutView_ is passed over.
void LMPageView::initialState() {
  forEachAnnotationView([](LMAnnotationView &v, LMAnnotation &) { v.initialState(); });
}
void LMPageView::openState() {
  forEachAnnotationView([](LMAnnotationView &v, LMAnnotation &) { v.openState(); });
}
void LMPageView::initialStateTap() {
  forEachAnnotationView([](LMAnnotationView &v, LMAnnotation &) { v.initialStateTap(); });
}
void LMPageView::openStateTap() {
  forEachAnnotationView([](LMAnnotationView &v, LMAnnotation &) { v.openStateTap(); });
}
void LMPageView::initialStateQuiz() {
  forEachAnnotationView([](LMAnnotationView &v, LMAnnotation &) { v.initialStateQuiz(); });
}
void LMPageView::openStateQuiz() {
  forEachAnnotationView([](LMAnnotationView &v, LMAnnotation &) { v.openStateQuiz(); });
}

//----- drawing

void LMPageView::needDisplay() {
  // Redraws everything the page consists of: annotation views, page image and tiles.
  // redrawBackground is the cheaper choice when only what is drawn into the tiles has changed.
  if (isClosing()) return;
  redraw();
  if (std::shared_ptr<LMPageThumbView> thumb = thumbView()) thumb->needDisplay();
  if (std::shared_ptr<LMPageTiledView> tiles = contentsView()) tiles->needDisplay();
}

void LMPageView::redraw() {
  if (isClosing()) return;
  for (const auto &v : annotationViews()) v->redraw();
}

void LMPageView::redrawOnlyNeedObject() {
  ++redrawsOnlyNeedObject;
  if (isClosing()) return;
  std::shared_ptr<LMDocument> d = document();
  if (!d) return;
  d->startLoading();
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  // The block owns the document but not the view: the document counts as loading for the whole
  // delay, and endLoading follows even if the view has gone by then.
  plat::MainLoop::main().postAfter(0.3, [weak, d] {
    if (auto self = weak.lock()) {
      for (const auto &v : self->annotationViews()) {
        std::shared_ptr<LMAnnotation> a = v->annotation();
        if (a && a->isTextSelectionPath()) v->redraw();
      }
    }
    d->endLoading();
  });
}

void LMPageView::checkNeedDispaly() {
  if (isClosing()) return;
  if (std::shared_ptr<LMPageTiledView> tiles = contentsView()) tiles->checkNeedDispaly();
}

void LMPageView::redrawBackground() {
  if (isClosing()) return;
  ++backgroundRedraws;
  if (std::shared_ptr<LMPageTiledView> tiles = contentsView()) tiles->setNeedsDisplayInRect(bounds());
}

void LMPageView::setNeedsDisplayTileInRect(const plat::Rect &r) {
  if (std::shared_ptr<LMPageTiledView> tiles = contentsView()) tiles->setNeedsDisplayInRect(r);
}

void LMPageView::loadThumb() {
  // Contents already there, or a request still running, make a second call do nothing.
  if (isClosing() || layer()->contents() || imaging() || !page_) return;
  setImaging(true);
  std::shared_ptr<LMDocument> d = document();
  if (d) d->startLoading();
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  // The worker owns the page, because clearMemory may reset page_ on the main thread while the
  // image is being drawn.
  std::shared_ptr<LMPage> p = page_;
  const plat::Rect b = bounds();
  plat::Dispatch::global(plat::Qos::High)->async([weak, p, d, b] {
    std::shared_ptr<LMImage> image = p->getPageImageWithBounds(b);
    plat::ImageRef copy = image ? image->copyImage() : nullptr;
    plat::Dispatch::main()->async([weak, p, d, copy] {
      if (d) d->endLoading();
      std::shared_ptr<LMPageView> self = weak.lock();
      if (!self || self->isClosing()) return;
      // An image drawn while the page reports its rendering as not valid is discarded. The layer's
      // contents then stay empty and the imaging flag is cleared, so a later call tries again.
      if (copy && p->isValiedRanderingPage().value_or(true)) self->layer()->setContents(copy);
      self->setImaging(false);
    });
  });
}

void LMPageView::showTiles() {
  for (const auto &sub : subviews()) {
    if (std::dynamic_pointer_cast<LMPageTiledView>(sub)) sub->setHidden(false);
  }
}

bool LMPageView::isShowInDisplayBounds() {
  if (isClosing()) return false;
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!s) return false;
  std::shared_ptr<LMPageConfig> config = s->pageConfig();
  // With paging on, the page counts as shown without being measured.
  if (config && config->pagingEnabled()) return true;
  const plat::Rect mine = convertRectToView(bounds(), s.get());
  const plat::Rect shown = s->bounds();
  // True only when the whole page lies inside the visible area: a page 100 wide of which 80 show
  // intersects to 80, which differs from 100, and the answer is false. An empty page never counts
  // as shown.
  return shown.intersection(mine) == mine.standardized() && !mine.isEmpty();
}

//----- highlights

void LMPageView::showHighlight(const std::shared_ptr<LMTextSelection> &selection) {
  if (!plat::mainThreadCall() || isClosing() || !selection) return;
  const std::vector<std::shared_ptr<plat::View>> copy = subviews();
  for (const auto &sub : copy) {
    auto *shown = dynamic_cast<LMTextSelectionView *>(sub.get());
    // A selection has at most one highlight view here, so showing it again changes nothing.
    if (shown && shown->selection() == selection) return;
  }
  auto view = LMTextSelectionView::create(selection, player());
  // Above the page's tiles, below every annotation view.
  plat::View *below = contentsView().get();
  if (!below) below = thumbView().get();
  if (below) {
    // Goes in directly above the tiles, hence beneath the highlights already shown.
    shimkit::insertSubviewAboveSubview(*this, view, below);
  } else {
    shimkit::insertSubviewAtIndex(*this, view, 0);
  }
}

void LMPageView::showHighlightSearchedText() {
  if (isClosing() || !page_) return;
  const std::vector<std::shared_ptr<LMTextSelection>> hits = page_->getSearchedTextSelections();
  for (const auto &hit : hits) showHighlight(hit);
}

void LMPageView::hideHighlightSearchedText() {
  if (isClosing()) return;
  const std::vector<std::shared_ptr<plat::View>> copy = subviews();
  for (const auto &sub : copy) {
    auto *shown = dynamic_cast<LMTextSelectionView *>(sub.get());
    std::shared_ptr<LMTextSelection> s = shown ? shown->selection() : nullptr;
    // Search hits are told by their non-empty search text; other highlights stay. clearHighlight
    // makes the opposite choice.
    if (s && !s->search().empty()) sub->removeFromSuperview();
  }
}

void LMPageView::hideHighlight(const std::shared_ptr<LMTextSelection> &selection) {
  if (isClosing() || !selection) return;
  const std::vector<std::shared_ptr<plat::View>> copy = subviews();
  for (const auto &sub : copy) {
    bool isView = false;
    if (shownSelection(sub, &isView) != selection || !isView) continue;
    selection->setView(nullptr);
    sub->removeFromSuperview();
  }
}

void LMPageView::clearHighlight() {
  if (isClosing()) return;
  const std::vector<std::shared_ptr<plat::View>> copy = subviews();
  for (const auto &sub : copy) {
    bool isView = false;
    std::shared_ptr<LMTextSelection> s = shownSelection(sub, &isView);
    // Search hits stay, while a selection view that has lost its selection goes with the others.
    if (!isView || (s && !s->search().empty())) continue;
    if (s) s->setView(nullptr);
    sub->removeFromSuperview();
  }
}

std::optional<std::vector<plat::Point>>
LMPageView::findCaretForHighlightWithZoom(const std::shared_ptr<LMTextSelection> &s, float zoom) {
  std::shared_ptr<LMPage> p = page_;
  // No value means the page is gone, which a caller can tell from an empty list of points.
  if (!p) return std::nullopt;
  return p->findCaretForHighlightWithZoom(s, zoom);
}

//----- selection

void LMPageView::observeSelection() {
  std::shared_ptr<LMDocument> d = doc.lock();
  if (!d) return;
  // The notification center holds these blocks, so a strong reference in them would keep the view
  // alive for as long as it is observing. The names come from the document, which keeps the
  // selections of different documents apart.
  std::weak_ptr<LMPageView> weak = std::static_pointer_cast<LMPageView>(shared_from_this());
  plat::NotificationCenter &center = plat::NotificationCenter::defaultCenter();
  selectedObservation =
      center.addObserver(d->postName(lmnote::kSelectedView), nullptr, [weak](const plat::Notification &n) {
        if (auto self = weak.lock()) self->SelectedView(n);
      });
  deselectedObservation =
      center.addObserver(d->postName(lmnote::kDeselectedView), nullptr, [weak](const plat::Notification &n) {
        if (auto self = weak.lock()) self->DeselectedView(n);
      });
}

void LMPageView::deselect() {
  if (isClosing()) return;
  if (std::shared_ptr<LMPageTextOverlay> overlay = textTouchMakerView()) overlay->deselect();
  textTouchMakerView_.reset();
  textOverlayHeld.reset();
  // Forgotten first: its deselection may post again.
  if (std::shared_ptr<LMAnnotationView> v = std::move(selectedView_)) v->deselect();
  hitedSelectedView_ = false;
}

void LMPageView::SelectedView(const plat::Notification &n) {
  if (!plat::mainThreadCall() || isClosing()) return;
  // The object is the view as a plat::View; anything else is no annotation view.
  auto view = std::dynamic_pointer_cast<LMAnnotationView>(std::static_pointer_cast<plat::View>(n.object));
  if (view && view == selectedView_) return;
  // When the object is no annotation view, the old selection is still undone and none is
  // remembered in its place.
  if (selectedView_ && selectedView_->isSelected()) selectedView_->deselect();
  selectedView_ = view;
}

void LMPageView::DeselectedView(const plat::Notification &n) {
  if (!plat::mainThreadCall() || isClosing()) return;
  auto object = std::static_pointer_cast<plat::View>(n.object);
  if (auto overlay = std::dynamic_pointer_cast<LMTextTouchMakerView>(object)) {
    std::shared_ptr<LMPageView> shown = overlay->pageView();
    // Every page view of the document gets this notification; the page number picks the one whose
    // text overlay was deselected.
    if (!shown || shown->pageNo() != pageNo()) return;
    deselect();
    std::shared_ptr<LMTouchCoordination> record = touchRecord();
    record->setType(LMTouchCoordinationTypeCaretDeselect);
    if (std::shared_ptr<LMDocument> d = document())
      plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kDeselectOneTap), record);
    return;
  }
  auto view = std::dynamic_pointer_cast<LMAnnotationView>(object);
  if (!view || view != selectedView_) return;
  // Every page view names the selected view; only the one showing it
  // reports, so the host hears of one deselection once, on its page.
  const bool shown = view->superview() == this;
  deselect();
  if (!shown) return;
  std::shared_ptr<LMTouchCoordination> record = touchRecord();
  record->setType(LMTouchCoordinationTypeDeselect);
  if (std::shared_ptr<LMDocument> d = document())
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kDeselectOneTap), record);
}

//----- images

plat::ImageRef LMPageView::snapshot() {
  if (!plat::mainThreadCall() || isClosing()) return nullptr;
  const plat::Rect b = bounds();
  std::shared_ptr<LMPageTiledView> tiles = contentsView();
  std::shared_ptr<LMPageThumbView> thumb = thumbView();
  // Not opaque, so uncovered parts stay transparent; a scale of 0 means the screen's own scale, as
  // in UIKit.
  UIGraphicsBeginImageContextWithOptions(b.size, false, 0);
  plat::ImageRef image;
  if (plat::GraphicsContext *ctx = UIGraphicsGetCurrentContext()) {
    ctx->translate(-b.origin.x, -b.origin.y);
    if (tiles && page_) {
      // The page itself at the image's resolution, not the tiles drawn so
      // far nor the low-resolution image under them.
      const double scale = plat::Screen::main().backingScale();
      std::shared_ptr<LMDocument> d = document();
      if (d) d->startLoading();
      ctx->saveGState();
      // The last argument is the page's rectangle in pixels: 100 by 200 points at scale 2 become
      // 200 by 400.
      page_->drawInContextBoundsTransformBounds(*ctx, b, plat::AffineTransform::scaling(scale, scale).applyToRect(b));
      ctx->restoreGState();
      if (d) d->endLoading();
    }
    const std::vector<std::shared_ptr<plat::View>> copy = subviews();
    for (const auto &sub : copy) {
      // With the page drawn directly, the tiles and the image under them would only cover it
      // again. Without a tile view the page image is drawn like any other subview.
      if (sub->isHidden() || (tiles && (sub == tiles || sub == thumb))) continue;
      // The subview's layer placed as its superlayer places it.
      const plat::Layer &l = *sub->layer();
      const plat::Rect lb = l.bounds();
      ctx->saveGState();
      // Moves to the layer's position, applies its transform about that point, then steps back to
      // the bounds' corner: a layer 100 wide with its anchor at 0.5 steps back by 50.
      ctx->translate(l.position().x, l.position().y);
      ctx->concatCTM(l.transform());
      ctx->translate(-lb.origin.x - l.anchorPoint().x * lb.size.width,
                     -lb.origin.y - l.anchorPoint().y * lb.size.height);
      plat::Compositor::renderInContext(*sub->layer(), *ctx);
      ctx->restoreGState();
    }
    image = UIGraphicsGetImageFromCurrentImageContext();
  }
  // Called even when no context was obtained, since it answers the begin call above.
  UIGraphicsEndImageContext();
  return image;
}

//----- leaving

void LMPageView::removeFromSuperview() {
  // Refused during the load, whose later steps still add subviews; finishLoad and endLoadQuietly
  // lift the bar.
  if (!plat::mainThreadCall() || !superview() || isIniting_) return;
  UIView::removeFromSuperview();
  // The close goes out before clearMemory drops the page, because isClosing() is true from then on
  // and most methods here then return at once.
  close();
  clearMemory();
  unmaskThisObject();
}

void LMPageView::close() {
  visible = false;
  lmview::sendClose(*this);
}

void LMPageView::clearMemory() {
  visible = false;
  // A second call finds no page and returns. Once the page is dropped, a step of the load that is
  // still on its way ends it through endLoadQuietly.
  if (!page_) return;
  page_->clearMemory();
  page_.reset();
  linksWithoutView_.clear();
  lmview::sendClearMemory(*this);
}
