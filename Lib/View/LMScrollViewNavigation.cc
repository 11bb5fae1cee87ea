// Navigation of the scroll view: goto, next and previous spread, the
// keyboard shift, jumps that keep the presenter on an object and the
// page turn's start and end.
#include <cmath>
#include <memory>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/MainLoop.h"

namespace {

// Moves between spreads by a jump to a page number, by a step to the neighbouring spread, or by a
// jump that takes the current object along. A goto becomes a step when the page lies on a visible
// neighbour; otherwise it adjusts the zoom and places the spread directly. Both routes set
// focusPageNo_, wait by polling while the spread is not initialised, then lay out and report a
// code. Gotos and steps arriving off the main thread are posted to it with a weak reference, and
// both are refused while inputKeyboard_ is set.
void navigationReport(const LMScrollView::Completion &c, int code) {
  if (c) c(code);
}

// The poll interval of a wait for a spread to load.
constexpr double loadPollSeconds = 0.1;

// Zooming and scrolling stop while an input view sits above the keyboard.
void keyboardZoomScroll(LMScrollView &view, bool enabled) {
  view.setDisableZoom(!enabled);
  view.setScrollEnabled(enabled);
}

} // namespace

// Gathers every kind of movement into one test. step() refuses with navigationMoving while it
// holds, and setContentOffsetCurrentPageGroupViewNoIng() keeps retrying until it clears.
bool LMScrollView::ing() const {
  return offsetAnimating_ || isZooming() || isZoomBouncing() || isDragging() || isDecelerating() || animating();
}

void LMScrollView::gotoPage(int pageNo, Completion completion) {
  if (isClosing()) return;
  if (!plat::onMainThread()) {
    std::weak_ptr<LMScrollView> weak = self();
    plat::MainLoop::main().post([weak, pageNo, completion] {
      if (auto s = weak.lock()) s->gotoPage(pageNo, completion);
    });
    return;
  }
  startCurrentPagesView_ = nullptr;
  std::shared_ptr<LMPageGroupView> next = getPageGroupView(getNextPageNo());
  std::shared_ptr<LMPageGroupView> prev = getPageGroupView(getPrevPageNo());
  // A hidden neighbour does not count, as it is not laid out for a step. This route focuses the
  // spread's near page: from spread 2-3, a goto to 5 on spread 4-5 steps to page 4, while the
  // direct route would focus 5.
  if (next && !next->isHidden() && next->isInPage(pageNo)) {
    nextPage(completion, true);
  } else if (prev && !prev->isHidden() && prev->isInPage(pageNo)) {
    prevPage(completion, true);
  } else {
    gotoPageDirect(pageNo, completion);
  }
}

void LMScrollView::gotoPageDirect(int pageNo, Completion completion) {
  if (!plat::onMainThread()) {
    std::weak_ptr<LMScrollView> weak = self();
    plat::MainLoop::main().post([weak, pageNo, completion] {
      if (auto s = weak.lock()) s->gotoPageDirect(pageNo, completion);
    });
    return;
  }
  // A closing view is hidden and the completion is not called, so a caller cannot count on an
  // answer during closing.
  if (isClosing()) {
    setHidden(true);
    return;
  }
  if (inputKeyboard_) return navigationReport(completion, navigationKeyboard);
  if (isInvaliedPage(pageNo)) return navigationReport(completion, navigationInvalidPage);
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  // Both conditions are needed: with spread 4-5 shown and page 4 in focus, a goto to page 5 still
  // goes through and moves the focus.
  if (cur && cur->isInPage(pageNo) && focusPageNo_ == pageNo)
    return navigationReport(completion, navigationAlreadyThere);

  // The zoom first, so that the spread is placed at the zoom it shows with.
  if (std::optional<double> fit = getScaleThatFits(getPageGroupBounds(pageNo))) {
    if (paging()) {
      // Read before the minimum is replaced, because whether the reader has zoomed in is judged
      // against the minimum that applied until now. With minimum and zoom at 1.0 and a fit of 0.8,
      // the zoom follows to 0.8; measured against the new 0.8 it would stand a quarter above the
      // minimum.
      const double oldMinimum = minimumZoomScale();
      setMinimumZoomScale(*fit);
      // A zoom the reader chose (beyond the tolerance over the minimum) is kept.
      if (zoomScale() != *fit && LMScrollZoomState::notZoomedIn(zoomScale(), oldMinimum)) {
        layouting = true;
        setZoomScale(*fit, false);
        layouting = false;
        layoutContentSize();
      }
    } else if (minimumZoomScale() > *fit) {
      // Without paging the spreads share one minimum, so it only goes down here: from 0.8 a fit of
      // 0.6 lowers it, while a fit of 0.9 leaves it.
      setMinimumZoomScale(*fit);
    }
  }
  focusPageNo_ = 0; // the placement below decides afresh
  // The overload with one argument does the placing and returns a code. When it refuses the page,
  // focusPageNo_ stays 0.
  if (gotoPage(pageNo) == navigationInvalidPage) return navigationReport(completion, navigationInvalidPage);
  focusPageNo_ = pageNo;
  std::shared_ptr<LMPageGroupView> g = getPageGroupView(pageNo);
  // Page views kept over a reload that the spreads since have not taken
  // back are let go once a goto has placed its spread.
  if (!completion) {
    layoutSubviews();
    restorePages();
    return;
  }
  if (!g || g->isInit()) {
    layoutSubviews();
    restorePages();
    return navigationReport(completion, navigationDone);
  }
  // Held weakly so that waiting does not keep the view alive. If the view goes first, the
  // completion is dropped.
  std::weak_ptr<LMScrollView> weak = self();
  waitForGroup(g, [weak, completion] {
    if (auto s = weak.lock()) {
      s->layoutSubviews();
      s->restorePages();
      navigationReport(completion, navigationDone);
    }
  });
}

// Polls until the group is initialised, then runs done once. If the view or group is gone, or the
// view or document is closing, done is dropped instead. doc_ must be set on entry, and both ways
// out balance startLoading with endLoading.
void LMScrollView::waitForGroup(const std::shared_ptr<LMPageGroupView> &group, std::function<void()> done) {
  std::shared_ptr<LMDocument> d = doc_;
  d->startLoading();
  std::weak_ptr<LMScrollView> weak = self();
  std::weak_ptr<LMPageGroupView> weakGroup = group;
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [weak, weakGroup, d, done = std::move(done), poll]() {
    std::shared_ptr<LMScrollView> s = weak.lock();
    std::shared_ptr<LMPageGroupView> g = weakGroup.lock();
    if (!s || s->isClosing() || d->closing() || !g) {
      d->endLoading();
      *poll = nullptr; // breaks the cycle
      return;
    }
    if (!g->isInit()) {
      plat::MainLoop::main().postAfter(loadPollSeconds, [poll] {
        if (*poll) (*poll)();
      });
      return;
    }
    // Runs before endLoading, so the document still counts as loading during the final layout and
    // the completion.
    done();
    d->endLoading();
    *poll = nullptr;
  };
  // The first look also waits one interval, so done never runs inside the caller. A spread ready
  // after 0.35 s is noticed at about 0.4 s.
  plat::MainLoop::main().postAfter(loadPollSeconds, [poll] {
    if (*poll) (*poll)();
  });
}

// The animated flag has no effect here or in prevPage; both hand over to step().
void LMScrollView::nextPage(Completion completion, bool animated) { (void)animated, step(true, std::move(completion)); }

void LMScrollView::prevPage(Completion completion, bool animated) {
  (void)animated, step(false, std::move(completion));
}

void LMScrollView::step(bool forward, Completion completion) {
  if (isClosing()) return;
  if (!plat::onMainThread()) {
    std::weak_ptr<LMScrollView> weak = self();
    plat::MainLoop::main().post([weak, forward, completion] {
      if (auto s = weak.lock()) s->step(forward, completion);
    });
    return;
  }
  if (ing()) return navigationReport(completion, navigationMoving);
  if (inputKeyboard_) return navigationReport(completion, navigationKeyboard);
  startCurrentPagesView_ = nullptr;
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  if (!cur) cur = lastCurrentPageViw_;
  // Counts from the outer page of the current spread: from spread 4-5 forward gives 6 and backward
  // gives 3. Without a spread the target is 0, which ends as navigationInvalidPage.
  const int target = cur ? (forward ? cur->maxPageNo() + 1 : cur->minPageNo() - 1) : 0;
  std::shared_ptr<LMPage> page = target > 0 && doc_ ? doc_->page(target) : nullptr;
  if (!page) return navigationReport(completion, navigationInvalidPage);
  const int targetNo = page->pageNo();
  std::shared_ptr<LMPageGroupView> g = getPageGroupView(targetNo);
  if (!g || g->isHidden()) {
    // The target may not have been laid out yet, so one layout pass gets the chance to create or
    // show it before the lookup is repeated.
    layoutSubviews();
    g = getPageGroupView(targetNo);
  }
  if (!g || g->isHidden()) return navigationReport(completion, navigationAlreadyThere);

  const double z = zoomScale(), mn = minimumZoomScale();
  std::optional<double> fit = getScaleThatFits(g->bounds());
  if (paging()) {
    // The fit zoom of a spread of another size follows 0.3 s later.
    if (LMScrollZoomState::notZoomedIn(z, mn) && fit && LMScrollZoomState::fitMoved(*fit, mn)) {
      reserveZoomForCurrentPageView_ = g;
      reserveZoomToBeforeCancel();
    }
  } else if (fit && mn > *fit) {
    setMinimumZoomScale(*fit);
  }
  focusPageNo_ = targetNo;
  setContentOffsetPageGroupView(g);
  if (g->isInit()) {
    layoutSubviews();
    return navigationReport(completion, navigationDone);
  }
  std::weak_ptr<LMScrollView> weak = self();
  waitForGroup(g, [weak, completion, forward] {
    if (auto s = weak.lock()) {
      // Only the way back asks for the reserved zoom again after loading, and it does so before
      // the layout.
      if (!forward) s->reserveZoomToBeforeCancel();
      s->layoutSubviews();
      navigationReport(completion, navigationDone);
    }
  });
}

// Centres the view in the height left above the keyboard. With 800 by 600 visible and a keyboard
// of 200, a 100 by 40 view at (300, 500) gives x = 300 - 350 = -50 and y = 500 - 180 = 320.
void LMScrollView::setContentOffsetWithFocusView(const plat::View *view, plat::Size keyboard) {
  if (!plat::mainThreadCall()) return;
  const plat::Rect r = view ? view->convertRectToView(view->bounds(), this) : plat::Rect{};
  const plat::Rect v = contentsBounds();
  const double h = v.size.height - keyboard.height;
  const plat::Point o{r.origin.x - (v.size.width - r.size.width) * 0.5, r.origin.y - (h - r.size.height) * 0.5};
  // Saved only on the first call, so moving from one input view to another keeps the offset from
  // before the keyboard came up.
  if (!inputKeyboard_) lastOffset = contentOffset();
  inputKeyboard_ = true;
  const plat::Rect candidate{o.x, o.y, v.size.width, v.size.height};
  // Moves only if the view reaches below the uncovered height and fits wholly in the candidate
  // rectangle. A view wider than the visible area therefore stays where it is.
  if (r.maxY() > h && candidate.intersection(r) == r.standardized()) setContentOffset(o, false);
  keyboardZoomScroll(*this, false);
}

// Does nothing unless a shift is in force, so a repeated call cannot bring back an old offset.
void LMScrollView::restoreContentOffsetWithFocusView() {
  if (!plat::mainThreadCall() || !inputKeyboard_) return;
  inputKeyboard_ = false;
  // While annotations are inserted by touch, zoom and scroll stay off.
  if (!doc_ || !doc_->annotationInserting()) keyboardZoomScroll(*this, true);
  setContentOffset(lastOffset, false);
}

std::shared_ptr<LMAnnotationView> LMScrollView::addAnnotationView(const std::shared_ptr<LMAnnotation> &annotation) {
  if (!plat::mainThreadCall() || !annotation) return nullptr;
  std::shared_ptr<LMPage> page = annotation->page();
  std::shared_ptr<LMPageGroupView> g = page ? getPageGroupView(page->pageNo()) : nullptr;
  std::shared_ptr<LMPageView> pv = g ? g->getPageView(page->pageNo()) : nullptr;
  // The annotation view needs its page view as parent; when that page has none at present, nothing
  // is created.
  if (!pv) return nullptr;
  std::shared_ptr<LMAnnotationView> view = LMAnnotationView::create(annotation, player());
  pv->addAnnotationView(view);
  // It takes the current zoom at once.
  if (annotation->noZoom()) view->scrollViewDidZoom(this);
  return view;
}

//----- jumps keeping the presenter

bool LMScrollView::gotoPageObject(int pageNo, Completion c) {
  if (!plat::mainThreadCall() || isZooming() || isInvaliedPage(pageNo)) return false;
  // On the same page the spread is only brought back into place and the current object stays. The
  // completion is not called on this path.
  if (pageNo == currentPageNo()) {
    setContentOffsetPageGroupView(getPageGroupView(pageNo));
    return true;
  }
  if (std::shared_ptr<LMView> shown = currentObjectView()) {
    std::weak_ptr<LMScrollView> weak = self();
    // Held until the new page is announced: the old page's views may be let
    // go before the new page has loaded, and the follow-up runs only while
    // an object is current.
    additionalChangedPage_ = [weak, shown](int m) {
      std::shared_ptr<LMScrollView> s = weak.lock();
      if (!s) return;
      std::shared_ptr<LMPageView> v = s->getPageView(m);
      std::shared_ptr<LMView> object = v ? v->currentObject() : nullptr;
      if (!object) object = v;
      // The old object is looked up through currentObjectView(), so it has to be dehighlighted
      // before the next line replaces it.
      if (auto *old = dynamic_cast<LMViewPresenter *>(s->currentObjectView().get())) old->dehighlight();
      s->setCurrentObjectView(object);
      if (auto *now = dynamic_cast<LMViewPresenter *>(object.get())) now->preSelectObject();
    };
  }
  gotoPage(pageNo, std::move(c));
  return true;
}

void LMScrollView::beginFlipGotoPage() {
  if (!plat::mainThreadCall()) return;
  bakupLastCurrentPageViw_ = lastCurrentPageViw_;
  bakupSelectionObject_ = selectionObject_;
  fliping_ = true;
}

void LMScrollView::endFlipGotoPage() {
  if (!plat::mainThreadCall()) return;
  lastCurrentPageViw_ = bakupLastCurrentPageViw_;
  // The stored bounds must belong to the restored spread, not to one that became current during
  // the flip.
  if (lastCurrentPageViw_) lastPageGroupPageBounds = lastCurrentPageViw_->bounds();
  bakupLastCurrentPageViw_ = nullptr;
  fliping_ = false;
  layoutSubviews();
}
