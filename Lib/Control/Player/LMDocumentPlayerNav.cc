// The document player's navigation, page queries, view control, rendering
// and thumbnails: most forward to the scroll view or the model; navigation
// adds the busy test, rendering the rendering-range switch, thumbnails the
// loading counter.
#include <utility>

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Outlines/LMOutlines.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/Annotation/LMSubtitleView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageSyncManager.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIViewControllerTransitionCoordinator.h"
#include "platform/base/Dispatch.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

// Busy: a page of the shown spread still loads, or the view moves or zooms
// (a request then would race the movement and could be answered twice).
bool playerNavBusyNow(const LMDocumentPlayer &player, const std::shared_ptr<LMScrollView> &s) {
  // True also with no scroll view at hand if the syncer reports loading; without a view the second
  // test is skipped, so a null s is allowed.
  return player.isPageLoading() || (s && s->ing());
}

// Lets callers pass an empty completion: calling an empty std::function would throw, so the code
// is simply dropped then.
void playerNavAnswer(const LMNavigationCompletion &completion, int code) {
  if (completion) completion(code);
}

} // namespace

//----- navigation

void LMDocumentPlayer::gotoPage(int pageNo, LMNavigationCompletion completion) {
  // One strong reference serves both the busy test and the move, so the view that was tested is
  // the view that turns the page, and it stays alive until the call returns.
  std::shared_ptr<LMScrollView> s = scrollView();
  // The refusal comes before the move of completion in the next line: the callback is still intact
  // here and gets navigationBusy at once, inside this call, and the request is not queued for
  // later.
  if (playerNavBusyNow(*this, s)) return playerNavAnswer(completion, navigationBusy);
  if (s) s->gotoPage(pageNo, std::move(completion));
}

void LMDocumentPlayer::nextPage(LMNavigationCompletion completion) {
  std::shared_ptr<LMScrollView> s = scrollView();
  if (playerNavBusyNow(*this, s)) return playerNavAnswer(completion, navigationBusy);
  if (s) s->nextPage(std::move(completion));
}

void LMDocumentPlayer::prevPage(LMNavigationCompletion completion) {
  std::shared_ptr<LMScrollView> s = scrollView();
  if (playerNavBusyNow(*this, s)) return playerNavAnswer(completion, navigationBusy);
  if (s) s->prevPage(std::move(completion));
}

// Unlike the three page turns above, this one makes no busy test of its own: the request goes
// straight to the scroll view, and the result is that view's answer, or false without one.
bool LMDocumentPlayer::gotoPageObject(int pageNo, LMNavigationCompletion completion) {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->gotoPageObject(pageNo, std::move(completion));
}

// Needs both a scroll view and its page syncer; when either is absent nothing is loading, so the
// busy test does not block on a player that shows nothing.
bool LMDocumentPlayer::isPageLoading() const {
  std::shared_ptr<LMScrollView> s = scrollView();
  std::shared_ptr<LMPageSyncManager> sync = s ? s->pageSyncer() : nullptr;
  return sync && sync->isLoading();
}

//----- page numbers and positions

int LMDocumentPlayer::pageCount() const {
  // Asks the model, not the view, so the count is there before a screen is loaded. The positions
  // below come from the scroll view and are 0 without one; as pages count from 1, 0 stands for no
  // page.
  std::shared_ptr<LMDocument> d = doc();
  return d ? d->getPageCount() : 0;
}
int LMDocumentPlayer::currentPageNo() const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->currentPageNo() : 0;
}
int LMDocumentPlayer::currentMaxPageNo() const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->currentMaxPageNo() : 0;
}
int LMDocumentPlayer::nextPageNo() const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->getNextPageNo() : 0;
}
int LMDocumentPlayer::minPageNo(int pageNo) const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->minPageNo(pageNo) : 0;
}
int LMDocumentPlayer::maxPageNo(int pageNo) const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->maxPageNo(pageNo) : 0;
}
// Compares the highest page shown, so a spread counts as a whole: in a document of 10 pages a
// highest page of 9 gives true and 10 gives false. The scroll view test is needed because without
// a view currentMaxPageNo() is 0, and 0 < 10 would promise a next page that nextPage() could not
// show.
bool LMDocumentPlayer::nextPageAble() const { return scrollView() && currentMaxPageNo() < pageCount(); }
// Needs no view test of its own: without a view currentPageNo() is 0, which fails the comparison
// just as page 1 does.
bool LMDocumentPlayer::prevPageAble() const { return currentPageNo() > 1; }
bool LMDocumentPlayer::isNextPageNo(int pageNo) const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->isNextPageNo(pageNo);
}
bool LMDocumentPlayer::isInCurrentPageNo(int pageNo) const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->isInCurrentPage(pageNo);
}
bool LMDocumentPlayer::isFirstPage() const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->isFirstPage();
}
bool LMDocumentPlayer::isLastPage() const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->isLastPage();
}
bool LMDocumentPlayer::isLoadedPage(int pageNo) const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->isLoadedPage(pageNo);
}
std::shared_ptr<LMPageView> LMDocumentPlayer::getPageView(int pageNo) const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->getPageView(pageNo) : nullptr;
}
std::shared_ptr<LMTouchCoordination> LMDocumentPlayer::touchCoordination(int pageNo) const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->touchCoordination(pageNo) : nullptr;
}

//----- document structure and permissions

std::optional<std::string> LMDocumentPlayer::pageLabel(int pageNo) const {
  std::shared_ptr<LMDocument> d = doc();
  // The order matters: the page number is checked only on an open document, and page() is asked
  // only for a number the document accepts. No value therefore means there is no page to ask; a
  // value is whatever the page itself gave.
  if (!d || !d->isOpened() || d->isInvaliedPage(pageNo)) return std::nullopt;
  std::shared_ptr<LMPage> page = d->page(pageNo);
  if (!page) return std::nullopt;
  return page->pageLabel();
}
bool LMDocumentPlayer::hasPageLabel() const {
  std::shared_ptr<LMDocument> d = doc();
  // The model may have no answer; that counts as no labels.
  return d && d->hasPageLabel().value_or(false);
}
int LMDocumentPlayer::labelToPageNo(const std::string &label) const {
  std::shared_ptr<LMDocument> d = doc();
  // 0 covers both a missing document and a label the model cannot place, so callers must test for
  // it before they navigate with the result.
  return d ? d->labelToPageNo(label).value_or(0) : 0;
}
std::shared_ptr<LMOutlines> LMDocumentPlayer::outlines(bool isFlat, int maximumDepth) const {
  std::shared_ptr<LMDocument> d = doc();
  // Builds a new object at each call and keeps no copy, so a caller that needs the outline more
  // than once should hold on to it. Null means only that there is no document; whether it is open
  // is not tested here.
  return d ? std::make_shared<LMOutlines>(d, isFlat, maximumDepth) : nullptr;
}
int LMDocumentPlayer::outlineCount() const {
  std::shared_ptr<LMDocument> d = doc();
  return d ? d->outlineCount().value_or(0) : 0;
}
int LMDocumentPlayer::bookmarkCount() const {
  std::shared_ptr<LMDocument> d = doc();
  return d ? d->bookmarkCount().value_or(0) : 0;
}
long LMDocumentPlayer::documentRepeatCount() const {
  std::shared_ptr<LMDocument> d = doc();
  return d ? d->repeatCount() : 0;
}
void LMDocumentPlayer::setBookmark(const std::shared_ptr<LMBookmark> &bookmark, int pageNo) {
  std::shared_ptr<LMDocument> d = doc();
  // The same three tests as in pageLabel(). A bookmark for a page that fails them is dropped
  // without a report, so a caller who must know can read it back with getBookmark().
  if (!d || !d->isOpened() || d->isInvaliedPage(pageNo)) return;
  if (std::shared_ptr<LMPage> page = d->page(pageNo)) page->setBookmark(bookmark);
}
std::shared_ptr<LMBookmark> LMDocumentPlayer::getBookmark(int pageNo) const {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || !d->isOpened() || d->isInvaliedPage(pageNo)) return nullptr;
  std::shared_ptr<LMPage> page = d->page(pageNo);
  return page ? page->getBookmark() : nullptr;
}
std::shared_ptr<UIView> LMDocumentPlayer::currentResponder() const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->currentResponder() : nullptr;
}
std::shared_ptr<LMView> LMDocumentPlayer::preSelectView() const {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->preSelectView() : nullptr;
}
std::shared_ptr<LMView> LMDocumentPlayer::preSelectAudioView() const {
  std::shared_ptr<LMView> v = preSelectView();
  // The cast also copes with no selection: dynamic_cast of a null pointer is null, so an empty v
  // fails both casts and ends as nullptr.
  if (auto *a = dynamic_cast<LMAnnotationView *>(v.get())) {
    std::shared_ptr<LMAnnotation> annotation = a->annotation();
    // An annotation view is decided here and never reaches the subtitle test: it counts only if it
    // has an annotation and that annotation is audio.
    return annotation && annotation->isAudio() ? v : nullptr;
  }
  // A subtitle view is accepted without a look at its content. The view is returned through v, so
  // the caller shares ownership and not a bare pointer from the cast.
  return dynamic_cast<LMSubtitleView *>(v.get()) ? v : nullptr;
}
bool LMDocumentPlayer::isStandardLine() const {
  std::shared_ptr<LMDocument> d = doc();
  return d && d->standardMeatureAnnot() != nullptr;
}
// This and the four permission queries below share one rule: no document, or a document that gives
// no answer, means not allowed. A new permission should keep the false default, or a document not
// yet able to answer would seem to permit it.
bool LMDocumentPlayer::isPrintAble() const {
  std::shared_ptr<LMDocument> d = doc();
  return d && d->isPrintAble().value_or(false);
}
bool LMDocumentPlayer::isCopyAble() const {
  std::shared_ptr<LMDocument> d = doc();
  return d && d->isCopyAble().value_or(false);
}
bool LMDocumentPlayer::isSaveAble() const {
  std::shared_ptr<LMDocument> d = doc();
  return d && d->isSaveAble().value_or(false);
}
bool LMDocumentPlayer::isChangeAble() const {
  std::shared_ptr<LMDocument> d = doc();
  return d && d->isChangeAble().value_or(false);
}
bool LMDocumentPlayer::isAddAble() const {
  std::shared_ptr<LMDocument> d = doc();
  return d && d->isAddAble().value_or(false);
}

//----- view control

void LMDocumentPlayer::setScrollEnable(bool enable) {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->setScrollEnabled(enable);
}
void LMDocumentPlayer::setZoomEnable(bool enable) {
  // The scroll view's switch has the opposite sense, hence the negation: enable true passes false
  // to setDisableZoom.
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->setDisableZoom(!enable);
}
// Switches touch input off for the scroll view alone; pause() uses it and resume() undoes it
// through enableView(). Calls are not counted here: after two disableView() calls one enableView()
// sends true again.
void LMDocumentPlayer::disableView() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->setUserInteractionEnabled(false);
}
void LMDocumentPlayer::enableView() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->setUserInteractionEnabled(true);
}
void LMDocumentPlayer::needDisplay() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->needDisplay();
}
void LMDocumentPlayer::didReceiveMemoryWarning() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->didReceiveMemoryWarning();
}
void LMDocumentPlayer::keyboardWillShowWithSize(plat::Size size, const plat::View *focusView) {
  // The scroll view takes the focus view first and the size second, the reverse of this method.
  // restoreContentOffsetWithFocusView() is the counterpart for when the shift is to be undone.
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->setContentOffsetWithFocusView(focusView, size);
}
void LMDocumentPlayer::restoreContentOffsetWithFocusView() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->restoreContentOffsetWithFocusView();
}
void LMDocumentPlayer::zoomToRect(const std::shared_ptr<LMTouchCoordination> &touch) {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->zoomToRect(touch);
}
void LMDocumentPlayer::scrollToRect(const std::shared_ptr<LMTouchCoordination> &touch) {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->scrollToRect(touch);
}
void LMDocumentPlayer::selectAnnotation(const std::shared_ptr<LMAnnotation> &annotation,
                                        LMNavigationCompletion completion) {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->selectAnnotation(annotation, std::move(completion));
}
// First half of a rotation reported in two calls: willRotate, then beginRotate with the host's
// size. The endRotate that closes it comes from didRotateFromInterfaceOrientation(), so a host
// using this path must make both calls.
void LMDocumentPlayer::willRotateToInterfaceOrientation() {
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!s) return;
  s->willRotate();
  plat::View *host = s->superview();
  // A scroll view not placed in any host has no size to fit to and gets an empty one.
  s->beginRotate(host ? host->bounds().size : plat::Size{});
}
// The whole rotation in one call: willRotate now, beginRotate alongside the transition and
// endRotate at its completion, so didRotateFromInterfaceOrientation() is not needed after it. The
// size passed in is ignored; the host view is measured instead.
void LMDocumentPlayer::viewWillTransitionToSize(
    plat::Size, const std::shared_ptr<UIViewControllerTransitionCoordinator> &coordinator) {
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!s) return;
  s->willRotate();
  // The blocks may outlive the screen, so they hold the view weakly: a player closed during the
  // transition does not have its view kept alive, and the blocks then do nothing.
  std::weak_ptr<LMScrollView> weak = s;
  auto alongside = [weak] {
    if (std::shared_ptr<LMScrollView> v = weak.lock()) {
      // The host is looked up when the block runs, not when it is made, so the size used is the
      // one it has during the transition.
      plat::View *host = v->superview();
      v->beginRotate(host ? host->frame().size : plat::Size{});
    }
  };
  auto completion = [weak] {
    if (std::shared_ptr<LMScrollView> v = weak.lock()) v->endRotate();
  };
  // Without a coordinator there is no animation to follow: both blocks run at once and in the same
  // order, so a begun rotation is still ended.
  if (!coordinator) {
    alongside();
    completion();
    return;
  }
  coordinator->animateAlongsideTransitionCompletion(alongside, completion);
}
void LMDocumentPlayer::didRotateFromInterfaceOrientation() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->endRotate();
}

//----- rendering and printing

bool LMDocumentPlayer::renderPage(plat::GraphicsContext &context, int pageNo, plat::Rect bounds) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || !d->isOpened() || d->isInvaliedPage(pageNo)) return false;
  std::shared_ptr<LMPage> page = d->page(pageNo);
  if (!page) return false;
  // The player's own configuration comes first, the document's only when the player has none. The
  // same k must be used for saving, switching and restoring below.
  std::shared_ptr<LMPageConfig> k = pageConfig_ ? pageConfig_ : d->getPageConfig();
  // The old value is kept, not assumed to be true, so a configuration that already had the test
  // off is left off.
  const bool rangeTest = k && k->valiedRanderingPageTest();
  // The test is off just for this drawing, so that a page outside the range the view currently
  // renders can still be drawn. An early return added between here and the restore would leave it
  // off for the configuration's other users.
  if (k) k->setValiedRanderingPageTest(false);
  context.saveGState();
  // Moves the origin instead of passing the offset on: for bounds at (100, 50) sized 200 x 300 the
  // page draws into (0, 0, 200, 300) and lands at (100, 50). The saved state takes the shift back,
  // whether drawing succeeded or not.
  context.translate(bounds.origin.x, bounds.origin.y);
  const bool drawn = page->drawInContextBounds(context, plat::Rect(0, 0, bounds.size.width, bounds.size.height));
  context.restoreGState();
  if (k) k->setValiedRanderingPageTest(rangeTest);
  return drawn;
}

// The page gets the paper size and does its own placing: there is no translation here, and the
// rendering-range switch is not touched as renderPage() does.
bool LMDocumentPlayer::printPage(plat::GraphicsContext &context, int pageNo, plat::Size paperSize) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || !d->isOpened() || d->isInvaliedPage(pageNo)) return false;
  std::shared_ptr<LMPage> page = d->page(pageNo);
  return page && page->printInContextPaperSize(context, paperSize);
}

//----- thumbnails

void LMDocumentPlayer::thumbnailImage(const std::shared_ptr<LMImage> &request, ThumbnailCompletion completion) {
  const int pageNo = request ? request->pageNo() : 0;
  // The single way out for results: it posts to the main loop, so the completion never runs inside
  // this call, nor on the worker's thread. An empty completion is allowed; the thumbnail is still
  // made, but nobody is told.
  auto answer = [completion](std::shared_ptr<LMImage> image, int no) {
    if (!completion) return;
    plat::MainLoop::main().post([completion, image = std::move(image), no] { completion(image, no); });
  };
  std::shared_ptr<LMDocument> d = doc();
  // A request the document cannot serve now is still answered, once, with
  // no image: a host waiting on it would otherwise wait forever.
  if (!request || !d || d->closing() || d->opening() || loading_ || !d->isOpened()) {
    answer(nullptr, pageNo);
    return;
  }
  // Raised before the posting, so the document counts as loading while the request waits in the
  // queue. Each path below must lower it exactly once, on this same d, which the closures keep
  // alive until then.
  d->startLoading();
  std::weak_ptr<LMDocumentPlayer> weak = shared_from_this();
  plat::MainLoop::main().post([weak, d, request, pageNo, answer] {
    std::shared_ptr<LMPage> page;
    std::shared_ptr<LMDocumentPlayer> p = weak.lock();
    // The player is looked up again because it may have gone, or begun to close its document,
    // since the request was posted. The page then stays null, and the request ends below with no
    // image.
    std::shared_ptr<LMDocument> current = p ? p->doc() : nullptr;
    if (current && !current->closing() && !current->isInvaliedPage(pageNo)) page = current->page(pageNo);
    // The render goes to a background worker: a heavy page's thumbnail
    // would hold the main thread (painting, keys, page turns) for as long
    // as the engine draws it. The pages on screen go first.
    std::shared_ptr<plat::Queue> worker = page ? plat::Dispatch::global(plat::Qos::Background) : nullptr;
    // Two cases meet here: no page, which answers null, and a page without a background queue,
    // which is drawn on the main loop after all.
    if (!worker) {
      std::shared_ptr<LMImage> image = page ? page->getThumbnailImage(request) : nullptr;
      d->endLoading();
      answer(std::move(image), pageNo);
      return;
    }
    worker->async([page = std::move(page), d, request, pageNo, answer] {
      // Closing is tested once more because the job may have waited in the queue: a document that
      // began to close meanwhile is not drawn, and the answer is null.
      std::shared_ptr<LMImage> image = d->closing() ? nullptr : page->getThumbnailImage(request);
      // Lowered before the answer is posted, so by the time the completion runs this request no
      // longer counts as loading. The count is lowered even if no image came out.
      d->endLoading();
      answer(std::move(image), pageNo);
    });
  });
}
