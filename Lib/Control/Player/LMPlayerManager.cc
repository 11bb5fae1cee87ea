#include "Lib/Control/Player/LMPlayerManager.h"

#include <mutex>

namespace {

// Makes nothing: what the decorators see before a registry is installed.
class LMEmptyPlayerManager : public LMPlayerManager {
public:
  std::shared_ptr<LMPlayer> playerWithLink(const std::shared_ptr<LMLink> &,
                                           const std::shared_ptr<LMPlayer> &) override {
    return nullptr;
  }
  std::shared_ptr<LMPlayer> playerWithLinkInCache(const std::shared_ptr<LMLink> &) override { return nullptr; }
  std::shared_ptr<LMPlayer> playerWithLinkDelayLoadData(const std::shared_ptr<LMLink> &,
                                                        const std::shared_ptr<LMPlayer> &) override {
    return nullptr;
  }
  std::shared_ptr<LMPlayer> playerWithData(const std::string &, const std::string &, const std::string &,
                                           const std::string &, const std::shared_ptr<LMPlayer> &) override {
    return nullptr;
  }
  void removePlayer(const std::shared_ptr<LMPlayer> &) override {}
  void closeAllPlayersOfDocument(const std::string &) override {}
  std::shared_ptr<LMPlayer> playingAudioPlayer() override { return nullptr; }
};

std::mutex playerManagerLock;
std::shared_ptr<LMPlayerManager> &installedPlayerManager() {
  static std::shared_ptr<LMPlayerManager> registry;
  return registry;
}

} // namespace

std::shared_ptr<LMPlayerManager> LMPlayerManager::share() {
  std::lock_guard<std::mutex> hold(playerManagerLock);
  std::shared_ptr<LMPlayerManager> &r = installedPlayerManager();
  if (!r) r = std::make_shared<LMEmptyPlayerManager>();
  return r;
}

void LMPlayerManager::install(std::shared_ptr<LMPlayerManager> registry) {
  std::lock_guard<std::mutex> hold(playerManagerLock);
  installedPlayerManager() = std::move(registry);
}
