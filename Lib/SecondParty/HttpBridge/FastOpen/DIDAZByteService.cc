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
  return it == bytesMap.end() ? nullptr : it->second;
}

void DIDAZByteService::setBytesFromOffsetToOffsetUrl(Bytes bytes, std::int64_t first, std::int64_t last,
                                                     const std::string &url) {
  if (!bytes) return;
  std::lock_guard<std::recursive_mutex> hold(lock);
  updateCacheBytes(last - first);
  const std::string key = keyFromOffsetToOffsetUrl(first, last, url);
  // A range stored again replaces the earlier bytes, and so their share of the total.
  if (auto it = bytesMap.find(key); it != bytesMap.end()) {
    total -= (std::int64_t)it->second->size();
    dropFromQueue(it->second);
  }
  total += (std::int64_t)bytes->size();
  bytesMap[key] = bytes;
  bytesQueue.push_back(std::move(bytes));
}

void DIDAZByteService::removeBytesFromOffsetToOffsetUrl(std::int64_t first, std::int64_t last, const std::string &url) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  Bytes bytes = bytesFromOffsetToOffsetUrl(first, last, url);
  if (!bytes) return;
  total -= (std::int64_t)bytes->size();
  dropFromQueue(bytes);
  bytesMap.erase(keyFromOffsetToOffsetUrl(first, last, url));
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

void DIDAZByteService::updateCacheBytes(std::int64_t count) {
  if (LMHTTPConfig::defaultConfig()->fastOpenTotalCacheSize() < total + count) removeBytesFirst();
}

void DIDAZByteService::removeBytesFirst() {
  if (bytesQueue.empty()) return;
  const Bytes oldest = bytesQueue.front();
  for (auto it = bytesMap.begin(); it != bytesMap.end(); ++it) {
    if (it->second != oldest) continue;
    total -= (std::int64_t)oldest->size();
    bytesMap.erase(it);
    bytesQueue.pop_front();
    return;
  }
  // Not in the map (replaced): it holds no share of the total.
  bytesQueue.pop_front();
}

void DIDAZByteService::dropFromQueue(const Bytes &bytes) {
  auto it = std::find(bytesQueue.begin(), bytesQueue.end(), bytes);
  if (it != bytesQueue.end()) bytesQueue.erase(it);
}
