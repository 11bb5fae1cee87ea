// The view of one page: the low-resolution page image (LMPageThumbView) at
// index 0, the tiled full-resolution page (LMPageTiledView) above it, then
// one annotation view per annotation, by layer class from the bottom up.
//
// Its first load starts when it is made: the tiled view is placed at once
// (its tiles come with the first frame), the page's annotations and the
// page image are read on the high-priority global queue, the annotation
// views are made back on the main queue and their images made in parallel
// off it; every hop is bracketed by the document's loading counter. The end
// of the load (once per view) sets isInit, ends the page's registration
// with the scroll view's page syncer (exactly once per view, whatever path
// ends the load or frees the view), replays the page close and open events
// that came early, and posts the per-document "PageLoadComplate" unless the
// view or its page went meanwhile. A failure while the annotation views are
// made is logged and ends the load like any other end.
//
// From its creation it names the document's selected annotation view (the
// per-document "SelectedView" and "DeselectedView"); its first load shows
// the page's search hits above the tiles; placed in the zooming view, it
// gives the host's page drawer (the configuration's userDrawer) its turn.
//
// Main thread only (operations return at once elsewhere); almost every
// operation does nothing while the document closes.
//
// The class is written in part files; each section below names the one
// that holds its members (LMPageView.cc unless said otherwise).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/View/LMPageTouchGestures.h"
#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/Image.h"

class LMAnnotation;
class LMAnnotationView;
class LMDocument;
class LMPage;
class LMPageConfig;
class LMPageSyncManager;
class LMPageThumbView;
class LMPageTiledView;
class LMScrollView;
class LMMarkupAnnotationParam;
class LMTextSelection;
class LMTouchCoordination;
namespace plat {
class ShapeLayer;
}

// The caret-handle overlay of a text selection on a page view: the real one
// (LMTextTouchMakerView) unless a maker is installed in its place
// (LMPageView::setTextOverlayMaker; tests install probes).
class LMPageTextOverlay {
public:
  virtual ~LMPageTextOverlay() = default;
  virtual void touchesBegan(const UITouchSet &touches, const plat::Event *event) = 0;
  virtual void touchesMoved(const UITouchSet &touches, const plat::Event *event) = 0;
  virtual void touchesEnded(const UITouchSet &touches, const plat::Event *event) = 0;
  virtual void touchesCancelled(const UITouchSet &touches, const plat::Event *event) = 0;
  virtual void deselect() = 0;
  // The handle a drag moves: 0 none, 2 the end handle.
  virtual int touch() const = 0;
  virtual void setTouch(int t) = 0;
  virtual std::shared_ptr<LMMarkupAnnotationParam> param() = 0;
  virtual std::shared_ptr<plat::View> view() = 0;
};

class LMPageView : public UIView,
                   public LMView,
                   public LMViewProperties,
                   public LMViewMemory,
                   public LMViewClosing,
                   public LMViewLoadState,
                   public LMViewPageEvents,
                   public LMViewRedraw,
                   public LMViewPaged,
                   public LMViewPresenter {
public:
  //----- creation, the first load and leaving (LMPageView.cc)
  // initWithPage:player:offset:scrollview: the frame is the page's bounds
  // moved by offset; the first load starts.
  static std::shared_ptr<LMPageView> create(const std::shared_ptr<LMPage> &page,
                                            const std::shared_ptr<LMPlayer> &player, plat::Point offset,
                                            const std::shared_ptr<LMScrollView> &scrollView);
  LMPageView(const std::shared_ptr<LMPage> &page, plat::Point offset, const std::shared_ptr<LMScrollView> &scrollView);
  ~LMPageView() override;

  std::shared_ptr<LMPage> page() const;
  int pageNo() override;
  int initPageNo() const { return initPageNo_; }
  bool isInteraction() override { return false; }
  bool isClosing() const;
  std::shared_ptr<LMPageThumbView> thumbView() const { return thumbView_.lock(); }
  std::shared_ptr<LMPageTiledView> contentsView() const { return contentsView_.lock(); }
  std::shared_ptr<LMScrollView> scrollView() const { return scrollView_.lock(); }
  // The tiles of the page's part that the scroll view shows, asked for as
  // soon as the view is placed rather than at its first frame, at the scale
  // the frame will show them. Nothing once a frame has drawn the tiles, when
  // none of the page shows, or outside a window.
  void askShownTiles();
  // The tiles a side of a heavy page shown whole before its first frame
  // (each tile draws the whole content clipped: more cost more); no smaller
  // tiles than minHeavyTileSide device pixels.
  static constexpr int heavyPageGrid = 2;
  static constexpr double minHeavyTileSide = 128;
  // Device pixels per point of the window the view or its scroll view is in
  // (else of the main screen).
  double screenScale() const;
  bool reservePageOpenEvent() const { return reservePageOpenEvent_; }
  bool reservePageCloseEvent() const { return reservePageCloseEvent_; }

  bool isInit() override { return isInit_; }
  bool isIniting() override { return isIniting_; }
  // A view still loading refuses to leave its superview; otherwise it
  // leaves, closes its subviews and drops its page.
  void removeFromSuperview();

  // Runs once, with the page number, when the first load ends (at once
  // when it has already).
  void setReserveChangedPage(std::function<void(int)> block);
  // Runs once when the first load ends (at once when it has already).
  void whenLoaded(std::function<void()> block);

  // Tests: while held, new loads wait; finishHeldLoads runs each held load
  // whole on the calling (main) thread, in the order they began.
  static void setLoadsHeld(bool held);
  static void finishHeldLoads();

  //----- annotation views (LMPageView.cc)
  void addAnnotationView(const std::shared_ptr<LMAnnotationView> &view);
  void loadAnnotationViews(std::vector<std::shared_ptr<LMAnnotation>> annotations, int pageNo);
  // Stable, highest layerLevel first.
  std::vector<std::shared_ptr<LMAnnotation>> sortAnnotations(std::vector<std::shared_ptr<LMAnnotation>> annotations);
  void bringSubviewToFront(const std::shared_ptr<plat::View> &view);
  std::vector<std::shared_ptr<LMAnnotationView>> annotationViews() const;
  // A page of more plain links than this (links that draw nothing and only
  // lead somewhere on a click) makes no view for them: a click finds them
  // in the page's list, and gets a view for those it reaches.
  static constexpr std::size_t linkViewsPerPage = 256;
  std::size_t linksWithoutViewCount() const { return linksWithoutView_.size(); }
  // Views for the links without one that a tap at p (page view
  // coordinates) reaches, so the tap finds them as any other.
  void makeLinkViewsAt(plat::Point p);
  // The view showing the annotation; null when the page shows none.
  std::shared_ptr<LMAnnotationView> viewOf(const std::shared_ptr<LMAnnotation> &annotation) const;
  void createContentsView();
  // The zooming view whose zoom the tiles are drawn at (the zoom container
  // stands for its scroll view); then, on the main queue, the host's page
  // drawer is asked for this page.
  void setTransformView(const std::shared_ptr<plat::View> &view);
  void scrollViewDidZoom(LMScrollView *scroll);
  // The zoom came to rest: tiles drawn at another zoom are drawn again.
  void scrollViewDidEndZooming();

  //----- page events (LMPageView.cc)
  void actionPageVisible(const plat::Rect &visible) override;
  void actionPageInVisible(const plat::Rect &visible) override;
  void actionPageOpen() override;
  void actionPageClose() override;
  void initialState();
  void openState();
  void initialStateTap();
  void openStateTap();
  void initialStateQuiz();
  void openStateQuiz();

  //----- drawing (LMPageView.cc)
  void needDisplay();
  void redraw() override;
  void redrawOnlyNeedObject() override;
  void checkNeedDispaly() override;
  void redrawBackground();
  void setNeedsDisplayTileInRect(const plat::Rect &r);
  void loadThumb();
  void showTiles();
  bool isShowInDisplayBounds();

  void clearMemory() override;
  void close() override;

  //----- highlights (LMPageView.cc): text selections shown as
  // text-selection views above the tiles, below every annotation view. A selection with search words
  // is a search hit; one without is a plain highlight.
  // A view for the selection directly above the tiles, unless one shows it.
  void showHighlight(const std::shared_ptr<LMTextSelection> &selection);
  // Removes the views showing the selection; the selection loses its view.
  void hideHighlight(const std::shared_ptr<LMTextSelection> &selection);
  // Removes the plain highlights (their selections lose their view); the
  // search hits stay.
  void clearHighlight();
  // showHighlight for each of the page's search hits.
  void showHighlightSearchedText();
  void hideHighlightSearchedText() override;
  void showHighlightFromRects() { showHighlightSearchedText(); }
  void hideHighlightFromRects() { hideHighlightSearchedText(); }
  // The page model's carets of the highlight at the zoom.
  std::optional<std::vector<plat::Point>> findCaretForHighlightWithZoom(const std::shared_ptr<LMTextSelection> &s,
                                                                        float zoom);

  //----- presenter (LMPageViewPresenter.cc): the page's focus border, the
  // dimming masks, and the page as container of objects (its model's root
  // items whose annotation view is interactive, in document order) and as
  // an object of depth 1.
  // Brings the "AnnotMask" layer and then the "AnnotHighlight" layer of
  // the page view's layer to the top.
  void needDisplayHighlightLayer();
  // Shows the focus border around the page group (presenter mode with
  // paging only), once.
  void highlight();
  void dehighlight() override;
  // Dims the page group except the view (nil: everything): presenter clip
  // box with paging only. The page view itself as the view dims only the
  // 5-point frame around the page.
  void maskObject(const std::shared_ptr<plat::View> &view);
  void maskBlack();
  // _unmaskObject: this page view's mask goes.
  void unmaskThisObject();
  // Every page view's mask goes (presenter clip box only).
  void unmaskObject() override;
  // Carries out a presenter step the scroll view reserved on the page
  // model while the page loaded: next wins over previous.
  void updateReservePresenter();
  std::shared_ptr<LMView> currentObject();
  std::shared_ptr<LMView> currentObjectReverse();
  bool hasPresenterObjects();
  std::shared_ptr<LMView> presenterNextWith(const std::shared_ptr<LMView> &view);
  std::shared_ptr<LMView> presenterPrevWith(const std::shared_ptr<LMView> &view);
  int presenterDepth() const { return 1; }
  // The scroll view's zoomToFit:target: with this page view.
  bool zoomToFit(bool animated);
  bool presenterFocusIn() override;
  bool presenterFocusOut() override;
  bool presenterFocusStepOut() override { return presenterFocusOut(); }
  void needDispalyPresenter() override { preSelectObject(); }
  void preSelectObject(const std::string &) { preSelectObject(); }
  void preSelectObject() override;
  void preSelectObjectClear() override { dehighlight(); }
  std::shared_ptr<LMPageView> preSelectView() { return std::static_pointer_cast<LMPageView>(shared_from_this()); }
  void presenterSelect(const std::shared_ptr<LMView> &view) override;
  bool presenterPrevGroup() override;
  bool presenterNextGroup() override;
  bool presenterPlay() override { return false; }
  bool isPresenterGroupIn() { return false; }
  bool isPopup() const { return false; }
  std::shared_ptr<plat::ShapeLayer> highlightLayer() const { return highlightLayer_; }
  std::shared_ptr<plat::View> maskView() const { return maskView_; }
  std::shared_ptr<plat::ShapeLayer> maskLayer() const { return maskLayer_; }

  //----- selection (LMPageView.cc): the per-document "SelectedView" and
  // "DeselectedView" (their object is the view, as a plat::View), observed from creation on
  std::shared_ptr<LMAnnotationView> selectedView() const { return selectedView_; }
  void setSelectedView(const std::shared_ptr<LMAnnotationView> &v) { selectedView_ = v; }
  bool hitedSelectedView() const { return hitedSelectedView_; }
  // Deselects the selected annotation view and forgets it.
  void deselect();
  // Every page view of the document names the same selected view: another
  // selected view deselects the one it held.
  void SelectedView(const plat::Notification &notification);
  // The page views naming the view deselect it; the one that shows it
  // posts "DeselectOneTap" with a record of type 3. A caret-handle overlay
  // deselected on this view's page: deselect, "DeselectOneTap" of type 4.
  void DeselectedView(const plat::Notification &notification);

  //----- images (LMPageView.cc)
  // The page as drawn at the main screen's scale (its content, then the
  // views above the tiles); null while closing.
  plat::ImageRef snapshot();

  //----- touches (LMPageViewTouch.cc): mouse down, drag and up become the
  // touch messages with the event as the touch. Taps, long touches, double taps and secondary
  // clicks are posted as "PageViewOneTap" records; a tap outside the
  // selected annotation view deselects it ("DeselectOneTap").
  using TextOverlayMaker =
      std::function<std::shared_ptr<LMPageTextOverlay>(LMPageView &, const std::shared_ptr<LMTextSelection> &)>;
  static void setTextOverlayMaker(TextOverlayMaker maker);
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;
  void mouseDown(const plat::Event &event) override;
  void mouseDragged(const plat::Event &event) override;
  void mouseUp(const plat::Event &event) override;
  void rightMouseUp(const plat::Event &event) override;
  void touchBegin(const UITouch &touch);
  void touchMove(const UITouch &touch);
  void touchCancel(const UITouch &touch);
  std::shared_ptr<LMTouchCoordination> touchEnd(const UITouch &touch);
  std::shared_ptr<LMTouchCoordination> doSingleTapAction(const UITouch &touch);
  // singleTap:exceptView:
  void singleTapExceptView(plat::Point p, const plat::View *except);
  void longTouchBegan(plat::Point p);
  void longTouchBegan();
  void longTouchCancel();
  void longTouchEnd();
  void doubleTouchBegan(plat::Point p);
  void doubleTouchBegan();
  void doubleTouchCancel();
  void doubleTouchEnd();
  void exTouchesBegan(const UITouchSet &touches, const plat::Event *event, const plat::View *except);
  void exTouchesMoved(const UITouchSet &touches, const plat::Event *event);
  void exTouchesEnded(const UITouchSet &touches, const plat::Event *event);
  void exTouchesCanceled(const UITouchSet &touches, const plat::Event *event);
  // The markup annotation under the point that comes last in the page's list.
  std::shared_ptr<LMAnnotation> hitTestMarkupAnnotation(plat::Point p, int *hitStrokeIndex, double hitSize);
  std::shared_ptr<LMAnnotationView> selectedNextView() const { return selectedNextView_.lock(); }
  std::shared_ptr<LMPageTextOverlay> textTouchMakerView() const { return textTouchMakerView_.lock(); }
  // The gesture state the annotation views read at a touch's end: a long
  // touch or a double tap recognised, the main clock's time of the last
  // touch begin of a double-tap detection.
  bool isLongTouchEnded() const { return gestures_.longTouchEnded(); }
  void setLongTouchEnded(bool v) { gestures_.setLongTouchEnded(v); }
  bool isDoubleTouchEnded() const { return gestures_.doubleTouchEnded(); }
  std::optional<double> lastTouchBeginTime() const { return gestures_.lastTouchBeginTime(); }

private:
  // Tests read what the view received (below) through it.
  friend struct LMPageViewTestAccess;
  // Page open and close events, unmasks and redraws so far, and whether the
  // last visibility event found the view in the visible area.
  int opens = 0, closes = 0, unmasks = 0, redrawsOnlyNeedObject = 0, backgroundRedraws = 0;
  bool visible = false;

  // The first load, annotation views, events and records (LMPageView.cc).
  void startLoad();
  static void runBackgroundStep(const std::weak_ptr<LMPageView> &weak, const std::shared_ptr<LMPage> &page,
                                const std::shared_ptr<LMPageThumbView> &thumb, bool inlineStep);
  void mainStep(std::vector<std::shared_ptr<LMAnnotation>> annotations);
  void imagesLoaded(std::vector<std::shared_ptr<LMAnnotationView>> views, int pageNo);
  // The end paths: quiet (no notification) and full.
  void endLoadQuietly();
  void finishLoad(int pageNo);
  // loadEnd for the page, once per view.
  void endRegistration();
  std::shared_ptr<LMDocument> document() const;
  using AnnotationAndView = std::pair<std::shared_ptr<LMAnnotation>, std::shared_ptr<LMAnnotationView>>;
  // The page's annotations that have a view here, with it, in the page's
  // order (one pass however many annotations have none).
  std::vector<AnnotationAndView> annotationsWithViews() const;
  template <class F> void forEachAnnotationView(F &&f);
  void sendPageEvent(bool open);
  void observeSelection();
  // A record of the page view: page, display view (the scroll view's
  // superview), the view as object and page view, the scroll view.
  std::shared_ptr<LMTouchCoordination> touchRecord();
  // The host drawer's turn for this page (main queue).
  void runUserDrawer();

  std::shared_ptr<LMPage> page_;
  std::weak_ptr<LMDocument> doc;
  std::weak_ptr<LMScrollView> scrollView_;
  std::weak_ptr<LMPageSyncManager> syncer;
  std::weak_ptr<LMPageThumbView> thumbView_;
  std::weak_ptr<LMPageTiledView> contentsView_;
  std::shared_ptr<plat::View> footerView;
  int initPageNo_ = 0;
  std::atomic<bool> isInit_{false};
  std::atomic<bool> isIniting_{false};
  bool registered = false;
  bool reservePageOpenEvent_ = false;
  bool reservePageCloseEvent_ = false;
  bool loadStarted = false;
  std::function<void(int)> reserveChangedPage;
  std::vector<std::function<void()>> loadedBlocks;
  std::shared_ptr<LMAnnotationView> selectedView_;
  // The plain links that have no view (in layer order).
  std::vector<std::shared_ptr<LMAnnotation>> linksWithoutView_;
  bool hitedSelectedView_ = false;
  plat::Observation selectedObservation, deselectedObservation;

  // Touches (LMPageViewTouch.cc).
  std::shared_ptr<LMTouchCoordination> newRecord();
  // The text pick at p into the record: type 2 with an overlay, else a page record.
  void textPick(plat::Point p, LMTouchCoordination &record);
  // The installed maker's overlay, else the real one.
  std::shared_ptr<LMPageTextOverlay> makeTextOverlay(const std::shared_ptr<LMTextSelection> &selection);
  void postOneTap(const std::shared_ptr<LMTouchCoordination> &record, const std::string &base);
  // tapDis over the document's sourceZoom.
  double tapLimit() const;
  std::shared_ptr<LMPageConfig> touchConfig() const;
  LMPageTouchGestures gestures_;
  // Set while a move is handed to the selected view, which may call back.
  bool pageViewTouchesMoved = false;
  std::weak_ptr<LMPageTextOverlay> textTouchMakerView_;
  // The overlay is the page view's while it selects.
  std::shared_ptr<LMPageTextOverlay> textOverlayHeld;
  std::weak_ptr<LMAnnotationView> selectedNextView_;

  // Presenter (LMPageViewPresenter.cc).
  std::shared_ptr<LMPageConfig> presenterConfig() const;
  // The annotation views of the root items, in the root's order (null for
  // an item without a view here).
  std::vector<std::shared_ptr<LMView>> rootObjectViews() const;
  std::shared_ptr<LMView> walkObjects(const std::shared_ptr<LMView> &from, bool forward);
  std::shared_ptr<plat::ShapeLayer> highlightLayer_;
  std::shared_ptr<plat::View> maskView_;
  // The mask view placed 5 points around the page view, made on first use;
  // the configuration, or null where no mask belongs (closing, no clip box,
  // paging off, no page group).
  std::shared_ptr<LMPageConfig> placeMaskView();
  std::shared_ptr<plat::ShapeLayer> maskLayer_;
};
