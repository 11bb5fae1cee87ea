/*
 * Holds decoded pictures by key in a map, with a list of the keys in order of use and a running
 * byte count. A request first looks for a held picture that is wide enough, and otherwise decodes
 * without the lock and stores the result. Storing evicts from the old end of the list before it
 * adds. The map, the list and the count change together under the lock, so each entry has one list
 * node and its bytes are counted once.
 */
#include "Lib/Model/Image/LMPictureCache.h"

#include <algorithm>
#include <atomic>
#include <vector>

LMPictureCache &LMPictureCache::shared() {
  static LMPictureCache cache;
  return cache;
}

std::uint64_t LMPictureCache::newKey() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::size_t LMPictureCache::byteLimit() const {
  std::lock_guard<std::mutex> hold(lock);
  return limit;
}

void LMPictureCache::setByteLimit(std::size_t bytes) {
  // Declared before the lock guard and so destroyed after it: the pictures are let go once the
  // mutex is free.
  std::vector<plat::ImageRef> dropped;
  std::lock_guard<std::mutex> hold(lock);
  limit = bytes;
  evictFor(0, dropped);
}

std::size_t LMPictureCache::bytesHeld() const {
  std::lock_guard<std::mutex> hold(lock);
  return held;
}

std::size_t LMPictureCache::peakBytesHeld() const {
  std::lock_guard<std::mutex> hold(lock);
  return peak;
}

void LMPictureCache::resetPeak() {
  std::lock_guard<std::mutex> hold(lock);
  peak = held;
}

plat::ImageRef LMPictureCache::find(std::uint64_t key) {
  std::lock_guard<std::mutex> hold(lock);
  auto at = entries.find(key);
  if (at == entries.end()) return nullptr;
  // splice moves the list node itself, so the iterator kept in the entry stays valid.
  recency.splice(recency.begin(), recency, at->second.recent);
  return at->second.image;
}

plat::ImageRef LMPictureCache::picture(std::uint64_t key, int fullPixelWidth, int reduce,
                                       const std::function<plat::ImageRef(int)> &decode) {
  reduce = std::max(1, reduce);
  // Rounds up: 1001 pixels reduced by 4 need (1001 + 3) / 4 = 251, so a held picture 250 wide is
  // decoded again.
  const int wanted = (std::max(1, fullPixelWidth) + reduce - 1) / reduce;
  if (plat::ImageRef held = find(key); held && held->pixelWidth() >= wanted) return held;
  plat::ImageRef decoded = decode(reduce);
  if (decoded) store(key, decoded);
  return decoded;
}

void LMPictureCache::store(std::uint64_t key, const plat::ImageRef &image) {
  if (!image) return;
  const std::size_t bytes = bytesOf(*image);
  std::vector<plat::ImageRef> dropped;
  std::lock_guard<std::mutex> hold(lock);
  auto at = entries.find(key);
  if (at != entries.end()) {
    // A race of two decodes: the finer picture stays.
    if (at->second.image->pixelWidth() > image->pixelWidth()) return;
    dropped.push_back(std::move(at->second.image));
    held -= at->second.bytes;
    recency.erase(at->second.recent);
    entries.erase(at);
  }
  if (bytes > limit) return;
  // The picture fits the limit by itself here, so eviction can make room, at worst by emptying the
  // cache. Evicting before the bytes are added keeps the peak from counting old and new together.
  evictFor(bytes, dropped);
  recency.push_front(key);
  entries[key] = Entry{image, bytes, recency.begin()};
  held += bytes;
  peak = std::max(peak, held);
}

void LMPictureCache::remove(std::uint64_t key) {
  plat::ImageRef dropped;
  std::lock_guard<std::mutex> hold(lock);
  auto at = entries.find(key);
  if (at == entries.end()) return;
  dropped = std::move(at->second.image);
  held -= at->second.bytes;
  recency.erase(at->second.recent);
  entries.erase(at);
}

void LMPictureCache::evictFor(std::size_t extra, std::vector<plat::ImageRef> &dropped) {
  // With a limit of 100, 90 held and 30 to come, dropping a 15 leaves 75 + 30 = 105, still too
  // much; dropping a 10 next leaves 95, and the loop stops.
  while (!recency.empty() && held + extra > limit) {
    auto at = entries.find(recency.back());
    recency.pop_back();
    if (at == entries.end()) continue;
    held -= at->second.bytes;
    dropped.push_back(std::move(at->second.image));
    entries.erase(at);
  }
}
