// A reference-counted store of fixed-size blocks: a bounded number live in
// memory, the least recently used spill to a temporary file, enciphered
// with a key made for this cache alone when encryption is asked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

class GString;

class CFileBlockCache {
public:
  // Cipher mode of every cache created with encryption on: 1 a stream
  // cipher (ChaCha20: the file is private to the cache, and the stream is
  // several times cheaper than RC4), 2 AES-128, 3 AES-256, 4 SEED.
  static int s_nDefaultEncrypt;

  // path NULL: memory only (evicted blocks are dropped). A block size that
  // is not in 1 .. 1 MiB becomes 10240.
  CFileBlockCache(const char *pathA, long contentLength, int maxMemBlocksA, int encrypt, int blockSizeA);
  CFileBlockCache(const CFileBlockCache &) = delete;
  CFileBlockCache &operator=(const CFileBlockCache &) = delete;

  CFileBlockCache *Copy();
  void Free();

  // The cache lock: held by the caller around every block operation below.
  void Lock() { mutex.lock(); }
  void Unlock() { mutex.unlock(); }

  int HasBlock(int index);
  int AllocBlock();
  int AddBlock(int index, const unsigned char *data, int dirty);
  int GetBlock(int index, unsigned char *buf, int touch);
  int FreeBlock(int index);
  int ResetSize(int count);
  int ResetCacheSize(int blocks);

  long GetContentLength() const { return (long)blockCount * blockSize; }
  long GetActualContentLength() const { return (long)(blockCount - freeCount) * blockSize; }
  long GetAvailableCacheMemSize() const { return (long)(maxMemBlocks - memInUse) * blockSize; }
  unsigned char *GetCacheBlock(int slot);

  // The file side: the slot used, 0 for block 0, or -1 after SetError.
  int ReadBlock(int index, unsigned char *buf);
  int WriteBlock(int index, const unsigned char *data);

  // One block through the cipher. The enciphered form is GetStoredBlockSize()
  // bytes: a fresh random vector (or nonce) followed by the cipher text.
  unsigned char *EncryptBlock(const unsigned char *input, unsigned char *output);
  unsigned char *DecryptBlock(const unsigned char *input, unsigned char *output);
  int GetStoredBlockSize() const { return storedBlockSize; }

  int SetError(int code);
  int GetLastError() const { return lastError; }
  int GetBlockSize() const { return blockSize; }
  int GetMaxMemBlocks() const { return maxMemBlocks; }
  int GetBlockCount() const { return blockCount; }
  int GetEncryptMode() const { return cipherMode; }
  int HasTempFile() const { return path != nullptr; }
  // The spill file's name once it exists, else NULL.
  const char *GetTempFileName() const;

protected:
  virtual ~CFileBlockCache();

private:
  void moveToFront(int pos);
  int findRecent(int index) const;
  int openFile();
  int fail(int code);
  void unlinkFree(int index);

  int refCnt;
  std::mutex mutex;
  int blockSize;
  int lastError;

  int cipherMode;
  unsigned char key[32];
  uint32_t seedRoundKey[48];
  int cipherTextSize;  // block size rounded up to the cipher's block
  int storedBlockSize; // bytes per block in the file
  unsigned char *scratch;

  GString *path;
  FILE *f;
  unsigned char *block0;

  int blockCount;
  int capacity;
  int *fileSlots;
  int *memSlots;
  int nextFileSlot;

  int maxMemBlocks;
  int blocksPerChunk;
  unsigned char **chunks;
  int numChunks;
  int memInUse;
  int *recency;

  int freeCount;
  int freeHead;
};
