// Reader of CFF font programs (Type 1C and CID-keyed CFF): font name,
// encoding, charset and CID-to-glyph map. Every offset read from the data is
// held in 64 bits and checked against the data before use.
#pragma once

#include <vector>

#include "fontfile/FontFileBase.h"

struct Type1CIndex {
  long long pos;      // the INDEX's first byte
  int len;            // entry count
  int offSize;        // 1 to 4
  long long startPos; // first data byte
  long long endPos;   // one past the last data byte
};

struct Type1CIndexVal {
  long long pos;
  int len;
};

struct Type1CTopDict {
  int firstOp;
  int charsetOffset;
  int encodingOffset;
  int charStringsOffset;
  int privateSize;
  int privateOffset;
  double fontMatrix[6];
  bool hasFontMatrix;
  int registrySID;
  int orderingSID;
  int supplement;
  int cidCount;
  int fdArrayOffset;
  int fdSelectOffset;
};

struct Type1CPrivateDict {
  double fontMatrix[6];
  bool hasFontMatrix;
  int subrsOffset; // absolute, 0 when none
  double defaultWidthX;
  double nominalWidthX;
};

struct Type1COp {
  bool isNum; // false: operator
  bool isFP;  // a real number
  double num;
  int op;
};

class FontFileType1C : public FontFileBase {
public:
  // A parsed reader, or NULL for data that is no usable CFF. make does not
  // take the bytes over.
  static FontFileType1C *make(char *fileA, int lenA);
  static FontFileType1C *load(const char *fileName);
  ~FontFileType1C() override;

  // NULL when the Name INDEX is empty.
  const char *getName() const { return name; }
  // 256 names (NULL where none); NULL for CID and synthetic fonts.
  const char *const *getEncoding() const;
  bool isCIDFont() const { return topDict.firstOp == 0x0c1e; }
  int getNumGlyphs() const { return nGlyphs; }
  // For CID fonts: map[cid] = glyph (gmalloc'd); NULL and 0 otherwise.
  int *getCIDToGIDMap(int *nCIDs) const;
  void getFontMatrix(double *mat) const;
  // A new gmalloc'd glyph name, or NULL.
  char *getGlyphName(int gid) const;
  // The string of a SID (at most 255 characters) in buf (256 bytes); an
  // unknown SID gives "" and clears *ok.
  char *getString(int sid, char *buf, bool *ok) const;

private:
  FontFileType1C(char *fileA, int lenA, bool freeFileDataA);
  bool parse();
  void readTopDict();
  void readFD(long long offset, int length, Type1CPrivateDict *pDict);
  void readPrivateDict(long long offset, int length, Type1CPrivateDict *pDict);
  void readFDSelect();
  void buildEncoding();
  bool readCharset();
  long long getOp(long long pos, bool *ok);
  void getIndex(long long pos, Type1CIndex *idx, bool *ok) const;
  void getIndexVal(const Type1CIndex *idx, int i, Type1CIndexVal *val, bool *ok) const;
  int charsetSID(int gid) const;

  char *name;
  char **encoding;           // owned names, or NULL
  const char *const *stdEnc; // a shared encoding table instead
  Type1CIndex nameIdx, topDictIdx, stringIdx, gsubrIdx, charStringsIdx;
  Type1CTopDict topDict;
  std::vector<Type1CPrivateDict> privateDicts;
  int nFDs;
  std::vector<unsigned char> fdSelect;
  const unsigned short *charset; // glyph -> SID or CID
  int charsetLength;
  std::vector<unsigned short> ownCharset;
  int nGlyphs;
  int gsubrBias;
  bool parsedOk;
  Type1COp ops[49];
  int nOps;
};
