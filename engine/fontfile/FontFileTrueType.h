// Reader of TrueType and OpenType font files (also collections): the table
// directory, the cmap subtables, glyph names from 'post' and the CFF data
// of OpenType-CFF fonts. Reads nothing it does not need and never writes.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "fontfile/FontFileBase.h"

struct TrueTypeTable {
  unsigned int tag;
  unsigned int checksum;
  int offset;
  int len;
};

struct TrueTypeCmap {
  int platform;
  int encoding;
  int offset; // absolute
  int len;
  int fmt;
};

class FontFileTrueType : public FontFileBase {
public:
  // A parsed reader, or NULL when the data is no usable font. make does not
  // take the bytes over (they must outlive the reader); load owns what it
  // read. fontNum selects the face of a collection (the first when out of
  // range).
  static FontFileTrueType *make(char *fileA, int lenA, int fontNum);
  static FontFileTrueType *load(const char *fileName, int fontNum);
  ~FontFileTrueType() override;

  bool isOpenTypeCFF() const { return openTypeCFF; }
  int getNumGlyphs() const { return nGlyphs; }
  void getBBox(int *xMin, int *yMin, int *xMax, int *yMax) const;

  int getNumCmaps() const { return static_cast<int>(cmaps.size()); }
  int getCmapPlatform(int i) const;
  int getCmapEncoding(int i) const;
  // Index of the subtable with that platform and encoding, or -1.
  int findCmap(int platform, int encoding) const;
  // Glyph index of a code through subtable i (formats 0, 4, 6, 12 and 13); 0 for
  // none or for anything unreadable.
  int mapCodeToGID(int i, int c) const;

  // Builds the glyph-name table from 'post' once. With encoding names given
  // and more than 1000 names in the font, only custom names that occur among
  // them are kept.
  void readPostTable(const char *const *encNames, int nEncNames);
  // Glyph index of a glyph name, 0 when unknown.
  int mapNameToGID(const char *name);

  // The CFF data inside an OpenType-CFF font.
  bool getCFFBlock(char **start, int *length) const;
  // CID-to-glyph map of the embedded CID-keyed CFF (gmalloc'd), or NULL.
  int *getCIDToGIDMap(int *nCIDs) const;
  // Embedding rights from OS/2 fsType: 0 to 3, or 4 when unknown.
  int getEmbeddingRights() const;
  void getFontMatrix(double *mat) const;
  // Directory index of a table ("glyf", "CFF ", ...), or -1.
  int seekTable(const char *tag) const;
  static unsigned int computeTableChecksum(const unsigned char *data, int length);

private:
  FontFileTrueType(char *fileA, int lenA, bool freeFileDataA);
  void parse(int fontNum);
  void buildNameTable(const char *const *encNames, int nEncNames);

  std::vector<TrueTypeTable> tables;
  std::vector<TrueTypeCmap> cmaps;
  int nGlyphs;
  int locaFmt;
  int bbox[4];
  bool openTypeCFF;
  bool parsedOk;
  bool nameTableBuilt;
  std::unordered_map<std::string, int> nameToGID;
};
