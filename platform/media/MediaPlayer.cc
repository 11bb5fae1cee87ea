/*
 * Turns backend events into player state and callbacks, and the player's calls into backend
 * commands. create finds the engine and start wires the events before making the backend; from
 * then on the flags decide which calls and events count. A failure is final: after one last pause
 * the backend gets no further commands, and late events are dropped.
 */
#include "platform/media/MediaPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/media/VideoOutput.h"

namespace plat {

std::shared_ptr<MediaPlayer> MediaPlayer::create(MediaSource source) {
  PLAT_ASSERT_MAIN();
  auto engine = MediaEngine::current();
  if (!engine) {
    log::error("MediaPlayer: no media engine");
    return nullptr;
  }
  auto player = std::make_shared<MediaPlayer>(std::move(source));
  player->start(*engine);
  return player;
}

MediaPlayer::MediaPlayer(MediaSource s) : source(std::move(s)) {}

MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::start(MediaEngine &engine) {
  // The backend calls only on the main queue, and its events die with it,
  // so a raw this outlives every call.
  PlayerEvents events;
  events.ready = [this](double d) {
    if (failed) return;
    // Both fields are set before onReady, so the callback can already read the duration.
    length = d;
    ready = true;
    if (onReady) onReady();
  };
  events.durationChanged = [this](double d) {
    // A report before ready is dropped, as ready brings its own duration; an unchanged value calls
    // nothing.
    if (failed || !ready || d == length) return;
    length = d;
    if (onDurationChange) onDurationChange();
  };
  events.ended = [this] { passEnded(); };
  events.failed = [this](const std::string &m) { fail(m); };
  events.frame = [this](ImageRef f, double t) { deliver(std::move(f), t); };
  backend = engine.makePlayer(source, std::move(events));
  // With no backend, the failed flag set here is what keeps the other methods from using the null
  // pointer.
  if (!backend) fail("the media engine cannot play this source");
}

void MediaPlayer::play() {
  PLAT_ASSERT_MAIN();
  if (failed || playing) return;
  // Playing again after the last pass rewinds and grants the full number of loops anew.
  if (atEnd) {
    atEnd = false;
    loopsDone = 0;
    backend->seek(0);
  }
  playing = true;
  backend->play();
}

void MediaPlayer::pause() {
  PLAT_ASSERT_MAIN();
  if (failed || !playing) return;
  playing = false;
  backend->pause();
}

void MediaPlayer::setRate(double rate) {
  PLAT_ASSERT_MAIN();
  // The negated test also refuses NaN, for which every comparison is false.
  if (!(rate > 0) || !std::isfinite(rate)) return;
  playRate = rate;
  if (!failed) backend->setRate(rate);
}

double MediaPlayer::currentTime() const {
  if (failed || !backend) return 0;
  return backend->position();
}

void MediaPlayer::setCurrentTime(double seconds) {
  PLAT_ASSERT_MAIN();
  if (failed || !std::isfinite(seconds)) return;
  // Without this the next play would rewind to 0 and lose the position sought.
  atEnd = false;
  // Only the lower bound is applied here; the backend clamps to the duration.
  backend->seek(std::max(0.0, seconds));
}

void MediaPlayer::setVolume(double volume) {
  if (!std::isfinite(volume)) return;
  level = std::clamp(volume, 0.0, 1.0);
  if (!failed) backend->setVolume(level);
}

void MediaPlayer::addOutput(const std::shared_ptr<VideoOutput> &output) {
  if (output) outputs.push_back(output);
}

void MediaPlayer::removeOutput(const VideoOutput *output) {
  // An output added twice has two entries and gets each frame twice; this drops both, along with
  // entries whose output is gone.
  std::erase_if(outputs, [&](const std::weak_ptr<VideoOutput> &o) {
    auto held = o.lock();
    return !held || held.get() == output;
  });
}

void MediaPlayer::passEnded() {
  if (failed) return;
  // With loops at 2, the ends that find loopsDone at 0 and 1 start another pass and the third
  // stops, so the source plays three times.
  if (playing && (loops == loopForever || loopsDone < loops)) {
    ++loopsDone;
    backend->seek(0);
    backend->play();
    if (onLoop) onLoop();
    return;
  }
  // The state is settled before onEnd, so a play called from it starts over from 0.
  playing = false;
  atEnd = true;
  backend->pause();
  if (onEnd) onEnd();
}

void MediaPlayer::fail(const std::string &message) {
  if (failed) return;
  failed = true;
  playing = false;
  if (backend) backend->pause();
  log::warning("MediaPlayer: " + message);
  if (onError) onError(message);
}

void MediaPlayer::deliver(ImageRef frame, double time) {
  if (failed || !frame) return;
  // Stored first, so an output's callback that asks for latestFrame gets this same frame.
  shownFrame = frame;
  auto live = outputs; // an onFrame may add or remove outputs
  for (const auto &o : live)
    if (auto out = o.lock()) out->frameArrived(frame, time);
  std::erase_if(outputs, [](const std::weak_ptr<VideoOutput> &o) { return o.expired(); });
}

} // namespace plat
