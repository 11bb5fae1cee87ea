#include "Lib/View/Player/LMGIFAnimationView.h"

#include <algorithm>
#include <cmath>

#include "Lib/Model/Document/LMGIFDocument.h"
#include "platform/base/Clock.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Timer.h"
#include "platform/layer/Layer.h"

std::shared_ptr<LMGIFAnimationView> LMGIFAnimationView::initWithDocument(const std::shared_ptr<LMGIFDocument> &doc) {
  auto v = std::make_shared<LMGIFAnimationView>();
  v->doc_ = doc;
  return v;
}

LMGIFAnimationView::LMGIFAnimationView() = default;

LMGIFAnimationView::~LMGIFAnimationView() {
  if (playingTimer_) playingTimer_->invalidate();
}

double LMGIFAnimationView::layerTimeNow() const { return layer()->convertTime(plat::Clock::current().now(), nullptr); }

void LMGIFAnimationView::anchorLayerTime(double t, double speed) {
  plat::Layer &l = *layer();
  l.setSpeed(float(speed));
  l.setTimeOffset(0);
  l.setBeginTime(0);
  // With speed 0 the offset alone is the time; otherwise shift it so that
  // the local time reads t now and runs on at the new speed.
  l.setTimeOffset(speed == 0 ? t : t - layerTimeNow());
}

bool LMGIFAnimationView::finite() const {
  std::shared_ptr<LMGIFDocument> d = doc();
  return d && d->repeatCount() != LMGIFDocument::repeatForever;
}

void LMGIFAnimationView::scheduleFinish() {
  stopTimer();
  if (!finite()) return;
  // Every pass the frame animation makes (0 makes one), less what has played,
  // in clock time: the layer time runs rate times as fast.
  const double passes = double(std::max<long>(1, animationRepeatCount()));
  const double left = std::max(0.0, animationDuration() * passes - played_);
  const double r = rate_ > 0 ? rate_ : 1.0;
  std::weak_ptr<LMGIFAnimationView> weak = std::static_pointer_cast<LMGIFAnimationView>(shared_from_this());
  playingTimer_ = plat::Timer::scheduled(left / r, false, [weak](plat::Timer &) {
    if (auto me = weak.lock()) me->didFinished();
  });
}

void LMGIFAnimationView::play() {
  if (state_ == statePaused) {
    std::weak_ptr<LMGIFAnimationView> weak = std::static_pointer_cast<LMGIFAnimationView>(shared_from_this());
    plat::MainLoop::main().postAfter(resumeDelay, [weak] {
      if (auto me = weak.lock(); me && me->state_ == statePaused) me->resume();
    });
    return;
  }
  std::shared_ptr<LMGIFDocument> d = doc();
  if (!d) return;
  stopAnimating();
  // Frames composed as they are shown: an animation of thousands of large
  // frames never holds them all.
  setAnimationImages({});
  setAnimationSource(d->animationSource());
  setAnimationDuration(d->duration());
  anchorLayerTime(layerTimeNow(), rate_);
  startAnimating();
  played_ = 0;
  currentTime_ = layerTimeNow();
  scheduleFinish();
  state_ = statePlaying;
}

void LMGIFAnimationView::pause() {
  if (state_ != statePlaying) return;
  const double t = layerTimeNow();
  anchorLayerTime(t, 0);
  stopTimer();
  played_ += std::max(0.0, t - currentTime_);
  currentTime_ = played_;
  state_ = statePaused;
}

void LMGIFAnimationView::resume() {
  if (state_ != statePaused) return;
  anchorLayerTime(layer()->timeOffset(), rate_);
  startAnimating();
  currentTime_ = layerTimeNow();
  scheduleFinish();
  state_ = statePlaying;
}

void LMGIFAnimationView::rate(double x) {
  if (!(x > 0) || !std::isfinite(x)) return;
  const bool running = state_ == statePlaying;
  if (running) played_ += std::max(0.0, layerTimeNow() - currentTime_);
  rate_ = x;
  // Frozen while paused; resume takes the new rate.
  if (layer()->speed() != 0) anchorLayerTime(layerTimeNow(), x);
  if (running) {
    currentTime_ = layerTimeNow();
    scheduleFinish();
  }
}

void LMGIFAnimationView::stop() {
  stopAnimating();
  setAnimationImages({});
  setAnimationSource(nullptr);
  stopTimer();
  played_ = 0;
  state_ = stateStopped;
}

void LMGIFAnimationView::stopTimer() {
  if (playingTimer_) playingTimer_->invalidate();
  playingTimer_.reset();
}

void LMGIFAnimationView::didFinished() {
  state_ = stateFinished;
  playingTimer_.reset();
  if (std::shared_ptr<LMGIFAnimationViewDelegate> d = delegate()) d->animaitonDidFinished();
}

void LMGIFAnimationView::redrawOnlyNeedObject() {
  // A paused animation keeps its frozen frame: playing it again here would
  // resume it a tenth of a second later.
  if (state_ == statePlaying) play();
}
