/*
 * Presents a provider's callbacks as an engine stream that reads through a buffered window. Copies
 * and sub-streams share one reference-counted holder, whose mutex lets one callback read or size
 * request run at a time, while each stream keeps its own position and window. bufPos is the file
 * offset of the window's first byte, and fillBuffer moves the window on once it is used up. The
 * streams take no lock over their own state.
 */
#include "Lib/Model/Document/Provider/RandomAccessFileStream.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/Object.h"

//------------------------------------------------------------------------
// RandomAccessSharedFile
//------------------------------------------------------------------------

RandomAccessSharedFile::RandomAccessSharedFile(void *userA, LMDataProviderCallbacks callbacksA, int closeOnDestroyA)
    : closeOnDestroy(closeOnDestroyA), callbacks(callbacksA), user(userA) {
  // Opening belongs to the holder, so it happens once however many streams come to share it.
  if (callbacks.open) callbacks.open(user);
}

RandomAccessSharedFile::~RandomAccessSharedFile() {
  if (closeOnDestroy && callbacks.close) callbacks.close(user);
}

// Hands back the same object with one more reference, which one call of free() must give back.
RandomAccessSharedFile *RandomAccessSharedFile::copy() {
  std::lock_guard<std::mutex> hold(mutex);
  ++refCount;
  return this;
}

void RandomAccessSharedFile::free() {
  bool last;
  {
    // Decided under the mutex: two releases that both tested the count after
    // letting go of it could both see 0 and free the holder twice.
    std::lock_guard<std::mutex> hold(mutex);
    last = --refCount == 0;
  }
  // Done after the guard's scope ends, since deleting the holder destroys the mutex, and that must
  // not be locked at the time.
  if (last) delete this;
}

int RandomAccessSharedFile::references() {
  std::lock_guard<std::mutex> hold(mutex);
  return refCount;
}

std::int32_t RandomAccessSharedFile::readBlock(unsigned char *buffer, std::uint32_t position, std::int32_t count) {
  // The callback runs with the mutex held, so it must not read or size through this same holder.
  std::lock_guard<std::mutex> hold(mutex);
  return callbacks.readBlock ? callbacks.readBlock(user, buffer, position, count) : 0;
}

std::uint32_t RandomAccessSharedFile::getSize() {
  std::lock_guard<std::mutex> hold(mutex);
  return callbacks.size ? callbacks.size(user) : 0;
}

//------------------------------------------------------------------------
// RandomAccessFileStream
//------------------------------------------------------------------------

RandomAccessFileStream::RandomAccessFileStream(void *user, LMDataProviderCallbacks callbacks, std::uint32_t startA,
                                               int limitedA, std::uint32_t lengthA, Object *dictA, int closeOnDestroy)
    : BaseStream(dictA), file(new RandomAccessSharedFile(user, callbacks, closeOnDestroy)), start(startA),
      limited(limitedA), length(lengthA), bufPos(startA) {
  emptyWindow();
}

RandomAccessFileStream::RandomAccessFileStream(RandomAccessSharedFile *fileA, std::uint32_t startA, int limitedA,
                                               std::uint32_t lengthA, Object *dictA)
    : BaseStream(dictA), file(fileA->copy()), start(startA), limited(limitedA), length(lengthA), bufPos(startA) {
  emptyWindow();
}

RandomAccessFileStream::~RandomAccessFileStream() { file->free(); }

Stream *RandomAccessFileStream::copy() {
  Object dictCopy;
  dict.copy(&dictCopy);
  // The copy begins at start with an empty window, not at this stream's current position.
  return new RandomAccessFileStream(file, start, limited, length, &dictCopy);
}

// startA is an absolute file offset, not one relative to this stream's start.
BaseStream *RandomAccessFileStream::makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) {
  return new RandomAccessFileStream(file, startA, limitedA, lengthA, dictA);
}

void RandomAccessFileStream::reset() {
  emptyWindow();
  bufPos = start;
}

bool RandomAccessFileStream::fillBuffer() {
  // Steps over the window just used up, before emptyWindow discards its extent: with bufPos 1000
  // and 256 bytes held, the next read asks at 1256.
  bufPos += static_cast<std::uint32_t>(bufEnd - buf);
  emptyWindow();
  // Kept in 64 bits so that start + length never wraps; nothing is asked
  // past the last 32-bit offset.
  std::uint64_t end = limited ? static_cast<std::uint64_t>(start) + length : 0x100000000ULL;
  end = std::min<std::uint64_t>(end, 0xffffffffULL);
  if (bufPos >= end) return false;
  // With start 100, length 50 and bufPos 140, end is 150 and at most 10 bytes are asked for.
  const auto want = static_cast<std::int32_t>(std::min<std::uint64_t>(bufferSize, end - bufPos));
  std::int32_t got = file->readBlock(reinterpret_cast<unsigned char *>(buf), bufPos, want);
  // A provider's answer is not trusted beyond the request.
  got = std::clamp<std::int32_t>(got, 0, want);
  bufEnd = buf + got;
  return got > 0;
}

int RandomAccessFileStream::getChar() {
  if (bufPtr >= bufEnd && !fillBuffer()) return EOF;
  // Where char is signed, the mask keeps the byte 0xFF from coming back as -1, the value of EOF.
  return *bufPtr++ & 0xff;
}

int RandomAccessFileStream::lookChar() {
  if (bufPtr >= bufEnd && !fillBuffer()) return EOF;
  return *bufPtr & 0xff;
}

int RandomAccessFileStream::getBlock(char *blk, int size) {
  int copied = 0;
  while (copied < size) {
    // Stops short when nothing more arrives, so a count below size means the end of the range or a
    // read that gave no bytes.
    if (bufPtr >= bufEnd && !fillBuffer()) break;
    const int n = std::min<int>(size - copied, static_cast<int>(bufEnd - bufPtr));
    std::memcpy(blk + copied, bufPtr, static_cast<std::size_t>(n));
    bufPtr += n;
    copied += n;
  }
  return copied;
}

// With bufPos 1000 and 24 bytes already taken from the window, the position is 1024.
int RandomAccessFileStream::getPos() { return static_cast<int>(bufPos + static_cast<std::uint32_t>(bufPtr - buf)); }

void RandomAccessFileStream::setPos(unsigned pos, int dir) {
  if (dir >= 0) {
    bufPos = pos;
  } else {
    // A negative dir counts back from the end of the whole file, even for a limited stream: size
    // 1000 and pos 100 give 900, and a pos above 1000 gives 0.
    const std::uint32_t size = file->getSize();
    bufPos = pos > size ? 0 : size - pos;
  }
  emptyWindow();
}

void RandomAccessFileStream::moveStart(int delta) {
  // Added in 64 bits and then clamped, so start 10 with delta -20 gives 0 instead of wrapping to a
  // huge offset.
  start =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(start) + delta, 0, 0xffffffffLL));
  emptyWindow();
  bufPos = start;
}

unsigned RandomAccessFileStream::getLength() {
  if (limited) return length;
  Object len;
  // For an unlimited stream the dictionary's Length is taken as stated; a missing, non-integer or
  // negative one falls back to the size of the whole file.
  if (dict.isDict() && dict.dictLookup("Length", &len)->isInt()) {
    const int n = len.getInt();
    if (n >= 0) return static_cast<unsigned>(n);
  }
  return file->getSize();
}
