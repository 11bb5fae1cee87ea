/*
 * Plays the sound clip of a link, with fades, repeats and a screen for its controls.
 * playWithTouchPoint goes through readyController, which gets a loaded controller into audio_,
 * then shows the screen and starts or resumes the clip. The end comes either from the controller
 * through mediaDidFinishPlaying or from the fade timer through fadingFinish; both count down
 * currentRepeatCount_ and then either replay or close. close lets go of audio_ and the views, and
 * the player can be loaded again after it. fadeState_ is 0 for no fade, 1 for fading in and 2 for
 * fading out.
 */
#include "Lib/Control/Player/LMAudioPlayer.h"

#include <algorithm>
#include <cmath>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Player/LMAudioPlayerViewController.h"
#include "Lib/Control/Player/LMAudioesAutoPlayer.h"
#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMView.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"
#include "platform/media/MediaAsset.h"

namespace {

// Seconds between volume steps. fadePlay works out the step from a literal 0.1, so the two must
// change together.
constexpr double fadeTick = 0.1;
constexpr double replayDelay = 0.05;
constexpr unsigned popupResizing = 63;

// The first artwork of the clip's common metadata that decodes.
plat::ImageRef clipArtwork(const std::string &url) {
  std::shared_ptr<plat::MediaAsset> asset = plat::MediaAsset::load(plat::MediaSource::fromURL(url));
  if (!asset) return nullptr;
  for (const plat::MediaTag &tag : asset->tagsWithCommonKey("artwork")) {
    if (tag.data.empty()) continue;
    if (plat::ImageRef image = plat::Image::decode(tag.data)) return image;
  }
  return nullptr;
}

} // namespace

LMAudioPlayer::~LMAudioPlayer() {
  if (fadingTimer_) fadingTimer_->invalidate();
  if (audio_) {
    audio_->setDelegate(nullptr);
    audio_->stop();
  }
}

std::shared_ptr<LMPageConfig> LMAudioPlayer::config() const {
  if (std::shared_ptr<LMPageConfig> c = pageConfig()) return c;
  std::shared_ptr<LMDocument> d = lmplayerhost::linkDocument(link());
  return d ? d->getPageConfig() : nullptr;
}

// The name is posted as postName of the link's document gives it, and without a document nothing
// is posted. Observers get a link as the object, except for kAudioPlay, whose object is the
// player.
void LMAudioPlayer::postForDocument(const char *name, const std::shared_ptr<LMLink> &l, std::shared_ptr<void> object) {
  std::shared_ptr<LMDocument> d = lmplayerhost::linkDocument(l);
  if (!d) return;
  plat::NotificationCenter::defaultCenter().post(d->postName(name), std::move(object));
}

//----- loading

void LMAudioPlayer::load(const std::string &path) { loadSource(path, nullptr); }

void LMAudioPlayer::loadDataPath(const std::string &bytes, const std::string &path) { loadSource(path, &bytes); }

// A null bytes means the clip is read from path; a pointer to an empty string still counts as
// data. An audio_ already held is kept, so close must come first to load another clip.
void LMAudioPlayer::loadSource(const std::string &path, const std::string *bytes) {
  if (!plat::mainThreadCall() || audio_) return;
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMPageConfig> c = config();
  std::shared_ptr<LMUserPlayControl> host = c ? c->userPlayControl() : nullptr;
  if (host && host->respondsToPlaybackController())
    audio_ = host->playbackController(lmplayerhost::makeControlParam(*this, l, path, bytes ? *bytes : std::string()));
  if (!audio_)
    audio_ = bytes ? LMAudioPlayerViewController::initWithData(*bytes, path)
                   : LMAudioPlayerViewController::initWithPath(path);
  std::shared_ptr<LMAudioPlayer> self = shared_from_this();
  if (!bytes) audio_->setHandler(self);
  UpdateFixedFloatControllerForEmbedMediaView(l, audio_, self);
  view_ = audio_->view().value_or(nullptr);
  audio_->setDelegate(self);
  audio_->setObject(self);
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  if (a && a->isBGM()) audio_->setNumberOfLoops(backgroundLoops);
  audio_->setVolume(1.0f);
  audio_->prepareToPlay();
}

void LMAudioPlayer::load() {
  if (std::shared_ptr<LMLink> l = link()) LMPlayerManager::share()->loadPlayerWithLink(l, shared_from_this());
}

//----- playing

bool LMAudioPlayer::readyController() {
  std::shared_ptr<LMLink> l = link();
  // Needs a link, which playWithTouchPoint and popup check. The count is taken from the link only
  // at 0, so a replay goes on counting: with a repeat count of 3 the ends leave 2, 1 and 0, and
  // the third one closes the clip.
  if (currentRepeatCount_ == 0 && l->repeatCount() != 0) currentRepeatCount_ = l->repeatCount();
  if (audio_) {
    // A clip that plays, or stopped part-way, starts afresh.
    if (!audio_->isPause() && audio_->currentTime().value_or(0) > 0.001) {
      // A paused clip does not come here, so playWithTouchPoint can resume it where it stood.
      // close empties audio_, without which loadSource would return early.
      audio_->setDelegate(nullptr);
      close();
      load();
    }
  } else {
    load();
  }
  if (!audio_) {
    plat::log::printf(plat::LogLevel::Error, "audio is nil");
    return false;
  }
  std::shared_ptr<LMPlaybackController> c = audio_;
  if (!c->loaded() && !c->load()) return false;
  std::shared_ptr<LMAnnotation> a = l->annotation();
  if (a && a->isBGM()) c->setNumberOfLoops(backgroundLoops);
  return true;
}

bool LMAudioPlayer::playWithTouchPoint(plat::Point, int) {
  std::shared_ptr<LMLink> l = link();
  if (!l) return false;
  std::shared_ptr<LMAnnotation> a = l->annotation();
  if (!readyController()) {
    // A clip that cannot be loaded ends as if it had played.
    if (std::shared_ptr<LMPlaybackController> c = audio_) {
      mediaDidFinishPlaying(*c);
      return false;
    }
  } else {
    if (audio_->isPlaying()) audio_->pause();
    loadScreen();
    if (isPause().value_or(false)) resume();
    else fadePlay();
    if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
  }
  if (a && a->hasSubtitles()) return true;
  std::shared_ptr<LMAnnotationView> v = a ? LMAnnotationView::viewOf(a) : nullptr;
  if (!v) {
    plat::log::printf(plat::LogLevel::Info, "self.link.annotation.view is nil");
    return true;
  }
  v->playSelectBox();
  // Under auto play the playing link is what the presenter has selected.
  if (autoPlayEnabled()) v->presenterSelectGroups(v);
  return true;
}

bool LMAudioPlayer::autoPlayEnabled() const {
  std::shared_ptr<LMAudioesAutoPlayer> a = audioesAutoPlayer();
  return a && a->getEnable();
}

void LMAudioPlayer::popup() {
  if (link() && readyController()) loadScreen();
}

bool LMAudioPlayer::pause() {
  if (!audio_) return false;
  audio_->pause();
  // No fade tick while paused; resume starts it again.
  if (fadingTimer_) {
    fadingTimer_->invalidate();
    fadingTimer_.reset();
  }
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePaused);
  std::shared_ptr<LMLink> l = link();
  postForDocument(lmnote::kAudioPause, l, l);
  return true;
}

std::optional<bool> LMAudioPlayer::resume() {
  if (!audio_) return false;
  audio_->resume();
  // pause leaves fadeState_ and the volume alone, so an interrupted fade goes on from where it
  // was. The timer is also needed when no fade is under way, because it is what notices the coming
  // end.
  if (!fadingTimer_ && fadeLength() > 0) startFadeTimer();
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStatePlaying);
  std::shared_ptr<LMLink> l = link();
  postForDocument(lmnote::kAudioResume, l, l);
  return true;
}

// With a fade the clip plays on until the volume reaches 0, so a true here does not mean that it
// has stopped.
bool LMAudioPlayer::stop() {
  fadingStop();
  return true;
}

bool LMAudioPlayer::finish() {
  if (audio_) {
    mediaDidFinishPlaying(*audio_);
  } else {
    LMAudioPlayerViewController none;
    mediaDidFinishPlaying(none);
  }
  return true;
}

bool LMAudioPlayer::rate(double r) {
  if (audio_) audio_->rate(r);
  return true;
}

bool LMAudioPlayer::seekTime(double seconds) {
  if (audio_) audio_->setCurrentTime(seconds);
  return true;
}

bool LMAudioPlayer::fullScreen() {
  if (audio_) audio_->fullScreen();
  return true;
}

bool LMAudioPlayer::closeNoStop() {
  if (audio_) audio_->dismissFullScreen();
  return true;
}

bool LMAudioPlayer::initialState() {
  stop();
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateInitial);
  return true;
}

//----- fades

float LMAudioPlayer::fadeLength() const {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  const int d = a ? a->fadingDuration() : 0;
  // Milliseconds to seconds: 1500 gives 1.5. Zero, a negative value or no annotation gives 0,
  // which means no fade.
  return d > 0 ? float(d) / 1000.0f : 0.0f;
}

// An earlier timer is stopped first, since two running together would step the volume twice as
// fast. The weak pointer keeps the timer, which the player owns, from keeping the player alive.
void LMAudioPlayer::startFadeTimer() {
  stopFadeTimer();
  std::weak_ptr<LMAudioPlayer> weak = weak_from_this();
  fadingTimer_ = plat::Timer::scheduled(fadeTick, true, [weak](plat::Timer &) {
    if (auto me = weak.lock()) me->fadingTick();
  });
}

void LMAudioPlayer::stopFadeTimer() {
  if (fadingTimer_) fadingTimer_->invalidate();
  fadingTimer_.reset();
}

void LMAudioPlayer::fadePlay() {
  if (!audio_) return;
  const float f = fadeLength();
  if (f > 0) {
    audio_->setVolume(0);
    // The volume to add per tick: a fade of 2 seconds has 20 ticks, so each adds 0.05. The
    // fade-out takes the same step off.
    fadingStepVolume_ = 1.0 / (double(f) / 0.1);
    startFadeTimer();
    fadeState_ = 1;
  }
  realPlay();
}

void LMAudioPlayer::realPlay() {
  stopRequested_ = false;
  if (!audio_) return;
  audio_->play();
  postForDocument(lmnote::kAudioPlay, link(), shared_from_this());
}

void LMAudioPlayer::fadingTick() {
  if (!audio_ || !audio_->isPlaying()) return;
  const float f = fadeLength();
  const double now = audio_->currentTime().value_or(0);
  const double remain = endTime().value_or(0) - now;
  const float volume = audio_->volume().value_or(0);
  plat::log::printf(plat::LogLevel::Debug, "remain = %f self.audio.currentTime = %f self.audio.volume = %f", remain,
                    now, double(volume));
  // The fade-out starts when what is left is no longer than the fade: for a 30 second clip with a
  // fade of 2, from second 28 on, even if the fade-in is unfinished. This tick only changes the
  // state, and the next one lowers the volume.
  if (f >= remain && fadeState_ != 2) {
    // The end is near: the fade-out begins.
    if (f > 0) fadeState_ = 2;
    return;
  }
  if (fadeState_ == 2) {
    const double v = double(volume) - fadingStepVolume_;
    audio_->setVolume(float(std::max(v, 0.0)));
    if (v <= 0) {
      fadeState_ = 0;
      stopFadeTimer();
      fadingFinish();
    }
  } else if (fadeState_ == 1) {
    const double v = double(volume) + fadingStepVolume_;
    audio_->setVolume(float(std::min(v, 1.0)));
    // The timer runs on after the fade-in, because later ticks must find the moment for the
    // fade-out and carry out a stop that fades.
    if (v >= 1) {
      fadeState_ = 0;
      audio_->setVolume(1.0f);
    }
  }
}

void LMAudioPlayer::fadingStop() {
  if (!audio_) return;
  // Playing with a fade: fade out first, then stop without replay. Paused,
  // no fade runs: stop at once.
  if (fadingTimer_ && fadeLength() > 0 && !audio_->isPause()) {
    // Only marks the fade-out; fadingTick lowers the volume and, at 0, fadingFinish sees
    // stopRequested_ and stops for good.
    fadeState_ = 2;
    stopRequested_ = true;
    return;
  }
  realStop();
}

void LMAudioPlayer::fadingFinish() {
  std::shared_ptr<LMLink> l = link();
  const int repeat = l ? l->repeatCount() : 0;
  if (repeat != 0 && currentRepeatCount_ > 0) currentRepeatCount_--;
  std::shared_ptr<LMPageConfig> c = config();
  // A stop or the auto player ends the clip whatever is left of the count. Otherwise a count still
  // above 0 replays, one used up stops, and a link with a repeat count of 0 replays without limit.
  if (stopRequested_ || (c && c->enableAudioesAutoPlay())) realStop();
  else if (repeat != 0 && currentRepeatCount_ > 0) replayLater();
  else if (repeat != 0) realStop();
  else replayLater();
}

// play runs from the main loop and not inside the controller's own callback, which matters because
// readyController may close that controller. The weak pointer makes the replay lapse if the player
// is gone by then.
void LMAudioPlayer::replayLater() {
  std::weak_ptr<LMAudioPlayer> weak = weak_from_this();
  plat::MainLoop::main().postAfter(replayDelay, [weak] {
    if (auto me = weak.lock()) me->play();
  });
}

//----- stopping and the end of the clip

void LMAudioPlayer::realStop() {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  // Must come before close, which drops audio_ and with it the current time and duration. The
  // annotation is marked as played when stopped within the last second: a 30 second clip at 29.5
  // is, at 20 it is not.
  if (audio_ && a && a->playOnlyOnce() && !a->oncePlayed() &&
      audio_->currentTime().value_or(0) > endTime().value_or(0) - 1.0)
    a->setOncePlayed(true);
  close();
  LMPlayerManager::share()->removePlayer(shared_from_this());
  postForDocument(lmnote::kAudioStop, l, l);
}

void LMAudioPlayer::mediaDidFinishPlaying(LMPlaybackController &controller) {
  stopFadeTimer();
  fadeState_ = 0;
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMLink> reported = l;
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  // For an annotation that is not audio itself, observers are told of the destination's auto audio
  // link, if it has one.
  if (a && !a->isAudio()) {
    std::shared_ptr<LMAnnotation> dest = l->destAnnotation();
    if (std::shared_ptr<LMLink> auto_ = dest ? dest->autoAudioLink() : nullptr) reported = auto_;
  }
  const int repeat = l ? l->repeatCount() : 0;
  if (repeat != 0 && currentRepeatCount_ > 0) currentRepeatCount_--;
  // A clip that cannot be played ends once, whatever its repeats.
  auto *own = dynamic_cast<LMAudioPlayerViewController *>(&controller);
  const bool failed = own && own->failed();
  std::shared_ptr<LMPageConfig> c = config();
  // The same choice as in fadingFinish, but the end is announced through endClip instead of
  // realStop, so observers get kAudioFinished and not kAudioStop.
  if (failed || stopRequested_ || (c && c->enableAudioesAutoPlay())) endClip(reported);
  else if (repeat != 0 && currentRepeatCount_ > 0) replayLater();
  else if (repeat != 0) endClip(reported);
  else replayLater();
}

void LMAudioPlayer::endClip(const std::shared_ptr<LMLink> &reported) {
  // Held because removePlayer may let go of the last other reference. close runs first, so
  // kDismissedPlayer goes out before both notices and their observers find audio_ empty.
  std::shared_ptr<LMAudioPlayer> self = shared_from_this();
  close();
  LMPlayerManager::share()->removePlayer(self);
  postForDocument(lmnote::kPlayDidFinished, reported, reported);
  postForDocument(lmnote::kAudioFinished, reported, reported);
}

bool LMAudioPlayer::close() {
  std::shared_ptr<LMAudioPlayer> self = shared_from_this(); // outlives the notifications
  if (std::shared_ptr<LMDecorator> d = decorator()) d->setPlayState(LMPlayStateStopped);
  stopFadeTimer();
  // currentRepeatCount_ is left alone, since readyController also closes between repeats.
  fadeState_ = 0;
  stopRequested_ = false;
  // audio_ is emptied before stop and dismiss, so a call coming back into the player finds no
  // clip. The delegate is cleared as well, which keeps this stop from being taken for the end of
  // the clip and replayed.
  std::shared_ptr<LMPlaybackController> c = std::move(audio_);
  audio_.reset();
  if (c) {
    c->setDelegate(nullptr);
    c->stop();
  }
  SyncRemoveView(backgroundView_.lock());
  backgroundView_.reset();
  SyncRemoveView(view_.lock());
  view_.reset();
  if (c) c->dismiss();
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMAnnotation> a = l ? l->annotation() : nullptr;
  if (std::shared_ptr<LMAnnotationView> v = a ? LMAnnotationView::viewOf(a) : nullptr) v->playSelectBoxClear();
  plat::NotificationCenter::defaultCenter().post(lmnote::kDismissedPlayer, std::static_pointer_cast<void>(self));
  return true;
}

//----- queries

std::optional<bool> LMAudioPlayer::isPlaying() const { return audio_ && audio_->isPlaying(); }
std::optional<bool> LMAudioPlayer::isPause() const { return audio_ && audio_->isPause(); }
std::optional<double> LMAudioPlayer::duration() const { return audio_ ? audio_->duration().value_or(0) : 0.0; }
std::optional<double> LMAudioPlayer::currentTime() const { return audio_ ? audio_->currentTime().value_or(0) : 0.0; }

std::optional<bool> LMAudioPlayer::hasSectionTime() const {
  std::shared_ptr<LMLink> l = link();
  return l && l->endTime() > 0;
}

std::optional<double> LMAudioPlayer::startTime() const {
  std::shared_ptr<LMLink> l = link();
  return hasSectionTime().value_or(false) ? l->startTime() : 0.0;
}

std::optional<double> LMAudioPlayer::endTime() const {
  std::shared_ptr<LMLink> l = link();
  // l needs no check, as hasSectionTime is false without a link. The fade-out and the once-played
  // mark are measured against this: a section from 5 to 12 gives 12, no section gives the full
  // length.
  return hasSectionTime().value_or(false) ? l->endTime() : duration().value_or(0);
}

int LMAudioPlayer::repeatCount() const { return audio_ ? int(audio_->numberOfLoops().value_or(0)) : 0; }

std::shared_ptr<UIView> LMAudioPlayer::getPlayView() { return audio_ ? audio_->view().value_or(nullptr) : nullptr; }

std::optional<bool> LMAudioPlayer::isPopup() const {
  return backgroundView_.lock() != nullptr || (audio_ && audio_->fullScreened());
}

//----- screens

bool LMAudioPlayer::loadScreen() {
  std::shared_ptr<LMPageConfig> c = config();
  std::shared_ptr<LMUserPlayControl> host = c ? c->userPlayControl() : nullptr;
  if (host && host->respondsToLoadScreen()) {
    host->loadScreen(audio_);
    return true;
  }
  lmplayerhost::addScreenByMode(
      link(), [this] { addFloatView(); }, [this] { addFullView(); }, [this] { addView(); },
      [this] { addHiddenView(); });
  return true;
}

void LMAudioPlayer::addFullView() {
  std::shared_ptr<UIView> v = audio_ ? audio_->view().value_or(nullptr) : nullptr;
  if (!audio_ || (v && v->superview()) || audio_->fullScreened()) return;
  audio_->presentFull();
  lmplayerhost::postPopuped(shared_from_this());
}

void LMAudioPlayer::addFloatView() {
  std::shared_ptr<UIView> v = audio_ ? audio_->view().value_or(nullptr) : nullptr;
  if (!v || v->superview()) return;
  std::shared_ptr<plat::View> root = lmplayerhost::rootViewOf(rootPlayer());
  if (!root) return;
  std::shared_ptr<LMLink> l = link();
  plat::ImageRef art;
  if (std::optional<std::string> url = l ? l->absoluteURL() : std::nullopt) art = clipArtwork(*url);
  v->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  const plat::Rect content =
      lmplayerhost::fitInArea(lmplayerhost::floatArea(root->bounds()), art ? art->size() : plat::Size{});
  backgroundView_ = lmplayerhost::addFloatScreen(*root, content, v, plat::Color::white(), popupResizing, config(),
                                                 shared_from_this());
  if (art) {
    // The cover fills the popup behind the bar.
    std::shared_ptr<UIView> cover = UIView::create(v->bounds());
    cover->setAutoresizingMask(popupResizing);
    cover->layer()->setContents(art);
    v->addSubview(cover, plat::View::Position::Below, nullptr);
  }
  lmplayerhost::applyScreenColor(*v, l);
  audio_->setShowsPlaybackControls(l && l->hasRenditionController());
  lmplayerhost::postPopuped(shared_from_this());
}

void LMAudioPlayer::addView() {
  std::shared_ptr<LMLink> l = link();
  if (!audio_ || !l || !l->hasRenditionController()) return;
  std::shared_ptr<UIView> v = audio_->view().value_or(nullptr);
  if (!v) return;
  std::shared_ptr<UIView> annotationView = superview();
  plat::View *parent = v->superview();
  // A bar left in the view of another annotation is taken out first; one that still has a parent
  // after that is in place already and stays.
  if (parent && dynamic_cast<LMAnnotationView *>(parent) && parent != annotationView.get()) v->removeFromSuperview();
  if (v->superview()) return;
  std::shared_ptr<LMPageConfig> c = config();
  if (c && c->showFixedFloatControllerForEmbedMediaView()) {
    audio_->setShowsPlaybackControls(l->hasRenditionController());
    return;
  }
  std::shared_ptr<plat::View> pageView = lmplayerhost::heldView(annotationView ? annotationView->superview() : nullptr);
  if (!annotationView || !pageView) return;
  std::shared_ptr<LMAnnotation> a = l->annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr;
  const double z = d && d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  const plat::Rect screen = plat::Screen::main().frame();
  const double s = std::min(screen.width(), screen.height());
  if (!page || !(s > 0)) return;
  // 44 screen units in page units, for a page as wide as the short side of the screen: page width
  // 600 and short side 1200 give 22, so the strip is 88 by 22 under the annotation.
  const double h = 44 * page->getBounds().width() / s;
  const plat::Rect af = annotationView->frame();
  std::shared_ptr<UIView> strip = UIView::create({af.minX(), af.maxY(), 4 * h, h});
  strip->setBackgroundColor(plat::Color::white().withAlpha(0.5));
  pageView->addSubview(strip);
  const plat::Rect sb = strip->bounds();
  // The bar is laid out z times as large and scaled back about its centre: with z 2, an 88 by 22
  // strip gives a frame of 176 by 44 at -44, -11, which then covers the strip exactly.
  const double w = sb.width() * z, hh = sb.height() * z;
  v->setFrame({sb.minX() + (sb.width() - w) / 2, sb.minY() + (sb.height() - hh) / 2, w, hh});
  v->setTransform(plat::AffineTransform::scaling(1 / z, 1 / z));
  backgroundView_ = strip;
  audio_->setShowsPlaybackControls(l->hasRenditionController());
  strip->addSubview(v);
}
