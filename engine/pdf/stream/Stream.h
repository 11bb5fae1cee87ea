// Byte streams: the abstract interface every reader of document data uses,
// the base streams that own bytes (file, memory, embedded) and the plain
// filter streams that carry no decoding.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include "pdf/core/Object.h"
#include "util/AppendJournal.h"

class GString;
class Dict;
class BaseStream;
class SharedFile;

// What getKind() answers.
enum StreamKind {
  strFile = 0, // FileStream and host data-provider streams
  strASCIIHex = 1,
  strASCII85 = 2,
  strLZW = 3,
  strRunLength = 4,
  strCCITTFax = 5,
  strDCT = 6,
  strFlate = 7,
  strJBIG2 = 8,
  strJPX = 9,
  strWeird = 10, // memory, EOF, buffering, encoders, decryption, inline images
  strCachedBlock = 11,
  strRangeDownload = 12
};

// Colour space an image decoder found in its own data (JPX headers).
enum StreamColorSpaceMode { streamCSNone = 0, streamCSDeviceGray = 1, streamCSDeviceRGB = 2, streamCSDeviceCMYK = 3 };

// Cipher of an encrypted document's strings and streams.
// cryptNone: stored as it stands (the identity crypt filter), for strings or
// streams of a document whose other kind is encrypted.
enum CryptAlgorithm { cryptRC4 = 0, cryptAES = 1, cryptAES256 = 2, cryptNone = 3 };

//------------------------------------------------------------------------
// Stream
//------------------------------------------------------------------------

class Stream {
public:
  Stream() = default;
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  virtual ~Stream();

  // A new, independent stream over the same data, positioned at its start.
  virtual Stream *copy() = 0;
  virtual int getKind() = 0;
  // 1 when the bytes sit inside another stream: decoders must not read ahead.
  virtual int isEmbedStream() { return 0; }
  virtual void reset() = 0;
  virtual void close();
  virtual int getChar() = 0;
  virtual int lookChar() = 0;
  // A decoded byte before any predictor step (LZW and Flate only).
  virtual int getRawChar();
  virtual int getBlock(char *blk, int size);
  // One line without its terminator (LF, CR or CR LF), NUL-terminated;
  // NULL when nothing is left.
  virtual char *getLine(char *buf, int size);
  virtual unsigned discardChars(unsigned n);
  // Position in the bottom base stream.
  virtual int getPos() = 0;
  // dir >= 0: absolute offset of the underlying data; dir < 0: pos bytes
  // before its end.
  virtual void setPos(unsigned pos, int dir = 0) = 0;
  virtual GString *getPSFilter(int psLevel, const char *indent);
  virtual int isBinary(int last = 1) = 0;
  virtual BaseStream *getBaseStream() = 0;
  virtual Stream *getUndecodedStream() = 0;
  virtual Dict *getDict() = 0;
  virtual int isEncoder() { return 0; }
  virtual void getImageParams(int *bitsPerComponent, StreamColorSpaceMode *csMode);
  virtual Stream *getNextStream() { return nullptr; }
  // The stored (encoded) length: /Length of the dictionary by default.
  virtual unsigned getLength();
  // Sticky error code of the last reading pass (0: none).
  virtual int getLastError() { return 0; }
  virtual const char *getLastErrorMsg() { return ""; }
  virtual void setError(int code, const char *msg);

  // Wraps this stream in the decoders its dictionary's /Filter names and
  // returns the outermost one (this stream when there is none).
  Stream *addFilters(Object *dict, int recursion = 0);
  // One decoder of the given name over str.
  Stream *makeFilter(const char *name, Stream *str, Object *params, int recursion = 0);
};

//------------------------------------------------------------------------
// BaseStream: a stream that owns bytes.
//------------------------------------------------------------------------

class BaseStream : public Stream {
public:
  // Takes the dictionary over (*dictA is left empty).
  explicit BaseStream(Object *dictA);
  ~BaseStream() override;

  int isBinary(int last = 1) override { return last; }
  BaseStream *getBaseStream() override { return this; }
  Stream *getUndecodedStream() override { return this; }
  Dict *getDict() override;

  // A new base stream over a window of the same data; takes dictA over.
  virtual BaseStream *makeSubStream(unsigned start, int limited, unsigned length, Object *dictA) = 0;
  virtual GString *getFileName() { return nullptr; }
  virtual unsigned getStart() = 0;
  virtual void moveStart(int delta) = 0;
  virtual int appendable() { return 0; }
  // Replaces everything from offset on with the bytes of str; 1 on success.
  virtual int append(int offset, Stream *str);
  // Writes length bytes of this stream (all when length <= 0), then all of
  // extra (may be NULL), to a new file at path; 1 on success.
  virtual int saveAs(GString *path, int length, Stream *extra);
  // Makes bytes from..to (inclusive) present, fetching those a stream whose
  // bytes arrive on demand lacks: 0 or more when they are there, negative
  // when they cannot be had now. Every byte of a stream held whole is.
  virtual int requestData(long /*from*/, long /*to*/) { return 0; }

protected:
  Object dict;
};

//------------------------------------------------------------------------
// FilterStream: a stream that decodes another one and owns it.
//------------------------------------------------------------------------

class FilterStream : public Stream {
public:
  explicit FilterStream(Stream *strA);
  ~FilterStream() override;

  void close() override;
  int getPos() override;
  void setPos(unsigned pos, int dir = 0) override;
  BaseStream *getBaseStream() override;
  Stream *getUndecodedStream() override;
  Dict *getDict() override;
  Stream *getNextStream() override { return str; }

protected:
  Stream *str;
};

//------------------------------------------------------------------------
// SharedFile: one open file shared by all FileStreams of a document.
//------------------------------------------------------------------------

class SharedFile {
public:
  SharedFile(FILE *fA, int closeOnDeleteA);
  // Takes pathA over; the last release closes the file.
  SharedFile(FILE *fA, GString *pathA);
  SharedFile(const SharedFile &) = delete;
  SharedFile &operator=(const SharedFile &) = delete;

  // Adds a reference; returns this object.
  SharedFile *copy();
  // Drops a reference; the last one deletes the object.
  void free();

  // Reads up to n bytes at pos; returns the count read.
  int readBlock(char *buf, unsigned pos, int n);
  unsigned getSize();
  // Switches to a new handle and path (both taken over), e.g. after the
  // file was replaced on disk.
  void resetFile(FILE *fA, GString *pathA);
  // Rewrites the file from offset on with str; 0 on success.
  int append(int offset, Stream *str);
  // Forgets the bytes kept from the file, which changed on disk.
  void forgetCachedData();
  GString *getPath() { return path; }
  // Changes whenever the kept bytes are dropped (the file was replaced or
  // rewritten): bytes a reader buffered under another value may be stale.
  unsigned getGeneration() const { return generation.load(std::memory_order_acquire); }

  // The file is read in blocks of this size, the last few kept, so that
  // the many small reads of nearby places (a parser for every object, a
  // stream's data in pieces) do not each cost a seek and a read.
  static constexpr int cacheBlockSize = 32 * 1024;
  static constexpr int cacheBlocks = 16;

private:
  struct CachedBlock {
    long long index = -1; // block number; -1 for none
    int length = 0;       // bytes the file held there
    unsigned long lastUse = 0;
    std::unique_ptr<char[]> data;
  };

  ~SharedFile();
  // The block with this number, read when it is not held; NULL when the
  // file cannot be read there. Under the mutex.
  CachedBlock *block(long long index);
  // Reads at pos straight from the file. Under the mutex.
  int readFile(char *buf, uint64_t pos, int n);
  void dropCache();
  // Reads the state of the file as it is now into known.
  void noteKnownState();

  FILE *f;
  GString *path;
  int closeOnDelete;
  int refCnt;
  std::mutex mutex;
  CachedBlock cache[cacheBlocks];
  // The file as opened or last written through this object: an update in
  // place stops when someone else changed it since.
  AppendFileState known;
  bool knownValid = false;
  unsigned long useCount = 0;
  std::atomic<unsigned> generation{0};
};

//------------------------------------------------------------------------
// FileStream
//------------------------------------------------------------------------

constexpr int fileStreamBufSize = 4096;

class FileStream : public BaseStream {
public:
  FileStream(FILE *fA, unsigned startA, int limitedA, unsigned lengthA, Object *dictA, int closeOnDeleteA);
  FileStream(FILE *fA, GString *pathA, unsigned startA, int limitedA, unsigned lengthA, Object *dictA);
  FileStream(SharedFile *fileA, unsigned startA, int limitedA, unsigned lengthA, Object *dictA);
  ~FileStream() override;

  Stream *copy() override;
  BaseStream *makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) override;
  int getKind() override { return strFile; }
  void reset() override;
  void close() override {}
  int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr++ & 0xff); }
  int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? EOF : (*bufPtr & 0xff); }
  // Scans the read buffer rather than a character per call.
  char *getLine(char *out, int size) override;
  int getBlock(char *blk, int size) override;
  int getPos() override { return (int)(bufPos + (unsigned)(bufPtr - buf)); }
  void setPos(unsigned pos, int dir = 0) override;
  unsigned getLength() override;
  GString *getFileName() override { return file->getPath(); }
  unsigned getStart() override { return start; }
  void moveStart(int delta) override;
  int appendable() override { return file->getPath() != nullptr; }
  int append(int offset, Stream *str) override;

  void resetFile(FILE *fA, GString *pathA) { file->resetFile(fA, pathA); }
  // The file changed on disk: what is read from now on comes from it.
  void forgetCachedData() {
    file->forgetCachedData();
    reset();
  }

private:
  int fillBuf();
  // Moves the buffer's file offset past the bytes it held, empties it, and
  // reads up to max bytes from there (within the window) into dst.
  int readOn(char *dst, int max);

  SharedFile *file;
  unsigned start;
  int limited;
  unsigned length;
  char buf[fileStreamBufSize];
  char *bufPtr;
  char *bufEnd;
  unsigned bufPos;
  unsigned bufGeneration = 0; // the file's generation when buf was filled
};

//------------------------------------------------------------------------
// MemStream
//------------------------------------------------------------------------

class MemStream : public BaseStream {
public:
  // When needFreeA is set the buffer was gmalloc'd and is freed here.
  MemStream(char *bufA, unsigned startA, unsigned lengthA, Object *dictA, int needFreeA);
  ~MemStream() override;

  Stream *copy() override;
  BaseStream *makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) override;
  int getKind() override { return strWeird; }
  void reset() override { bufPtr = buf + start; }
  void close() override {}
  int getChar() override { return (bufPtr < bufEnd) ? (*bufPtr++ & 0xff) : EOF; }
  int lookChar() override { return (bufPtr < bufEnd) ? (*bufPtr & 0xff) : EOF; }
  int getBlock(char *blk, int size) override;
  int getPos() override { return (int)(bufPtr - buf); }
  void setPos(unsigned pos, int dir = 0) override;
  unsigned getLength() override { return length; }
  unsigned getStart() override { return start; }
  void moveStart(int delta) override;

private:
  char *buf;
  unsigned start;
  unsigned length;
  char *bufEnd;
  char *bufPtr;
  int needFree;
};

//------------------------------------------------------------------------
// EmbedStream: reads another stream's bytes in place (object streams,
// inline images), optionally up to a count.
//------------------------------------------------------------------------

class EmbedStream : public BaseStream {
public:
  EmbedStream(Stream *strA, Object *dictA, int limitedA, unsigned lengthA);
  ~EmbedStream() override;

  Stream *copy() override;
  BaseStream *makeSubStream(unsigned start, int limitedA, unsigned lengthA, Object *dictA) override;
  int getKind() override { return str->getKind(); }
  int isEmbedStream() override { return 1; }
  void reset() override {}
  int getChar() override;
  int lookChar() override;
  int getBlock(char *blk, int size) override;
  int getPos() override { return str->getPos(); }
  void setPos(unsigned pos, int dir = 0) override;
  unsigned getStart() override;
  void moveStart(int delta) override;

private:
  Stream *str;
  int limited;
  unsigned length;
};

//------------------------------------------------------------------------
// EOFStream: no data; stands in for a decoder that cannot be made.
//------------------------------------------------------------------------

class EOFStream : public FilterStream {
public:
  explicit EOFStream(Stream *strA);
  ~EOFStream() override;

  Stream *copy() override;
  int getKind() override { return strWeird; }
  void reset() override {}
  int getChar() override { return EOF; }
  int lookChar() override { return EOF; }
  int getBlock(char *, int) override { return 0; }
  GString *getPSFilter(int, const char *) override { return nullptr; }
  int isBinary(int = 1) override { return 0; }
};

//------------------------------------------------------------------------
// BufStream: n values of look-ahead over its source.
//------------------------------------------------------------------------

class BufStream : public FilterStream {
public:
  BufStream(Stream *strA, int bufSizeA);
  ~BufStream() override;

  Stream *copy() override;
  int getKind() override { return strWeird; }
  void reset() override;
  int getChar() override;
  int lookChar() override { return buf[0]; }
  // Value idx ahead, 0 <= idx < n.
  int lookChar(int idx);
  GString *getPSFilter(int, const char *) override { return nullptr; }
  int isBinary(int = 1) override;

private:
  int *buf;
  int bufSize;
};

//------------------------------------------------------------------------

// Results of AppendStreamToFile besides 0 (success) and 1 (the file cannot
// be opened).
enum {
  appendStreamWriteFailed = 10, // reading or writing failed
  appendStreamFileChanged = 11  // another process changed the file since
                                // it was read, or is saving it now
};

// Rewrites the file at path from offset on with the bytes of str (only cuts
// it at offset when str is NULL), holding the file's advisory lock
// throughout. With known, the file must still be in that state (an update
// of another process since is never written over), and after success known
// holds its new state. The file's length is checked again once the journal
// is written, before the file is cut and at the end: a program that writes
// the file without the lock meanwhile has its bytes kept, and the update
// is taken back and refused (appendStreamFileChanged). 0 on success; after
// a failure the file is back to its original bytes and length, followed
// by whatever another program added.
int AppendStreamToFile(GString *path, int offset, Stream *str, AppendFileState *known = nullptr);

// The moments of AppendStreamToFile's update, in order, at which a test
// acts (another program writing the file, a kill).
enum AppendStep {
  appendStepLocked,       // the lock held, the file's state checked
  appendStepTailKept,     // the bytes the update replaces copied aside
  appendStepJournaled,    // the journal on the disk (or none possible)
  appendStepGrown,        // the file grown to the update's end
  appendStepBlockWritten, // a block of the update written (once a block)
  appendStepWritten,      // the whole update written
  appendStepCut,          // the file cut to the update's end
  appendStepSynced,       // the update on the disk
  appendStepDone          // the last check passed
};
using AppendStepHook = std::function<void(int step)>;
// Called at each moment of every update from now on; an empty hook ends
// that. Set while no update runs.
void setAppendStepHook(AppendStepHook hook);
