// The paged, zoomable view of one open document. It lays the document out as
// page groups (spreads) in one zoom container, its document view, inside a
// centring clip view. Around the current group it keeps the groups of
// reservePageCount pages before and after (the window), parks groups that
// leave it in a reuse queue, tells the document which pages may still render,
// decides which group is current and reports page changes.
//
// Every rectangle here is in the zoom container's own, unmagnified
// coordinates (group frames, the content size, offsets, the visible
// rectangle): the platform zooms by magnification.
//
// Main thread only; operations that change anything return at once
// elsewhere, queries answer nil, NO or 0 (getPrevPageNo 0).
//
// Bad input: pages without a finite, non-negative size count as empty, a
// negative reservePageCount as 0, a displayPageCount above 2 is laid out as
// the spread formula gives it; each is logged. A group without a size gives
// no fit scale: the zoom and its minimum stay.
//
// The class is written in part files; each section below names the one
// that holds its members (LMScrollView.cc unless said otherwise).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Lib/View/LMScrollZoomState.h"
#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIScrollView.h"

class LMAnnotation;
class LMAnnotationDecorator;
class LMAnnotationView;
class LMContainView;
class LMDocument;
class LMPage;
class LMPageConfig;
class LMPageGroupView;
class LMPageSyncManager;
class LMPageTiledView;
class LMPageView;
class LMImageMakeParam;
class LMPageMakeParam;
class LMTextSelection;
class LMTouchActionAnnotationParam;
class LMTouchCoordination;
class RWClipView;
class UIView;

class LMScrollView : public LMMouseTouches<UIScrollView>, public LMView, public LMViewProperties {
public:
  using PageBlock = std::function<void(int)>;

  // initWithDocument:player: (the scroll view, its clip view and its zoom container).
  static std::shared_ptr<LMScrollView> create(const std::shared_ptr<LMDocument> &doc,
                                              const std::shared_ptr<LMPlayer> &player, const plat::Rect &frame = {});
  LMScrollView();
  ~LMScrollView() override;

  bool isInteraction() override { return false; }

  //----- construction and loading (LMScrollView.cc)
  plat::Rect contentsBounds() const;
  // Loads the document at the page: fit zoom, content frame, the page's group.
  void loadView(int pageNo);
  void initZoomViewFrame(int pageNo);
  // Ends loading: the next layout pass builds the window.
  void loadViewComplate();
  void layoutComplate();
  void actionPageOpen();
  void close();
  bool isClosing() const;
  // The part of navigation loading needs: shows the group of the page
  // (made or reused, placed alone), sets the rendering range and scrolls to
  // it. 0 done, 1 invalid page, 2 already there.
  int gotoPage(int pageNo);

  //----- navigation (LMScrollViewNavigation.cc; main thread; goto, next and
  // previous called elsewhere move to the main queue). The completion gets
  // one code.
  using Completion = std::function<void(int)>;
  static constexpr int navigationDone = 0;
  // An invalid page, or no page in that direction.
  static constexpr int navigationInvalidPage = 1;
  // goto: already there; next and previous: the spread could not be made.
  static constexpr int navigationAlreadyThere = 2;
  static constexpr int navigationKeyboard = 3;
  static constexpr int navigationMoving = 4;
  // gotoPage:completion: (an adjacent spread takes the step path).
  void gotoPage(int pageNo, Completion completion);
  // __gotoPage:completion: straight to the page's spread.
  void gotoPageDirect(int pageNo, Completion completion);
  void nextPage(Completion completion, bool animated = true);
  void prevPage(Completion completion, bool animated = true);
  // The view is moving: an offset animation, a zoom, a drag, deceleration.
  bool ing() const;
  // A delayed step of its own is still to run: the fit zoom of a spread
  // reached, the end of a zoom's delay, the contents' layout. Drivers that
  // wait for the view to come to rest read it with ing().
  bool stepPending() const { return reserveZoomToTask_ || zoomingDelayTask_ || layoutContentsFrameTask_; }
  // Moves the view above an on-screen keyboard of the size, and back.
  void setContentOffsetWithFocusView(const plat::View *view, plat::Size keyboardSize);
  void restoreContentOffsetWithFocusView();
  bool inputKeyboard() const { return inputKeyboard_; }
  // A view for the annotation on its page's view, when that page is shown;
  // the view made, or null.
  std::shared_ptr<LMAnnotationView> addAnnotationView(const std::shared_ptr<LMAnnotation> &annotation);
  // To the page keeping the presenter on an object there; NO for an invalid
  // page or while zooming. The current page only scrolls (no completion).
  bool gotoPageObject(int pageNo, Completion completion);
  void beginFlipGotoPage();
  void endFlipGotoPage();
  std::shared_ptr<plat::View> flipPage(int) { return nullptr; }

  //----- the window (LMScrollView.cc)
  void layoutSubviews() override;
  void clearMemory();
  std::shared_ptr<LMPageGroupView> dequeueReusablePageView();
  void updateRenderingRangePage(int minPageNo, int maxPageNo);
  void updateActionAndCache(const std::shared_ptr<LMPageGroupView> &group);
  int getReserveNextPageCount(int pageNo);
  int getReservePrevPageCount(int pageNo);
  //----- tiles drawn ahead (LMScrollViewAhead.cc)
  // After pageNo is shown: the tiles of the groups either side of its own
  // are drawn ahead at the zoom it shows, the reading direction's side
  // (direction < 0: backwards) first, within the tile cache's budget; what
  // was drawn ahead for another page and still waits is withdrawn. While a
  // neighbour's page view or the shown zoom is not there yet, later turns of
  // the loop try again, a few times.
  void drawPagesAhead(int pageNo, int direction);
  // The pages whose tiles drawAhead last asked for, in page order.
  std::vector<int> pagesDrawnAhead() const;
  // pageNo's view has ended its first load and every tile a frame asked of
  // it came (also when no frame asked for any yet): the page is shown.
  bool pageShown(int pageNo);

  //----- current group and page numbers (LMScrollView.cc)
  std::shared_ptr<LMPageGroupView> currentPage();
  std::vector<std::shared_ptr<LMPageGroupView>> currentPages();
  void setCurrentPageGroupView(const std::shared_ptr<LMPageGroupView> &group);
  void pageChanged(int pageNo); // _pageChanged:
  std::shared_ptr<LMPageGroupView> getPageGroupView(int pageNo);
  std::shared_ptr<plat::View> getCurrentPageGroupView() override;
  int getMaxPageNo(const std::vector<std::shared_ptr<LMPageGroupView>> &groups);
  int getMinPageNo(const std::vector<std::shared_ptr<LMPageGroupView>> &groups);
  int getNextPageNo();
  int getPrevPageNo();
  int pageCount() const;
  int currentPageNo();
  int currentMaxPageNo();
  int nextPageNo() { return getNextPageNo(); }
  int minPageNo(int pageNo);
  int maxPageNo(int pageNo);
  bool isInCurrentPage(int pageNo);
  bool isNextPageNo(int pageNo);
  bool isLastPage() { return getNextPageNo() == 0; }
  bool isFirstPage() { return getPrevPageNo() == 2147483647; }
  bool isInvaliedPage(int pageNo) const;
  double getReadDirectionValue() const;

  //----- placing and hiding groups (LMScrollView.cc)
  void addPageView(const std::shared_ptr<LMPageGroupView> &group);
  void addBeforePageView(const std::shared_ptr<LMPageGroupView> &group);
  void insertPageView(const std::shared_ptr<LMPageGroupView> &group);
  // The placed group's pages ask for the tiles they show before their first frame.
  void askShownTiles(LMPageGroupView &group);
  void allRemovePageView();
  void allHiddenPagesView();
  void removeHiddenPagesView();
  void allHiddenPagesViewWithoutCurrentPagesView();
  void resetPagesView();
  void setPageViewsHidden(bool hidden);
  void centerScrollViewContent();
  bool isContainBoundsInPage(const std::shared_ptr<LMPageGroupView> &group);
  bool isIntersectionBoundsInPage(const std::shared_ptr<LMPageGroupView> &group);
  // A page view kept over a reload for the page, taken out of the kept list.
  std::shared_ptr<LMPageView> getBackupPageView(const std::shared_ptr<LMPage> &page);
  std::vector<std::shared_ptr<LMPageView>> &bakupPageViews() { return bakupPageViews_; }

  //----- geometry (LMScrollViewGeometry.cc)
  plat::Rect getFrameApplyScale(const plat::Rect &r) const { return r; }
  plat::Rect getFrameApplyInverseScale(const plat::Rect &r) const { return r; }
  plat::Point getPointApplyScale(plat::Point p) const { return p; }
  plat::Point getPointApplyInverseScale(plat::Point p) const { return p; }
  plat::Rect applyScaleBounds() const { return getFrameApplyInverseScale(contentsBounds()); }
  // Nothing for a group without area or a display without size.
  std::optional<double> getScaleThatFits(const plat::Rect &group, plat::Size display) const;
  std::optional<double> getScaleThatFits(const plat::Rect &group) const;
  plat::Rect getPageGroupBounds(int pageNo);
  plat::Rect getPageGroupBoundsInCache(int pageNo, plat::Rect defaultPageBounds);
  double getDisplayMarginRight(int pageNo, plat::Rect groupBounds);
  double getDisplayMarginBottom(int pageNo, plat::Rect groupBounds);
  double getMarginRight(int pageNo, plat::Rect groupBounds);
  double getMarginBottom(int pageNo, plat::Rect groupBounds);
  double getContentOffsetXRight(int pageNo, plat::Rect groupBounds);
  double getContentOffsetYBottom(int pageNo, plat::Rect groupBounds);
  plat::Size getContentSizeRight(plat::Rect groupBounds);
  plat::Size getContentSizeBottom(plat::Rect groupBounds);
  void setContentFrame(const plat::Rect &groupBounds);
  void setContentFrameWithPageGroupView(const std::shared_ptr<LMPageGroupView> &group);
  void setFramePageGroupView(const std::shared_ptr<LMPageGroupView> &group);
  void setFramePageGroupViewBelow(const std::shared_ptr<LMPageGroupView> &group,
                                  const std::shared_ptr<LMPageGroupView> &neighbour);
  void layoutContentSize();
  std::shared_ptr<LMPageGroupView> createCurrentPage(plat::Rect groupBounds);
  std::shared_ptr<LMPageGroupView> createCurrentPageBottom(plat::Rect groupBounds);
  void setContentOffsetPageGroupView(const std::shared_ptr<LMPageGroupView> &group);

  //----- state (in this header; the zoom locks' setters in LMScrollViewZoom.cc)
  std::shared_ptr<LMDocument> doc() const { return doc_; }
  std::shared_ptr<LMPageConfig> pageConfig() const { return pageConfig_.lock(); }
  void setPageConfig(const std::shared_ptr<LMPageConfig> &c) { pageConfig_ = c; }
  std::shared_ptr<LMPageSyncManager> pageSyncer() const { return pageSyncer_; }
  std::shared_ptr<LMContainView> zoomView() const { return zoomView_.lock(); }
  RWClipView *clipView() const;
  std::shared_ptr<LMPlayer> playerRef() const { return player(); }
  const std::vector<std::shared_ptr<LMPageGroupView>> &deque() const { return deque_; }
  std::shared_ptr<LMPageGroupView> lastCurrentPageViw() const { return lastCurrentPageViw_; }

  bool loading() const { return loading_; }
  void setLoading(bool v) { loading_ = v; }
  bool rotating() const { return rotating_; }
  void setRotating(bool v) { rotating_ = v; }
  bool fliping() const { return fliping_; }
  void setFliping(bool v) { fliping_ = v; }
  bool precenterZooming() const { return precenterZooming_; }
  // Enters or leaves the object zoom: zoom and scroll locked meanwhile.
  void setPrecenterZooming(bool v);
  bool reloading() const { return reloading_; }
  void setReloading(bool v) { reloading_ = v; }
  bool offsetAnimating() const { return offsetAnimating_; }
  void setOffsetAnimating(bool v) { offsetAnimating_ = v; }
  bool disableZoom() const { return disableZoom_; }
  // Cannot clear the lock while the host's zoomDisable holds.
  void setDisableZoom(bool v);
  int focusPageNo() const { return focusPageNo_; }
  void setFocusPageNo(int v) { focusPageNo_ = v; }
  int oldPageNo() const { return oldPageNo_; }
  plat::Size lastDisplaySize() const { return lastDisplaySize_; }
  void setLastDisplaySize(plat::Size s) { lastDisplaySize_ = s; }

  // Host callbacks (weak: the document player owns them).
  void setChangedPage(const std::shared_ptr<PageBlock> &b) { changedPage_ = b; }

  //----- zoom and fitting (LMScrollViewZoom.cc). The minimum zoom follows
  // the fit of the current group; programmatic zooms pass the zoom locks and put both back when
  // they end (animated ones at the animation's end). The deferred re-fits
  // (0.1 s) and fit zooms (0.3 s) are replaced by a newer request.
  using ZoomingBlock = std::function<void(int, double)>;
  using TouchBlock = std::function<void(const std::shared_ptr<LMTouchCoordination> &)>;
  std::shared_ptr<plat::View> viewForZoomingInScrollView(plat::ScrollView *scroll) override;
  void scrollViewWillBeginZoomingWithView(plat::ScrollView *scroll, plat::View *view) override;
  void scrollViewDidZoom(plat::ScrollView *scroll) override;
  void scrollViewDidEndZoomingWithViewAtScale(plat::ScrollView *scroll, plat::View *view, double scale) override;
  void setZoomScale(double scale) override;
  void setZoomScale(double scale, bool animated) override;
  void zoomToRect(const plat::Rect &rect, bool animated) override;
  // Enabling is ignored while the host's scrollDisable holds.
  void setScrollEnabled(bool enabled);
  bool acceptsFirstResponder() const override { return true; }
  void layoutContentsFrameBeforeCancel();
  void layoutContentsFrame();
  void reserveZoomToBeforeCancel();
  void reserveZoomTo();
  bool zoomToFit(bool animated);
  bool zoomToFit(bool animated, const std::shared_ptr<plat::View> &target);
  std::shared_ptr<plat::View> focusedView() const { return zoomState_.focusedView(); }
  void centerPage();
  // Navigation onto a touched object's rectangle: zoomed or scrolled to, animated.
  void zoomToRect(const std::shared_ptr<LMTouchCoordination> &touch);
  void scrollToRect(const std::shared_ptr<LMTouchCoordination> &touch);
  void redraw();
  void redrawOnlyNeedObject();
  bool zoomingDelay() const { return zoomingDelay_; }
  std::shared_ptr<LMPageGroupView> reserveZoomForCurrentPageView() const { return reserveZoomForCurrentPageView_; }
  void setReserveZoomForCurrentPageView(const std::shared_ptr<LMPageGroupView> &g) {
    reserveZoomForCurrentPageView_ = g;
  }
  std::shared_ptr<LMPageGroupView> startCurrentPagesView() const { return startCurrentPagesView_; }
  void setStartCurrentPagesView(const std::shared_ptr<LMPageGroupView> &g) { startCurrentPagesView_ = g; }

  //----- paging and scroll tracking, the wheel's drag phases (LMScrollViewPaging.cc)
  void scrollViewWillBeginDragging(plat::ScrollView *scroll) override;
  void scrollViewWillEndDraggingWithVelocityTargetContentOffset(plat::ScrollView *scroll, plat::Point velocity,
                                                                plat::Point *target) override;
  void scrollViewDidEndDraggingWillDecelerate(plat::ScrollView *scroll, bool decelerate) override;
  void scrollViewDidEndDecelerating(plat::ScrollView *scroll) override;
  void setContentOffsetCurrentPageGroupViewNoIng();
  // Ignored during an animated change or while offset changes are off.
  void setContentOffset(plat::Point offset, bool animated) override;
  // Also ignored for a point less than 1 away on both axes.
  void setContentOffset(plat::Point offset) override;
  void setContentSize(plat::Size size) override;
  plat::Point startContentsOffset() const { return startContentsOffset_; }
  // The wheel and pinches, refused while interaction, scrolling or zooming
  // is off; Ctrl+wheel zooms as a pinch does.
  // With pages side by side (single and two-page modes) a vertical wheel
  // scrolls the page while it can move that way, and past its end or start
  // turns to the next or previous page.
  void scrollWheel(const plat::Event &event) override;
  void magnify(const plat::Event &event) override;
  // A pointer that does not draw dragged by delta (in this view's
  // coordinates): the content follows it as a precise wheel scroll, with
  // the wheel's drag phases and refusals.
  void scrollByDrag(plat::Point delta);
  // The wheel event as it moves pages set side by side: vertical deltas the
  // page cannot follow become horizontal ones.
  plat::Event sidewaysPastPageEnd(const plat::Event &event) const;

  //----- touch routing and notifications (LMScrollViewTouch.cc)
  std::shared_ptr<LMPageView> getPageViewWithTouchPoint(plat::Point pointInZoomView);
  std::shared_ptr<LMPageView> getPageView(int pageNo);
  std::vector<std::shared_ptr<LMPageView>> getCurrentPageViews();
  std::vector<std::shared_ptr<LMPageView>> getAllPageViews();
  std::vector<std::shared_ptr<LMPageGroupView>> getAllPageGroupViews();
  bool isLoadedPage(int pageNo);
  bool isLoadedAllPage();
  void disable();
  void enable();
  void zoomScrollEnabled(bool enabled);
  std::shared_ptr<LMTouchCoordination> doSingleTapAction(const UITouch &touch);
  std::shared_ptr<LMTouchCoordination> touchCoordination(int pageNo);
  void forceSelectionEnd();
  void delayZoomScrollDisabled();
  std::shared_ptr<void> selectionObject() const { return selectionObject_.lock(); }
  // "SelectionBegin" may carry its owner's touch entry points under this
  // key, as a std::shared_ptr<LMAnnotationDecorator>; without it the owner
  // is known by identity only and gets no touches from here.
  static constexpr const char *kSelectionOwnerTouchesKey = "ownerTouches";
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;
  // The handlers of the per-document notifications.
  void DoNextAutoAudioPlay(const plat::Notification &n);
  void DoPrevAutoAudioPlay(const plat::Notification &n);
  void ScrollLock(const plat::Notification &n);
  // Object: an annotation view, or an LMSubtitle posted with user info
  // "kind" = std::string("subtitle").
  void GoAnnotationView(const plat::Notification &n);
  void DoNextPlay(const plat::Notification &n);
  void SelectionBegin(const plat::Notification &n);
  void SelectionEnd(const plat::Notification &n);
  void AnnotationTouchBegin(const plat::Notification &n);
  void AnnotationTouchMoved(const plat::Notification &n);
  void AnnotationTouchEnd(const plat::Notification &n);
  void AnnotationTouchCancel(const plat::Notification &n);
  // A scroll lock lasts at most this long: a document cannot freeze input.
  static constexpr double maxScrollLockSeconds = 60;
  // Scroll locks not yet ended.
  int scrollLocks() const;
  // The markup tool that takes every touch while set (held weakly).
  std::shared_ptr<UIResponder> touchMaker() const { return touchMaker_.lock(); }
  void setTouchMaker(const std::shared_ptr<UIResponder> &m) { touchMaker_ = m; }
  // A page-turn view, held for the host: no page-turn effect is drawn, so
  // making one does nothing.
  std::shared_ptr<UIView> pageFlipper() const { return pageFlipper_.lock(); }
  void setPageFlipper(const std::shared_ptr<UIView> &v) { pageFlipper_ = v; }
  void creatPageFlipper() {}

  // Host callbacks of zooming and scrolling (weak, as changedPage).
  void setStartScroll(const std::shared_ptr<PageBlock> &b) { startScroll_ = b; }
  void setChangingZoom(const std::shared_ptr<ZoomingBlock> &b) { changingZoom_ = b; }
  void setChangedZoom(const std::shared_ptr<TouchBlock> &b) { changedZoom_ = b; }
  void setChangedScroll(const std::shared_ptr<TouchBlock> &b) { changedScroll_ = b; }

  //----- the object presenter across pages (LMScrollViewPresenter.cc): one current object
  // (currentObjectView: a page view or an annotation view), moved forward
  // and backward through the pages' objects, turning pages at the ends; a
  // step onto a page still loading waits in its page model's reserve flags.
  // Off the main thread every step answers NO.
  void presenterSelect(const std::shared_ptr<LMView> &view);
  bool presenterMove(bool forward);
  bool presenterNext();
  bool presenterNext(bool focusIn);
  bool presenterPrev();
  bool presenterIsIn() { return currentObjectView() != nullptr; }
  // The view the presenter has pre-selected: that of the current object
  // (a page view, an annotation view or a subtitle view), or none.
  std::shared_ptr<LMView> preSelectView();
  // The view that answers the host's responder questions: the zoom container.
  std::shared_ptr<LMContainView> currentResponder() const { return zoomView(); }
  void needDispalyPresenter();
  bool presenterSelectionDisplay();
  bool isPresenterGroupIn() { return false; }
  bool presenterPrevGroup();
  bool presenterNextGroup();
  bool presenterStop();
  bool presenterPause();
  bool isPresenterGroup();
  bool isPresenterPlaying();
  bool isPresenterPause();
  bool presenterPlay();
  bool presenterResume();
  bool presenterGroupPlay();
  bool isPresenterFocusIn() const { return precenterZooming_; }
  bool canPresenterFocusIn();
  bool presenterFocusIn();
  bool presenterFocusOut();
  bool presenterFocusStepOut();
  // Stops a playing object, zooms out of a focused one, lets the object
  // escape; else closes the player when it is shown inside another
  // document. NO when there is nothing to undo.
  bool presenterEscape();
  bool presenterScrollToPoint(plat::Point point);
  // Ends the current object: its border and masks go; no presenter zoom.
  void clearObject();
  // The page view of the current object's page, nil for a page view.
  std::shared_ptr<LMPageView> superPageView(const plat::View *view);
  // Runs once, with the new page, when the page change leaves the current
  // object's page (instead of the presenter's own follow-up).
  void setAdditionalChangedPage(PageBlock block) { additionalChangedPage_ = std::move(block); }
  bool hasAdditionalChangedPage() const { return static_cast<bool>(additionalChangedPage_); }
  // How a player's root view is found (the façade installs it): a player
  // whose root view is not the scroll view's superview shows a document
  // inside another one, and escape closes it. Without one, the scroll view
  // counts as the main document's.
  using RootViewOf = std::function<std::shared_ptr<plat::View>(LMPlayer &)>;
  static void setRootViewOf(RootViewOf resolver);
  // Lets the behaviour that took the presenter's commands over (the
  // player's precenterDecorator) escape when the page changes under it;
  // the decorator library installs it.
  using PrecenterEscape = std::function<void(LMPlayer &)>;
  static void setPrecenterEscape(PrecenterEscape escape);

  //----- highlights and edits through the view (LMScrollViewEdits.cc; main
  // thread; clearHighlight moves there by itself)
  void showHighlightSearchedText(const std::shared_ptr<LMTextSelection> &selection);
  void hideHighlightSearchedText();
  void showHighlight(const std::shared_ptr<LMTextSelection> &selection);
  void hideHighlight(const std::shared_ptr<LMTextSelection> &selection);
  void clearHighlight();
  // Triggers the annotation's tap action and scrolls it into view, going
  // to its page first when that is not shown. The completion runs once,
  // with the final code: 0 done, 1 no view of the annotation, or the code
  // of a goto that did not land.
  void selectAnnotation(const std::shared_ptr<LMAnnotation> &annotation, Completion completion);
  // Page edits: done, or why not.
  static constexpr int pageEditDone = 0;
  // The view moves or loads ("document ing"), or a page loads ("page loading").
  static constexpr int pageEditRefused = 1;
  // No parameter, off the main thread, a page that does not exist, or
  // every page removed.
  static constexpr int pageEditInvalid = 2;
  // The document did not make the edit (the spreads are rebuilt anyway).
  static constexpr int pageEditFailed = 3;
  int insertPage(const std::shared_ptr<LMPageMakeParam> &param);
  int duplicatePage(const std::shared_ptr<LMPageMakeParam> &param);
  int removePage(const std::shared_ptr<LMPageMakeParam> &param);
  // The image drawn into the page by its page view's model, when shown;
  // true when it was.
  bool appendImageInPage(const std::shared_ptr<LMImageMakeParam> &param);
  bool appendImage(const std::shared_ptr<LMImageMakeParam> &param) { return appendImageInPage(param); }
  // A background-layer annotation was removed: its page's background is
  // drawn again.
  void removedAnnotation(const std::shared_ptr<LMAnnotation> &annotation);
  // Reports of the markup tools to the host's modifingAnnotation callback.
  using AnnotationBlock = std::function<void(const std::shared_ptr<LMTouchActionAnnotationParam> &)>;
  void setModifingAnnotation(const std::shared_ptr<AnnotationBlock> &b) { modifingAnnotation_ = b; }
  void postModifingAnnotation(unsigned long type, plat::Point point, const std::shared_ptr<LMAnnotation> &annotation);
  void postErasingAnnotation(plat::Point point, int pageNo);
  void postEraseEndAnnotation(plat::Point point, int pageNo);

  //----- reload, rotation, memory and page states (LMScrollViewReload.cc)
  // reload: at the current group's first page (else the current page, else
  // the configuration's initPageNo).
  void reload();
  void reload(int pageNo);
  void bakupPages();
  void restorePages() { bakupPageViews_.clear(); }
  void bakupSelections();
  void restoreSelections();
  void willRotate();
  void beginRotate(plat::Size size);
  void layoutPageGroupViewes();
  void endRotate();
  // Frees what is off screen: the reuse queue and the groups outside the
  // visible rectangle; the visible groups stay.
  void didReceiveMemoryWarning();
  void needDisplay();
  void initialState();
  void openState();
  void initialStateTap();
  void openStateTap();
  void initialStateQuiz();
  void openStateQuiz();
  void actionPage();

private:
  // The private helpers sit with the part they serve: construct, the groups,
  // spreads and layout passes, the settings' reads and the cache budgets in
  // LMScrollView.cc; usableBounds, cachedPage, spreadBounds and
  // currentGroupView in LMScrollViewGeometry.cc; step and waitForGroup in
  // LMScrollViewNavigation.cc; drawAheadAttempt in LMScrollViewAhead.cc;
  // the zoom locks, zoomingDelayFor and debounce in LMScrollViewZoom.cc; the
  // paging rules in LMScrollViewPaging.cc; the notifications, scroll locks,
  // auto audio and the touches in LMScrollViewTouch.cc;
  // presenterFollowPage in LMScrollViewPresenter.cc; pageEdit in
  // LMScrollViewEdits.cc.
  // Tests read the work counter below through it.
  friend struct LMScrollViewTestAccess;
  // Runs of the deferred re-fit.
  int layoutContentsFrameRuns = 0;
  // The presenter's follow-up of a page change away from its object.
  void presenterFollowPage(int pageNo);
  // The group view of page pageNo where the current page is looked for: the
  // one shown, else a reused or new one added; null while the reusable one is
  // still setting up (the search goes on to the next group).
  std::shared_ptr<LMPageGroupView> currentGroupView(int pageNo, const std::shared_ptr<LMPageConfig> &config);
  int pageEdit(const std::shared_ptr<LMPageMakeParam> &param, int kind);
  PageBlock additionalChangedPage_;
  bool focusIn_ = false;
  std::weak_ptr<AnnotationBlock> modifingAnnotation_;
  std::optional<std::vector<std::shared_ptr<LMTextSelection>>> bakupSelectionObjects_;
  std::shared_ptr<LMPageGroupView> bakupLastCurrentPageViw_;
  std::weak_ptr<void> bakupSelectionObject_;

  void construct(const std::shared_ptr<LMDocument> &doc, const std::shared_ptr<LMPlayer> &player);
  std::shared_ptr<LMScrollView> self() { return std::static_pointer_cast<LMScrollView>(shared_from_this()); }
  // The auto-audio handlers: the link's view played where its page shows,
  // as a touch at the view's far corner when going back.
  void playAutoAudio(const plat::Notification &n, bool fromEnd);
  // After a re-layout moved spread g from before to after (offset o before
  // it): near the minimum zoom the spread is shown whole, else the view
  // keeps its place on it; the offset changes the re-layout queued are
  // then ignored for a turn.
  void keepSpreadInPlace(const std::shared_ptr<LMPageGroupView> &g, plat::Rect before, plat::Rect after, plat::Point o);
  std::vector<std::shared_ptr<LMPageGroupView>> groups() const;
  // Page bounds, empty for a missing page or one without a usable size.
  std::optional<plat::Rect> usableBounds(const std::shared_ptr<LMPage> &page) const;
  std::shared_ptr<LMPage> cachedPage(int pageNo);
  // The rectangle of pageNo's spread: its pages side by side within the
  // margins, blank slots as wide as the last page. Without an estimate the
  // pages are loaded (a missing one is left out); with one, pages not
  // loaded yet count as the estimate, which each loaded page replaces.
  plat::Rect spreadBounds(int pageNo, std::optional<plat::Rect> estimate);
  long displayCount() const;
  long blankCount() const;
  double marginValue() const;
  // Before an auto-audio play: the presenter's current object cleared.
  void clearCurrentObjectForPlay();
  bool paging() const;
  long scrollStyle() const;
  long readStyle() const;
  int pageStep() const;
  std::shared_ptr<LMPageGroupView> makeGroup(int pageNo);
  void materialise(int pageNo, bool after);
  void runLayoutPass();
  void step(bool forward, Completion completion);
  // Polls the group's load every 0.1 s on the main loop, inside the loading
  // counter; then runs done unless the view closes first.
  void waitForGroup(const std::shared_ptr<LMPageGroupView> &group, std::function<void()> done);
  void drawAheadAttempt(int pageNo, int direction, std::uint64_t turn, int attemptsLeft);
  // The configuration's cache budgets reach the shared caches when they
  // differ from what this view applied last.
  void applyCacheBudgets();

  std::shared_ptr<LMDocument> doc_;
  // The (tile, picture) budgets applied last.
  std::optional<std::pair<std::size_t, std::size_t>> appliedBudgets_;
  std::weak_ptr<LMPageConfig> pageConfig_;
  std::shared_ptr<LMPageSyncManager> pageSyncer_;
  std::weak_ptr<LMContainView> zoomView_;
  std::vector<std::shared_ptr<LMPageGroupView>> deque_;
  std::vector<std::shared_ptr<LMPageView>> bakupPageViews_;
  std::shared_ptr<LMPageGroupView> lastCurrentPageViw_;
  std::shared_ptr<LMPageGroupView> gotoOffsetPageView_;
  std::weak_ptr<PageBlock> changedPage_;
  // What drawPagesAhead asked and its latest call, whose retries alone run.
  std::vector<std::pair<int, std::weak_ptr<LMPageTiledView>>> aheadViews_;
  std::uint64_t aheadTurn_ = 0;

  bool layouting = false;
  bool changedContentsSize = false;
  bool changingContentsSize = false;
  bool willChangeContentsSize = false;
  plat::Rect lastPageGroupPageBounds;
  bool reloading_ = false;
  plat::Size lastDisplaySize_;
  plat::Rect newZoomViewFrame;
  bool reserveZoomViewFrame = false;
  int oldPageNo_ = 0;
  bool loading_ = true;
  bool rotating_ = false;
  bool fliping_ = false;
  bool precenterZooming_ = false;
  bool disableZoom_ = false;
  bool offsetAnimating_ = false;
  bool offsetChangeDisable = false;
  int focusPageNo_ = 0;
  int lastFocusPageNo = 0;
  bool inputKeyboard_ = false;
  plat::Point lastOffset;

  // Zoom, paging and touch.
  void zoomPastLocks(bool animated, const std::function<void()> &zoom);
  void restoreZoomLocks();
  void observeNotifications();
  void endAllScrollLocks();
  void scrollLockEnded();
  void zoomingDelayFor(double seconds);
  void pagingRule(plat::Point *target);
  void pagingOffRule(plat::Point *target);
  bool vertical() const { return scrollStyle() != 0; }
  // The delegate run for a weak self on the main loop after delay,
  // replacing the pending one in slot.
  void debounce(std::uint64_t LMScrollView::*slot, double delay, void (LMScrollView::*action)());
  std::shared_ptr<LMPageView> pageViewUnderStart();
  // The zoom locks a programmatic zoom saved, the object zoom, the fit rules.
  LMScrollZoomState zoomState_;
  bool zoomingDelay_ = false;
  // A magnify step runs: its did-zoom comes once the step is applied.
  bool magnifying_ = false;
  std::uint64_t zoomingDelayTask_ = 0;
  std::uint64_t layoutContentsFrameTask_ = 0;
  std::uint64_t reserveZoomToTask_ = 0;
  bool offsetAnimatingDisable = false;
  std::shared_ptr<LMPageGroupView> reserveZoomForCurrentPageView_;
  std::shared_ptr<LMPageGroupView> startCurrentPagesView_;
  plat::Point startContentsOffset_;
  // Taken before the first wheel event of a gesture moves the view.
  std::optional<plat::Point> wheelStartOffset_;
  std::shared_ptr<LMPageGroupView> wheelStartGroup_;
  std::weak_ptr<PageBlock> startScroll_;
  std::weak_ptr<ZoomingBlock> changingZoom_;
  std::weak_ptr<TouchBlock> changedZoom_;
  std::weak_ptr<TouchBlock> changedScroll_;
  plat::Point startPoint, startPointFromZoomView, lastPoint;
  std::weak_ptr<UIResponder> touchMaker_;
  std::weak_ptr<UIView> pageFlipper_;
  std::weak_ptr<void> selectionObject_;
  std::weak_ptr<LMAnnotationDecorator> selectionTouches_;
  std::shared_ptr<LMAnnotationDecorator> selectionTouches() const;
  std::weak_ptr<LMPageView> touchPageView_;
  // One flag a running scroll lock; cleared when it ends (by time or close).
  std::vector<std::shared_ptr<bool>> scrollLockHolds_;
  std::vector<plat::Observation> observations_;
  // Set while scrollByDrag hands its move to the wheel.
  bool pointerDrag_ = false;
};

// Diagnostics of the process's memory: the resident size and the free
// memory in bytes (0 when unknown); logMemUsage writes both when the
// resident size moved by more than 100000 bytes since its last report.
std::uint64_t usedMemory();
std::uint64_t freeMemory();
void logMemUsage();
