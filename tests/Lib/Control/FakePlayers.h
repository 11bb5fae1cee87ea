// Players and a player registry for the decorator tests: every player logs
// each command it receives ("<name>:<command>") into one shared log; the
// registry makes players for links (when it is allowed to), keeps them by
// key and logs what it is asked. A document player answers page jumps.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "platform/base/NotificationCenter.h"

namespace zzcontrol {

using PlayerLog = std::vector<std::string>;

// Commands write to the log and set flags, and the queries answer from those flags. The flags are
// public so that a test can choose an answer before the decorator asks. Players have to be owned
// by a shared_ptr, because dismiss() posts the player itself.
class LoggingPlayer : public LMPlayer, public std::enable_shared_from_this<LoggingPlayer> {
public:
  // The log is borrowed, not owned: it must outlive the player. A null log turns note() into a
  // no-op.
  LoggingPlayer(std::string name, PlayerLog *log) : name(std::move(name)), log(log) {}
  void note(const std::string &what) {
    if (log) log->push_back(name + ":" + what);
  }
  // "%g" drops trailing zeros, so the point {10, 20.5} is logged as "10,20.5" and expected entries
  // must be written that way.
  static std::string at(plat::Point p) {
    char text[64];
    std::snprintf(text, sizeof text, "%g,%g", p.x, p.y);
    return text;
  }

  void play() override {
    note("play");
    playing = true;
  }
  bool playWithTouchPoint(plat::Point p) override {
    note("play at " + at(p));
    playing = true;
    return true;
  }
  bool playWithTouchPoint(plat::Point p, int pageNo) override {
    note("play at " + at(p) + " page " + std::to_string(pageNo));
    playing = true;
    // The command is logged before this answer is given, so a start that a test refuses through
    // startAnswer still shows in the log.
    return startAnswer;
  }
  bool isLoaded() const override { return loaded; }
  // The arguments of both longer forms are dropped: whichever way a player is loaded, the log gets
  // the same single "load" entry.
  void load(const std::string &) override { load(); }
  void loadDataPath(const std::string &, const std::string &) override { load(); }
  void load() override {
    note("load");
    loaded = true;
  }
  bool hasSubPlayer() const override { return subPlayer; }
  bool isDocumentPlayer() const override { return documentPlayer; }
  void popup() override {
    note("popup");
    popped = true;
  }
  int repeatCount() const override { return 0; }
  std::shared_ptr<UIView> getPlayView() override { return nullptr; }
  bool pause() override {
    note("pause");
    playing = false;
    paused = true;
    return true;
  }
  bool stop() override {
    note("stop");
    playing = false;
    return true;
  }
  bool rate(double r) override {
    char text[32];
    std::snprintf(text, sizeof text, "rate %g", r);
    note(text);
    return true;
  }
  std::optional<bool> isPlaying() const override { return playing; }
  std::optional<bool> isPause() const override { return paused; }
  std::optional<bool> isPopup() const override { return popped; }
  bool loadScreen() override {
    note("loadScreen");
    return true;
  }
  // The completion is never called, so code that continues only from there stops at the logged
  // "goto".
  std::optional<bool> gotoPageObjectCompletion(int pageNo, LMNavigationCompletion) override {
    note("goto " + std::to_string(pageNo));
    return true;
  }
  // Closes the popup as a player does: "dismissedPlayer" with itself.
  void dismiss() {
    // Cleared before the post, so an observer that asks isPopup() already gets false.
    popped = false;
    plat::NotificationCenter::defaultCenter().post("dismissedPlayer", shared_from_this());
  }

  std::string name;
  PlayerLog *log;
  bool loaded = false, playing = false, paused = false, popped = false;
  bool subPlayer = false, documentPlayer = false, startAnswer = true;
};

// The registry the decorators see while it is installed.
class FakeRegistry : public LMPlayerManager {
public:
  explicit FakeRegistry(PlayerLog *log) : log(log) {}

  // A player already kept under the link's key is returned without a log entry. The request is
  // logged before makes is tested, so a refusal shows too: asking twice for key "k" logs "make k"
  // once when players are made, but twice when they are refused, since nothing was stored.
  std::shared_ptr<LMPlayer> playerWithLink(const std::shared_ptr<LMLink> &link,
                                           const std::shared_ptr<LMPlayer> &) override {
    if (!link) return nullptr;
    if (auto found = players.find(link->key()); found != players.end()) return found->second;
    note("make " + link->key());
    if (!makes) return nullptr;
    auto p = std::make_shared<LoggingPlayer>("player " + link->key(), log);
    p->setLink(link);
    // Copied when the player is made; changing documentPlayers later affects only players made
    // after that.
    p->documentPlayer = documentPlayers;
    players[link->key()] = p;
    return p;
  }
  // A pure lookup: it neither makes a player nor logs.
  std::shared_ptr<LMPlayer> playerWithLinkInCache(const std::shared_ptr<LMLink> &link) override {
    if (!link) return nullptr;
    auto found = players.find(link->key());
    return found == players.end() ? nullptr : found->second;
  }
  std::shared_ptr<LMPlayer> playerWithLinkDelayLoadData(const std::shared_ptr<LMLink> &link,
                                                        const std::shared_ptr<LMPlayer> &root) override {
    return playerWithLink(link, root);
  }
  // Unlike playerWithLink, this does not look in the map first: each call that may make a player
  // replaces the one under the key. Empty data adds " empty" to the entry.
  std::shared_ptr<LMPlayer> playerWithData(const std::string &data, const std::string &path, const std::string &type,
                                           const std::string &key, const std::shared_ptr<LMPlayer> &) override {
    note("data " + key + " " + type + " " + path + (data.empty() ? " empty" : ""));
    if (!makes) return nullptr;
    auto p = std::make_shared<LoggingPlayer>("picture " + key, log);
    players[key] = p;
    return p;
  }
  void removePlayer(const std::shared_ptr<LMPlayer> &player) override {
    if (!player) return;
    // Searched by identity, not by link key, because players made from data are given no link
    // here. The entry is logged before the erase, while its key can still be read, and the loop
    // must end right after, as the erase invalidates the iterator. An unknown player logs nothing.
    for (auto it = players.begin(); it != players.end(); ++it) {
      if (it->second != player) continue;
      note("remove " + it->first);
      players.erase(it);
      return;
    }
  }
  std::shared_ptr<LMPlayer> playingAudioPlayer() override { return playingAudio; }

  void note(const std::string &what) {
    if (log) log->push_back("registry:" + what);
  }

  PlayerLog *log;
  // When false, both creating methods return null, but players already in the map are still found.
  bool makes = true;
  bool documentPlayers = false;
  std::map<std::string, std::shared_ptr<LoggingPlayer>> players;
  std::shared_ptr<LMPlayer> playingAudio;
};

// Installs a fake registry while it lives.
struct InstalledRegistry {
  explicit InstalledRegistry(PlayerLog *log) : registry(std::make_shared<FakeRegistry>(log)) {
    LMPlayerManager::install(registry);
  }
  // Puts null in place, not the registry installed before, so two of these must not be nested: the
  // inner one's end would uninstall the outer one too.
  ~InstalledRegistry() { LMPlayerManager::install(nullptr); }
  std::shared_ptr<FakeRegistry> registry;
};

} // namespace zzcontrol
