/*
 * Keeps a stream's bytes in blocks of a CFileBlockCache and turns byte positions into a block
 * number plus an offset in it. Reads are served from buf, a private copy of one block, which
 * fillBuf and seekLocked load; writes go through storeLocked, which reads a block, changes it and
 * puts it back. A stream on a shared cache reaches its blocks through a CFileBlockMap, and windows
 * and copies of it share that map. The stream mutex guards position and sizes and is taken before
 * the cache lock. It is released around requestFunc, which may deliver the data by calling back
 * into the stream.
 */
#include "pdf/stream/CachedBlockStream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/StreamLineInternal.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

constexpr int defaultMemBlocks = 100;
constexpr int defaultBlockSize = 10240;
constexpr int appendChunk = 40960;
constexpr int mapStep = 100;
// Block numbers stay well inside an int.
constexpr long long maxBlocks = INT_MAX / 2;

} // namespace

//------------------------------------------------------------------------
// CFileBlockMap
//------------------------------------------------------------------------

CFileBlockMap::CFileBlockMap(CFileBlockCache *cacheA)
    : cache(cacheA), blockSize(cacheA->GetBlockSize()), count(0), size(0), entries(nullptr), refCnt(1) {}

// Gives the cache blocks back under the cache lock. The map holds no reference on the cache, so
// the cache must outlive it.
CFileBlockMap::~CFileBlockMap() {
  cache->Lock();
  for (int i = 0; i < count; ++i) {
    if (entries[i]) cache->FreeBlock(entries[i]);
  }
  cache->Unlock();
  gfree(entries);
}

CFileBlockMap *CFileBlockMap::Copy() {
  cache->Lock();
  ++refCnt;
  cache->Unlock();
  return this;
}

// The count is guarded by the cache lock. That lock has to be released before the delete, because
// the destructor takes it again and std::mutex is not recursive.
void CFileBlockMap::Free() {
  cache->Lock();
  int n = --refCnt;
  cache->Unlock();
  if (n == 0) delete this;
}

int CFileBlockMap::HasBlock(int i) { return i >= 0 && i < count && entries[i] && cache->HasBlock(entries[i]); }

// Sets the number of stream blocks. Entries from count up to size stay zero, so growing exposes
// blocks that read as absent, and shrinking hands the cut blocks back to the cache.
void CFileBlockMap::ResetBlockMap(int countA) {
  if (countA < 0) countA = 0;
  if (countA > size) {
    // Grown by half again at least, so a stream written block by block
    // copies its table a logarithmic number of times.
    long long want = std::max<long long>(countA, (long long)size + size / 2);
    // Leaves room for rounding up to mapStep, so the table's byte size still fits an int. A countA
    // above the cap takes precedence over it.
    const long long cap = std::min<long long>(maxBlocks, INT_MAX / (long long)sizeof(int) - mapStep);
    if (want > cap) want = std::max<long long>(countA, cap);
    // Rounds up to whole steps: the first block gives 100 entries, block count 101 wants 150 and
    // gets 200, and 201 wants 300 and gets 300.
    int newSize = (int)((want + mapStep - 1) / mapStep * mapStep);
    entries = (int *)greallocn(entries, newSize, (int)sizeof(int));
    memset(entries + size, 0, (size_t)(newSize - size) * sizeof(int));
    size = newSize;
  }
  for (int i = countA; i < count; ++i) {
    if (entries[i]) {
      cache->FreeBlock(entries[i]);
      entries[i] = 0;
    }
  }
  count = countA;
}

// Stores stream block i, extending the map when i lies past its end. A block that already has an
// entry keeps its cache block; otherwise one is allocated, and the entry is set after the cache
// has accepted the data, so a failed store leaves i absent.
int CFileBlockMap::AddBlock(int i, const unsigned char *data, int dirty) {
  if (i < 0 || i >= maxBlocks) return 0;
  if (i >= count) ResetBlockMap(i + 1);
  if (entries[i]) return cache->AddBlock(entries[i], data, dirty);
  int idx = cache->AllocBlock();
  // A reused cache block may still have a file copy of its old data.
  if (cache->HasBlock(idx)) dirty = 1;
  if (!cache->AddBlock(idx, data, dirty)) return 0;
  entries[i] = idx;
  return 1;
}

int CFileBlockMap::GetBlock(int i, unsigned char *buf, int touch) {
  if (i < 0 || i >= count || !entries[i]) return -1;
  return cache->GetBlock(entries[i], buf, touch);
}

// Must not be called with the cache lock held, unlike the other block operations of the map.
void CFileBlockMap::FreeBlock(int i) {
  cache->Lock();
  if (i >= 0 && i < count && entries[i]) {
    cache->FreeBlock(entries[i]);
    entries[i] = 0;
  }
  cache->Unlock();
}

//------------------------------------------------------------------------
// CachedBlockStream
//------------------------------------------------------------------------

void CachedBlockStream::init() {
  // Needs cache to be set already. The empty buffer (bufPtr == bufEnd) sends the first getChar to
  // fillBuf.
  blockSize = cache->GetBlockSize();
  buf = (unsigned char *)gmalloc(blockSize);
  bufPtr = bufEnd = buf;
  bufPos = 0;
  appendBuf = nullptr;
  lastError = 0;
  lastErrorMsg = nullptr;
}

CachedBlockStream::CachedBlockStream(const char *data, long lengthA, const char *tempPath, Object *dictA, int encrypt,
                                     int memBlocks, int blockSizeA, BlockRequestFunc requestFuncA, void *userDataA)
    : BaseStream(dictA), map(nullptr), start(0), limited(0), length(0), totalLength(0), ok(0), blockCount(0),
      requestFunc(requestFuncA), userData(userDataA) {
  if (lengthA < 0) lengthA = 0;
  if (lengthA > (long)UINT_MAX) lengthA = (long)UINT_MAX;
  cache = new CFileBlockCache(tempPath, lengthA, memBlocks <= 0 ? defaultMemBlocks : memBlocks, encrypt,
                              blockSizeA <= 0 ? defaultBlockSize : blockSizeA);
  init();
  std::lock_guard<std::mutex> lock(mutex);
  // The size comes first, since storeLocked fills blocks but never changes totalLength.
  resetSizeLocked(lengthA);
  if (data && lengthA > 0) {
    if (!appendBuf) appendBuf = (unsigned char *)gmalloc(blockSize);
    storeLocked((const unsigned char *)data, lengthA, 0, appendBuf);
  }
  lastError = cache->GetLastError();
  ok = !lastError;
  seekLocked(0);
}

CachedBlockStream::CachedBlockStream(CFileBlockCache *cacheA, Object *dictA)
    : BaseStream(dictA), map(nullptr), start(0), limited(0), length(0), totalLength(0), ok(1), blockCount(0),
      requestFunc(nullptr), userData(nullptr) {
  cache = cacheA->Copy();
  // The map gives this stream its own numbering from block 0, whatever else lives in the shared
  // cache.
  map = new CFileBlockMap(cache);
  init();
}

// Shares the parent's cache and map, so both work on the same blocks, but totalLength and
// blockCount are taken as they stand now and do not follow later changes in the parent.
CachedBlockStream::CachedBlockStream(CachedBlockStream *parent, unsigned startA, int limitedA, unsigned lengthA,
                                     Object *dictA)
    : BaseStream(dictA), map(nullptr), start(startA), limited(limitedA), length(lengthA),
      totalLength(parent->totalLength), ok(parent->ok), blockCount(parent->blockCount),
      requestFunc(parent->requestFunc), userData(parent->userData) {
  cache = parent->cache->Copy();
  if (parent->map) map = parent->map->Copy();
  init();
  std::lock_guard<std::mutex> lock(mutex);
  seekLocked(start);
}

// The map goes before the cache reference, because freeing the map locks the cache and returns
// blocks to it.
CachedBlockStream::~CachedBlockStream() {
  gfree(buf);
  gfree(appendBuf);
  delete lastErrorMsg;
  if (map) map->Free();
  cache->Free();
}

// The copy shares the stored blocks but has its own buffer, and it begins at start rather than at
// the current position.
Stream *CachedBlockStream::copy() {
  Object d;
  dict.copy(&d);
  return new CachedBlockStream(this, start, limited, length, &d);
}

BaseStream *CachedBlockStream::makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) {
  return new CachedBlockStream(this, startA, limitedA, lengthA, dictA);
}

const char *CachedBlockStream::getLastErrorMsg() { return lastErrorMsg ? lastErrorMsg->getCString() : ""; }

// A nonzero code sticks: seeks go to start, and reads, writes and appends return 0 until a code of
// 0 is set. A NULL msg drops the previous message.
void CachedBlockStream::setError(int code, const char *msg) {
  lastError = code;
  delete lastErrorMsg;
  lastErrorMsg = msg ? new GString(msg) : nullptr;
}

int CachedBlockStream::isOK() { return ok && cache && !cache->GetLastError(); }

// Without a temporary file evicted blocks are lost, so the data has to fit in memory with one
// block to spare: 100 blocks of 10240 bytes give 1013760. With a file the result is 0, and
// requestData then applies no such bound.
int CachedBlockStream::getMaxDataSize() {
  if (cache->HasTempFile()) return 0;
  return (cache->GetMaxMemBlocks() - 1) * blockSize;
}

//------------------------------------------------------------------------
// Blocks (cache lock taken here, stream mutex by the callers)
//------------------------------------------------------------------------

int CachedBlockStream::HasBlock(int b) {
  cache->Lock();
  int r = map ? map->HasBlock(b) : cache->HasBlock(b);
  cache->Unlock();
  return r;
}

// An absent block yields 0 and is not an error in itself; lastError changes only when the cache
// reports a code.
int CachedBlockStream::GetBlock(int b, unsigned char *out) {
  cache->Lock();
  int r = 0;
  if (map ? map->HasBlock(b) : cache->HasBlock(b)) {
    r = map ? map->GetBlock(b, out, 1) : cache->GetBlock(b, out, 1);
  }
  int err = r > 0 ? 0 : cache->GetLastError();
  cache->Unlock();
  if (err) setError(err, nullptr);
  return r > 0;
}

int CachedBlockStream::AddBlock(int b, const unsigned char *data, int dirty) {
  cache->Lock();
  int r = map ? map->AddBlock(b, data, dirty) : cache->AddBlock(b, data, dirty);
  int err = r ? 0 : cache->GetLastError();
  cache->Unlock();
  // A failed store leaves the stream in error even if the cache has no code of its own.
  if (!r) setError(err ? err : -1, nullptr);
  return r;
}

//------------------------------------------------------------------------
// Positions and sizes
//------------------------------------------------------------------------

long long CachedBlockStream::windowEnd() const {
  long long e = totalLength;
  if (limited && (long long)start + length < e) e = (long long)start + length;
  return e;
}

// Where the usable bytes of block b stop. With 10240-byte blocks and 25000 bytes in total, block 2
// spans 20480 to 30720 but is valid up to 25000.
long long CachedBlockStream::validEnd(int b) const {
  long long e = ((long long)b + 1) * blockSize;
  long long w = windowEnd();
  return w < e ? w : e;
}

// Changes the size without storing any data: blocks gained by growing stay absent. A size whose
// block count or map table would be too large is refused and the old size stays, so callers
// compare totalLength afterwards to see whether they got what they asked for.
unsigned CachedBlockStream::resetSizeLocked(long long n) {
  if (n < 0) n = 0;
  if (n > (long long)UINT_MAX) n = UINT_MAX;
  long long count = (n + blockSize - 1) / blockSize;
  int tableBytes;
  if (count > maxBlocks || (map && !checkedAllocSize(count, (long long)sizeof(int), &tableBytes))) {
    return (unsigned)totalLength;
  }
  cache->Lock();
  totalLength = n;
  length = (unsigned)n;
  blockCount = (int)count;
  if (map) map->ResetBlockMap(blockCount);
  cache->Unlock();
  return (unsigned)totalLength;
}

unsigned CachedBlockStream::ResetSize(long n) {
  std::lock_guard<std::mutex> lock(mutex);
  unsigned r = resetSizeLocked(n);
  seekLocked(curPos());
  return r;
}

// Moves to pos with the mutex held. A limited stream is first held to its window; after that a
// position past totalLength grows the stream.
unsigned CachedBlockStream::seekLocked(unsigned long long pos) {
  if (lastError) {
    bufPos = start;
    bufPtr = bufEnd = buf;
    return start;
  }
  if (limited && pos > (unsigned long long)start + length) pos = (unsigned long long)start + length;
  if ((long long)pos > totalLength) {
    resetSizeLocked((long long)pos);
    if ((long long)pos > totalLength) pos = (unsigned long long)totalLength;
  }
  int b = (int)(pos / (unsigned long long)blockSize);
  // For pos 15000 with 10240-byte blocks this loads block 1, sets bufPos to 10240 and puts bufPtr
  // 4760 bytes into buf.
  if ((long long)pos < windowEnd() && HasBlock(b) && GetBlock(b, buf)) {
    bufPos = (unsigned long long)b * blockSize;
    bufPtr = buf + (pos - bufPos);
    bufEnd = buf + (validEnd(b) - (long long)bufPos);
  } else {
    // With nothing loaded, bufPos takes pos itself, so curPos() stays right and the next read goes
    // through fillBuf.
    bufPos = pos;
    bufPtr = bufEnd = buf;
  }
  return (unsigned)pos;
}

unsigned CachedBlockStream::seek(unsigned pos) {
  std::lock_guard<std::mutex> lock(mutex);
  return seekLocked(pos);
}

// A negative dir counts back from totalLength: with 25000 bytes, pos 1000 leads to 24000. Going
// back further than the beginning gives 0.
void CachedBlockStream::setPos(unsigned pos, int dir) {
  if (dir >= 0) {
    seek(pos);
  } else {
    seek((long long)pos > totalLength ? 0 : (unsigned)(totalLength - pos));
  }
}

void CachedBlockStream::reset() { seek(start); }

void CachedBlockStream::close() { seek(start); }

// A negative delta works through unsigned wrap-around. The length is untouched, so a limited
// window slides as a whole.
void CachedBlockStream::moveStart(int delta) {
  start += (unsigned)delta;
  seek(start);
}

long CachedBlockStream::truncate(long n) {
  std::lock_guard<std::mutex> lock(mutex);
  if (n != totalLength) {
    unsigned long long pos = curPos();
    resetSizeLocked(n);
    // The position is cut to the new end first, because seekLocked would grow the stream again for
    // a position beyond it.
    seekLocked(pos < (unsigned long long)totalLength ? pos : (unsigned long long)totalLength);
  }
  return (long)totalLength;
}

//------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------

int CachedBlockStream::askFor(int b) {
  long off = (long)b * blockSize;
  long rest = (long)totalLength - off;
  int len = rest < blockSize ? (int)rest : blockSize;
  return requestFunc(userData, this, off, len) == len;
}

int CachedBlockStream::fillBuf() {
  std::unique_lock<std::mutex> lock(mutex);
  unsigned long long pos = curPos();
  if (lastError || (long long)pos >= windowEnd()) return 0;
  int b = (int)(pos / (unsigned long long)blockSize);
  if (!HasBlock(b) && requestFunc) {
    // The callback may deliver through appendData, which takes the mutex.
    lock.unlock();
    askFor(b);
    lock.lock();
  }
  // The outcome of askFor is not used; what counts after relocking is whether the block is there
  // and no error was set meanwhile. On failure the position is kept and the caller sees the end of
  // data.
  if (lastError || !HasBlock(b) || !GetBlock(b, buf)) {
    bufPos = pos;
    bufPtr = bufEnd = buf;
    return 0;
  }
  bufPos = (unsigned long long)b * blockSize;
  bufPtr = buf + (pos - bufPos);
  bufEnd = buf + (validEnd(b) - (long long)bufPos);
  return bufPtr < bufEnd;
}

// Runs without the mutex, since fillBuf takes it.
char *CachedBlockStream::getLine(char *out, int size) {
  return readBufferedLine(
      bufPtr, bufEnd, [this] { return fillBuf() != 0; }, out, size);
}

// Requests the missing blocks first and copies afterwards, so a failed request returns 0 with
// position and buffer untouched. The count is short if a block turns out to be absent while
// copying.
long CachedBlockStream::read(char *out, long n) {
  std::unique_lock<std::mutex> lock(mutex);
  if (lastError || n <= 0) return 0;
  unsigned long long pos = curPos();
  long long end = (long long)pos + n;
  if (end > windowEnd()) end = windowEnd();
  if ((long long)pos >= end) return 0;
  int first = (int)(pos / (unsigned long long)blockSize);
  // The last byte decides, not the end: a read up to 20480 stops at block 1 and does not ask for
  // block 2.
  int last = (int)((end - 1) / blockSize);
  if (requestFunc) {
    for (int b = first; b <= last; ++b) {
      if (HasBlock(b)) continue;
      lock.unlock();
      if (lastError || !askFor(b)) return 0;
      lock.lock();
    }
  }
  long copied = 0;
  long long p = (long long)pos;
  while (p < end) {
    int b = (int)(p / blockSize);
    if (!HasBlock(b) || !GetBlock(b, buf)) break;
    long long k = (validEnd(b) < end ? validEnd(b) : end) - p;
    if (k <= 0) break;
    memcpy(out + copied, buf + (p - (long long)b * blockSize), (size_t)k);
    copied += (long)k;
    p += k;
  }
  // The loop used buf as its work area, so the buffer must be loaded again to match the new
  // position.
  seekLocked(pos + (unsigned long long)copied);
  return copied;
}

// Fetches the missing blocks from from through the block holding to. Returns 0 if nothing had to
// be fetched, a negative value on failure, and otherwise the number of blocks asked for.
int CachedBlockStream::requestData(long from, long to) {
  if (!requestFunc || to < from) return 0;
  if (lastError) return -abs(lastError);
  if (from < 0) from = 0;
  if (to < 0) to = 0;
  if (from > totalLength) from = (long)totalLength;
  if (to > totalLength) to = (long)totalLength;
  if (!cache->HasTempFile()) {
    // Blocks beyond what memory holds would be dropped again, so the range is halved until it
    // fits: with a limit of 1013760, a request for 3000000 bytes shrinks to 1500000 and then
    // 750000.
    long lim = (long)(cache->GetMaxMemBlocks() - 1) * blockSize;
    if (lim > 0) {
      while (to - from > lim) to = from + (to - from) / 2;
    }
  }
  std::unique_lock<std::mutex> lock(mutex);
  int fb = (int)(from / blockSize);
  int lb = (int)(to / blockSize);
  // A to equal to totalLength can fall one block too far: 20480 bytes are blocks 0 and 1, yet
  // 20480 / 10240 is 2.
  if (lb >= blockCount) lb = blockCount - 1;
  int first = -1, last = -1;
  for (int b = fb; b <= lb; ++b) {
    if (!HasBlock(b)) {
      if (first < 0) first = b;
      last = b;
    }
  }
  if (first < 0) return 0;
  int run = last - first + 1;
  int present = 0;
  for (int b = first; b <= last; ++b) present += HasBlock(b);

  // Drops the buffer but keeps the position. curPos() depends on bufPtr, so bufPos must be set
  // before bufPtr is reset.
  auto failed = [&]() {
    bufPos = curPos();
    bufPtr = bufEnd = buf;
    return -1;
  };
  // If at least two thirds of the run is already present, the gaps are fetched one by one;
  // otherwise one request covers the run, present blocks included. In a run of 6, 4 present blocks
  // mean two single requests, while 3 mean one request for all 6.
  if (present > 0 && (run < 3 || present >= run * 2 / 3)) {
    int calls = 0;
    for (int b = first; b <= last; ++b) {
      if (HasBlock(b)) continue;
      lock.unlock();
      int r = askFor(b);
      lock.lock();
      if (!r) return failed();
      ++calls;
    }
    return calls;
  }
  long off = (long)first * blockSize;
  long len = (long)totalLength - off;
  // The request ends with the data: for blocks 1 and 2 of 25000 bytes it is 14760 long, not 20480.
  if ((long)run * blockSize < len) len = (long)run * blockSize;
  lock.unlock();
  int r = requestFunc(userData, this, off, (int)len);
  lock.lock();
  if (r != len) return failed();
  return run;
}

//------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------

long CachedBlockStream::storeLocked(const unsigned char *data, long n, long long pos, unsigned char *scratch) {
  long done = 0;
  while (done < n) {
    long long p = pos + done;
    int b = (int)(p / blockSize);
    int off = (int)(p - (long long)b * blockSize);
    int k = blockSize - off;
    if (k > n - done) k = (int)(n - done);
    int present = HasBlock(b);
    if (present) {
      if (!GetBlock(b, scratch)) break;
    } else {
      memset(scratch, 0, (size_t)blockSize);
    }
    memcpy(scratch + off, data + done, (size_t)k);
    // A block that existed before is passed as dirty, because its contents now differ from what
    // the cache held.
    if (!AddBlock(b, scratch, present)) break;
    done += k;
  }
  return done;
}

long CachedBlockStream::write(const char *data, long n) {
  std::lock_guard<std::mutex> lock(mutex);
  if (lastError || n <= 0) return 0;
  unsigned long long pos = curPos();
  // A window is never grown by writing: with start 100 and length 50, 20 bytes at 140 are cut to
  // 10. An unlimited stream grows to fit, or takes what fits if the growth is refused.
  if (limited) {
    long long lim = (long long)start + length;
    if ((long long)pos >= lim) return 0;
    if ((long long)pos + n > lim) n = (long)(lim - (long long)pos);
  } else if ((long long)pos + n > totalLength) {
    resetSizeLocked((long long)pos + n);
    if ((long long)pos + n > totalLength) n = (long)(totalLength - (long long)pos);
  }
  if (n <= 0) return 0;
  // buf serves as scratch here, so the seek that follows is needed to load it again.
  long written = storeLocked((const unsigned char *)data, n, (long long)pos, buf);
  seekLocked(pos + (unsigned long long)written);
  return written;
}

// Uses appendBuf instead of buf, so the reader's position and buffered block survive. This is how
// a requestFunc callback can deliver data while a read is waiting for it.
long CachedBlockStream::appendData(const char *data, long n, long offset) {
  std::lock_guard<std::mutex> lock(mutex);
  if (lastError || n <= 0) return 0;
  if (offset < 0) offset = (long)totalLength;
  if ((long long)offset + n > totalLength) {
    resetSizeLocked((long long)offset + n);
    if ((long long)offset + n > totalLength) n = (long)(totalLength - offset);
    if (n <= 0) return 0;
  }
  if (!appendBuf) appendBuf = (unsigned char *)gmalloc(blockSize);
  long stored = storeLocked((const unsigned char *)data, n, offset, appendBuf);
  // A read buffer holding an updated block takes the new bytes.
  if (bufEnd > buf && stored > 0) {
    int bb = (int)(bufPos / (unsigned long long)blockSize);
    long ptr = (long)(bufPtr - buf);
    if (bb >= offset / blockSize && bb <= (offset + stored - 1) / blockSize) GetBlock(bb, buf);
    long long e = validEnd(bb) - (long long)bufPos;
    // Growth can lengthen the valid part of the buffered block: adding 1000 bytes to 25000 moves
    // the end in block 2 from 4520 to 5520. The end is never set before bufPtr.
    bufEnd = buf + (e > ptr ? e : ptr);
  }
  return stored;
}

// Replaces everything from offset on with the contents of str, or with nothing if str is NULL. The
// seek, write and truncate calls each take the mutex, so it must not be held here.
int CachedBlockStream::append(int offset, Stream *str) {
  if (offset < 0) offset = 0;
  seek((unsigned)offset);
  if (!str) {
    truncate(offset);
    seek((unsigned)offset);
    return 1;
  }
  char *chunk = (char *)gmalloc(appendChunk);
  long total = 0;
  int failed = 0;
  str->reset();
  int n;
  while ((n = str->getBlock(chunk, appendChunk)) > 0) {
    long w = write(chunk, n);
    total += w;
    if (w < n) {
      failed = 1;
      break;
    }
  }
  str->close();
  gfree(chunk);
  // Cuts off old data behind the new bytes, also after a short write, so the stream ends at the
  // last byte stored.
  truncate(offset + total);
  seek((unsigned)(offset + total));
  return !failed;
}
