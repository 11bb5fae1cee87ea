/*
 * Keeps one player per link key in a locked map and makes players through the factory when a key
 * has none. A lookup by link tries the map first; a miss picks the media source, asks the factory
 * for a player, registers it, then gives it the link. Loading is a separate step that goes to
 * whichever player holds the key. Removal is posted to the main loop, so a player stays registered
 * for a while after it is asked to go. Rounds over the players copy them out under the lock and
 * call them after it is released.
 */
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Control/Player/LMPlayerHost.h"

#include <exception>

#include "Lib/Control/Player/LMPlayerFactory.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

// Guards the installed registry pointer alone; the map of players has its own lock.
std::mutex playerManagerLock;
// A function-local static, so it exists from the first call whatever the order of static
// initialisation. It hands out a reference that share() and install() write through, so the caller
// must hold playerManagerLock.
std::shared_ptr<LMPlayerManager> &installedPlayerManager() {
  static std::shared_ptr<LMPlayerManager> registry;
  return registry;
}

// The format must take exactly one %s, since the exception's text is the one argument.
void logRegistryError(const char *format, const std::exception &e) {
  plat::log::printf(plat::LogLevel::Error, format, e.what());
}

// The contents type the factory gets: subtitled media get their prefix.
std::string factoryType(const std::shared_ptr<LMLink> &link) {
  return link->hasSubtitles() ? "subtitles_" + link->contentType() : link->contentType();
}

// A player with no link, or whose playing state is unknown (no value), does not count. Audio
// without an annotation does count, as nothing marks it as background music.
bool countsAsPlayingAudio(const std::shared_ptr<LMPlayer> &p) {
  std::shared_ptr<LMLink> l = p ? p->link() : nullptr;
  if (!l || !l->isAudio() || !p->isPlaying().value_or(false)) return false;
  std::shared_ptr<LMAnnotation> a = l->annotation();
  return !(a && a->isBGM());
}

// A new player takes its link and the link's decorator.
void adopt(const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMLink> &link) {
  p->setLink(link);
  p->setDecorator(link->decorator());
  p->setKey(link->key());
}

} // namespace

// The registry is made on the first call, under the lock, so two threads can't each make one.
// Callers get their own shared pointer, which stays valid if install() swaps the registry
// meanwhile. It must be made as a shared_ptr because removePlayer() relies on weak_from_this().
std::shared_ptr<LMPlayerManager> LMPlayerManager::share() {
  std::lock_guard<std::mutex> hold(playerManagerLock);
  std::shared_ptr<LMPlayerManager> &r = installedPlayerManager();
  if (!r) r = std::make_shared<LMPlayerRegistry>();
  return r;
}

// Null just empties the slot: the next share() then makes a fresh registry with an empty map.
void LMPlayerManager::install(std::shared_ptr<LMPlayerManager> registry) {
  std::lock_guard<std::mutex> hold(playerManagerLock);
  installedPlayerManager() = std::move(registry);
}

//----- lookups

std::shared_ptr<LMPlayer> LMPlayerRegistry::playerForKey(const std::string &key) {
  // The shared pointer is copied out under the lock, so the caller's player survives a removal
  // right afterwards.
  std::lock_guard<std::recursive_mutex> hold(lock);
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

std::size_t LMPlayerRegistry::count() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return map.size();
}

std::shared_ptr<LMPlayer> LMPlayerRegistry::playerWithLinkInCache(const std::shared_ptr<LMLink> &link) {
  if (!link) return nullptr;
  try {
    std::shared_ptr<LMPlayer> p = playerForKey(link->key());
    // The player is shared by key, so on each hit it is pointed at the decorator of the link asked
    // for now. Its link and key stay as they were.
    if (p) p->setDecorator(link->decorator());
    return p;
  } catch (const std::exception &e) {
    logRegistryError("playerWithLinkInCache = %s", e);
  }
  return nullptr;
}

std::shared_ptr<LMPlayer> LMPlayerRegistry::playerWithLink(const std::shared_ptr<LMLink> &link,
                                                           const std::shared_ptr<LMPlayer> &rootPlayer) {
  if (!link) return nullptr;
  // Declared outside the try so that a player already made and registered is still returned if a
  // later step, such as adopt(), throws.
  std::shared_ptr<LMPlayer> made;
  try {
    if (std::shared_ptr<LMPlayer> p = playerWithLinkInCache(link)) return p;
    const std::string key = link->key();
    const std::string type = factoryType(link);
    // Three sources: a link that isn't embedded plays from its destination, embedded data from its
    // bytes, and other embedded media from the path given by embedDataPath().
    if (!link->isEmbeded()) {
      made = playerWithPath(link->destURI(), type, key, rootPlayer);
    } else if (link->isData()) {
      std::optional<std::string> bytes = link->embedData();
      made = playerWithData(bytes.value_or(std::string()), link->absolutePath(), type, key, rootPlayer);
    } else {
      made = playerWithPath(link->embedDataPath(), type, key, rootPlayer);
    }
    // A null player was not registered either, as setObject() ignores null, so a later call tries
    // the factory again.
    if (!made) return nullptr;
    adopt(made, link);
    std::shared_ptr<LMAnnotation> a = link->annotation();
    plat::log::printf(plat::LogLevel::Info, "playerWithLink key=%s, pageNo=%d", key.c_str(), a ? a->pageNo() : 0);
  } catch (const std::exception &e) {
    logRegistryError("playerWithLink = %s", e);
  }
  return made;
}

std::shared_ptr<LMPlayer> LMPlayerRegistry::playerWithLinkDelayLoadData(const std::shared_ptr<LMLink> &link,
                                                                        const std::shared_ptr<LMPlayer> &rootPlayer) {
  // An empty contents type returns null even before the map is searched.
  if (!link || link->contentType().empty()) return nullptr;
  try {
    // The map is searched before the PNG test below, so a PNG player that is already registered is
    // still returned.
    if (std::shared_ptr<LMPlayer> p = playerWithLinkInCache(link)) return p;
    const std::string type = factoryType(link);
    // A PNG's player depends on whether it is animated, which needs its
    // media: the full lookup makes it when the link plays.
    if (type.find("png") != std::string::npos) return nullptr;
    std::shared_ptr<LMPlayer> p = playerDelayLoadDataWithContentsType(type, link->key(), rootPlayer);
    if (p) adopt(p, link);
    return p;
  } catch (const std::exception &e) {
    logRegistryError("playerWithLinkDelayLoadData = %s", e);
  }
  return nullptr;
}

std::shared_ptr<LMPlayer> LMPlayerRegistry::playerWithPath(const std::string &path, const std::string &contentsType,
                                                           const std::string &key,
                                                           const std::shared_ptr<LMPlayer> &rootPlayer) {
  std::shared_ptr<LMPlayer> p = LMPlayerFactory::playerWithPathContentsType(path, contentsType, key, rootPlayer);
  // Registers before returning, so a second lookup with this key finds the same player instead of
  // making another.
  setObject(p, key);
  return p;
}

std::shared_ptr<LMPlayer> LMPlayerRegistry::playerWithData(const std::string &data, const std::string &path,
                                                           const std::string &contentsType, const std::string &key,
                                                           const std::shared_ptr<LMPlayer> &rootPlayer) {
  std::shared_ptr<LMPlayer> p = LMPlayerFactory::playerWithData(data, path, contentsType, key, rootPlayer);
  setObject(p, key);
  return p;
}

std::shared_ptr<LMPlayer>
LMPlayerRegistry::playerDelayLoadDataWithContentsType(const std::string &contentsType, const std::string &key,
                                                      const std::shared_ptr<LMPlayer> &rootPlayer) {
  std::shared_ptr<LMPlayer> p = LMPlayerFactory::playerDelayLoadDataWithContentsType(contentsType, key, rootPlayer);
  setObject(p, key);
  return p;
}

void LMPlayerRegistry::setObject(const std::shared_ptr<LMPlayer> &player, const std::string &key) {
  if (!player) return;
  std::lock_guard<std::recursive_mutex> hold(lock);
  map[key] = player;
}

void LMPlayerRegistry::loadPlayerWithLink(const std::shared_ptr<LMLink> &link,
                                          const std::shared_ptr<LMPlayer> &player) {
  if (!link || !player) return;
  try {
    player->setDecorator(link->decorator());
    std::shared_ptr<LMPlayer> q;
    {
      std::lock_guard<std::recursive_mutex> hold(lock);
      // Indexing creates an empty slot for an unknown key, and the next line fills it at once, so
      // no null player is left in the map. When the key already has a player, that one stays and
      // gets the media, even if it isn't the one passed in.
      std::shared_ptr<LMPlayer> &slot = map[link->key()];
      if (!slot) slot = player;
      // Copied out so that the load below runs without the lock held.
      q = slot;
    }
    q->setLink(link);
    if (link->isEmbeded() && link->isData())
      q->loadDataPath(link->embedData().value_or(std::string()), link->absolutePath());
    else q->load(link->absolutePath());
  } catch (const std::exception &e) {
    logRegistryError("loadPlayerWithLink = %s", e);
  }
}

//----- removal

void LMPlayerRegistry::removeNow(const std::shared_ptr<LMPlayer> &player) {
  std::shared_ptr<LMPlayer> gone; // released after the lock
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    auto it = map.find(player->key());
    // The pointer is compared as well as the key: if another player took the key between the
    // request and this turn, the newer one must stay.
    if (it != map.end() && it->second == player) {
      gone = std::move(it->second);
      map.erase(it);
    }
  }
  // Cleared whether or not the player was found, otherwise removePlayer() would ignore it on the
  // main thread from then on.
  player->setIsRemoving(false);
}

void LMPlayerRegistry::removePlayer(const std::shared_ptr<LMPlayer> &player) {
  if (!player) return;
  try {
    plat::MainLoop &main = plat::MainLoop::main();
    // On the main thread the flag drops repeated requests while one is pending. From another
    // thread the flag is neither read nor set here; a repeated removal then finds the key gone and
    // does no harm.
    if (main.isMainThread()) {
      if (player->isRemoving()) return;
      player->setIsRemoving(true);
    }
    // The task holds the player strongly, so it lives until its turn, but the registry weakly, so
    // a pending removal doesn't keep a replaced registry alive. If the registry has gone, just the
    // flag is reset.
    main.post([player, weak = weak_from_this()] {
      if (std::shared_ptr<LMPlayerRegistry> self = weak.lock()) self->removeNow(player);
      else player->setIsRemoving(false);
    });
  } catch (const std::exception &e) {
    logRegistryError("removePlayer = %s", e);
  }
}

void LMPlayerRegistry::close(const std::shared_ptr<LMDocument> &doc) {
  if (!doc) return;
  // Matches are gathered under the lock and removed after it. As removal is posted, the players
  // are still in the map when this returns.
  std::vector<std::shared_ptr<LMPlayer>> of;
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (const auto &[key, p] : map)
      if (lmplayerhost::linkDocument(p->link()) == doc) of.push_back(p);
  }
  for (const std::shared_ptr<LMPlayer> &p : of) removePlayer(p);
}

//----- playing audio

std::vector<std::shared_ptr<LMPlayer>> LMPlayerRegistry::playingAudio() {
  // A strong copy of the players in key order, so their state is asked without the lock and a
  // removal can't disturb the loop.
  std::vector<std::shared_ptr<LMPlayer>> all;
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (const auto &[key, p] : map) all.push_back(p);
  }
  std::vector<std::shared_ptr<LMPlayer>> playing;
  for (const std::shared_ptr<LMPlayer> &p : all)
    if (countsAsPlayingAudio(p)) playing.push_back(p);
  return playing;
}

bool LMPlayerRegistry::isAudioPlaying() {
  try {
    return !playingAudio().empty();
  } catch (const std::exception &e) {
    logRegistryError("isAudioPlaying = %s", e);
  }
  return false;
}

std::shared_ptr<LMPlayer> LMPlayerRegistry::playingAudioPlayer() {
  try {
    std::vector<std::shared_ptr<LMPlayer>> playing = playingAudio();
    // With several playing, the last in string order of the keys wins, not the latest started: of
    // "a-12" and "a-9" it is "a-9", because '9' sorts after '1'.
    return playing.empty() ? nullptr : playing.back();
  } catch (const std::exception &e) {
    logRegistryError("playingAudioPlayer = %s", e);
  }
  return nullptr;
}

void LMPlayerRegistry::stopAudio() {
  try {
    // Background music plays on, since playingAudio() leaves it out. The stopped players stay
    // registered.
    for (const std::shared_ptr<LMPlayer> &p : playingAudio()) p->stop();
  } catch (const std::exception &e) {
    logRegistryError("stopAudio = %s", e);
  }
}

void LMPlayerRegistry::viewWillTransitionToSize(
    plat::Size size, const std::shared_ptr<UIViewControllerTransitionCoordinator> &coordinator) {
  // Copied first, so a player that reaches back into the registry while it lays itself out doesn't
  // change the map being walked.
  std::vector<std::shared_ptr<LMPlayer>> all;
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (const auto &[key, p] : map) all.push_back(p);
  }
  try {
    for (const std::shared_ptr<LMPlayer> &p : all)
      p->viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
  } catch (const std::exception &e) {
    logRegistryError("viewWillTransitionToSize = %s", e);
  }
}
