/*
 * Reads the table directory of a TrueType font or of one face in a collection, and hands out a
 * reader for each table on request. The constructor fills the map from tag to checksum, offset and
 * length; an unreadable or unknown header leaves it empty, so lookups return null. AddTable
 * attaches the reader on first use, either a private stream copy when there is a block cache or a
 * window onto the shared file. CopyData moves the bytes for both AddTable and ReadTable.
 */
#include "diDAZWriter/TTSubset/TrueTypeTables.h"

#include "pdf/core/Object.h"
#include "pdf/stream/CachedBlockStream.h"

namespace {

constexpr unsigned int collectionTag = 0x74746366; // "ttcf"
constexpr unsigned int sfntVersion1 = 0x00010000;
constexpr unsigned int sfntVersion2 = 0x00020000;
constexpr int copyChunk = 4096;

} // namespace

Int3::~Int3() { delete reader; }

TrueTypeTables::TrueTypeTables(CFileBlockCache *cache, const char *path, int faceIndex) : blockCache(cache) {
  if (!path) return;
  file = std::make_unique<RandomAccessFileOrArray>(path);
  readDirectory(faceIndex);
}

TrueTypeTables::~TrueTypeTables() {
  // The entries' readers go before the file they read.
  tables.clear();
  file.reset();
}

void TrueTypeTables::readDirectory(int faceIndex) {
  RandomAccessFileOrArray *rf = file.get();
  if (rf->length() < 12) return;
  rf->seek(0);
  unsigned int faceStart = 0;
  unsigned int version = (unsigned int)rf->readInt();
  if (version == collectionTag) {
    rf->readInt(); // the collection's version
    const int nFaces = rf->readInt();
    if (faceIndex < 0 || faceIndex >= nFaces) faceIndex = 0;
    // Reads the face offsets in order and keeps the last: face 2 takes three reads.
    for (int i = 0; i <= faceIndex && rf->getFilePointer() < rf->length(); ++i) faceStart = (unsigned int)rf->readInt();
    // Has to precede the cast to int; file lengths fit an int, so an offset that passes does too.
    if (faceStart > (unsigned int)rf->length()) return;
    rf->seek((int)faceStart);
    version = (unsigned int)rf->readInt();
  }
  if (version != sfntVersion1 && version != sfntVersion2) return;
  const int nTables = rf->readUnsignedShort();
  if (nTables < 1) return;
  // The version takes 4 bytes, the table count 2 and three search fields 6, so the 16-byte records
  // start at 12.
  rf->seek((int)faceStart + 12);
  for (int i = 0; i < nTables; ++i) {
    // A directory running past the file ends there.
    if (rf->length() - rf->getFilePointer() < 16) break;
    // The fifth byte stays zero and ends the string used as the map key.
    char tag[5] = {};
    for (int k = 0; k < 4; ++k) tag[k] = (char)rf->readByte();
    const unsigned int checksum = (unsigned int)rf->readInt();
    const unsigned int offset = (unsigned int)rf->readInt();
    const unsigned int length = (unsigned int)rf->readInt();
    // A repeated tag keeps its first entry.
    if (!tables.count(tag)) tables.emplace(tag, std::make_unique<Int3>(checksum, offset, length));
  }
}

Int3 *TrueTypeTables::GetTable(const char *tag) {
  if (!tag) return nullptr;
  auto it = tables.find(tag);
  return it == tables.end() ? nullptr : it->second.get();
}

Int3 *TrueTypeTables::AddTable(const char *tag) {
  Int3 *entry = GetTable(tag);
  // A reader is made once and then kept by its entry, so later calls share its position.
  if (!entry || entry->reader) return entry;
  // A table starting past the file is empty.
  const int offset = entry->offset <= (unsigned int)file->length() ? (int)entry->offset : file->length();
  const unsigned int avail = (unsigned int)(file->length() - offset);
  // In a file of 1000 bytes, a table at 900 with length 300 is cut to 100.
  const int length = entry->length < avail ? (int)entry->length : (int)avail;
  if (blockCache) {
    Object none;
    CachedBlockStream *str = new CachedBlockStream(blockCache, &none);
    // CopyData starts at the reader's current position.
    file->seek(offset);
    CopyData(file.get(), length, str);
    entry->reader = new RandomAccessFileOrArray(str);
  } else if (length > 0) {
    entry->reader = new RandomAccessFileOrArray(file.get(), offset, length);
  } else {
    // A window of length 0 would reach to the end of the file.
    entry->reader = new RandomAccessFileOrArray(new ByteArray(0));
  }
  return entry;
}

int ReadTable(RandomAccessFileOrArray *rf, Int3 *entry, CachedBlockStream *str) {
  if (!rf || !entry || entry->offset > (unsigned int)rf->length()) return 0;
  rf->seek((int)entry->offset);
  const unsigned int avail = (unsigned int)(rf->length() - (int)entry->offset);
  return CopyData(rf, entry->length < avail ? (int)entry->length : (int)avail, str);
}

int CopyData(RandomAccessFileOrArray *rf, int count, CachedBlockStream *str) {
  // Copies between the current positions of both sides in pieces: 10000 bytes go as 4096, 4096 and
  // 1808.
  if (!rf || !str || count <= 0) return 0;
  unsigned char chunk[copyChunk] = {};
  int copied = 0;
  while (copied < count) {
    const int want = count - copied < copyChunk ? count - copied : copyChunk;
    const int n = rf->read(chunk, want);
    // A source that ends early stops the copy.
    if (n <= 0) break;
    // A short write ends the copy uncounted, so the caller sees less than it asked for.
    if (str->write(reinterpret_cast<const char *>(chunk), n) != n) break;
    copied += n;
  }
  return copied;
}
