// The engine's view of a data provider: a base stream that reads through
// the provider's callbacks, and the holder every stream of one document
// shares, so that the provider is opened once and every read of every
// sub-stream and copy goes through one lock.
//
// RandomAccessSharedFile: counted (one reference per stream), its mutex
// around every callback call and every change of the count; the count is
// tested under that mutex, so the last release alone frees it. The
// provider (user) is not owned: its owner keeps it alive while any stream
// lives.
//
// RandomAccessFileStream: a window of up to 4096 bytes of the provider at
// the buffer position; positions are provider offsets, also for a stream
// that starts later. One stream object is used by one thread at a time;
// its window is not locked.
#pragma once

#include <cstdint>
#include <mutex>

#include "Lib/Model/Document/Provider/LMDataProviderCallbacks.h"
#include "pdf/stream/Stream.h"

class RandomAccessSharedFile {
public:
  // Count 1; calls the open callback at once, outside the mutex.
  RandomAccessSharedFile(void *user, LMDataProviderCallbacks callbacks, int closeOnDestroy);
  virtual ~RandomAccessSharedFile();
  RandomAccessSharedFile(const RandomAccessSharedFile &) = delete;
  RandomAccessSharedFile &operator=(const RandomAccessSharedFile &) = delete;

  // Adds a reference and answers this holder.
  RandomAccessSharedFile *copy();
  // Drops a reference; the last one deletes the holder.
  void free();
  std::int32_t readBlock(unsigned char *buffer, std::uint32_t position, std::int32_t count);
  std::uint32_t getSize();
  int references();

private:
  std::mutex mutex;
  int refCount = 1;
  int closeOnDestroy;
  LMDataProviderCallbacks callbacks;
  void *user;
};

class RandomAccessFileStream : public BaseStream {
public:
  static constexpr int bufferSize = 4096;

  // A new holder over the callbacks (which opens the provider).
  RandomAccessFileStream(void *user, LMDataProviderCallbacks callbacks, std::uint32_t start, int limited,
                         std::uint32_t length, Object *dictA, int closeOnDestroy);
  // One more reference on an existing holder.
  RandomAccessFileStream(RandomAccessSharedFile *file, std::uint32_t start, int limited, std::uint32_t length,
                         Object *dictA);
  ~RandomAccessFileStream() override;

  Stream *copy() override;
  // The engine's own file kind.
  int getKind() override { return strFile; }
  void reset() override;
  int getChar() override;
  int lookChar() override;
  int getBlock(char *blk, int size) override;
  int getPos() override;
  void setPos(unsigned pos, int dir = 0) override;
  unsigned getLength() override;
  BaseStream *makeSubStream(unsigned start, int limited, unsigned length, Object *dictA) override;
  unsigned getStart() override { return start; }
  void moveStart(int delta) override;

  RandomAccessSharedFile *sharedFile() const { return file; }

private:
  // Moves past the window, then reads the next one; false at the end.
  bool fillBuffer();
  void emptyWindow() { bufPtr = bufEnd = buf; }

  RandomAccessSharedFile *file;
  std::uint32_t start;
  int limited;
  std::uint32_t length;
  char buf[bufferSize];
  char *bufPtr;
  char *bufEnd;
  std::uint32_t bufPos;
};
