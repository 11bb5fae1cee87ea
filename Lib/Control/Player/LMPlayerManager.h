// The process-wide registry of media players: one player per link key
// (document identifier, "-", media clip object number), shared by every
// decorator of that link. The decorators reach it through share(); until a
// registry is installed the shared one makes and finds no player, so media
// links fall back to doing nothing and URI links to the desktop opener.
// Tests install a fake.
//
// The registry owns the players it makes; decorators hold them weakly.
// Implementations lock their own map; every operation may be called on the
// main thread only.
#pragma once

#include <memory>
#include <string>

class LMLink;
class LMPlayer;

class LMPlayerManager {
public:
  virtual ~LMPlayerManager() = default;

  // The installed registry, or one that makes nothing.
  static std::shared_ptr<LMPlayerManager> share();
  // Installs a registry (null restores the empty one).
  static void install(std::shared_ptr<LMPlayerManager> registry);

  // The player registered under the link's key, else a new one made from
  // the link's target and contents type (not yet loaded); null when no
  // player kind fits.
  virtual std::shared_ptr<LMPlayer> playerWithLink(const std::shared_ptr<LMLink> &link,
                                                   const std::shared_ptr<LMPlayer> &rootPlayer) = 0;
  // The registered player of the link's key, null when none is.
  virtual std::shared_ptr<LMPlayer> playerWithLinkInCache(const std::shared_ptr<LMLink> &link) = 0;
  // An empty player of the kind the contents type asks for, whose media is
  // read only when it loads (drawing needs the player, not its media).
  virtual std::shared_ptr<LMPlayer> playerWithLinkDelayLoadData(const std::shared_ptr<LMLink> &link,
                                                                const std::shared_ptr<LMPlayer> &rootPlayer) = 0;
  // A player of bytes under a key (a toggle layer's picture).
  virtual std::shared_ptr<LMPlayer> playerWithData(const std::string &data, const std::string &path,
                                                   const std::string &contentsType, const std::string &key,
                                                   const std::shared_ptr<LMPlayer> &rootPlayer) = 0;
  // Stops and unregisters the player; null is ignored.
  virtual void removePlayer(const std::shared_ptr<LMPlayer> &player) = 0;
  // Closes every player of the document.
  virtual void closeAllPlayersOfDocument(const std::string &docID) = 0;
  // The audio player now playing whose annotation is not background music.
  virtual std::shared_ptr<LMPlayer> playingAudioPlayer() = 0;
};
