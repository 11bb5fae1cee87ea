// What a media engine does for the player, the asset and the frame output:
// it plays a source (a file URL or bytes with a type hint) and reads an
// asset's duration, streams, tags and frames. Two engines: GstMediaEngine
// (GStreamer) on the real backing and FakeMediaEngine (scripted, on the
// virtual clock) on the headless one; MediaEngine::current() answers the one
// installed, else the backing's default. Engines hand every event to the
// main queue: PlayerEvents are only ever called on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace plat {

struct MediaSource {
  // A file URL or a path; empty when the source is bytes.
  std::string url;
  std::shared_ptr<const std::string> bytes;
  // A MIME type or file extension ("audio/x-wav", "mp3"): narrows what the
  // bytes are taken for; the content decides among what it allows.
  std::string typeHint;

  static MediaSource fromURL(std::string url) { return {std::move(url), nullptr, {}}; }
  static MediaSource fromBytes(std::string bytes, std::string typeHint = {}) {
    return {{}, std::make_shared<const std::string>(std::move(bytes)), std::move(typeHint)};
  }
  bool isBytes() const { return bytes != nullptr; }
};

struct MediaStreamInfo {
  enum class Kind { Audio, Video, Subtitle, Other };
  Kind kind = Kind::Other;
  std::string codec; // the caps' media type, "audio/mpeg", "video/x-h264" ...
  int width = 0, height = 0;
  double frameRate = 0;
  int sampleRate = 0, channels = 0;
};

// One tag in the key space of its container, with the common key it also
// answers to ("title", "artist", "albumName", "artwork") when it has one.
struct MediaTag {
  std::string keySpace;
  std::string key;
  std::string commonKey;
  std::string text;     // a text tag's value
  std::string data;     // artwork: the encoded image
  std::string mimeType; // of the artwork
};

struct MediaAssetInfo {
  double duration = 0;
  std::vector<MediaStreamInfo> streams;
  std::vector<MediaTag> tags;
};

// Called on the main thread only, and never after the backend is gone.
struct PlayerEvents {
  // Prerolled; the duration is 0 while the engine does not know it yet.
  std::function<void(double duration)> ready;
  // The engine learned the duration, or a better one, after ready.
  std::function<void(double duration)> durationChanged;
  std::function<void()> ended;
  std::function<void(const std::string &message)> failed;
  std::function<void(ImageRef frame, double time)> frame;
};

// One playing source. Times in seconds of the media.
class PlayerBackend {
public:
  virtual ~PlayerBackend() = default;
  virtual void play() = 0;
  virtual void pause() = 0;
  // A rate above 0; the pitch stays.
  virtual void setRate(double rate) = 0;
  // Clamped to [0, duration].
  virtual void seek(double seconds) = 0;
  virtual double position() const = 0;
  virtual void setVolume(double volume) = 0;
};

class MediaEngine {
public:
  virtual ~MediaEngine() = default;

  virtual std::unique_ptr<PlayerBackend> makePlayer(const MediaSource &source, PlayerEvents events) = 0;
  // Blocks until the asset is read; false with a message when it cannot be.
  virtual bool readAsset(const MediaSource &source, MediaAssetInfo &info, std::string &error) = 0;
  // The frame shown at the time (an accurate seek, not the nearest key frame).
  virtual ImageRef frameAt(const MediaSource &source, double seconds, std::string &error) = 0;

  // The installed engine, else the backing's default: on the real backing
  // GStreamer's, from the media module loaded then (null, logged, when the
  // module cannot be loaded or GStreamer cannot start).
  static std::shared_ptr<MediaEngine> current();
  // Null goes back to the default. Dropped by Platform::shutdown.
  static void install(std::shared_ptr<MediaEngine> engine);
};

} // namespace plat
