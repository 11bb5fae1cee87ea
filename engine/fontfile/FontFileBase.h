// Bounds-checked big-endian reads over the bytes of a font program, shared
// by the font-file readers. Positions and sizes are 64-bit so that offsets
// read from the file can never wrap; a read outside the data gives 0 and
// clears the caller's ok flag.
#pragma once

class FontFileBase {
public:
  virtual ~FontFileBase();
  FontFileBase(const FontFileBase &) = delete;
  FontFileBase &operator=(const FontFileBase &) = delete;

  // The whole file (gmalloc'd, the caller frees it), or NULL when it cannot
  // be opened, read completely, or is larger than a font may be.
  static char *readFile(const char *fileName, int *fileLen);

protected:
  // The reader frees fileA when freeFileDataA is set.
  FontFileBase(char *fileA, int lenA, bool freeFileDataA);

  int getS8(long long pos, bool *ok) const;
  int getU8(long long pos, bool *ok) const;
  int getS16BE(long long pos, bool *ok) const;
  int getU16BE(long long pos, bool *ok) const;
  int getS32BE(long long pos, bool *ok) const;
  unsigned int getU32BE(long long pos, bool *ok) const;
  unsigned int getU32LE(long long pos, bool *ok) const;
  // size bytes (1 to 4) big-endian.
  unsigned int getUVarBE(long long pos, int size, bool *ok) const;

  // Whether pos .. pos + size lies inside the data.
  bool checkRegion(long long pos, long long size) const;

  unsigned char *fileData; // the allocation
  unsigned char *file;     // the bytes read: fileData, or past a leading byte
  int len;
  bool freeFileData;
};
