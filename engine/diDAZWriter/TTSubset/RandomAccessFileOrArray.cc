/*
 * Serves bytes from a file, a stream or a memory array, tracked as a position and a length
 * relative to a start offset in that source. The single-byte, big-endian and fill-an-array readers
 * go through read(buf, n), which picks the source, clips the request to the window and moves the
 * position on. Windows share their parent's file handle or array but keep a position of their own.
 * The shared flag decides whether a reader may free the array and close the file.
 */
#include "diDAZWriter/TTSubset/RandomAccessFileOrArray.h"

#include <climits>
#include <cstring>

#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"
#include "util/gfile.h"

// One open file shared by a reader and its windows; it remembers where the
// handle stands so that reads in order need no seek.
struct RandomAccessFileOrArray::File {
  explicit File(FILE *fA) : f(fA) {}
  ~File() { close(); }
  void close() {
    if (f) fclose(f);
    f = nullptr;
  }
  FILE *f;
  // Must match the handle's real offset, since read leaves out the seek when this equals the
  // offset it wants. Windows of one file share it, so a read through another window shows up here
  // as a mismatch and forces a seek.
  long long at = 0;
};

ByteArray::ByteArray(int n) {
  if (n > 0) {
    // The trailing parentheses zero the bytes; the font writer relies on that for the padding
    // after its rebuilt tables.
    data = new unsigned char[(size_t)n]();
    length = n;
  }
}

ByteArray::~ByteArray() { delete[] data; }

RandomAccessFileOrArray::RandomAccessFileOrArray(const char *path) {
  FILE *f = path ? openFile(path, "rb") : nullptr;
  if (!f) return;
  file = std::make_shared<File>(f);
  long long size = -1;
  if (gfseek(f, 0, SEEK_END) == 0) size = (long long)gftell(f);
  // The handle has to be back at 0 because File::at starts at 0. If rewinding fails, the length
  // becomes 0 and nothing is read.
  if (gfseek(f, 0, SEEK_SET) != 0) size = -1;
  // Offsets in a font are 32-bit; a longer file is not read at all.
  len = size >= 0 && size <= INT_MAX ? (int)size : 0;
}

RandomAccessFileOrArray::RandomAccessFileOrArray(BaseStream *str) { attachStream(str); }

RandomAccessFileOrArray::RandomAccessFileOrArray(ByteArray *arr) { attachBuf(arr); }

RandomAccessFileOrArray::RandomAccessFileOrArray(RandomAccessFileOrArray *parent, int startA, int lengthA) {
  shared = true;
  if (!parent) return;
  if (startA < 0) startA = 0;
  const int avail = startA < parent->len ? parent->len - startA : 0;
  // With a parent of 100 bytes, start 80 and length 50 leave 20 bytes available, so the window
  // gets 20; length 0 gives 20 as well.
  len = lengthA > 0 && lengthA < avail ? lengthA : avail;
  // Adding the parent's own start makes a window of a window land at the right place in the
  // source.
  start = parent->start + (startA < parent->len ? startA : parent->len);
  if (parent->stream) {
    Object none;
    stream = parent->stream->makeSubStream((unsigned)start, 1, (unsigned)len, &none);
  } else if (parent->array) {
    array = parent->array;
  } else {
    file = parent->file;
  }
}

RandomAccessFileOrArray::~RandomAccessFileOrArray() {
  close();
  freeOwnedArray();
}

void RandomAccessFileOrArray::freeOwnedArray() {
  if (!shared) delete array;
  array = nullptr;
}

int RandomAccessFileOrArray::remaining() const { return pos < len ? len - pos : 0; }

void RandomAccessFileOrArray::seek(int p) { pos = p < 0 ? 0 : p; }

int RandomAccessFileOrArray::getFilePointer() const { return file || stream || array ? pos : 0; }

int RandomAccessFileOrArray::skipBytes(int n) {
  if (n <= 0) return 0;
  const int from = pos < len ? pos : len;
  // Comparing n with the distance left avoids overflow in from + n: at 90 of 100, a skip of 50
  // stops at 100 and returns 10.
  const int to = n < len - from ? from + n : len;
  pos = to;
  return to - from;
}

int RandomAccessFileOrArray::read() {
  unsigned char b;
  return read(&b, 1) == 1 ? b : -1;
}

int RandomAccessFileOrArray::read(unsigned char *buf, int n) {
  // At the end an array source answers -1 while a stream or file answers 0, so callers test for n
  // <= 0.
  if (array) {
    if (n <= 0) return 0;
    if (pos >= len) return -1;
  }
  if (n <= 0) return 0;
  const int want = n < remaining() ? n : remaining();
  if (want <= 0) return 0;
  int got = 0;
  if (array) {
    memcpy(buf, array->data + start + pos, (size_t)want);
    got = want;
  } else if (stream) {
    stream->setPos((unsigned)(start + pos));
    got = stream->getBlock(reinterpret_cast<char *>(buf), want);
    if (got < 0) got = 0;
  } else if (file && file->f) {
    const long long at = (long long)start + pos;
    if (file->at != at) {
      if (gfseek(file->f, (GFileOffset)at, SEEK_SET) != 0) return 0;
      file->at = at;
    }
    got = (int)fread(buf, 1, (size_t)want, file->f);
    file->at += got;
  }
  pos += got;
  return got;
}

int RandomAccessFileOrArray::read(ByteArray *b) { return b ? read(b->data, b->length) : 0; }

int RandomAccessFileOrArray::read(ByteArray *b, int offset, int count) {
  if (!b || offset < 0 || count < 0 || offset > b->length || count > b->length - offset) return 0;
  return read(b->data + offset, count);
}

int RandomAccessFileOrArray::readFully(ByteArray *b) { return b ? readFully(b, 0, b->length) : 0; }

int RandomAccessFileOrArray::readFully(ByteArray *b, int offset, int count) {
  if (!b || offset < 0 || count < 0 || offset > b->length || count > b->length - offset) return 0;
  int sum = 0;
  while (sum < count) {
    const int n = read(b->data + offset + sum, count - sum);
    // The source ended: nothing more will come.
    if (n <= 0) break;
    sum += n;
  }
  return sum;
}

int RandomAccessFileOrArray::readShort() {
  unsigned char b[2];
  if (read(b, 2) != 2) return 0;
  // The cast to short carries the sign: bytes FF FE give -2. A read that falls short returns 0,
  // which looks the same as a stored zero.
  return (short)((b[0] << 8) | b[1]);
}

int RandomAccessFileOrArray::readUnsignedShort() {
  unsigned char b[2];
  if (read(b, 2) != 2) return 0;
  return (b[0] << 8) | b[1];
}

int RandomAccessFileOrArray::readInt() {
  unsigned char b[4];
  if (read(b, 4) != 4) return 0;
  return (int)(((unsigned)b[0] << 24) | ((unsigned)b[1] << 16) | ((unsigned)b[2] << 8) | b[3]);
}

void RandomAccessFileOrArray::attachBuf(ByteArray *arr) {
  freeOwnedArray();
  shared = false;
  array = arr;
  pos = 0;
  start = 0;
  len = arr ? arr->length : 0;
}

ByteArray *RandomAccessFileOrArray::detachBuf() {
  ByteArray *arr = array;
  array = nullptr;
  file.reset();
  stream = nullptr;
  pos = len = start = 0;
  return arr;
}

void RandomAccessFileOrArray::attachStream(BaseStream *str) {
  freeOwnedArray();
  stream = str;
  pos = 0;
  start = str ? (int)str->getStart() : 0;
  len = str && str->getLength() <= (unsigned)INT_MAX ? (int)str->getLength() : 0;
}

BaseStream *RandomAccessFileOrArray::detachStream() {
  BaseStream *str = stream;
  stream = nullptr;
  pos = len = start = 0;
  return str;
}

void RandomAccessFileOrArray::close() {
  // Windows that still hold the File afterwards find f null, and their reads return 0.
  if (file && !shared) file->close();
  file.reset();
  delete stream;
  stream = nullptr;
}
