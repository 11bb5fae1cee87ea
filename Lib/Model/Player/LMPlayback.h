// The transport protocol of every player: document, audio, subtitle audio,
// video, GIF, frame animation, HTML, option list and the audio auto player.
// Callers hold players by this protocol (and LMPlayer), never by class.
//
// Optional operations answer "not handled" by default: an operation without
// a result returns false when not handled (true when the player acted), one
// with a result returns nothing. Callers skip a player that does not handle
// an operation, as they would skip one that does not respond to it.
// Players run on the main thread.
#pragma once

#include <memory>
#include <optional>

#include "Porter/Shimkit/UIColor.h"

class LMLink;
class lumPDFPlayer;

// The play states a player reports to its link's decorator.
enum LMPlayState : long {
  LMPlayStateInitial = 0,
  LMPlayStateStopped = 1,
  LMPlayStatePlaying = 2,
  LMPlayStatePaused = 3,
  LMPlayStateFinished = 4,
};

class LMPlayback {
public:
  virtual ~LMPlayback() = default;

  // Start playing (media players: playWithTouchPoint at the zero point).
  virtual void play() = 0;

  // The link played (weak).
  virtual std::shared_ptr<LMLink> link() const { return link_.lock(); }
  virtual void setLink(const std::shared_ptr<LMLink> &link) { link_ = link; }
  // The controls show in the host view's fixed floating control bar.
  virtual bool showFixedFloatController() const { return showFixedFloatController_; }
  virtual void setShowFixedFloatController(bool show) { showFixedFloatController_ = show; }
  // Behind the player's floating popup; copied from the page configuration.
  virtual std::optional<UIColor> floatingPopupBackgroundColor() const { return floatingPopupBackgroundColor_; }
  virtual void setFloatingPopupBackgroundColor(std::optional<UIColor> color) {
    floatingPopupBackgroundColor_ = std::move(color);
  }
  // The façade of the document that owns the player (weak).
  virtual std::shared_ptr<lumPDFPlayer> rootPlayer() const { return rootPlayer_.lock(); }
  virtual void setRootPlayer(const std::shared_ptr<lumPDFPlayer> &player) { rootPlayer_ = player; }

  // Optional. pause: play state 3; stop: play state 1 and the screen removed;
  // resume: whether it could (play state 2).
  virtual bool pause() { return false; }
  virtual bool stop() { return false; }
  virtual std::optional<bool> resume() { return std::nullopt; }
  // Speed factor, 1.0 normal.
  virtual bool rate(double) { return false; }
  virtual std::optional<bool> isPlaying() const { return std::nullopt; }
  virtual std::optional<bool> isPause() const { return std::nullopt; }
  // Seconds.
  virtual std::optional<double> duration() const { return std::nullopt; }
  virtual std::optional<double> currentTime() const { return std::nullopt; }
  // The link plays a section of the media: start 0 and end the duration
  // without one.
  virtual std::optional<bool> hasSectionTime() const { return std::nullopt; }
  virtual std::optional<double> startTime() const { return std::nullopt; }
  virtual std::optional<double> endTime() const { return std::nullopt; }
  virtual bool seekTime(double) { return false; }
  virtual bool fullScreen() { return false; }
  // The media ended: the player's end-of-media handling.
  virtual bool finish() { return false; }
  // Media players: the same as stop.
  virtual bool close() { return false; }
  // Leave full screen and keep playing.
  virtual bool closeNoStop() { return false; }
  // Close, a full-screen copy included.
  virtual bool closeStop() { return false; }

private:
  std::weak_ptr<LMLink> link_;
  bool showFixedFloatController_ = false;
  std::optional<UIColor> floatingPopupBackgroundColor_;
  std::weak_ptr<lumPDFPlayer> rootPlayer_;
};
