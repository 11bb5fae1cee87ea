// The object presenter across pages: the scroll view's one current object,
// its steps forward and backward across pages and spreads, and the
// operations forwarded to the current object.
#include <cmath>
#include <memory>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/View/Annotation/LMSubtitleView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/LMView.h"
#include "platform/base/MainLoop.h"

namespace {

// Keeps one current object for the whole scroll view and moves it through a page's objects and on
// to other pages. Within a page presenterMove selects the next object at once. Across pages it
// either stores a follow-up in additionalChangedPage_ or reserves the step on the page's model,
// then calls nextPage or prevPage. presenterFollowPage uses up the stored follow-up when the page
// has changed, or chooses an object on the new page itself. Operations such as presenterPlay are
// passed to the current object and return false when it has no presenter.
plat::View *presenterViewOf(const std::shared_ptr<LMView> &v) { return dynamic_cast<plat::View *>(v.get()); }

// A static inside a function is built on first use, so the resolver can be set during start-up in
// whatever order. One resolver serves all scroll views.
LMScrollView::RootViewOf &rootViewOfResolver() {
  static LMScrollView::RootViewOf resolver;
  return resolver;
}

LMScrollView::PrecenterEscape &precenterEscapeHook() {
  static LMScrollView::PrecenterEscape escape;
  return escape;
}

// Reserves the step on the page's model: its page view carries it out
// once it has loaded.
void reservePresenterStep(const std::shared_ptr<LMDocument> &doc, int pageNo, bool forward) {
  std::shared_ptr<LMPage> page = doc && pageNo > 0 ? doc->page(pageNo) : nullptr;
  if (!page) return;
  if (forward) {
    page->setReservePresenterNext(true);
  } else {
    page->setReservePresenterPrev(true);
  }
}

} // namespace

void LMScrollView::setRootViewOf(RootViewOf resolver) { rootViewOfResolver() = std::move(resolver); }

// Replaces the hook for all scroll views; an empty function turns it off, as presenterFollowPage
// tests it before calling.
void LMScrollView::setPrecenterEscape(PrecenterEscape escape) { precenterEscapeHook() = std::move(escape); }

std::shared_ptr<LMPageView> LMScrollView::superPageView(const plat::View *view) {
  if (!plat::mainThreadCall() || !view) return nullptr;
  // The search starts at the superview, so a page view passed in does not find itself.
  // presenterMove relies on this when the current object is a page.
  for (plat::View *v = view->superview(); v; v = v->superview()) {
    if (auto *page = dynamic_cast<LMPageView *>(v))
      return std::static_pointer_cast<LMPageView>(page->shared_from_this());
  }
  return nullptr;
}

// Pages, annotations and captions name the view to preselect themselves; another kind of object
// stands for itself, and without a current object the result is null.
std::shared_ptr<LMView> LMScrollView::preSelectView() {
  std::shared_ptr<LMView> cur = currentObjectView();
  if (auto *p = dynamic_cast<LMPageView *>(cur.get())) return p->preSelectView();
  if (auto *a = dynamic_cast<LMAnnotationView *>(cur.get())) return a->preSelectView();
  if (auto *s = dynamic_cast<LMSubtitleView *>(cur.get())) return s->preSelectView();
  return cur;
}

void LMScrollView::presenterSelect(const std::shared_ptr<LMView> &v) {
  if (!plat::mainThreadCall()) return;
  std::shared_ptr<LMView> old = currentObjectView();
  // Selecting the same object again leaves its highlight alone.
  if (old == v) return;
  if (LMViewPresenter *p = lmview::presenterOf(old)) p->dehighlight();
  setCurrentObjectView(v);
  if (!v) return;
  // Zoomed into an object: the zoom follows a caption of a top-level audio
  // annotation to that annotation.
  if (auto *caption = dynamic_cast<LMSubtitleView *>(v.get()); caption && precenterZooming_) {
    if (std::shared_ptr<LMAnnotationView> av = caption->annotationView(); av && !av->parentView()) {
      av->focusSelection();
    }
  }
  // Called after the object has been stored, so code reached from here already finds it as the
  // current object.
  if (LMViewPresenter *p = lmview::presenterOf(v)) p->presenterSelect(v);
}

bool LMScrollView::presenterNext() {
  // Clears what an earlier presenterNext(true) may have left; presenterPrev does not touch the
  // flag.
  focusIn_ = false;
  return presenterMove(true);
}

bool LMScrollView::presenterNext(bool focusIn) {
  focusIn_ = focusIn;
  return presenterMove(true);
}

bool LMScrollView::presenterPrev() { return presenterMove(false); }

// Tries the steps from the inside out: within the current annotation, then among the page's
// objects, then to another page. True means that a step was made, reserved or requested, not that
// a new page has been reached.
bool LMScrollView::presenterMove(bool forward) {
  if (!plat::mainThreadCall() || isZooming() || isClosing()) return false;
  std::shared_ptr<LMPageConfig> c = pageConfig();
  const bool keepPage = c && c->presenterKeepPage();
  // A page change moves by a whole display: with a display count of 2 and page 4 current, forward
  // aims at 6 and backward at 2.
  const int d = static_cast<int>(displayCount());
  const int n = lastCurrentPageViw_ ? lastCurrentPageViw_->currentPageNo() : 0;
  std::shared_ptr<LMView> current = currentObjectView();

  // Nothing selected: the first (last) object of the current page, or the
  // page itself; a page still loading takes the step once it has loaded.
  if (!current) {
    std::shared_ptr<LMPageView> pv = getPageView(n);
    if (pv && pv->isInit()) {
      std::shared_ptr<LMView> first = forward ? pv->currentObject() : pv->currentObjectReverse();
      presenterSelect(first ? first : std::static_pointer_cast<LMView>(pv));
    } else {
      reservePresenterStep(doc_, n, forward);
    }
    return true;
  }

  int target = 0;
  auto *currentPage = dynamic_cast<LMPageView *>(current.get());
  if (currentPage && !currentPage->hasPresenterObjects()) {
    // With presenterKeepPage a page without objects has nowhere to go, so the caller gets false.
    if (keepPage) return false;
    target = forward ? n + d : n - d;
  } else {
    std::shared_ptr<LMPageView> p = superPageView(presenterViewOf(current));
    const int m = p ? p->pageNo() : 0;
    std::shared_ptr<LMView> candidate;
    std::shared_ptr<LMPageView> wrap;
    if (p && m == n) {
      auto *annotationView = dynamic_cast<LMAnnotationView *>(current.get());
      if (annotationView && annotationView->presenterIsIn()) {
        // An annotation that has been entered moves among its own parts first; only when it
        // reports no further step does the page look for a neighbour.
        if (forward ? annotationView->presenterNext() : annotationView->presenterPrev()) return true;
      }
      candidate = forward ? p->presenterNextWith(current) : p->presenterPrevWith(current);
      wrap = p;
    } else {
      // Scrolled away from the object: the step starts on the current page.
      wrap = getPageView(n);
      // With page 5 current, an object left behind on page 3 leads to the first object of 5, and
      // one on page 7 to the last. m is 0 when the current object is the page view itself, which
      // gives the first object.
      if (wrap) candidate = m < n || m == 0 ? wrap->currentObject() : wrap->currentObjectReverse();
    }
    // Keeping the page makes the steps go round: after the last object forward comes the first
    // again.
    if (keepPage && !candidate && wrap) candidate = forward ? wrap->currentObject() : wrap->currentObjectReverse();
    if (candidate) {
      presenterSelect(candidate);
      return true;
    }
    target = forward ? n + d : n - d;
  }

  if (target == currentPageNo() || !doc_ || doc_->isInvaliedPage(target)) return false;
  std::shared_ptr<LMPageView> tv = getPageView(target);
  const bool existed = tv != nullptr;
  std::weak_ptr<LMScrollView> weak = self();
  std::weak_ptr<LMPageView> weakTarget = tv;
  if (tv && tv->isInit()) {
    std::shared_ptr<LMView> object = forward ? tv->currentObject() : tv->currentObjectReverse();
    // Held weakly, since the views may go before the page change is announced. hadObject and the
    // fallback then lead to the page view if that still exists.
    std::weak_ptr<LMView> weakObject = object;
    const bool hadObject = object != nullptr;
    additionalChangedPage_ = [weak, weakObject, weakTarget, hadObject](int) {
      std::shared_ptr<LMScrollView> s = weak.lock();
      if (!s) return;
      std::shared_ptr<LMView> next = hadObject ? weakObject.lock() : nullptr;
      if (!next) next = weakTarget.lock();
      if (next) s->presenterSelect(next);
    };
  } else {
    reservePresenterStep(doc_, target, forward);
    // With no current object presenterFollowPage returns at once, so the step reserved on the
    // model is the one that chooses the object after loading.
    presenterSelect(nullptr);
  }
  Completion landed = [weak, weakTarget, existed, target, forward](int) {
    std::shared_ptr<LMScrollView> s = weak.lock();
    std::shared_ptr<LMPageView> pv = weakTarget.lock();
    // A page view that already existed but has not loaded by the time of landing gets the step
    // reserved again. The result code is not looked at.
    if (s && existed && pv && !pv->isInit()) reservePresenterStep(s->doc_, target, forward);
  };
  if (forward) {
    nextPage(std::move(landed));
  } else {
    prevPage(std::move(landed));
  }
  return true;
}

//----- forwarded operations

void LMScrollView::needDispalyPresenter() {
  if (!plat::mainThreadCall()) return;
  if (LMViewPresenter *p = lmview::presenterOf(currentObjectView())) p->needDispalyPresenter();
}

bool LMScrollView::presenterSelectionDisplay() {
  if (!plat::mainThreadCall()) return false;
  needDispalyPresenter();
  return currentObjectView() != nullptr;
}

// The generated methods check the thread and the presenter but not zooming, so stop and pause also
// reach the object during a zoom.
#define LM_FORWARDED(name)                                                                                             \
  bool LMScrollView::name() {                                                                                          \
    if (!plat::mainThreadCall()) return false;                                                                         \
    LMViewPresenter *p = lmview::presenterOf(currentObjectView());                                                     \
    return p && p->name();                                                                                             \
  }
LM_FORWARDED(presenterPrevGroup)
LM_FORWARDED(presenterNextGroup)
LM_FORWARDED(presenterStop)
LM_FORWARDED(presenterPause)
LM_FORWARDED(isPresenterGroup)
LM_FORWARDED(isPresenterPlaying)
LM_FORWARDED(isPresenterPause)
#undef LM_FORWARDED

bool LMScrollView::presenterPlay() {
  if (!plat::mainThreadCall() || isZooming()) return false;
  std::shared_ptr<LMView> cur = currentObjectView();
  // A page is a valid current object but is not played itself; presenterGroupPlay has no such
  // exclusion.
  if (dynamic_cast<LMPageView *>(cur.get())) return false;
  LMViewPresenter *p = lmview::presenterOf(cur);
  return p && p->presenterPlay();
}

bool LMScrollView::presenterResume() {
  if (!plat::mainThreadCall() || isZooming()) return false;
  std::shared_ptr<LMView> cur = currentObjectView();
  if (dynamic_cast<LMPageView *>(cur.get())) return false;
  LMViewPresenter *p = lmview::presenterOf(cur);
  return p && p->presenterResume();
}

bool LMScrollView::presenterGroupPlay() {
  if (!plat::mainThreadCall() || isZooming()) return false;
  LMViewPresenter *p = lmview::presenterOf(currentObjectView());
  return p && p->presenterGroupPlay();
}

// Only asks the object and changes nothing here, so it has neither the thread nor the zoom check.
bool LMScrollView::canPresenterFocusIn() {
  LMViewPresenter *p = lmview::presenterOf(currentObjectView());
  return p && p->canPresenterFocusIn();
}

bool LMScrollView::presenterFocusIn() {
  if (!plat::mainThreadCall() || isZooming()) return false;
  LMViewPresenter *p = lmview::presenterOf(currentObjectView());
  return p && p->presenterFocusIn();
}

bool LMScrollView::presenterFocusOut() {
  if (!plat::mainThreadCall() || isZooming() || !precenterZooming_) return false;
  LMViewPresenter *p = lmview::presenterOf(currentObjectView());
  if (!p || !p->presenterFocusOut()) return false;
  // Leaving the focus ends with the object preselected again, which presenterFocusStepOut does not
  // do.
  p->preSelectObject();
  return true;
}

bool LMScrollView::presenterFocusStepOut() {
  if (!plat::mainThreadCall() || isZooming() || !precenterZooming_) return false;
  LMViewPresenter *p = lmview::presenterOf(currentObjectView());
  return p && p->presenterFocusStepOut();
}

// Undoes one level at a time: stop playback, leave the focus, let the object escape by itself, and
// only then close the player. The first that succeeds ends the call, so one key press does not do
// two of them.
bool LMScrollView::presenterEscape() {
  if (!plat::mainThreadCall() || isZooming()) return false;
  std::shared_ptr<LMView> cur = currentObjectView();
  if (LMViewPresenter *p = lmview::presenterOf(cur)) {
    if (p->isPresenterPlaying()) {
      p->presenterStop();
      return true;
    }
    if (presenterFocusOut()) return true;
    if (p->presenterEscape()) return true;
  }
  std::shared_ptr<LMPlayer> owner = player();
  const RootViewOf &resolver = rootViewOfResolver();
  if (!owner || !resolver) return false;
  std::shared_ptr<plat::View> root = resolver(*owner);
  // The player is closed only when its root view is known and is not this view's direct superview;
  // otherwise the caller gets false.
  if (!root || root.get() == superview()) return false;
  owner->close();
  return true;
}

bool LMScrollView::presenterScrollToPoint(plat::Point point) {
  if (!plat::mainThreadCall() || isZooming() || paging()) return false;
  double d = point.x;
  // Only point.x is used, for vertical scrolling too, and its sign depends on the read style. From
  // offset 100 an x of 50 leads to 150 in style 1 and to 50 in the others.
  if (readStyle() != 1) d = -d;
  const plat::Point o = contentOffset();
  plat::Point moved = o;
  const plat::Size content = contentSize();
  const plat::Rect shown = contentsBounds();
  if (!std::isfinite(d)) return false;
  if (vertical()) {
    moved.y += d;
    if (moved.y < 0) moved.y = 0;
    if (moved.y + shown.size.height > content.height) moved.y = content.height - shown.size.height;
  } else {
    moved.x += d;
    if (moved.x < 0) moved.x = 0;
    // Holds the far edge: with content 2000 wide and 600 shown, a move to 1550 ends at 1400.
    if (moved.x + shown.size.width > content.width) moved.x = content.width - shown.size.width;
  }
  // False tells the caller that the view is already at the end that way, as in another forward
  // step from 1400.
  if (std::fabs(moved.x - o.x) < 1 && std::fabs(moved.y - o.y) < 1) return false;
  setContentOffset(moved, false);
  return true;
}

void LMScrollView::clearObject() {
  if (!plat::mainThreadCall()) return;
  if (std::shared_ptr<LMView> cur = currentObjectView()) {
    if (LMViewPresenter *p = lmview::presenterOf(cur)) {
      // Highlight and mask are removed while the object is still at hand; after the reset below
      // nothing here refers to it.
      p->dehighlight();
      p->unmaskObject();
    }
    setCurrentObjectView(nullptr);
  }
  // Cleared even without a current object, so the focus-out calls find nothing left to undo.
  setPrecenterZooming(false);
}

// The page change left the current object's page: the reserved follow-up,
// or the current object moves to the new page.
void LMScrollView::presenterFollowPage(int n) {
  std::shared_ptr<LMView> cur = currentObjectView();
  if (!cur) return;
  int objectPage = 0;
  // An object that knows its page is asked first, and the enclosing page view serves as the
  // fallback. If neither gives a page, 0 remains and the object counts as being elsewhere.
  if (auto *paged = dynamic_cast<LMViewPaged *>(cur.get())) {
    objectPage = paged->pageNo();
  } else if (std::shared_ptr<LMPageView> pv = superPageView(presenterViewOf(cur))) {
    objectPage = pv->pageNo();
  }
  // The object is already on the new page, so the selection stays. A stored follow-up is not used
  // up here.
  if (objectPage == n) return;
  // A behaviour that took the presenter's commands over lets go.
  if (std::shared_ptr<LMPlayer> owner = player()) {
    if (const PrecenterEscape &escape = precenterEscapeHook()) escape(*owner);
  }
  if (additionalChangedPage_) {
    PageBlock once;
    // Taken out of the field before the call, so it runs once and a follow-up stored during the
    // call is not wiped.
    once.swap(additionalChangedPage_);
    once(n);
    return;
  }
  if (LMViewPresenter *p = lmview::presenterOf(cur)) p->preSelectObjectClear();
  std::shared_ptr<LMPageView> v = getPageView(n);
  // While the audio plays page after page, a page without audio shows
  // itself rather than its first object.
  std::shared_ptr<LMPage> page = v ? v->page() : nullptr;
  const bool audioPage = page && page->firstAudioLink();
  std::shared_ptr<LMView> next;
  // With automatic audio on, a page without an audio link gets no object and the page view itself
  // is taken below. With it off, the page's current object is used either way.
  if (v && !(LMAnnotationView::isAutoAudioOn(player()) && !audioPage)) next = v->currentObject();
  if (!next) next = v;
  // Stored directly rather than through presenterSelect, so the new object is only preselected.
  // Without a page view for n the current object becomes null.
  setCurrentObjectView(next);
  if (LMViewPresenter *p = lmview::presenterOf(next)) p->preSelectObject();
}
