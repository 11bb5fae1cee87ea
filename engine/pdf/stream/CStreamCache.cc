#include "pdf/stream/CStreamCache.h"

#include "pdf/core/Object.h"
#include "pdf/stream/CFileBlockCache.h"
#include "util/GString.h"
#include "util/gfile.h"

#include "pdf/doc/XRef.h"

int CStreamCache::s_nStreamCacheSize = 40;
int CStreamCache::s_nStreamCacheMemSizeMB = 2;
int CStreamCache::s_nStreamCacheFileSizeMB = -1;
int CStreamCache::s_bEncryptCacheFile = 0;

namespace {

constexpr int spoolBlockSize = 10240;

} // namespace

CStreamCache::CStreamCache(CFileBlockCache *cacheA, int maxStreamsA, int byteLimitMB)
    : maxStreams(maxStreamsA), byteLimit(byteLimitMB > 0 ? byteLimitMB * 1048576L : byteLimitMB), cache(cacheA) {}

// Streams on the block cache hold references of their own.
CStreamCache::~CStreamCache() {
  if (cache) cache->Free();
}

CStreamCache *CStreamCache::CreateStreamCache(XRef *xref) {
  CFileBlockCache *blockCache = nullptr;
  if (xref && s_nStreamCacheSize > 0 && s_nStreamCacheMemSizeMB > 0) {
    GString *path = getTempFileName(xref->getTempDir(), "_objstm_", (unsigned long)xref);
    // The table is built before the security handler marks it encrypted,
    // so an /Encrypt entry in the trailer counts too: decrypted object
    // streams of an encrypted document never reach the disk in clear.
    Object encrypt;
    if (xref->getTrailerDict()->isDict()) xref->getTrailerDict()->dictLookupNF("Encrypt", &encrypt);
    int encrypted = xref->isEncrypted() || !encrypt.isNull() || s_bEncryptCacheFile;
    long long mem = (long long)s_nStreamCacheMemSizeMB * 1048576 / spoolBlockSize;
    if (mem > 1 << 20) mem = 1 << 20;
    blockCache = new CFileBlockCache(path->getCString(), 0, (int)mem, encrypted, spoolBlockSize);
    delete path;
  }
  return new CStreamCache(blockCache, s_nStreamCacheSize, s_nStreamCacheFileSizeMB);
}
