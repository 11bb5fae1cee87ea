/*
 * Turns the state of a playback into a row of controls and turns presses on them back into calls
 * on that playback. createSubview builds the controls, which the bar then reaches through weak
 * references; updateState copies the playback's state into them and ends playback once the section
 * is over. The button handlers end in hideAfter, which restarts a three-second timer that hides
 * the bar, and show reverses that. While noHideTimer is set, which is how the bar starts out, the
 * timer is not used.
 */
#include "Lib/View/Player/LMPlaybackView.h"

#include <cstdio>

#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Player/LMPlayback.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Timer.h"

namespace {

constexpr unsigned allFlexible = 63;

template <class T> std::shared_ptr<T> buttonWith(const plat::Rect &frame, const char *title, unsigned mask) {
  std::shared_ptr<T> b = UIButton::buttonWithType<T>(0);
  b->setFrame(frame);
  b->setTitleForState(title, UIButton::stateNormal);
  b->setAutoresizingMask(mask);
  return b;
}

std::shared_ptr<UILabel> labelWith(const plat::Rect &frame) {
  std::shared_ptr<UILabel> l = UILabel::create(frame);
  l->setTextColor(plat::Color::white());
  l->setAdjustsFontSizeToFitWidth(true);
  l->setMinimumScaleFactor(0.25);
  l->setAutoresizingMask(plat::View::flexibleHeight | plat::View::flexibleRightMargin);
  return l;
}

} // namespace

std::shared_ptr<LMPlaybackView> LMPlaybackView::create(const plat::Rect &frame) {
  return std::make_shared<LMPlaybackView>(frame);
}

LMPlaybackView::LMPlaybackView(const plat::Rect &frame) : UIView(frame) {
  // With this flag set, hideAfter and show return at once, so the bar stays as it is until the
  // flag is cleared.
  setNoHideTimer(true);
  setBackgroundColor(plat::Color::rgb(0.3, 0.3, 0.3, 0.3));
  setAutoresizingMask(allFlexible);
}

LMPlaybackView::~LMPlaybackView() {
  // The timer's callback holds the bar weakly and would find nothing to hide; invalidating drops
  // the pending timer together with the bar.
  if (timer) timer->invalidate();
}

std::string LMPlaybackView::stringElapsedTime(double seconds) {
  // Whole seconds choose the form, and fractions are cut off: 3725.8 gives n = 3725 and "1:02:05",
  // while 59.4 stays below a minute and prints as "59.4". Zero and negative values give n = 0 and
  // take the short form.
  const unsigned long n = seconds > 0 ? static_cast<unsigned long>(seconds) : 0;
  char text[64];
  if (n >= 3600) std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", n / 3600, (n / 60) % 60, n % 60);
  else if (n / 60 != 0) std::snprintf(text, sizeof text, "%02lu:%02lu", n / 60, n % 60);
  else std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

void LMPlaybackView::createSubview(const plat::Rect &r) {
  std::shared_ptr<LMPlayback> p = playBack();
  std::shared_ptr<LMLink> link = p ? p->link() : nullptr;
  const bool popup = link && (link->screenMode() == 0 || link->screenMode() == 1);
  const double h = popup || (p && p->showFixedFloatController()) ? 66 : r.height();
  // The actions capture the bar weakly. The view tree holds the buttons and the buttons hold their
  // actions, so a strong capture would close a cycle. shared_from_this needs the bar to be owned
  // by a shared_ptr already, so this can't run from the constructor.
  std::weak_ptr<LMPlaybackView> self = std::static_pointer_cast<LMPlaybackView>(shared_from_this());
  auto act = [self](void (LMPlaybackView::*f)(UIButton &)) {
    return [self, f](plat::Control &sender) {
      if (auto me = self.lock()) ((*me).*f)(static_cast<UIButton &>(sender));
    };
  };
  // The layout scales with h. For h = 66 the play button is 44 square at (11, 11), stop runs from
  // x = 55 to 99, the duration label from 99 to 198 in the top 22 points, and the slider fills the
  // 44 points below.
  const plat::Rect square{h / 6, h / 6, h - h / 3, h - h / 3};
  const unsigned left = plat::View::flexibleHeight | plat::View::flexibleRightMargin;
  auto play = buttonWith<UIButton>(square, "\u25b6\ufe0e", left);
  play->setTitleForState("||", UIButton::stateSelected);
  play->setAction("playPause:", act(&LMPlaybackView::playPause));
  auto stopB =
      buttonWith<UIButton>({square.maxX(), square.minY(), square.width(), square.height()}, "\u25fc\ufe0e", left);
  stopB->setAction("stop:", act(&LMPlaybackView::stop));
  auto full =
      buttonWith<UIButton>({r.width() - h / 3, 0, h / 3, h / 3}, fullScreened() ? "\u00d7" : "\u2195\ufe0e",
                           plat::View::flexibleLeftMargin | plat::View::flexibleTopMargin | plat::View::flexibleHeight);
  full->setAction("fullScreen:", act(&LMPlaybackView::fullScreen));
  const double stopMaxX = stopB->frame().maxX();
  auto duration = labelWith({stopMaxX, 0, 1.5 * h, h / 3});
  duration->setTextAlignment(1);
  const double durationMaxX = duration->frame().maxX();
  auto name = labelWith({durationMaxX + h / 10, 0, full->frame().minX() - durationMaxX, h / 3});
  auto slider = plat::Slider::create({stopMaxX, h / 3, r.maxX() - stopMaxX - h / 3, 2 * h / 3});
  slider->setAction("currentTimeChangeValue:", [](plat::Control &) {});
  for (std::shared_ptr<plat::View> v :
       std::initializer_list<std::shared_ptr<plat::View>>{play, stopB, full, duration, name, slider})
    addSubview(v);
  // The members are weak, so the controls live as long as the view tree keeps them, and the
  // accessors give null afterwards.
  playButton_ = play;
  stopButton_ = stopB;
  fullScreenButton_ = full;
  durationLabel_ = duration;
  nameLabel_ = name;
  currentTimeSlider_ = slider;
}

void LMPlaybackView::updateState() {
  std::shared_ptr<LMPlayback> p = playBack();
  if (!p) return;
  std::shared_ptr<LMLink> link = p->link();
  std::shared_ptr<UILabel> name = nameLabel();
  if (name && link && name->text() != link->destURI()) name->setText(link->destURI());
  // An unknown playing state counts as not playing.
  if (std::shared_ptr<UIButton> play = playButton()) play->setSelected(p->isPlaying().value_or(false));
  const double d = p->duration().value_or(0);
  const double now = p->currentTime().value_or(0);
  // Written as a negated comparison so that a NaN duration also stops here, before d is used as a
  // divisor below. The name and the play button need no duration and are already up to date.
  if (!(d > 0)) return;
  if (std::shared_ptr<UILabel> label = durationLabel())
    label->setText(stringElapsedTime(now) + " / " + stringElapsedTime(d));
  if (!p->hasSectionTime().value_or(false)) return;
  const double end = p->endTime().value_or(d);
  std::shared_ptr<plat::Slider> bar = currentTimeSlider();
  // The markers are made once and again only if the start marker has gone; later calls leave them
  // in place.
  if (!startTimeView_.lock() && bar) {
    const plat::Rect b = bar->bounds(), f = bar->frame();
    auto marker = [&](double t, plat::Color c) {
      // Time is mapped linearly onto the slider: with d = 50, a slider 200 wide at x = 100 and
      // bounds starting at 0, t = 10 lands at 10 * 200 / 50 + 100 = 140.
      auto m = UIView::create({t * b.width() / d + f.minX() + b.minX(), f.minY() + b.minY(), 1, b.height()});
      m->setAutoresizingMask(plat::View::flexibleHeight);
      m->setBackgroundColor(c);
      addSubview(m);
      return m;
    };
    startTimeView_ = marker(p->startTime().value_or(0), plat::Color::rgb(1, 0, 0));
    endTimeView_ = marker(end, plat::Color::rgb(0, 0, 1));
  }
  if (now > end) p->finish();
}

void LMPlaybackView::playPause(UIButton &button) {
  // The flipped state is the wanted one: selected means play, or resume if the playback is paused.
  // updateState later sets the button from what the playback really does.
  button.setSelected(!button.isSelected());
  if (std::shared_ptr<LMPlayback> p = playBack()) {
    if (button.isSelected()) {
      if (p->isPause().value_or(false)) p->resume();
      else p->play();
    } else {
      p->pause();
    }
  }
  hideAfter();
}

// Stops (the pause first, so the sound ends at once; the stop itself, which
// may remove this bar, in the next turn).
void LMPlaybackView::stop(UIButton &) {
  std::shared_ptr<LMPlayback> p = playBack();
  if (p) p->pause();
  hideAfter();
  // Held weakly because the playback may be gone by the next turn. Without a playback the pointer
  // is empty and the posted call does nothing.
  std::weak_ptr<LMPlayback> weak = p;
  plat::MainLoop::main().post([weak] {
    if (std::shared_ptr<LMPlayback> q = weak.lock()) q->stop();
  });
}

void LMPlaybackView::fullScreen(UIButton &) {
  if (std::shared_ptr<LMPlayback> p = playBack()) {
    if (fullScreened()) p->closeNoStop();
    else p->fullScreen();
  }
  hideAfter();
}

void LMPlaybackView::hideAfter() {
  if (noHideTimer()) return;
  // Dropping the earlier timer makes the delay count from the latest call: presses at 0 and 2
  // seconds hide the bar at 5, not at 3.
  if (timer) timer->invalidate();
  std::weak_ptr<LMPlaybackView> self = std::static_pointer_cast<LMPlaybackView>(shared_from_this());
  timer = plat::Timer::scheduled(3.0, false, [self](plat::Timer &) {
    if (auto me = self.lock()) me->hiddenSelf();
  });
}

void LMPlaybackView::hiddenSelf() {
  // A container, if there is one, is hidden in place of the bar; show makes the same choice, so
  // the two undo each other.
  if (std::shared_ptr<UIView> c = containView()) c->setHidden(true);
  else setHidden(true);
}

bool LMPlaybackView::show() {
  if (noHideTimer()) return true;
  if (std::shared_ptr<UIView> c = containView()) c->setHidden(false);
  else setHidden(false);
  hideAfter();
  return true;
}
