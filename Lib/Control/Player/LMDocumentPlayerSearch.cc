// The document player's search, selection and highlight display, the
// document-changing operations it guards, and markup insertion.
#include <utility>

#include "Lib/Control/Markup/LMMarkupAnnotationMaker.h"
#include "Lib/Control/Markup/LMMarkupTouchMaker.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageSyncManager.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/NotificationCenter.h"

namespace {

// Holds a re-entry flag for one synchronous call.
class BulkGuard {
public:
  // Sets the flag without looking at it, and the destructor writes false instead of an earlier
  // value. Callers therefore test the flag before making a guard; a nested guard on the same flag
  // would release it too early.
  explicit BulkGuard(bool &flag) : flag(flag) { flag = true; }
  ~BulkGuard() { flag = false; }
  // A copy would clear the flag when it died, while the first guard was still holding it.
  BulkGuard(const BulkGuard &) = delete;
  BulkGuard &operator=(const BulkGuard &) = delete;

private:
  // Refers to a member of the player, so a guard must stay a local of the call it protects and not
  // outlive the player.
  bool &flag;
};

} // namespace

// weak_from_this().lock() yields null when no shared_ptr owns the player, where shared_from_this()
// would throw.
void LMDocumentPlayer::initEditing() {
  markupMaker_ = std::make_shared<LMMarkupAnnotationMaker>(weak_from_this().lock(), doc());
}

void LMDocumentPlayer::endEditing() {
  // A running search is stopped before the finder is let go. The next searchText then creates a
  // new finder on the document of that moment.
  if (textFinder_) {
    if (textFinder_->isSearching()) textFinder_->stop();
    textFinder_.reset();
  }
  if (touchMaker_) {
    std::shared_ptr<LMScrollView> s = scrollView();
    // Detaches only when the scroll view still holds this very maker, so a responder installed by
    // someone else stays in place. finish() is not called here, unlike in
    // setAnnotationInserting(false).
    if (s && s->touchMaker() == std::static_pointer_cast<UIResponder>(touchMaker_)) s->setTouchMaker(nullptr);
    touchMaker_.reset();
  }
}

//----- search

void LMDocumentPlayer::searchText(const std::shared_ptr<LMTextSelection> &request,
                                  LMTextFinder::SearchingBlock searching, LMTextFinder::CompletionBlock completion) {
  std::shared_ptr<LMDocument> d = doc();
  // With no request or no document the completion still runs, at once and inside this call, so a
  // caller waiting for searchEnded is not left hanging.
  if (!request || !d) {
    if (completion) completion(LMTextFinder::searchEnded);
    return;
  }
  // One finder serves successive searches until endEditing drops it. shared_from_this() requires
  // that the player is already owned by a shared_ptr.
  if (!textFinder_) textFinder_ = LMTextFinder::create(shared_from_this(), d);
  // Page 0 stands for the current page, and the answer is written into the caller's own request:
  // with page 7 showing, 0 becomes 7. Without a scroll view it stays 0.
  if (request->pageNo() == 0) {
    std::shared_ptr<LMScrollView> s = scrollView();
    request->setPageNo(s ? s->currentPageNo() : 0);
  }
  textFinder_->searchText(request, std::move(searching), std::move(completion));
}

void LMDocumentPlayer::stopSearchText() {
  if (textFinder_) textFinder_->stop();
}

void LMDocumentPlayer::showHighlightSearchedText(const std::shared_ptr<LMTextSelection> &selection) {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->showHighlightSearchedText(selection);
}

void LMDocumentPlayer::hideHighlightSearchedText() {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->hideHighlightSearchedText();
}

std::optional<std::vector<plat::Point>>
LMDocumentPlayer::findCaretForHighlight(const std::shared_ptr<LMTextSelection> &selection, float zoom) {
  std::shared_ptr<LMDocument> d = doc();
  // The condition groups as (d && selection), so neither pointer is followed when one is null; a
  // missing document, selection or page all end in nullopt.
  std::shared_ptr<LMPage> page = d && selection ? d->page(selection->pageNo()) : nullptr;
  if (!page) return std::nullopt;
  return page->findCaretForHighlightWithZoom(selection, zoom);
}

//----- selection and highlights

void LMDocumentPlayer::clearSelection() {
  // Nothing is cleared here directly: the player posts the document's one-tap notification and
  // leaves the clearing to its observers. Without a document nothing is posted.
  if (std::shared_ptr<LMDocument> d = doc()) {
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kPageViewOneTap), nullptr);
  }
}

void LMDocumentPlayer::showHighlight(const std::shared_ptr<LMTextSelection> &selection) {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->showHighlight(selection);
}

void LMDocumentPlayer::hideHighlight(const std::shared_ptr<LMTextSelection> &selection) {
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->hideHighlight(selection);
}

bool LMDocumentPlayer::clearHighlight() {
  std::shared_ptr<LMScrollView> s = scrollView();
  if (s) s->clearHighlight();
  // Tells whether there was a scroll view to ask, not whether any highlight was showing.
  return s != nullptr;
}

void LMDocumentPlayer::dehighlight(int pageNo) {
  std::shared_ptr<LMScrollView> s = scrollView();
  if (std::shared_ptr<LMPageView> pv = s ? s->getPageView(pageNo) : nullptr) pv->dehighlight();
}

void LMDocumentPlayer::playAnnotion(const std::shared_ptr<LMTouchCoordination> &touch) {
  // A touch without an annotation, or an annotation without a view, is dropped silently; the
  // caller gets no sign of it.
  std::shared_ptr<LMAnnotation> a = touch ? touch->annotation() : nullptr;
  if (std::shared_ptr<LMAnnotationView> v = a ? LMAnnotationView::viewOf(a) : nullptr) {
    v->operationTouchPoint(std::string("U"), touch->pointInnerView());
  }
}

std::optional<std::vector<std::shared_ptr<LMAnnotation>>> LMDocumentPlayer::getAnnotations(int pageNo) {
  std::shared_ptr<LMDocument> d = doc();
  // nullopt means the document is absent or closed, or the page does not exist. Callers can tell
  // that apart from a page that was actually asked.
  if (!d || !d->isOpened()) return std::nullopt;
  std::shared_ptr<LMPage> page = d->page(pageNo);
  if (!page) return std::nullopt;
  return page->getAnnotations();
}

std::optional<std::vector<std::shared_ptr<LMTextSelection>>> LMDocumentPlayer::getTextParagraph(int pageNo) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || !d->isOpened()) return std::nullopt;
  std::shared_ptr<LMPage> page = d->page(pageNo);
  if (!page) return std::nullopt;
  return page->getTextParagraph();
}

//----- bulk operations

bool LMDocumentPlayer::pageLoadingForEdits() const {
  // No scroll view or no page syncer counts as not loading, so the bulk operations also run for a
  // player without a screen.
  std::shared_ptr<LMScrollView> s = scrollView();
  std::shared_ptr<LMPageSyncManager> sync = s ? s->pageSyncer() : nullptr;
  return sync && sync->isLoading();
}

bool LMDocumentPlayer::exportXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  std::shared_ptr<LMDocument> d = doc();
  // Refuses a call made from within a running export, and any export while pages load. The test
  // has to precede the guard, which would otherwise set the flag being tested.
  if (!d || exporting_ || pageLoadingForEdits()) return false;
  BulkGuard hold(exporting_);
  // Ends drawing in progress before the document writes, so the touch maker's finish() has run by
  // the time the export starts.
  setAnnotationInserting(false);
  return d->exportXFDF(param);
}

bool LMDocumentPlayer::importXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || importing_ || pageLoadingForEdits()) return false;
  BulkGuard hold(importing_);
  // The views follow the import; the host hears nothing of it.
  const bool quiet = noCallback_;
  // The earlier value is put back afterwards instead of plain false, so a player that was already
  // quiet before the import remains quiet after it.
  noCallback_ = true;
  const bool done = d->importXFDF(param);
  noCallback_ = quiet;
  return done;
}

bool LMDocumentPlayer::removeAllMarkupAnnotation() {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || removing_ || pageLoadingForEdits()) return false;
  BulkGuard hold(removing_);
  // Drawing is finished first and the selection dropped next, both before the removal, so a maker
  // still at work does not deliver its annotations after the document was emptied.
  setAnnotationInserting(false);
  clearSelection();
  return d->removeAllMarkupAnnotation();
}

//----- page editing and saving

int LMDocumentPlayer::insertPage(const std::shared_ptr<LMPageMakeParam> &param) {
  // Page edits go through the scroll view, not straight to the document, so without one the result
  // is pageEditInvalid and nothing changes.
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->insertPage(param) : LMScrollView::pageEditInvalid;
}

int LMDocumentPlayer::duplicatePage(const std::shared_ptr<LMPageMakeParam> &param) {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->duplicatePage(param) : LMScrollView::pageEditInvalid;
}

int LMDocumentPlayer::removePage(const std::shared_ptr<LMPageMakeParam> &param) {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s ? s->removePage(param) : LMScrollView::pageEditInvalid;
}

bool LMDocumentPlayer::appendImageInPage(const std::shared_ptr<LMImageMakeParam> &param) {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->appendImageInPage(param);
}

bool LMDocumentPlayer::save(const std::string &path) {
  std::shared_ptr<LMDocument> d = doc();
  // An empty result from the document counts as not saved, the same as false.
  return d && d->save(path).value_or(false);
}

//----- markup insertion

std::shared_ptr<LMMarkupAnnotationParam> LMDocumentPlayer::markupAnnotationParam(const std::string &kind) {
  // Before initEditing there is no maker to ask, so the caller gets a fresh record with just its
  // type set.
  if (markupMaker_) return markupMaker_->param(kind);
  auto p = std::make_shared<LMMarkupAnnotationParam>();
  p->setType(kind);
  return p;
}

void LMDocumentPlayer::showMadeAnnotations(const std::vector<std::shared_ptr<LMAnnotation>> &made) {
  std::shared_ptr<LMScrollView> s = scrollView();
  for (const std::shared_ptr<LMAnnotation> &a : made) {
    if (!a) continue;
    // Whatever its record asked, a finished annotation is shown.
    a->setCreateHidden(false);
    // An existing view is reused, and one is added only when none is found, which avoids a second
    // view for the same annotation. Without a scroll view the annotation is unhidden but gets no
    // new view.
    std::shared_ptr<LMAnnotationView> v = LMAnnotationView::viewOf(a);
    if (!v && s) v = s->addAnnotationView(a);
    if (v && v->isHidden()) v->setHidden(false);
  }
}

void LMDocumentPlayer::markupAnnotationInsert(const std::shared_ptr<LMMarkupAnnotationParam> &param) {
  if (!param) return;
  // The eraser is always drawn, whatever its record says.
  const bool finished = param->isCompletion() && param->kind() != LMAnnotKind::Eraser;
  // The record is first offered to the maker. An annotation made from it is shown at once;
  // otherwise a record marked complete is given up, and one that is not starts touch drawing on
  // the current pages.
  std::shared_ptr<LMAnnotation> made = markupMaker_ ? markupMaker_->annotationWithParam(param) : nullptr;
  if (made) {
    // Hands the new annotation's name back through the caller's record.
    param->setNm(made->nm());
    showMadeAnnotations({made});
    // A text markup keeps the text under it.
    if (made->isTextSelectionPath()) made->syncContents(made->getAreaText());
    return;
  }
  // A finished record the maker refused (or no maker, after closing) is
  // not drawn instead.
  if (finished || param->isCompletion()) {
    param->setIsCompletion(false);
    return;
  }
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!s) return;
  clearSelection();
  // The flag is set only if scrolling was on, so it records that the player itself stopped it. If
  // the host had already turned scrolling off, ending the insertion will not turn it on.
  if (s->isScrollEnabled()) {
    s->setScrollEnabled(false);
    scrollStoppedForInserting_ = true;
  }
  const std::vector<std::shared_ptr<LMPageView>> pageViews = s->getCurrentPageViews();
  // An earlier maker is finished and its annotations shown before it is replaced; dropping it
  // first would skip its finish().
  if (touchMaker_) {
    showMadeAnnotations(touchMaker_->finish());
    touchMaker_.reset();
  }
  touchMaker_ = LMMarkupTouchMaker::create(pageViews, param);
  // The player holds the host's blocks weakly. A block the host has released is simply not handed
  // to the maker.
  if (auto b = willRemoveAnnotation_.lock()) touchMaker_->willRemoveAnnotation = *b;
  if (auto b = willModifiedAnnotation_.lock()) touchMaker_->willModifiedAnnotation = *b;
  if (auto b = modifingAnnotation_.lock()) touchMaker_->modifingAnnotation = *b;
  if (auto b = addBeganAnnotation_.lock()) touchMaker_->addBeganAnnotation = *b;
  // Installed last, so the maker has its blocks before the scroll view can use it.
  s->setTouchMaker(touchMaker_);
}

void LMDocumentPlayer::setAnnotationInserting(bool inserting) {
  std::shared_ptr<LMDocument> d = doc();
  if (d) d->setAnnotationInserting(inserting);
  std::shared_ptr<LMScrollView> s = scrollView();
  // Turning insertion on only stops scrolling; the touch maker itself comes from
  // markupAnnotationInsert.
  if (inserting) {
    if (s && s->isScrollEnabled()) {
      s->setScrollEnabled(false);
      scrollStoppedForInserting_ = true;
    }
    return;
  }
  if (touchMaker_) {
    // The maker moves to a local before finish() runs, so a call that comes back in here finds
    // touchMaker_ empty and does not finish it twice.
    std::shared_ptr<LMMarkupTouchMaker> maker = std::move(touchMaker_);
    touchMaker_.reset();
    if (s && s->touchMaker() == std::static_pointer_cast<UIResponder>(maker)) s->setTouchMaker(nullptr);
    showMadeAnnotations(maker->finish());
  }
  // Scrolling returns only if the player stopped it; the flag is then cleared even when the scroll
  // view is gone.
  if (s && scrollStoppedForInserting_) s->setScrollEnabled(true);
  scrollStoppedForInserting_ = false;
}
