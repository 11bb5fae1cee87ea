// The byte sink of every writer: a growable memory block, a standard-I/O
// file or a caller's pair of procedures, with PDF number formatting, the
// progress and message callbacks of long writes, and the hooks the object
// serialiser consults (object writer, data and stream encrypters).
#pragma once

#include <cstdarg>
#include <cstdio>

class Object;
class Stream;
class XPDObj;

// Sink of the callback kind. write returns how many bytes it accepted.
struct outproc_st {
  unsigned int (*write)(void *user, const unsigned char *data, unsigned int len);
  void (*reset)(void *user);
  void *user;
};

enum XBufferKind { xbufMemory = 0, xbufFile = 1, xbufCallback = 2 };

// Values of GetError(); once set they stay.
enum {
  xbufErrShortWrite = 10, // a write fell short
  xbufErrBadObject = 11   // an object could not be written as declared (its encryption failed, or a stream's
                          // bytes differ from the /Length written for it)
};

class XBuffer {
public:
  static constexpr unsigned int scratchSize = 4096;

  // Memory kind, owned; a growth step of 0 means 4096.
  XBuffer(unsigned int initialSize, unsigned int growthStep);
  // File kind, owned: the path opened "w+b"; IsNull() when it cannot be.
  explicit XBuffer(const char *path);
  // Callback kind; owns says whether the record is deleted with the buffer.
  XBuffer(outproc_st *proc, bool owns);
  // File kind on a stream the caller keeps.
  explicit XBuffer(FILE *f);
  ~XBuffer();
  XBuffer(const XBuffer &) = delete;
  XBuffer &operator=(const XBuffer &) = delete;

  // Raw output; each returns the number of bytes accepted.
  unsigned int PutData(const unsigned char *data, unsigned int n);
  unsigned int PutChar(unsigned char c) { return PutData(&c, 1); }
  unsigned int PutStr(const char *s);
  unsigned int PutShort(short v);
  unsigned int PutInt(int v);

  // Formatted output. A piece longer than the scratch area is formatted on
  // the heap and written whole. PrintfR turns every "," into "." so that
  // numbers come out in PDF syntax whatever the locale.
  unsigned int Printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  unsigned int PrintfR(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  // Radix 2 to 16 (others mean 10); with zeroPad the digits are padded with
  // "0" to width characters, a minus sign counted.
  unsigned int PutIntStr(int v, int zeroPad, int width, int radix);
  unsigned int PutUIntStr(unsigned int v, int zeroPad, int width, int radix);
  // A real in PDF syntax with at most digits fraction digits (0 to 20).
  unsigned int PutRealStr(double v, int digits, int trim, int forceFraction);
  void PutRealStr1(const char *prefix, double a, const char *suffix, int digits);
  void PutRealStr2(const char *prefix, double a, double b, const char *suffix, int digits);
  void PutRealStr3(const char *prefix, double a, double b, double c, const char *suffix, int digits);
  void PutRealStr4(const char *prefix, double a, double b, double c, double d, const char *suffix, int digits);

  // Makes room for n bytes at the position; false when the memory kind
  // cannot hold them (a 32-bit size, or more than the allocator serves).
  bool CheckSize(unsigned int n);
  long Seek(long pos);
  long Truncate(long len);
  void Clear();
  int FFlush();

  unsigned int GetError() const { return error; }
  // Marks the output failed (the serialiser's xbufErrBadObject); the first
  // error stays.
  void SetError(unsigned int code) {
    if (!error) error = code;
  }
  unsigned int GetPos() const { return position; }
  unsigned int GetLength() const { return length; }
  // Bytes allocated for the memory kind's block.
  unsigned int GetCapacity() const { return capacity; }
  void *GetData() const { return sink; }
  int GetKind() const { return kind; }
  // The sink goes to the caller (a memory block is freed with xfree).
  void *Detach();
  bool IsNull() const { return sink == nullptr; }
  bool CheckBuffer() const { return kind == xbufMemory || sink != nullptr; }

  // Callbacks; without a procedure both report 1 (go on).
  void SetShowProgressProc(int (*proc)(void *, long, long), void *data) {
    progressProc = proc;
    progressData = data;
  }
  int ShowProgress(long done, long total) { return progressProc ? progressProc(progressData, done, total) : 1; }
  void SetShowMessageProc(int (*proc)(void *, const char *, int), void *data) {
    messageProc = proc;
    messageData = data;
  }
  int ShowMessage(const char *text, int level) { return messageProc ? messageProc(messageData, text, level) : 1; }
  int PrintMessage(int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

  // Serialiser hooks.
  void SetObjectWriter(int (*proc)(XPDObj *, void *, XBuffer *, Object *), void *data) {
    objectWriter = proc;
    objectWriterData = data;
  }
  bool PutObject(XPDObj *rec, Object *obj);
  void SetDataEncrypter(long (*proc)(void *, XBuffer *, int, int), void *data) {
    dataEncrypter = proc;
    dataEncrypterData = data;
  }
  void *GetEncrypter() const { return dataEncrypter ? dataEncrypterData : nullptr; }
  long (*GetDataEncrypterProc() const)(void *, XBuffer *, int, int) { return dataEncrypter; }
  // Encrypts data's contents in place for object (num, gen): the new
  // length, negative on failure; without an encrypter the length unchanged.
  long EncryptData(XBuffer *data, int num, int gen);
  void SetDataEncrypterEx(Stream *(*proc)(void *, Stream *, int, int), void *data) {
    streamEncrypter = proc;
    streamEncrypterData = data;
  }
  void *GetEncrypterEx() const { return streamEncrypter ? streamEncrypterData : nullptr; }
  // A new stream (the caller's) with str's bytes encrypted, or NULL.
  Stream *EncryptStream(Stream *str, int num, int gen);

private:
  // The formatted text of fmt in the scratch area, or on the heap (*heap,
  // freed by the caller) when it does not fit; its length in *len.
  char *format(const char *fmt, va_list args, char **heap, unsigned int *len);
  unsigned int putFormatted(bool pdfNumbers, const char *fmt, va_list args);

  bool owns;
  int kind;
  void *sink;
  unsigned int capacity = 0;
  unsigned int length = 0;
  unsigned int position = 0;
  unsigned int initialSize = 0;
  unsigned int growthStep = 4096;
  char *scratch = nullptr;
  unsigned int error = 0;
  int (*progressProc)(void *, long, long) = nullptr;
  void *progressData = nullptr;
  int (*messageProc)(void *, const char *, int) = nullptr;
  void *messageData = nullptr;
  int (*objectWriter)(XPDObj *, void *, XBuffer *, Object *) = nullptr;
  void *objectWriterData = nullptr;
  long (*dataEncrypter)(void *, XBuffer *, int, int) = nullptr;
  void *dataEncrypterData = nullptr;
  Stream *(*streamEncrypter)(void *, Stream *, int, int) = nullptr;
  void *streamEncrypterData = nullptr;
};
