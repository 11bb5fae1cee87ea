/*
 * Runs a timed loop over a document's frames, swapping two image layers. play and resume load the
 * current frame into the first layer and enter updateAnimationBeforeView, which advances the
 * index, fills the other layer ahead of time and posts runTransition for when the delay is over.
 * The completion there posts the next step with the layers' roles exchanged. These steps share the
 * index, the pause flag, the repeat count and the cycle number, which posted blocks compare before
 * they touch the view. setUpTransition has to come before runTransition, since it sets the alphas
 * and cuts the strips that are then animated.
 */
#include "Lib/View/Player/LMAnimationView.h"

#include <algorithm>
#include <cmath>

#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMFrameAnimationPage.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "Porter/Shimkit/UIViewPorting.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/layer/AnimationContext.h"
#include "platform/layer/Compositor.h"

namespace {

// Content modes of the strips: the picture stays against the edge the strip
// shrinks toward.
constexpr long contentModeBottom = 6;
constexpr long contentModeRight = 8;

} // namespace

std::shared_ptr<LMAnimationView>
LMAnimationView::initWithDocument(const std::shared_ptr<LMFrameAnimationDocument> &document) {
  // The view starts with an empty frame, so the layers get a size through setFrame. The document
  // is held weakly: its owner must keep it alive, or the next step finds null and the loop ends.
  auto v = std::make_shared<LMAnimationView>();
  v->doc_ = document;
  return v;
}

LMAnimationView::LMAnimationView(const plat::Rect &frame) : UIView(frame) {
  const plat::Rect b = bounds();
  first = UIImageView::create();
  second = UIImageView::create();
  for (const std::shared_ptr<UIImageView> &layerView : {first, second}) {
    layerView->setFrame({0, 0, b.width(), b.height()});
    layerView->layer()->setContentsGravity(plat::ContentsGravity::ResizeAspect);
    addSubview(layerView);
  }
}

LMAnimationView::~LMAnimationView() {
  doc_.reset();
  first.reset();
  second.reset();
}

// Needs a shared_ptr that already owns the view, so it can't be used in the constructor or
// destructor.
std::shared_ptr<LMAnimationView> LMAnimationView::self() {
  return std::static_pointer_cast<LMAnimationView>(plat::View::shared_from_this());
}

// Pictures already in the layers are kept; the new bounds count from the next setLayerFrame on.
// Strips of a running blinds step keep their frames.
void LMAnimationView::setFrame(const plat::Rect &frame) {
  UIView::setFrame(frame);
  for (const std::shared_ptr<UIImageView> &layerView : {first, second})
    if (layerView) layerView->setFrame({0, 0, frame.width(), frame.height()});
}

//----- transport

void LMAnimationView::play() {
  std::shared_ptr<LMFrameAnimationDocument> d = doc();
  // A repeat count of 0 means endless, and nextFrame then returns before it touches repeatsLeft.
  if (d && d->repeatCount() != 0) repeatsLeft = d->repeatCount();
  index = 0;
  resume();
}

void LMAnimationView::resume() {
  paused = false;
  // Blocks posted by an earlier run carry the old number and drop out, so this must come before
  // the new step is posted.
  ++cycle;
  setLayerFrame(*first);
  first->setHidden(false);
  updateAnimationBeforeView(first);
}

// Just sets the flag. A transition already posted still runs, as the cycle number is unchanged,
// and the step after it returns at once. The index has moved on by then, so resume goes on from
// the incoming frame.
void LMAnimationView::pause() { paused = true; }

void LMAnimationView::stop() {
  // A view already at rest returns here, so its parent isn't told again.
  if (paused && repeatsLeft == 0 && index == 0) return;
  repeatsLeft = 0;
  index = 0;
  pause();
  // Without a parent the casts give null and this part is skipped.
  plat::View *parent = superview();
  if (auto *lmView = dynamic_cast<LMView *>(parent)) {
    if (auto *props = dynamic_cast<LMViewProperties *>(parent)) props->setDisableDraw(false);
    if (auto *events = dynamic_cast<LMViewPageEvents *>(lmView)) events->checkNeedDispaly();
  }
}

// NaN fails the first test and infinity the second. A wait already posted keeps its length; the
// new rate counts from the next step.
void LMAnimationView::rate(double r) {
  // A rate that cannot divide a delay leaves the speed as it was.
  if (r > 0 && std::isfinite(r)) speed = r;
}

//----- frames

void LMAnimationView::setLayerFrame(UIImageView &layerView) {
  layerView.setImage(currentImage());
  (&layerView == first.get() ? firstHolds : secondHolds) = index;
}

// Walks the subviews from the last, the topmost, because blinds steps change the order of the two
// layers. During a wait the incoming layer has alpha 0, so this reports the old frame while index
// already names the next.
int LMAnimationView::shownFrame() const {
  const auto &subs = subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    const bool isFirst = it->get() == first.get();
    if (!isFirst && it->get() != second.get()) continue;
    const UIImageView &v = isFirst ? *first : *second;
    const int holds = isFirst ? firstHolds : secondHolds;
    if (v.isHidden() || v.alpha() <= 0 || holds < 0 || !v.image()) continue;
    return holds + 1;
  }
  return 0;
}

std::shared_ptr<LMPage> LMAnimationView::currentFrame() const {
  std::shared_ptr<LMFrameAnimationDocument> d = doc();
  // Pages count from 1 and index from 0, so index 0 asks for page 1.
  return d ? d->page(index + 1) : nullptr;
}

plat::ImageRef LMAnimationView::currentImage() const {
  std::shared_ptr<LMPage> page = currentFrame();
  std::shared_ptr<LMImage> picture = page ? page->getPageImageWithBounds(bounds()) : nullptr;
  plat::ImageRef image = picture ? picture->copyImage() : nullptr;
  // Once a view: an endless animation of missing pictures would say it every step.
  if (page && !image && !toldMissing) {
    toldMissing = true;
    plat::log::warning("frame " + std::to_string(index + 1) + " has no picture; the animation shows nothing there");
  }
  return image;
}

// With 3 frames and a repeat count of 2, the first wrap from index 2 to 0 leaves repeatsLeft at 1
// and the loop goes on; the second leaves 0 and reports the end. A delegate is told instead of
// stop being called.
void LMAnimationView::nextFrame() {
  std::shared_ptr<LMFrameAnimationDocument> d = doc();
  ++index;
  if (d && index < d->getPageCount()) return;
  index = 0;
  if (!d || d->repeatCount() == 0) return;
  --repeatsLeft;
  if (repeatsLeft >= 1) return;
  if (std::shared_ptr<LMAnimationViewDelegate> listener = delegate()) listener->animaitonDidFinished();
  else stop();
}

void LMAnimationView::updateAnimationBeforeView(const std::shared_ptr<UIImageView> &old) {
  std::shared_ptr<LMFrameAnimationDocument> d = doc();
  if (!d || d->getPageCount() <= 0 || paused || !old) return;
  // The delegate may drop its view at the end of the last pass.
  std::shared_ptr<LMAnimationView> keep = self();
  // Read before nextFrame moves the index: the wait belongs to the frame now showing. A delay of
  // 0.1 at rate 2 waits 0.05.
  auto frame = std::dynamic_pointer_cast<LMFrameAnimationPage>(currentFrame());
  const double delay = frame ? frame->delay() : 0;
  // The rate speeds up: "fast" (above 1) shortens every wait.
  double wait = delay / speed;
  // The negated test also catches NaN, which would pass a plain wait < 0.
  if (!(wait >= 0) || !std::isfinite(wait)) wait = 0;
  // The last frame of the last pass stays its time too before the end.
  const bool lastPass = d->repeatCount() != 0 && repeatsLeft <= 1;
  // The index stays on the last frame during this wait. A pause meanwhile suppresses the end, and
  // resume then shows that frame for its full delay again.
  if (lastPass && index + 1 >= d->getPageCount()) {
    std::weak_ptr<LMAnimationView> weakEnd = self();
    const std::uint64_t ending = cycle;
    plat::MainLoop::main().postAfter(wait, [weakEnd, ending] {
      std::shared_ptr<LMAnimationView> me = weakEnd.lock();
      if (me && me->cycle == ending && !me->paused) me->nextFrame();
    });
    return;
  }
  nextFrame();
  if (paused) return;
  std::shared_ptr<UIImageView> next = old == first ? second : first;
  setLayerFrame(*next);
  auto incoming = std::dynamic_pointer_cast<LMFrameAnimationPage>(currentFrame());
  const std::uint64_t transition = incoming ? incoming->transition() : transitionCut;
  setUpTransition(transition, *old, *next);
  // Paired with endLoading in the block below, which runs even when the view is gone or the cycle
  // is stale, so the counter stays balanced.
  d->startLoading();
  std::weak_ptr<LMAnimationView> weak = self();
  std::weak_ptr<LMFrameAnimationDocument> weakDoc = d;
  const std::uint64_t running = cycle;
  plat::MainLoop::main().postAfter(wait, [weak, weakDoc, running, transition, old, next] {
    std::shared_ptr<LMAnimationView> me = weak.lock();
    if (me && me->cycle == running) me->runTransition(transition, running, old, next);
    if (std::shared_ptr<LMFrameAnimationDocument> held = weakDoc.lock()) held->endLoading();
  });
}

// A transition code other than the four known ones returns here with the alphas untouched.
void LMAnimationView::setUpTransition(std::uint64_t transition, UIImageView &old, UIImageView &next) {
  const bool blinds = transition == transitionBlindsDown || transition == transitionBlindsRight;
  if (transition != transitionCut && transition != transitionCrossFade && !blinds) return;
  old.setAlpha(1);
  next.setAlpha(0);
  if (!blinds) return;
  // Strips can be left over from a blinds step that was still waiting when a new cycle began.
  for (const std::shared_ptr<UIImageView> &strip : effectStrips) strip->removeFromSuperview();
  effectStrips.clear();
  plat::ImageRef snapshot = imageForView(old);
  if (snapshot) {
    const plat::Size size = snapshot->size();
    const double s = snapshot->scale();
    const double w = size.width, h = size.height;
    for (int i = 0; i < stripCount; ++i) {
      // For a height of 800 going down, strips are 100 high and strip 3 starts at y 300; at scale
      // 2 its pixels start at 600.
      const plat::Rect r = transition == transitionBlindsDown ? plat::Rect{0, i * h / stripCount, w, h / stripCount}
                                                              : plat::Rect{i * w / stripCount, 0, w / stripCount, h};
      const plat::Rect pixels{r.minX() * s, r.minY() * s, r.width() * s, r.height() * s};
      plat::ImageRef piece = imageCropRectScale(snapshot, pixels, s);
      // The strip lies where its piece was, in points, whatever the
      // snapshot's scale.
      std::shared_ptr<UIImageView> strip =
          imageViewForEffect(r, piece, transition == transitionBlindsDown ? contentModeBottom : contentModeRight);
      // As children of next, the strips stay invisible until runTransition makes next opaque.
      next.addSubview(strip);
      effectStrips.push_back(strip);
    }
  }
  shimkit::bringSubviewToFront(*this, next);
}

void LMAnimationView::runTransition(std::uint64_t transition, std::uint64_t running,
                                    const std::shared_ptr<UIImageView> &old, const std::shared_ptr<UIImageView> &next) {
  const bool blinds = transition == transitionBlindsDown || transition == transitionBlindsRight;
  // For a cut, old is hidden later, in the completion, so there is no moment with both layers
  // transparent.
  if (transition == transitionCut) next->setAlpha(1);
  if (blinds) {
    // The strips still cover next with the old picture, so this swap of layers isn't visible
    // before they shrink.
    next->setAlpha(1);
    old->setAlpha(0);
  }
  const double duration = transition == transitionCrossFade || blinds ? transitionDuration : 0;
  // A copy, so that the completion removes the strips of this step even if the member list has
  // changed since.
  std::vector<std::shared_ptr<UIImageView>> shrinking =
      blinds ? effectStrips : std::vector<std::shared_ptr<UIImageView>>{};
  std::weak_ptr<LMAnimationView> weak = self();
  plat::AnimationContext::runGroup(
      [&](plat::AnimationContext &context) {
        context.setDuration(duration);
        // The touch toolkit's block animations ease in and out.
        context.setTimingFunction(plat::TimingFunction::named(plat::TimingFunction::Name::EaseInEaseOut));
        if (transition == transitionCrossFade) {
          old->setAlpha(0);
          next->setAlpha(1);
        }
        for (const std::shared_ptr<UIImageView> &strip : shrinking) {
          const plat::Rect f = strip->frame();
          // The far edge stays put: a strip at y 300 with height 100 ends at y 400 with height 0.
          strip->setFrame(transition == transitionBlindsDown ? plat::Rect{f.minX(), f.maxY(), f.width(), 0}
                                                             : plat::Rect{f.maxX(), f.minY(), 0, f.height()});
        }
      },
      [weak, running, transition, blinds, shrinking, old, next](bool) {
        std::shared_ptr<LMAnimationView> me = weak.lock();
        if (!me) return;
        if (transition == transitionCut) old->setAlpha(0);
        if (blinds) {
          for (const std::shared_ptr<UIImageView> &strip : shrinking) strip->removeFromSuperview();
          me->effectStrips.clear();
        }
        // The layer just shown is passed on as old, which makes the two layers alternate.
        plat::MainLoop::main().postAfter(stepGap, [weak, running, next] {
          std::shared_ptr<LMAnimationView> again = weak.lock();
          if (again && again->cycle == running) again->updateAnimationBeforeView(next);
        });
      });
}

//----- snapshots and strips

plat::ImageRef LMAnimationView::imageForView(UIView &view) {
  const plat::Rect b = view.bounds();
  // A scale of 0 selects the screen's scale, and false keeps transparency. The context must be
  // ended below even when no drawing took place.
  UIGraphicsBeginImageContextWithOptions(b.size, false, 0);
  plat::ImageRef image;
  if (plat::GraphicsContext *ctx = UIGraphicsGetCurrentContext()) {
    plat::Compositor::renderInContext(*view.layer(), *ctx);
    image = UIGraphicsGetImageFromCurrentImageContext();
  }
  UIGraphicsEndImageContext();
  return image;
}

plat::ImageRef LMAnimationView::imageCropRectScale(const plat::ImageRef &image, const plat::Rect &rect, double scale) {
  if (!image) return nullptr;
  // Rounds outward to whole pixels and clamps to the image. Rows 12.5 to 25 give 12 up to 25, so
  // 13 rows, and neighbouring strips may share one. The 1e-9 keeps a rounding error just past a
  // whole number from adding a row.
  const double x0 = std::max(0.0, std::floor(rect.minX() + 1e-9)), y0 = std::max(0.0, std::floor(rect.minY() + 1e-9));
  const double x1 = std::min<double>(image->pixelWidth(), std::ceil(rect.maxX() - 1e-9));
  const double y1 = std::min<double>(image->pixelHeight(), std::ceil(rect.maxY() - 1e-9));
  if (!(x1 > x0) || !(y1 > y0)) return nullptr;
  const int w = int(x1 - x0), h = int(y1 - y0);
  std::vector<std::uint32_t> argb(std::size_t(w) * std::size_t(h));
  const std::uint32_t *src = image->words();
  // Rows are read as packed, with pixelWidth words from one to the next.
  const std::size_t stride = std::size_t(image->pixelWidth());
  for (int y = 0; y < h; ++y)
    std::copy_n(src + (std::size_t(y0) + std::size_t(y)) * stride + std::size_t(x0), std::size_t(w),
                argb.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(w)));
  return plat::Image::adopt(w, h, std::move(argb), image->isOpaque(), scale > 0 ? scale : 1);
}

std::shared_ptr<UIImageView> LMAnimationView::imageViewForEffect(const plat::Rect &frame, const plat::ImageRef &image,
                                                                 long contentMode) {
  std::shared_ptr<UIImageView> v = UIImageView::create(image);
  v->setFrame(frame);
  v->setContentMode(contentMode);
  v->layer()->setContentsGravity(contentMode == contentModeBottom  ? plat::ContentsGravity::Bottom
                                 : contentMode == contentModeRight ? plat::ContentsGravity::Right
                                                                   : plat::ContentsGravity::ResizeAspect);
  // Bottom and right gravity don't scale the picture, so without clipping it would spill out of
  // the shrinking frame.
  v->setClipsToBounds(true);
  return v;
}
