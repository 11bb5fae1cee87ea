// Edits through the scroll view: search hits and text highlights, selecting
// an annotation, page insertion, duplication and removal, images drawn into
// pages, redraws after a removed annotation and the markup tools' reports
// to the host.
#include <algorithm>
#include <memory>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMImageMakeParam.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageSyncManager.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

// Carries out edits and highlight requests made on the scroll view by passing them to the page
// views and the document. Highlights and drawn images reach a page through its view, and nothing
// happens for a page that has none. Page insertion, duplication and removal share one routine,
// which changes the document first, then drops the group views whose pages moved and jumps to a
// page that exists. Selecting an annotation on another page goes through navigation and re-enters
// once that page is current. Reports to the host pack a touch record into a parameter and hand it
// to a block held only weakly, so they stop when its owner lets it go.
enum PageEditKind { insertKind, duplicateKind, removeKind };

// A record of the page view (or none): its page, the scroll view's
// superview as display view, the object view, the page view, its scroll view.
std::shared_ptr<LMTouchCoordination> editsRecord(const std::shared_ptr<LMPageView> &p,
                                                 const std::shared_ptr<plat::View> &object) {
  // Each link may be missing: without a page view, the page, display and scroll view are null too,
  // but a record still comes back, so callers fill it in without a check.
  std::shared_ptr<LMScrollView> s = p ? p->scrollView() : nullptr;
  plat::View *display = s ? s->superview() : nullptr;
  return std::make_shared<LMTouchCoordination>(p ? p->page() : nullptr, display ? display->shared_from_this() : nullptr,
                                               object, p, s);
}

// The page the annotation is attached to decides; the number stored in the annotation counts only
// when it has no page. No annotation gives 0.
int annotationPageNo(const std::shared_ptr<LMAnnotation> &a) {
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  return page ? page->pageNo() : (a ? a->pageNo() : 0);
}

} // namespace

//----- highlights

void LMScrollView::showHighlightSearchedText(const std::shared_ptr<LMTextSelection> &s) {
  // The selection supplies only the page number here; the page view takes no argument and shows
  // the hits it knows of itself.
  if (!plat::mainThreadCall() || !s) return;
  if (std::shared_ptr<LMPageView> pv = getPageView(s->pageNo())) pv->showHighlightSearchedText();
}

void LMScrollView::hideHighlightSearchedText() {
  if (!plat::mainThreadCall()) return;
  for (const std::shared_ptr<LMPageGroupView> &g : getAllPageGroupViews()) g->hideHighlightSearchedText();
}

void LMScrollView::showHighlight(const std::shared_ptr<LMTextSelection> &s) {
  if (!plat::mainThreadCall() || !s) return;
  if (std::shared_ptr<LMPageView> pv = getPageView(s->pageNo())) pv->showHighlight(s);
}

void LMScrollView::hideHighlight(const std::shared_ptr<LMTextSelection> &s) {
  if (!plat::mainThreadCall() || !s) return;
  if (std::shared_ptr<LMPageView> pv = getPageView(s->pageNo())) pv->hideHighlight(s);
}

// Unlike its neighbours this one may be called from another thread: it posts itself to the main
// loop and returns, so the highlights are still there when the caller goes on. The weak pointer
// lets the scroll view go away while the post waits.
void LMScrollView::clearHighlight() {
  if (!plat::onMainThread()) {
    std::weak_ptr<LMScrollView> weak = self();
    plat::MainLoop::main().post([weak] {
      if (auto s = weak.lock()) s->clearHighlight();
    });
    return;
  }
  for (const std::shared_ptr<LMPageView> &pv : getAllPageViews()) pv->clearHighlight();
}

//----- selecting an annotation

void LMScrollView::selectAnnotation(const std::shared_ptr<LMAnnotation> &a, Completion c) {
  if (!plat::mainThreadCall()) return;
  const int pageNo = annotationPageNo(a);
  if (!a || isInvaliedPage(pageNo)) {
    if (c) c(navigationInvalidPage);
    return;
  }
  // On a page of the current group the annotation is selected at once, without navigation. If the
  // page has no view for it, the completion hears navigationInvalidPage.
  std::shared_ptr<LMPageGroupView> cur = currentPage();
  if (cur && cur->isInPage(pageNo)) {
    std::shared_ptr<LMPageView> p = cur->getPageView(pageNo);
    std::shared_ptr<LMAnnotationView> v = p ? p->viewOf(a) : nullptr;
    if (!v) {
      if (c) c(navigationInvalidPage);
      return;
    }
    const plat::Rect b = v->bounds();
    // Selects by acting as a touch at the middle of the annotation's view, given in the page
    // view's coordinates: bounds of 40 by 20 at the origin give the point (20, 10) before
    // conversion.
    v->actionTouchUp(v->convertPointToView({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, p.get()));
    if (std::shared_ptr<LMContainView> z = zoomView()) scrollRectToVisible(v->convertRectToView(b, z.get()), true);
    if (c) c(navigationDone);
    return;
  }
  // Shown once its page is: the completion hears only the final code.
  std::weak_ptr<LMScrollView> weak = self();
  gotoPage(pageNo, [weak, a, c, pageNo](int code) {
    std::shared_ptr<LMScrollView> s = weak.lock();
    if (!s) return;
    std::shared_ptr<LMPageGroupView> now = s->currentPage();
    // The page must really be in the current group before selecting again: the second call then
    // takes the direct branch above. Without this test, a navigation that reports success but ends
    // elsewhere could start another one, over and over.
    if (code == navigationDone && now && now->isInPage(pageNo)) {
      s->selectAnnotation(a, c);
    } else if (c) {
      // Arriving on a different page although navigation reported success counts as an invalid
      // page; other codes pass through unchanged.
      c(code == navigationDone ? navigationInvalidPage : code);
    }
  });
}

//----- page edits

int LMScrollView::insertPage(const std::shared_ptr<LMPageMakeParam> &p) { return pageEdit(p, insertKind); }
int LMScrollView::duplicatePage(const std::shared_ptr<LMPageMakeParam> &p) { return pageEdit(p, duplicateKind); }
int LMScrollView::removePage(const std::shared_ptr<LMPageMakeParam> &p) { return pageEdit(p, removeKind); }

// Tells three kinds of refusal apart: invalid for bad arguments or removing too many pages,
// refused while the document or the page syncer is busy, and failed when the document itself
// turned the edit down.
int LMScrollView::pageEdit(const std::shared_ptr<LMPageMakeParam> &p, int kind) {
  if (!p || !plat::mainThreadCall() || !doc_ || isInvaliedPage(p->pageNo())) return pageEditInvalid;
  if (ing() || loading_) {
    plat::log::info("document ing");
    return pageEditRefused;
  }
  if (pageSyncer_ && pageSyncer_->isLoading()) {
    plat::log::info("page loading");
    return pageEditRefused;
  }
  // A document keeps at least one page.
  if (kind == removeKind && p->count() >= pageCount()) {
    plat::log::printf(plat::LogLevel::Warning, "LMScrollView: removing %d of %d pages refused", p->count(),
                      pageCount());
    return pageEditInvalid;
  }
  // The result is kept for the return value only; the views are rebuilt and the jump is made
  // either way.
  const bool done = kind == insertKind      ? doc_->insertPage(p)
                    : kind == duplicateKind ? doc_->duplicatePage(p)
                                            : doc_->removePage(p);
  // The spreads from the one holding the first moved page on show other
  // pages now (copies placed before the page move the pages from there).
  const int first = kind == duplicateKind ? std::min(p->pageNo(), std::max(1, p->pageNoBefore())) : p->pageNo();
  // Duplicating page 6 with pageNoBefore 3 gives first = 3: a group of pages 1-2 stays, while one
  // of pages 2-3 goes, since its last page counts. A pageNoBefore of 0 is taken as 1, which
  // reaches back to the start.
  std::vector<std::shared_ptr<LMPageGroupView>> stale;
  for (const std::shared_ptr<LMPageGroupView> &g : getAllPageGroupViews()) {
    if (g->maxPageNo() >= first) stale.push_back(g);
  }
  for (const auto &g : stale) g->removeFromSuperview();
  // Queued spreads are rebuilt from their pages when reused; those from the
  // edited page on would bring back page views of pages that moved.
  std::erase_if(deque_, [first](const std::shared_ptr<LMPageGroupView> &g) { return g->maxPageNo() >= first; });
  // This group may have just been taken out above. layoutContentSize() follows it when setting the
  // offset, so it must not outlive its place on screen.
  if (lastCurrentPageViw_ && !lastCurrentPageViw_->superview()) lastCurrentPageViw_ = nullptr;
  // A complationPageNo of 0 means none was given, and the edited page is used. The check that
  // follows uses the page count after the edit: with target 9 and 8 pages left after a removal,
  // the view goes to page 8.
  int target = p->complationPageNo() != 0 ? p->complationPageNo() : p->pageNo();
  if (isInvaliedPage(target)) {
    // An inserted page shows the start; after a removal or duplication the
    // view stays near the edit on a page that exists.
    target = kind == insertKind ? 1 : std::max(1, std::min(target, pageCount()));
  }
  focusPageNo_ = 0;
  gotoPageDirect(target, nullptr);
  return done ? pageEditDone : pageEditFailed;
}

// Needs a page view, since the page is reached through it. The background is redrawn even if the
// image was not drawn; the return value alone tells the caller which it was.
bool LMScrollView::appendImageInPage(const std::shared_ptr<LMImageMakeParam> &i) {
  if (!i || !plat::mainThreadCall() || isInvaliedPage(i->pageNo())) return false;
  std::shared_ptr<LMPageView> pv = getPageView(i->pageNo());
  std::shared_ptr<LMPage> page = pv ? pv->page() : nullptr;
  if (!page) return false;
  const bool drawn = page->appendImage(i);
  pv->redrawBackground();
  return drawn;
}

void LMScrollView::removedAnnotation(const std::shared_ptr<LMAnnotation> &a) {
  // Only annotations of the background layer matter here: they are part of the page's background,
  // which has to be drawn again to lose them.
  if (!plat::mainThreadCall() || !a || !a->isBackgroundLayer()) return;
  const int n = annotationPageNo(a);
  for (const std::shared_ptr<LMPageGroupView> &g : groups()) {
    // Finds the group by its page range first, then the page view inside it. The search ends with
    // the first group that holds the page, whether or not a page view was found there.
    if (g->minPageNo() > n || n > g->maxPageNo()) continue;
    for (const std::shared_ptr<plat::View> &sub : g->pageSubviews()) {
      auto pv = std::dynamic_pointer_cast<LMPageView>(sub);
      if (pv && pv->pageNo() == n) {
        pv->redrawBackground();
        break;
      }
    }
    return;
  }
}

//----- reports to the host

void LMScrollView::postModifingAnnotation(unsigned long type, plat::Point q, const std::shared_ptr<LMAnnotation> &a) {
  // Locking keeps the block alive for the whole call, even if its owner drops it meanwhile. The
  // second test is for a block that exists but holds no function.
  std::shared_ptr<AnnotationBlock> block = modifingAnnotation_.lock();
  if (!block || !*block || !a) return;
  std::shared_ptr<LMPageView> p = getPageView(annotationPageNo(a));
  // Null when the page has no view or the view does not show the annotation; the report still goes
  // out, with a record that lacks the object.
  std::shared_ptr<LMAnnotationView> v = p ? p->viewOf(a) : nullptr;
  auto param = std::make_shared<LMTouchActionAnnotationParam>();
  param->setAnnotation(a);
  std::shared_ptr<LMTouchCoordination> record = editsRecord(p, v);
  record->setType(LMTouchCoordinationTypeObject);
  record->setPointInnerView(q);
  record->setFrameInnerView(a->getBounds());
  param->setTouchCoord(record);
  param->setType(type);
  (*block)(param);
}

namespace {

std::shared_ptr<LMTouchCoordination> erasingRecord(LMScrollView &s, plat::Point q, int pageNo) {
  std::shared_ptr<LMPageView> p = s.getPageView(pageNo);
  // Erasing is reported against the page, so the page view stands in for the object as well, and
  // the callers set no annotation on the parameter.
  std::shared_ptr<LMTouchCoordination> record = editsRecord(p, p);
  record->setType(LMTouchCoordinationTypeObject);
  record->setPointInnerView(q);
  return record;
}

// Erasing continues, and erasing ends.
constexpr unsigned long erasingActionType = 4;
constexpr unsigned long eraseEndActionType = 6;

} // namespace

void LMScrollView::postErasingAnnotation(plat::Point q, int pageNo) {
  std::shared_ptr<AnnotationBlock> block = modifingAnnotation_.lock();
  if (!block || !*block) return;
  auto param = std::make_shared<LMTouchActionAnnotationParam>();
  param->setTouchCoord(erasingRecord(*this, q, pageNo));
  param->setType(erasingActionType);
  (*block)(param);
}

void LMScrollView::postEraseEndAnnotation(plat::Point q, int pageNo) {
  std::shared_ptr<AnnotationBlock> block = modifingAnnotation_.lock();
  if (!block || !*block) return;
  auto param = std::make_shared<LMTouchActionAnnotationParam>();
  param->setTouchCoord(erasingRecord(*this, q, pageNo));
  param->setType(eraseEndActionType);
  (*block)(param);
}
