/*
 * Keeps numbered blocks of one size in a limited number of memory slots and moves the least
 * recently used to a temporary file, encrypted if asked. AddBlock stores a block and, when memory
 * is full, evicts another through WriteBlock; GetBlock serves from memory or through ReadBlock.
 * memSlots, fileSlots and recency describe the same blocks and must change together. Block 0 has a
 * buffer of its own and does not go to the file. The mutex covers the reference count alone, so
 * block calls, which share the tables, the file position and scratch, must not overlap.
 */
#include "pdf/stream/CFileBlockCache.h"

#include <climits>
#include <cstring>
#include <sys/types.h>

#include "crypto/ChaCha20.h"
#include "crypto/CryptKey.h"
#include "crypto/Rijndael.h"
#include "crypto/Seed.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/SecureWipe.h"
#include "util/gfile.h"
#include "util/gmem.h"

// Cipher mode for caches built with encrypt set. It is read once, in the constructor, so a change
// affects later caches only.
int CFileBlockCache::s_nDefaultEncrypt = 1;

namespace {

constexpr int chunkBytes = 1048576;
constexpr int defaultBlockSize = 10240;
int *newIntTable(int n, int value) {
  int *t = (int *)gmallocn(n, (int)sizeof(int));
  for (int i = 0; i < n; ++i) t[i] = value;
  return t;
}

} // namespace

CFileBlockCache::CFileBlockCache(const char *pathA, long contentLength, int maxMemBlocksA, int encrypt, int blockSizeA)
    : refCnt(1), blockSize(blockSizeA), lastError(0), cipherMode(0), key(), seedRoundKey(), scratch(nullptr),
      path(nullptr), f(nullptr), block0(nullptr), blockCount(0), capacity(0), fileSlots(nullptr), memSlots(nullptr),
      nextFileSlot(0), maxMemBlocks(0), blocksPerChunk(0), chunks(nullptr), numChunks(0), memInUse(0), recency(nullptr),
      freeCount(0), freeHead(0) {
  if (blockSize <= 0 || blockSize > chunkBytes) blockSize = defaultBlockSize;

  if (encrypt) {
    cipherMode = s_nDefaultEncrypt;
    if (cipherMode < 1 || cipherMode > 4) cipherMode = 1;
  }
  if (pathA) path = new GString(pathA);
  block0 = (unsigned char *)gmalloc(blockSize);
  memset(block0, 0, (size_t)blockSize);

  // Keys come from the system's random source and live only in memory.
  cipherTextSize = blockSize;
  storedBlockSize = blockSize;
  if (cipherMode) {
    Rand16(key);
    // Mode 2 uses a 16-byte key; the others need all 32 bytes. The SEED round keys come from the
    // key, so both halves must be filled first.
    if (cipherMode != 2) Rand16(key + 16);
    if (cipherMode == 4) SeedRoundKey(seedRoundKey, key);
    // The CBC modes need whole 16-byte units, and the vector goes in front: 1000-byte blocks have
    // 1008 bytes of cipher text and take 1024 in the file. Mode 1 keeps the length and adds only
    // the 16.
    if (cipherMode >= 2) cipherTextSize = (blockSize + 15) / 16 * 16;
    storedBlockSize = 16 + cipherTextSize;
    scratch = (unsigned char *)gmalloc(storedBlockSize);
  }

  // Memory is allocated in chunks: 10240-byte blocks give 102 to a chunk. With no limit given the
  // cache holds one chunk, and a smaller limit shrinks the chunk to match.
  blocksPerChunk = chunkBytes / blockSize;
  maxMemBlocks = maxMemBlocksA <= 0 ? blocksPerChunk : maxMemBlocksA;
  if (maxMemBlocks < blocksPerChunk) blocksPerChunk = maxMemBlocks;

  // Rounds up: 25000 bytes in blocks of 10240 make 3. These blocks are only counted; HasBlock
  // denies them until they are added.
  long long count = contentLength > 0 ? (contentLength + blockSize - 1) / blockSize : 0;
  int tableBytes;
  if (count > INT_MAX - blocksPerChunk || !checkedAllocSize(count, 2 * (long long)sizeof(int), &tableBytes)) {
    SetError(-1);
    count = 0;
  }
  blockCount = (int)count;
  capacity = (blockCount + blocksPerChunk - 1) / blocksPerChunk * blocksPerChunk;
  if (capacity < blocksPerChunk) capacity = blocksPerChunk;
  // fileSlots: 0 for no place in the file, n for a current copy in slot n-1, -n for a stale copy
  // there. memSlots: n for memory slot n-1, 0 for a block not in memory, -1 for none, and -2 or
  // less for a link of the free list.
  fileSlots = newIntTable(capacity, 0);
  memSlots = newIntTable(capacity, -1);

  recency = (int *)gmallocn(maxMemBlocks, (int)sizeof(int));
  // The first memInUse entries are block index + 1, most recent first; the rest are free memory
  // slots as -(slot + 1). The sign tells them apart.
  for (int i = 0; i < maxMemBlocks; ++i) recency[i] = -(i + 1);
  numChunks = (maxMemBlocks + blocksPerChunk - 1) / blocksPerChunk;
  chunks = (unsigned char **)gmallocn(numChunks, (int)sizeof(unsigned char *));
  for (int i = 0; i < numChunks; ++i) chunks[i] = nullptr;
}

CFileBlockCache::~CFileBlockCache() {
  for (int i = 0; i < numChunks; ++i) gfree(chunks[i]);
  gfree(chunks);
  gfree(recency);
  gfree(fileSlots);
  gfree(memSlots);
  gfree(block0);
  gfree(scratch);
  // Until the file is open, path is just the name asked for, so nothing may be deleted under it.
  if (f) {
    fclose(f);
    deleteFile(path->getCString());
  }
  delete path;
  secureWipe(key, sizeof key);
  secureWipe(seedRoundKey, sizeof seedRoundKey);
}

CFileBlockCache *CFileBlockCache::Copy() {
  std::lock_guard<std::mutex> lock(mutex);
  ++refCnt;
  return this;
}

void CFileBlockCache::Free() {
  int n;
  {
    // The inner scope releases the mutex before delete destroys it.
    std::lock_guard<std::mutex> lock(mutex);
    n = --refCnt;
  }
  if (n == 0) delete this;
}

const char *CFileBlockCache::GetTempFileName() const { return f ? path->getCString() : nullptr; }

int CFileBlockCache::fail(int code) {
  SetError(code);
  return -1;
}

int CFileBlockCache::SetError(int code) {
  lastError = code;
  error(errIO, -1, "File Block Cache Error({0:d})", code);
  return code;
}

// Also true for a block that was evicted to the file or only allocated.
int CFileBlockCache::HasBlock(int index) { return index >= 0 && index < blockCount && memSlots[index] >= 0; }

int CFileBlockCache::findRecent(int index) const {
  for (int i = 0; i < memInUse; ++i) {
    if (recency[i] == index + 1) return i;
  }
  return -1;
}

// Position 2 of 5, 9, 2 gives 2, 5, 9; the entries behind pos stay put.
void CFileBlockCache::moveToFront(int pos) {
  int v = recency[pos];
  memmove(recency + 1, recency, (size_t)pos * sizeof(int));
  recency[0] = v;
}

unsigned char *CFileBlockCache::GetCacheBlock(int slot) {
  if (slot < 0 || slot >= maxMemBlocks) return nullptr;
  int c = slot / blocksPerChunk;
  // Chunks are allocated on first use. With 102 blocks to a chunk, slot 150 is block 48 of chunk
  // 1.
  if (!chunks[c]) chunks[c] = (unsigned char *)gmallocn(blocksPerChunk, blockSize);
  return chunks[c] + (size_t)(slot % blocksPerChunk) * (size_t)blockSize;
}

// Takes the most recently freed index. Without one it returns the next index past the end but
// reserves nothing: a second call gives the same number until AddBlock has grown the cache. An
// empty cache starts at 1, leaving block 0 aside.
int CFileBlockCache::AllocBlock() {
  if (freeHead) {
    int index = freeHead - 1;
    freeHead = -memSlots[index] - 2;
    memSlots[index] = 0;
    --freeCount;
    return index;
  }
  return blockCount > 0 ? blockCount : 1;
}

// The list is linked one way, so the walk from freeHead has to remember the previous entry in
// order to close the gap.
void CFileBlockCache::unlinkFree(int index) {
  int prev = -1;
  for (int link = freeHead; link;) {
    int i = link - 1;
    int next = -memSlots[i] - 2;
    if (i == index) {
      if (prev < 0) {
        freeHead = next;
      } else {
        memSlots[prev] = -2 - next;
      }
      memSlots[i] = -1;
      --freeCount;
      return;
    }
    prev = i;
    link = next;
  }
}

// data must hold a full block. dirty marks the file copy as stale, so that a later eviction writes
// the block again. Returns 0 if the index is refused or the victim cannot be saved.
int CFileBlockCache::AddBlock(int index, const unsigned char *data, int dirty) {
  if (index < 0 || ResetSize(index + 1) <= index) return 0;
  // A freed index written without AllocBlock leaves the free list first.
  if (memSlots[index] < -1) unlinkFree(index);

  if (memSlots[index] > 0) {
    unsigned char *p = GetCacheBlock(memSlots[index] - 1);
    if (!p) return 0;
    memcpy(p, data, (size_t)blockSize);
    if (dirty && fileSlots[index] > 0) fileSlots[index] = -fileSlots[index];
    int pos = findRecent(index);
    if (pos >= 0) moveToFront(pos);
    return 1;
  }

  int slot;
  if (memInUse < maxMemBlocks) {
    // The entry just behind the used ones names a free slot: -3 stands for slot 2.
    slot = -recency[memInUse] - 1;
    ++memInUse;
  } else {
    int victim = recency[memInUse - 1] - 1;
    slot = memSlots[victim] - 1;
    if (path) {
      // A victim with a current file copy needs no write. The write comes before its entries
      // change, so a victim that cannot be saved stays in memory.
      if (fileSlots[victim] <= 0 && WriteBlock(victim, GetCacheBlock(slot)) < 0) return 0;
      memSlots[victim] = 0;
    } else {
      // Without a path the evicted block is forgotten, and HasBlock denies it.
      memSlots[victim] = -1;
    }
  }
  unsigned char *p = GetCacheBlock(slot);
  if (!p) return 0;
  memSlots[index] = slot + 1;
  memcpy(p, data, (size_t)blockSize);
  if (dirty && fileSlots[index] > 0) fileSlots[index] = -fileSlots[index];
  // The last in-use position now holds the new block (or held the victim).
  recency[memInUse - 1] = index + 1;
  moveToFront(memInUse - 1);
  return 1;
}

int CFileBlockCache::GetBlock(int index, unsigned char *buf, int touch) {
  if (index < 0 || index >= blockCount) {
    SetError(-1);
    return 0;
  }
  if (memInUse > 0 && memSlots[index] > 0) {
    unsigned char *p = GetCacheBlock(memSlots[index] - 1);
    if (!p) return 0;
    memcpy(buf, p, (size_t)blockSize);
    if (touch) {
      int pos = findRecent(index);
      if (pos >= 0) moveToFront(pos);
    }
    return 1;
  }
  if (ReadBlock(index, buf) < 0) return 0;
  // buf is plain text by now, so an eviction in AddBlock may reuse scratch. Adding it as not dirty
  // keeps the file copy current.
  return touch ? AddBlock(index, buf, 0) : 1;
}

int CFileBlockCache::FreeBlock(int index) {
  // Refuses a block that was never added or is already free; a second link would corrupt the free
  // list.
  if (index < 0 || index >= blockCount || memSlots[index] < 0) return -1;
  if (memSlots[index] > 0) {
    int slot = memSlots[index] - 1;
    int pos = findRecent(index);
    if (pos >= 0) {
      // Closes the gap and puts the freed slot first among the free ones, so used entries stay in
      // front.
      memmove(recency + pos, recency + pos + 1, (size_t)(memInUse - pos - 1) * sizeof(int));
      --memInUse;
      recency[memInUse] = -(slot + 1);
    }
  }
  // The block keeps its place in the file for reuse, but as stale, so that ReadBlock refuses the
  // old content.
  if (fileSlots[index] > 0) fileSlots[index] = -fileSlots[index];
  // Freeing 3 and then 7 stores -2 and -6 and leaves freeHead at 8; AllocBlock then hands out 7,
  // then 3.
  memSlots[index] = -2 - freeHead;
  freeHead = index + 1;
  ++freeCount;
  return index;
}

// Grows only, the tables by whole chunks. If they would get too large the old count comes back,
// which is how AddBlock notices.
int CFileBlockCache::ResetSize(int count) {
  if (count > capacity) {
    long long newCap = ((long long)count + blocksPerChunk - 1) / blocksPerChunk * blocksPerChunk;
    int bytes;
    if (newCap > INT_MAX || !checkedAllocSize(newCap, 2 * (long long)sizeof(int), &bytes)) {
      return blockCount;
    }
    fileSlots = (int *)greallocn(fileSlots, (int)newCap, (int)sizeof(int));
    memSlots = (int *)greallocn(memSlots, (int)newCap, (int)sizeof(int));
    for (int i = capacity; i < (int)newCap; ++i) {
      fileSlots[i] = 0;
      memSlots[i] = -1;
    }
    capacity = (int)newCap;
  }
  if (count > blockCount) blockCount = count;
  return blockCount;
}

// Grows only, in steps of blocksPerChunk. That number must stay fixed, because GetCacheBlock finds
// a slot's address with it.
int CFileBlockCache::ResetCacheSize(int blocks) {
  if (blocks <= maxMemBlocks) return maxMemBlocks;
  long long newMax = maxMemBlocks;
  while (newMax < blocks) newMax += blocksPerChunk;
  int bytes;
  if (newMax > INT_MAX || !checkedAllocSize(newMax, (long long)sizeof(int), &bytes)) {
    return maxMemBlocks;
  }
  recency = (int *)greallocn(recency, (int)newMax, (int)sizeof(int));
  for (int i = maxMemBlocks; i < (int)newMax; ++i) recency[i] = -(i + 1);
  int newChunks = (int)((newMax + blocksPerChunk - 1) / blocksPerChunk);
  chunks = (unsigned char **)greallocn(chunks, newChunks, (int)sizeof(unsigned char *));
  for (int i = numChunks; i < newChunks; ++i) chunks[i] = nullptr;
  numChunks = newChunks;
  maxMemBlocks = (int)newMax;
  return maxMemBlocks;
}

int CFileBlockCache::openFile() {
  // A fresh, exclusively created file in the per-user temporary folder,
  // named after the path the owner asked for.
  const char *base = strrchr(path->getCString(), '/');
  base = base ? base + 1 : path->getCString();
  GString *name = nullptr;
  f = createTempFile(*base ? base : nullptr, 0, &name, "w+b");
  if (!f) {
    delete name;
    return 0;
  }
  // From here on path names the file really created, which is the one the destructor deletes.
  delete path;
  path = name;
  return 1;
}

// Returns the file slot, or -1 on failure with the reason in lastError. Block 0, and any block
// without a path, gives 0 though nothing reaches the file.
int CFileBlockCache::WriteBlock(int index, const unsigned char *data) {
  if (index < 0 || index >= blockCount) return fail(-1);
  if (index == 0) {
    memcpy(block0, data, (size_t)blockSize);
    return 0;
  }
  if (!path) return 0;
  if (!f && !openFile()) return fail(-3);

  int n = fileSlots[index];
  // A block returns to its own slot, current or stale: 5 and -5 both mean slot 4. Only a first
  // write extends the file.
  int slot = n > 0 ? n - 1 : n < 0 ? -n - 1 : nextFileSlot++;
  const unsigned char *out = data;
  if (cipherMode) out = EncryptBlock(data, scratch);
  // Flushed at once, so that a full disk shows up here.
  if (fseeko(f, (off_t)slot * storedBlockSize, SEEK_SET) != 0 ||
      fwrite(out, 1, (size_t)storedBlockSize, f) != (size_t)storedBlockSize || fflush(f) != 0) {
    // The slot stays the block's, but its file copy is not current.
    fileSlots[index] = -(slot + 1);
    return fail(-6);
  }
  fileSlots[index] = slot + 1;
  return slot;
}

int CFileBlockCache::ReadBlock(int index, unsigned char *buf) {
  if (index < 0 || index >= blockCount) return fail(-1);
  if (index == 0) {
    memcpy(buf, block0, (size_t)blockSize);
    return 0;
  }
  if (!f) return fail(-5);
  // Both a block never written and one whose copy is stale fail here.
  if (fileSlots[index] < 1) return fail(-2);
  int slot = fileSlots[index] - 1;
  unsigned char *in = cipherMode ? scratch : buf;
  if (fseeko(f, (off_t)slot * storedBlockSize, SEEK_SET) != 0 ||
      fread(in, 1, (size_t)storedBlockSize, f) != (size_t)storedBlockSize) {
    return fail(-7);
  }
  if (cipherMode) DecryptBlock(scratch, buf);
  return slot;
}

// Every stored block carries its own fresh 16-byte vector, so no keystream
// and no CBC vector is ever used twice under the cache's key. The stream
// mode's vector is the block's starting counter and nonce: two blocks share
// key stream only if 64 random nonce bits collide.
unsigned char *CFileBlockCache::EncryptBlock(const unsigned char *input, unsigned char *output) {
  unsigned char iv[16];
  Rand16(iv);
  unsigned char *body = output + 16;
  switch (cipherMode) {
  case 1: ChaCha20_xor(key, iv, input, body, (size_t)blockSize); break;
  case 2:
  case 3:
  case 4: {
    if (body != input) memmove(body, input, (size_t)blockSize);
    // The zeros fill the last unit; DecryptBlock drops them again.
    memset(body + blockSize, 0, (size_t)(cipherTextSize - blockSize));
    if (cipherMode == 4) {
      SEED_256_CBC_CONTEXT *ctx = SEED_256_cbc_initWithRoundKey(seedRoundKey, iv);
      SEED_256_cbc_blockEncrypt(ctx, body, cipherTextSize, body);
      SEED_256_cbc_free(ctx);
    } else {
      Rijndael aes;
      aes.init(Rijndael::CBC, Rijndael::Encrypt, key, cipherMode == 2 ? Rijndael::Key16Bytes : Rijndael::Key32Bytes,
               iv);
      aes.blockEncrypt(body, cipherTextSize, body);
    }
    break;
  }
  default: memcpy(output, input, (size_t)blockSize); return output;
  }
  memcpy(output, iv, 16);
  return output;
}

unsigned char *CFileBlockCache::DecryptBlock(const unsigned char *input, unsigned char *output) {
  const unsigned char *iv = input;
  const unsigned char *body = input + 16;
  switch (cipherMode) {
  // The cipher is an XOR with the key stream, so the same call with the stored vector undoes it.
  case 1: ChaCha20_xor(key, iv, body, output, (size_t)blockSize); return output;
  case 2:
  case 3:
  case 4: {
    // Cipher text longer than the block needs room beyond it.
    unsigned char *tmp = cipherTextSize == blockSize ? output : (unsigned char *)gmalloc(cipherTextSize);
    if (cipherMode == 4) {
      SEED_256_CBC_CONTEXT *ctx = SEED_256_cbc_initWithRoundKey(seedRoundKey, iv);
      SEED_256_cbc_blockDecrypt(ctx, body, cipherTextSize, tmp);
      SEED_256_cbc_free(ctx);
    } else {
      Rijndael aes;
      aes.init(Rijndael::CBC, Rijndael::Decrypt, key, cipherMode == 2 ? Rijndael::Key16Bytes : Rijndael::Key32Bytes,
               iv);
      aes.blockDecrypt(body, cipherTextSize, tmp);
    }
    if (tmp != output) {
      // Only blockSize bytes fit the caller's buffer: of 1008 decrypted bytes, 1000 are copied.
      // The rest of tmp is plain text too, hence the wipe.
      memcpy(output, tmp, (size_t)blockSize);
      secureWipe(tmp, (size_t)cipherTextSize);
      gfree(tmp);
    }
    return output;
  }
  default: memcpy(output, input, (size_t)blockSize); return output;
  }
}
