// A document embedded in a page: the document player as a link's player,
// loading its model from the link's file or bytes and showing it inline in
// the annotation, full screen or in a floating panel over the façade's root
// view, each screen with a configuration of its own.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Document/LMDocumentFactory.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

namespace {

constexpr unsigned resizesEverywhere = plat::View::flexibleLeftMargin | plat::View::flexibleWidth |
                                       plat::View::flexibleRightMargin | plat::View::flexibleTopMargin |
                                       plat::View::flexibleHeight | plat::View::flexibleBottomMargin;
// After the link's screen shows and after it is taken down.
constexpr double loadedScreenDelay = 0.01;
constexpr double unloadedScreenDelay = 0.5;
// Pages looked at after the shown one for a size to fit the floating panel
// to: a document of empty pages costs no more than this.
constexpr int maxPanelPageProbe = 8;

// The decorator's annotation view, weakly: the object of the screen
// notifications.
std::weak_ptr<void> decoratorView(const std::shared_ptr<LMDecorator> &d) {
  std::shared_ptr<LMAnnotationView> v = d ? d->view() : nullptr;
  return std::static_pointer_cast<void>(v);
}

void postScreenNotification(const char *name, const std::weak_ptr<void> &object) {
  plat::NotificationCenter::defaultCenter().post(name, object.lock());
}

// On the main thread now, else in its queue's order.
void onMain(plat::Task task) {
  if (plat::MainLoop::main().isMainThread()) {
    task();
  } else {
    plat::MainLoop::main().post(std::move(task));
  }
}

} // namespace

//----- loading

void LMDocumentPlayer::load(const std::string &path) {
  std::shared_ptr<LMDocument> d = doc();
  // The link's document already open stays (a second tap while it loads).
  if (d && !d->closing() && d->isOpened()) return;
  std::shared_ptr<LMDocument> made = LMDocumentFactory::documentWithPath(path);
  if (made && made->xfdfPath().empty()) made->setPath(path);
  {
    std::lock_guard<std::mutex> hold(docLock_);
    doc_ = std::move(made);
  }
  initPlayer();
}

void LMDocumentPlayer::loadDataPath(const std::string &bytes, const std::string &path) {
  std::shared_ptr<LMDocument> d = doc();
  if (d && !d->closing() && d->isOpened()) return;
  std::shared_ptr<LMDocument> made = LMDocumentFactory::documentWithContentsType(LMDocumentFactory::contentsType(path));
  if (made) made->setData(std::make_shared<const std::string>(bytes));
  {
    std::lock_guard<std::mutex> hold(docLock_);
    doc_ = std::move(made);
  }
  initPlayer();
}

void LMDocumentPlayer::load() {
  if (std::shared_ptr<LMLink> l = link()) LMPlayerManager::share()->loadPlayerWithLink(l, shared_from_this());
}

//----- playing

bool LMDocumentPlayer::playWithTouchPoint(plat::Point, int) {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
  loadScreen();
  return true;
}

void LMDocumentPlayer::popup() { loadScreen(); }

bool LMDocumentPlayer::pause() {
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePaused);
  disableView();
  return true;
}

std::optional<bool> LMDocumentPlayer::resume() {
  if (loadedView_) {
    if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
    enableView();
  }
  return true;
}

bool LMDocumentPlayer::stop() {
  std::shared_ptr<LMDocumentPlayer> self = shared_from_this();
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateStopped);
  closeView();
  return true;
}

//----- screens

std::shared_ptr<plat::View> LMDocumentPlayer::rootView(const std::shared_ptr<plat::View> &view) {
  if (!view) return nullptr;
  plat::View *top = view.get();
  while (top->superview()) top = top->superview();
  return top->shared_from_this();
}

bool LMDocumentPlayer::loadScreen() {
  std::shared_ptr<LMDocument> d = doc();
  if (d) d->startLoading();
  // The counter falls on the model it was raised on, whatever the player
  // holds by then.
  plat::MainLoop::main().postAfter(loadedScreenDelay, [d, object = decoratorView(decorator())] {
    postScreenNotification(lmnote::kLoadedScreen, object);
    if (d) d->endLoading();
  });
  lmplayerhost::addScreenByMode(
      link(), [this] { addFloatView(); }, [this] { addFullView(); }, [this] { addView(); });
  return true;
}

std::shared_ptr<LMPageConfig> LMDocumentPlayer::screenConfig(ScreenKind kind) const {
  // What the owner gave the player (LMPlayer's), not the copy a screen
  // loaded last.
  std::shared_ptr<LMPageConfig> given = LMPlayer::pageConfig();
  std::shared_ptr<LMPageConfig> c = given ? given->copy() : LMPageConfig::defaultConfig()->copy();
  const long direction = given ? given->pageScrollDirectionStyle() : c->pageScrollDirectionStyle();
  const long turned = direction == 0 ? 1 : 0;
  c->setPageScrollDirectionStyle(turned);
  c->setPageFittingStyle(kind == ScreenKind::Inline ? 2 : 1);
  if (kind != ScreenKind::Inline) c->setDocumentPageLayout(true);
  c->setDisplayPageCount(1);
  c->setBlankPageCount(0);
  c->setPagingEnabled(kind != ScreenKind::Inline);
  c->setIsDismissOnTap(false);
  c->setInitPageNo(1);
  std::shared_ptr<LMLink> l = link();
  c->setBackgroundColor(l && l->screenColor() ? *l->screenColor() : plat::Color::clear());
  if (kind == ScreenKind::Inline) {
    c->setTextSelectionDisable(true);
    if (turned == 1) {
      c->setShowsVerticalScrollIndicator(true);
    } else {
      c->setShowsHorizontalScrollIndicator(true);
    }
  }
  return c;
}

bool LMDocumentPlayer::loadIntoScreen(const std::shared_ptr<plat::View> &view, ScreenKind kind) {
  loadView(view, screenConfig(kind), 0);
  if (scrollView()) return true;
  // A damaged or locked document: the link ends, the host stays as it was.
  std::shared_ptr<LMDocument> d = doc();
  const int code = d ? d->openErrorCode().value_or(-1) : openCodeNoModel;
  plat::log::printf(plat::LogLevel::Error, "Sub document open error = %d", code);
  std::shared_ptr<LMDocumentPlayer> self = shared_from_this();
  unloadScreen();
  if (std::shared_ptr<LMDecorator> dec = decorator()) dec->setPlayState(LMPlayStateStopped);
  return false;
}

void LMDocumentPlayer::addView() {
  std::shared_ptr<UIView> host = superview();
  if (std::shared_ptr<UIView> screen = backgroundView_.lock(); screen && screen->superview() != host.get()) {
    // The host view changed: the screen moves there.
    screen->removeFromSuperview();
    backgroundView_.reset();
    loadedView_ = false;
    if (std::shared_ptr<LMScrollView> s = scrollView()) {
      s->close();
      s->removeFromSuperview();
      scrollView_.reset();
    }
  }
  if (loadedView_ || backgroundView_.lock() || !host) return;
  std::shared_ptr<UIView> screen = UIView::create(host->bounds());
  screen->setAutoresizingMask(resizesEverywhere);
  screen->setClipsToBounds(true);
  host->setUserInteractionEnabled(true);
  host->addSubview(screen);
  backgroundView_ = screen;
  loadIntoScreen(screen, ScreenKind::Inline);
}

void LMDocumentPlayer::addFullView() {
  if (loadedView_ || backgroundView_.lock()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  if (!root) return;
  const lmplayerhost::FullScreen screen = lmplayerhost::addFullScreen(*root, resizesEverywhere);
  backgroundView_ = screen.backdrop;
  if (!loadIntoScreen(screen.content, ScreenKind::Full)) return;
  lmplayerhost::addFullScreenQuitButton(*screen.backdrop, root->bounds(), shared_from_this());
  lmplayerhost::postPopuped(shared_from_this());
}

plat::Rect LMDocumentPlayer::floatPanelFrame(plat::Rect rootBounds, LMDocument &doc, int shownPageNo) {
  const plat::Rect r = lmplayerhost::floatArea(rootBounds);
  const int count = doc.getPageCount();
  const int first = std::max(1, shownPageNo);
  for (int pageNo = first; pageNo <= count && pageNo < first + maxPanelPageProbe; ++pageNo) {
    std::shared_ptr<LMPage> page = doc.page(pageNo);
    const plat::Size s = page ? page->getBounds().size : plat::Size{};
    if (s.isFinitePositive()) return lmplayerhost::fitInArea(r, s);
  }
  return r;
}

void LMDocumentPlayer::addFloatView() {
  if (loadedView_ || backgroundView_.lock()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  std::shared_ptr<LMDocument> d = doc();
  if (!root) return;
  if (d && !d->isOpened() && !d->closing()) d->open();
  if (!d || !d->isOpened()) {
    // Nothing to fit a panel to: the failure ends the link as a screen's.
    const int code = d ? d->openErrorCode().value_or(-1) : openCodeNoModel;
    plat::log::printf(plat::LogLevel::Error, "Sub document open error = %d", code);
    if (std::shared_ptr<LMDecorator> dec = decorator()) dec->setPlayState(LMPlayStateStopped);
    return;
  }
  // The panel fits the page the screen shows first (its initial page).
  const plat::Rect panelFrame = floatPanelFrame(root->bounds(), *d, 1);
  std::shared_ptr<UIView> screen = UIView::create(root->frame());
  screen->setAutoresizingMask(resizesEverywhere);
  std::shared_ptr<LMPageConfig> given = LMPlayer::pageConfig();
  screen->setBackgroundColor(given ? given->floatingPopupBackgroundColor() : std::nullopt);
  screen->setExclusiveTouch(true);
  root->addSubview(screen);
  backgroundView_ = screen;
  std::shared_ptr<UIView> panel = UIView::create(panelFrame);
  panel->setAutoresizingMask(resizesEverywhere);
  panel->setBackgroundColor(plat::Color::gray(0.5));
  screen->addSubview(panel);
  if (!loadIntoScreen(panel, ScreenKind::Float)) return;
  panel->setClipsToBounds(true);
  panel->layer()->setBorderWidth(1.0);
  panel->layer()->setBorderColor(plat::Color::black());
  const plat::Rect f = panel->frame();
  screen->addSubview(LMQuitButton::quitButtonWithFrame({f.minX() - 44, f.minY() - 66, f.width() + 88, f.height() + 132},
                                                       shared_from_this()));
  lmplayerhost::postPopuped(shared_from_this());
}

bool LMDocumentPlayer::unloadScreen() {
  std::shared_ptr<UIView> screen = backgroundView_.lock();
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!screen && !s) return false;
  backgroundView_.reset();
  scrollView_.reset();
  // Views belong to the main thread.
  onMain([screen, s] {
    if (screen) screen->removeFromSuperview();
    // A closing player's removal took its scroll view out already.
    if (s && s->superview()) {
      s->close();
      s->setHidden(true);
      s->removeFromSuperview();
    }
  });
  std::shared_ptr<LMLink> l = link();
  if (std::shared_ptr<LMAnnotationView> v = l ? LMAnnotationView::viewOf(l->annotation()) : nullptr) {
    onMain([v] { v->drawImageLayer(); });
  }
  std::shared_ptr<LMDocument> d = doc();
  if (d && !d->closing()) {
    d->startLoading();
    // Lowered on the model raised, not on whatever the player holds by then:
    // a counter left up would hold that model's close.
    plat::MainLoop::main().postAfter(unloadedScreenDelay, [d, object = decoratorView(decorator())] {
      postScreenNotification(lmnote::kUnloadedScreen, object);
      d->endLoading();
    });
  }
  return true;
}
