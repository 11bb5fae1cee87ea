/*
 * Builds a sticker record from its annotation's stored entries and links it to its sources. In
 * make() the order matters: the animation type and path flag decide which later entries are read,
 * and the repeat count is settled only after the offsets, rotation, scale and alpha. setSrc()
 * relies on the weak link to the annotation that make() stored.
 */
#include "Lib/Model/Annotation/LMSticker.h"

#include <cmath>
#include <cstdint>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"

namespace {

// An offset stored in PDF units, in document space, truncated toward zero
// (and held within int for a tiny zoom).
int clampedOffset(int pdfUnits, double sourceZoom) {
  // A zoom of zero or less leaves the value undivided. At zoom 2, 25 becomes 12 and -25 becomes
  // -12.
  const double v = sourceZoom > 0 ? std::trunc(pdfUnits / sourceZoom) : pdfUnits;
  // The range is tested before the cast, which is undefined for a value int can't hold: 100 at
  // zoom 1e-10 returns INT32_MAX.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int>(v);
}

} // namespace

std::shared_ptr<LMSticker> LMSticker::make(const std::shared_ptr<LMAnnotation> &a) {
  auto s = std::make_shared<LMSticker>();
  if (!a) return s;
  s->annotation_ = a;
  s->originalBounds_ = a->getBounds();
  const std::string k = "DIDAZ_DRAGNDROP.";
  s->isAutoPlay_ = a->getIntValueForKey(k + "ANIMATION.AUTOPLAY", 0);
  s->isAutoStop_ = a->getIntValueForKey(k + "ANIMATION.AUTOSTOP", 0);
  s->isAutoReset_ = a->getBoolValueForKey(k + "ANIMATION.AUTORESET", false) ? 1 : 0;
  s->initialHidden_ = a->getBoolValueForKey(k + "ANIMATION.INITIAL_HIDDEN", false);
  s->lastHidden_ = s->initialHidden_;
  s->finalHidden_ = a->getBoolValueForKey(k + "ANIMATION.FINAL_HIDDEN", false);
  s->isAnimation_ = a->getIntValueForKey(k + "ANIMATION.TYPE", 0);
  s->framesNum_ = a->getIntValueForKey(k + "ANIMATION.FRAMES", 6);
  s->frameDelay_ = a->getIntValueForKey(k + "ANIMATION.DELAY", 100);
  s->repeatCount_ = a->getIntValueForKey(k + "ANIMATION.REPEAT", 0);
  s->oneWay_ = a->getBoolValueForKey(k + "ANIMATION.ONEWAY", false);
  s->roatatable_ = a->getBoolValueForKey(k + "ROTATABLE", false);
  s->usePath_ = a->getBoolValueForKey(k + "ANIMATION.USEPATH", false);
  s->hotspot_ = a->getIntValueForKey(k + "HOTSPOT", -1);
  s->dragNDropID_ = a->getNameValueForKey(k + "ID", "");
  if (s->isAnimation_ != 0) {
    // On a path the four offsets stay 0, so they count as unchanged in the repeat test below.
    if (!s->usePath_) {
      std::shared_ptr<LMPage> page = a->page();
      std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr;
      const double zoom = doc ? doc->sourceZoom() : 1.0;
      s->dx0_ = clampedOffset(a->getIntValueForKey(k + "ANIMATION.DX0", 0), zoom);
      s->dx1_ = clampedOffset(a->getIntValueForKey(k + "ANIMATION.DX1", 0), zoom);
      s->dy0_ = clampedOffset(a->getIntValueForKey(k + "ANIMATION.DY0", 0), zoom);
      s->dy1_ = clampedOffset(a->getIntValueForKey(k + "ANIMATION.DY1", 0), zoom);
    }
    s->r0_ = a->getIntValueForKey(k + "ANIMATION.R0", 0);
    s->r1_ = a->getIntValueForKey(k + "ANIMATION.R1", 0);
    s->s0_ = a->getIntValueForKey(k + "ANIMATION.S0", 100);
    s->s1_ = a->getIntValueForKey(k + "ANIMATION.S1", 100);
    s->a0_ = a->getIntValueForKey(k + "ANIMATION.A0", 100);
    s->a1_ = a->getIntValueForKey(k + "ANIMATION.A1", 100);
    // An animation that changes nothing still plays once.
    if (s->repeatCount_ == 0 && s->dx0_ == s->dx1_ && s->dy0_ == s->dy1_ && s->r0_ == s->r1_ && s->s0_ == s->s1_ &&
        s->a0_ == s->a1_) {
      // Offsets are compared after truncation: DX0 0 and DX1 1 at zoom 2 both give 0 and count as
      // no movement.
      s->repeatCount_ = 1;
    }
  }
  s->pathDraw_ = a->getBoolValueForKey(k + "PATH_DRAW", false);
  s->dragAlpha_ = a->getIntValueForKey(k + "ALPHA", 100) / 100.0;
  s->dragScale_ = a->getIntValueForKey(k + "SCALE", 100) / 100.0;
  // A sticker gets a direction or flips, not both; 90 degrees becomes about 1.57.
  if (s->roatatable_) {
    s->dragDirection_ = a->getIntValueForKey(k + "DIR", 0) * M_PI / 180.0;
  } else {
    s->dragFlipX_ = a->getBoolValueForKey(k + "FLIPX", false);
    s->dragFlipY_ = a->getBoolValueForKey(k + "FLIPY", false);
  }
  s->pathColor_ = a->getIntValueForKey(k + "PATH_COLOR", 0);
  s->pathAlpha_ = a->getIntValueForKey(k + "PATH_ALPHA", 80) / 100.0;
  s->pathWidth_ = a->getIntValueForKey(k + "PATH_WIDTH", 5);
  s->animationRef_ = a->getRefValueForKey(k + "PLAY_ANIMATION", 0);
  s->animationCompletionRef_ = a->getRefValueForKey(k + "COMPLETE_ANIMATION", 0);
  s->animationFailRef_ = a->getRefValueForKey(k + "FAIL_ANIMATION", 0);
  s->isDragable_ = !a->isReadOnly() && !a->isLocked();
  return s;
}

plat::Point LMSticker::hotspotPercent() const {
  // -1 must be caught before the split, which would give x 255 and y -1.
  if (hotspot_ == -1) return {50, 50};
  // 12825 is 0x3219: x is 0x19, so 25, and y is 0x32, so 50.
  return {static_cast<double>(hotspot_ & 0xff), static_cast<double>(hotspot_ >> 8)};
}

void LMSticker::setSrc(AnnotationList v) {
  std::shared_ptr<LMAnnotation> own = annotation();
  for (const auto &source : v) {
    if (!source) continue;
    auto group = source->srcGroup().value_or(LMAnnotation::SourceGroup{});
    // Setting the same source again replaces its entry under this number. With the annotation
    // gone, a source without a group still gets an empty one.
    if (own) group[own->refNo()] = own;
    source->setSrcGroup(std::move(group));
  }
  // Moved only after the loop, which reads v; null sources stay in the list.
  src_ = std::move(v);
}
