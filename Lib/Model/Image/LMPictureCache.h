// The decoded pictures of the picture pages (archive pages, image-list
// pages), held within a budget of bytes shared by every open document: the
// least recently used picture goes first when a new one would pass the
// budget, a picture larger than the budget is handed out and not kept, and
// a page gives its own back when it clears its memory (its view left the
// screen) or goes away. A page keeps only its key, never the pixels.
//
// Threads: every operation takes the cache's lock; decodes run outside it,
// so two threads may decode one picture at once (the finer one is kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "platform/graphics/Image.h"

class LMPictureCache {
public:
  // The largest picture a file may hold (2^27 pixels of 4 bytes) fits whole.
  static constexpr std::size_t defaultByteLimit = std::size_t(512) << 20;

  static LMPictureCache &shared();
  // A key for one page's picture, never handed out twice.
  static std::uint64_t newKey();

  std::size_t byteLimit() const;
  // Drops the least recent pictures until the held ones fit.
  void setByteLimit(std::size_t bytes);
  std::size_t bytesHeld() const;
  // The most held at once since the last resetPeak.
  std::size_t peakBytesHeld() const;
  void resetPeak();

  // The held picture of key, now the most recent; null when none.
  plat::ImageRef find(std::uint64_t key);
  // The picture of key at least ceil(fullPixelWidth / reduce) pixels wide:
  // the held one when it is that fine, else decode(reduce), kept unless a
  // finer one was stored meanwhile. Null when the decode gives nothing.
  plat::ImageRef picture(std::uint64_t key, int fullPixelWidth, int reduce,
                         const std::function<plat::ImageRef(int reduce)> &decode);
  void store(std::uint64_t key, const plat::ImageRef &image);
  void remove(std::uint64_t key);

  static std::size_t bytesOf(const plat::Image &image) {
    return std::size_t(image.pixelWidth()) * std::size_t(image.pixelHeight()) * 4;
  }

private:
  struct Entry {
    plat::ImageRef image;
    std::size_t bytes = 0;
    std::list<std::uint64_t>::iterator recent;
  };
  // Drops the least recent until held + extra fits; the dropped pictures
  // are handed back so that they are freed outside the lock.
  void evictFor(std::size_t extra, std::vector<plat::ImageRef> &dropped);

  mutable std::mutex lock;
  std::size_t limit = defaultByteLimit;
  std::size_t held = 0, peak = 0;
  std::map<std::uint64_t, Entry> entries;
  std::list<std::uint64_t> recency; // most recent first
};
