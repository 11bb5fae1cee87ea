/*
 * Lets a sticker be dragged from its source to a target area, with moves optionally held to a
 * path, and plays its motion or frame animation. A press waits for a delay or enough movement;
 * then touchesBeganNow starts the drag, touchesMoved carries it and touchesEnded accepts or
 * refuses the drop. An accepted drop settles into the area, and playAndNextTarget moves on to the
 * next numbered target. Dragging and playing share the sticker record, the path points and the
 * play state, so a drag pauses a running play. didInit must run after construction, once a shared
 * pointer owns the object.
 */
#include "Lib/Control/Decorator/LMStickerDecorator.h"

#include <cmath>
#include <exception>
#include <limits>

#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMStickerDragMap.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/Model/Util/LMPathUtil.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/AnimationContext.h"
#include "platform/layer/Layer.h"
#include "platform/layer/ShapeLayer.h"

namespace {

constexpr double stickerInvPi = 0.3183098861837907;           // 1/π
constexpr double stickerPiLessInvPi = 2.8232827674060026;     // π - 1/π
constexpr double stickerHalfPiPlusInvPi = 1.8891062129786873; // π/2 + 1/π

plat::Rect stickerCentredOn(plat::Size size, plat::Point c) {
  return {c.x - size.width / 2, c.y - size.height / 2, size.width, size.height};
}

// Marks a player as being prepared for the length of a scope: every way out
// clears it, the document's close included, so no later request is refused.
class StickerLoadingMark {
public:
  explicit StickerLoadingMark(std::shared_ptr<LMPlayer> p) : player(std::move(p)) {
    if (player) player->setIsLoading(true);
  }
  ~StickerLoadingMark() {
    if (player) player->setIsLoading(false);
  }
  // A copy's destructor would clear the loading flag while the first scope is still preparing the
  // player.
  StickerLoadingMark(const StickerLoadingMark &) = delete;
  StickerLoadingMark &operator=(const StickerLoadingMark &) = delete;

private:
  std::shared_ptr<LMPlayer> player;
};

// Splits "name#n" into the name and n; nothing for any other identifier.
std::optional<std::pair<std::string, int>> stickerStep(const std::string &id) {
  // "box#3" gives "box" and 3, and "box#-1" gives "box" and -1. "box" and "a#b#3" give nothing,
  // because exactly one "#" is required.
  const std::size_t hash = id.find('#');
  if (hash == std::string::npos || id.find('#', hash + 1) != std::string::npos) return std::nullopt;
  const std::string number = id.substr(hash + 1);
  // Nine characters at most keep the number below 1,000,000,000, which fits an int, so std::stoi
  // cannot throw for its range.
  if (number.empty() || number.size() > 9) return std::nullopt;
  std::size_t i = number[0] == '-' ? 1 : 0;
  // A lone "-" has no digits, and std::stoi would throw on it.
  if (i == number.size()) return std::nullopt;
  for (; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return std::nullopt;
  }
  return std::make_pair(id.substr(0, hash), std::stoi(number));
}

// The identifier the page read into the annotation, else its entry.
std::string stickerAreaID(const std::shared_ptr<LMAnnotation> &a) {
  if (!a) return {};
  if (!a->dragndropID().empty()) return a->dragndropID();
  return a->getNameValueForKey("DIDAZ_DRAGNDROP.ID", "");
}

} // namespace

LMStickerDecorator::LMStickerDecorator(const std::shared_ptr<LMAnnotation> &annotation,
                                       const std::shared_ptr<LMLink> &link, const std::shared_ptr<LMPlayer> &player,
                                       const std::shared_ptr<LMDocument> &doc)
    : LMDecorator(annotation, link, player, doc, LMDecoratorKind::Sticker) {}

LMStickerDecorator::~LMStickerDecorator() {
  *alive_ = false;
  cancelDelayedBegin();
  // The layer may outlive the decorator, and its observer holds a plain this, so the observer is
  // taken off here.
  if (std::shared_ptr<plat::Layer> l = observedLayer_.lock(); l && anchorObserver_ != 0) {
    l->removeAnchorPointObserver(anchorObserver_);
  }
  if (pathView_) pathView_->removeFromSuperview();
}

LMStickerDecorator::Areas LMStickerDecorator::areasOf(const std::shared_ptr<LMPage> &page,
                                                      const std::string &identifier, const std::string &type) {
  // An empty identifier names no area, so it ends here without a search.
  if (!page || identifier.empty()) return {};
  Areas found = LMStickerDragMap::objectsForKeyType(page->doc(), page->pageNo(), identifier, type);
  // A sticker is never an area or a path of a sticker: its record holds its
  // areas, so a sticker naming itself (or two naming each other) would keep
  // each other alive for ever.
  std::erase_if(found, [](const std::shared_ptr<LMAnnotation> &a) { return !a || a->sticker(); });
  return found;
}

void LMStickerDecorator::didInit() {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  try {
    std::shared_ptr<LMSticker> s = a ? a->sticker() : nullptr;
    sticker_ = s;
    if (!a || !s) return;
    setIsAutoPlay(s->isAutoPlay());
    setIsAutoStop(s->isAutoStop());
    setIsAutoReset(s->isAutoReset());
    if (v) v->setHidden(s->lastHidden());
    // The first link of the drag-and-drop event becomes the decorator's link, and it is set before
    // the base class does its own set-up.
    if (std::optional<LMAnnotation::LinkList> links = a->getLinksWithEvent("DIDAZ_DRAGNDROP");
        links && !links->empty()) {
      setLink(links->front());
    }
    LMDecorator::didInit();
    if (v) {
      v->setAnchorPoint(anchorPoint());
      std::shared_ptr<plat::Layer> layer = v->layer();
      observedLayer_ = layer;
      anchorPointFixed_ = true;
      std::weak_ptr<bool> alive = alive_;
      // The platform puts the anchor back to the origin on some resets; the
      // sticker's hotspot must stay where the drag and the motions expect it.
      anchorObserver_ = layer->addAnchorPointObserver([this, alive](plat::Layer &l, plat::Point old, plat::Point now) {
        // The weak flag is tested before any member is touched, since the callback holds a plain
        // this.
        if (alive.expired() || !anchorPointFixed_ || !plat::onMainThread()) return;
        if (std::fabs(now.x) < 1e-7 && std::fabs(now.y) < 1e-7) l.setAnchorPoint(old);
      });
    }
    setIsDisabled(a->isReadOnly());
    lookUpAreas();
    if (s->isAnimation() != 0) {
      if (s->usePath()) {
        takePathFromPaths();
      } else {
        updateAnimationPath();
      }
      // The record keeps degrees and percentages; the animation values are radians and fractions.
      // 90 becomes about 1.571 and 50 becomes 0.5.
      angles_ = {static_cast<float>(s->r0() * M_PI / 180.0), static_cast<float>(s->r1() * M_PI / 180.0)};
      scales_ = {s->s0() / 100.0f, s->s1() / 100.0f};
      alphas_ = {s->a0() / 100.0f, s->a1() / 100.0f};
      // Kind 2 plays frames through a player, whose end is learnt from a notification. The
      // observer holds a weak pointer, so the registration does not keep the decorator alive.
      if (s->isAnimation() == 2) {
        if (std::shared_ptr<LMDocument> d = doc()) {
          std::weak_ptr<LMDecorator> weak = shared_from_this();
          playFinishedObservation_ =
              std::make_shared<plat::Observation>(plat::NotificationCenter::defaultCenter().addObserver(
                  d->postName(lmnote::kPlayDidFinished), nullptr, [weak](const plat::Notification &n) {
                    if (auto me = std::static_pointer_cast<LMStickerDecorator>(weak.lock())) {
                      me->playDidFinished(n.object);
                    }
                  }));
        }
      }
    } else {
      // A sticker without an animation still takes its path points, because a drag can be bound to
      // the path.
      takePathFromPaths();
    }
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "NSException LMStickerDecorator = %s", e.what());
  }
}

//----- relations

std::shared_ptr<LMAnnotation> LMStickerDecorator::onOwnPage(int refNo) const {
  // Reference number 0 stands for no reference; callers pass the record's numbers on without
  // testing them first.
  if (refNo == 0) return nullptr;
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  return page ? page->getAnnotationWithRefNo(refNo) : nullptr;
}

void LMStickerDecorator::playRef(int refNo) {
  if (auto v = LMAnnotationView::viewOf(onOwnPage(refNo))) v->play(nullptr);
}

std::shared_ptr<plat::Layer> LMStickerDecorator::viewLayer() const {
  std::shared_ptr<LMAnnotationView> v = view();
  return v ? v->layer() : nullptr;
}

// Looks up sources, targets and paths by the annotation's entries and stores a list only when it
// changed. The result tells whether the first drag path is now another one, in which case points
// taken from the old path are out of date.
bool LMStickerDecorator::lookUpAreas() {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMSticker> s = sticker();
  if (!a || !s) return false;
  std::shared_ptr<LMPage> page = a->page();
  const bool reading = s->src().empty() && s->target().empty() && s->dragPaths().empty();
  if (s->src().empty() || !reading) {
    Areas src = areasOf(page, a->getNameValueForKey("DIDAZ_DRAGNDROP.SOURCE", ""), "area");
    if (src != s->src()) s->setSrc(std::move(src));
  }
  if (s->target().empty() || !reading) {
    Areas target = areasOf(page, a->getNameValueForKey("DIDAZ_DRAGNDROP.TARGET", ""), "area");
    if (target != s->target()) s->setTarget(std::move(target));
  }
  Areas paths = areasOf(page, a->getNameValueForKey("DIDAZ_DRAGNDROP.PATH", ""), "path");
  const std::shared_ptr<LMAnnotation> oldFirst = s->dragPaths().empty() ? nullptr : s->dragPaths().front();
  // Read before the list is moved into the record, because paths must not be used after that.
  const std::shared_ptr<LMAnnotation> newFirst = paths.empty() ? nullptr : paths.front();
  if (paths != s->dragPaths()) s->setDragPaths(std::move(paths));
  return oldFirst != newFirst;
}

void LMStickerDecorator::takePathFromPaths() {
  // The order matters: the first call fills animationPathPoints_ from the drag paths, and the
  // second builds the drag path from those points.
  dragPathsToAnimationPathPoints();
  setDragPath(animationPathPoints_);
}

//----- anchor geometry

plat::Point LMStickerDecorator::anchorPoint() const {
  std::shared_ptr<LMSticker> s = sticker();
  const int hotspot = s ? s->hotspot() : -1;
  if (hotspot == -1) return {0.5, 0.5};
  // The hotspot packs two percentages into one number, x in the low byte and y above it. 25650 is
  // 100 * 256 + 50, which gives the anchor (0.5, 1.0); -1 stands for the middle.
  return {static_cast<float>(hotspot & 0xFF) / 100.0f, static_cast<float>(hotspot >> 8) / 100.0f};
}

plat::Point LMStickerDecorator::getCenter() const {
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v) return {};
  const plat::Rect f = v->frame();
  const plat::Point an = anchorPoint();
  // The centre here is the anchor's place in the frame. A frame at (10, 20) of 100 by 40 with the
  // anchor (0.5, 1.0) has its centre at (60, 60).
  return {f.origin.x + an.x * f.size.width, f.origin.y + an.y * f.size.height};
}

void LMStickerDecorator::setCenter(plat::Point p) {
  std::shared_ptr<LMAnnotationView> v = view();
  // A point that is not finite is ignored, so a bad path or a failed calculation cannot move the
  // view out of reach.
  if (!v || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
  const plat::Point an = anchorPoint();
  v->setAnchorPoint(an);
  const plat::Rect f = v->frame();
  // The inverse of getCenter: the origin is chosen so that the anchor lands on p. With the same
  // anchor and size, (60, 60) puts the origin back at (10, 20).
  v->setFrameOrigin({p.x - an.x * f.size.width, p.y - an.y * f.size.height});
}

//----- hit testing

void LMStickerDecorator::initialHitMaxDistance() {
  std::shared_ptr<LMAnnotationView> v = view();
  // The distances are worked out once and then kept; a value of 0 means not yet known and is
  // worked out again at the next hit test.
  if (!v || hitMaxDistance_ != 0) return;
  const plat::Rect screen = plat::Screen::main().frame();
  const double screenMin = std::min(screen.width(), screen.height());
  const double screenArea = screen.width() * screen.height();
  plat::View *page = v->superview();
  const plat::Rect pb = page ? page->bounds() : v->frame();
  const double ratio = screenMin > 0 ? std::min(pb.width(), pb.height()) / screenMin : 1.0;
  std::shared_ptr<LMDocument> d = doc();
  const double zoom = d && d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  std::shared_ptr<LMPageConfig> config = d ? d->getPageConfig() : nullptr;
  const double hit = config ? config->hitDistance() : 99.0;
  // The configured distance is fitted to the page's size on screen. With 99, a zoom of 2 and a
  // page whose short side is twice the screen's, the result is 99 / 2 * 2 = 99.
  hitMaxDistance_ = hit / zoom * ratio;
  if (!std::isfinite(hitMaxDistance_) || hitMaxDistance_ < 0) hitMaxDistance_ = 0;
  // Without a scroll view the screen stands for it.
  plat::Rect sb = screen;
  if (std::shared_ptr<LMScrollView> sv = v->scrollView()) sb = sv->bounds();
  // A scroll view as large as the screen gives a share of 2, so the longest step along a path is
  // half the hit distance, 49.5 for 99. A smaller scroll view allows longer steps.
  const double share = screenArea > 0 ? sb.width() * sb.height() * 2 / screenArea : 2.0;
  processMaxDistance_ = share > 0 ? hitMaxDistance_ / share : hitMaxDistance_;
}

int LMStickerDecorator::isInPoint(plat::Point p) {
  initialHitMaxDistance();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v) return 0;
  plat::Rect f = v->frame();
  // A small sticker is given a hit area at least this large around its middle. With a distance of
  // 99 and no transform, a frame of 40 by 200 is tested as 99 by 200.
  const plat::Point h = v->transform().apply({hitMaxDistance_, hitMaxDistance_});
  const plat::Point c = f.centre();
  if (f.size.width < h.x) f = {c.x - h.x / 2, f.origin.y, h.x, f.size.height};
  if (f.size.height < h.y) f = {f.origin.x, c.y - h.y / 2, f.size.width, h.y};
  return f.contains(p) ? 1 : 0;
}

//----- touches

plat::Point LMStickerDecorator::touchPoint(const UITouchSet &touches) const {
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v || touches.empty() || !touches.front()) return {};
  // The point is in the superview's coordinates, the same as the view's frame, so the two can be
  // compared directly. An empty touch set gives (0, 0).
  return touches.front()->locationInView(v->superview());
}

void LMStickerDecorator::passOn(const UITouchSet &touches, const plat::Event *event, int phase) {
  std::shared_ptr<LMAnnotationView> v = view();
  auto *next = v ? dynamic_cast<UIResponder *>(v->nextResponder()) : nullptr;
  // Hands a gesture that missed the sticker to the next responder. Phase 0 is a begin and 1 a
  // move; anything else is an end, which also serves for cancelled touches.
  if (!next) return;
  switch (phase) {
  case 0: next->touchesBegan(touches, event); break;
  case 1: next->touchesMoved(touches, event); break;
  default: next->touchesEnded(touches, event); break;
  }
}

void LMStickerDecorator::cancelDelayedBegin() {
  if (beginTask_) plat::MainLoop::main().cancel(*beginTask_);
  beginTask_.reset();
}

void LMStickerDecorator::runDelayedBegin() {
  beginTask_.reset();
  // The kept press is taken out before it is used, so one press begins at most one drag, whether
  // the timer or a move gets here first.
  std::optional<plat::Event> kept = std::move(touchesBeganEvent_);
  touchesBeganEvent_.reset();
  if (!kept) return;
  // The touch set points at the local copy, so it is valid only for the length of this call.
  touchesBeganNow({&*kept}, &*kept);
}

void LMStickerDecorator::touchesBegan(const UITouchSet &touches, const plat::Event *) {
  if (finishAnimating_ || touches.empty() || !touches.front()) return;
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  if (!v || !s) return;
  // The event is copied because the begin runs later, from the timer or from a move, after this
  // call has returned.
  touchesBeganEvent_ = *touches.front();
  const plat::Rect first = s->src().empty() || !s->src().front() ? plat::Rect{} : s->src().front()->getBounds();
  const plat::Rect f = v->frame();
  // The frame is kept as the place to return to only when it lies wholly within the first source
  // area. A frame of (10, 10, 20, 20) in an area of (0, 0, 100, 100) is kept; one that sticks out
  // leaves an empty rectangle.
  originalBounds_ = first.intersection(f) == f.standardized() && !f.isEmpty() ? f : plat::Rect{};
  oldPoint_ = startPoint_ = touchPoint(touches);
  cancelDelayedBegin();
  std::weak_ptr<LMDecorator> weak = shared_from_this();
  // The drag begins after this delay, or sooner when touchesMoved sees enough movement. A release
  // or a play before then cancels it. The weak pointer lets the decorator go while the task waits.
  beginTask_ = plat::MainLoop::main().postAfter(dragStartDelay, [weak] {
    if (auto me = std::static_pointer_cast<LMStickerDecorator>(weak.lock())) me->runDelayedBegin();
  });
}

void LMStickerDecorator::touchesBeganNow(const UITouchSet &touches, const plat::Event *event) {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!v || !s || !a) return;
  plat::Point p = touchPoint(touches);
  touchesBegan_ = true;
  if (isInPoint(p) == 0) {
    // A press beside the sticker marks the whole gesture: its moves and its end go to the next
    // responder too, until the end or a cancel clears the mark.
    noTouch_ = true;
    passOn(touches, event, 0);
    return;
  }
  noTouch_ = false;
  // A sticker that cannot be dragged now only notes the point. dragStart is not run, so neither
  // its look nor its bounds change.
  if (!s->isDragable() || v->isHidden() || v->alpha() == 0 || isPlaying()) {
    startPoint_ = oldPoint_ = p;
    return;
  }
  if (s->src().empty() && s->target().empty() && s->dragPaths().empty()) dragReset();
  // A running play is paused so that touchesEnded can start it again. A pause left from before the
  // drag becomes stopped, or the drop would start a play that was not running.
  if (playState() == LMPlayStatePlaying) {
    dragPause();
  } else if (playState() == LMPlayStatePaused) {
    setPlayState(LMPlayStateStopped);
  }
  dragStart();
  // On a path the drag starts at the first point wherever the finger is, and the progress and the
  // segment reached start over with it.
  if (!flatPoints_.empty()) {
    p = flatPoints_.front();
    oldProcessPercent_ = 0;
    flatReached_ = 1;
  }
  oldPoint_ = startPoint_ = p;
  if (s->pathDraw()) {
    path_ = plat::Path();
    path_.moveTo(startPoint_);
  }
  if (!s->src().empty() && s->src().front()) {
    const std::shared_ptr<LMAnnotation> &src = s->src().front();
    const plat::Rect b = a->getBounds();
    const plat::Rect r = sourceRectTargetRectAlign(b, src->getBounds(), src->align());
    // Only the size of the aligned rectangle is taken; the middle of the bounds stays where it
    // was. The bounds set here are what a missed drop returns to.
    a->setBounds(stickerCentredOn(r.size, b.centre()));
  } else {
    setCenter(oldPoint_);
    a->setBounds(v->frame());
  }
  // Without a hotspot the sticker is placed by its bounds. With one, the hotspot goes to the start
  // point, which is the finger or the start of the path.
  if (s->hotspot() == -1) {
    const plat::Rect b = a->getBounds();
    const plat::Point an = anchorPoint();
    setCenter({b.origin.x + an.x * b.size.width, b.origin.y + an.y * b.size.height});
  } else {
    setCenter(oldPoint_);
  }
}

void LMStickerDecorator::touchesMoved(const UITouchSet &touches, const plat::Event *event) {
  if (finishAnimating_ || touches.empty() || !touches.front()) return;
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  if (!v || !s) return;
  const plat::Point p = touchPoint(touches);
  if (!s->isDragable() || v->isHidden() || v->alpha() == 0 || isPlaying()) {
    // The point is still followed, so that when dragging becomes possible the first step is not
    // the whole distance moved meanwhile.
    oldPoint_ = p;
    return;
  }
  plat::Point d{p.x - oldPoint_.x, p.y - oldPoint_.y};
  float dist = std::sqrt(static_cast<float>(d.x * d.x + d.y * d.y));
  if (!touchesBegan_) {
    // A kept press turns into a drag once it has moved more than dragStartDistance. Without a kept
    // press there is nothing to begin, so the move is ignored.
    if (!touchesBeganEvent_ || !(dist > dragStartDistance)) return;
    cancelDelayedBegin();
    runDelayedBegin();
    if (!touchesBegan_) return;
    // The begin may have put the sticker on its path's start: the move
    // counts from there.
    d = {p.x - oldPoint_.x, p.y - oldPoint_.y};
    dist = std::sqrt(static_cast<float>(d.x * d.x + d.y * d.y));
  }
  if (noTouch_) {
    passOn(touches, event, 1);
    return;
  }
  plat::Point n = p;
  if (!flatPoints_.empty()) {
    const std::optional<PathFoot> foot = pathFootNearReached(p);
    if (!foot) return;
    const plat::Point c = foot->at;
    if (c.x == 0 && c.y == 0) return;
    // On a path, a move is dropped while the finger is further than the hit distance from the
    // nearest point of the path.
    if (std::hypot(c.x - p.x, c.y - p.y) > hitMaxDistance_) return;
    const double q = foot->share;
    const double progress = flatPointsLength_ * (q - oldProcessPercent_);
    // Progress must go forward and in small steps, so the path can be neither reversed nor skipped
    // over. With a length of 400, a move from share 0.25 to 0.30 is a progress of 20, which must
    // not exceed processMaxDistance_.
    if (progress < 0 || progress > processMaxDistance_) return;
    flatReached_ = foot->segment;
    if (s->pathDraw()) {
      const std::size_t index = foot->segment;
      path_ = plat::Path();
      path_.moveTo(flatPoints_.front());
      // The drawn trace is made anew from the points before the reached segment and then the foot
      // itself: for segment 3 that is points 0, 1 and 2, then c.
      for (std::size_t i = 1; i < index && i < flatPoints_.size(); ++i) path_.lineTo(flatPoints_[i]);
      path_.lineTo(c);
      if (pathLayer_) pathLayer_->setPath(path_);
    }
    oldProcessPercent_ = q;
    n = c;
  } else {
    if (s->pathDraw()) {
      path_.lineTo(p);
      if (pathLayer_) pathLayer_->setPath(path_);
    }
    std::shared_ptr<LMDocument> doc_ = doc();
    const double zoom = doc_ && doc_->sourceZoom() > 0 ? doc_->sourceZoom() : 1.0;
    // Very small moves are skipped without updating oldPoint_, so slow movement adds up until it
    // is long enough to count.
    if (dist < 1.0 / zoom) return;
  }
  const plat::Point an = anchorPoint();
  // The frame of a turned or scaled view is the box around it. Its middle is still right for a
  // central anchor, but any other anchor would be misplaced, so the transform is cleared before
  // the frame is read.
  if (!v->transform().isIdentity() && !(an.x == 0.5 && an.y == 0.5)) v->setTransform(plat::AffineTransform{});
  plat::Rect f = v->frame();
  f.origin = {f.origin.x + d.x, f.origin.y + d.y};
  const double angle = std::atan2(n.x - oldPoint_.x, n.y - oldPoint_.y);
  plat::AffineTransform rotate;
  double sx = 1, sy = 1, turned = angle;
  if (s->roatatable()) {
    // The angle is measured from the y axis, so a move towards larger x is π/2 and turns the
    // sticker by 0 when dragDirection is 0. A move towards larger y has angle 0 and turns it by
    // π/2.
    turned = M_PI / 2 - angle - s->dragDirection();
    rotate = plat::AffineTransform::rotation(turned);
  } else {
    // Mirrors the sticker when it moves towards smaller x or y. A step of (-10, 0) has the angle
    // -π/2 and flips x; (0, -10) has the angle π and flips y. The limits leave a margin, so a
    // nearly straight move along the other axis does not flip it.
    if (s->dragFlipX() && angle > -stickerPiLessInvPi && angle < -stickerInvPi) sx = -1;
    if (s->dragFlipY() && std::fabs(angle) > stickerHalfPiPlusInvPi) sy = -1;
  }
  // Scaling comes before the rotation, so the flips act along the sticker's own axes and not along
  // the page's.
  const plat::AffineTransform t = plat::AffineTransform::scaling(sx * s->dragScale(), sy * s->dragScale()).then(rotate);
  const plat::Point m{f.origin.x + an.x * f.size.width, f.origin.y + an.y * f.size.height};
  setCenter(m);
  v->setTransform(t);
  oldPoint_ = m;
  plat::log::printf(plat::LogLevel::Debug, "touchesMove %f, dx=%f, dy=%f, sx=%f, sy=%f, pt.x=%f, pt.y=%f", turned, d.x,
                    d.y, m.x, m.y, n.x, n.y);
}

std::shared_ptr<LMAnnotation> LMStickerDecorator::acceptingTarget(plat::Point dropPoint) {
  std::shared_ptr<LMSticker> s = sticker();
  if (!s) return nullptr;
  for (const std::shared_ptr<LMAnnotation> &area : s->target()) {
    // The first area in list order that contains the point and still has a place wins; a full one
    // is passed over, so an overlapping area after it can accept the drop.
    if (!area || !area->getBounds().standardized().contains(dropPoint)) continue;
    const int capacity = area->capacity();
    // A positive capacity is a number of places: once they are taken the
    // area refuses; 0 (or below) from the start takes any number.
    if (capacity == usedUpCapacity) continue;
    // The last place is stored as usedUpCapacity, because 0 means no limit. A capacity of 2 goes
    // to 1, then to used up, and the third sticker is refused.
    if (capacity > 0) area->setCapacity(capacity - 1 > 0 ? capacity - 1 : usedUpCapacity);
    return area;
  }
  return nullptr;
}

void LMStickerDecorator::touchesEnded(const UITouchSet &touches, const plat::Event *event) {
  if (finishAnimating_) return;
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  const bool dragging = touchesBegan_;
  touchesBegan_ = false;
  // Tested before anything else, so a gesture that was passed on also ends at the next responder
  // and leaves the sticker alone.
  if (noTouch_) {
    noTouch_ = false;
    passOn(touches, event, 2);
    return;
  }
  // A release before the drag began: the press waits for a tap (or is dropped).
  if (!dragging) {
    cancelDelayedBegin();
    touchesBeganEvent_.reset();
    return;
  }
  if (!v || !s || !a || !s->isDragable() || v->isHidden() || v->alpha() == 0 || isPlaying()) return;
  // Runs before the frame is read, because it removes the drag scale and rotation that would
  // distort it.
  dragEnd();
  // The drop is judged by the sticker's anchor as the last move left it, not by where the finger
  // was lifted.
  const plat::Point drop = oldPoint_;
  std::shared_ptr<LMAnnotation> match;
  bool miss = false;
  if (!s->target().empty()) {
    match = acceptingTarget(drop);
    if (!match) {
      miss = true;
      // A refused drop goes back to the bounds, which have not changed since touchesBeganNow set
      // them.
      v->setFrame(a->getBounds());
    }
  } else {
    // Without targets the sticker stays where it was dropped. The bounds take over the new middle
    // but keep their size.
    a->setBounds(stickerCentredOn(a->getBounds().size, v->frame().centre()));
  }
  if (playState() == LMPlayStatePaused) play();
  if (miss) {
    removePathLayer();
    if (!s->dragPaths().empty() && s->dragPaths().front()) {
      // On a path a miss returns to the path's first point, which replaces the position just taken
      // from the bounds.
      std::optional<LMAnnotation::PathList> lists = s->dragPaths().front()->pathList();
      if (lists && !lists->empty() && !lists->front().empty()) setCenter(lists->front().front());
    }
    if (s->animationFailRef() != 0) playRef(s->animationFailRef());
    return;
  }
  if (!s->pathDraw()) removePathLayer();
  if (match) {
    if (pathLayer_) pathLayer_->setPath(plat::Path());
    std::weak_ptr<LMDecorator> weak = shared_from_this();
    // The linked animations and the next step wait until the sticker has settled in the area,
    // because playAndNextTarget changes the source and the targets.
    setTargetFrame(match, [weak, match](bool) {
      if (auto me = std::static_pointer_cast<LMStickerDecorator>(weak.lock())) me->playAndNextTarget(match);
    });
  }
}

void LMStickerDecorator::touchesCancelled(const UITouchSet &touches, const plat::Event *event) {
  // A cancelled drag ends as a drop that missed: "SelectionEnd" goes out,
  // so the scroll view zooms and scrolls again, and the sticker loses its
  // drag scale and alpha and jumps back.
  const bool dragging = touchesBegan_;
  touchesBegan_ = false;
  cancelDelayedBegin();
  touchesBeganEvent_.reset();
  if (noTouch_) {
    noTouch_ = false;
    passOn(touches, event, 2);
    return;
  }
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!dragging || !v || !s || !a || !s->isDragable() || isPlaying()) return;
  dragEnd();
  // No target is asked here, so a cancelled drag takes no place from an area, and the animation
  // for a failed drop is not played.
  if (!s->target().empty()) v->setFrame(a->getBounds());
  removePathLayer();
  if (!s->target().empty() && !s->dragPaths().empty() && s->dragPaths().front()) {
    std::optional<LMAnnotation::PathList> lists = s->dragPaths().front()->pathList();
    if (lists && !lists->empty() && !lists->front().empty()) setCenter(lists->front().front());
  }
  if (playState() == LMPlayStatePaused) play();
}

//----- drag steps

void LMStickerDecorator::dragStart() {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  postSelectionBegin(doc());
  if (!s || !v) return;
  if (!s->dragPaths().empty() && s->dragPaths().front()) {
    std::optional<LMAnnotation::PathList> lists = s->dragPaths().front()->pathList();
    // The drag path is built only while it is empty. Code that changes the paths must therefore
    // clear smoothedPath_, as dragReset and updateNextTarget do.
    if (lists && !lists->empty() && smoothedPath_.isEmpty()) {
      dragPathPoints_ = animationPathPoints_;
      if (!dragPathPoints_.empty()) setDragPath(dragPathPoints_);
    }
  }
  if (s->pathDraw()) createPathLayer();
  // The drag scale is added to the transform the view has; dragEnd sets the plain transform and
  // full alpha again.
  v->setTransform(v->transform().then(plat::AffineTransform::scaling(s->dragScale(), s->dragScale())));
  v->setAlpha(s->dragAlpha());
}

void LMStickerDecorator::dragEnd() {
  if (std::shared_ptr<LMDocument> d = doc()) {
    // playWithTouchPoint calls this too, so "SelectionEnd" can go out without a "SelectionBegin"
    // before it.
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kSelectionEnd), shared_from_this());
  }
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v) return;
  v->setAlpha(1.0);
  // A time offset of 0 and a speed of 1 undo what pause() did to the layer; otherwise its next
  // animation would stand still.
  v->layer()->setTimeOffset(0);
  v->layer()->setSpeed(1.0f);
  v->setTransform(plat::AffineTransform{});
  initialized_ = false;
}

void LMStickerDecorator::dragPause() {
  // The state is set before stop(), because stopPlay returns at once for a paused sticker. The
  // pause then survives until touchesEnded, which plays again.
  setPlayState(LMPlayStatePaused);
  stop();
}

void LMStickerDecorator::dragReset() {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!v || !s || !a) return;
  std::shared_ptr<LMPage> page = a->page();
  Areas src = areasOf(page, a->getNameValueForKey("DIDAZ_DRAGNDROP.SOURCE", ""), "area");
  if (src != s->src()) s->setSrc(std::move(src));
  Areas target = areasOf(page, a->getNameValueForKey("DIDAZ_DRAGNDROP.TARGET", ""), "area");
  if (target != s->target()) s->setTarget(std::move(target));
  Areas paths = areasOf(page, a->getNameValueForKey("DIDAZ_DRAGNDROP.PATH", ""), "path");
  const std::shared_ptr<LMAnnotation> oldFirst = s->dragPaths().empty() ? nullptr : s->dragPaths().front();
  // The path points are rebuilt only when the first path is another annotation. The smoothed path
  // is cleared with them, since dragStart would otherwise go on using the old one.
  if ((paths.empty() ? nullptr : paths.front()) != oldFirst) {
    s->setDragPaths(std::move(paths));
    smoothedPath_ = plat::Path();
    takePathFromPaths();
  }
  if (s->src().empty() || !s->src().front()) return;
  const std::shared_ptr<LMAnnotation> &first = s->src().front();
  const plat::Rect f = v->frame();
  const plat::Rect r = sourceRectTargetRectAlign(f, first->getBounds(), first->align());
  if (s->isFited()) {
    a->setBounds(r);
    s->setIsFited(false);
  } else {
    const plat::Rect both = r.intersection(f);
    const double fArea = f.width() * f.height();
    const double share = fArea > 0 ? both.width() * both.height() / fArea : 0;
    // A sticker that is already almost in its place is not shifted. A frame of 100 by 50 that is 4
    // off sideways overlaps by 0.96 and stays; one that is 20 off overlaps by 0.8 and is moved.
    if (!(share > 0.9 && share < 1.1)) a->setBounds(r);
  }
  if (a->getBounds().isFinite()) v->setFrame(a->getBounds());
}

plat::Rect LMStickerDecorator::sourceRectTargetRectAlign(plat::Rect source, plat::Rect target,
                                                         const std::string &align) {
  // A named alignment keeps the source's size. A source of 20 by 10 aligned "Left" in a target of
  // (100, 100, 60, 40) gives (100, 115, 20, 10).
  const plat::Size size = source.size;
  if (align == "Left") return {target.minX(), target.centre().y - size.height / 2, size.width, size.height};
  if (align == "Right") {
    return {target.maxX() - size.width, target.centre().y - size.height / 2, size.width, size.height};
  }
  if (align == "Top") return {target.centre().x - size.width / 2, target.minY(), size.width, size.height};
  if (align == "Bottom") {
    return {target.centre().x - size.width / 2, target.maxY() - size.height, size.width, size.height};
  }
  if (align == "Center") return stickerCentredOn(size, target.centre());
  // For any other alignment the place kept at the press is used once and cleared, so a second call
  // in the same drag gets the sticker's own original bounds.
  if (originalBounds_ != plat::Rect{}) {
    const plat::Rect kept = originalBounds_;
    originalBounds_ = {};
    return kept;
  }
  std::shared_ptr<LMSticker> s = sticker();
  return s ? s->originalBounds() : plat::Rect{};
}

std::shared_ptr<LMAnnotation> LMStickerDecorator::getInAnnotationTargetRect(const Areas &areas, plat::Rect rect) {
  std::shared_ptr<LMAnnotation> best;
  double bestDistance = 0;
  const plat::Point c = rect.centre();
  for (const std::shared_ptr<LMAnnotation> &area : areas) {
    if (!area || !area->getBounds().intersects(rect)) continue;
    const plat::Point ac = area->getBounds().centre();
    const double distance = std::hypot(ac.x - c.x, ac.y - c.y);
    // Among the areas that touch the rectangle, the one with the nearest middle wins. The
    // comparison is strict, so of two equally near areas the earlier one stays.
    if (!best || distance < bestDistance) {
      best = area;
      bestDistance = distance;
    }
  }
  return best;
}

void LMStickerDecorator::setTargetFrameAnimated(const std::shared_ptr<LMAnnotation> &area, bool animated,
                                                Completion completion) {
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  // When this returns early the completion is not called, and the same holds for a result that is
  // not finite further down. Callers must not count on it for cleaning up.
  if (!s || !a || !v || !area || s->target().empty()) return;
  plat::Rect r = area->getBounds();
  const plat::Rect b = a->getBounds();
  const std::string &fit = area->fit();
  if (fit == "FitH" && r.size.width != 0) {
    r.size.height = r.size.height * b.size.width / r.size.width;
    s->setIsFited(true);
  } else if (fit == "FitV" && r.size.height != 0) {
    r.size.width = r.size.width * b.size.height / r.size.height;
    s->setIsFited(true);
  } else if (fit == "None") {
    s->setIsFited(false);
  }
  plat::Rect result;
  if (fit == "Fit") {
    s->setIsFited(true);
    // The smaller ratio keeps the whole sticker inside the area with its proportions. A sticker of
    // 50 by 20 in an area of 100 by 100 has ratios 2 and 5 and becomes 100 by 40. A ratio that is
    // not finite leaves the size as it is.
    const double k = std::min(r.size.width / b.size.width, r.size.height / b.size.height);
    const double scale = std::isfinite(k) ? k : 1.0;
    result = stickerCentredOn({b.size.width * scale, b.size.height * scale}, r.centre());
  } else {
    const std::string &align = area->align();
    if (align == "Left" || align == "Right" || align == "Top" || align == "Bottom" || align == "Center") {
      result = sourceRectTargetRectAlign(b, r, align);
    } else {
      // Without a known alignment the sticker stays where it was dropped, with the size of its
      // bounds.
      result = {v->frame().origin.x, v->frame().origin.y, b.size.width, b.size.height};
    }
  }
  if (!result.isFinite()) return;
  // The record gets the final bounds at once; only the view moves there over time.
  a->setBounds(result);
  s->setRotation(area->rotate() * M_PI / 180.0);
  if (!animated) {
    v->setFrame(result);
    if (completion) completion(true);
    return;
  }
  std::weak_ptr<LMAnnotationView> weakView = v;
  // The animation moves the sticker at its old size, and the final frame with any new size is set
  // when it ends.
  const plat::Rect moveTo = stickerCentredOn(b.size, result.centre());
  plat::AnimationContext::runGroup(
      [&](plat::AnimationContext &context) {
        context.setDuration(0.3);
        v->animator().setFrame(moveTo);
      },
      [weakView, result, completion = std::move(completion)](bool finished) {
        if (auto view = weakView.lock()) view->setFrame(result);
        if (completion) completion(finished);
      });
}

void LMStickerDecorator::playAndNextTarget(const std::shared_ptr<LMAnnotation> &area) {
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!s || !a) return;
  // The sticker's running animation is stopped first, then the one for a completed drop, the
  // annotation's own and the area's are played.
  if (s->animationRef() != 0) {
    if (auto v = LMAnnotationView::viewOf(onOwnPage(s->animationRef()))) v->stop(nullptr);
  }
  playRef(s->animationCompletionRef());
  playRef(a->animationRefNo());
  if (!area) return;
  if (area->animationRefNo() != 0) {
    std::shared_ptr<LMPage> page = area->page();
    if (auto v = LMAnnotationView::viewOf(page ? page->getAnnotationWithRefNo(area->animationRefNo()) : nullptr)) {
      v->play(nullptr);
    }
  }
  // When there is a next numbered area the sticker goes on to it; otherwise the area reached
  // becomes its source, and it can no longer be dragged until resetView allows it again.
  if (!getNextTarget({area}).empty()) {
    updateNextTarget({area});
    return;
  }
  s->setSrc({area});
  s->setTarget({});
  s->setIsDragable(false);
}

LMStickerDecorator::Areas LMStickerDecorator::getNextTarget(const Areas &targets) {
  if (targets.empty() || !targets.front()) return {};
  std::optional<std::pair<std::string, int>> step = stickerStep(stickerAreaID(targets.front()));
  if (!step || step->second == std::numeric_limits<int>::max()) return {};
  // From "box#1" the areas named "box#2" are looked up on the same page. An identifier without a
  // number ends the chain with an empty list.
  return areasOf(targets.front()->page(), step->first + "#" + std::to_string(step->second + 1), "area");
}

void LMStickerDecorator::updateNextTarget(const Areas &targets) {
  std::shared_ptr<LMSticker> s = sticker();
  if (!s || targets.empty() || !targets.front()) return;
  std::optional<std::pair<std::string, int>> step = stickerStep(stickerAreaID(targets.front()));
  if (!step || step->second == std::numeric_limits<int>::max()) return;
  const std::shared_ptr<LMPage> page = targets.front()->page();
  Areas next = areasOf(page, step->first + "#" + std::to_string(step->second + 1), "area");
  if (!next.empty()) {
    // The area just reached becomes the source, so a later miss or reset returns the sticker there
    // and not to the first source.
    s->setSrc(targets);
    s->setTarget(std::move(next));
  }
  if (s->dragPaths().empty() || !s->dragPaths().front()) return;
  std::optional<std::pair<std::string, int>> pathStep = stickerStep(stickerAreaID(s->dragPaths().front()));
  if (!pathStep) return;
  // The path's name is its own, but its number follows the target's step: with the target "box#2"
  // and the path "way#1", "way#3" is looked up. If there is none, the old path stays.
  Areas paths = areasOf(page, pathStep->first + "#" + std::to_string(step->second + 1), "path");
  if (paths.empty()) return;
  s->setDragPaths(std::move(paths));
  smoothedPath_ = plat::Path();
  if (std::optional<LMAnnotation::PathList> lists = s->dragPaths().front()->pathList();
      lists && !lists->empty() && !lists->front().empty()) {
    setCenter(lists->front().front());
  }
  takePathFromPaths();
}

//----- play controls

void LMStickerDecorator::operation() { runLinkOperation(std::nullopt); }

void LMStickerDecorator::operationWithTouchPoint(plat::Point p) { runLinkOperation(p); }

bool LMStickerDecorator::dragAble() {
  std::shared_ptr<LMSticker> s = sticker();
  return s && s->isDragable();
}

bool LMStickerDecorator::isPlaying() {
  // When there is a player, it alone decides. Otherwise a layer with animations counts as playing
  // only while its speed is above zero, so a paused one does not.
  if (std::shared_ptr<LMPlayer> p = player()) return p->isPlaying().value_or(false);
  if (std::shared_ptr<plat::Layer> l = viewLayer(); l && l->hasAnimations() && l->speed() > 0.0001f) return true;
  return LMDecorator::isPlaying();
}

void LMStickerDecorator::playWithTouchPoint(plat::Point p) {
  // A play takes over the waiting press; without this the delayed begin would start a drag during
  // the play.
  cancelDelayedBegin();
  touchesBeganEvent_.reset();
  if (isPlaying()) {
    // A tap on a playing sticker stops it. The point (0, 0) stands for a start without a tap and
    // leaves the play running.
    if (p != plat::Point{}) stop();
    return;
  }
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !s || !a->playable()) return;
  dragEnd();
  // Taken after dragEnd has cleared the transform and before stop(), so that the play starts from
  // the place the sticker has now.
  startingCenter_ = getCenter();
  bool started = false;
  if (s->isAnimation() != 0) {
    stop();
    setPlayState(LMPlayStatePlaying);
    if (v && v->isHidden()) v->setHidden(false);
    if (v) s->setLastHidden(v->isHidden());
    setCenter(startingCenter_);
    if (s->isAnimation() == 2) {
      framePlay();
    } else {
      // A motion counts as finished from the start: if it runs to its end, stopPlay sees true,
      // while stop() sets it to false first. For frames, playDidFinished sets it when the player
      // is done.
      finished_ = true;
    }
    if (s->usePath() && !s->dragPaths().empty() && s->dragPaths().front() && smoothedPath_.isEmpty()) {
      std::optional<LMAnnotation::PathList> lists = s->dragPaths().front()->pathList();
      if (lists && !lists->empty() && !lists->front().empty()) takePathFromPaths();
    }
    if (s->usePath()) {
      started = addDragPathAnimation();
    } else {
      updateAnimationPath();
      started = addStickerAnimation();
    }
    animationStartTime_ = plat::MainLoop::main().clock().now();
    animationProgress_ = 0;
  }
  playRef(s->animationRef());
  initialized_ = false;
  if (std::shared_ptr<LMLink> l = link(); l && l->animationRefNo() != 0) {
    if (auto av = LMAnnotationView::viewOf(onOwnPage(l->animationRefNo()))) av->playWithTouchPoint(nullptr, p);
  }
  // When no motion could be started, the play is over at once and does not stay in the playing
  // state.
  if (!started) setPlayState(LMPlayStateFinished);
}

void LMStickerDecorator::pause() {
  if (playState() != LMPlayStatePlaying) return;
  LMDecorator::pause();
  std::shared_ptr<plat::Layer> l = viewLayer();
  if (!l) return;
  l->setSpeed(0);
  const double now = plat::MainLoop::main().clock().now();
  animationProgress_ = now - animationStartTime_;
  // Speed 0 alone would make the layer jump, so the time reached is kept as the offset. A layer
  // with begin time 0 that is paused at 105 gets the offset 105 and holds that picture.
  l->setTimeOffset(now - l->beginTime());
  animationStartTime_ -= l->beginTime();
  l->setBeginTime(0);
}

void LMStickerDecorator::resume() {
  if (playState() != LMPlayStatePaused) return;
  setPlayState(LMPlayStatePlaying);
  if (std::shared_ptr<LMPlayer> p = player()) p->play();
  if (std::shared_ptr<plat::Layer> l = viewLayer()) {
    const double t = l->timeOffset();
    const double now = plat::MainLoop::main().clock().now();
    l->setTimeOffset(0);
    l->setBeginTime(0);
    // The layer goes on where it stopped. Paused at 105 and resumed at 125, it gets the begin time
    // 20, so its own time is again 125 - 20 = 105.
    l->setBeginTime(now - t);
    animationStartTime_ = now - animationProgress_;
    l->setSpeed(1.0f);
  }
  if (std::shared_ptr<LMLink> link_ = link(); link_ && link_->animationRefNo() != 0) {
    if (auto v = LMAnnotationView::viewOf(onOwnPage(link_->animationRefNo()))) v->resume(std::nullopt);
  }
}

void LMStickerDecorator::stop() {
  if (playState() == LMPlayStateStopped) return;
  // Cleared before anything is removed, so that the end of this play is treated as an
  // interruption.
  finished_ = false;
  if (std::shared_ptr<LMPlayer> p = player()) p->stop();
  std::shared_ptr<plat::Layer> l = viewLayer();
  if (l && l->hasAnimations()) {
    l->removeAllAnimations();
  } else {
    stopPlay();
  }
}

void LMStickerDecorator::finish() {
  std::shared_ptr<plat::Layer> l = viewLayer();
  // Works as stop() does but leaves finished_ alone, so a motion that is cut short this way still
  // ends as a finished one.
  if (l && l->hasAnimations()) {
    l->removeAllAnimations();
  } else {
    stopPlay();
  }
}

// The end of a play, by itself or interrupted.
void LMStickerDecorator::stopPlay() {
  // A paused sticker is not ended here; dragPause depends on this.
  if (playState() == LMPlayStateStopped || playState() == LMPlayStatePaused) return;
  LMDecorator::stop();
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!v || !s || !a) return;
  std::shared_ptr<LMAnnotation> animation = onOwnPage(s->animationRef());
  if (finished_) {
    if (a->playOnlyOnce() && !a->oncePlayed()) a->setOncePlayed(true);
    // A finished play shows or hides the sticker as its end asks and starts what follows. An
    // interrupted one goes back to the initial visibility and posts nothing for the next play.
    v->setHidden(s->finalHidden());
    if (v->isHidden()) v->dehighlight();
    s->setLastHidden(v->isHidden());
    if (animation && a->concurrentAnimationSync()) {
      if (auto av = LMAnnotationView::viewOf(animation)) av->finish();
    }
    if (std::shared_ptr<LMAnnotation> next = onOwnPage(s->animationCompletionRef())) {
      if (std::shared_ptr<LMDocument> d = doc()) {
        plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kDoNextPlay), next);
      }
    }
  } else {
    v->setHidden(s->initialHidden());
    s->setLastHidden(v->isHidden());
    if (animation && a->concurrentAnimationSync()) {
      if (auto av = LMAnnotationView::viewOf(animation)) av->stop(nullptr);
    }
  }
  if (v->layer()->hasAnimations()) {
    std::weak_ptr<plat::Layer> weak = v->layer();
    // The removal waits for the next turn of the main loop, so it does not happen while this end
    // is still being handled. The weak pointer allows the layer to go before then.
    plat::MainLoop::main().post([weak] {
      if (auto l = weak.lock()) l->removeAllAnimations();
    });
  }
}

//----- page states

void LMStickerDecorator::initialState() {
  // A second request while a reset is waiting is ignored; it would otherwise start a second timer
  // and a second loading state.
  if (initializing_) return;
  initializing_ = true;
  std::shared_ptr<plat::Layer> l = viewLayer();
  if (!l || !l->hasAnimations()) {
    resetView();
    finished_ = false;
    initializing_ = false;
    initialized_ = true;
    if (std::shared_ptr<LMAnnotation> a = annotation()) a->setOncePlayed(false);
    return;
  }
  stop();
  std::shared_ptr<LMDocument> d = doc();
  if (d) d->startLoading();
  std::weak_ptr<LMDecorator> weak = shared_from_this();
  std::weak_ptr<LMDocument> weakDoc = d;
  // After stop() the reset waits 0.3 seconds, with the document marked as loading. endLoading is
  // called even when the decorator is gone by then, so that it pairs with startLoading.
  plat::MainLoop::main().postAfter(0.3, [weak, weakDoc] {
    if (auto me = std::static_pointer_cast<LMStickerDecorator>(weak.lock())) {
      me->resetView();
      me->initializing_ = false;
      me->initialized_ = true;
      if (std::shared_ptr<LMAnnotation> a = me->annotation()) a->setOncePlayed(false);
    }
    if (auto doc = weakDoc.lock()) doc->endLoading();
  });
}

void LMStickerDecorator::resetView() {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMSticker> s = sticker();
  std::shared_ptr<LMAnnotation> a = annotation();
  if (!v || !s || !a) return;
  setIsDisabled(a->isReadOnly());
  // This allows dragging again after a completed drop had ended it, unless the annotation is
  // read-only or locked.
  s->setIsDragable(!a->isReadOnly() && !a->isLocked());
  v->setAlpha(a->opacity());
  v->setHidden(s->initialHidden());
  s->setLastHidden(v->isHidden());
  dragReset();
  // dragReset places the sticker only when it has a source area, so one without a source is put
  // back to its original bounds here.
  if (s->src().empty()) {
    a->setBounds(s->originalBounds());
    v->setFrame(a->getBounds());
  }
}

void LMStickerDecorator::chooseFirstTarget() {
  std::shared_ptr<LMSticker> s = sticker();
  if (!s || s->target().empty() || !s->target().front()) return;
  const std::shared_ptr<LMAnnotation> first = s->target().front();
  // Showing the answer takes a place in the area just as a drop does, by the same count as in
  // acceptingTarget.
  if (first->capacity() > 0) first->setCapacity(first->capacity() - 1 > 0 ? first->capacity() - 1 : usedUpCapacity);
  targetAnimation(first);
}

void LMStickerDecorator::openState() {
  if (isDisabled()) return;
  std::shared_ptr<LMSticker> s = sticker();
  if (!s) return;
  // The areas may not have been found when the sticker was set up, so they are looked up once more
  // before a target is chosen.
  if (s->src().empty() && s->target().empty() && s->dragPaths().empty()) dragReset();
  if (!s->target().empty()) {
    chooseFirstTarget();
    initialized_ = false;
    initializing_ = false;
  }
}

//----- frame animation

void LMStickerDecorator::createPlayer() {
  std::shared_ptr<LMLink> l = link();
  // An existing player is kept: it gets the current link and is loaded if need be. Only a new one
  // is given its superview and page configuration.
  if (std::shared_ptr<LMPlayer> p = player()) {
    if (l) p->setLink(l);
    if (!p->isLoaded()) p->load();
    return;
  }
  if (!l) return;
  std::shared_ptr<LMPlayer> p = LMPlayerManager::share()->playerWithLink(l, parentPlayer());
  setPlayer(p);
  if (!p) return;
  p->setSuperview(view());
  if (std::shared_ptr<LMDocument> d = doc()) p->setPageConfig(d->getPageConfig());
}

void LMStickerDecorator::framePlay() {
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMPlayer> p = player();
  if (!(p && p->isLoaded())) {
    if (!p) {
      p = LMPlayerManager::share()->playerWithLinkInCache(link());
      setPlayer(p);
    }
    // This comes before the mark below: the flag then belongs to another preparation, and the
    // mark's destructor would clear it too early.
    if (p && p->isLoading()) return;
    {
      // Cleared on every way out, the document's close included.
      StickerLoadingMark mark(p);
      std::shared_ptr<LMDocument> d = doc();
      if (!d || d->closing()) return;
      createPlayer();
    }
    // Read again, because createPlayer may just have set the player.
    p = player();
  }
  if (v) v->clearImageLayer();
  // Frames count as unfinished until playDidFinished reports their end, so a stop before that is
  // an interruption.
  finished_ = false;
  if (p) p->play();
}

void LMStickerDecorator::playDidFinished(const std::shared_ptr<void> &object) {
  std::shared_ptr<LMLink> l = link();
  // The observer hears of every player that ends in the document, so anything but this sticker's
  // own link is ignored.
  if (!l || object.get() != static_cast<void *>(l.get())) return;
  finished_ = true;
  if (std::shared_ptr<LMAnnotation> la = l->annotation()) {
    if (la->playOnlyOnce()) la->setOncePlayed(true);
    if (la->isComplationAppearance()) {
      la->syncComplationAppearance();
    } else {
      la->syncOriginalAppearance();
    }
  }
  stopPlay();
  // Set after stopPlay, whose call to the base class's stop() comes first, so that the sticker
  // ends as finished and not merely stopped.
  setPlayState(LMPlayStateFinished);
}
