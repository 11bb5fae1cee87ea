// The headless media engine: media is scripted (duration, frames, tags,
// streams, a failure) per URL or per bytes, and a player's position follows
// the virtual clock: position = where it started + elapsed × rate, ending
// exactly at (duration − start) ÷ rate after it started, one end per pass.
// A source with no script fails with "unknown media". Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/MediaEngine.h"

namespace plat {

class FakeMediaEngine : public MediaEngine {
public:
  struct Script {
    double duration = 0;
    // Above 0: the engine learns the duration that many seconds after the
    // player is made (ready with 0 before), as with a stream that does not
    // state it.
    double durationKnownAfter = 0;
    // Each frame shows from its time until the next one's.
    std::vector<std::pair<double, ImageRef>> frames;
    std::vector<MediaStreamInfo> streams;
    std::vector<MediaTag> tags;
    // Not empty: the player fails with it once ready, the asset cannot be read.
    std::string error;
  };

  // For a URL source of that URL, or a bytes source of these bytes.
  void addMedia(const std::string &urlOrBytes, Script script);

  // Players made and still alive.
  int livePlayers() const { return *players; }

  std::unique_ptr<PlayerBackend> makePlayer(const MediaSource &source, PlayerEvents events) override;
  bool readAsset(const MediaSource &source, MediaAssetInfo &info, std::string &error) override;
  ImageRef frameAt(const MediaSource &source, double seconds, std::string &error) override;

private:
  const Script *find(const MediaSource &source) const;
  std::map<std::string, Script> byURL, byBytes;
  std::shared_ptr<int> players = std::make_shared<int>(0);
};

} // namespace plat
