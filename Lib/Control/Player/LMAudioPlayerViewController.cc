/*
 * Plays one audio clip on the platform media player and drives a control bar for it. load() builds
 * the media player from the bytes or the path and hooks its end and error callbacks, which both
 * lead to the delegate. play(), resume() and pause() move the player and the paused position kept
 * beside it, while a repeating timer refreshes the bar or looks for the section's end. For full
 * screen, either this view is laid over the host's root view, or a second controller sharing the
 * same media player is; dismissing takes down both.
 */
#include "Lib/Control/Player/LMAudioPlayerViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

#include "Lib/Control/Player/LMPlayerHost.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayback.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMView.h"
#include "Lib/View/Player/LMPlaybackView.h"
#include "Lib/View/Player/LMQuitButton.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"
#include "platform/graphics/Screen.h"
#include "platform/media/MediaPlayer.h"

namespace {

constexpr double refreshInterval = 0.1;
constexpr unsigned presentedResizing = 63;

// Full-screen copies live while they are shown (a presented controller).
std::set<std::shared_ptr<LMAudioPlayerViewController>> &presentedCopies() {
  // This set holds the strong reference to a full-screen copy, since the controller that made it
  // keeps a weak one. dismissViewControllerAnimated() erases the entry; without that the copy
  // would live on.
  static std::set<std::shared_ptr<LMAudioPlayerViewController>> copies;
  return copies;
}

} // namespace

std::shared_ptr<LMAudioPlayerViewController> LMAudioPlayerViewController::initWithPath(const std::string &path) {
  auto c = std::make_shared<LMAudioPlayerViewController>();
  // The path is just stored here; nothing is opened until load(), so a missing file shows up there
  // and not at creation.
  c->path_ = path;
  return c;
}

std::shared_ptr<LMAudioPlayerViewController> LMAudioPlayerViewController::initWithData(const std::string &bytes,
                                                                                       const std::string &path) {
  auto c = std::make_shared<LMAudioPlayerViewController>();
  // The path is kept beside the bytes because its extension gives the type hint for them.
  c->path_ = path;
  c->data_ = bytes;
  return c;
}

LMAudioPlayerViewController::LMAudioPlayerViewController() : view_(UIView::create()) {}

LMAudioPlayerViewController::~LMAudioPlayerViewController() {
  if (tickTimer) tickTimer->invalidate();
  // A full-screen copy shares its media player with the controller that made it, and the callbacks
  // belong to that controller. Clearing them from the copy would cut off the report of the clip's
  // end.
  if (player && !fullScreened()) {
    player->onEnd = nullptr;
    player->onError = nullptr;
  }
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls())
    SyncRemoveView(lmplayerhost::heldView(lmplayerhost::barView(bar)));
}

std::string LMAudioPlayerViewController::typeHintForPath(const std::string &path) {
  // extension() returns the dot as well, so it is cut off before the lookup: "Song.MP3" gives
  // ".MP3", then "MP3", then "mp3", and the hint is "audio/mpeg". The unsigned char parameter
  // matters because tolower() is undefined for negative values.
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  static const std::pair<const char *, const char *> hints[] = {
      {"mp3", "audio/mpeg"},    {"mov", "video/quicktime"}, {"qt", "video/quicktime"}, {"mp4", "video/mp4"},
      {"m4a", "audio/x-m4a"},   {"caf", "audio/x-caf"},     {"wav", "audio/x-wav"},    {"wave", "audio/x-wav"},
      {"bwf", "audio/x-wav"},   {"aif", "audio/x-aiff"},    {"aiff", "audio/x-aiff"},  {"aifc", "audio/x-aiff"},
      {"cdda", "audio/x-aiff"}, {"amr", "audio/AMR"},       {"au", "audio/x-au"},      {"snd", "audio/x-au"},
      {"ac3", "audio/x-ac3"},   {"eac3", "audio/x-eac3"},
  };
  for (const auto &[e, hint] : hints)
    if (ext == e) return hint;
  return {};
}

//----- loading

void LMAudioPlayerViewController::loadFailed(const std::string &message) {
  plat::log::printf(plat::LogLevel::Error, "loadData error = %s", message.c_str());
  // Once set, the flag is not cleared in this class, so after the player is gone load() refuses at
  // once.
  failed_ = true;
}

bool LMAudioPlayerViewController::load() {
  // Tested before failed_, so repeated calls keep the player that exists and do not build a second
  // one.
  if (player) return true;
  if (failed_) return false; // a clip that failed once is not retried
  plat::MediaSource source;
  if (data_) {
    source = plat::MediaSource::fromBytes(*data_, typeHintForPath(path_));
  } else {
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as no regular
    // file, and so does a directory.
    if (path_.empty() || !std::filesystem::is_regular_file(path_, ec)) {
      loadFailed("The file \"" + path_ + "\" couldn't be opened because there is no such file.");
      return false;
    }
    source = plat::MediaSource::fromURL(path_);
  }
  std::shared_ptr<plat::MediaPlayer> p = plat::MediaPlayer::create(std::move(source));
  if (!p) {
    data_.reset();
    loadFailed("no media engine can play the clip");
    return false;
  }
  // The bytes are given up once the engine has been created, so hasData() turns false from here
  // on, as it does when creation fails.
  data_.reset();
  // The callbacks are stored in the player and the player in this controller, so a strong capture
  // would make a cycle that keeps both alive.
  std::weak_ptr<LMAudioPlayerViewController> weak = weak_from_this();
  p->onEnd = [weak] {
    if (auto me = weak.lock()) me->audioPlayerDidFinishPlaying();
  };
  p->onError = [weak](const std::string &message) {
    auto me = weak.lock();
    if (!me) return;
    // A playback error is treated as an end: the failure is noted first, ticking stops, and the
    // delegate then hears the same call as for a normal finish, so it is not left waiting.
    me->loadFailed(message);
    me->removeTimeObserver();
    me->audioPlayerDidFinishPlaying();
  };
  setPlayer(std::move(p));
  return true;
}

void LMAudioPlayerViewController::setPlayer(std::shared_ptr<plat::MediaPlayer> p) {
  player = std::move(p);
  // Both users of this method, load() and the full-screen copy, thus begin ticking as soon as they
  // have a player.
  if (player) addTimeObjserver();
}

std::optional<bool> LMAudioPlayerViewController::prepareToPlay() {
  plat::log::printf(plat::LogLevel::Info, "prepareToPlay = %p", static_cast<void *>(this));
  // Nothing is loaded here; the answer just tells whether load() has already produced a player.
  return player != nullptr;
}

void LMAudioPlayerViewController::audioPlayerDidFinishPlaying() {
  plat::log::printf(plat::LogLevel::Info, "audioPlayerDidFinishPlaying = %p", static_cast<void *>(this));
  if (std::shared_ptr<LMPlaybackControllerDelegate> d = delegate()) d->mediaDidFinishPlaying(*this);
}

//----- transport

void LMAudioPlayerViewController::play() {
  // Playing begins from the start of the section, or from 0 without one, even if the clip was
  // paused part-way; resume() is the way to continue from the paused position.
  std::shared_ptr<LMPlayback> object = this->object();
  double start = 0;
  if (object && object->hasSectionTime().value_or(false)) {
    start = object->startTime().value_or(0);
    addTimeObjserver();
  }
  if (player || load()) {
    // The position and the remembered rate are set before play(), so no sound comes from the wrong
    // place. With a section from 12 to 20 seconds, start is 12.
    player->setCurrentTime(start);
    player->setRate(rate_);
    player->play();
    paused_ = false;
    addTimeObjserver();
    if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) {
      bar->show();
      bar->updateState();
    }
    return;
  }
  // With no playable clip the link's playback is finished right away, so its owner is not left
  // with a clip that never ends.
  if (object) object->finish();
}

void LMAudioPlayerViewController::resume() {
  if (!player) return;
  // Read before paused_ is cleared below, because it decides whether the saved position is
  // restored. A seek made during the pause has updated currentTime_ and is therefore honoured.
  const bool wasPaused = isPause();
  player->setRate(rate_);
  player->play();
  if (wasPaused) player->setCurrentTime(currentTime_);
  paused_ = false;
  addTimeObjserver();
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) {
    bar->show();
    bar->updateState();
  }
}

void LMAudioPlayerViewController::pause() {
  if (!player) return;
  player->pause();
  // The position is read after the player has been halted, and currentTime() returns this saved
  // value for as long as the pause lasts.
  currentTime_ = player->currentTime();
  paused_ = true;
  // A paused clip has nothing to refresh: no tick until it plays again.
  removeTimeObserver();
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) bar->updateState();
}

void LMAudioPlayerViewController::stop() {
  removeTimeObserver();
  if (player) {
    // The callbacks are removed before the reference is dropped, since a full-screen copy may
    // still hold the same player; no end is reported after a stop. A later play() has to go
    // through load() again.
    player->pause();
    player->onEnd = nullptr;
    player->onError = nullptr;
  }
  player.reset();
  paused_ = false;
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls())
    SyncRemoveView(lmplayerhost::heldView(lmplayerhost::barView(bar)));
  SyncRemoveView(view_);
}

void LMAudioPlayerViewController::rate(double r) {
  // Remembered even without a player, because play() and resume() apply it again.
  rate_ = r;
  if (player) player->setRate(r);
}

bool LMAudioPlayerViewController::isPlaying() const { return player && player->isPlaying(); }
bool LMAudioPlayerViewController::isPause() const { return player && paused_; }

std::optional<double> LMAudioPlayerViewController::duration() const { return player ? player->duration() : 0.0; }

std::optional<double> LMAudioPlayerViewController::currentTime() const {
  if (isPause()) return currentTime_;
  return player ? player->currentTime() : 0.0;
}

bool LMAudioPlayerViewController::setCurrentTime(double seconds) {
  if (!player) return true;
  player->setCurrentTime(seconds);
  // Read back from the player so that the saved position is the one it took, which may differ from
  // the one asked for.
  currentTime_ = player->currentTime();
  return true;
}

std::optional<std::int64_t> LMAudioPlayerViewController::numberOfLoops() const {
  return player ? std::int64_t(player->numberOfLoops()) : 0;
}

bool LMAudioPlayerViewController::setNumberOfLoops(std::int64_t loops) {
  // The clamp keeps the narrowing to int from overflowing: 3000000000 becomes 2147483647, and -5
  // becomes -1.
  if (player) player->setNumberOfLoops(int(std::clamp<std::int64_t>(loops, -1, 2147483647)));
  return true;
}

std::optional<float> LMAudioPlayerViewController::volume() const { return player ? float(player->volume()) : 0.0f; }

bool LMAudioPlayerViewController::setVolume(float v) {
  // Values outside 0 to 1 are pulled to the nearest end, so 1.2 is set as 1.0.
  if (player) player->setVolume(std::clamp(double(v), 0.0, 1.0));
  return true;
}

//----- the tick

void LMAudioPlayerViewController::addTimeObjserver() {
  // One timer at most: a second call while ticking does nothing, which lets loading, playing,
  // resuming and showing the bar all call this freely.
  if (!player || tickTimer) return;
  std::weak_ptr<LMAudioPlayerViewController> weak = weak_from_this();
  tickTimer = plat::Timer::scheduled(refreshInterval, true, [weak](plat::Timer &) {
    if (auto me = weak.lock()) me->updateState();
  });
  setObserver(tickTimer);
}

void LMAudioPlayerViewController::removeTimeObserver() {
  if (tickTimer) tickTimer->invalidate();
  tickTimer.reset();
  setObserver(nullptr);
}

void LMAudioPlayerViewController::updateState() {
  // With a bar attached the tick goes to the bar alone; the section's end is tested here just when
  // there is none.
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) bar->updateState();
  else checkFinish();
}

void LMAudioPlayerViewController::checkFinish() {
  std::shared_ptr<LMPlayback> object = this->object();
  // A missing end time counts as infinity, so such a clip is not cut short. With an end at 12.0, a
  // tick that reads 12.0 goes on and one that reads 12.04 finishes, so the cut can come about one
  // tick late.
  if (object && currentTime().value_or(0) > object->endTime().value_or(INFINITY)) object->finish();
}

//----- the control bar

std::optional<bool> LMAudioPlayerViewController::showsPlaybackControls() const {
  return controlls() ? false : showsPlaybackControls_;
}

bool LMAudioPlayerViewController::setShowsPlaybackControls(bool show) {
  // Hiding removes the bar and forgets it. Showing either uses one bar shared by the whole root
  // view (fixed float), or a bar inside this controller's own view, shaped by the link's screen
  // mode. An existing bar is reused in both cases.
  showsPlaybackControls_ = show;
  std::shared_ptr<LMBasePlaybackView> existing = controlls();
  if (!show) {
    if (existing) lmplayerhost::barView(existing)->removeFromSuperview();
    setControlls(nullptr);
    return true;
  }
  std::shared_ptr<LMPlayback> object = this->object();
  std::shared_ptr<LMPlaybackController> self = shared_from_this();
  std::shared_ptr<LMBasePlaybackView> bar = existing;
  if (showFixedFloatController()) {
    if (bar) {
      lmplayerhost::barView(bar)->setHidden(false);
    } else {
      std::shared_ptr<lumPDFPlayer> root = object ? object->rootPlayer() : nullptr;
      std::shared_ptr<plat::View> rootView = lmplayerhost::rootViewOf(root);
      // The controller registered last with this root may still have a bar on screen. That bar is
      // pointed at the new playback, so two bars do not pile up in the same place.
      std::shared_ptr<LMPlaybackController> owner = lmplayerhost::popupedPlaybackController(root);
      std::shared_ptr<LMBasePlaybackView> shared = owner ? owner->controlls() : nullptr;
      if (shared) {
        shared->setPlayBack(object);
        bar = shared;
      } else if (rootView) {
        const plat::Rect b = rootView->bounds();
        // A strip 66 high along the bottom: in a root view 800 high it begins at 734.
        const plat::Rect r{b.minX(), b.height() - 66, b.width(), 66};
        std::shared_ptr<LMPlaybackView> made = LMPlaybackView::create(r);
        made->setPlayBack(object);
        made->createSubview(r);
        rootView->addSubview(made);
        bar = made;
      }
      setControlls(bar);
      // Registered so that the next controller in this root finds the shared bar.
      lmplayerhost::setPopupedPlaybackController(root, self);
    }
  } else {
    std::shared_ptr<LMLink> link = object ? object->link() : nullptr;
    // Without a link the mode is 3, which takes the branch for a bar laid inside the view. Modes 0
    // and 1 get the bottom strip.
    const int mode = link ? link->screenMode() : 3;
    const bool popup = mode == 0 || mode == 1;
    plat::Rect r = view_->bounds();
    if (!popup) {
      const plat::AffineTransform t = view_->transform();
      // The bar is laid out upright and turned later by the view's own transform, so its size is
      // first taken back through the inverse. For a quarter turn, bounds of 300 by 100 give a bar
      // of 100 by 300.
      r = t.inverted().applyToRect(r);
      std::shared_ptr<LMAnnotation> a = link ? link->annotation() : nullptr;
      std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
      std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr;
      const plat::Rect screen = plat::Screen::main().frame();
      const double s = std::min(screen.width(), screen.height());
      const double z = doc ? doc->sourceZoom() : 1.0;
      if (page && s > 0) {
        // The height limit grows with the page width and the square of the zoom, and doubles in
        // full screen. A page 600 wide on a screen whose short side is 400, at zoom 1, gives 600 *
        // 44 / 400 = 66, or 132 in full screen. The test of s avoids dividing by zero.
        const double limit = page->getBounds().width() * (fullScreened() ? 88 : 44) / s * z * z;
        r.size.height = std::min(r.height(), limit);
      }
    }
    if (bar) {
      if (!popup) lmplayerhost::barView(bar)->setFrame(r);
      lmplayerhost::barView(bar)->setHidden(false);
    } else {
      std::shared_ptr<LMPlaybackView> made = LMPlaybackView::create(r);
      made->setFullScreened(fullScreened());
      made->setPlayBack(object);
      made->setContainView(std::dynamic_pointer_cast<UIView>(lmplayerhost::heldView(view_->superview())));
      setControlls(made);
      if (popup) {
        const plat::Rect b = made->bounds();
        const plat::Rect strip{b.minX(), b.height() - 66, b.width(), 66};
        made->setFrame(strip);
        made->createSubview(strip);
      } else {
        made->createSubview(r);
        const plat::Rect b = made->bounds();
        const plat::Rect tb = view_->transform().applyToRect(b);
        // A transform turns a view about its centre, so the frame is shifted until the turned bar
        // rests on the view's bottom edge. A bar of 100 by 40 under a quarter turn covers 40 by
        // 100; in a view 300 high its frame starts at (-30, 230), and once turned it spans 0 to 40
        // across and 200 to 300 down. The frame must be set before the transform.
        made->setFrame({b.minX() - (b.width() - tb.width()) / 2,
                        (view_->bounds().height() - tb.height()) - (b.height() - tb.height()) / 2, b.width(),
                        b.height()});
        made->setTransform(view_->transform());
      }
      view_->addSubview(made);
      if (!popup) made->gestureInit(view_);
      bar = made;
    }
  }
  // A bar shown while paused needs the tick again, as pause() took it away. Without a player this
  // does nothing.
  addTimeObjserver();
  if (bar) bar->hideAfter();
  return true;
}

void LMAudioPlayerViewController::showToolbar(bool show) {
  if (std::shared_ptr<LMBasePlaybackView> bar = controlls()) lmplayerhost::barView(bar)->setHidden(!show);
}

bool LMAudioPlayerViewController::isShowToolbar() const {
  std::shared_ptr<LMBasePlaybackView> bar = controlls();
  return bar && !lmplayerhost::barView(bar)->isHidden();
}

//----- presentation

// Over the whole host view with a close button that stops.
void LMAudioPlayerViewController::present(const std::shared_ptr<LMAudioPlayerViewController> &shown) {
  std::shared_ptr<LMPlayback> object = this->object();
  std::shared_ptr<plat::View> rootView = lmplayerhost::rootViewOf(object ? object->rootPlayer() : nullptr);
  // With no root view nothing is shown and presented_ stays false, so a later dismissal has no
  // view to remove.
  if (!rootView) return;
  std::shared_ptr<UIView> v = shown->view_;
  v->setFrame(rootView->bounds());
  v->setAutoresizingMask(presentedResizing);
  v->setBackgroundColor(plat::Color::black());
  rootView->addSubview(v);
  const plat::Rect f = v->frame();
  v->addSubview(LMQuitButton::quitStopButtonWithFrame({f.maxX() - 33, f.maxY() - 77, 44, 44}, object));
  // The flag is set on the controller whose view was added, which is the copy when fullScreen()
  // calls and this one when presentFull() calls.
  shown->presented_ = true;
}

bool LMAudioPlayerViewController::presentFull() {
  // Unlike fullScreen(), this moves the controller's own view over the host and makes no copy.
  setFullScreened(true);
  present(shared_from_this());
  return true;
}

void LMAudioPlayerViewController::fullScreen() {
  auto copy = std::make_shared<LMAudioPlayerViewController>();
  copy->setFullScreened(true);
  copy->setObject(object());
  // The copy drives the same media player, so sound goes on without a break, but it has its own
  // tick and bar. The player's callbacks still lead to the original controller.
  copy->setPlayer(player);
  present(copy);
  presentedCopies().insert(copy);
  fullScreenCtrl_ = copy;
  if (std::shared_ptr<LMPlayer> h = handler())
    plat::NotificationCenter::defaultCenter().post(lmnote::kPopupedPlayer, std::static_pointer_cast<void>(h));
}

void LMAudioPlayerViewController::dismissViewControllerAnimated() {
  // The copy goes first. It has no copy of its own, so the recursion ends after one step.
  if (std::shared_ptr<LMAudioPlayerViewController> copy = fullScreenCtrl_.lock()) {
    copy->dismissViewControllerAnimated();
  }
  // The flag makes a repeated dismissal harmless: the view is removed once.
  if (presented_) {
    presented_ = false;
    SyncRemoveView(view_);
  }
  // For a copy this may drop the last lasting reference, so it comes at the end; the callers hold
  // a reference of their own during the call.
  presentedCopies().erase(shared_from_this());
}

void LMAudioPlayerViewController::dismiss() {
  // The weak reference covers a call from another thread, where the controller may be gone before
  // the main loop gets to it.
  std::weak_ptr<LMAudioPlayerViewController> weak = weak_from_this();
  auto run = [weak] {
    if (auto me = weak.lock()) me->dismissViewControllerAnimated();
  };
  if (plat::MainLoop::main().isMainThread()) run();
  else plat::MainLoop::main().post(run);
}

void LMAudioPlayerViewController::dismissFullScreen() {
  if (fullScreened()) dismiss();
  // Taken before the link to it is cleared, so it can still be dismissed. If dismiss() above has
  // already closed it, the second call finds presented_ false and changes nothing on screen.
  std::shared_ptr<LMAudioPlayerViewController> copy = fullScreenCtrl_.lock();
  fullScreenCtrl_.reset();
  if (copy) copy->dismiss();
}
