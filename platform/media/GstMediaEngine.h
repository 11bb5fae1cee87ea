// The media engine on GStreamer. A player is a playbin with scaletempo as its
// audio filter (a rate keeps the pitch), bytes fed through appsrc, and frames
// taken from an appsink in BGRx; seeks are accurate, bus messages go to the
// main queue through a sync handler and are dropped once the player is gone.
// Assets are read by GstDiscoverer; a frame at a time comes from a paused
// pipeline after an accurate seek. Bytes are typefound first: a type hint
// narrows what they may be, and a container the hint does not allow, or
// none at all, is an error before any pipeline runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaEngine.h"

namespace plat {

struct GstMediaOptions {
  // Sinks keep to the clock; off, media plays as fast as it decodes
  // (tests and benchmarks).
  bool realTime = true;
  // Not null: the audio goes here instead of the speakers, as mono 16-bit
  // samples at GstMediaEngine::tapRate, called on a streaming thread.
  std::function<void(const std::int16_t *samples, std::size_t count)> audioTap;
};

class GstMediaEngine : public MediaEngine {
public:
  // Tags above this size are dropped (logged), so a hostile tag cannot hold memory.
  static constexpr std::size_t maxTagBytes = std::size_t(4) << 20;
  // Longest wait for a pipeline to preroll or seek, or for the discoverer.
  static constexpr double waitSeconds = 20;
  // The audio tap's sample rate.
  static constexpr int tapRate = 44100;

  using Options = GstMediaOptions;

  // Null when GStreamer cannot start.
  static std::shared_ptr<GstMediaEngine> create(Options options);
  static std::shared_ptr<GstMediaEngine> create() { return create(Options()); }
  explicit GstMediaEngine(Options options) : opts(std::move(options)) {}

  // The elements the engine and its decoders need.
  static const std::vector<std::string> &requiredElements();
  // Those of them this installation lacks.
  static std::vector<std::string> missingElements();
  // The container the bytes are, as a media type ("audio/x-wav"), after the
  // hint narrowed it; empty with a message when none fits.
  static std::string typefind(const std::string &bytes, const std::string &typeHint, std::string &error);

  std::unique_ptr<PlayerBackend> makePlayer(const MediaSource &source, PlayerEvents events) override;
  bool readAsset(const MediaSource &source, MediaAssetInfo &info, std::string &error) override;
  ImageRef frameAt(const MediaSource &source, double seconds, std::string &error) override;

  const Options &options() const { return opts; }

private:
  Options opts;
};

} // namespace plat
