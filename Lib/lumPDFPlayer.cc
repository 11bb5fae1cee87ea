/*
 * Keeps one object for the host to open a document through, and stands in front of the document
 * player that shows it. An open closes the previous player, stores the host's completion, builds a
 * new player, gives it the host blocks kept here, and only then loads the view. The end of an open
 * comes back as a notification, passes through the main queue and is matched against the current
 * player before the host hears. Most calls simply forward, with a neutral result while no player
 * exists. Presenter steps go to the topmost pop-up first, and some go to the audio auto player.
 */
#include "Lib/lumPDFPlayer.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <utility>

#include "Lib/Control/Document/LMDocumentFactory.h"
#include "Lib/Control/Markup/LMMarkupAnnotationMaker.h"
#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Control/Player/LMSubtileAudioPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Document/Provider/LMDataProvider.h"
#include "Lib/Model/Document/Provider/LMDocumentProvider.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/LMView.h"
#include "Lib/lumPDFWriter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

// How soon a report that came inside an open call is tried again.
constexpr double openRetrySeconds = 0.01;

// The setter's copy of a host block: null clears it.
template <class F> std::shared_ptr<F> keptBlock(F block) {
  // An empty function tests false and becomes a null pointer, so a cleared block and one never set
  // look the same to initPlayer, which skips both.
  return block ? std::make_shared<F>(std::move(block)) : nullptr;
}

// A fresh record per open: the model writes its stored settings and itself
// into the record it gets, which must not be the shared default.
std::shared_ptr<LMPageConfig> configForOpen(const std::shared_ptr<LMPageConfig> &given) {
  // A configuration given by the host is passed on as it is, not copied, so the host's own record
  // is the one the open works with.
  return given ? given : LMPageConfig::defaultConfig()->copy();
}

} // namespace

// Observers are attached after construction because they need a weak pointer to the façade, which
// exists only once a shared pointer owns it.
std::shared_ptr<lumPDFPlayer> lumPDFPlayer::create() {
  // The scroll view asks for a player's root view through its façade.
  static std::once_flag rootViews;
  // These hooks belong to the process, not to one façade, so they are installed once however many
  // façades are created. Each gets the player or façade it concerns as its argument and must not
  // capture one.
  std::call_once(rootViews, [] {
    LMScrollView::setRootViewOf([](LMPlayer &p) -> std::shared_ptr<plat::View> {
      // The root is held in a local so that it stays alive while its root view is fetched.
      std::shared_ptr<lumPDFPlayer> root = p.rootPlayer();
      return root ? root->rootView() : nullptr;
    });
    lmplayerhost::setRootViewOf([](const std::shared_ptr<lumPDFPlayer> &root) { return root->rootView(); });
    lumPDFWriter::installCloseWriter();
    // Auto play switches itself off through the façade, which remembers it.
    LMAudioesAutoPlayer::setSwitchOff([](const std::shared_ptr<lumPDFPlayer> &root) {
      // The result tells the caller whether a façade took the change: false means there was none
      // to remember it.
      if (!root) return false;
      root->setEnableAudioesAutoPlay(false);
      return true;
    });
    LMSubtileAudioPlayer::setShiftKeyOf(
        [](const std::shared_ptr<lumPDFPlayer> &root) { return root && root->pressedShiftKey(); });
  });
  std::shared_ptr<lumPDFPlayer> self(new lumPDFPlayer());
  // Handlers hold only this weak pointer. A strong one would tie the façade to its own
  // observations_ and it would never be destroyed.
  std::weak_ptr<lumPDFPlayer> weak = self;
  plat::NotificationCenter &centre = plat::NotificationCenter::defaultCenter();
  using Handler = void (lumPDFPlayer::*)(const plat::Notification &);
  static const std::pair<const char *, Handler> table[] = {
      {lmnote::kOpenCompletion, &lumPDFPlayer::openCompletion},
      {lmnote::kPopupedPlayer, &lumPDFPlayer::popupedPlayer},
      {lmnote::kDismissedPlayer, &lumPDFPlayer::dismissedPlayer},
  };
  for (const auto &[name, handler] : table) {
    // The null object asks for the notification from whichever sender, so the handlers must sort
    // out what belongs to this façade. The handler is copied into h because a structured binding
    // cannot be captured directly in C++17.
    self->observations_.push_back(centre.addObserver(name, nullptr, [weak, h = handler](const plat::Notification &n) {
      if (auto p = weak.lock()) ((*p).*h)(n);
    }));
  }
  return self;
}

// The observations are dropped first, before the members a handler could touch are destroyed,
// whatever order the header declares them in.
lumPDFPlayer::~lumPDFPlayer() { observations_.clear(); }

//----- opening

void lumPDFPlayer::openSteps(const std::shared_ptr<plat::View> &superview, const std::shared_ptr<LMPageConfig> &config,
                             OpenCompletion completion,
                             const std::function<std::shared_ptr<LMDocumentPlayer>()> &make) {
  // A counter and not a flag: an open can be started from inside another one, and the inner call's
  // end must not make the outer one look finished. deliverOpenCompletion holds reports back until
  // it is zero again.
  ++inOpenCall_;
  // An earlier open's completion is abandoned, also when its report is on
  // its way while the previous document closes.
  openCompletion_ = nullptr;
  // The previous document closes first (saving when modified), without the
  // host's will-close block.
  if (player_) player_->close(false);
  // The new root view is set only after the old player has closed, so that player still finds its
  // own root view while it closes.
  rootView_ = superview;
  // Stored before the player is made and loaded, because an open may end inside loadView and its
  // report is dropped when no completion is waiting.
  openCompletion_ = std::move(completion);
  // The callers' lambdas capture by reference, which holds because make is run here and is not
  // kept after the call.
  player_ = make();
  // The host's blocks go in before loadView, so that events raised by the first load already reach
  // them.
  initPlayer();
  // A password meant for this one open wins over the standing password_. It is used up on the next
  // line, so a later open falls back to password_ and does not inherit it.
  const std::string openPassword = openPassword_.value_or(password_);
  openPassword_.reset();
  if (!openPassword.empty()) player_->setPassword(openPassword);
  // Held: the open's notifications may reach the host, which may drop us.
  std::shared_ptr<lumPDFPlayer> self = shared_from_this();
  // A local owner keeps this player alive through loadView even if the host opens or closes
  // something from a callback and player_ changes meanwhile.
  std::shared_ptr<LMDocumentPlayer> p = player_;
  p->loadView(superview, config, 0);
  // From here on a report may be delivered, provided no outer open is still running.
  --inOpenCall_;
}

namespace {

// A path that names a file is taken as given: a name may end in a space or
// hold bytes that are not UTF-8. Any other is trimmed (a pasted path with a
// line break after it).
std::string openablePath(const std::string &path) {
  if (!path.empty() && plat::FileManager::exists(path)) return path;
  return lm::trim(path);
}

} // namespace

void lumPDFPlayer::openWithPath(const std::string &path, const std::shared_ptr<plat::View> &superview,
                                const std::shared_ptr<LMPageConfig> &config, OpenCompletion completion,
                                const std::shared_ptr<LMAnnotationDelegate> &delegate) {
  const std::string t = openablePath(path);
  // The type is worked out from the path. When the factory gives none, the document is opened as
  // PDF, as in the stream and data provider variants below.
  const std::string type = LMDocumentFactory::contentsType(t);
  std::weak_ptr<lumPDFPlayer> weak = shared_from_this();
  openSteps(superview, configForOpen(config), std::move(completion), [&] {
    return LMDocumentPlayer::initWithPathContentsType(t, type.empty() ? "application/pdf" : type, weak.lock(),
                                                      delegate);
  });
}

void lumPDFPlayer::openWithPathInputStream(const std::string &path, const std::shared_ptr<std::istream> &stream,
                                           const std::shared_ptr<plat::View> &superview,
                                           const std::shared_ptr<LMPageConfig> &config, OpenCompletion completion,
                                           const std::shared_ptr<LMAnnotationDelegate> &delegate) {
  // The path is only trimmed here, with no look at the disk as in openablePath: the content comes
  // from the stream, and the path serves to name it and to find its type.
  const std::string t = lm::trim(path);
  const std::string type = LMDocumentFactory::contentsType(t);
  std::weak_ptr<lumPDFPlayer> weak = shared_from_this();
  openSteps(superview, configForOpen(config), std::move(completion), [&] {
    return LMDocumentPlayer::initWithStream(stream, t, type.empty() ? "application/pdf" : type, weak.lock(), delegate);
  });
}

void lumPDFPlayer::openWithDataProvider(const std::shared_ptr<LMDataProvider> &provider,
                                        const std::shared_ptr<plat::View> &superview,
                                        const std::shared_ptr<LMPageConfig> &config, OpenCompletion completion,
                                        const std::shared_ptr<LMAnnotationDelegate> &delegate) {
  // A null provider counts as an empty path here and is still passed on to the document player, so
  // the open runs its normal course and is not stopped early.
  const std::string t = lm::trim(provider ? provider->path() : std::string());
  const std::string type = LMDocumentFactory::contentsType(t);
  std::weak_ptr<lumPDFPlayer> weak = shared_from_this();
  // A null configuration: the document player makes a fresh record.
  openSteps(superview, config, std::move(completion), [&] {
    return LMDocumentPlayer::initWithDataProvider(provider, type.empty() ? "application/pdf" : type, weak.lock(),
                                                  delegate);
  });
}

void lumPDFPlayer::openWithDocument(const std::shared_ptr<LMDocument> &doc,
                                    const std::shared_ptr<plat::View> &superview,
                                    const std::shared_ptr<LMAnnotationDelegate> &delegate, OpenCompletion completion) {
  std::weak_ptr<lumPDFPlayer> weak = shared_from_this();
  // A ready document brings its own page configuration. It is passed without configForOpen, so a
  // null document or one with no record leads to a null configuration.
  std::shared_ptr<LMPageConfig> config = doc ? doc->getPageConfig() : nullptr;
  openSteps(superview, config, std::move(completion),
            [&] { return LMDocumentPlayer::initWithDocument(doc, delegate, weak.lock()); });
}

void lumPDFPlayer::openWithPath(const std::string &path, const std::shared_ptr<plat::View> &superview,
                                OpenCompletion completion) {
  // The short form passes a null configuration, which configForOpen turns into a fresh copy of the
  // default, and no annotation delegate.
  openWithPath(path, superview, nullptr, std::move(completion), nullptr);
}

// Picks the first source the provider has, in a fixed order: document, data provider, input
// stream, path. A provider holding both a document and a path therefore opens the document.
void lumPDFPlayer::openWithDocProvider(const std::shared_ptr<LMDocumentProvider> &provider, OpenCompletion completion) {
  if (!provider) {
    // With no provider the current document is left alone, and only the waiting completion is
    // replaced. The answer comes on a later turn, so the host hears after this call has returned,
    // as with a real open.
    openCompletion_ = std::move(completion);
    completeOnNextTurn(openCodeNothing);
    return;
  }
  parentViewController_ = provider->parentViewController();
  // Kept apart from password_ so that it applies to this open only: openSteps takes it, and the
  // branch with nothing to open drops it so it cannot leak into the next one. An empty password
  // leaves what was set before.
  if (!provider->password().empty()) openPassword_ = provider->password();
  if (std::shared_ptr<LMDocument> d = provider->doc()) {
    openWithDocument(d, provider->superview(), provider->delegate(), std::move(completion));
  } else if (std::shared_ptr<LMDataProvider> dp = provider->dataProvider()) {
    openWithDataProvider(dp, provider->superview(), provider->config(), std::move(completion));
  } else if (provider->inputStream()) {
    openWithPathInputStream(provider->path(), provider->inputStream(), provider->superview(), provider->config(),
                            std::move(completion), provider->delegate());
  } else if (!provider->path().empty()) {
    openWithPath(provider->path(), provider->superview(), provider->config(), std::move(completion),
                 provider->delegate());
  } else {
    // Nothing to open: the host still hears once; what is open stays.
    openPassword_.reset();
    openCompletion_ = std::move(completion);
    completeOnNextTurn(openCodeNothing);
  }
}

// Reports a result for an open that never got as far as a player. Only a weak pointer is queued,
// so a façade dropped in the meantime is not kept alive for the report.
void lumPDFPlayer::completeOnNextTurn(int code) {
  std::weak_ptr<lumPDFPlayer> weak = shared_from_this();
  plat::Dispatch::main()->async([weak, code] {
    std::shared_ptr<lumPDFPlayer> self = weak.lock();
    // Tested when the turn comes, not when it was queued: close may have cleared the completion
    // since, and then there is nobody to tell.
    if (!self || !self->openCompletion_) return;
    // Taken out of the member before it is called, so the host may start another open from inside
    // the block without its new completion being overwritten. The explicit null is needed because
    // a moved-from function is not guaranteed to be empty.
    OpenCompletion f = std::move(self->openCompletion_);
    self->openCompletion_ = nullptr;
    f(self, code);
  });
}

// Brings a new player up to date with blocks the host may have set before it existed. Null ones
// are skipped, which leaves the player's own initial state. The pointers are shared, so façade and
// player hold the same block object.
void lumPDFPlayer::initPlayer() {
  LMDocumentPlayer &p = *player_;
  if (std::shared_ptr<plat::ViewController> vc = parentViewController()) p.setParentViewController(vc);
  if (touchOneTap_) p.setTouchOneTap(touchOneTap_);
  if (changedPage_) p.setChangedPage(changedPage_);
  if (loadedPage_) p.setLoadedPage(loadedPage_);
  if (startScroll_) p.setStartScroll(startScroll_);
  if (limitScroll_) p.setLimitScroll(limitScroll_);
  if (changingZoom_) p.setChangingZoom(changingZoom_);
  if (changedZoom_) p.setChangedZoom(changedZoom_);
  if (changedScroll_) p.setChangedScroll(changedScroll_);
  if (audioPlayFinished_) p.setAudioPlayFinished(audioPlayFinished_);
  // Only true is passed on; otherwise the player keeps the value it starts with.
  if (annotationInserting_) p.setAnnotationInserting(true);
  if (addedAnnotation_) p.setAddedAnnotation(addedAnnotation_);
  if (addedHighlightMarkupAnnotationParam_)
    p.setAddedHighlightMarkupAnnotationParam(addedHighlightMarkupAnnotationParam_);
  if (willRemoveAnnotation_) p.setWillRemoveAnnotation(willRemoveAnnotation_);
  if (willModifiedAnnotation_) p.setWillModifiedAnnotation(willModifiedAnnotation_);
  if (modifingAnnotation_) p.setModifingAnnotation(modifingAnnotation_);
  if (addBeganAnnotation_) p.setAddBeganAnnotation(addBeganAnnotation_);
  if (removedAnnotation_) p.setRemovedAnnotation(removedAnnotation_);
  if (modifiedAnnotation_) p.setModifiedAnnotation(modifiedAnnotation_);
  if (willCloseDocument_) p.setWillCloseDocument(willCloseDocument_);
  if (didScrap_) p.setDidScrap(didScrap_);
  if (getNoteIcon_) p.setGetNoteIcon(getNoteIcon_);
  // This link is what popupedPlayer compares and what the hooks installed in create follow back to
  // the façade.
  p.setRootPlayer(shared_from_this());
  if (std::shared_ptr<LMAudioesAutoPlayer> a = p.audioesAutoPlayer()) {
    // Set before the player is enabled, so a state change caused by enabling can already reach the
    // host.
    if (audioStateChanged_) a->setAudioStateChanged(audioStateChanged_);
    if (enableAudioesAutoPlay_) a->setEnable(true);
    a->setRootPlayer(shared_from_this());
  }
}

//----- the notifications

void lumPDFPlayer::openCompletion(const plat::Notification &n) {
  // The model that ended its open (or, for a type no model serves, the
  // player that had none). Matched on the main queue, against this
  // façade's own player: another façade on the same file has a model of
  // its own.
  std::weak_ptr<void> object = n.object;
  // The notification comes in two shapes: with the model as its object, or with no object and the
  // code and player in its user info. Exactly one of the two weak pointers is filled.
  std::weak_ptr<void> player;
  // Stays -1 when the sender is not a document or the document has no code to give.
  int code = -1;
  if (n.object) {
    if (std::shared_ptr<LMDocument> d = n.objectAs<LMDocument>()) code = d->openErrorCode().value_or(-1);
  } else {
    auto c = n.userInfo.find(LMDocumentPlayer::openCompletionCodeKey);
    auto p = n.userInfo.find(LMDocumentPlayer::openCompletionPlayerKey);
    if (c == n.userInfo.end() || p == n.userInfo.end()) return;
    // The pointer form of any_cast gives null for a wrong type where the other form would throw.
    // The stored types must match exactly: an int and a shared pointer to LMDocumentPlayer. A
    // notification with anything else is ignored.
    const int *value = std::any_cast<int>(&c->second);
    const auto *sender = std::any_cast<std::shared_ptr<LMDocumentPlayer>>(&p->second);
    if (!value || !sender) return;
    code = *value;
    player = *sender;
  }
  // Remembered separately because an expired weak pointer later could not tell which of the two
  // shapes the notification had.
  const bool byModel = static_cast<bool>(n.object);
  std::weak_ptr<lumPDFPlayer> weak = weak_from_this();
  // The comparison with player_ is left to the main queue. Only weak pointers travel there, so a
  // queued report does not prolong the life of a document or player that is being closed.
  plat::Dispatch::main()->async([weak, object, player, byModel, code] {
    if (std::shared_ptr<lumPDFPlayer> self = weak.lock()) self->deliverOpenCompletion(object, player, byModel, code);
  });
}

void lumPDFPlayer::deliverOpenCompletion(const std::weak_ptr<void> &object, const std::weak_ptr<void> &player,
                                         bool byModel, int code) {
  // Nothing is waiting: the report was already delivered, or the completion was abandoned by a new
  // open or by close.
  if (!openCompletion_) return;
  // Never before the open call returned, even when the loop turns inside it
  // (a later turn: a loop that runs what falls due would spin on this one).
  if (inOpenCall_ > 0) {
    std::weak_ptr<lumPDFPlayer> weak = weak_from_this();
    // Tries again after 0.01 seconds with the same arguments and repeats for as long as an open
    // call is running. Ownership is checked only on the try that gets through, against the player
    // current at that moment.
    plat::MainLoop::main().postAfter(openRetrySeconds, [weak, object, player, byModel, code] {
      if (std::shared_ptr<lumPDFPlayer> self = weak.lock()) self->deliverOpenCompletion(object, player, byModel, code);
    });
    return;
  }
  std::shared_ptr<LMDocumentPlayer> mine = player_;
  bool own = false;
  if (mine && byModel) {
    // The model counts as ours only if it is still alive and is the very document of the current
    // player. Addresses are compared, not paths, so two façades opening the same file do not take
    // each other's reports.
    std::shared_ptr<void> o = object.lock();
    own = o && o.get() == static_cast<void *>(mine->doc().get());
  } else if (mine) {
    // An expired sender locks to null, which cannot equal the address of the existing player, so
    // it counts as foreign.
    own = player.lock().get() == static_cast<void *>(mine.get());
  }
  if (!own) {
    // Reached for a foreign report whatever its code, success included. The completion stays in
    // place: if façade A waits while B's document finishes, A logs here and goes on waiting for
    // its own.
    plat::log::printf(plat::LogLevel::Info, "Sub document open error = %d", code);
    return;
  }
  // Emptied before the call, as in completeOnNextTurn, so the host may open again from inside its
  // completion and hears once for each.
  OpenCompletion f = std::move(openCompletion_);
  openCompletion_ = nullptr;
  f(shared_from_this(), code);
}

void lumPDFPlayer::popupedPlayer(const plat::Notification &n) {
  // Gives null when the sender is not a player, and the notification is then ignored.
  std::shared_ptr<LMPlayer> p = n.objectAs<LMPlayer>();
  if (!p) return;
  // Only this façade's pop-ups: the notification reaches every façade.
  if (p->rootPlayer() != shared_from_this()) return;
  // The list is a stack in order of appearance. Its last entry is the one that gets the presenter
  // steps, so new players must go to the end.
  popupedPlayers_.push_back(std::move(p));
}

void lumPDFPlayer::dismissedPlayer(const plat::Notification &n) {
  // Any object may be dismissed; only its address is compared.
  auto found = std::find_if(popupedPlayers_.begin(), popupedPlayers_.end(), [&](const std::shared_ptr<LMPlayer> &p) {
    return static_cast<const void *>(p.get()) == n.object.get();
  });
  // The entry is removed wherever it stands, not only at the top. With A, B and C open, dismissing
  // B leaves A and C, and C goes on receiving the steps.
  if (found != popupedPlayers_.end()) popupedPlayers_.erase(found);
}

//----- closing and reloading

void lumPDFPlayer::closeDocument(bool withWriter) {
  // The player leaves the member before it closes, so callbacks raised by the closing already see
  // a façade without a document, and a second close from there finds nothing to do.
  std::shared_ptr<LMDocumentPlayer> p = std::move(player_);
  player_ = nullptr;
  if (p) p->close(withWriter);
  // The standing password ends with its document. openSteps closes the old player directly and not
  // through here, so a password set ahead of an open survives the change of documents.
  password_.clear();
  popupedPlayers_.clear();
}

void lumPDFPlayer::close() {
  closeDocument();
  // The player is gone by now, so these setters clear only the façade's own copies. Blocks not
  // cleared here, such as loadedPage_, stay and are handed to the next player.
  setChangedPage(nullptr);
  setStartScroll(nullptr);
  setLimitScroll(nullptr);
  setTouchOneTap(nullptr);
  setChangingZoom(nullptr);
  // A report still on its way then ends at the first test of deliverOpenCompletion.
  openCompletion_ = nullptr;
  setAudioPlayFinished(nullptr);
}

// Works on the main thread only and returns false elsewhere without touching anything. True means
// the call was accepted, which includes having no document to reload.
bool lumPDFPlayer::reload() {
  if (!plat::mainThreadCall()) return false;
  if (player_) {
    // A page recorded by gotoPage in shadow mode takes effect here; 0 means none was recorded.
    // With page 3 shown and 7 recorded the player reloads at 7.
    const int pageNo = shadowPageNo_ != 0 ? shadowPageNo_ : player_->currentPageNo();
    player_->reload(pageNo);
  }
  // Used up, so the next reload stays on the page that is then current.
  shadowPageNo_ = 0;
  return true;
}

//----- the host's blocks

void lumPDFPlayer::setTouchOneTap(LMTouchOneTap b) {
  // Pattern of the block setters: keep the block for players still to come and pass it to the open
  // one at once. Null is passed on as well, which is how a block is cleared in a running player.
  touchOneTap_ = keptBlock(std::move(b));
  if (player_) player_->setTouchOneTap(touchOneTap_);
}
void lumPDFPlayer::setChangedPage(PageBlock b) {
  changedPage_ = keptBlock(std::move(b));
  if (player_) player_->setChangedPage(changedPage_);
}
void lumPDFPlayer::setLoadedPage(PageBlock b) {
  loadedPage_ = keptBlock(std::move(b));
  if (player_) player_->setLoadedPage(loadedPage_);
}
void lumPDFPlayer::setStartScroll(PageBlock b) {
  startScroll_ = keptBlock(std::move(b));
  if (player_) player_->setStartScroll(startScroll_);
}
void lumPDFPlayer::setLimitScroll(PageBlock b) {
  limitScroll_ = keptBlock(std::move(b));
  if (player_) player_->setLimitScroll(limitScroll_);
}
void lumPDFPlayer::setChangingZoom(ZoomingBlock b) {
  changingZoom_ = keptBlock(std::move(b));
  if (player_) player_->setChangingZoom(changingZoom_);
}
void lumPDFPlayer::setChangedZoom(TouchBlock b) {
  changedZoom_ = keptBlock(std::move(b));
  if (player_) player_->setChangedZoom(changedZoom_);
}
void lumPDFPlayer::setChangedScroll(TouchBlock b) {
  changedScroll_ = keptBlock(std::move(b));
  if (player_) player_->setChangedScroll(changedScroll_);
}
void lumPDFPlayer::setAudioPlayFinished(AudioPlayFinished b) {
  audioPlayFinished_ = keptBlock(std::move(b));
  if (player_) player_->setAudioPlayFinished(audioPlayFinished_);
}
void lumPDFPlayer::setAudioStateChanged(AudioStateChanged b) {
  audioStateChanged_ = keptBlock(std::move(b));
  // This block belongs to the audio auto player, which exists only with a document. Without one
  // the kept copy waits for initPlayer.
  if (std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer()) a->setAudioStateChanged(audioStateChanged_);
}
void lumPDFPlayer::setAddedAnnotation(AnnotationBlock b) {
  addedAnnotation_ = keptBlock(std::move(b));
  if (player_) player_->setAddedAnnotation(addedAnnotation_);
}
void lumPDFPlayer::setDidScrap(ObjectBlock b) {
  didScrap_ = keptBlock(std::move(b));
  if (player_) player_->setDidScrap(didScrap_);
}
void lumPDFPlayer::setAddedHighlightMarkupAnnotationParam(MarkupParamBlock b) {
  // Stored as it comes, without keptBlock, so the façade and the player are each handed the value
  // itself.
  addedHighlightMarkupAnnotationParam_ = std::move(b);
  if (player_) player_->setAddedHighlightMarkupAnnotationParam(addedHighlightMarkupAnnotationParam_);
}
void lumPDFPlayer::setWillRemoveAnnotation(WillAnnotationBlock b) {
  willRemoveAnnotation_ = keptBlock(std::move(b));
  if (player_) player_->setWillRemoveAnnotation(willRemoveAnnotation_);
}
void lumPDFPlayer::setWillModifiedAnnotation(WillAnnotationBlock b) {
  willModifiedAnnotation_ = keptBlock(std::move(b));
  if (player_) player_->setWillModifiedAnnotation(willModifiedAnnotation_);
}
void lumPDFPlayer::setAddBeganAnnotation(ActionAnnotationBlock b) {
  addBeganAnnotation_ = keptBlock(std::move(b));
  if (player_) player_->setAddBeganAnnotation(addBeganAnnotation_);
}
void lumPDFPlayer::setModifingAnnotation(ActionAnnotationBlock b) {
  modifingAnnotation_ = keptBlock(std::move(b));
  if (player_) player_->setModifingAnnotation(modifingAnnotation_);
}
void lumPDFPlayer::setModifiedAnnotation(ModifiedBlock b) {
  modifiedAnnotation_ = keptBlock(std::move(b));
  if (player_) player_->setModifiedAnnotation(modifiedAnnotation_);
}
void lumPDFPlayer::setRemovedAnnotation(AnnotationBlock b) {
  removedAnnotation_ = keptBlock(std::move(b));
  if (player_) player_->setRemovedAnnotation(removedAnnotation_);
}
void lumPDFPlayer::setWillCloseDocument(WillCloseDocument b) {
  willCloseDocument_ = keptBlock(std::move(b));
  if (player_) player_->setWillCloseDocument(willCloseDocument_);
}
void lumPDFPlayer::setGetNoteIcon(NoteIconBlock b) {
  getNoteIcon_ = keptBlock(std::move(b));
  if (player_) player_->setGetNoteIcon(getNoteIcon_);
}
void lumPDFPlayer::setWillHideKeyboard(LMWillHideKeyboard b) {
  willHideKeyboard_ = keptBlock(std::move(b));
  if (player_) player_->setWillHideKeyboard(willHideKeyboard_);
}

void lumPDFPlayer::setAnnotationInserting(bool v) {
  // Remembered for the next player too, whereas the getter below asks the current player. Without
  // a document, true can be set here and the getter still answers false.
  annotationInserting_ = v;
  if (player_) player_->setAnnotationInserting(v);
}
bool lumPDFPlayer::getAnnotationInserting() const { return player_ && player_->getAnnotationInserting(); }

//----- navigation

// Synchronised audio stops before a page change; the new page's audio
// starts once it has loaded. The stop leaves auto play on: ending it here
// (as audioStop does) would leave the reservation nothing to start.
void lumPDFPlayer::reserveAutoPlayForPageChange() {
  // Both settings are needed: auto play switched on, and its following of the page. Otherwise a
  // page change leaves the sound alone.
  if (!player_ || !getEnableAudioesAutoPlay() || !getEnableAudioesAutoPlayFocusPageSynchronize()) return;
  // The reservation is made before the sound stops, so it already stands when the stop takes
  // effect.
  player_->setReserveAutoPlay(true);
  if (std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer()) a->stopForPageChange();
}

// Works in two ways. Normally the player navigates and the completion is reduced to a single
// answer. In shadow mode nothing moves: the page is recorded for the next reload and the host is
// told as if it had changed.
void lumPDFPlayer::gotoPage(int pageNo, LMNavigationCompletion completion) {
  if (!player_) return;
  if (!shadowMode_) {
    reserveAutoPlayForPageChange();
    // The host hears exactly once: the object navigation itself answers
    // nothing for the current page (it only scrolls) or for a page it
    // refuses.
    auto called = std::make_shared<bool>(false);
    // The flag is shared on the heap because the player receives a copy of this function, and copy
    // and original must agree on whether the host has been told. The first answer wins and later
    // ones are swallowed.
    LMNavigationCompletion once = [called, completion](int code) {
      if (*called) return;
      *called = true;
      if (completion) completion(code);
    };
    // A page still loading or a scroll still running refuses the request with the busy code and
    // does not queue it.
    if (player_->isPageLoading() || (scrollView() && scrollView()->ing())) {
      return once(LMDocumentPlayer::navigationBusy);
    }
    // Pages count from 1: with 10 pages, 0 and 11 are invalid.
    const bool invalid = pageNo < 1 || pageNo > player_->pageCount();
    // Asked before navigating, because afterwards the target could be the current page and every
    // move would look like one to where the reader already is.
    const bool current = !invalid && player_->isInCurrentPageNo(pageNo);
    // False means the player refused. The reason given to the host is the invalid page when the
    // number was out of range, and busy otherwise.
    if (!player_->gotoPageObject(pageNo, once)) {
      return once(invalid ? LMScrollView::navigationInvalidPage : LMDocumentPlayer::navigationBusy);
    }
    // Covers the case where navigation only scrolled within the current page. If the player has
    // already answered, the flag makes this call do nothing.
    if (current) once(LMScrollView::navigationAlreadyThere);
    return;
  }
  // The range here starts at 0. A recorded 0 reads as no recorded page, so reload then keeps to
  // the current one.
  if (pageNo < 0 || pageNo > player_->pageCount()) {
    if (completion) completion(LMScrollView::navigationInvalidPage);
    return;
  }
  shadowPageNo_ = pageNo;
  // The local shared pointer keeps the block alive while it runs, even if the host replaces or
  // clears it from inside.
  if (std::shared_ptr<PageBlock> b = changedPage_) (*b)(pageNo);
  if (completion) completion(LMScrollView::navigationDone);
}

// In shadow mode the step is counted from the last page shown, not the first. If currentPageNo is
// 4 and currentMaxPageNo is 5, next records 6 and prevPage, counting from the first, records 3.
void lumPDFPlayer::nextPage(LMNavigationCompletion completion) {
  if (!player_) return;
  if (!shadowMode_) {
    reserveAutoPlayForPageChange();
    return player_->nextPage(std::move(completion));
  }
  // From the real page: repeated steps record the same target.
  gotoPage(player_->currentMaxPageNo() + 1, std::move(completion));
}

void lumPDFPlayer::prevPage(LMNavigationCompletion completion) {
  if (!player_) return;
  if (!shadowMode_) {
    reserveAutoPlayForPageChange();
    return player_->prevPage(std::move(completion));
  }
  gotoPage(player_->currentPageNo() - 1, std::move(completion));
}

//----- forwarded

std::string lumPDFPlayer::getPath() const { return player_ ? player_->getPath() : std::string(); }
std::string lumPDFPlayer::getOpenedPath() const { return player_ ? player_->getOpenedPath() : std::string(); }
std::string lumPDFPlayer::getTitle() const { return player_ ? player_->getTitle() : std::string(); }
std::string lumPDFPlayer::getDocID() const { return player_ ? player_->getDocID() : std::string(); }
int lumPDFPlayer::pageCount() const { return player_ ? player_->pageCount() : 0; }
// 0 is the answer without a document and cannot be mistaken for a page, since pages count from 1.
int lumPDFPlayer::currentPageNo() const { return player_ ? player_->currentPageNo() : 0; }
int lumPDFPlayer::currentMaxPageNo() const { return player_ ? player_->currentMaxPageNo() : 0; }
int lumPDFPlayer::minPageNo(int pageNo) const { return player_ ? player_->minPageNo(pageNo) : 0; }
int lumPDFPlayer::maxPageNo(int pageNo) const { return player_ ? player_->maxPageNo(pageNo) : 0; }
bool lumPDFPlayer::nextPageAble() const { return player_ && player_->nextPageAble(); }
bool lumPDFPlayer::prevPageAble() const { return player_ && player_->prevPageAble(); }
bool lumPDFPlayer::isNextPageNo(int pageNo) const { return player_ && player_->isNextPageNo(pageNo); }
bool lumPDFPlayer::isInCurrentPageNo(int pageNo) const { return player_ && player_->isInCurrentPageNo(pageNo); }
bool lumPDFPlayer::isFirstPage() const { return player_ && player_->isFirstPage(); }
bool lumPDFPlayer::isLastPage() const { return player_ && player_->isLastPage(); }
bool lumPDFPlayer::isPageLoading() const { return player_ && player_->isPageLoading(); }
bool lumPDFPlayer::isLoading() const { return player_ && player_->isLoading(); }
bool lumPDFPlayer::isLoadedPage(int pageNo) const { return player_ && player_->isLoadedPage(pageNo); }
bool lumPDFPlayer::isScrollViewLoading() const {
  if (!player_) return false;
  std::shared_ptr<LMScrollView> s = player_->scrollView();
  // The condition groups as (s && s->loading()). The player's own flag is asked only when there is
  // no scroll view or it is not loading, so either one being busy is enough.
  return s && s->loading() ? true : player_->loading();
}
bool lumPDFPlayer::isStandardLine() const { return player_ && player_->isStandardLine(); }
std::shared_ptr<UIView> lumPDFPlayer::currentResponder() const {
  return player_ ? player_->currentResponder() : nullptr;
}
std::shared_ptr<LMView> lumPDFPlayer::preSelectView() const { return player_ ? player_->preSelectView() : nullptr; }
std::shared_ptr<LMView> lumPDFPlayer::preSelectAudioView() const {
  return player_ ? player_->preSelectAudioView() : nullptr;
}
std::shared_ptr<LMScrollView> lumPDFPlayer::scrollView() const { return player_ ? player_->scrollView() : nullptr; }
std::shared_ptr<LMPageView> lumPDFPlayer::pageView(int pageNo) const {
  return player_ ? player_->getPageView(pageNo) : nullptr;
}
std::shared_ptr<LMTouchCoordination> lumPDFPlayer::touchCoordination(int pageNo) const {
  return player_ ? player_->touchCoordination(pageNo) : nullptr;
}
void lumPDFPlayer::setScrollEnable(bool v) {
  if (player_) player_->setScrollEnable(v);
}
void lumPDFPlayer::setZoomEnable(bool v) {
  if (player_) player_->setZoomEnable(v);
}
void lumPDFPlayer::zoomToRect(const std::shared_ptr<LMTouchCoordination> &touch) {
  if (player_) player_->zoomToRect(touch);
}
void lumPDFPlayer::scrollToRect(const std::shared_ptr<LMTouchCoordination> &touch) {
  if (player_) player_->scrollToRect(touch);
}
void lumPDFPlayer::needDisplay() {
  if (player_) player_->needDisplay();
}
void lumPDFPlayer::didReceiveMemoryWarning() {
  if (player_) player_->didReceiveMemoryWarning();
}
void lumPDFPlayer::willRotateToInterfaceOrientation() {
  if (player_) player_->willRotateToInterfaceOrientation();
}
void lumPDFPlayer::viewWillTransitionToSize(plat::Size size,
                                            const std::shared_ptr<UIViewControllerTransitionCoordinator> &coordinator) {
  // The player is told first, then the shared registry. The registry hears of the new size even
  // when this façade has no document.
  if (player_) player_->viewWillTransitionToSize(size, coordinator);
  if (std::shared_ptr<LMPlayerManager> registry = LMPlayerManager::share()) {
    registry->viewWillTransitionToSize(size, coordinator);
  }
}
void lumPDFPlayer::didRotateFromInterfaceOrientation() {
  if (player_) player_->didRotateFromInterfaceOrientation();
}
bool lumPDFPlayer::renderPage(plat::GraphicsContext &context, int pageNo, plat::Rect bounds) {
  return player_ && player_->renderPage(context, pageNo, bounds);
}
bool lumPDFPlayer::printPage(plat::GraphicsContext &context, int pageNo, plat::Size paperSize) {
  return player_ && player_->printPage(context, pageNo, paperSize);
}
std::optional<std::string> lumPDFPlayer::pageLabel(int pageNo) const {
  return player_ ? player_->pageLabel(pageNo) : std::nullopt;
}
bool lumPDFPlayer::hasPageLabel() const { return player_ && player_->hasPageLabel(); }
int lumPDFPlayer::labelToPageNo(const std::string &label) const { return player_ ? player_->labelToPageNo(label) : 0; }
std::shared_ptr<LMOutlines> lumPDFPlayer::outlines(bool isFlat, int maximumDepth) const {
  return player_ ? player_->outlines(isFlat, maximumDepth) : nullptr;
}
int lumPDFPlayer::outlineCount() const { return player_ ? player_->outlineCount() : 0; }
void lumPDFPlayer::setBookmark(const std::shared_ptr<LMBookmark> &bookmark, int pageNo) {
  if (player_) player_->setBookmark(bookmark, pageNo);
}
std::shared_ptr<LMBookmark> lumPDFPlayer::getBookmark(int pageNo) const {
  return player_ ? player_->getBookmark(pageNo) : nullptr;
}
int lumPDFPlayer::bookmarkCount() const { return player_ ? player_->bookmarkCount() : 0; }
// The permission getters rely on isOpened being false whenever there is no player, since player_
// is used after it without a test of its own.
bool lumPDFPlayer::isPrintAble() const { return isOpened() && player_->isPrintAble(); }
bool lumPDFPlayer::isCopyAble() const { return isOpened() && player_->isCopyAble(); }
bool lumPDFPlayer::isSaveAble() const { return isOpened() && player_->isSaveAble(); }
bool lumPDFPlayer::isChangeAble() const { return isOpened() && player_->isChangeAble(); }
bool lumPDFPlayer::isAddAble() const { return isOpened() && player_->isAddAble(); }
void lumPDFPlayer::createPageThumbnailImage(const std::shared_ptr<LMImage> &request,
                                            LMDocumentPlayer::ThumbnailCompletion completion) {
  if (player_) player_->thumbnailImage(request, std::move(completion));
}
void lumPDFPlayer::selectAnnotation(const std::shared_ptr<LMAnnotation> &annotation,
                                    LMNavigationCompletion completion) {
  // Inserting and selection are ended before the annotation is selected; clearing afterwards could
  // undo the selection just made. Inserting is switched off in the remembered value too, so the
  // next player does not start with it.
  setAnnotationInserting(false);
  clearSelection();
  if (player_) player_->selectAnnotation(annotation, std::move(completion));
}
//----- search, selection, highlights, markup insertion and document edits

void lumPDFPlayer::searchText(const std::shared_ptr<LMTextSelection> &request, LMTextFinder::SearchingBlock searching,
                              LMTextFinder::CompletionBlock completion) {
  if (player_) player_->searchText(request, std::move(searching), std::move(completion));
}
std::optional<std::vector<plat::Point>>
lumPDFPlayer::findCaretForHighlight(const std::shared_ptr<LMTextSelection> &selection, float zoom) {
  return player_ ? player_->findCaretForHighlight(selection, zoom) : std::nullopt;
}
// True means only that there was a player to ask, not that a search was running. clearSelection
// answers in the same way.
bool lumPDFPlayer::stopSearchText() {
  if (!player_) return false;
  player_->stopSearchText();
  return true;
}
bool lumPDFPlayer::clearSelection() {
  if (!player_) return false;
  player_->clearSelection();
  return true;
}
std::vector<std::shared_ptr<LMAnnotation>> lumPDFPlayer::getAnnotations(int pageNo) const {
  // A missing list becomes an empty one, so callers can loop without a test but cannot tell a page
  // without annotations from one that gave no answer.
  return player_ ? player_->getAnnotations(pageNo).value_or(std::vector<std::shared_ptr<LMAnnotation>>{})
                 : std::vector<std::shared_ptr<LMAnnotation>>{};
}
std::vector<std::shared_ptr<LMTextSelection>> lumPDFPlayer::getTextParagraph(int pageNo) const {
  return player_ ? player_->getTextParagraph(pageNo).value_or(std::vector<std::shared_ptr<LMTextSelection>>{})
                 : std::vector<std::shared_ptr<LMTextSelection>>{};
}
void lumPDFPlayer::showHighlight(const std::shared_ptr<LMTextSelection> &selection) {
  if (player_) player_->showHighlight(selection);
}
void lumPDFPlayer::hideHighlight(const std::shared_ptr<LMTextSelection> &selection) {
  if (player_) player_->hideHighlight(selection);
}
bool lumPDFPlayer::clearHighlight() { return player_ && player_->clearHighlight(); }
void lumPDFPlayer::playAnnotion(const std::shared_ptr<LMTouchCoordination> &touch) {
  if (player_) player_->playAnnotion(touch);
}
bool lumPDFPlayer::removeAllMarkupAnnotation() { return player_ && player_->removeAllMarkupAnnotation(); }
bool lumPDFPlayer::exportXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  return player_ && player_->exportXFDF(param);
}
bool lumPDFPlayer::importXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  return player_ && player_->importXFDF(param);
}
bool lumPDFPlayer::save(const std::string &path) { return player_ && player_->save(path); }
std::string lumPDFPlayer::saveFailureReason() const {
  std::shared_ptr<LMDocument> d = player_ ? player_->doc() : nullptr;
  // Empty both without a document and when the document has no reason to give.
  return d ? d->saveFailureReason() : std::string();
}
int lumPDFPlayer::insertPage(const std::shared_ptr<LMPageMakeParam> &param) {
  return player_ ? player_->insertPage(param) : 0;
}
int lumPDFPlayer::duplicatePage(const std::shared_ptr<LMPageMakeParam> &param) {
  return player_ ? player_->duplicatePage(param) : 0;
}
int lumPDFPlayer::removePage(const std::shared_ptr<LMPageMakeParam> &param) {
  return player_ ? player_->removePage(param) : 0;
}
bool lumPDFPlayer::appendImageInPage(const std::shared_ptr<LMImageMakeParam> &param) {
  return player_ && player_->appendImageInPage(param);
}
void lumPDFPlayer::setMyAuthor(const std::string &author) {
  // The name lives in the open document's markup maker and is not kept here. Without a document
  // the call has no effect, and the name has to be set again after an open.
  if (std::shared_ptr<LMMarkupAnnotationMaker> m = player_ ? player_->markupMaker() : nullptr) m->setMyAuthor(author);
}
std::string lumPDFPlayer::myAuthor() const {
  std::shared_ptr<LMMarkupAnnotationMaker> m = player_ ? player_->markupMaker() : nullptr;
  return m ? m->myAuthor() : std::string();
}
std::shared_ptr<LMMarkupAnnotationParam> lumPDFPlayer::markupAnnotationParam(const std::string &kind) const {
  std::shared_ptr<LMMarkupAnnotationParam> param = player_ ? player_->markupAnnotationParam(kind) : nullptr;
  // The contents are emptied before the parameter is handed out, so the host begins without text
  // whatever the player's parameter held.
  if (param) param->setContents({});
  return param;
}
bool lumPDFPlayer::markupAnnotationInsert(const std::shared_ptr<LMMarkupAnnotationParam> &param) {
  if (!player_ || !param) return false;
  // Markup inserted through this call is to be visible, so a hidden flag left in the parameter is
  // lifted. This changes the caller's object. The true returned below means the parameter was
  // handed over, not that an annotation resulted.
  if (param->createHidden()) param->setCreateHidden(false);
  player_->markupAnnotationInsert(param);
  return true;
}
std::optional<std::string> lumPDFPlayer::getAreaText(int pageNo, const std::string &name) const {
  // Goes through the page's annotations in order, skipping null entries, and answers with the
  // first whose nm matches. A second one with the same name is not reached.
  for (const std::shared_ptr<LMAnnotation> &a : getAnnotations(pageNo)) {
    if (a && a->nm() == name) return a->getAreaText();
  }
  return std::nullopt;
}

bool lumPDFPlayer::initialStateCurrentPage() { return player_ && player_->initialState(); }
bool lumPDFPlayer::openStateCurrentPage() { return player_ && player_->openState(); }

//----- presenter routing

std::shared_ptr<LMPlayer> lumPDFPlayer::presenterTarget() const {
  // The last pop-up to appear takes the steps; the document gets them back once the list is empty.
  // Without either the result is null, which facadePresenterStep answers with false.
  if (!popupedPlayers_.empty()) return popupedPlayers_.back();
  return player_;
}

namespace {
template <class Step> bool facadePresenterStep(const std::shared_ptr<LMPlayer> &target, Step step) {
  // Each step returns an optional answer, and one left unset counts as false. The raw pointer is
  // needed because a shared pointer has no ->* operator for calling through a member pointer.
  return target && (target.get()->*step)().value_or(false);
}
} // namespace

bool lumPDFPlayer::presenterPrev() { return facadePresenterStep(presenterTarget(), &LMPlayer::presenterPrev); }
bool lumPDFPlayer::presenterNext() { return facadePresenterStep(presenterTarget(), &LMPlayer::presenterNext); }
bool lumPDFPlayer::presenterPrevGroup() {
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterPrevGroup);
}
bool lumPDFPlayer::presenterNextGroup() {
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterNextGroup);
}
bool lumPDFPlayer::isPresenterFocusIn() {
  return facadePresenterStep(presenterTarget(), &LMPlayer::isPresenterFocusIn);
}
bool lumPDFPlayer::canPresenterFocusIn() {
  return facadePresenterStep(presenterTarget(), &LMPlayer::canPresenterFocusIn);
}
bool lumPDFPlayer::presenterFocusIn() { return facadePresenterStep(presenterTarget(), &LMPlayer::presenterFocusIn); }
bool lumPDFPlayer::presenterFocusOut() { return facadePresenterStep(presenterTarget(), &LMPlayer::presenterFocusOut); }
bool lumPDFPlayer::presenterFocusStepOut() {
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterFocusStepOut);
}
bool lumPDFPlayer::presenterEscape() { return facadePresenterStep(presenterTarget(), &LMPlayer::presenterEscape); }
bool lumPDFPlayer::presenterSelectionClear() {
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterSelectionClear);
}
bool lumPDFPlayer::presenterSelectionDisplay() {
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterSelectionDisplay);
}
bool lumPDFPlayer::isPresenterGroupIn() {
  // Being focused already counts as being in a group; the target is asked about the group only
  // when it is not focused.
  return isPresenterFocusIn() || facadePresenterStep(presenterTarget(), &LMPlayer::isPresenterGroupIn);
}
// With automatic audio on, the transport steps drive the audio auto player.
bool lumPDFPlayer::isPresenterGroup() {
  if (getEnableAudioesAutoPlay()) return false;
  return facadePresenterStep(presenterTarget(), &LMPlayer::isPresenterGroup);
}
bool lumPDFPlayer::isPresenterPlaying() {
  // With auto play on, the state comes from the same auto player that play, pause and stop drive,
  // so a host's button agrees with what its press will do, even while a pop-up is open.
  if (getEnableAudioesAutoPlay()) return isAudioPlaying();
  return facadePresenterStep(presenterTarget(), &LMPlayer::isPresenterPlaying);
}
bool lumPDFPlayer::isPresenterPause() {
  if (getEnableAudioesAutoPlay()) return isAudioPause();
  return facadePresenterStep(presenterTarget(), &LMPlayer::isPresenterPause);
}
bool lumPDFPlayer::presenterStop() {
  // The pointer is null when auto play is off, and the step then goes to the presenter target.
  // When it is on, the target is not asked and the answer is true whatever the auto player did.
  if (std::shared_ptr<LMAudioesAutoPlayer> a = getEnableAudioesAutoPlay() ? audioesAutoPlayer() : nullptr) {
    a->stop();
    return true;
  }
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterStop);
}
bool lumPDFPlayer::presenterPause() {
  if (std::shared_ptr<LMAudioesAutoPlayer> a = getEnableAudioesAutoPlay() ? audioesAutoPlayer() : nullptr) {
    a->pause();
    return true;
  }
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterPause);
}
bool lumPDFPlayer::presenterPlay() {
  if (std::shared_ptr<LMAudioesAutoPlayer> a = getEnableAudioesAutoPlay() ? audioesAutoPlayer() : nullptr) {
    a->play();
    return true;
  }
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterPlay);
}
bool lumPDFPlayer::presenterGroupPlay() {
  // Auto play has no groups: isPresenterGroup denies one in that state, and playing one is refused
  // to match.
  if (getEnableAudioesAutoPlay()) return false;
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterGroupPlay);
}
bool lumPDFPlayer::presenterResume() {
  if (std::shared_ptr<LMAudioesAutoPlayer> a = getEnableAudioesAutoPlay() ? audioesAutoPlayer() : nullptr) {
    a->resume();
    return true;
  }
  // Resuming when nothing is paused turns into a plain play, so one button can serve both. Only a
  // target that reports a pause is asked to resume.
  if (!isPresenterPause()) return presenterPlay();
  return facadePresenterStep(presenterTarget(), &LMPlayer::presenterResume);
}

//----- automatic audio

std::shared_ptr<LMAudioesAutoPlayer> lumPDFPlayer::audioesAutoPlayer() const {
  // The auto player belongs to the document player. It is null without a document, which is why
  // the audio calls below each test it.
  return player_ ? player_->audioesAutoPlayer() : nullptr;
}

void lumPDFPlayer::setEnableAudioesAutoPlay(bool v) {
  // Remembered even without a document, so that initPlayer can switch auto play on in the next
  // player. Auto play switching itself off arrives here as well, through the hook set in create,
  // and clears the remembered value.
  enableAudioesAutoPlay_ = v;
  if (std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer()) a->setEnable(v);
}

bool lumPDFPlayer::getEnableAudioesAutoPlay() const {
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  // Asks the live auto player and not the remembered wish: before a document is open this is false
  // even if auto play has been requested.
  return a && a->getEnable();
}

void lumPDFPlayer::setEnableAudioesAutoPlayFocusPageSynchronize(bool v) {
  // Unlike the enable setting this one is not remembered here, so it reaches only the auto player
  // of the document now open.
  if (std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer()) a->setSyncPage(v);
}

bool lumPDFPlayer::getEnableAudioesAutoPlayFocusPageSynchronize() const {
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  return a && a->getSyncPage();
}

int lumPDFPlayer::getAudioPlayState() const {
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  return a ? a->getPlayState() : 0;
}

bool lumPDFPlayer::isAudioPlaying() const {
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  // The auto player may have no answer, which is read as not playing; isAudioPause treats its
  // question in the same way. Both can therefore be false at once.
  return a && a->isPlaying().value_or(false);
}

bool lumPDFPlayer::isAudioPause() const {
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  return a && a->isPause().value_or(false);
}

void lumPDFPlayer::audioPause() {
  if (std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer()) a->pause();
}

void lumPDFPlayer::audioStop() {
  if (std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer()) a->stop();
}

bool lumPDFPlayer::audioResume() {
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  return a && a->resume().value_or(false);
}

bool lumPDFPlayer::audioPlay() {
  if (!player_) return false;
  // An audio view the reader has selected goes before auto play. The call then ends with true,
  // without asking whether sound really started.
  if (std::shared_ptr<LMView> v = player_->preSelectAudioView()) {
    // LMView itself is not asked to play; the cast looks for the presenter side of the same object
    // and gives null if it has none.
    if (auto *presenter = dynamic_cast<LMViewPresenter *>(v.get())) presenter->presenterPlay();
    return true;
  }
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  if (!a) return false;
  a->play();
  // Read straight after play, so it tells whether the auto player regards itself as playing at
  // that moment, not whether it will start later.
  return a->isPlaying().value_or(false);
}

void lumPDFPlayer::firstAudioPlay(int pageNo, LMAudioesAutoPlayer::PlayCompletion completion) {
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  if (!a) return;
  // Starts at the given page and not the current one. The page's highlighting is removed only
  // after the player has been told to play.
  a->playWithPageNo(pageNo, completion);
  if (player_) player_->dehighlight(pageNo);
}

bool lumPDFPlayer::hasAudio(int pageNo) const {
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  // Looks for a first audio link on the page and starts nothing, so it can be used to decide
  // whether to offer playback.
  return a && a->firstAudioLink(pageNo) != nullptr;
}

// The sign comes from d and the size from innerWidth, with a floor of 1 so that a step always
// moves. With d = -30 and width 12.5 the result is -12.5; with d = 0 and width 0 it is 1.
double lumPDFPlayer::presenterScrollDistance(double d, double innerWidth) {
  const double w = std::max(1.0, innerWidth);
  return d < 0 ? -w : w;
}

bool lumPDFPlayer::presenterScrollToPoint(double d) {
  // Only the topmost pop-up is considered. If it is not a document player the cast gives null and
  // the façade's own player scrolls instead; pop-ups further down are not searched.
  std::shared_ptr<LMDocumentPlayer> r = std::dynamic_pointer_cast<LMDocumentPlayer>(
      popupedPlayers_.empty() ? std::shared_ptr<LMPlayer>() : popupedPlayers_.back());
  if (!r) r = player_;
  if (!r) return false;
  double w = 0;
  if (std::shared_ptr<LMTouchCoordination> touch = r->touchCoordination(r->currentPageNo())) {
    // Converts the distance from display to inner view units by passing it as the width of a
    // rectangle on the current page. A width cannot carry a direction, so the absolute value goes
    // in and presenterScrollDistance restores the sign from d.
    w = touch->innerViewRectFromDisplayRect(plat::Rect(0, 0, std::fabs(d), 0)).size.width;
  }
  // Without a coordination for the page w is still 0, and the floor in presenterScrollDistance
  // makes the step 1 or -1.
  return r->presenterScrollToPoint(presenterScrollDistance(d, w)).value_or(false);
}
