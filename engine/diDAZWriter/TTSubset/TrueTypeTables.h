// The table directory of a TrueType font file or of one face of a
// TrueType collection, with a reader over each table's bytes made on first
// use.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "diDAZWriter/TTSubset/RandomAccessFileOrArray.h"

class CachedBlockStream;
class CFileBlockCache;

// One directory entry, as the file states it, and the reader over its bytes
// (owned; NULL until the table is asked for).
class Int3 {
public:
  Int3(unsigned int checksumA, unsigned int offsetA, unsigned int lengthA)
      : checksum(checksumA), offset(offsetA), length(lengthA) {}
  virtual ~Int3();
  Int3(const Int3 &) = delete;
  Int3 &operator=(const Int3 &) = delete;

  unsigned int checksum;
  unsigned int offset;
  unsigned int length;
  RandomAccessFileOrArray *reader = nullptr;
};

class TrueTypeTables {
public:
  // Reads the directory of face faceIndex (a collection's face 0 when the
  // index is out of range). A NULL path, an unreadable file or an sfnt
  // version other than 1.0 and 2.0 gives an empty directory. With a block
  // cache, table bytes are copied into it on first use.
  TrueTypeTables(CFileBlockCache *cache, const char *path, int faceIndex);
  virtual ~TrueTypeTables();
  TrueTypeTables(const TrueTypeTables &) = delete;
  TrueTypeTables &operator=(const TrueTypeTables &) = delete;

  // The entry with a reader over the table's bytes; NULL when the font has
  // no such table.
  virtual Int3 *AddTable(const char *tag);
  // The entry as it is (no reader made).
  virtual Int3 *GetTable(const char *tag);

  int GetNumTables() const { return (int)tables.size(); }
  RandomAccessFileOrArray *GetFile() { return file.get(); }

private:
  void readDirectory(int faceIndex);

  std::map<std::string, std::unique_ptr<Int3>> tables;
  CFileBlockCache *blockCache;
  std::unique_ptr<RandomAccessFileOrArray> file;
};

// Copies the entry's bytes from the reader into the stream at its position,
// in chunks of the stream's block size; the number of bytes copied (fewer
// when the reader ends first).
int ReadTable(RandomAccessFileOrArray *rf, Int3 *entry, CachedBlockStream *str);
// The same for count bytes from the reader's position.
int CopyData(RandomAccessFileOrArray *rf, int count, CachedBlockStream *str);
