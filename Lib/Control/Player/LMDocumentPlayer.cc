/*
 * Opens a document into a scroll view, passes its notifications on to the host, and takes both
 * apart on close. The init functions funnel into one maker, which fills the model and readies the
 * player before handing it out. Loading the view then opens the model, settles the first page,
 * builds the scroll view, starts observing and loads the pages. Open success is reported once per
 * load, by whichever comes first: the end of loading or the first page's own notification. Closing
 * reverses this in a fixed order: writer, audio, views, save, document. The model pointer is
 * guarded by a lock, so methods take one copy and work on that.
 */
#include "Lib/Control/Player/LMDocumentPlayer.h"

#include <algorithm>
#include <any>
#include <map>
#include <utility>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Document/LMDocumentFactory.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Control/Markup/LMMarkupAnnotationMaker.h"
#include "Lib/Control/Player/LMAudioesAutoPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/Provider/LMDataProvider.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIViewController.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

// What the layers above installed; guarded, as players close on any thread.
std::mutex hooksLock;
// The slot lives inside a function so that it exists from the first call, even one made during
// static initialisation. The reference must be read or written only under hooksLock.
LMDocumentPlayer::WriterMaker &writerMaker() {
  static LMDocumentPlayer::WriterMaker maker;
  return maker;
}
LMDocumentPlayer::DocumentCloser &stickerCloser() {
  static LMDocumentPlayer::DocumentCloser closer;
  return closer;
}
LMDocumentPlayer::DocumentCloser &registryCloser() {
  static LMDocumentPlayer::DocumentCloser closer;
  return closer;
}
// Copies the hook under the lock and lets the caller run the copy after release. Run under the
// lock, a hook that installs another one would block on hooksLock, which is not recursive.
template <class T> T hook(T &slot) {
  std::lock_guard<std::mutex> hold(hooksLock);
  return slot;
}

// The LMScrollView a view belongs to: the first one above it.
std::shared_ptr<LMScrollView> enclosingScrollView(const plat::View *view) {
  // The search starts at the superview, so a scroll view passed in is not its own answer. With
  // nested scroll views the nearest one wins; a null view gives null.
  for (plat::View *up = view ? view->superview() : nullptr; up; up = up->superview()) {
    if (auto *s = dynamic_cast<LMScrollView *>(up))
      return std::static_pointer_cast<LMScrollView>(s->shared_from_this());
  }
  return nullptr;
}

} // namespace

// An empty maker uninstalls the old one; closeSteps then passes the host a null writer.
void LMDocumentPlayer::setWriterMaker(WriterMaker maker) {
  std::lock_guard<std::mutex> hold(hooksLock);
  writerMaker() = std::move(maker);
}

// The closer runs in removeViews, while the player still holds its document.
void LMDocumentPlayer::setStickerCloser(DocumentCloser closer) {
  std::lock_guard<std::mutex> hold(hooksLock);
  stickerCloser() = std::move(closer);
}

void LMDocumentPlayer::setRegistryCloser(DocumentCloser closer) {
  std::lock_guard<std::mutex> hold(hooksLock);
  registryCloser() = std::move(closer);
}

//----- creation

std::shared_ptr<LMDocumentPlayer> LMDocumentPlayer::made(std::shared_ptr<LMDocument> doc,
                                                         const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                                                         const std::shared_ptr<LMAnnotationDelegate> &delegate,
                                                         const DocumentFill &fill) {
  // A null document is accepted: the player is still made, and loadView reports the missing model.
  // A null delegate leaves the one the document already has.
  if (doc) {
    if (fill) fill(doc);
    if (delegate) doc->setDelegate(delegate);
  }
  // Annotation views draw the host's note icons through their player.
  static std::once_flag noteIcons;
  // The query is shared by all annotation views, so it is installed once for the process. It
  // captures nothing and works from the player it is handed; a player of another class, or one
  // without a block, yields an empty image.
  std::call_once(noteIcons, [] {
    LMAnnotationView::setNoteIconQuery([](const std::shared_ptr<LMPlayer> &player, const std::string &name) {
      auto documentPlayer = std::dynamic_pointer_cast<LMDocumentPlayer>(player);
      std::shared_ptr<NoteIconBlock> block = documentPlayer ? documentPlayer->getNoteIcon() : nullptr;
      return block && *block ? (*block)(name) : plat::ImageRef();
    });
  });
  lmcontrol::ensureAnnotationViews();
  // initPlayer calls shared_from_this, so it cannot run in the constructor and must wait until a
  // shared_ptr owns the player. The document and root player are set first because initPlayer
  // hands both to the auto player.
  auto player = std::make_shared<LMDocumentPlayer>();
  player->doc_ = std::move(doc);
  player->setRootPlayer(rootPlayer);
  player->initPlayer();
  return player;
}

std::shared_ptr<LMDocumentPlayer>
LMDocumentPlayer::initWithPath(const std::string &path, const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                               const std::shared_ptr<LMAnnotationDelegate> &delegate) {
  // The factory picks the model from the path itself, unlike the variants below that are told the
  // contents type. The lambda may capture by reference because made runs it before returning.
  return made(LMDocumentFactory::documentWithPath(path), rootPlayer, delegate,
              [&](const std::shared_ptr<LMDocument> &doc) {
                // The factory set the PDF an XFDF names; keep it.
                if (doc->xfdfPath().empty()) doc->setPath(path);
              });
}

std::shared_ptr<LMDocumentPlayer>
LMDocumentPlayer::initWithPathContentsType(const std::string &path, const std::string &contentsType,
                                           const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                                           const std::shared_ptr<LMAnnotationDelegate> &delegate) {
  return made(LMDocumentFactory::documentWithContentsType(contentsType), rootPlayer, delegate,
              [&](const std::shared_ptr<LMDocument> &doc) { doc->setPath(path); });
}

std::shared_ptr<LMDocumentPlayer>
LMDocumentPlayer::initWithData(const LMBytes &data, const std::string &contentsType,
                               const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                               const std::shared_ptr<LMAnnotationDelegate> &delegate) {
  return made(LMDocumentFactory::documentWithContentsType(contentsType), rootPlayer, delegate,
              [&](const std::shared_ptr<LMDocument> &doc) { doc->setData(data); });
}

std::shared_ptr<LMDocumentPlayer>
LMDocumentPlayer::initWithStream(const std::shared_ptr<std::istream> &stream, const std::string &path,
                                 const std::string &contentsType, const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                                 const std::shared_ptr<LMAnnotationDelegate> &delegate) {
  return made(LMDocumentFactory::documentWithContentsType(contentsType), rootPlayer, delegate,
              [&](const std::shared_ptr<LMDocument> &doc) {
                doc->setInputStream(stream);
                doc->setPath(path);
              });
}

std::shared_ptr<LMDocumentPlayer>
LMDocumentPlayer::initWithDataProvider(const std::shared_ptr<LMDataProvider> &provider, const std::string &contentsType,
                                       const std::shared_ptr<lumPDFPlayer> &rootPlayer,
                                       const std::shared_ptr<LMAnnotationDelegate> &delegate) {
  return made(LMDocumentFactory::documentWithContentsType(contentsType), rootPlayer, delegate,
              [&](const std::shared_ptr<LMDocument> &doc) {
                // The provider learns its document before the document receives the provider. A
                // null provider is passed on as it is.
                if (provider) provider->setDoc(doc);
                doc->setDataProvider(provider);
              });
}

std::shared_ptr<LMDocumentPlayer>
LMDocumentPlayer::initWithDocument(const std::shared_ptr<LMDocument> &doc,
                                   const std::shared_ptr<LMAnnotationDelegate> &delegate,
                                   const std::shared_ptr<lumPDFPlayer> &rootPlayer) {
  // No fill step: the document keeps its own source. If it is already open, loadView uses it
  // without opening it again.
  return made(doc, rootPlayer, delegate);
}

std::shared_ptr<LMDocumentPlayer> LMDocumentPlayer::playerWithPath(const std::string &path,
                                                                   const std::shared_ptr<plat::View> &superview,
                                                                   const std::shared_ptr<LMPageConfig> &config,
                                                                   const std::string &contentsType,
                                                                   const std::shared_ptr<lumPDFPlayer> &rootPlayer) {
  // No delegate is set, and the view is loaded before the caller gets the player. Blocks set
  // afterwards reach the scroll view through the setters, not through loadView.
  auto player = initWithPathContentsType(path, contentsType, rootPlayer);
  player->loadView(superview, config);
  return player;
}

LMDocumentPlayer::~LMDocumentPlayer() {
  // A player being destroyed is never handed out: nothing is posted.
  closeSteps(true, false);
}

// The text finder is made on the first search.
void LMDocumentPlayer::initPlayer() {
  // Annotation views ask their player whether audio plays automatically.
  static std::once_flag autoAudio;
  std::call_once(autoAudio, [] {
    LMAnnotationView::setAutoAudioQuery([](const std::shared_ptr<LMPlayer> &player) {
      std::shared_ptr<LMAudioesAutoPlayer> a = player ? player->audioesAutoPlayer() : nullptr;
      return a && a->getEnable();
    });
  });
  // The auto player keeps only weak references to the document and to this player, so owning it
  // here makes no cycle. An auto player that is already set is kept.
  if (!audioesAutoPlayer()) {
    std::shared_ptr<LMAudioesAutoPlayer> a = LMAudioesAutoPlayer::initWithRootPlayer(rootPlayer());
    a->setDoc(doc());
    a->setDocPlayer(shared_from_this());
    a->setAudioPlayFinished(audioPlayFinished_.lock());
    setAudioesAutoPlayer(a);
  }
  // Named actions and presenter steps reach the same auto player.
  setAutoPlaySteps(audioesAutoPlayer());
  initEditing();
}

// Both this player and the auto player hold the block weakly, so the host must keep it alive for
// as long as it wants the calls.
void LMDocumentPlayer::setAudioPlayFinished(const std::shared_ptr<AudioPlayFinished> &b) {
  audioPlayFinished_ = b;
  if (std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer()) a->setAudioPlayFinished(b);
}

// closeSteps clears doc_ under the same lock, possibly on another thread. The returned copy keeps
// the document alive for the caller, and it is null once the close has got that far.
std::shared_ptr<LMDocument> LMDocumentPlayer::doc() const {
  std::lock_guard<std::mutex> hold(docLock_);
  return doc_;
}

// This and the getters below answer with an empty string or false when there is no document, so
// they can still be called after a close.
std::string LMDocumentPlayer::getPath() const {
  std::shared_ptr<LMDocument> d = doc();
  return d ? d->path() : std::string();
}
std::string LMDocumentPlayer::getOpenedPath() const {
  std::shared_ptr<LMDocument> d = doc();
  return d ? d->openedPath() : std::string();
}
std::string LMDocumentPlayer::getTitle() const {
  std::shared_ptr<LMDocument> d = doc();
  return d ? d->title() : std::string();
}
std::string LMDocumentPlayer::getDocID() const {
  std::shared_ptr<LMDocument> d = doc();
  return d ? d->docID() : std::string();
}
std::string LMDocumentPlayer::currentDir() const {
  std::shared_ptr<LMDocument> d = doc();
  return d ? d->openedDir().value_or(std::string()) : std::string();
}
bool LMDocumentPlayer::isLoading() const {
  std::shared_ptr<LMDocument> d = doc();
  return d && d->loading() > 0;
}
bool LMDocumentPlayer::getAnnotationInserting() const {
  std::shared_ptr<LMDocument> d = doc();
  return d && d->annotationInserting();
}

//----- loading

int LMDocumentPlayer::clampedInitialPage(int pageCount, bool footer, long displayPageCount, int initPageNo) {
  // A footer counts as a page in pageCount but cannot be opened as the first one. With 10 pages
  // including a footer the highest accepted page is 9, so page 10 takes the branch below.
  const int f = footer ? 1 : 0;
  if (pageCount - f < initPageNo) {
    // The first page of the last spread of real pages; a spread wider than
    // the document would give no page at all, and the open would never end.
    const long first = static_cast<long>(pageCount) + 1 - f - displayPageCount;
    // 10 pages with a footer shown two at a time give 10 + 1 - 1 - 2 = 8, the spread 8 and 9. One
    // page shown two at a time gives 1 + 1 - 0 - 2 = 0, which is raised to 1.
    return static_cast<int>(std::max(1L, first));
  }
  // Zero and negative numbers mean the first page. A page within range is kept as given and is not
  // moved to the start of its spread.
  return initPageNo <= 0 ? 1 : initPageNo;
}

void LMDocumentPlayer::loadView(const std::shared_ptr<plat::View> &view, const std::shared_ptr<LMPageConfig> &config) {
  // Index 0 puts the scroll view below the host view's first existing subview, behind all the
  // others.
  loadView(view, config, 0);
}

void LMDocumentPlayer::loadView(const std::shared_ptr<plat::View> &view, const std::shared_ptr<LMPageConfig> &config,
                                long index) {
  // Held to the end: the open and its notifications may drop the host's
  // last reference.
  std::shared_ptr<LMDocumentPlayer> self = shared_from_this();
  // Cleared on each load, so that the new open is reported again and the first page's completion
  // steps run again.
  isOpened_ = false;
  loading_ = true;
  loadedView_ = false;
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<LMPageConfig> k = config ? config : std::make_shared<LMPageConfig>();
  pageConfig_ = k;
  if (!d) {
    // No model serves the type: the open still ends in one report.
    loading_ = false;
    // There is no document to name as the sender, so the code and the player travel in the
    // notification's values. A successful open posts the document itself.
    plat::log::printf(plat::LogLevel::Warning, "LMDocumentPlayer: no document model for this type");
    plat::NotificationCenter::defaultCenter().post(
        lmnote::kOpenCompletion, nullptr,
        {{openCompletionCodeKey, std::any(openCodeNoModel)},
         {openCompletionPlayerKey, std::any(std::shared_ptr<LMDocumentPlayer>(self))}});
    return;
  }
  // Key, password and configuration are set before open() so that they are in place when the model
  // reads its source. Empty ones leave the document's own values alone.
  if (!key().empty()) d->setPlayerKey(key());
  if (!password().empty()) d->setPassword(password());
  d->setPageConfig(k);
  if (d->closing()) {
    loading_ = false;
    return;
  }
  if (std::shared_ptr<plat::WindowController> top = shimkit::topMostController()) {
    shimkit::setAutomaticallyAdjustsScrollViewInsets(*top, false);
  }
  if (!d->isOpened()) d->open();
  // A model that failed posted its own "openCompletion".
  if (d->closing() || !d->isOpened()) {
    loading_ = false;
    return;
  }
  // The page count is known only after the open, so the clamp waits until here. The result is
  // written back because PageLoadComplate compares loaded pages with it: a page beyond the end
  // would never load, and the first-page steps would never run.
  k->setInitPageNo(
      clampedInitialPage(d->getPageCount(), k->footer() != nullptr, k->displayPageCount(), k->initPageNo()));
  // A close may have run to its end in the meantime. It sets doc_ to null, so the pointer is
  // checked as well as the flag.
  if (d->closing() || doc() != d) {
    loading_ = false;
    return;
  }

  if (std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer()) a->load();
  const plat::Rect frame = view ? view->bounds() : plat::Rect{};
  std::shared_ptr<LMScrollView> s = LMScrollView::create(d, self, frame);
  s->setPageConfig(k);
  // Blocks set before the load are handed over here, since the setters had no scroll view to pass
  // them to. One the host has already released is skipped.
  if (auto b = changedPage_.lock()) s->setChangedPage(b);
  if (auto b = startScroll_.lock()) s->setStartScroll(b);
  if (auto b = changingZoom_.lock()) s->setChangingZoom(b);
  if (auto b = changedScroll_.lock()) s->setChangedScroll(b);
  if (auto b = modifingAnnotation_.lock()) s->setModifingAnnotation(b);
  if (auto b = changedZoom_.lock()) s->setChangedZoom(b);
  scrollView_ = s;
  s->setFrame(frame);
  if (plat::ClipView *clip = s->contentView()) clip->setFrame(frame);
  if (view) {
    const auto &subs = view->subviews();
    // A negative index, or one past the last subview, adds the view on top. With three subviews,
    // index 1 goes below the second and index 3 goes on top.
    if (index < 0 || static_cast<std::size_t>(index) >= subs.size()) {
      view->addSubview(s);
    } else {
      view->addSubview(s, plat::View::Position::Below, subs[static_cast<std::size_t>(index)].get());
    }
  }
  // Observing starts before the pages load, or the first page's completion could be posted with
  // nobody listening.
  observe();
  s->loadView(k->initPageNo());
  loading_ = false;
  // Loading the pages can let a close begin. The view is then hidden and no open is reported from
  // here.
  if (d->closing()) {
    s->setHidden(true);
    return;
  }
  // The structure is read and the view made: the open is reported now, not
  // after the first page's load (its image may take seconds on a heavy page).
  if (!isOpened_) {
    // PageLoadComplate may have set the flag already if the first page finished during loadView
    // above; the flag keeps the report to one.
    isOpened_ = true;
    d->setOpenErrorCode(0);
    plat::NotificationCenter::defaultCenter().post("openCompletion", d);
  }
}

void LMDocumentPlayer::observe() {
  // The old entries go first, so a second load does not leave two sets of handlers in the list.
  observations_.clear();
  observedNames_.clear();
  std::shared_ptr<LMDocument> d = doc();
  if (!d) return;
  using Handler = void (LMDocumentPlayer::*)(const plat::Notification &);
  // Pairs each base name with its handler. postName turns the base into this document's own name,
  // so players of different documents do not share notifications. A new notification needs only a
  // row here.
  static const std::pair<const char *, Handler> table[] = {
      {lmnote::kTextSelectionViewOneTap, &LMDocumentPlayer::TextSelectionViewOneTap},
      {lmnote::kPageViewOneTap, &LMDocumentPlayer::PageViewOneTap},
      {lmnote::kDeselectOneTap, &LMDocumentPlayer::DeselectOneTap},
      {lmnote::kPageViewOneTapRequest, &LMDocumentPlayer::PageViewOneTapRequest},
      {lmnote::kAnnotationTouchUp, &LMDocumentPlayer::AnnotationTouchUp},
      {lmnote::kKeyboardShow, &LMDocumentPlayer::KeyboardShow},
      {lmnote::kPageLoadComplate, &LMDocumentPlayer::PageLoadComplate},
      {lmnote::kDisplayAddedAnnotation, &LMDocumentPlayer::DisplayAddedAnnotation},
      {lmnote::kDidScrap, &LMDocumentPlayer::DidScrap},
      {lmnote::kDisplayAddedHighlightMarkupAnnotationParam,
       &LMDocumentPlayer::DisplayAddedHighlightMarkupAnnotationParam},
      {lmnote::kRemovedAnnotation, &LMDocumentPlayer::RemovedAnnotation},
      {lmnote::kModifiedAnnotation, &LMDocumentPlayer::ModifiedAnnotation},
      {lmnote::kViewDisable, &LMDocumentPlayer::ViewDisable},
      {lmnote::kViewEnable, &LMDocumentPlayer::ViewEnable},
      {lmnote::kDIDAZNamedAction, &LMDocumentPlayer::DIDAZNamedAction},
  };
  // A strong capture would be a cycle, since the player owns the observations. Locking in the
  // handler also keeps the player alive until the call returns, even if the host drops its last
  // reference meanwhile.
  std::weak_ptr<LMDocumentPlayer> weak = shared_from_this();
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  for (const auto &[base, handler] : table) {
    observations_.push_back(
        centre.addObserver(d->postName(base), nullptr, [weak, h = handler](const plat::Notification &n) {
          if (auto p = weak.lock()) ((*p).*h)(n);
        }));
    observedNames_.push_back(base);
  }
}

void LMDocumentPlayer::PageLoadComplate(const plat::Notification &n) {
  std::shared_ptr<LMPage> page = n.objectAs<LMPage>();
  std::shared_ptr<LMDocument> d = doc();
  if (!page || !d || !ownsPage(page)) return;
  std::shared_ptr<LMScrollView> s = scrollView();
  // Runs once per load or reload, for the initial page only; both clear loadedView_ to arm it
  // again.
  if (!loadedView_ && pageConfig_ && page->pageNo() == pageConfig_->initPageNo()) {
    loadedView_ = true;
    if (s) {
      s->loadViewComplate();
      s->actionPageOpen();
    }
    if (!isOpened_) {
      isOpened_ = true;
      d->setOpenErrorCode(0);
      plat::NotificationCenter::defaultCenter().post(lmnote::kOpenCompletion, d);
    }
  }
  if (auto b = loadedPage_.lock()) (*b)(page->pageNo());
  if (s && pageConfig_ && pageConfig_->flipEffect() && !s->pageFlipper()) s->creatPageFlipper();
  // A page change asked for the new page's audio once it has loaded.
  if (reserveAutoPlay()) {
    // Cleared before playing, so one page change starts audio at most once, however many pages of
    // the new group finish loading.
    setReserveAutoPlay(false);
    std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
    if (a && a->getEnable() && a->getSyncPage()) a->playWithTouchPoint(plat::Point{0, 0});
  }
}

void LMDocumentPlayer::reload(int pageNo) {
  std::shared_ptr<LMDocument> d = doc();
  // A second reload is ignored until the step posted below has run. The call does nothing before
  // the open is reported or once a close has begun.
  if (!isOpened_ || reloading_ || !d || d->closing() || !pageConfig_) return;
  reloading_ = true;
  loadedView_ = false;
  // Zero means the page already stored. Any other number is stored and becomes the page whose load
  // runs the first-page steps. It is not clamped here, so pass a page the document has.
  if (pageNo != 0) {
    pageConfig_->setInitPageNo(pageNo);
  } else {
    pageNo = pageConfig_->initPageNo();
  }
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->reload(pageNo);
  std::weak_ptr<LMDocumentPlayer> weak = shared_from_this();
  // The jump waits for a later turn of the main loop, after this call has returned. reloading_
  // stays set until then, and a player destroyed meanwhile is skipped.
  plat::MainLoop::main().post([weak, pageNo] {
    auto p = weak.lock();
    if (!p) return;
    p->reloading_ = false;
    if (std::shared_ptr<LMScrollView> s = p->scrollView()) {
      s->setFocusPageNo(0);
      s->gotoPage(pageNo, LMScrollView::Completion());
    }
  });
}

//----- closing

bool LMDocumentPlayer::close() {
  close(true);
  if (std::shared_ptr<LMDecorator> dec = decorator()) dec->setPlayState(LMPlayStateStopped);
  return true;
}

void LMDocumentPlayer::closeView() { close(); }

// False leaves out the host's willCloseDocument call, though the block is dropped either way.
// Unlike close(), this does not set the decorator's play state.
void LMDocumentPlayer::close(bool withWriter) { closeSteps(withWriter, true); }

void LMDocumentPlayer::closeSteps(bool withWriter, bool notify) {
  std::shared_ptr<LMDocument> d = doc();
  // readyClosing marks the document as closing, so a nested or repeated call during the close
  // returns here. A player that has no document still goes through the remaining steps.
  if (d && d->closing()) return;
  if (d) {
    d->readyClosing();
    const bool onMain = plat::MainLoop::main().isMainThread();
    // Waits for loads in progress to end. On the main thread each turn runs the loop, so that work
    // queued there can finish. The number of turns is bounded, so a load that never ends cannot
    // hold up the close.
    for (int turn = 0; turn < closeWaitTurns; ++turn) {
      if (d->loading() <= 0) break;
      if (onMain) plat::MainLoop::main().runFor(closeWaitSeconds);
    }
  }
  // The host is called while the document is still open and unsaved, so a writer made from it has
  // something to work on. Dropping the block afterwards prevents a second call.
  if (std::shared_ptr<WillCloseDocument> block = willCloseDocument_.lock()) {
    if (withWriter) {
      WriterMaker make = hook(writerMaker());
      (*block)(make ? make(d) : nullptr);
    }
  }
  willCloseDocument_.reset();
  std::shared_ptr<LMAudioesAutoPlayer> autoPlayer = audioesAutoPlayer();
  // Auto play stops before the views and the document go, as its steps work on both.
  if (autoPlayer) autoPlayer->stop();
  removeViews();
  if (d) {
    // Saving has to come before close(). Without a page configuration a modified document is
    // saved; only an explicit noSave prevents it.
    if (d->modify() && !(pageConfig_ && pageConfig_->noSave())) d->save();
    d->close();
  }
  {
    // The lock covers only the pointer change. The local copy d still holds the document, so its
    // destructor cannot run under docLock_.
    std::lock_guard<std::mutex> hold(docLock_);
    doc_ = nullptr;
  }
  // Link players may still hold it: it stops following this document.
  if (autoPlayer) autoPlayer->close();
  setAudioesAutoPlayer(nullptr);
  autoPlaySteps_.reset();
  markupMaker_.reset();
  // shared_from_this throws in a destructor, where no shared_ptr owns the object any more; that is
  // why the destructor passes notify as false.
  if (notify) plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, shared_from_this());
}

void LMDocumentPlayer::removeViews() {
  endEditing();
  if (std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer(); a && a->isPlaying().value_or(false)) a->stop();
  // Observers go before the views, so that notifications posted while the views are torn down do
  // not come back into this player.
  observations_.clear();
  observedNames_.clear();
  loadedView_ = false;
  if (std::shared_ptr<LMDocument> d = doc()) {
    // The closers take the document, so removeViews has to run before closeSteps clears doc_.
    if (DocumentCloser c = hook(stickerCloser())) c(d);
    if (DocumentCloser c = hook(registryCloser())) c(d);
  }
  std::shared_ptr<LMScrollView> s = scrollView();
  // A player whose view was never loaded has nothing to remove but still unloads its screen.
  if (!s) {
    unloadScreen();
    return;
  }
  // Captures the scroll view and not the player: the step may run later on the main thread, when
  // the player is already gone.
  auto remove = [s] {
    plat::View *host = s->superview();
    if (!host) {
      s->close();
      return;
    }
    // A copy: removing changes the list.
    const std::vector<std::shared_ptr<plat::View>> subs = host->subviews();
    // Takes every LMScrollView directly under the host view, not just this player's, so two
    // players should not share one host view. Other subviews stay.
    for (const std::shared_ptr<plat::View> &v : subs) {
      if (auto sv = std::dynamic_pointer_cast<LMScrollView>(v)) {
        sv->close();
        sv->removeFromSuperview();
      }
    }
  };
  // Views belong to the main thread: a close from elsewhere removes them
  // there.
  if (plat::MainLoop::main().isMainThread()) {
    remove();
  } else {
    plat::MainLoop::main().post(remove);
  }
  // When the close comes from another thread, this may run before the posted removal does.
  unloadScreen();
}

//----- the host's blocks passed on to the scroll view

void LMDocumentPlayer::setChangedPage(const std::shared_ptr<PageBlock> &b) {
  // This setter and those below keep a weak reference for the next loadView and pass the block to
  // a scroll view that already exists. The host must keep the block alive.
  changedPage_ = b;
  if (auto s = scrollView()) s->setChangedPage(b);
}
void LMDocumentPlayer::setStartScroll(const std::shared_ptr<PageBlock> &b) {
  startScroll_ = b;
  if (auto s = scrollView()) s->setStartScroll(b);
}
void LMDocumentPlayer::setChangingZoom(const std::shared_ptr<ZoomingBlock> &b) {
  changingZoom_ = b;
  if (auto s = scrollView()) s->setChangingZoom(b);
}
void LMDocumentPlayer::setChangedZoom(const std::shared_ptr<TouchBlock> &b) {
  changedZoom_ = b;
  if (auto s = scrollView()) s->setChangedZoom(b);
}
void LMDocumentPlayer::setChangedScroll(const std::shared_ptr<TouchBlock> &b) {
  changedScroll_ = b;
  if (auto s = scrollView()) s->setChangedScroll(b);
}
void LMDocumentPlayer::setModifingAnnotation(const std::shared_ptr<ActionAnnotationBlock> &b) {
  modifingAnnotation_ = b;
  if (auto s = scrollView()) s->setModifingAnnotation(b);
}

//----- the per-document notifications

bool LMDocumentPlayer::ownsPage(const std::shared_ptr<LMPage> &page) const {
  // Compares the document object itself. After a close doc() is null, so the answer is false for
  // every page and late notifications are dropped.
  std::shared_ptr<LMDocument> d = doc();
  return page && d && page->doc() == d;
}

bool LMDocumentPlayer::ownsTouch(const std::shared_ptr<LMTouchCoordination> &touch) const {
  if (!touch || !ownsPage(touch->page())) return false;
  std::shared_ptr<plat::View> object = touch->objectView();
  std::shared_ptr<LMScrollView> mine = scrollView();
  // A touch without a view, or one that arrives before the scroll view is made, is refused.
  if (!object || !mine) return false;
  // An embedded document's views sit in a scroll view of their own.
  return enclosingScrollView(object.get()) == mine;
}

// The one path for all four tap notifications: the host's block hears only touches in this
// player's own scroll view.
void LMDocumentPlayer::callTouchOneTap(const plat::Notification &n) {
  std::shared_ptr<LMTouchCoordination> touch = n.objectAs<LMTouchCoordination>();
  if (!ownsTouch(touch)) return;
  if (std::shared_ptr<LMTouchOneTap> b = touchOneTap()) (*b)(touch);
}

void LMDocumentPlayer::TextSelectionViewOneTap(const plat::Notification &n) { callTouchOneTap(n); }
void LMDocumentPlayer::PageViewOneTap(const plat::Notification &n) { callTouchOneTap(n); }
void LMDocumentPlayer::DeselectOneTap(const plat::Notification &n) { callTouchOneTap(n); }
void LMDocumentPlayer::AnnotationTouchUp(const plat::Notification &n) { callTouchOneTap(n); }

void LMDocumentPlayer::PageViewOneTapRequest(const plat::Notification &n) {
  std::shared_ptr<LMTouchCoordination> touch = n.objectAs<LMTouchCoordination>();
  if (!touch || !ownsPage(touch->page())) return;
  std::shared_ptr<plat::View> object = touch->objectView();
  // The cast also gives null for a missing view. The tap moves on to the page view around the
  // annotation view, which is told to leave that annotation view out.
  auto *annotationView = dynamic_cast<LMAnnotationView *>(object.get());
  if (!annotationView) return;
  if (auto *pageView = dynamic_cast<LMPageView *>(annotationView->superview())) {
    pageView->singleTapExceptView(touch->pointInnerView(), annotationView);
  }
}

void LMDocumentPlayer::DisplayAddedAnnotation(const plat::Notification &n) {
  std::shared_ptr<LMAnnotation> a = n.objectAs<LMAnnotation>();
  if (!a || !ownsPage(a->page())) return;
  // The view is added only if the annotation has none yet, so a repeated notification does not
  // create a second one.
  if (!LMAnnotationView::viewOf(a)) {
    if (std::shared_ptr<LMScrollView> s = scrollView()) s->addAnnotationView(a);
  }
  // noCallback_ silences the host only; the view above has been updated regardless.
  if (noCallback_) return;
  if (auto b = addedAnnotation_.lock()) (*b)(a);
}

void LMDocumentPlayer::DidScrap(const plat::Notification &n) {
  // The object is passed on untyped, exactly as posted, with no page to check it against.
  if (noCallback_) return;
  if (auto b = didScrap_.lock()) (*b)(n.object);
}

void LMDocumentPlayer::DisplayAddedHighlightMarkupAnnotationParam(const plat::Notification &n) {
  std::shared_ptr<LMMarkupAnnotationParam> param = n.objectAs<LMMarkupAnnotationParam>();
  if (!param || noCallback_ || !addedHighlightMarkupAnnotationParam_) return;
  // A copy: the block may replace itself.
  MarkupParamBlock b = addedHighlightMarkupAnnotationParam_;
  b(param);
}

void LMDocumentPlayer::RemovedAnnotation(const plat::Notification &n) {
  std::shared_ptr<LMAnnotation> a = n.objectAs<LMAnnotation>();
  if (!a || !ownsPage(a->page())) return;
  // The view goes first, and even when noCallback_ is set, so the screen is already right when the
  // host's block runs.
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->removedAnnotation(a);
  if (noCallback_) return;
  if (auto b = removedAnnotation_.lock()) (*b)(a);
}

void LMDocumentPlayer::ModifiedAnnotation(const plat::Notification &n) {
  std::shared_ptr<LMModifiedCallback> record = n.objectAs<LMModifiedCallback>();
  std::shared_ptr<LMAnnotation> a = record ? record->target() : nullptr;
  if (!a || !ownsPage(a->page()) || noCallback_) return;
  std::shared_ptr<ModifiedBlock> b = modifiedAnnotation_.lock();
  if (!b) return;
  // The maker hears of the change before the host does. Neither is called when noCallback_ is set
  // or the host's block is gone.
  if (markupMaker_) markupMaker_->modified(a);
  (*b)(record);
}

void LMDocumentPlayer::ViewDisable(const plat::Notification &n) {
  std::shared_ptr<LMDocument> d = doc();
  // The sender is compared by address, so only this document can disable the scroll view.
  // ViewEnable applies the same test.
  if (!d || n.object.get() != static_cast<void *>(d.get())) return;
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->disable();
}

void LMDocumentPlayer::ViewEnable(const plat::Notification &n) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || n.object.get() != static_cast<void *>(d.get())) return;
  if (std::shared_ptr<LMScrollView> s = scrollView()) s->enable();
}
