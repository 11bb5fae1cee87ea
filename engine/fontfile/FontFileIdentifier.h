// Tells from the first bytes of a font program which format it is.
#pragma once

enum FontFileKind {
  fontFileType1PFA = 0,
  fontFileType1PFB = 1,
  fontFileCFF8Bit = 2,
  fontFileCFFCID = 3,
  fontFileTrueType = 4,
  fontFileTrueTypeCollection = 5,
  fontFileOpenTypeCFF8Bit = 6,
  fontFileOpenTypeCFFCID = 7,
  fontFileUnknown = 8,
  fontFileError = 9 // the file cannot be opened
};

// A byte source addressed by absolute position. The value readers return
// false (leaving the value alone) when a byte lies outside the data.
class Zezevo {
public:
  virtual ~Zezevo() = default;
  // The byte at pos, or -1 outside the data.
  virtual int getByte(int pos) = 0;
  virtual bool getU16BE(int pos, int *val) = 0;
  virtual bool getU32BE(int pos, unsigned int *val) = 0;
  virtual bool getU32LE(int pos, unsigned int *val) = 0;
  // size bytes (1 to 4) big-endian.
  virtual bool getUVarBE(int pos, int size, unsigned int *val) = 0;
  // Whether the bytes at pos equal s (without its terminating zero).
  virtual bool cmp(int pos, const char *s) = 0;
};

// Bytes in memory (not owned).
class MemZezevo : public Zezevo {
public:
  static MemZezevo *make(const char *bufA, int lenA);
  int getByte(int pos) override;
  bool getU16BE(int pos, int *val) override;
  bool getU32BE(int pos, unsigned int *val) override;
  bool getU32LE(int pos, unsigned int *val) override;
  bool getUVarBE(int pos, int size, unsigned int *val) override;
  bool cmp(int pos, const char *s) override;

private:
  MemZezevo(const char *bufA, int lenA) : buf(reinterpret_cast<const unsigned char *>(bufA)), len(lenA) {}
  bool inside(int pos, int size) const;
  const unsigned char *buf;
  int len;
};

// A window of bytes over a source that is read on demand: a file (which
// can seek) or a character stream (which only moves forward).
class WindowZezevo : public Zezevo {
public:
  int getByte(int pos) override;
  bool getU16BE(int pos, int *val) override;
  bool getU32BE(int pos, unsigned int *val) override;
  bool getU32LE(int pos, unsigned int *val) override;
  bool getUVarBE(int pos, int size, unsigned int *val) override;
  bool cmp(int pos, const char *s) override;

protected:
  static constexpr int windowSize = 1024;
  WindowZezevo() : bufPos(0), bufLen(0) {}
  // Makes pos .. pos + size - 1 present in the window.
  virtual bool fillBuf(int pos, int size) = 0;
  unsigned char buf[windowSize];
  int bufPos; // file position of buf[0]
  int bufLen; // valid bytes in buf
};

class FileZezevo : public WindowZezevo {
public:
  // NULL when the file does not open.
  static FileZezevo *make(const char *fileName);
  ~FileZezevo() override;

private:
  explicit FileZezevo(void *fA) : f(fA) {}
  bool fillBuf(int pos, int size) override;
  void *f; // FILE*, owned
};

class StreamZezevo : public WindowZezevo {
public:
  // getChar returns the next byte 0 to 255, or a negative value at the end.
  static StreamZezevo *make(int (*getCharA)(void *data), void *dataA);

private:
  StreamZezevo(int (*getCharA)(void *data), void *dataA) : getChar(getCharA), data(dataA), streamPos(0) {}
  bool fillBuf(int pos, int size) override;
  int (*getChar)(void *data);
  void *data;
  int streamPos; // characters read so far
};

class FontFileIdentifier {
public:
  static FontFileKind identifyMem(const char *file, int len);
  static FontFileKind identifyFile(const char *fileName);
  static FontFileKind identifyStream(int (*getChar)(void *data), void *data);

private:
  static FontFileKind identify(Zezevo *reader);
  static FontFileKind identifyOpenType(Zezevo *reader);
  static FontFileKind identifyCFF(Zezevo *reader, int start);
};
