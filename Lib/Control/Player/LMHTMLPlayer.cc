/*
 * Shows a packed set of web pages in a web view. Loading only notes the archive's path or bytes;
 * playing opens the archive, makes the web view, loads the opened page and places the view by the
 * link's screen mode. The web view doubles as the sign of being loaded, so a play while it exists
 * is refused. Stopping keeps the document but leaves the registry, whereas closing drops the
 * document and posts the dismissal. Play states are passed on to the decorator, if there is one.
 */
#include "Lib/Control/Player/LMHTMLPlayer.h"

#include <cmath>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZIPHTMLDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMView.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "Porter/Shimkit/UIWebView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

namespace {

constexpr unsigned htmlEveryResizing = 255;
constexpr unsigned htmlFlexibleSize = plat::View::flexibleWidth | plat::View::flexibleHeight;

// A file URL of a local path, every byte outside the unreserved set and "/"
// escaped, so a folder with spaces or "#" still names the same file.
std::string htmlFileURLOf(const std::string &path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += char(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

} // namespace

std::shared_ptr<LMHTMLPlayer> LMHTMLPlayer::initWithPath(const std::string &path,
                                                         const std::shared_ptr<lumPDFPlayer> &rootPlayer) {
  return lmplayerhost::playerWithFile<LMHTMLPlayer>(path, rootPlayer);
}

std::shared_ptr<LMHTMLPlayer> LMHTMLPlayer::initWithData(const std::string &bytes, const std::string &path,
                                                         const std::shared_ptr<lumPDFPlayer> &rootPlayer) {
  return lmplayerhost::playerWithBytes<LMHTMLPlayer>(bytes, path, rootPlayer);
}

LMHTMLPlayer::~LMHTMLPlayer() {
  SyncRemoveView(backgroundView_.lock());
  SyncRemoveView(view_);
}

//----- loading

void LMHTMLPlayer::dropView() {
  if (!view_) return;
  // The view leaves its parent later, but view_ is empty at once, so isLoaded() is false and the
  // next play builds a view for the new document.
  lmview::removeViewLater(view_);
  view_.reset();
}

void LMHTMLPlayer::load(const std::string &path) {
  dropView();
  // The archive is not opened here; that waits for playWithTouchPoint.
  doc_ = std::make_shared<LMZIPHTMLDocument>();
  doc_->setPath(path);
}

void LMHTMLPlayer::loadDataPath(const std::string &bytes, const std::string &path) {
  dropView();
  doc_ = std::make_shared<LMZIPHTMLDocument>();
  doc_->setPath(path);
  // With bytes in hand, playing does not care whether a file exists at the path.
  doc_->setData(std::make_shared<const std::string>(bytes));
}

void LMHTMLPlayer::load() {
  if (std::shared_ptr<LMLink> l = link()) LMPlayerManager::share()->loadPlayerWithLink(l, shared_from_this());
}

std::shared_ptr<UIWebView> LMHTMLPlayer::createNewWebView() {
  std::shared_ptr<UIWebView> v = UIWebView::create();
  v->setMediaPlaybackRequiresUserAction(true);
  v->setAutoresizingMask(htmlFlexibleSize);
  return v;
}

//----- playing

bool LMHTMLPlayer::playWithTouchPoint(plat::Point, int) {
  if (isLoaded()) return false;
  // Made from the link's name as the PDF gives it: the registry loads the
  // file the name resolves to.
  std::shared_ptr<LMLink> l = link();
  // The registry is asked only when there is no document, or when it has neither bytes nor an
  // existing file. Without a link the document stays as it is.
  if (l && (!doc_ || (!doc_->data() && !plat::FileManager::exists(doc_->path())))) load();
  // Opened on the calling thread, before showPage() asks for the opened path; the result shows
  // there as an empty or filled path.
  if (doc_) doc_->open();
  if (plat::MainLoop::main().isMainThread()) {
    showPage();
  } else {
    std::weak_ptr<LMHTMLPlayer> weak = shared_from_this();
    // Off the main thread the play state below can be set before the page appears. The weak
    // pointer means a player released meanwhile shows nothing.
    plat::Dispatch::main()->async([weak] {
      if (std::shared_ptr<LMHTMLPlayer> p = weak.lock()) p->showPage();
    });
  }
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
  return true;
}

void LMHTMLPlayer::showPage() {
  // Two plays from another thread can both pass the isLoaded() test before either has made a view;
  // the second one queued ends here.
  if (view_) return;
  view_ = createNewWebView();
  // Cleared so that initialState() cannot reload the page of an earlier archive when this one has
  // none.
  url_.clear();
  folder_.clear();
  const std::string page = doc_ ? doc_->openedPath() : std::string();
  if (!page.empty()) {
    url_ = htmlFileURLOf(page);
    folder_ = doc_->unpackFolder();
    // A refusal is only logged. The address stays in url_, so initialState() tries it again.
    if (!view_->loadFileURL(url_, folder_)) plat::log::warning("LMHTMLPlayer: the page was refused: " + page);
  } else {
    plat::log::warning("LMHTMLPlayer: the archive has no top-level index.html; the page stays empty");
  }
  // Reached without a page too, so the user still gets a screen, with an empty view.
  loadScreen();
}

// Which scrolling a pause should switch off is not settled: the web view
// keeps its own, and the document's is left alone.
void LMHTMLPlayer::disableView() {}
void LMHTMLPlayer::enableView() {}

bool LMHTMLPlayer::pause() {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePaused);
  disableView();
  return true;
}

std::optional<bool> LMHTMLPlayer::resume() {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
  enableView();
  return true;
}

bool LMHTMLPlayer::stop() {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateStopped);
  // doc_ is left alone, so the same player can be played again without loading.
  closeView();
  return true;
}

void LMHTMLPlayer::closeView() {
  SyncRemoveView(backgroundView_.lock());
  backgroundView_.reset();
  SyncRemoveView(view_);
  view_.reset();
  // Comes last because the registry may hold the final lasting reference; after this call no
  // member should be touched. The temporary pointer keeps the player alive during the call itself.
  LMPlayerManager::share()->removePlayer(shared_from_this());
}

bool LMHTMLPlayer::close() {
  std::shared_ptr<LMHTMLPlayer> self = shared_from_this(); // outlives the notification
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateStopped);
  SyncRemoveView(backgroundView_.lock());
  backgroundView_.reset();
  SyncRemoveView(view_);
  view_.reset();
  // With the document gone, a later play has to fetch the file again through the link.
  doc_.reset();
  plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, std::static_pointer_cast<void>(self));
  return true;
}

bool LMHTMLPlayer::initialState() {
  // The page again, in place.
  if (view_ && !url_.empty()) view_->loadFileURL(url_, folder_);
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateInitial);
  return true;
}

int LMHTMLPlayer::repeatCount() const { return doc_ ? int(doc_->repeatCount()) : 0; }

std::shared_ptr<UIView> LMHTMLPlayer::getPlayView() {
  // The web view is no UIView; its strip or backdrop stands for it.
  return backgroundView_.lock();
}

//----- screens

plat::View *LMHTMLPlayer::rootView(plat::View *view) {
  while (view && view->superview()) view = view->superview();
  return view;
}

bool LMHTMLPlayer::loadScreen() {
  lmplayerhost::addScreenByMode(
      link(), [this] { addFloatView(); }, [this] { addFullView(); }, [this] { addView(); });
  return true;
}

void LMHTMLPlayer::addView() {
  std::shared_ptr<UIView> own = superview();
  // Detached before the owner is checked, so without an owner the web view ends up in no parent.
  if (view_ && view_->superview()) view_->removeFromSuperview();
  if (!own) return;
  std::shared_ptr<UIView> background = UIView::create(own->bounds());
  background->setAutoresizingMask(htmlEveryResizing);
  background->setClipsToBounds(false);
  background->setExclusiveTouch(true);
  // The owner keeps the backdrop alive; backgroundView_ only watches it, and this function's own
  // reference ends with the call.
  own->addSubview(background);
  backgroundView_ = background;
  if (!view_) return;
  view_->setAutoresizingMask(htmlEveryResizing);
  double z = doc_ ? doc_->sourceZoom() : 1.0;
  // Written as !(z > 0) so that NaN is caught along with zero and negatives; infinity needs the
  // second test. Any of these would spoil the size or the division by z below.
  if (!(z > 0) || !std::isfinite(z)) z = 1.0;
  const plat::Rect b = background->bounds();
  const double w = b.width() * z, h = b.height() * z;
  // The page is laid out z times larger around the backdrop's centre, then shrunk back. For a 200
  // by 100 backdrop at the origin and z of 2 the frame is (-100, -50, 400, 200), and scaling by
  // 0.5 about its centre (100, 50) covers the backdrop exactly. The frame is set before the
  // transform, while it still means the unscaled layout.
  view_->setFrame({b.minX() - (w - b.width()) / 2, b.minY() - (h - b.height()) / 2, w, h});
  view_->setTransform(plat::AffineTransform::scaling(1 / z, 1 / z));
  background->addSubview(view_);
}

void LMHTMLPlayer::addFullView() {
  // Unlike addFloatView(), this goes on without a web view and still asks for the full-screen
  // backdrop.
  if (view_ && view_->superview()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  if (!root) return;
  if (view_) {
    view_->setAutoresizingMask(htmlEveryResizing);
    view_->layer()->setBackgroundColor(plat::Color::black());
  }
  backgroundView_ = lmplayerhost::addFullScreen(*root, view_, htmlEveryResizing, shared_from_this());
  lmplayerhost::postPopuped(shared_from_this());
}

void LMHTMLPlayer::addFloatView() {
  // A view that already has a parent is left there, so a repeated popup() does not stack a second
  // backdrop.
  if (!view_ || view_->superview()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  if (!root) return;
  view_->setAutoresizingMask(htmlFlexibleSize);
  backgroundView_ =
      lmplayerhost::addFloatScreen(*root, lmplayerhost::floatArea(root->bounds()), view_, plat::Color::clear(),
                                   htmlEveryResizing, pageConfig(), shared_from_this());
  lmplayerhost::postPopuped(shared_from_this());
}
