// Turns a TrueType font into one that holds only the glyphs a document
// uses: every other glyph becomes empty, so glyph indices stay as they are
// (an Identity CIDToGIDMap relies on that), composites keep their
// components, and the name table carries the subset's tagged name.
//
// Use once: construct, add glyphs, process, delete; then delete the
// tables. No read goes outside the font file or its loca offsets: glyphs
// whose offsets leave the glyf table count as empty, components at or past
// the last loca entry are ignored, and a font without head, loca or glyf
// gives no subset.
#pragma once

#include <memory>
#include <vector>

#include "diDAZWriter/TTSubset/GushortList.h"
#include "diDAZWriter/TTSubset/IHashMap.h"
#include "diDAZWriter/TTSubset/RandomAccessFileOrArray.h"

class CachedBlockStream;
class Int3;
class TrueTypeTables;

// One record of a name table, with its string (owned, two zero bytes
// after it).
struct st_MTT_NameEntryRec {
  unsigned short platformID = 0;
  unsigned short encodingID = 0;
  unsigned short languageID = 0;
  unsigned short nameID = 0;
  unsigned short stringLength = 0;
  unsigned short stringOffset = 0; // absolute position in the table
  unsigned char *string = nullptr;
};

struct st_MTT_NameTableRec {
  st_MTT_NameTableRec() = default;
  ~st_MTT_NameTableRec();
  st_MTT_NameTableRec(const st_MTT_NameTableRec &) = delete;
  st_MTT_NameTableRec &operator=(const st_MTT_NameTableRec &) = delete;

  unsigned short format = 0;
  unsigned short numNameRecords = 0;
  unsigned short storageOffset = 0;
  st_MTT_NameEntryRec *names = nullptr;
};

class TrueTypeFontSubSet {
public:
  // The table list with or without "cmap".
  static const char *const tableNamesCmap[14];
  static const char *const tableNamesSimple[13];

  // glyphs (glyph index to Unicode; may be NULL) is taken over and its
  // keys become the used glyphs.
  TrueTypeFontSubSet(TrueTypeTables *ttA, IHashMap *glyphs, int includeCmapA);
  virtual ~TrueTypeFontSubSet();
  TrueTypeFontSubSet(const TrueTypeFontSubSet &) = delete;
  TrueTypeFontSubSet &operator=(const TrueTypeFontSubSet &) = delete;

  // A glyph already added is ignored.
  void addUsedGlyph(int glyph, int unicode);
  int getNumUsedGlyphs() const { return glyphsInList.getLength(); }

  // Makes the tag's table current and moves its reader to offset; the
  // table's length, 0 (no current table) when it is missing.
  int readTable(const char *tag, int offset);

  // Writes the subset under fontName (NULL keeps the source's name table)
  // into out from position 0; out's length, or 0 (out left empty) when the
  // font has no head, loca or glyf or a table cannot be read whole.
  int process(const char *fontName, CachedBlockStream *out);

  void writeFontInt(int v);
  void writeFontShort(int v);
  void writeFontString(const unsigned char *s, int n);

  static unsigned int calculateChecksum(const ByteArray *b);
  // Ascending glyph indices (for GushortList::sort).
  static int compareGlyph(const void *a, const void *b);

private:
  bool readLoca();
  void flatGlyphs();
  void checkGlyphComposite(int glyph);
  bool createNewGlyphTables();
  void createNewNameTables(const char *fontName);
  bool assembleFont();
  // The glyph's byte range in glyf; false for an empty glyph or one that
  // leaves the table.
  bool glyphRange(int glyph, int *start, int *end) const;
  int locaEntries() const { return (int)locaOffsets.size(); }

  TrueTypeTables *tt;
  RandomAccessFileOrArray *rf = nullptr;
  Int3 *table = nullptr;
  int includeCmap;
  bool locaShortTable = false;
  bool locaLoaded = false;
  // Byte offsets (short entries already doubled).
  std::vector<unsigned int> locaOffsets;
  // The usable length of the source glyf table.
  int glyfLength = 0;
  std::unique_ptr<ByteArray> newLocaTable;
  std::unique_ptr<ByteArray> newGlyfTable;
  std::unique_ptr<ByteArray> newNameTable;
  std::unique_ptr<IHashMap> glyphsUsed;
  GushortList glyphsInList;
  CachedBlockStream *out = nullptr;
  int fontPtr = 0;
};
