/*
 * Appends each piece to the block stream and counts it; after one short write it refuses more.
 */
#include "diDAZWriter/Encoder/CBlockCacheWriter.h"

#include "pdf/stream/CachedBlockStream.h"

long CBlockCacheWriter::Encode(unsigned char *data, long len) {
  if (err || !target) return 0;
  if (len <= 0) return 0;
  long n = target->write((const char *)data, len);
  if (n != len) {
    err = 1;
    return 0;
  }
  count += len;
  return len;
}
