// PDF font resources: simple fonts (Gfx8BitFont), composite fonts
// (GfxCIDFont), where their glyph data lives (GfxFontLoc), and the font list
// of one resource dictionary (GfxFontDict). Fonts are reference counted
// under the process-wide graphics lock and cached per document.
#pragma once

#include <memory>
#include <vector>

#include "pdf/core/Object.h"
#include "util/GString.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class Dict;
class Stream;
class XRef;
class GString;
class CharCodeToUnicode;
class CMap;
class FontFileTrueType;
class GfxResources;
struct BuiltinFont;

typedef unsigned int CharCode;
typedef unsigned int Unicode;

enum GfxFontType {
  fontUnknownType = 0,
  fontType1 = 1,
  fontType1C = 2,
  fontType1COT = 3,
  fontType3 = 4,
  fontTrueType = 5,
  fontTrueTypeOT = 6,
  fontCIDType0 = 7,
  fontCIDType0C = 8,
  fontCIDType0COT = 9,
  fontCIDType2 = 10,
  fontCIDType2OT = 11
};

// Font descriptor flags.
constexpr int fontFixedWidth = 1 << 0;
constexpr int fontSerif = 1 << 1;
constexpr int fontSymbolic = 1 << 2;
constexpr int fontItalic = 1 << 6;
constexpr int fontBold = 1 << 18;

struct GfxFontCIDWidthExcep {
  CharCode first;
  CharCode last;
  double width;
};

struct GfxFontCIDWidthExcepV {
  CharCode first;
  CharCode last;
  double height;
  double vx, vy;
};

struct GfxFontCIDWidths {
  double defWidth;
  double defHeight;
  double defVY;
  GfxFontCIDWidthExcep *exceps; // sorted by first CID
  int nExceps;
  GfxFontCIDWidthExcepV *excepsV;
  int nExcepsV;
};

enum GfxFontLocType { gfxFontLocEmbedded = 0, gfxFontLocExternal = 1, gfxFontLocResident = 2 };

// Where a font's glyph data lives.
class GfxFontLoc {
public:
  GfxFontLoc();
  ~GfxFontLoc();
  GfxFontLoc(const GfxFontLoc &) = delete;
  GfxFontLoc &operator=(const GfxFontLoc &) = delete;

  GfxFontLocType locType;
  GfxFontType fontType;
  Ref embFontID; // embedded
  GString *path; // external
  int fontNum;   // face index in a collection file
  int substIdx;  // 0 to 11 when a base-14 substitute was used, else -1
};

class GfxFont {
public:
  // What one item weighs in the document's cache of this kind.
  static constexpr int cacheCost = 200;

  // A new font with one reference, or NULL; never a font read while the
  // document's data failed.
  static GfxFont *makeFont(XRef *xref, const char *tagA, Ref idA, Dict *fontDict);
  // The type a font dictionary asks for, checked against its embedded
  // program (whose reference goes to *embID, number -1 when none).
  static GfxFontType getFontType(XRef *xref, Dict *fontDict, Ref *embID);

  GfxFont(const char *tagA, Ref idA, GString *nameA, GfxFontType typeA, Ref embFontIDA);
  virtual ~GfxFont();
  GfxFont(const GfxFont &) = delete;
  GfxFont &operator=(const GfxFont &) = delete;

  virtual bool isCIDFont() { return false; }
  virtual int getWMode() { return 0; }
  // Decodes one character of s (len bytes): its code, Unicode (at most
  // uSize values), advance and origin. With s or u NULL, *code is an input
  // and only the metrics are produced. Returns the bytes used.
  virtual int getNextChar(const char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen, double *dx,
                          double *dy, double *ox, double *oy) = 0;

  bool isOk() const { return ok; }
  void incRefCnt();
  void decRefCnt();

  GString *getTag() { return tag; }
  Ref *getID() { return &id; }
  Ref getRef() const { return id; }
  bool matches(const char *tagA);
  int getSerial() const { return serial; }
  GString *getName() { return name; }
  GfxFontType getType() const { return type; }
  // The embedded program's reference: true when there is one.
  bool getEmbeddedFontID(Ref *embID) const;
  // The raster device forgets an embedded program it could not use.
  void clearEmbeddedFontID() { embFontID.num = 0; }
  GString *getEmbeddedFontName() { return embFontName; }
  int getFlags() const { return flags; }
  bool isFixedWidth() const { return flags & fontFixedWidth; }
  bool isSerif() const { return flags & fontSerif; }
  bool isSymbolic() const { return flags & fontSymbolic; }
  bool isItalic() const { return flags & fontItalic; }
  bool isBold() const { return flags & fontBold; }
  double getMissingWidth() const { return missingWidth; }
  const double *getFontMatrix() const { return fontMat; }
  const double *getFontBBox() const { return fontBBox; }
  double getAscent() const { return ascent; }
  double getDescent() const { return descent; }

  // Where the glyph data is: embedded, a configured file, a base-14
  // substitute, a system font, for CID fonts the TrueType twin of a
  // standard font of the same family and style or a CJK fallback; NULL
  // when nowhere (and for Type 3 fonts). The caller deletes the answer.
  GfxFontLoc *locateFont(XRef *xref, bool ps);
  // The embedded program (gmalloc'd) and its length, or NULL.
  char *readEmbFontFile(XRef *xref, int *len);
  // The standard font (an index into base14SubstFonts) of the font's style
  // whose Latin glyphs stand in for those its substitute lacks: Courier
  // for fixed-pitch cells, else the family of the name or the flags.
  int latinSubstituteIndex(bool fixedPitch) const;
  // The file of that standard font's TrueType twin (else of the standard
  // font) as a CID font's location; NULL when none is configured.
  GfxFontLoc *locateCIDSubstitute(int substIdx);
  // The whole decoded content of a font program stream (gmalloc'd, never
  // NULL) and its length: one block sized from the lengths the stream's
  // dictionary gives, read in one piece, grown only when the data run
  // longer.
  static char *readFontProgram(Stream *str, int *len);

protected:
  static GfxFontLoc *getExternalFont(GString *path, int fontNum, bool cid);
  GfxFontLoc *locateBase14Font(GString *base14Name);
  // CID fonts: the CJK font of the collection.
  GfxFontLoc *locateCollectionFont();
  // True when the descriptor gives the flags (else they are the default,
  // Serif).
  bool readFontDescriptor(XRef *xref, Dict *fontDict);
  CharCodeToUnicode *readToUnicodeCMap(Dict *fontDict, int nBits, CharCodeToUnicode *ctu);

  GString *tag;
  Ref id;
  int serial;
  GString *name;
  GfxFontType type;
  int flags;
  GString *embFontName;
  Ref embFontID;
  double fontMat[6];
  double fontBBox[4];
  double missingWidth;
  double ascent;
  double descent;
  bool ok;
  RefCount refCnt;
};

class Gfx8BitFont : public GfxFont {
public:
  Gfx8BitFont(XRef *xref, const char *tagA, Ref idA, GString *nameA, GfxFontType typeA, Ref embFontIDA, Dict *fontDict);
  ~Gfx8BitFont() override;

  int getNextChar(const char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen, double *dx, double *dy,
                  double *ox, double *oy) override;

  // 256 glyph names, NULL where none.
  const char *const *getEncoding() const { return enc; }
  // One reference for the caller.
  CharCodeToUnicode *getToUnicode();
  double getWidth(unsigned char c) const { return widths[c]; }
  const double *getWidths() const { return widths; }
  double getMaxWidth() const { return maxWidth; }
  bool getHasEncoding() const { return hasEncoding; }
  bool getUsesMacRomanEnc() const { return usesMacRomanEnc; }
  BuiltinFont *getBuiltinFont() const { return builtinFont; }
  // 256 glyph indexes of a TrueType program (gmalloc'd).
  int *getCodeToGIDMap(FontFileTrueType *ff);
  Dict *getCharProcs();
  Object *getCharProc(int code, Object *proc);
  Object *getCharProcNF(int code, Object *proc);
  // The Type 3 resources (no reference added), or NULL.
  GfxResources *getResources() { return resources.get(); }

private:
  void readEncoding(XRef *xref, Dict *fontDict);
  void readSimpleToUnicode(XRef *xref, Dict *fontDict);
  void readWidths(Dict *fontDict);
  // Whether the glyph names are ZapfDingbats' ("a1" ... as dingbats): the
  // font is that font by name, or its encoding puts those names at that
  // font's codes.
  bool hasDingbatGlyphList() const;
  // A glyph name's Unicode value under this font's glyph list, 0 when none.
  unsigned int mapNameToUnicode(const char *glyphName) const;

  XRef *xref;
  BuiltinFont *builtinFont;
  const char *enc[256];
  bool encFree[256]; // enc[i] is a private copy
  RefPtr<CharCodeToUnicode> ctu;
  bool hasEncoding;
  bool usesMacRomanEnc;
  bool dingbatNames; // hasDingbatGlyphList
  double widths[256];
  double maxWidth;
  Object charProcs;
  RefPtr<GfxResources> resources;
};

class GfxCIDFont : public GfxFont {
public:
  GfxCIDFont(XRef *xref, const char *tagA, Ref idA, GString *nameA, GfxFontType typeA, Ref embFontIDA, Dict *fontDict);
  // A simple font dictionary read as the double-byte codes of a CJK
  // charset: the predefined CMap cMapNameA of the collection, its Unicode
  // and the dictionary's widths for the single-byte codes. Not ok when the
  // CMap is not there.
  GfxCIDFont(XRef *xref, const char *tagA, Ref idA, GString *nameA, Dict *fontDict, const char *collectionA,
             const char *cMapNameA);
  ~GfxCIDFont() override;

  bool isCIDFont() override { return true; }
  int getWMode() override;
  int getNextChar(const char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen, double *dx, double *dy,
                  double *ox, double *oy) override;

  // One reference for the caller, or NULL.
  CharCodeToUnicode *getToUnicode();
  bool getToUnicodeUsesCharCode() const { return ctuUsesCharCode; }
  // The map a glyph can be found through when the font's own program is
  // not there: indexed by CID (the ToUnicode map when the CMap is Identity,
  // else the collection's map, else getCIDToUnicodeThroughCodes), one
  // reference for the caller; NULL when the font has no Unicode of its own
  // (an Adobe-Identity font without ToUnicode, whose CIDs are glyph
  // numbers).
  CharCodeToUnicode *getCIDToUnicodeForSubstitute();
  // The ToUnicode map of a font whose codes are not its CIDs, indexed by
  // CID: each code's Unicode at the CID the CMap gives the code. One
  // reference for the caller; NULL when the codes are the CIDs or the map
  // is not the document's own.
  CharCodeToUnicode *getCIDToUnicodeThroughCodes();
  // True when the codes are the CIDs and the collection says nothing of
  // them (Adobe-Identity, or one without a map): a CID then is a glyph
  // number of the font the document was made with.
  bool cidsAreGlyphNumbers();
  CMap *getCMap();
  GString *getCollection();
  const int *getCIDToGID() const { return cidToGID; }
  int getCIDToGIDLen() const { return cidToGIDLen; }
  const GfxFontCIDWidths &getWidths() const { return widths; }
  // The metrics of a CID as getNextChar computes them; true when a W or
  // W2 entry matched.
  bool getAdvance(CharCode cid, double *dx, double *dy, double *ox, double *oy) const;
  bool isFixedWidth() const;

private:
  bool codesAreCIDs();
  void readToUnicode(XRef *xref, Dict *fontDict, Dict *desFontDict);
  void readWidths(Dict *desFontDict);
  void readCIDToGIDMap(Dict *desFontDict);
  // Widths of a simple font dictionary read through the CMap.
  void readSimpleWidths(Dict *fontDict);

  GString *collection;
  RefPtr<CMap> cMap;
  RefPtr<CharCodeToUnicode> ctu;
  bool ctuUsesCharCode;
  bool ctuIsGuess; // the identity given to an Adobe-Identity font for lack of a map
  GfxFontCIDWidths widths;
  int *cidToGID;
  int cidToGIDLen;
};

// The fonts of one resource dictionary, in its order; entries that do not
// give a usable font are left out.
class GfxFontDict {
public:
  GfxFontDict(XRef *xref, Ref *fontDictRef, Dict *fontDict);
  ~GfxFontDict();
  GfxFontDict(const GfxFontDict &) = delete;
  GfxFontDict &operator=(const GfxFontDict &) = delete;

  GfxFont *lookup(const char *tag);
  GfxFont *lookupByRef(Ref ref);
  int getNumFonts() const { return (int)entries.size(); }
  GfxFont *getFont(int i) { return entries[(size_t)i].font.get(); }
  const char *getTag(int i);

private:
  struct Entry {
    std::unique_ptr<GString> tag;
    RefPtr<GfxFont> font;
  };
  std::vector<Entry> entries;
};
