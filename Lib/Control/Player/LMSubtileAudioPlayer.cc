/*
 * Plays a link's audio clip while a repeating 0.1 s timer compares the clip's time with the
 * captions' start and end times. A touch goes either to clickCaption(), which seeks to the caption
 * hit, or to plainPlay(), which runs the clip; both then start one of two ticks, playingTick() for
 * a single caption or fullPlayingTick() for caption after caption. The selection lives in
 * selectedNumber_, in the base class and in the link, so code that changes it updates them
 * together and then redraws the annotation views. Stopping reads the selected caption's animation
 * settings before it clears the selection.
 */
#include "Lib/Control/Player/LMSubtileAudioPlayer.h"

#include <mutex>

#include "Lib/Control/Player/LMAudioPlayerViewController.h"
#include "Lib/Control/Player/LMAudioesAutoPlayer.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/Annotation/LMSubtitleView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

// Guards shiftQuery(). Both are function-local statics, so each is built on first use and does not
// depend on the initialization order of other translation units.
std::mutex &shiftLock() {
  static std::mutex m;
  return m;
}

LMSubtileAudioPlayer::ShiftKeyOf &shiftQuery() {
  static LMSubtileAudioPlayer::ShiftKeyOf query;
  return query;
}

// Finds the view by caption identity, not by number or text. Null comes back when the caption is
// null, its annotation is gone or has no view, or the annotation view holds no view for this
// caption yet; setSelectedSubtitle() reacts to that by having the views created.
std::shared_ptr<LMSubtitleView> viewOfCaption(const std::shared_ptr<LMSubtitle> &s) {
  std::shared_ptr<LMAnnotation> a = s ? s->annotation.lock() : nullptr;
  std::shared_ptr<LMAnnotationView> av = a ? LMAnnotationView::viewOf(a) : nullptr;
  if (!av) return nullptr;
  for (const std::shared_ptr<LMSubtitleView> &v : av->subtitleViews()) {
    if (v && v->subtitle() == s) return v;
  }
  return nullptr;
}

// A missing view counts as origin (0, 0), which leaves a point in page coordinates unchanged when
// the origin is subtracted.
plat::Point frameOrigin(const std::shared_ptr<LMAnnotationView> &v) {
  return v ? v->frame().origin : plat::Point{0, 0};
}

} // namespace

void LMSubtileAudioPlayer::setShiftKeyOf(ShiftKeyOf query) {
  std::lock_guard<std::mutex> hold(shiftLock());
  shiftQuery() = std::move(query);
}

// The timer callbacks hold only weak references, so they do not keep the player alive;
// invalidating here also ends the timers themselves rather than leaving a repeating one firing for
// nothing.
LMSubtileAudioPlayer::~LMSubtileAudioPlayer() {
  if (playingTimer_) playingTimer_->invalidate();
  if (highlightingTimer_) highlightingTimer_->invalidate();
}

// The vector is a copy but its elements are shared with the link, so an endTime filled in through
// one of them is seen by later calls as well.
std::vector<std::shared_ptr<LMSubtitle>> LMSubtileAudioPlayer::captions() const {
  std::shared_ptr<LMLink> l = link();
  return l ? l->subtitles() : std::vector<std::shared_ptr<LMSubtitle>>{};
}

// Takes the one-based number: with three captions, 3 gives all[2], while 0, -1 and 4 give null.
// The lower bound is tested before the cast because a negative number would turn into a huge
// unsigned one.
std::shared_ptr<LMSubtitle> LMSubtileAudioPlayer::caption(int n) const {
  const std::vector<std::shared_ptr<LMSubtitle>> all = captions();
  return n >= 1 && static_cast<std::size_t>(n) <= all.size() ? all[n - 1] : nullptr;
}

// The query is copied under the lock and called after it is released, so a callback that itself
// calls setShiftKeyOf() cannot deadlock on the non-recursive mutex. Without a query or a root
// player the key counts as not held.
bool LMSubtileAudioPlayer::shiftHeld() const {
  ShiftKeyOf query;
  {
    std::lock_guard<std::mutex> hold(shiftLock());
    query = shiftQuery();
  }
  std::shared_ptr<lumPDFPlayer> root = rootPlayer();
  return query && root && query(root);
}

//----- playing

void LMSubtileAudioPlayer::play() { LMAudioPlayer::playWithTouchPoint(plat::Point{0, 0}); }

// Replaces the running tick, so there is at most one playing timer. The kind of tick is captured
// by value as well as stored in fullTick_; the callback goes by its own copy.
void LMSubtileAudioPlayer::startTick(bool full) {
  stopTimer();
  fullTick_ = full;
  std::weak_ptr<LMAudioPlayer> weak = weak_from_this();
  playingTimer_ = plat::Timer::scheduled(readAlongTick, true, [weak, full](plat::Timer &) {
    auto me = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(weak.lock());
    if (!me) return;
    if (full) me->fullPlayingTick();
    else me->playingTick();
  });
}

void LMSubtileAudioPlayer::stopTimer() {
  if (playingTimer_) playingTimer_->invalidate();
  playingTimer_.reset();
}

// Shift turns the touch into the zero point, which forces plain playing even on top of a caption.
// The corner is an exact match: a view frame at (100, 200) of size 50 by 20 has its corner at
// (150, 220), and a point of (149, 220) is treated as an ordinary click.
bool LMSubtileAudioPlayer::playWithTouchPoint(plat::Point point, int pageNo) {
  if (shiftHeld()) point = {0, 0};
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  std::shared_ptr<LMAnnotationView> av = a ? LMAnnotationView::viewOf(a) : nullptr;
  const plat::Rect f = av ? av->frame() : plat::Rect{};
  const plat::Point corner{f.maxX(), f.maxY()};
  const bool zero = point == plat::Point{0, 0};
  // Without a view the corner is the zero point, which plays plainly.
  const bool atCorner = !zero && point == corner;
  if (!zero && !atCorner && l && !l->noSubtitleFrame()) return clickCaption(point, pageNo);
  return plainPlay(point, pageNo, atCorner);
}

// Tests the caption's frame first, then its exact shape. The loop goes on after a hit, so where
// captions overlap on the page each one hit is started in turn and the last in the list stays
// selected. The result is false when no caption was hit or no controller could be had.
bool LMSubtileAudioPlayer::clickCaption(plat::Point p, int pageNo) {
  const std::vector<std::shared_ptr<LMSubtitle>> all = captions();
  bool result = false;
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::shared_ptr<LMSubtitle> &s = all[k];
    const int number = static_cast<int>(k) + 1;
    if (!s || s->pageNo != pageNo || s->quads.empty() || !s->frame.contains(p)) continue;
    const Shape *shape = getPath(number);
    if (!shape) continue;
    // Caption frames are in page space but the shapes from getPath() are relative to the
    // annotation view, so the point is shifted too: (110, 220) with a view origin of (100, 200)
    // becomes (10, 20).
    const plat::Point o = frameOrigin(annotationView(number));
    const plat::Point q{p.x - o.x, p.y - o.y};
    bool hit = false;
    for (const plat::Path &path : shape->paths) hit = hit || path.contains(q, plat::FillRule::NonZero);
    if (!hit) continue;
    stopTimer();
    if (selectedNumber_ != number) {
      setSelectedSubtitle(s);
      if (std::shared_ptr<LMLink> l = link()) l->setSelectedSubtitle(s);
      const int old = selectedNumber_;
      selectedNumber_ = number;
      // If old and new caption share a view, the redraw for the new number covers both. Otherwise
      // the old view needs its own redraw or it would keep showing the former highlight.
      if (!equalAnnotationView(old, number)) annotationViewDisplay(old);
      annotationViewDisplay(number);
    }
    if (!audio()) load();
    std::shared_ptr<LMPlaybackController> c = audio();
    if (!c) continue;
    std::shared_ptr<LMSubtitle> selected = selectedSubtitle();
    otherPlay(selected ? selected->animationRefNum : 0);
    if (!c->loaded()) c->load();
    realPlay();
    if (selected) {
      if (selected->startTime != 0) c->setCurrentTime(selected->startTime);
      // An end time of 0 stands for the end of the clip. It has to be filled in before ticking
      // starts, because playingTick() would find the current time already past 0 and end the
      // caption at its first run.
      if (selected->endTime == 0) selected->endTime = c->duration().value_or(0);
    }
    std::shared_ptr<LMPageConfig> config = this->config();
    // The full tick carries on into the following captions; the other one ends playback at this
    // caption's end time.
    startTick((config && config->enableAudioesAutoPlay()) || (selected && selected->playBeyondSubtitle));
    result = true;
  }
  return result;
}

// Starts the clip through the base class, then chooses the caption to begin with. On the first
// caption's page, a paused reading keeps its caption, a corner click takes the page's last
// caption, and anything else starts with none selected, leaving fullPlayingTick() to pick the
// first. On other pages the page's first caption is taken, or its last for a corner click.
bool LMSubtileAudioPlayer::plainPlay(plat::Point point, int pageNo, bool atCorner) {
  stopTimer();
  // Has to be read before the base class starts playing, since afterwards the pause can no longer
  // be told from a fresh start.
  const bool wasPaused = isPause().value_or(false);
  LMAudioPlayer::playWithTouchPoint(point, pageNo);
  // The qualified call skips this class's override, so no selection box is cleared or played here.
  LMAudioPlayer::setSelectedSubtitle(nullptr);
  std::shared_ptr<LMPlaybackController> c = audio();
  const std::vector<std::shared_ptr<LMSubtitle>> all = captions();
  const int count = static_cast<int>(all.size());
  const auto seekToSelected = [&] {
    std::shared_ptr<LMSubtitle> s = selectedSubtitle();
    if (c && s && s->startTime != 0) c->setCurrentTime(s->startTime);
  };
  if (equalFirstPageNo(pageNo)) {
    if (wasPaused && selectedNumber_ > 0 && selectedNumber_ <= count) {
      // Reading resumes where it stopped.
      std::shared_ptr<LMSubtitle> s = all[selectedNumber_ - 1];
      setSelectedSubtitle(s);
      if (std::shared_ptr<LMLink> l = link()) l->setSelectedSubtitle(s);
    } else {
      const int old = selectedNumber_;
      // With captions on pages 3, 3 and 4, a corner click on page 3 steps to number 2 and seeks to
      // that caption's start.
      if (atCorner && reverseIndexOfPageNo(pageNo) > 0) {
        goStep(reverseIndexOfPageNo(pageNo));
        seekToSelected();
      } else {
        selectedNumber_ = 0;
        setSelectedSubtitle(nullptr);
        std::shared_ptr<LMAudioesAutoPlayer> autoPlayer = audioesAutoPlayer();
        std::shared_ptr<LMDocumentPlayer> dp = autoPlayer ? autoPlayer->docPlayer() : nullptr;
        std::shared_ptr<LMScrollView> sv = dp ? dp->scrollView() : nullptr;
        std::shared_ptr<LMLink> l = link();
        if (autoPlayer && autoPlayer->getEnable() && sv && sv->precenterZooming() && l && l->isFirstAudioOnPage() &&
            !all.empty()) {
          const double now = c ? c->currentTime().value_or(0) : 0;
          std::shared_ptr<LMSubtitle> chosen = all.front();
          for (const std::shared_ptr<LMSubtitle> &s : all) {
            if (s && s->startTime <= now) {
              chosen = s;
              break;
            }
          }
          // The comparison is strict: a start of 2.5 s selects the page, a start of exactly 2.0 s
          // selects the caption's group.
          if (chosen && chosen->startTime > pageSelectStart) {
            if (std::shared_ptr<LMPageView> pv = sv->getPageView(chosen->pageNo)) sv->presenterSelect(pv);
          } else if (std::shared_ptr<LMSubtitleView> v = viewOfCaption(chosen)) {
            if (std::shared_ptr<LMAnnotationView> av = v->annotationView()) av->presenterSelectGroups(v);
          }
        }
      }
      if (old != 0) annotationViewDisplay(old);
    }
  } else {
    // A corner click on a page without captions plays the clip plainly.
    const int n = atCorner ? reverseIndexOfPageNo(pageNo) : indexOfPageNo(pageNo);
    if (n > 0) {
      goStep(n);
      seekToSelected();
    }
  }
  std::shared_ptr<LMSubtitle> s = selectedSubtitle();
  if (s && s->endTime == 0 && c) s->endTime = c->duration().value_or(0);
  startTick(true);
  return true;
}

// Moves the selection box from the old caption's view to the new one, creating the new caption's
// views when they do not exist. Setting the same caption again leaves the boxes alone. The base
// class stores the value last, after the old caption has been read for clearing. It changes
// neither selectedNumber_ nor the link, which callers set themselves.
void LMSubtileAudioPlayer::setSelectedSubtitle(const std::shared_ptr<LMSubtitle> &s) {
  std::shared_ptr<LMSubtitle> current = selectedSubtitle();
  if (s != current) {
    if (std::shared_ptr<LMSubtitleView> v = viewOfCaption(current)) v->playSelectBoxClear();
    if (s) {
      std::shared_ptr<LMSubtitleView> v = viewOfCaption(s);
      if (!v) {
        plat::log::printf(plat::LogLevel::Info, "selectedSubtitle.view is nil");
        std::shared_ptr<LMAnnotation> a = s->annotation.lock();
        std::shared_ptr<LMAnnotationView> av = a ? LMAnnotationView::viewOf(a) : nullptr;
        if (!av) plat::log::printf(plat::LogLevel::Info, "self.selectedSubtitle.annotation.view is nil");
        else av->createSubtitleViews();
        v = viewOfCaption(s);
        if (!v) plat::log::printf(plat::LogLevel::Info, "selectedSubtitle.view is nil");
      }
      if (v) {
        v->playSelectBox();
        if (autoPlayEnabled()) {
          if (std::shared_ptr<LMAnnotationView> av = v->annotationView()) av->presenterSelectGroups(v);
        }
      }
    }
  }
  LMAudioPlayer::setSelectedSubtitle(s);
}

bool LMSubtileAudioPlayer::stop() {
  // Both settings are copied now because realStop() below clears the selected caption.
  std::shared_ptr<LMSubtitle> s = selectedSubtitle();
  const int d = s ? s->animationDuration : 0;
  const int ref = s ? s->animationRefNum : 0;
  if (d == animationStopsAtTwoSeconds) {
    std::shared_ptr<LMPlaybackController> c = audio();
    // The wait is measured on the clip's position: at 1.25 s the linked animation is stopped 0.75
    // s later, at 2 s or beyond at once. The position is read before realStop(), and the delayed
    // call carries the reference number because the selection will be gone by then.
    const double t = twoSeconds - (c ? c->currentTime().value_or(0) : 0);
    if (t > 0) {
      std::weak_ptr<LMAudioPlayer> weak = weak_from_this();
      plat::MainLoop::main().postAfter(t, [weak, ref] {
        if (auto me = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(weak.lock())) me->otherStop(ref);
      });
    } else {
      otherStop(ref);
    }
  } else if (d == 1) {
    otherStop(ref);
  }
  realStop();
  stopTimer();
  return true;
}

// The old number is kept for the redraw, and the redraw follows the clearing so that the view no
// longer finds a selected caption to paint.
void LMSubtileAudioPlayer::realStop() {
  const int old = selectedNumber_;
  selectedNumber_ = 0;
  setSelectedSubtitle(nullptr);
  annotationViewDisplay(old);
  LMAudioPlayer::realStop();
}

bool LMSubtileAudioPlayer::close() {
  // A strong reference taken before the base class closes keeps this object alive until the
  // notification, which carries it as its object, has been posted.
  std::shared_ptr<LMAudioPlayer> self = shared_from_this();
  LMAudioPlayer::close();
  stopTimer();
  plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, std::static_pointer_cast<void>(self));
  return true;
}

// With auto play enabled the clip's fade does not end the reading, so the caption selection stays
// for the next step.
void LMSubtileAudioPlayer::fadingFinish() {
  std::shared_ptr<LMPageConfig> c = config();
  if (!c || !c->enableAudioesAutoPlay()) realStop();
}

void LMSubtileAudioPlayer::mediaDidFinishPlaying(LMPlaybackController &controller) {
  // The flag makes repeated reports of the same end harmless: only the first one schedules the
  // ending below.
  if (controller.playFinished().value_or(false)) return;
  controller.setPlayFinished(true);
  std::shared_ptr<LMAudioPlayer> self = shared_from_this();
  // The controller is held while it is this player's; a report from one
  // the player no longer holds ends the clip without it.
  std::shared_ptr<LMPlaybackController> held = audio().get() == &controller ? audio() : nullptr;
  // The ending runs one tick later, with a strong reference so the player survives the wait. The
  // timer is stopped first there, so that no tick can select a caption again after the selection
  // is cleared.
  plat::MainLoop::main().postAfter(readAlongTick, [self, held] {
    auto me = std::static_pointer_cast<LMSubtileAudioPlayer>(self);
    me->stopTimer();
    const int old = me->selectedNumber_;
    me->selectedNumber_ = 0;
    me->setSelectedSubtitle(nullptr);
    me->annotationViewDisplay(old);
    if (held) {
      me->LMAudioPlayer::mediaDidFinishPlaying(*held);
    } else {
      LMAudioPlayerViewController none;
      me->LMAudioPlayer::mediaDidFinishPlaying(none);
    }
  });
}

//----- stepping

void LMSubtileAudioPlayer::goStep(int n) {
  // Accepts numbers outside the list: stepping from 3 to 4 with three captions leaves
  // selectedNumber_ at 4 and no caption selected. The linked animation of the new caption is
  // started, but the clip is not moved; seeking is left to the caller.
  const std::vector<std::shared_ptr<LMSubtitle>> all = captions();
  const int count = static_cast<int>(all.size());
  const int old = selectedNumber_;
  selectedNumber_ = n;
  std::shared_ptr<LMSubtitle> before = old >= 1 && old <= count ? all[old - 1] : nullptr;
  std::shared_ptr<LMSubtitle> now = n >= 1 && n <= count ? all[n - 1] : nullptr;
  setSelectedSubtitle(now);
  if (std::shared_ptr<LMLink> l = link()) l->setSelectedSubtitle(now);
  if (!equalAnnotationView(old, n)) annotationViewDisplay(old);
  annotationViewDisplay(selectedNumber_);
  otherPlay(now ? now->animationRefNum : 0);
  // Navigation is announced only when stepping between two existing captions on different pages.
  if (!before || !now || before->pageNo == now->pageNo) return;
  std::shared_ptr<LMAnnotation> a = now->annotation.lock();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr;
  if (!d) return;
  std::shared_ptr<LMAnnotationView> av = LMAnnotationView::viewOf(a);
  if (av) {
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kGoAnnotationView),
                                                   std::static_pointer_cast<void>(av));
  } else {
    // The new page's annotation may have no view yet, so the caption itself is sent, and the
    // "kind" entry tells the receiver which type of object it got.
    plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kGoAnnotationView),
                                                   std::static_pointer_cast<void>(now),
                                                   {{"kind", std::string("subtitle")}});
  }
}

// Ticks pass false because the clip has already reached the next caption by itself, and seeking
// would make it jump. The result is false once the step has left the list.
bool LMSubtileAudioPlayer::nextStep(bool seek) {
  goStep(selectedNumber_ + 1);
  std::shared_ptr<LMSubtitle> s = selectedSubtitle();
  if (seek && s) {
    if (std::shared_ptr<LMPlaybackController> c = audio()) c->setCurrentTime(s->startTime);
  }
  return s != nullptr;
}

bool LMSubtileAudioPlayer::prevStep() {
  goStep(selectedNumber_ - 1);
  std::shared_ptr<LMSubtitle> s = selectedSubtitle();
  if (s) {
    if (std::shared_ptr<LMPlaybackController> c = audio()) c->setCurrentTime(s->startTime);
  }
  return s != nullptr;
}

//----- reading along

void LMSubtileAudioPlayer::playingTick() {
  std::shared_ptr<LMSubtitle> s = selectedSubtitle();
  if (!s) return stopTimer();
  std::shared_ptr<LMPlaybackController> c = audio();
  // Still inside the caption, or no controller to ask: the timer keeps running and looks again at
  // the next tick.
  if (!c || c->currentTime().value_or(0) < s->endTime) return;
  std::shared_ptr<LMPageConfig> config = this->config();
  if (!config || !config->enableAudioesAutoPlay()) {
    stop();
    return;
  }
  // Auto play goes on past the clicked caption, so the single-caption tick hands over to the full
  // one.
  nextStep(false);
  startTick(true);
}

// Advances by at most one caption per tick, so a clip that has run past several ends catches up
// over several ticks. After the last caption the number is count + 1, not 0, which keeps the first
// caption from being selected again. Ticking then continues until the player is no longer loaded.
void LMSubtileAudioPlayer::fullPlayingTick() {
  const std::vector<std::shared_ptr<LMSubtitle>> all = captions();
  std::shared_ptr<LMPlaybackController> c = audio();
  const double now = c ? c->currentTime().value_or(0) : 0;
  if (!all.empty() && all.front()) {
    std::shared_ptr<LMSubtitle> first = all.front();
    if (first->endTime == 0 && c) first->endTime = c->duration().value_or(0);
    if (selectedNumber_ == 0 && now >= first->startTime && c) {
      selectedNumber_ = 1;
      setSelectedSubtitle(first);
      if (std::shared_ptr<LMLink> l = link()) l->setSelectedSubtitle(first);
      annotationViewDisplay(1);
      otherPlay(first->animationRefNum);
      return;
    }
    std::shared_ptr<LMSubtitle> s = selectedSubtitle();
    if (s && c && now >= s->endTime) {
      if (selectedNumber_ < static_cast<int>(all.size())) {
        // Numbers start at 1 and the vector at 0, so the selected number is the index of the next
        // caption: with number 2 selected, all[2] is the third.
        std::shared_ptr<LMSubtitle> next = all[selectedNumber_];
        const auto parentOf = [](const std::shared_ptr<LMSubtitle> &x) {
          std::shared_ptr<LMTreeNode> node = x ? x->node() : nullptr;
          return node ? node->parent() : nullptr;
        };
        // The end of a caption group stops the reading unless auto play
        // carries on.
        if (!autoPlayEnabled() && parentOf(s) != parentOf(next)) {
          stop();
          return;
        }
      }
      nextStep(false);
      return;
    }
  }
  if (!isLoaded()) stopTimer();
}

//----- pointer-over highlight

bool LMSubtileAudioPlayer::highlighWithTouchPointPageNo(plat::Point p, int pageNo) {
  const std::vector<std::shared_ptr<LMSubtitle>> all = captions();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::shared_ptr<LMSubtitle> &s = all[k];
    const int number = static_cast<int>(k) + 1;
    if (!s || s->pageNo != pageNo || !s->frame.contains(p)) continue;
    const Shape *shape = getPath(number);
    if (!shape) continue;
    const plat::Point o = frameOrigin(annotationView(number));
    const plat::Point q{p.x - o.x, p.y - o.y};
    for (const plat::Path &path : shape->paths) {
      if (!path.contains(q, plat::FillRule::NonZero)) continue;
      // Moving within the caption already highlighted changes nothing, and so does not prolong its
      // timer either.
      if (highlightedNumber_ != number) {
        setHighlightedSubtitle(s);
        const int old = highlightedNumber_;
        highlightedNumber_ = number;
        if (!equalAnnotationView(old, number)) annotationViewDisplay(old);
        annotationViewDisplay(number);
        if (s->animationMouseOverDuration != 0) {
          if (highlightingTimer_) highlightingTimer_->invalidate();
          std::weak_ptr<LMAudioPlayer> weak = weak_from_this();
          highlightingTimer_ = plat::Timer::scheduled(s->animationMouseOverDuration, false, [weak](plat::Timer &) {
            if (auto me = std::dynamic_pointer_cast<LMSubtileAudioPlayer>(weak.lock())) me->clearHighlight();
          });
        }
      }
      break;
    }
  }
  return true;
}

void LMSubtileAudioPlayer::setHighlightedSubtitle(const std::shared_ptr<LMSubtitle> &s) {
  highlightedSubtitle_ = s;
  if (std::shared_ptr<LMLink> l = link()) l->setHighlightedSubtitle(s);
}

// The number is reset before the redraw, so the drawing code finds nothing to highlight. It serves
// both as the timer's callback and as a direct call, hence the early return when nothing is
// highlighted.
bool LMSubtileAudioPlayer::clearHighlight() {
  if (highlightedNumber_ == 0) return true;
  const int old = highlightedNumber_;
  highlightedNumber_ = 0;
  setHighlightedSubtitle(nullptr);
  annotationViewDisplay(old);
  if (highlightingTimer_) highlightingTimer_->invalidate();
  highlightingTimer_.reset();
  return true;
}

//----- shapes and drawing

const LMSubtileAudioPlayer::Shape *LMSubtileAudioPlayer::getPath(int n) {
  // Shapes are cached by caption number. A failed lookup is not cached, so the shape can still be
  // made once the annotation view exists. Pointers handed out stay valid when more shapes are
  // added, because std::map does not move its elements.
  if (auto it = subtitlesPath_.find(n); it != subtitlesPath_.end()) return &it->second;
  std::shared_ptr<LMSubtitle> s = caption(n);
  std::shared_ptr<LMAnnotationView> av = annotationView(n);
  if (!s || !av) return nullptr;
  const plat::Point o = av->frame().origin;
  Shape shape;
  for (const LMSubtitle::Quad &quad : s->quads) {
    if (quad.empty()) continue;
    plat::Path path;
    path.moveTo({quad[0].x - o.x, quad[0].y - o.y});
    for (std::size_t k = 1; k < quad.size(); ++k) path.lineTo({quad[k].x - o.x, quad[k].y - o.y});
    // Closes the outline by returning to the first corner.
    path.lineTo({quad[0].x - o.x, quad[0].y - o.y});
    shape.paths.push_back(std::move(path));
  }
  shape.color = s->color;
  return &subtitlesPath_.emplace(n, std::move(shape)).first->second;
}

bool LMSubtileAudioPlayer::drawInContextBoundsView(plat::GraphicsContext *context, const plat::Rect &,
                                                   const std::shared_ptr<UIView> &view) {
  if (!context) return true;
  const auto draw = [&](int n, const std::shared_ptr<LMSubtitle> &s) {
    if (n <= 0 || !s) return;
    std::shared_ptr<LMAnnotationView> av = annotationView(n);
    // Drawing is asked for one view at a time, and only captions belonging to that view are
    // painted. Both pointers are cast to the common base so that the addresses can be compared.
    if (!av || static_cast<plat::View *>(av.get()) != static_cast<plat::View *>(view.get())) return;
    const Shape *shape = getPath(n);
    if (!shape) return;
    context->saveGState();
    if (shape->color) context->setFillColor(*shape->color);
    context->setLineWidth(1.0);
    for (const plat::Path &p : shape->paths) context->fillPath(p);
    context->restoreGState();
  };
  // The pointer-over highlight is painted second and so lies on top of the selected caption's.
  draw(selectedNumber_, selectedSubtitle());
  draw(highlightedNumber_, highlightedSubtitle());
  return true;
}

//----- captions

void LMSubtileAudioPlayer::annotationViewDisplay(int n) {
  plat::log::printf(plat::LogLevel::Debug, "LMSubtileAudioPlayer - annotationViewDisplay");
  std::shared_ptr<LMSubtitle> s = caption(n);
  std::shared_ptr<LMAnnotationView> av = annotationView(n);
  if (!s || !av) return;
  av->display();
  std::shared_ptr<LMAnnotation> a = s->annotation.lock();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  const int r = a ? a->getRefValueForKey("DIDAZ_SCREEN_SUBTILTE_ZOOMBOX", 0) : 0;
  std::shared_ptr<LMAnnotation> box = page && r != 0 ? page->getAnnotationWithRefNo(r) : nullptr;
  if (!box) return;
  plat::ImageRef image = page->getPageImage();
  std::map<std::string, std::any> info{
      {"SubtitleZoomboxRefNumStr", std::to_string(r)},
      {"SubtitleDuration", s->endTime - s->startTime},
      {"CurrentPageNo", s->pageNo},
  };
  if (image) {
    const double k = image->scale();
    const plat::Rect b = box->getBounds();
    if (plat::ImageRef zoom = cropImage(image, {b.minX() * k, b.minY() * k, b.width() * k, b.height() * k}))
      info["ZoomboxImage"] = zoom;
  }
  plat::NotificationCenter::defaultCenter().post(lmnote::kHandyTextZOOM, std::static_pointer_cast<void>(s), info);
}

plat::ImageRef LMSubtileAudioPlayer::cropImage(const plat::ImageRef &image, const plat::Rect &frame) {
  // Written as a negated comparison so that a NaN size is rejected together with zero and negative
  // ones.
  if (!image || !(frame.width() > 0) || !(frame.height() > 0)) return nullptr;
  const double k = image->scale();
  const plat::Rect r{frame.minX() * k, frame.minY() * k, frame.width() * k, frame.height() * k};
  // Pixels of the rectangle, kept at the image's scale.
  UIGraphicsBeginImageContextWithOptions({r.width() / k, r.height() / k}, false, k);
  plat::ImageRef out;
  if (plat::GraphicsContext *c = UIGraphicsGetCurrentContext()) {
    const plat::Size size = image->size();
    // Shifting the whole image by the negative origin puts the wanted part at the context's top
    // left: for a frame at (10, 20) of size 30 by 40, the image is drawn at (-10, -20) into a 30
    // by 40 context, which cuts off the rest.
    c->drawImage(*image, {-r.minX() / k, -r.minY() / k, size.width, size.height});
    out = UIGraphicsGetImageFromCurrentImageContext();
  }
  // Must run even when no context was obtained, to balance the begin call on UIKit's context
  // stack.
  UIGraphicsEndImageContext();
  return out;
}

std::shared_ptr<LMAnnotationView> LMSubtileAudioPlayer::annotationView(int n) const {
  std::shared_ptr<LMSubtitle> s = caption(n);
  std::shared_ptr<LMAnnotation> a = s ? s->annotation.lock() : nullptr;
  return a ? LMAnnotationView::viewOf(a) : nullptr;
}

// Both captions must exist, so comparing with number 0 is false and callers then redraw both. Two
// existing captions without views compare as equal.
bool LMSubtileAudioPlayer::equalAnnotationView(int a, int b) const {
  std::shared_ptr<LMAnnotationView> va = annotationView(a), vb = annotationView(b);
  return caption(a) && caption(b) && va == vb;
}

bool LMSubtileAudioPlayer::equalFirstPageNo(int pageNo) const {
  const std::vector<std::shared_ptr<LMSubtitle>> all = captions();
  return !all.empty() && all.front() && all.front()->pageNo == pageNo;
}

int LMSubtileAudioPlayer::indexOfPageNo(int pageNo) const {
  const std::vector<std::shared_ptr<LMSubtitle>> all = captions();
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (all[k] && all[k]->pageNo == pageNo) return static_cast<int>(k) + 1;
  }
  return 0;
}

int LMSubtileAudioPlayer::reverseIndexOfPageNo(int pageNo) const {
  const std::vector<std::shared_ptr<LMSubtitle>> all = captions();
  // Counts down with k one above the index, since an unsigned index could not go below 0 to end
  // the loop; k is then already the one-based number.
  for (std::size_t k = all.size(); k > 0; --k) {
    if (all[k - 1] && all[k - 1]->pageNo == pageNo) return static_cast<int>(k);
  }
  return 0;
}

// Looks the annotation up on the page of the link's own annotation. A reference number of 0 means
// no linked animation, and an annotation without a view is passed over.
void LMSubtileAudioPlayer::otherPlay(int refNo) {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMAnnotation> other = page && refNo != 0 ? page->getAnnotationWithRefNo(refNo) : nullptr;
  if (std::shared_ptr<LMAnnotationView> v = other ? LMAnnotationView::viewOf(other) : nullptr) v->play(nullptr);
}

void LMSubtileAudioPlayer::otherStop(int refNo) {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMAnnotation> other = page && refNo != 0 ? page->getAnnotationWithRefNo(refNo) : nullptr;
  if (std::shared_ptr<LMAnnotationView> v = other ? LMAnnotationView::viewOf(other) : nullptr) v->stop(nullptr);
}
