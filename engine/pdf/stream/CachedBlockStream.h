// A growable, random-access byte store kept in the blocks of a
// CFileBlockCache, readable as a stream; and the block map that lets many
// such streams share one cache with their own block numbering.
#pragma once

#include <mutex>

#include "pdf/stream/Stream.h"

class CFileBlockCache;

// Asks whoever delivers the data for bytes [offset, offset + length) of
// stream; returns the number of bytes delivered (anything else fails).
typedef int (*BlockRequestFunc)(void *userData, void *stream, long offset, int length);

class CFileBlockMap {
public:
  explicit CFileBlockMap(CFileBlockCache *cacheA);
  CFileBlockMap(const CFileBlockMap &) = delete;
  CFileBlockMap &operator=(const CFileBlockMap &) = delete;

  CFileBlockMap *Copy();
  void Free();

  // The caller holds the cache lock for these.
  int HasBlock(int i);
  void ResetBlockMap(int count);
  int AddBlock(int i, const unsigned char *data, int dirty);
  // The cache's result, or -1 for a block without entry.
  int GetBlock(int i, unsigned char *buf, int touch);
  // Takes the cache lock itself.
  void FreeBlock(int i);

  int GetCount() const { return count; }
  // The cache block behind stream block i (0: none).
  int GetEntry(int i) const { return i >= 0 && i < count ? entries[i] : 0; }

protected:
  virtual ~CFileBlockMap();

private:
  CFileBlockCache *cache;
  int blockSize;
  int count;
  int size;
  int *entries;
  int refCnt;
};

class CachedBlockStream : public BaseStream {
public:
  // A stream on a block cache of its own, holding a copy of data (may be
  // NULL) of the given length.
  CachedBlockStream(const char *data, long lengthA, const char *tempPath, Object *dictA, int encrypt, int memBlocks,
                    int blockSizeA, BlockRequestFunc requestFuncA, void *userDataA);
  // An empty growable stream on a shared cache.
  CachedBlockStream(CFileBlockCache *cacheA, Object *dictA);
  // A window on the parent's data.
  CachedBlockStream(CachedBlockStream *parent, unsigned startA, int limitedA, unsigned lengthA, Object *dictA);
  ~CachedBlockStream() override;

  Stream *copy() override;
  BaseStream *makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) override;
  int getKind() override { return strCachedBlock; }
  void reset() override;
  void close() override;
  int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : *bufPtr++; }
  int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : *bufPtr; }
  // Scans the read buffer a block at a time rather than a byte per call.
  char *getLine(char *out, int size) override;
  int getBlock(char *blk, int size) override { return (int)read(blk, size); }
  int getPos() override { return (int)curPos(); }
  void setPos(unsigned pos, int dir = 0) override;
  unsigned getLength() override { return length; }
  unsigned getStart() override { return start; }
  void moveStart(int delta) override;
  int appendable() override { return 1; }
  int append(int offset, Stream *str) override;
  int getLastError() override { return lastError; }
  const char *getLastErrorMsg() override;
  void setError(int code, const char *msg) override;

  long read(char *out, long n);
  long write(const char *data, long n);
  // Stores bytes at offset (< 0: at the end) without moving the position.
  long appendData(const char *data, long n, long offset);
  unsigned seek(unsigned pos);
  long truncate(long n);
  unsigned ResetSize(long n);
  int requestData(long from, long to) override;
  int isOK();
  int getMaxDataSize();
  long getTotalLength() const { return totalLength; }

  int HasBlock(int b);
  int GetBlock(int b, unsigned char *out);
  int AddBlock(int b, const unsigned char *data, int dirty);

  void Lock() { mutex.lock(); }
  void Unlock() { mutex.unlock(); }

private:
  void init();
  long long windowEnd() const;
  long long validEnd(int b) const;
  unsigned long long curPos() const { return bufPos + (unsigned long long)(bufPtr - buf); }
  int fillBuf();
  unsigned seekLocked(unsigned long long pos);
  unsigned resetSizeLocked(long long n);
  int askFor(int b);
  long storeLocked(const unsigned char *data, long n, long long pos, unsigned char *scratch);

  CFileBlockMap *map;
  unsigned start;
  int limited;
  unsigned length;
  long long totalLength;
  unsigned char *buf;
  unsigned char *bufPtr;
  unsigned char *bufEnd;
  unsigned long long bufPos;
  int ok;
  int blockCount;
  unsigned char *appendBuf;
  CFileBlockCache *cache;
  int blockSize;
  std::mutex mutex;
  BlockRequestFunc requestFunc;
  void *userData;
  int lastError;
  GString *lastErrorMsg;
};
