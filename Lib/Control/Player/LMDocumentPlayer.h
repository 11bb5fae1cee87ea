// The controller of one open document: it owns the document model, opens
// it, builds the page scroll view inside a host view (which owns the view;
// the player refers to it weakly), announces once that the open ended,
// relays the document's per-document notifications to the host's callback
// blocks, reloads, and on close lets the host see the document through a
// writer, removes its views, saves a modified document and closes the model.
//
// Every open ends in one "openCompletion" (plain name): a model that fails
// posts it with its own code; an opened one gets it from here, with code 0,
// once its structure is read and the page view made (its initial page loads
// on); a type no model serves gets it from here with openCodeNoModel,
// without an object.
//
// Main thread only: the per-document notifications arrive there. Only a
// close asked for on the main thread waits for the pages still loading, by
// turning the main loop.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Control/Player/LMTextFinder.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/Image.h"

class LMAnnotation;
class LMAutoPlaySteps;
class LMBookmark;
class LMImage;
class LMOutlines;
class LMPageView;
class LMDataProvider;
class LMImageMakeParam;
class LMMarkupAnnotationMaker;
class LMMarkupTouchMaker;
class LMPageMakeParam;
class LMTextSelection;
class LMXFDFParam;
class LMAnnotationDelegate;
class LMMarkupAnnotationParam;
class LMModifiedCallback;
class LMPageConfig;
class LMScrollView;
class LMTouchActionAnnotationParam;
class LMView;
class lumPDFWriter;
namespace plat {
class GraphicsContext;
class View;
class ViewController;
} // namespace plat

class LMDocumentPlayer : public LMPlayer, public std::enable_shared_from_this<LMDocumentPlayer> {
public:
  //----- the host's blocks (the façade owns them; held weakly here)
  using PageBlock = std::function<void(int pageNo)>;
  using ZoomingBlock = std::function<void(int pageNo, double zoomScale)>;
  using TouchBlock = std::function<void(const std::shared_ptr<LMTouchCoordination> &)>;
  using AudioPlayFinished = std::function<void(int)>;
  using WillAnnotationBlock = std::function<bool(const std::shared_ptr<LMAnnotation> &)>;
  using ActionAnnotationBlock = std::function<void(const std::shared_ptr<LMTouchActionAnnotationParam> &)>;
  using AnnotationBlock = std::function<void(const std::shared_ptr<LMAnnotation> &)>;
  using ObjectBlock = std::function<void(const std::shared_ptr<void> &)>;
  using MarkupParamBlock = std::function<void(const std::shared_ptr<LMMarkupAnnotationParam> &)>;
  using ModifiedBlock = std::function<void(const std::shared_ptr<LMModifiedCallback> &)>;
  using WillCloseDocument = std::function<void(const std::shared_ptr<lumPDFWriter> &)>;
  using NoteIconBlock = std::function<plat::ImageRef(const std::string &)>;

  // "openCompletion" of an open no model serves: the code, and the player
  // under openCompletionPlayerKey, in the notification's user info.
  static constexpr int openCodeNoModel = 8;
  static constexpr const char *openCompletionCodeKey = "openErrorCode";
  static constexpr const char *openCompletionPlayerKey = "player";
  // The close waits this many turns of closeWaitSeconds at most.
  static constexpr int closeWaitTurns = 60;
  static constexpr double closeWaitSeconds = 0.05;

  //----- what the layers above install (none until they do)
  // Makes a writer on a closing document; the top library installs it.
  using WriterMaker = std::function<std::shared_ptr<lumPDFWriter>(const std::shared_ptr<LMDocument> &)>;
  static void setWriterMaker(WriterMaker maker);
  // Ends what belongs to a closing document: the sticker decorators' drag
  // state and the registry's media players, called in that order.
  using DocumentCloser = std::function<void(const std::shared_ptr<LMDocument> &)>;
  static void setStickerCloser(DocumentCloser closer);
  static void setRegistryCloser(DocumentCloser closer);

  //----- creation (each ends with initPlayer); null when the factory makes
  // no model is not an error: the player stands without one.
  static std::shared_ptr<LMDocumentPlayer> initWithPath(const std::string &path,
                                                        const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                                                        const std::shared_ptr<LMAnnotationDelegate> &delegate = {});
  static std::shared_ptr<LMDocumentPlayer>
  initWithPathContentsType(const std::string &path, const std::string &contentsType,
                           const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                           const std::shared_ptr<LMAnnotationDelegate> &delegate = {});
  // The path is not stored: the bytes are the document.
  static std::shared_ptr<LMDocumentPlayer> initWithData(const LMBytes &data, const std::string &contentsType,
                                                        const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                                                        const std::shared_ptr<LMAnnotationDelegate> &delegate = {});
  static std::shared_ptr<LMDocumentPlayer> initWithStream(const std::shared_ptr<std::istream> &stream,
                                                          const std::string &path, const std::string &contentsType,
                                                          const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                                                          const std::shared_ptr<LMAnnotationDelegate> &delegate = {});
  static std::shared_ptr<LMDocumentPlayer>
  initWithDataProvider(const std::shared_ptr<LMDataProvider> &provider, const std::string &contentsType,
                       const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                       const std::shared_ptr<LMAnnotationDelegate> &delegate = {});
  static std::shared_ptr<LMDocumentPlayer> initWithDocument(const std::shared_ptr<LMDocument> &doc,
                                                            const std::shared_ptr<LMAnnotationDelegate> &delegate,
                                                            const std::shared_ptr<lumPDFPlayer> &rootPlayer);
  // playerWithPath:superview:pageConfig:contentsType:rootPlayer:
  static std::shared_ptr<LMDocumentPlayer> playerWithPath(const std::string &path,
                                                          const std::shared_ptr<plat::View> &superview,
                                                          const std::shared_ptr<LMPageConfig> &config,
                                                          const std::string &contentsType,
                                                          const std::shared_ptr<lumPDFPlayer> &rootPlayer);

  LMDocumentPlayer() = default;
  // Runs the close steps once more, posting nothing.
  ~LMDocumentPlayer() override;

  void initPlayer();

  //----- loading
  void loadView(const std::shared_ptr<plat::View> &view, const std::shared_ptr<LMPageConfig> &config);
  // Index below 0: on top of the host's subviews; else at that position (0:
  // below every other).
  void loadView(const std::shared_ptr<plat::View> &view, const std::shared_ptr<LMPageConfig> &config, long index);
  // PageLoadComplate: (its object, the page model whose page loaded).
  void PageLoadComplate(const plat::Notification &n);
  // 0: the configured initial page. Nothing before the open completed or
  // while a reload waits for its main-queue step.
  void reload(int pageNo);
  // The first page when the configuration asks for one beyond the last
  // spread, or for none: within 1 ... page count.
  static int clampedInitialPage(int pageCount, bool footer, long displayPageCount, int initPageNo);

  //----- closing
  // withWriter: the host's will-close block sees a writer on the document
  // (it is cleared either way).
  void close(bool withWriter);
  bool close() override;
  void closeView();
  void removeViews();

  //----- queries forwarded to the model
  std::shared_ptr<LMDocument> doc() const;
  std::string getPath() const;
  std::string getOpenedPath() const;
  std::string getTitle() const;
  std::string getDocID() const;
  std::string currentDir() const;
  // The model's loading counter is above 0.
  bool isLoading() const override;
  bool isLoaded() const override { return loadedView_; }
  bool loading() const { return loading_; }
  bool isOpened() const { return isOpened_; }
  bool getAnnotationInserting() const;
  std::shared_ptr<LMScrollView> scrollView() const { return scrollView_.lock(); }
  std::shared_ptr<LMPageConfig> pageConfig() const override { return pageConfig_; }
  // The base names of the per-document notifications observed, in the
  // order they were registered (empty while none are).
  const std::vector<std::string> &observedNames() const { return observedNames_; }

  bool noCallback() const { return noCallback_; }
  void setNoCallback(bool v) { noCallback_ = v; }
  std::shared_ptr<plat::ViewController> parentViewController() const { return parentViewController_.lock(); }
  void setParentViewController(const std::shared_ptr<plat::ViewController> &v) { parentViewController_ = v; }

  //----- navigation, display and page queries (LMDocumentPlayerNav.cc).
  // Navigation answers one code (LMNavigationCompletion): busy (4) while a
  // page loads or the view moves or zooms, and nothing moves; else the
  // scroll view's code. Every completion is called once.
  static constexpr int navigationBusy = 4;
  void gotoPage(int pageNo, LMNavigationCompletion completion);
  void nextPage(LMNavigationCompletion completion);
  void prevPage(LMNavigationCompletion completion);
  // No busy test; false without a scroll view.
  bool gotoPageObject(int pageNo, LMNavigationCompletion completion);
  std::optional<bool> gotoPageObjectCompletion(int pageNo, LMNavigationCompletion completion) override {
    return gotoPageObject(pageNo, std::move(completion));
  }
  // The page synchroniser waits for a page.
  bool isPageLoading() const;
  int pageCount() const;
  int currentPageNo() const;
  int currentMaxPageNo() const;
  int nextPageNo() const;
  int minPageNo(int pageNo) const;
  int maxPageNo(int pageNo) const;
  bool nextPageAble() const;
  bool prevPageAble() const;
  bool isNextPageNo(int pageNo) const;
  bool isInCurrentPageNo(int pageNo) const;
  bool isFirstPage() const;
  bool isLastPage() const;
  bool isLoadedPage(int pageNo) const;
  std::shared_ptr<LMPageView> getPageView(int pageNo) const;
  std::shared_ptr<LMTouchCoordination> touchCoordination(int pageNo) const;
  // The scroll view's responder and pre-selected view; the pre-selected view
  // again when it plays sound (an audio annotation's view or a subtitle view).
  std::shared_ptr<UIView> currentResponder() const;
  std::shared_ptr<LMView> preSelectView() const;
  std::shared_ptr<LMView> preSelectAudioView() const;
  // Document structure; "opened" ones answer nothing before the open ended.
  std::optional<std::string> pageLabel(int pageNo) const;
  bool hasPageLabel() const;
  int labelToPageNo(const std::string &label) const;
  std::shared_ptr<LMOutlines> outlines(bool isFlat, int maximumDepth) const;
  int outlineCount() const;
  int bookmarkCount() const;
  long documentRepeatCount() const;
  void setBookmark(const std::shared_ptr<LMBookmark> &bookmark, int pageNo);
  std::shared_ptr<LMBookmark> getBookmark(int pageNo) const;
  bool isStandardLine() const;
  bool isPrintAble() const;
  bool isCopyAble() const;
  bool isSaveAble() const;
  bool isChangeAble() const;
  bool isAddAble() const;
  // View control through the scroll view.
  void setScrollEnable(bool enable);
  void setZoomEnable(bool enable);
  void disableView();
  void enableView();
  void needDisplay();
  void didReceiveMemoryWarning();
  void keyboardWillShowWithSize(plat::Size size, const plat::View *focusView);
  void restoreContentOffsetWithFocusView();
  void zoomToRect(const std::shared_ptr<LMTouchCoordination> &touch);
  void scrollToRect(const std::shared_ptr<LMTouchCoordination> &touch);
  void selectAnnotation(const std::shared_ptr<LMAnnotation> &annotation, LMNavigationCompletion completion);
  void willRotateToInterfaceOrientation();
  // The host view changes size: the scroll view stops input now, fits the
  // current group to its superview alongside the change and lays out again
  // when it has ended (at once for each without a coordinator).
  void viewWillTransitionToSize(plat::Size size,
                                const std::shared_ptr<UIViewControllerTransitionCoordinator> &coordinator);
  void didRotateFromInterfaceOrientation();
  // Draws the page at bounds' origin and size, also outside the pages
  // shown; the rendering-range test is put back as it was. False before
  // the open ended or for a page that does not exist.
  bool renderPage(plat::GraphicsContext &context, int pageNo, plat::Rect bounds);
  bool printPage(plat::GraphicsContext &context, int pageNo, plat::Size paperSize);
  // The page's thumbnail for the request's pageNo and maxSize, handed to
  // the completion once, on a later main-queue turn: null for a page that
  // does not exist, and while the document opens, loads or closes.
  using ThumbnailCompletion = std::function<void(const std::shared_ptr<LMImage> &image, int pageNo)>;
  void thumbnailImage(const std::shared_ptr<LMImage> &request, ThumbnailCompletion completion);

  //----- the host's blocks: plain setters, and those passed on at once to
  // the scroll view (held weakly everywhere; the façade owns them)
  void setLoadedPage(const std::shared_ptr<PageBlock> &b) { loadedPage_ = b; }
  void setAddedAnnotation(const std::shared_ptr<AnnotationBlock> &b) { addedAnnotation_ = b; }
  void setDidScrap(const std::shared_ptr<ObjectBlock> &b) { didScrap_ = b; }
  void setRemovedAnnotation(const std::shared_ptr<AnnotationBlock> &b) { removedAnnotation_ = b; }
  void setModifiedAnnotation(const std::shared_ptr<ModifiedBlock> &b) { modifiedAnnotation_ = b; }
  void setWillCloseDocument(const std::shared_ptr<WillCloseDocument> &b) { willCloseDocument_ = b; }
  void setGetNoteIcon(const std::shared_ptr<NoteIconBlock> &b) { getNoteIcon_ = b; }
  // Copied and owned.
  void setAddedHighlightMarkupAnnotationParam(MarkupParamBlock b) {
    addedHighlightMarkupAnnotationParam_ = std::move(b);
  }
  void setChangedPage(const std::shared_ptr<PageBlock> &b);
  void setStartScroll(const std::shared_ptr<PageBlock> &b);
  void setLimitScroll(const std::shared_ptr<PageBlock> &b) { limitScroll_ = b; }
  void setChangingZoom(const std::shared_ptr<ZoomingBlock> &b);
  void setChangedZoom(const std::shared_ptr<TouchBlock> &b);
  void setChangedScroll(const std::shared_ptr<TouchBlock> &b);
  void setWillModifiedAnnotation(const std::shared_ptr<WillAnnotationBlock> &b) { willModifiedAnnotation_ = b; }
  void setModifingAnnotation(const std::shared_ptr<ActionAnnotationBlock> &b);
  void setWillRemoveAnnotation(const std::shared_ptr<WillAnnotationBlock> &b) { willRemoveAnnotation_ = b; }
  void setAddBeganAnnotation(const std::shared_ptr<ActionAnnotationBlock> &b) { addBeganAnnotation_ = b; }
  // Also to the audio auto player.
  void setAudioPlayFinished(const std::shared_ptr<AudioPlayFinished> &b);
  std::shared_ptr<WillCloseDocument> willCloseDocument() const { return willCloseDocument_.lock(); }
  std::shared_ptr<NoteIconBlock> getNoteIcon() const { return getNoteIcon_.lock(); }
  std::shared_ptr<WillAnnotationBlock> willModifiedAnnotation() const { return willModifiedAnnotation_.lock(); }
  std::shared_ptr<WillAnnotationBlock> willRemoveAnnotation() const { return willRemoveAnnotation_.lock(); }
  std::shared_ptr<ActionAnnotationBlock> addBeganAnnotation() const { return addBeganAnnotation_.lock(); }
  std::shared_ptr<PageBlock> limitScroll() const { return limitScroll_.lock(); }
  std::shared_ptr<AudioPlayFinished> audioPlayFinished() const { return audioPlayFinished_.lock(); }

  //----- the per-document notifications' handlers
  void TextSelectionViewOneTap(const plat::Notification &n);
  void PageViewOneTap(const plat::Notification &n);
  void DeselectOneTap(const plat::Notification &n);
  void PageViewOneTapRequest(const plat::Notification &n);
  void AnnotationTouchUp(const plat::Notification &n);
  void KeyboardShow(const plat::Notification &) {}
  void DisplayAddedAnnotation(const plat::Notification &n);
  void DidScrap(const plat::Notification &n);
  void DisplayAddedHighlightMarkupAnnotationParam(const plat::Notification &n);
  void RemovedAnnotation(const plat::Notification &n);
  void ModifiedAnnotation(const plat::Notification &n);
  void ViewDisable(const plat::Notification &n);
  void ViewEnable(const plat::Notification &n);
  // A link's "didaz_" named action (its destURI) of this document.
  void DIDAZNamedAction(const plat::Notification &n);

  //----- interaction states and presenter routing (LMDocumentPlayerPresenter.cc)
  // The owning decorator back to its initial state, then every behaviour
  // of the document through the scroll view.
  bool initialState() override;
  bool openState() override;
  void initialStateTap();
  void openStateTap();
  void initialStateQuiz();
  void openStateQuiz();
  // The document's audio auto player, as the presenter and the named
  // actions reach it (held weakly; its owner holds it).
  std::shared_ptr<LMAutoPlaySteps> autoPlaySteps() const { return autoPlaySteps_.lock(); }
  void setAutoPlaySteps(const std::shared_ptr<LMAutoPlaySteps> &steps) { autoPlaySteps_ = steps; }
  // Presenter steps go to the decorator that took them over, else to the
  // scroll view; next, previous and escape may go to the auto player.
  std::optional<bool> isPresenterGroup() override;
  std::optional<bool> presenterPrev() override;
  std::optional<bool> presenterNext() override;
  std::optional<bool> isPresenterGroupIn() override;
  std::optional<bool> presenterPrevGroup() override;
  std::optional<bool> presenterNextGroup() override;
  std::optional<bool> presenterPause() override;
  std::optional<bool> presenterStop() override;
  std::optional<bool> isPresenterPlaying() override;
  std::optional<bool> isPresenterPause() override;
  std::optional<bool> presenterPlay() override;
  std::optional<bool> presenterGroupPlay() override;
  std::optional<bool> presenterResume() override;
  std::optional<bool> isPresenterFocusIn() override;
  std::optional<bool> canPresenterFocusIn() override;
  std::optional<bool> presenterFocusIn() override;
  std::optional<bool> presenterFocusOut() override;
  std::optional<bool> presenterFocusStepOut() override;
  std::optional<bool> presenterEscape() override;
  std::optional<bool> presenterSelectionClear() override;
  std::optional<bool> presenterSelectionDisplay() override;
  std::optional<bool> presenterScrollToPoint(double d) override;
  // An embedded screen is shown.
  std::optional<bool> isPopup() const override { return backgroundView_.lock() != nullptr; }

  //----- search, selection, highlights, document editing and markup
  // insertion (LMDocumentPlayerSearch.cc)
  // The text finder is made on the first search; a request for page 0
  // starts on the current page.
  void searchText(const std::shared_ptr<LMTextSelection> &request, LMTextFinder::SearchingBlock searching,
                  LMTextFinder::CompletionBlock completion);
  void stopSearchText();
  std::shared_ptr<LMTextFinder> textFinder() const { return textFinder_; }
  void showHighlightSearchedText(const std::shared_ptr<LMTextSelection> &selection);
  void hideHighlightSearchedText();
  std::optional<std::vector<plat::Point>> findCaretForHighlight(const std::shared_ptr<LMTextSelection> &selection,
                                                                float zoom);
  // Posts "PageViewOneTap" without an object: markup editors end their
  // input and deselect.
  void clearSelection();
  void showHighlight(const std::shared_ptr<LMTextSelection> &selection);
  void hideHighlight(const std::shared_ptr<LMTextSelection> &selection);
  bool clearHighlight() override;
  void dehighlight(int pageNo);
  void playAnnotion(const std::shared_ptr<LMTouchCoordination> &touch);
  // Nothing before the open or for a page that does not exist.
  std::optional<std::vector<std::shared_ptr<LMAnnotation>>> getAnnotations(int pageNo);
  std::optional<std::vector<std::shared_ptr<LMTextSelection>>> getTextParagraph(int pageNo);
  // The bulk operations: false without acting while the same one runs or a
  // page loads.
  bool exportXFDF(const std::shared_ptr<LMXFDFParam> &param);
  bool importXFDF(const std::shared_ptr<LMXFDFParam> &param);
  bool removeAllMarkupAnnotation();
  int insertPage(const std::shared_ptr<LMPageMakeParam> &param);
  int duplicatePage(const std::shared_ptr<LMPageMakeParam> &param);
  int removePage(const std::shared_ptr<LMPageMakeParam> &param);
  bool appendImageInPage(const std::shared_ptr<LMImageMakeParam> &param);
  bool save(const std::string &path);
  // A new record of the kind, in the kind's current style.
  std::shared_ptr<LMMarkupAnnotationParam> markupAnnotationParam(const std::string &kind);
  // Creates a finished record's annotation at once, else starts drawing
  // mode for it.
  void markupAnnotationInsert(const std::shared_ptr<LMMarkupAnnotationParam> &param);
  // YES only stops scrolling; NO ends drawing mode, shows what it made and
  // lets the view scroll again.
  void setAnnotationInserting(bool inserting);
  std::shared_ptr<LMMarkupAnnotationMaker> markupMaker() const { return markupMaker_; }
  std::shared_ptr<LMMarkupTouchMaker> touchMaker() const { return touchMaker_; }
  // Whether the bulk operations must wait: a page of the view is loading.
  bool pageLoadingForEdits() const;

  //----- LMPlayback and LMPlayer: a document embedded in a page, shown by a
  // link inline, floating or full screen (LMDocumentPlayerScreen.cc)
  using LMPlayer::playWithTouchPoint;
  // The owning decorator plays; the screen of the link's mode shows.
  bool playWithTouchPoint(plat::Point point, int pageNo) override;
  // A new model of the file, or of the bytes typed by the path.
  void load(const std::string &path) override;
  void loadDataPath(const std::string &bytes, const std::string &path) override;
  // Through the registry, which calls one of the two above.
  void load() override;
  bool hasSubPlayer() const override { return false; }
  bool isDocumentPlayer() const override { return true; }
  void popup() override;
  int repeatCount() const override { return static_cast<int>(documentRepeatCount()); }
  // The scroll view is no UIView: none.
  std::shared_ptr<UIView> getPlayView() override { return nullptr; }
  bool pause() override;
  std::optional<bool> resume() override;
  bool stop() override;
  std::optional<bool> isPlaying() const override { return false; }
  std::optional<bool> isPause() const override { return false; }
  bool rate(double) override { return true; }
  // Raises the loading counter for the 10 ms until "LoadedScreen" and shows
  // the link's screen: 0 floating, 1 full screen, 2 none, else inline.
  bool loadScreen() override;
  // Takes the screen and the scroll view down; "UnloadedScreen" 0.5 s later
  // unless the document closes.
  bool unloadScreen() override;
  void addView();
  void addFullView();
  void addFloatView();
  // The screen view of the embedded document (weak: its superview holds it).
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_.lock(); }
  // The top-most ancestor of the view.
  static std::shared_ptr<plat::View> rootView(const std::shared_ptr<plat::View> &view);
  // The floating panel for pages in the root bounds: the middle two thirds
  // fitted to the size of the page shown first, or of the first page after
  // it with a size; the middle two thirds themselves when none has one.
  static plat::Rect floatPanelFrame(plat::Rect rootBounds, LMDocument &doc, int shownPageNo);

private:
  // What a maker sets on its new document, when it has one.
  using DocumentFill = std::function<void(const std::shared_ptr<LMDocument> &doc)>;
  // The started player of doc for the façade; fill and the delegate (when
  // given) are set on the document first.
  static std::shared_ptr<LMDocumentPlayer> made(std::shared_ptr<LMDocument> doc,
                                                const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                                                const std::shared_ptr<LMAnnotationDelegate> &delegate,
                                                const DocumentFill &fill = nullptr);
  void observe();
  // The close steps; notify: post "dismissedPlayer" at the end.
  void closeSteps(bool withWriter, bool notify);
  // Whether an object's page model belongs to this player's document.
  bool ownsPage(const std::shared_ptr<LMPage> &page) const;
  // The touch is this document's and was on this player's scroll view.
  bool ownsTouch(const std::shared_ptr<LMTouchCoordination> &touch) const;
  void callTouchOneTap(const plat::Notification &n);
  // The markup maker, made with the player; the search and the drawing
  // mode ended with its views.
  void initEditing();
  void endEditing();
  // Each annotation without a view gets one.
  void showMadeAnnotations(const std::vector<std::shared_ptr<LMAnnotation>> &made);

  std::shared_ptr<LMTextFinder> textFinder_;
  std::shared_ptr<LMMarkupAnnotationMaker> markupMaker_;
  std::shared_ptr<LMMarkupTouchMaker> touchMaker_;
  // The configuration of a screen's document view (inline, full or float).
  enum class ScreenKind { Inline, Full, Float };
  std::shared_ptr<LMPageConfig> screenConfig(ScreenKind kind) const;
  // Loads the document into a screen's view; false when it did not open
  // (the screen is taken down and the link stopped).
  bool loadIntoScreen(const std::shared_ptr<plat::View> &view, ScreenKind kind);
  // The decorator the presenter steps go to, null when none took them.
  std::shared_ptr<LMDecorator> presentingDecorator() const { return precenterDecorator(); }

  std::weak_ptr<LMAutoPlaySteps> autoPlaySteps_;
  std::weak_ptr<UIView> backgroundView_;
  bool exporting_ = false;
  bool importing_ = false;
  bool removing_ = false;
  // Scrolling was on when insertion stopped it.
  bool scrollStoppedForInserting_ = false;

  mutable std::mutex docLock_;
  std::shared_ptr<LMDocument> doc_;
  std::shared_ptr<LMPageConfig> pageConfig_;
  std::weak_ptr<LMScrollView> scrollView_;
  std::weak_ptr<plat::ViewController> parentViewController_;
  std::vector<plat::Observation> observations_;
  std::vector<std::string> observedNames_;

  bool loading_ = false;
  bool loadedView_ = false;
  bool noCallback_ = false;
  bool isOpened_ = false;
  bool reloading_ = false;

  std::weak_ptr<PageBlock> changedPage_;
  std::weak_ptr<PageBlock> loadedPage_;
  std::weak_ptr<PageBlock> startScroll_;
  std::weak_ptr<PageBlock> limitScroll_;
  std::weak_ptr<ZoomingBlock> changingZoom_;
  std::weak_ptr<TouchBlock> changedZoom_;
  std::weak_ptr<TouchBlock> changedScroll_;
  std::weak_ptr<AudioPlayFinished> audioPlayFinished_;
  std::weak_ptr<WillAnnotationBlock> willModifiedAnnotation_;
  std::weak_ptr<ActionAnnotationBlock> modifingAnnotation_;
  std::weak_ptr<WillAnnotationBlock> willRemoveAnnotation_;
  std::weak_ptr<ActionAnnotationBlock> addBeganAnnotation_;
  std::weak_ptr<AnnotationBlock> addedAnnotation_;
  std::weak_ptr<ObjectBlock> didScrap_;
  MarkupParamBlock addedHighlightMarkupAnnotationParam_;
  std::weak_ptr<AnnotationBlock> removedAnnotation_;
  std::weak_ptr<ModifiedBlock> modifiedAnnotation_;
  std::weak_ptr<WillCloseDocument> willCloseDocument_;
  std::weak_ptr<NoteIconBlock> getNoteIcon_;
};
