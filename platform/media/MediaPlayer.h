// A player of one source (a file URL, or bytes with a type hint) on the
// current MediaEngine: play, pause, rate (the pitch stays), seek, volume and
// loops. Each pass that reaches the end with loops left starts again from 0
// and calls onLoop; the last pass calls onEnd. A failure calls onError once,
// stops the player, and nothing else is called after it (no onEnd). Every
// callback runs on the main thread, from the main queue; nothing is called
// after the player is gone. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaEngine.h"

namespace plat {

class VideoOutput;

class MediaPlayer : public std::enable_shared_from_this<MediaPlayer> {
public:
  // Loops without end.
  static constexpr int loopForever = -1;

  // Null when no engine is there to play it (the reason logged).
  static std::shared_ptr<MediaPlayer> create(MediaSource source);
  ~MediaPlayer();
  MediaPlayer(const MediaPlayer &) = delete;
  MediaPlayer &operator=(const MediaPlayer &) = delete;

  void play();
  void pause();
  bool isPlaying() const { return playing; }
  // Above 0; other values are ignored.
  double rate() const { return playRate; }
  void setRate(double rate);
  // Position in seconds; setting it seeks, clamped to [0, duration].
  double currentTime() const;
  void setCurrentTime(double seconds);
  // 0 until the engine knows it; onDurationChange tells of a later one.
  double duration() const { return length; }
  bool isReady() const { return ready; }
  bool hasFailed() const { return failed; }
  // 0 to 1.
  double volume() const { return level; }
  void setVolume(double volume);
  // Passes after the first: 0 plays once, n plays n + 1 times, loopForever.
  int numberOfLoops() const { return loops; }
  void setNumberOfLoops(int n) { loops = n < loopForever ? 0 : n; }

  // The frame shown now (null before the first), for a view that comes
  // later: a paused player sends no other.
  ImageRef latestFrame() const { return shownFrame; }

  // Frames go to the outputs added (held weakly).
  void addOutput(const std::shared_ptr<VideoOutput> &output);
  void removeOutput(const VideoOutput *output);

  std::function<void()> onReady;
  // The duration changed after onReady (learned while playing).
  std::function<void()> onDurationChange;
  std::function<void()> onLoop;
  std::function<void()> onEnd;
  std::function<void(const std::string &message)> onError;

  explicit MediaPlayer(MediaSource source); // use create

private:
  void start(MediaEngine &engine);
  void passEnded();
  void fail(const std::string &message);
  void deliver(ImageRef frame, double time);

  MediaSource source;
  std::unique_ptr<PlayerBackend> backend;
  std::vector<std::weak_ptr<VideoOutput>> outputs;
  ImageRef shownFrame;
  double playRate = 1;
  double level = 1;
  double length = 0;
  int loops = 0;
  int loopsDone = 0;
  bool playing = false;
  bool ready = false;
  bool failed = false;
  bool atEnd = false; // the last pass ended: play starts again from 0
};

} // namespace plat
