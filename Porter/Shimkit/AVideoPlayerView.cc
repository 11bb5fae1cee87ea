/*
 * Lays a transport bar over a player view and turns clicks on the video into the stored action.
 * The player is the only source of truth: refreshTransport copies its state into the button and
 * slider, and both controls change the player first and then refresh. A repeating timer does the
 * same while the bar is shown in a window; updateTicker starts or stops it whenever the style or
 * the window changes.
 */
#include "Porter/Shimkit/AVideoPlayerView.h"

#include <algorithm>

#include "platform/base/Timer.h"
#include "platform/graphics/Color.h"
#include "platform/media/MediaPlayer.h"
#include "platform/view/Button.h"
#include "platform/view/Slider.h"

namespace {

// The transport's background: a press there is neither a click on the
// video nor passed on to it.
class TransportBar : public plat::View {
public:
  using plat::View::View;
  void mouseDown(const plat::Event &) override {}
  void mouseDragged(const plat::Event &) override {}
  void mouseUp(const plat::Event &) override {}
};

constexpr double inset = 4;
constexpr double buttonWidth = 60;

} // namespace

AVideoPlayerView::AVideoPlayerView(const plat::Rect &frame)
    : plat::PlayerView(frame), bar(std::make_shared<TransportBar>()), playPause(plat::Button::create()),
      position(plat::Slider::create()) {
  bar->layer()->setBackgroundColor(plat::Color::black().withAlpha(0.5));
  playPause->setButtonType(plat::Button::pushOnPushOff);
  playPause->setTitle("Play");
  playPause->setAlternateTitle("Pause");
  // Both actions are cleared when the view goes.
  playPause->setAction("playPause:", [this](plat::Control &) { playOrPause(); });
  position->setAction("seek:", [this](plat::Control &) { seekToSlider(); });
  bar->addSubview(playPause);
  bar->addSubview(position);
  addSubview(bar);
  // No timer is started here: the view has no window yet, and weak_from_this() is still empty
  // during construction.
  layoutTransport();
  refreshTransport();
}

AVideoPlayerView::~AVideoPlayerView() {
  if (ticker) ticker->invalidate();
  // Someone may still hold a control; its action must not reach this view.
  playPause->clearTargetAndAction();
  position->clearTargetAndAction();
}

void AVideoPlayerView::setTarget(std::shared_ptr<void> target) {
  // An expired weak pointer looks like one never set, so this flag tells a target that has gone
  // from no target at all.
  targeted = target != nullptr;
  targetRef = std::move(target);
}

void AVideoPlayerView::setAction(std::string actionName, Action action) {
  name = std::move(actionName);
  act = std::move(action);
}

void AVideoPlayerView::mouseUp(const plat::Event &) {
  if (!act || (targeted && targetRef.expired())) return;
  // The action may close the player and let this view go.
  std::shared_ptr<plat::View> held = weak_from_this().lock();
  // Run from a copy, because the action may call setAction and replace act while it is running.
  Action a = act;
  a(*this);
}

void AVideoPlayerView::setControlsStyle(long controlsStyle) {
  style = controlsStyle;
  bar->setHidden(style == controlsStyleNone);
  refreshTransport();
  updateTicker();
}

void AVideoPlayerView::setFrame(const plat::Rect &frame) {
  plat::PlayerView::setFrame(frame);
  layoutTransport();
}

void AVideoPlayerView::viewDidMoveToWindow() {
  plat::PlayerView::viewDidMoveToWindow();
  refreshTransport();
  updateTicker();
}

// For bounds of 320 by 240 at the origin the bar sits at y 208, the button spans x 4 to 64, and
// the slider starts at 68 and is 248 wide.
void AVideoPlayerView::layoutTransport() {
  const plat::Rect b = bounds();
  const double width = std::max(0.0, b.size.width);
  bar->setFrame({b.origin.x, b.origin.y + std::max(0.0, b.size.height - transportHeight), width, transportHeight});
  const double controlHeight = transportHeight - 2 * inset;
  playPause->setFrame({inset, inset, buttonWidth, controlHeight});
  const double sliderX = 2 * inset + buttonWidth;
  position->setFrame({sliderX, inset, std::max(0.0, width - sliderX - inset), controlHeight});
}

void AVideoPlayerView::updateTicker() {
  const bool wanted = style != controlsStyleNone && window();
  // Nothing to do when the timer already matches, so repeated calls never start a second one.
  if (wanted == (ticker != nullptr)) return;
  if (!wanted) {
    ticker->invalidate();
    ticker = nullptr;
    return;
  }
  // Held weakly so that the timer does not keep the view alive.
  std::weak_ptr<plat::View> self = weak_from_this();
  ticker = plat::Timer::scheduled(refreshInterval, true, [self](plat::Timer &t) {
    auto view = std::static_pointer_cast<AVideoPlayerView>(self.lock());
    if (!view) return t.invalidate();
    view->refreshTransport();
  });
}

void AVideoPlayerView::refreshTransport() {
  const std::shared_ptr<plat::MediaPlayer> &p = player();
  // A failed player is shown like a missing one: paused, disabled and at zero.
  const bool usable = p && !p->hasFailed();
  const int playing = usable && p->isPlaying() ? 1 : 0;
  if (playPause->state() != playing) playPause->setState(playing);
  if (playPause->isEnabled() != usable) playPause->setEnabled(usable);
  const double duration = usable ? p->duration() : 0;
  if (position->maxValue() != duration) position->setRange(0, duration);
  position->setDoubleValue(usable ? p->currentTime() : 0);
  // With a duration of zero the slider is off while the button stays usable.
  const bool seekable = usable && duration > 0;
  if (position->isEnabled() != seekable) position->setEnabled(seekable);
}

void AVideoPlayerView::playOrPause() {
  if (const std::shared_ptr<plat::MediaPlayer> &p = player()) p->isPlaying() ? p->pause() : p->play();
  // Runs even without a player, so the button shows the player's state and not merely the click.
  refreshTransport();
}

void AVideoPlayerView::seekToSlider() {
  if (const std::shared_ptr<plat::MediaPlayer> &p = player()) p->setCurrentTime(position->doubleValue());
  refreshTransport();
}
