// The process-wide registry of media players: one player per link key
// (document identifier, "-", media clip object number), shared by every
// decorator of that link. The decorators reach it through share(); the
// shared one is the real registry (LMPlayerRegistry) unless a test or a
// driver installs another.
//
// The registry owns the players it makes; decorators hold them weakly.
// Every operation may be called on the main thread; the map is locked so a
// removal posted from another thread is safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

class LMDocument;
class LMLink;
class LMPlayer;
class UIViewControllerTransitionCoordinator;

class LMPlayerManager {
public:
  virtual ~LMPlayerManager() = default;

  // The installed registry, else the shared LMPlayerRegistry.
  static std::shared_ptr<LMPlayerManager> share();
  // Installs a registry (null restores the shared one).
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
  // The audio player now playing whose annotation is not background music.
  virtual std::shared_ptr<LMPlayer> playingAudioPlayer() = 0;

  // Loads the link's media into its registered player (the player itself
  // when none is registered). A link player's load() ends here.
  virtual void loadPlayerWithLink(const std::shared_ptr<LMLink> &, const std::shared_ptr<LMPlayer> &) {}
  // Removes every player of the document (the document player's closer).
  virtual void close(const std::shared_ptr<LMDocument> &) {}
  // The host view changes size: sent on to every registered player.
  virtual void viewWillTransitionToSize(plat::Size, const std::shared_ptr<UIViewControllerTransitionCoordinator> &) {}
};

// The registry itself.
class LMPlayerRegistry : public LMPlayerManager, public std::enable_shared_from_this<LMPlayerRegistry> {
public:
  std::shared_ptr<LMPlayer> playerWithLink(const std::shared_ptr<LMLink> &link,
                                           const std::shared_ptr<LMPlayer> &rootPlayer) override;
  std::shared_ptr<LMPlayer> playerWithLinkInCache(const std::shared_ptr<LMLink> &link) override;
  std::shared_ptr<LMPlayer> playerWithLinkDelayLoadData(const std::shared_ptr<LMLink> &link,
                                                        const std::shared_ptr<LMPlayer> &rootPlayer) override;
  std::shared_ptr<LMPlayer> playerWithData(const std::string &data, const std::string &path,
                                           const std::string &contentsType, const std::string &key,
                                           const std::shared_ptr<LMPlayer> &rootPlayer) override;
  std::shared_ptr<LMPlayer> playerWithPath(const std::string &path, const std::string &contentsType,
                                           const std::string &key, const std::shared_ptr<LMPlayer> &rootPlayer);
  std::shared_ptr<LMPlayer> playerDelayLoadDataWithContentsType(const std::string &contentsType, const std::string &key,
                                                                const std::shared_ptr<LMPlayer> &rootPlayer);
  void loadPlayerWithLink(const std::shared_ptr<LMLink> &link, const std::shared_ptr<LMPlayer> &player) override;
  // Registers under the key, replacing an earlier player; null is ignored.
  void setObject(const std::shared_ptr<LMPlayer> &player, const std::string &key);
  // Marks the player removing and unregisters it in a later turn of the
  // main queue (its destructor does view work), only while its key still
  // holds it; then it is no longer removing.
  void removePlayer(const std::shared_ptr<LMPlayer> &player) override;
  void close(const std::shared_ptr<LMDocument> &doc) override;
  bool isAudioPlaying();
  std::shared_ptr<LMPlayer> playingAudioPlayer() override;
  void stopAudio();
  void viewWillTransitionToSize(plat::Size size,
                                const std::shared_ptr<UIViewControllerTransitionCoordinator> &coordinator) override;

  // The registered player of a key, null when none.
  std::shared_ptr<LMPlayer> playerForKey(const std::string &key);
  std::size_t count();

private:
  void removeNow(const std::shared_ptr<LMPlayer> &player);
  std::vector<std::shared_ptr<LMPlayer>> playingAudio();

  std::recursive_mutex lock;
  std::map<std::string, std::shared_ptr<LMPlayer>> map;
};
