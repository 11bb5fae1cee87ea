// A sticker's settings: a stamp the reader drags onto target annotations,
// maybe along drawn paths and with a small animation. Read once from the
// annotation's own "DIDAZ_DRAGNDROP." entries when the record is made (a
// missing or mistyped entry takes its default); afterwards the sticker
// behaviour changes only lastHidden, rotation, isFited, isDragable, the
// repeat count and the relations.
// Offsets are in document space (PDF units over the document's
// sourceZoom), like originalBounds.
//
// Made on the page model's reading thread, then used on the main thread;
// only the three auto flags are atomic.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

class LMAnnotation;

class LMSticker {
public:
  using AnnotationList = std::vector<std::shared_ptr<LMAnnotation>>;

  // The record with every entry read; a record of defaults for null.
  static std::shared_ptr<LMSticker> make(const std::shared_ptr<LMAnnotation> &annotation);

  long isAutoPlay() const { return isAutoPlay_.load(); }
  void setIsAutoPlay(long v) { isAutoPlay_.store(v); }
  long isAutoStop() const { return isAutoStop_.load(); }
  void setIsAutoStop(long v) { isAutoStop_.store(v); }
  long isAutoReset() const { return isAutoReset_.load(); }
  void setIsAutoReset(long v) { isAutoReset_.store(v); }

  plat::Rect originalBounds() const { return originalBounds_; }
  bool initialHidden() const { return initialHidden_; }
  bool finalHidden() const { return finalHidden_; }
  bool lastHidden() const { return lastHidden_; }
  void setLastHidden(bool v) { lastHidden_ = v; }
  // 0 none; 2 also follows the document's end of play.
  long isAnimation() const { return isAnimation_; }
  int framesNum() const { return framesNum_; }
  int frameDelay() const { return frameDelay_; }
  int repeatCount() const { return repeatCount_; }
  void setRepeatCount(int v) { repeatCount_ = v; }
  bool oneWay() const { return oneWay_; }
  // -1 the centre; else x percent in the low 8 bits, y percent above them.
  int hotspot() const { return hotspot_; }
  // The anchor in percent of the sticker's size.
  plat::Point hotspotPercent() const;
  bool roatatable() const { return roatatable_; }
  int dx0() const { return dx0_; }
  int dx1() const { return dx1_; }
  int dy0() const { return dy0_; }
  int dy1() const { return dy1_; }
  int r0() const { return r0_; }
  int r1() const { return r1_; }
  int s0() const { return s0_; }
  int s1() const { return s1_; }
  int a0() const { return a0_; }
  int a1() const { return a1_; }
  double dragScale() const { return dragScale_; }
  // Radians.
  double dragDirection() const { return dragDirection_; }
  double dragAlpha() const { return dragAlpha_; }
  bool dragFlipX() const { return dragFlipX_; }
  bool dragFlipY() const { return dragFlipY_; }
  bool pathDraw() const { return pathDraw_; }
  bool usePath() const { return usePath_; }
  double rotation() const { return rotation_; }
  void setRotation(double v) { rotation_ = v; }
  // Red in bits 0-7, green 8-15, blue 16-23.
  int pathColor() const { return pathColor_; }
  double pathAlpha() const { return pathAlpha_; }
  int pathWidth() const { return pathWidth_; }
  int animationCompletionRef() const { return animationCompletionRef_; }
  int animationFailRef() const { return animationFailRef_; }
  int animationRef() const { return animationRef_; }
  std::shared_ptr<LMAnnotation> annotation() const { return annotation_.lock(); }
  const std::string &dragNDropID() const { return dragNDropID_; }
  const AnnotationList &dragPaths() const { return dragPaths_; }
  void setDragPaths(AnnotationList v) { dragPaths_ = std::move(v); }
  const AnnotationList &src() const { return src_; }
  // Files the sticker's annotation in each source's group under its object
  // number, then keeps the list; earlier sources keep their entries.
  void setSrc(AnnotationList v);
  const AnnotationList &target() const { return target_; }
  void setTarget(AnnotationList v) { target_ = std::move(v); }
  bool isDragable() const { return isDragable_; }
  void setIsDragable(bool v) { isDragable_ = v; }
  bool isFited() const { return isFited_; }
  void setIsFited(bool v) { isFited_ = v; }

private:
  std::atomic<long> isAutoPlay_{0}, isAutoStop_{0}, isAutoReset_{0};
  plat::Rect originalBounds_;
  bool initialHidden_ = false, finalHidden_ = false, lastHidden_ = false;
  long isAnimation_ = 0;
  int framesNum_ = 6, frameDelay_ = 100, repeatCount_ = 0;
  bool oneWay_ = false;
  int hotspot_ = -1;
  bool roatatable_ = false;
  int dx0_ = 0, dx1_ = 0, dy0_ = 0, dy1_ = 0, r0_ = 0, r1_ = 0, s0_ = 0, s1_ = 0, a0_ = 0, a1_ = 0;
  double dragScale_ = 1, dragDirection_ = 0, dragAlpha_ = 1;
  bool dragFlipX_ = false, dragFlipY_ = false, pathDraw_ = false, usePath_ = false;
  double rotation_ = 0;
  int pathColor_ = 0;
  double pathAlpha_ = 0.8;
  int pathWidth_ = 5;
  int animationCompletionRef_ = 0, animationFailRef_ = 0, animationRef_ = 0;
  std::weak_ptr<LMAnnotation> annotation_;
  std::string dragNDropID_;
  AnnotationList dragPaths_, src_, target_;
  bool isDragable_ = false;
  bool isFited_ = false;
};
