// A big-endian reader over a font file, an engine stream or a byte array,
// or over a window of another reader. Positions are relative to the
// window's start, and no read goes past the window's end.
#pragma once

#include <cstdio>
#include <memory>

class BaseStream;

// An owned, zeroed byte buffer.
struct ByteArray {
  ByteArray() = default;
  // A negative length gives an empty array.
  explicit ByteArray(int n);
  ~ByteArray();
  ByteArray(const ByteArray &) = delete;
  ByteArray &operator=(const ByteArray &) = delete;

  int length = 0;
  unsigned char *data = nullptr;
};

class RandomAccessFileOrArray {
public:
  // The file opened for binary reading; length 0 when it cannot be opened
  // (or is 2 GiB or longer).
  explicit RandomAccessFileOrArray(const char *path);
  // Takes the stream over.
  explicit RandomAccessFileOrArray(BaseStream *str);
  // Takes the array over.
  explicit RandomAccessFileOrArray(ByteArray *arr);
  // A window of the parent: the requested length when it is above 0 and
  // below what the parent has from start on, else all of that. A stream
  // parent gives the window a substream of its own; a file or array parent
  // is shared (the array must outlive the window).
  RandomAccessFileOrArray(RandomAccessFileOrArray *parent, int start, int length);
  virtual ~RandomAccessFileOrArray();
  RandomAccessFileOrArray(const RandomAccessFileOrArray &) = delete;
  RandomAccessFileOrArray &operator=(const RandomAccessFileOrArray &) = delete;

  int length() const { return len; }
  void seek(int pos);
  int getFilePointer() const;
  // Moves at most n bytes on, never past the end; the distance moved.
  int skipBytes(int n);

  // One byte, or -1 at the end or without a source.
  int read();
  // Up to n bytes: the count read; for an array source 0 when n is 0 and -1
  // at the end.
  int read(unsigned char *buf, int n);
  int read(ByteArray *b);
  int read(ByteArray *b, int offset, int count);
  // Reads until count bytes are in or the source ends; the count read.
  int readFully(ByteArray *b);
  int readFully(ByteArray *b, int offset, int count);
  int readByte() { return read() & 0xff; }
  // Big-endian; 0 when the source ends first.
  int readShort();
  int readUnsignedShort();
  int readInt();

  // The array (or stream) becomes the only source, at position 0.
  void attachBuf(ByteArray *arr);
  ByteArray *detachBuf();
  void attachStream(BaseStream *str);
  BaseStream *detachStream();
  // Closes the file (a window never closes a shared one) and deletes the
  // stream.
  void close();

private:
  struct File;

  void freeOwnedArray();
  // Bytes left from the current position to the window's end.
  int remaining() const;

  std::shared_ptr<File> file;
  BaseStream *stream = nullptr;
  ByteArray *array = nullptr;
  int pos = 0; // relative to start
  int len = 0;
  int start = 0;
  bool shared = false;
};
