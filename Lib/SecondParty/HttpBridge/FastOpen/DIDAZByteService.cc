/*
 * Keeps fetched byte ranges in memory and drops the ones stored longest ago when a new one would
 * pass the configured bound. Three members change together under the lock: the map holds the
 * bytes, the queue holds the map's keys in the order they were stored, and the total is the sum of
 * the sizes held. A store removes the old entry of its key, makes room, and then enters the new
 * one, so a key stands in the queue once. Reading a range does not move it in the queue.
 */
#include "Lib/SecondParty/HttpBridge/FastOpen/DIDAZByteService.h"

#include <algorithm>

#include "Lib/Model/Config/LMHTTPConfig.h"

DIDAZByteService &DIDAZByteService::share() {
  static DIDAZByteService service;
  return service;
}

std::string DIDAZByteService::keyFromOffsetToOffsetUrl(std::int64_t first, std::int64_t last, const std::string &url) {
  return std::to_string(first) + "-" + std::to_string(last) + "-" + url;
}

DIDAZByteService::Bytes DIDAZByteService::bytesFromOffsetToOffsetUrl(std::int64_t first, std::int64_t last,
                                                                     const std::string &url) const {
  std::lock_guard<std::recursive_mutex> hold(lock);
  auto it = bytesMap.find(keyFromOffsetToOffsetUrl(first, last, url));
  return it == bytesMap.end() ? nullptr : it->second.bytes;
}

void DIDAZByteService::setBytesFromOffsetToOffsetUrl(Bytes bytes, std::int64_t first, std::int64_t last,
                                                     const std::string &url) {
  if (!bytes) return;
  std::lock_guard<std::recursive_mutex> hold(lock);
  const std::string key = keyFromOffsetToOffsetUrl(first, last, url);
  // A range stored again replaces the earlier bytes, and so their share of the total.
  removeKey(key);
  // Asked after removeKey, so that the key's old bytes do not count against the new ones. When it
  // refuses, the key stays absent.
  if (!updateCacheBytes((std::int64_t)bytes->size())) return;
  total += (std::int64_t)bytes->size();
  bytesMap[key] = Stored{std::move(bytes), url};
  bytesQueue.push_back(key);
}

void DIDAZByteService::removeBytesFromOffsetToOffsetUrl(std::int64_t first, std::int64_t last, const std::string &url) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  removeKey(keyFromOffsetToOffsetUrl(first, last, url));
}

void DIDAZByteService::removeBytesOfUrl(const std::string &url) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (auto it = bytesMap.begin(); it != bytesMap.end();) {
    if (it->second.url != url) {
      ++it;
      continue;
    }
    total -= (std::int64_t)it->second.bytes->size();
    // The queue entry goes first, because its key is read from the map entry erased next.
    bytesQueue.erase(std::find(bytesQueue.begin(), bytesQueue.end(), it->first));
    it = bytesMap.erase(it);
  }
}

void DIDAZByteService::clear() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  total = 0;
  bytesMap.clear();
  bytesQueue.clear();
}

std::int64_t DIDAZByteService::totalBytes() const {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return total;
}

std::size_t DIDAZByteService::count() const {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return bytesMap.size();
}

bool DIDAZByteService::updateCacheBytes(std::int64_t count) {
  const std::int64_t bound = LMHTTPConfig::defaultConfig()->fastOpenTotalCacheSize();
  // Refusing here keeps a range that can never fit from emptying the cache. With a bound of 100,
  // 80 held and 30 coming, ranges go until at most 70 are left.
  if (count > bound) return false;
  while (!bytesQueue.empty() && total > bound - count) removeBytesFirst();
  return true;
}

void DIDAZByteService::removeBytesFirst() {
  if (bytesQueue.empty()) return;
  removeKey(bytesQueue.front());
}

// The key may refer to the queue's own front element, so the queue is erased last.
void DIDAZByteService::removeKey(const std::string &key) {
  auto it = bytesMap.find(key);
  if (it == bytesMap.end()) return;
  total -= (std::int64_t)it->second.bytes->size();
  bytesMap.erase(it);
  bytesQueue.erase(std::find(bytesQueue.begin(), bytesQueue.end(), key));
}
