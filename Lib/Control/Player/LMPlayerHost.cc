/*
 * Builds and removes the views a media player shows itself in, and keeps two process-wide pieces
 * of state: the function that finds a façade's root view, and a table from façade to the
 * controller owning its fixed bar. addScreenByMode picks an adder by the link's mode; the floating
 * and full adders put a backdrop on the root with the content and close button on it, and
 * takeDownScreen and releaseScreen remove such a backdrop with the player's view. The closing
 * routine uses the table to pass the bar between controllers. The state has no lock, so calls must
 * stay on one thread.
 */
#include "Lib/Control/Player/LMPlayerHost.h"

#include <algorithm>
#include <map>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMBasePlaybackView.h"
#include "Lib/Model/Player/LMPlaybackController.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/LMView.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "platform/base/NotificationCenter.h"

namespace {

// Empty until setRootViewOf is called; rootViewOf answers null until then.
lmplayerhost::RootViewOf &rootViewResolver() {
  static lmplayerhost::RootViewOf resolver;
  return resolver;
}

using ControllerSlots = std::map<std::weak_ptr<lumPDFPlayer>, std::weak_ptr<LMPlaybackController>,
                                 std::owner_less<std::weak_ptr<lumPDFPlayer>>>;
// Both sides are weak, so the table keeps neither façade nor controller alive. owner_less orders
// keys by their ownership record and not by the pointer, so the order holds even after a façade is
// gone.
ControllerSlots &controllerSlots() {
  static ControllerSlots slots;
  return slots;
}

// superview() gives a bare pointer; taking shared ownership lets the caller keep the view beyond
// this call.
std::shared_ptr<plat::View> sharedSuperview(const std::shared_ptr<plat::View> &v) {
  plat::View *s = v ? v->superview() : nullptr;
  return s ? s->shared_from_this() : nullptr;
}

} // namespace

namespace lmplayerhost {

void setRootViewOf(RootViewOf resolver) { rootViewResolver() = std::move(resolver); }

std::shared_ptr<plat::View> rootViewOf(const std::shared_ptr<lumPDFPlayer> &root) {
  const RootViewOf &r = rootViewResolver();
  return root && r ? r(root) : nullptr;
}

// Null for an unknown façade, and also when the slot exists but its controller has been destroyed.
std::shared_ptr<LMPlaybackController> popupedPlaybackController(const std::shared_ptr<lumPDFPlayer> &root) {
  if (!root) return nullptr;
  ControllerSlots &slots = controllerSlots();
  auto it = slots.find(root);
  return it == slots.end() ? nullptr : it->second.lock();
}

void setPopupedPlaybackController(const std::shared_ptr<lumPDFPlayer> &root,
                                  const std::shared_ptr<LMPlaybackController> &controller) {
  if (!root) return;
  ControllerSlots &slots = controllerSlots();
  // Without this sweep dead slots would pile up, since lookups do not remove them. erase returns
  // the next position, so the loop has no separate step. A null controller is stored as an empty
  // slot, which reads back as null.
  for (auto it = slots.begin(); it != slots.end();) // forget façades gone
    it = it->first.expired() ? slots.erase(it) : std::next(it);
  slots[root] = controller;
}

// Relies on the view nesting: the player's superview is taken as the annotation view and that
// view's superview as the page view, so a player not yet in a view leaves both empty.
LMPlaybackControlParam makeControlParam(const LMPlayer &player, const std::shared_ptr<LMLink> &link, std::string path,
                                        std::string data) {
  LMPlaybackControlParam param;
  param.path = std::move(path);
  param.data = std::move(data);
  std::shared_ptr<UIView> annotationView = player.superview();
  std::shared_ptr<plat::View> pageView = sharedSuperview(annotationView);
  param.annotationView = annotationView;
  param.pageView = pageView;
  std::shared_ptr<LMAnnotation> a = link ? link->annotation() : nullptr;
  param.annotation = a;
  param.link = link;
  // Without an annotation there is no page to work from, so coord stays null and receivers must
  // allow for that.
  if (!a) return param;
  std::shared_ptr<LMAnnotationView> av = LMAnnotationView::viewOf(a);
  std::shared_ptr<LMScrollView> scroll = av ? av->scrollView() : nullptr;
  param.coord =
      std::make_shared<LMTouchCoordination>(a->page(), sharedSuperview(scroll), annotationView, pageView, scroll);
  param.coord->setType(1);
  // The annotation view's bounds in the page view's coordinates; an empty rectangle when either
  // view is missing.
  param.coord->setFrameInnerView(annotationView && pageView
                                     ? annotationView->convertRectToView(annotationView->bounds(), pageView.get())
                                     : plat::Rect{});
  param.coord->setAnnotation(a);
  return param;
}

// view must not be null, unlike in addFullScreen, since its frame is set without a check. A
// missing config leaves the backdrop without a colour.
std::shared_ptr<UIView> addFloatScreen(plat::View &root, plat::Rect content, const std::shared_ptr<plat::View> &view,
                                       std::optional<plat::Color> boxColor, unsigned resizing,
                                       const std::shared_ptr<LMPageConfig> &config,
                                       const std::shared_ptr<LMPlayback> &player) {
  std::shared_ptr<UIView> background = UIView::create(root.frame());
  background->setAutoresizingMask(resizing);
  background->setBackgroundColor(config ? config->floatingPopupBackgroundColor() : std::nullopt);
  background->setExclusiveTouch(true);
  root.addSubview(background);
  std::shared_ptr<UIView> box = UIView::create(content);
  box->setAutoresizingMask(resizing);
  box->setBackgroundColor(boxColor);
  box->setClipsToBounds(true);
  box->layer()->setBorderWidth(1);
  box->layer()->setBorderColor(plat::Color::black());
  background->addSubview(box);
  const plat::Rect inner = box->bounds();
  // Leaves the one-point border uncovered on all four sides: a 400 by 300 box holds the view at
  // (1, 1), sized 398 by 298.
  view->setFrame({inner.minX() + 1, inner.minY() + 1, inner.width() - 2, inner.height() - 2});
  box->addSubview(view);
  const plat::Rect f = box->frame();
  // The button's frame reaches 44 beyond the box at the sides and 66 above and below: a box at
  // (100, 200) of 400 by 300 gives (56, 134) and 488 by 432. It goes on the backdrop because the
  // box clips its subviews, and after the box so that it lies in front.
  background->addSubview(
      LMQuitButton::quitButtonWithFrame({f.minX() - 44, f.minY() - 66, f.width() + 88, f.height() + 132}, player));
  return background;
}

std::shared_ptr<UIView> addFramesFloatScreen(plat::View &root, plat::Size frame, const std::shared_ptr<UIView> &view,
                                             unsigned resizing, const std::shared_ptr<LMPageConfig> &config,
                                             const std::shared_ptr<LMPlayback> &player,
                                             const std::shared_ptr<LMLink> &link) {
  std::shared_ptr<UIView> background = addFloatScreen(root, fitInArea(floatArea(root.bounds()), frame), view,
                                                      plat::Color::gray(0.5), resizing, config, player);
  applyScreenColor(*view, link);
  // Posted last, when the screen is already on the root and coloured.
  postPopuped(player);
  return background;
}

// A sixth of the root is left free on each side: bounds of 600 by 900 at the origin give (100,
// 150) and 400 by 600.
plat::Rect floatArea(plat::Rect b) {
  return {b.minX() + b.width() / 6, b.minY() + b.height() / 6, b.width() * 2 / 3, b.height() * 2 / 3};
}

plat::Rect fitInArea(plat::Rect area, plat::Size media) {
  // Written as a negated test so that a NaN size also gets the whole area.
  if (!(media.width > 0 && media.height > 0)) return area;
  // The smaller ratio keeps the whole medium visible, and small media are enlarged: 200 by 100 in
  // an area of 400 by 600 at (100, 150) has ratios 2 and 6, so it becomes 400 by 200 at (100,
  // 350).
  const double s = std::min(area.width() / media.width, area.height() / media.height);
  const plat::Size fit{media.width * s, media.height * s};
  return {area.minX() + (area.width() - fit.width) / 2, area.minY() + (area.height() - fit.height) / 2, fit.width,
          fit.height};
}

FullScreen addFullScreen(plat::View &root, unsigned resizing) {
  FullScreen screen;
  screen.backdrop = UIView::create(root.frame());
  screen.backdrop->setAutoresizingMask(resizing);
  screen.backdrop->setBackgroundColor(plat::Color::black());
  screen.backdrop->setExclusiveTouch(true);
  root.addSubview(screen.backdrop);
  // Content sits inside the backdrop, so it takes the root's bounds and not its frame.
  screen.content = UIView::create(root.bounds());
  screen.content->setAutoresizingMask(resizing);
  screen.content->setBackgroundColor(plat::Color::clear());
  screen.backdrop->addSubview(screen.content);
  return screen;
}

// The content view is already on the backdrop, so the button lies in front of whatever is put into
// the content, even later. On bounds of 400 by 800 at the origin its frame is (16, -39), 400 by
// 800.
void addFullScreenQuitButton(UIView &backdrop, plat::Rect b, const std::shared_ptr<LMPlayback> &player) {
  backdrop.addSubview(LMQuitButton::quitButtonWithFrame({b.minX() + 16, -39, b.width(), b.height()}, player));
}

std::shared_ptr<UIView> addFullScreen(plat::View &root, const std::shared_ptr<plat::View> &view, unsigned resizing,
                                      const std::shared_ptr<LMPlayback> &player) {
  FullScreen screen = addFullScreen(root, resizing);
  // A null view still gives a working backdrop with an empty content and the close button.
  if (view) {
    view->setFrame(screen.content->bounds());
    screen.content->addSubview(view);
  }
  addFullScreenQuitButton(*screen.backdrop, root.bounds(), player);
  return screen.backdrop;
}

void addScreenByMode(const std::shared_ptr<LMLink> &link, const std::function<void()> &floating,
                     const std::function<void()> &full, const std::function<void()> &inlined,
                     const std::function<void()> &hidden) {
  // A missing link is treated as mode 3 and so ends in the inline case. The chosen floating, full
  // or inlined function must not be empty, because calling an empty std::function throws; hidden
  // is checked first.
  switch (link ? link->screenMode() : 3) {
  case 0: floating(); break;
  case 1: full(); break;
  case 2:
    if (hidden) hidden();
    break;
  default: inlined(); break;
  }
}

void applyScreenColor(UIView &view, const std::shared_ptr<LMLink> &link) {
  // Without a screen colour the view keeps the background it had.
  if (link && link->screenColor()) view.setBackgroundColor(*link->screenColor());
}

void postPopuped(const std::shared_ptr<LMPlayback> &player) {
  // The player travels as an untyped pointer made from an LMPlayback, so an observer must cast it
  // back to LMPlayback first; casting straight to a derived class can give a wrong address.
  plat::NotificationCenter::defaultCenter().post(lmnote::kPopupedPlayer, std::static_pointer_cast<void>(player));
}

std::shared_ptr<LMAnnotationView> annotationViewOf(const std::shared_ptr<LMLink> &link) {
  std::shared_ptr<LMAnnotation> a = link ? link->annotation() : nullptr;
  return a ? LMAnnotationView::viewOf(a) : nullptr;
}

std::shared_ptr<LMDocument> linkDocument(const std::shared_ptr<LMLink> &link) {
  std::shared_ptr<LMAnnotation> a = link ? link->annotation() : nullptr;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  return page ? page->doc() : nullptr;
}

std::shared_ptr<plat::View> heldView(plat::View *v) { return v ? v->shared_from_this() : nullptr; }

// Null also when the bar's class is not a view. The pointer is borrowed, so the bar must outlive
// its use.
plat::View *barView(const std::shared_ptr<LMBasePlaybackView> &bar) { return dynamic_cast<plat::View *>(bar.get()); }

// Leaves the weak background as it is and does not redraw the annotation, unlike takeDownScreen.
void releaseScreen(const std::shared_ptr<plat::View> &view, const std::weak_ptr<UIView> &background) {
  SyncRemoveView(view);
  SyncRemoveView(background.lock());
}

// The caller's view pointer is not cleared, so the caller has to drop it: a second call with the
// same view answers true again and repeats the redraw.
bool takeDownScreen(const std::shared_ptr<plat::View> &view, std::weak_ptr<UIView> &background,
                    const std::shared_ptr<LMLink> &link) {
  std::shared_ptr<UIView> back = background.lock();
  if (!view && !back) return false;
  SyncRemoveView(view);
  SyncRemoveView(back);
  background.reset();
  if (std::shared_ptr<LMAnnotationView> v = annotationViewOf(link)) v->drawImageLayer();
  return true;
}

} // namespace lmplayerhost

// Does nothing unless link, controller and player are all given. The choice rests on the
// configuration of the link's document, whereas the popup colour at the end comes from the
// player's own page configuration.
void UpdateFixedFloatControllerForEmbedMediaView(const std::shared_ptr<LMLink> &link,
                                                 const std::shared_ptr<LMPlaybackController> &controller,
                                                 const std::shared_ptr<LMPlayer> &player) {
  if (!link || !controller || !player) return;
  std::shared_ptr<LMAnnotation> a = link->annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr;
  std::shared_ptr<LMPageConfig> config = doc ? doc->getPageConfig() : nullptr;
  const int mode = link->screenMode();
  if ((mode == 3 || mode == 2) && config && config->showFixedFloatControllerForEmbedMediaView()) {
    controller->setShowFixedFloatController(true);
    player->setShowFixedFloatController(true);
    std::shared_ptr<lumPDFPlayer> root = player->rootPlayer();
    std::shared_ptr<LMPlaybackController> old = lmplayerhost::popupedPlaybackController(root);
    // Loading the same controller again must skip the handover, or the last step would strip it of
    // its own bar.
    if (old && old != controller) {
      // The old controller stops observing time before it loses the bar. The local pointer keeps
      // the bar alive during the move, and the bar is pointed at the new player before the old
      // controller lets go.
      old->removeTimeObserver();
      std::shared_ptr<LMBasePlaybackView> bar = old->controlls();
      controller->setControlls(bar);
      if (bar) bar->setPlayBack(player);
      old->setControlls(nullptr);
    }
    // Recorded after the handover, because the lookup above needs the previous owner still in the
    // slot. With no façade nothing is recorded.
    lmplayerhost::setPopupedPlaybackController(root, controller);
    return;
  }
  std::shared_ptr<LMPageConfig> own = player->pageConfig();
  player->setFloatingPopupBackgroundColor(own ? own->floatingPopupBackgroundColor() : std::nullopt);
}
