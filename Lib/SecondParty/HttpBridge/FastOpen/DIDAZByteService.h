// The process-wide cache of byte ranges fetched by the HTTP bridge, keyed
// by first offset, last offset and URL. It is bounded by
// LMHTTPConfig::fastOpenTotalCacheSize, one eviction (of the oldest range)
// per stored range, so a range larger than the free room stays until later
// stores evict more. Every operation holds one re-entrant lock; nothing is
// called out under it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class DIDAZByteService {
public:
  using Bytes = std::shared_ptr<const std::string>;

  // The process-wide instance, made on first use.
  static DIDAZByteService &share();
  DIDAZByteService() = default;
  DIDAZByteService(const DIDAZByteService &) = delete;
  DIDAZByteService &operator=(const DIDAZByteService &) = delete;

  static std::string keyFromOffsetToOffsetUrl(std::int64_t first, std::int64_t last, const std::string &url);
  // The cached bytes of exactly that range, or null.
  Bytes bytesFromOffsetToOffsetUrl(std::int64_t first, std::int64_t last, const std::string &url) const;
  // Stores a range (replacing an earlier one of the same key); null bytes change nothing.
  void setBytesFromOffsetToOffsetUrl(Bytes bytes, std::int64_t first, std::int64_t last, const std::string &url);
  void removeBytesFromOffsetToOffsetUrl(std::int64_t first, std::int64_t last, const std::string &url);
  void clear();

  std::int64_t totalBytes() const;
  std::size_t count() const;

private:
  // Evicts the oldest range when count more bytes would pass the bound.
  void updateCacheBytes(std::int64_t count);
  void removeBytesFirst();
  void dropFromQueue(const Bytes &bytes);

  mutable std::recursive_mutex lock;
  std::map<std::string, Bytes> bytesMap;
  std::int64_t total = 0;
  std::deque<Bytes> bytesQueue; // oldest first
};
