/*
 * Keeps the loading page numbers as a list in which duplicates count, so a page registered twice
 * needs two loadEnd calls before isLoading turns false. A reload replaces the list with a one-shot
 * mark that the next isLoading uses up, and wait polls isLoading until it gives false. The
 * document and the configuration are held weakly, so their getters can return null.
 */
#include "Lib/View/LMPageSyncManager.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

void LMPageSyncManager::loadBegin(int pageNo) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  pages.push_back(pageNo);
}

void LMPageSyncManager::loadEnd(int pageNo) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  auto it = std::find(pages.begin(), pages.end(), pageNo);
  // A late loadEnd for a page that reloadBegin dropped stops here and leaves the reload mark set.
  if (it == pages.end()) return;
  pages.erase(it);
  reloadBegin_ = false;
}

bool LMPageSyncManager::isLoading() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (reloadBegin_) {
    // Asking changes the state: after reloadBegin with no new page, the first call gives true and
    // the second false.
    reloadBegin_ = false;
    return true;
  }
  return !pages.empty();
}

void LMPageSyncManager::reloadBegin() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  pages.clear();
  reloadBegin_ = true;
}

void LMPageSyncManager::wait() {
  // This test can use up the reload mark, so after a bare reloadBegin wait still goes through one
  // round.
  if (!isLoading()) return;
  bool done = false;
  for (long round = 0; round < maxWaitRounds; ++round) {
    plat::log::debug("loading");
    if (plat::MainLoop::main().isMainThread()) {
      plat::MainLoop::main().runFor(0.2);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!isLoading()) {
      done = true;
      break;
    }
  }
  if (done) return;
  std::lock_guard<std::recursive_mutex> hold(lock);
  reloadBegin_ = false;
  plat::log::warning("loading count over");
  pages.clear();
}

std::vector<int> LMPageSyncManager::pageLoadList() const {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return pages;
}

std::shared_ptr<LMPageConfig> LMPageSyncManager::config() const {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return config_.lock();
}
void LMPageSyncManager::setConfig(const std::shared_ptr<LMPageConfig> &v) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  config_ = v;
}
std::shared_ptr<LMDocument> LMPageSyncManager::doc() const {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return doc_.lock();
}
void LMPageSyncManager::setDoc(const std::shared_ptr<LMDocument> &v) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  doc_ = v;
}
