/*
 * Reads a source's description once through the current engine, then answers from the stored copy:
 * the stream checks and tag filters scan it without calling the engine again. A frame request does
 * go back to the engine, which it looks up anew, so an engine installed since the load is the one
 * that serves it.
 */
#include "platform/media/MediaAsset.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"

namespace plat {

std::shared_ptr<MediaAsset> MediaAsset::load(MediaSource source, std::string *error) {
  std::string message;
  auto engine = MediaEngine::current();
  MediaAssetInfo info;
  if (!engine) {
    message = "no media engine";
  } else if (engine->readAsset(source, info, message)) {
    return std::make_shared<MediaAsset>(std::move(source), std::move(info));
  }
  // A missing engine and a failed read both end here; the log gets the reason even when the caller
  // passes no error pointer.
  log::warning("MediaAsset: " + message);
  if (error) *error = message;
  return nullptr;
}

bool MediaAsset::hasVideo() const {
  return std::any_of(content.streams.begin(), content.streams.end(),
                     [](const MediaStreamInfo &s) { return s.kind == MediaStreamInfo::Kind::Video; });
}

bool MediaAsset::hasAudio() const {
  return std::any_of(content.streams.begin(), content.streams.end(),
                     [](const MediaStreamInfo &s) { return s.kind == MediaStreamInfo::Kind::Audio; });
}

std::vector<MediaTag> MediaAsset::commonMetadata() const {
  std::vector<MediaTag> out;
  for (const auto &t : content.tags)
    if (!t.commonKey.empty()) out.push_back(t);
  return out;
}

// An empty commonKey selects the tags that have no common key.
std::vector<MediaTag> MediaAsset::tagsWithCommonKey(const std::string &commonKey, const std::string &keySpace) const {
  std::vector<MediaTag> out;
  for (const auto &t : content.tags)
    if (t.commonKey == commonKey && (keySpace.empty() || t.keySpace == keySpace)) out.push_back(t);
  return out;
}

// Here an empty keySpace is compared like any other, not taken as a wildcard.
std::vector<MediaTag> MediaAsset::tagsWithKey(const std::string &key, const std::string &keySpace) const {
  std::vector<MediaTag> out;
  for (const auto &t : content.tags)
    if (t.key == key && t.keySpace == keySpace) out.push_back(t);
  return out;
}

ImageRef MediaAsset::frameAt(double seconds, std::string *error) const {
  std::string message;
  ImageRef frame;
  auto engine = MediaEngine::current();
  if (!engine) {
    message = "no media engine";
  } else if (!hasVideo()) {
    message = "the media has no video";
  } else {
    // NaN and infinities become 0; with a duration of 10, -2 gives 0 and 12 gives 10.
    double t = std::isfinite(seconds) ? std::clamp(seconds, 0.0, content.duration) : 0;
    frame = engine->frameAt(src, t, message);
  }
  // A message left beside a valid frame is dropped.
  if (!frame && error) *error = message.empty() ? "no frame" : message;
  return frame;
}

} // namespace plat
