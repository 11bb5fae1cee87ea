// Per-document configuration of the object-stream cache, owning the block
// cache that decoded object streams spool into.
#pragma once

#include <mutex>

class CFileBlockCache;
class XRef;

class CStreamCache {
public:
  // Process-wide settings for new caches (set by the engine facade).
  static int s_nStreamCacheSize;       // object streams a document keeps
  static int s_nStreamCacheMemSizeMB;  // memory of the spool block cache
  static int s_nStreamCacheFileSizeMB; // byte limit of the cached streams
  static int s_bEncryptCacheFile;      // encipher the spool file

  // Takes one reference of cacheA (may be NULL). byteLimitMB <= 0 is kept as
  // it is (no limit).
  CStreamCache(CFileBlockCache *cacheA, int maxStreamsA, int byteLimitMB);
  CStreamCache(const CStreamCache &) = delete;
  CStreamCache &operator=(const CStreamCache &) = delete;
  virtual ~CStreamCache();

  static CStreamCache *CreateStreamCache(XRef *xref);

  int GetMaxStreams() const { return maxStreams; }
  long GetByteLimit() const { return byteLimit; }
  CFileBlockCache *GetBlockCache() const { return cache; }
  void Lock() { mutex.lock(); }
  void Unlock() { mutex.unlock(); }

private:
  int maxStreams;
  long byteLimit;
  CFileBlockCache *cache;
  std::mutex mutex;
};
