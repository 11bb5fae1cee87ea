// What a media source holds, read once on the current engine (GstDiscoverer
// on GStreamer): duration, streams and tags, each tag in its container's key
// space (ID3 for MP3, iTunes for MP4 and QuickTime, common otherwise), and
// frames at a time by accurate seek. Readable from any thread once made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaEngine.h"

namespace plat {

class MediaAsset {
public:
  // Null with a message when the source cannot be read.
  static std::shared_ptr<MediaAsset> load(MediaSource source, std::string *error = nullptr);

  const MediaSource &source() const { return src; }
  double duration() const { return content.duration; }
  const std::vector<MediaStreamInfo> &streams() const { return content.streams; }
  bool hasVideo() const;
  bool hasAudio() const;
  const std::vector<MediaTag> &tags() const { return content.tags; }
  // The tags that answer to a common key, in order.
  std::vector<MediaTag> commonMetadata() const;
  // The tags of a common key (keySpace empty: any key space), or of a key
  // in a key space.
  std::vector<MediaTag> tagsWithCommonKey(const std::string &commonKey, const std::string &keySpace = {}) const;
  std::vector<MediaTag> tagsWithKey(const std::string &key, const std::string &keySpace) const;

  // The frame shown at the time, clamped into the media; null with a message
  // when there is none.
  ImageRef frameAt(double seconds, std::string *error = nullptr) const;

  MediaAsset(MediaSource source, MediaAssetInfo info) : src(std::move(source)), content(std::move(info)) {}

private:
  MediaSource src;
  MediaAssetInfo content;
};

} // namespace plat
