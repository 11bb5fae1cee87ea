// The process-wide cache of byte ranges fetched by the HTTP bridge, keyed
// by first offset, last offset and URL. It is bounded by
// LMHTTPConfig::fastOpenTotalCacheSize: a store evicts the oldest ranges
// until the new one fits, and a range larger than the whole bound is not
// kept. Every operation holds one re-entrant lock; nothing is called out
// under it.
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
  // Forgets every range of the URL (its resource changed).
  void removeBytesOfUrl(const std::string &url);
  void clear();

  std::int64_t totalBytes() const;
  std::size_t count() const;

private:
  // Evicts the oldest ranges until count more bytes stay within the bound;
  // false when they cannot (count alone passes it).
  bool updateCacheBytes(std::int64_t count);
  void removeBytesFirst();
  void removeKey(const std::string &key);

  struct Stored {
    Bytes bytes;
    std::string url;
  };
  mutable std::recursive_mutex lock;
  std::map<std::string, Stored> bytesMap;
  std::int64_t total = 0;
  std::deque<std::string> bytesQueue; // keys, oldest first
};
