// The door through which a host shows a document in one of its views. One
// façade per document window: it opens a document by any road into a new
// document player, tells the host the outcome once, on the main queue and
// only after the open call returned, hands the player the host's blocks
// (which it owns: players refer to them weakly) and settings, forwards
// navigation and queries to it, and keeps the stack of its own pop-up
// players, to which presenter commands go first.
//
// "openCompletion" reaches every façade of the process: a façade acts only
// on its own player's model (two façades may show one file). "popupedPlayer"
// is posted with the player (a std::shared_ptr<LMPlayer>) as object; only
// players whose root player is this façade join its stack.
//
// Main thread only; the notification handlers hand their work to the main
// queue.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Control/Player/LMAudioesAutoPlayer.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "platform/base/NotificationCenter.h"

class LMAnnotation;
class LMAnnotationDelegate;
class LMBookmark;
class LMDataProvider;
class LMDocument;
class LMDocumentProvider;
class LMImage;
class LMImageMakeParam;
class LMMarkupAnnotationParam;
class LMOutlines;
class LMPageConfig;
class LMPageMakeParam;
class LMPageView;
class LMTouchCoordination;
class LMXFDFParam;
namespace plat {
class GraphicsContext;
class ViewController;
} // namespace plat

class lumPDFPlayer : public std::enable_shared_from_this<lumPDFPlayer> {
public:
  using OpenCompletion = std::function<void(const std::shared_ptr<lumPDFPlayer> &player, int code)>;
  using PageBlock = LMDocumentPlayer::PageBlock;
  using ZoomingBlock = LMDocumentPlayer::ZoomingBlock;
  using TouchBlock = LMDocumentPlayer::TouchBlock;
  using AudioPlayFinished = LMDocumentPlayer::AudioPlayFinished;
  using AudioStateChanged = LMAudioesAutoPlayer::AudioStateChanged;
  using WillAnnotationBlock = LMDocumentPlayer::WillAnnotationBlock;
  using ActionAnnotationBlock = LMDocumentPlayer::ActionAnnotationBlock;
  using AnnotationBlock = LMDocumentPlayer::AnnotationBlock;
  using ObjectBlock = LMDocumentPlayer::ObjectBlock;
  using MarkupParamBlock = LMDocumentPlayer::MarkupParamBlock;
  using ModifiedBlock = LMDocumentPlayer::ModifiedBlock;
  using WillCloseDocument = LMDocumentPlayer::WillCloseDocument;
  using NoteIconBlock = LMDocumentPlayer::NoteIconBlock;

  // An open request with nothing to open completes with this code.
  static constexpr int openCodeNothing = 1;

  // init: observes "openCompletion", "popupedPlayer" and "dismissedPlayer".
  static std::shared_ptr<lumPDFPlayer> create();
  ~lumPDFPlayer();
  lumPDFPlayer(const lumPDFPlayer &) = delete;
  lumPDFPlayer &operator=(const lumPDFPlayer &) = delete;

  //----- opening (main thread). A null configuration takes a copy of
  // defaultConfig (the model writes its stored settings into the record it
  // gets); the data-provider road leaves it to the document player.
  void openWithPath(const std::string &path, const std::shared_ptr<plat::View> &superview,
                    const std::shared_ptr<LMPageConfig> &config, OpenCompletion completion,
                    const std::shared_ptr<LMAnnotationDelegate> &delegate);
  void openWithPathInputStream(const std::string &path, const std::shared_ptr<std::istream> &stream,
                               const std::shared_ptr<plat::View> &superview,
                               const std::shared_ptr<LMPageConfig> &config, OpenCompletion completion,
                               const std::shared_ptr<LMAnnotationDelegate> &delegate);
  void openWithDataProvider(const std::shared_ptr<LMDataProvider> &provider,
                            const std::shared_ptr<plat::View> &superview, const std::shared_ptr<LMPageConfig> &config,
                            OpenCompletion completion, const std::shared_ptr<LMAnnotationDelegate> &delegate = {});
  void openWithDocument(const std::shared_ptr<LMDocument> &doc, const std::shared_ptr<plat::View> &superview,
                        const std::shared_ptr<LMAnnotationDelegate> &delegate, OpenCompletion completion);
  void openWithPath(const std::string &path, const std::shared_ptr<plat::View> &superview, OpenCompletion completion);
  // By what the request holds: doc, data provider, input stream, path. A
  // request with none completes with openCodeNothing on a later turn.
  void openWithDocProvider(const std::shared_ptr<LMDocumentProvider> &provider, OpenCompletion completion);

  //----- closing and reloading
  void closeDocument(bool withWriter);
  void closeDocument() { closeDocument(true); }
  // closeDocument, then drops the page, scroll, tap, zoom, open and
  // audio-finished blocks; the others reach the next player.
  void close();
  // At shadowPageNo when set (then cleared), else the current page. NO off
  // the main thread.
  bool reload();

  //----- the host's blocks: kept here, handed to the player at once
  void setTouchOneTap(LMTouchOneTap b);
  void setChangedPage(PageBlock b);
  void setLoadedPage(PageBlock b);
  void setStartScroll(PageBlock b);
  void setLimitScroll(PageBlock b);
  void setChangingZoom(ZoomingBlock b);
  void setChangedZoom(TouchBlock b);
  void setChangedScroll(TouchBlock b);
  void setAudioPlayFinished(AudioPlayFinished b);
  // To the document player's audio auto player.
  void setAudioStateChanged(AudioStateChanged b);
  void setAddedAnnotation(AnnotationBlock b);
  void setDidScrap(ObjectBlock b);
  void setAddedHighlightMarkupAnnotationParam(MarkupParamBlock b);
  void setWillRemoveAnnotation(WillAnnotationBlock b);
  void setWillModifiedAnnotation(WillAnnotationBlock b);
  void setAddBeganAnnotation(ActionAnnotationBlock b);
  void setModifingAnnotation(ActionAnnotationBlock b);
  void setModifiedAnnotation(ModifiedBlock b);
  void setRemovedAnnotation(AnnotationBlock b);
  void setWillCloseDocument(WillCloseDocument b);
  void setGetNoteIcon(NoteIconBlock b);
  void setWillHideKeyboard(LMWillHideKeyboard b);
  std::shared_ptr<LMTouchOneTap> touchOneTap() const { return touchOneTap_; }
  std::shared_ptr<PageBlock> changedPage() const { return changedPage_; }
  std::shared_ptr<PageBlock> loadedPage() const { return loadedPage_; }
  std::shared_ptr<PageBlock> startScroll() const { return startScroll_; }
  std::shared_ptr<AnnotationBlock> addedAnnotation() const { return addedAnnotation_; }
  std::shared_ptr<WillCloseDocument> willCloseDocument() const { return willCloseDocument_; }

  //----- settings
  std::shared_ptr<LMDocumentPlayer> player() const { return player_; }
  void setPlayer(std::shared_ptr<LMDocumentPlayer> p) { player_ = std::move(p); }
  bool hasOpenCompletion() const { return static_cast<bool>(openCompletion_); }
  const std::string &password() const { return password_; }
  void setPassword(std::string v) { password_ = std::move(v); }
  std::shared_ptr<plat::View> rootView() const { return rootView_.lock(); }
  void setRootView(const std::shared_ptr<plat::View> &v) { rootView_ = v; }
  std::shared_ptr<plat::ViewController> parentViewController() const { return parentViewController_.lock(); }
  void setParentViewController(const std::shared_ptr<plat::ViewController> &v) { parentViewController_ = v; }
  void setAnnotationInserting(bool v);
  bool getAnnotationInserting() const;
  bool shadowMode() const { return shadowMode_; }
  void setShadowMode(bool v) { shadowMode_ = v; }
  int shadowPageNo() const { return shadowPageNo_; }
  void setShadowPageNo(int v) { shadowPageNo_ = v; }
  bool pressedShiftKey() const { return pressedShiftKey_; }
  void setPressedShiftKey(bool v) { pressedShiftKey_ = v; }
  const std::vector<std::shared_ptr<LMPlayer>> &popupedPlayers() const { return popupedPlayers_; }
  void setPopupedPlayers(std::vector<std::shared_ptr<LMPlayer>> v) { popupedPlayers_ = std::move(v); }
  std::size_t presenterPopupCount() const { return popupedPlayers_.size(); }

  //----- automatic audio: the switches, and the host's audio operations
  // through the document player's audio auto player (NO, 0 or nothing
  // without one)
  // Remembered: a YES reaches the auto player of every new document.
  void setEnableAudioesAutoPlay(bool v);
  bool getEnableAudioesAutoPlay() const;
  void setEnableAudioesAutoPlayFocusPageSynchronize(bool v);
  bool getEnableAudioesAutoPlayFocusPageSynchronize() const;
  std::shared_ptr<LMAudioesAutoPlayer> audioesAutoPlayer() const;
  int getAudioPlayState() const;
  bool isAudioPlaying() const;
  bool isAudioPause() const;
  void audioPause();
  void audioStop();
  bool audioResume();
  // A pre-selected audio view plays its audio; else auto play starts on
  // the current page.
  bool audioPlay();
  void firstAudioPlay(int pageNo, LMAudioesAutoPlayer::PlayCompletion completion);
  // Audio follows from the page on.
  bool hasAudio(int pageNo) const;

  //----- the notifications' handlers
  void openCompletion(const plat::Notification &n);
  void popupedPlayer(const plat::Notification &n);
  void dismissedPlayer(const plat::Notification &n);

  //----- navigation: shadow mode only records the target page
  void gotoPage(int pageNo, LMNavigationCompletion completion);
  void nextPage(LMNavigationCompletion completion);
  void prevPage(LMNavigationCompletion completion);

  //----- forwarded to the player (nothing, NO, 0 or null without one)
  std::string getPath() const;
  std::string getOpenedPath() const;
  std::string getTitle() const;
  std::string getDocID() const;
  bool isOpened() const { return pageCount() > 0; }
  int pageCount() const;
  int currentPageNo() const;
  int currentMaxPageNo() const;
  int minPageNo(int pageNo) const;
  int maxPageNo(int pageNo) const;
  bool nextPageAble() const;
  bool prevPageAble() const;
  bool isNextPageNo(int pageNo) const;
  bool isInCurrentPageNo(int pageNo) const;
  bool isFirstPage() const;
  bool isLastPage() const;
  bool isPageLoading() const;
  bool isLoading() const;
  bool isLoadedPage(int pageNo) const;
  bool isScrollViewLoading() const;
  bool isStandardLine() const;
  std::shared_ptr<LMScrollView> scrollView() const;
  std::shared_ptr<LMPageView> pageView(int pageNo) const;
  std::shared_ptr<LMTouchCoordination> touchCoordination(int pageNo) const;
  std::shared_ptr<UIView> currentResponder() const;
  std::shared_ptr<LMView> preSelectView() const;
  std::shared_ptr<LMView> preSelectAudioView() const;
  void setScrollEnable(bool v);
  void setZoomEnable(bool v);
  void zoomToRect(const std::shared_ptr<LMTouchCoordination> &touch);
  void scrollToRect(const std::shared_ptr<LMTouchCoordination> &touch);
  void needDisplay();
  void didReceiveMemoryWarning();
  void willRotateToInterfaceOrientation();
  // To the document player, then to every player of the registry.
  void viewWillTransitionToSize(plat::Size size,
                                const std::shared_ptr<UIViewControllerTransitionCoordinator> &coordinator);
  void didRotateFromInterfaceOrientation();
  bool renderPage(plat::GraphicsContext &context, int pageNo, plat::Rect bounds);
  bool printPage(plat::GraphicsContext &context, int pageNo, plat::Size paperSize);
  std::optional<std::string> pageLabel(int pageNo) const;
  bool hasPageLabel() const;
  int labelToPageNo(const std::string &label) const;
  std::shared_ptr<LMOutlines> outlines(bool isFlat, int maximumDepth) const;
  int outlineCount() const;
  void setBookmark(const std::shared_ptr<LMBookmark> &bookmark, int pageNo);
  std::shared_ptr<LMBookmark> getBookmark(int pageNo) const;
  int bookmarkCount() const;
  // NO unless isOpened.
  bool isPrintAble() const;
  bool isCopyAble() const;
  bool isSaveAble() const;
  bool isChangeAble() const;
  bool isAddAble() const;
  void createPageThumbnailImage(const std::shared_ptr<LMImage> &request,
                                LMDocumentPlayer::ThumbnailCompletion completion);
  void selectAnnotation(const std::shared_ptr<LMAnnotation> &annotation, LMNavigationCompletion completion);
  bool initialStateCurrentPage();
  bool openStateCurrentPage();

  //----- presenter commands: to the newest pop-up, else the player
  bool presenterPrev();
  bool presenterNext();
  bool presenterPrevGroup();
  bool presenterNextGroup();
  bool isPresenterFocusIn();
  bool canPresenterFocusIn();
  bool presenterFocusIn();
  bool presenterFocusOut();
  bool presenterFocusStepOut();
  bool presenterEscape();
  bool presenterSelectionClear();
  bool presenterSelectionDisplay();
  bool isPresenterGroupIn();
  bool isPresenterGroup();
  bool isPresenterPlaying();
  bool isPresenterPause();
  bool presenterStop();
  bool presenterPause();
  bool presenterPlay();
  bool presenterGroupPlay();
  bool presenterResume();
  // d in host view points, as at least 1 point of the page's inner view,
  // with d's sign; only a document player receives it.
  bool presenterScrollToPoint(double d);
  // The distance presenterScrollToPoint hands on, from the display width
  // the touch record gives for |d| (0 without one).
  static double presenterScrollDistance(double d, double innerWidth);

  //----- search, selection, highlights, markup insertion and document
  // edits: the document player's, nothing without one
  void searchText(const std::shared_ptr<LMTextSelection> &request, LMTextFinder::SearchingBlock searching,
                  LMTextFinder::CompletionBlock completion);
  std::optional<std::vector<plat::Point>> findCaretForHighlight(const std::shared_ptr<LMTextSelection> &selection,
                                                                float zoom);
  bool stopSearchText();
  bool clearSelection();
  std::vector<std::shared_ptr<LMAnnotation>> getAnnotations(int pageNo) const;
  std::vector<std::shared_ptr<LMTextSelection>> getTextParagraph(int pageNo) const;
  void showHighlight(const std::shared_ptr<LMTextSelection> &selection);
  void hideHighlight(const std::shared_ptr<LMTextSelection> &selection);
  bool clearHighlight();
  void playAnnotion(const std::shared_ptr<LMTouchCoordination> &touch);
  bool removeAllMarkupAnnotation();
  bool exportXFDF(const std::shared_ptr<LMXFDFParam> &param);
  bool importXFDF(const std::shared_ptr<LMXFDFParam> &param);
  bool save(const std::string &path);
  // Why the last save failed, "" when it did not.
  std::string saveFailureReason() const;
  int insertPage(const std::shared_ptr<LMPageMakeParam> &param);
  int duplicatePage(const std::shared_ptr<LMPageMakeParam> &param);
  int removePage(const std::shared_ptr<LMPageMakeParam> &param);
  bool appendImageInPage(const std::shared_ptr<LMImageMakeParam> &param);
  // The markup maker's author, set on every markup it makes.
  void setMyAuthor(const std::string &author);
  std::string myAuthor() const;
  // A record of the kind in its current style, without contents.
  std::shared_ptr<LMMarkupAnnotationParam> markupAnnotationParam(const std::string &kind) const;
  // A hidden record is made visible: what the host inserts is shown.
  bool markupAnnotationInsert(const std::shared_ptr<LMMarkupAnnotationParam> &param);
  // The area text of the page's first annotation named name; nothing when
  // no annotation carries the name.
  std::optional<std::string> getAreaText(int pageNo, const std::string &name) const;

private:
  lumPDFPlayer() = default;
  // Steps 1-8 of every explicit open; make builds the new player.
  void openSteps(const std::shared_ptr<plat::View> &superview, const std::shared_ptr<LMPageConfig> &config,
                 OpenCompletion completion, const std::function<std::shared_ptr<LMDocumentPlayer>()> &make);
  void initPlayer();
  // The pop-up the presenter commands go to, else the player.
  std::shared_ptr<LMPlayer> presenterTarget() const;
  void reserveAutoPlayForPageChange();
  void completeOnNextTurn(int code);
  // The queued step of an "openCompletion": calls the held completion when
  // the notification was about this façade's own open.
  void deliverOpenCompletion(const std::weak_ptr<void> &object, const std::weak_ptr<void> &player, bool byModel,
                             int code);

  std::shared_ptr<LMDocumentPlayer> player_;
  OpenCompletion openCompletion_;
  std::string password_;
  // The open of a provider's password, used instead of password_.
  std::optional<std::string> openPassword_;
  int inOpenCall_ = 0;
  std::weak_ptr<plat::View> rootView_;
  std::weak_ptr<plat::ViewController> parentViewController_;
  std::vector<std::shared_ptr<LMPlayer>> popupedPlayers_;
  bool annotationInserting_ = false;
  bool shadowMode_ = false;
  int shadowPageNo_ = 0;
  bool pressedShiftKey_ = false;
  std::vector<plat::Observation> observations_;

  std::shared_ptr<LMTouchOneTap> touchOneTap_;
  std::shared_ptr<PageBlock> changedPage_, loadedPage_, startScroll_, limitScroll_;
  std::shared_ptr<ZoomingBlock> changingZoom_;
  std::shared_ptr<TouchBlock> changedZoom_, changedScroll_;
  std::shared_ptr<AudioPlayFinished> audioPlayFinished_;
  std::shared_ptr<AudioStateChanged> audioStateChanged_;
  bool enableAudioesAutoPlay_ = false;
  std::shared_ptr<AnnotationBlock> addedAnnotation_, removedAnnotation_;
  std::shared_ptr<ObjectBlock> didScrap_;
  MarkupParamBlock addedHighlightMarkupAnnotationParam_;
  std::shared_ptr<WillAnnotationBlock> willRemoveAnnotation_, willModifiedAnnotation_;
  std::shared_ptr<ActionAnnotationBlock> addBeganAnnotation_, modifingAnnotation_;
  std::shared_ptr<ModifiedBlock> modifiedAnnotation_;
  std::shared_ptr<WillCloseDocument> willCloseDocument_;
  std::shared_ptr<NoteIconBlock> getNoteIcon_;
  std::shared_ptr<LMWillHideKeyboard> willHideKeyboard_;
};
