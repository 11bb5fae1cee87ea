// One font the text writer draws with and the PDF font resource that
// stands for it in the edited document, registered under /AcroForm /DR
// /Font. Four kinds:
//   builtin          a base-14 font: Type1 with a PDFDocEncoding
//                    difference encoding (none for Symbol, ZapfDingbats)
//   TrueType         a face with "PDFDocEncoding": TrueType with Widths
//   CID with CMap    a face, a collection and a UCS-2 CMap: Type0 over a
//                    CIDFontType0 (not embedded; codes are UCS-2 values)
//   CID subset       a TrueType file with "Identity-H": Type0 over an
//                    embedded CIDFontType2 subset, CIDSet and ToUnicode
// Metrics are in 1/1000 em (font units times 1000 / unitsPerEm, truncated).
//
// A character above U+FFFF is looked up whole by the subset kind (its
// ToUnicode entry is a surrogate pair) and never claimed by the CMap kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diDAZWriter/TTSubset/IHashMap.h"
#include "util/RefPtr.h"

struct BuiltinFont;
class CMap;
class Dict;
class GString;
class Object;
class PDFExporter;
class Stream;
class XPDObj;
typedef struct FT_FaceRec_ *FT_Face;

// Resource names of the base-14 fonts.
struct BuiltinFontTag {
  const char *name;
  const char *tag;
};
extern const BuiltinFontTag BuiltinFontTags[14];
// The bit of CID c within its CIDSet byte: gUsedBits[c & 7].
extern const unsigned char gUsedBits[8];

// Results of UpdateDisplayCIDFontSubset's streams (the last failure wins).
enum { displayFontErrCIDSet = 1, displayFontErrFontFile = 2, displayFontErrToUnicode = 3 };

class PDFDisplayFont {
public:
  // The strings are copied; the face stays the text writer's. A collection
  // with an encoding other than "Identity-H" loads that CMap.
  PDFDisplayFont(FT_Face faceA, const char *fontNameA, const char *collectionA, const char *encodingA,
                 const char *fontFileA, BuiltinFont *builtinA);
  ~PDFDisplayFont();
  PDFDisplayFont(const PDFDisplayFont &) = delete;
  PDFDisplayFont &operator=(const PDFDisplayFont &) = delete;

  int GetAscent();
  int GetMaxY() { return GetAscent(); }
  int GetDescent();
  int GetMinY() { return GetDescent(); }
  // The builtin's name, else the face's PostScript name, the font name or
  // the family name; NULL without face and builtin.
  const char *GetName();
  int GetSpread(double, double) { return 100; }
  // The CMap's CID of u as a two-byte code; 0 without CMap.
  unsigned short GetCID(unsigned int u);
  // The code to write for u: a PDFDocEncoding byte (simple kinds), u itself
  // (CMap kind) or the glyph index (subset kind); 0 when there is none.
  unsigned short GetCharCode(unsigned int u);
  // u's advance in 1/1000 em.
  int GetWidth(unsigned int u);
  bool HasGlyph(unsigned int u);
  // How far u's glyph reaches above and below the baseline, in 1/1000 em:
  // its outline's box, or the font's box for a builtin font without a
  // face. False when neither is known.
  bool GetGlyphExtent(unsigned int u, int *top, int *bottom);
  // u belongs to a script proper to the font's collection and has a CID.
  bool IsSpecific(unsigned int u);

  // The font object (a reference or a writer object), made once; a NULL
  // resource name lets the font choose its own. NULL when it cannot be made.
  Object *CreateFontObject(PDFExporter *exporter, const char *resName);
  // Brings widths (and a subset's font file, CIDSet and ToUnicode) up to
  // the characters used; clears the dirty flag. 1 when done.
  int UpdateDisplayCIDFont(PDFExporter *exporter);

  GString *GetFontName() const { return fontName; }
  GString *GetEncoding() const { return encoding; }
  GString *GetCollection() const { return collection; }
  GString *GetFontFile() const { return fontFile; }
  // The key under /DR /Font; NULL before the font object exists.
  GString *GetResName() const { return resName; }
  FT_Face GetFace() const { return face; }
  BuiltinFont *GetBuiltin() const { return builtin; }
  CMap *GetCMap() const { return cMap.get(); }
  Object *GetFontObject() const { return fontObj.get(); }
  IHashMap *GetCodeMap() const { return codeMap.get(); }
  IHashMap *GetWidthMap() const { return widthMap.get(); }
  int IsDirty() const { return dirty; }
  void SetDirty(int d) { dirty = d; }
  // A CID kind: one with a collection or a font file.
  bool IsCIDFont() const { return collection || fontFile; }
  // The CID kind over a CMap (a collection, an encoding other than
  // "Identity-H", no font file).
  bool IsCMapFont() const;
  bool IsIdentityH() const;

  // Internal steps, public for the tests.
  bool CheckDisplayFontResource(PDFExporter *exporter, const char *res, const char *baseFont, const char *subtype,
                                const char *enc);
  // The unresolved /DR /Encoding entry of that name (none when absent).
  void CheckDisplayEncodingResource(PDFExporter *exporter, const char *enc, Object *out);
  void AddDisplayFontResource(PDFExporter *exporter);
  XPDObj *CreatePDFDocEncoding(PDFExporter *exporter);
  void CreateDisplayBuiltinFont(PDFExporter *exporter, const char *res);
  void CreateDisplayTrueTypeFont(PDFExporter *exporter, const char *res);
  void CreateDisplayCIDFont(PDFExporter *exporter, const char *res);
  void CreateDisplayCIDFontSubset(PDFExporter *exporter, const char *res);
  // pairs: (CID << 16 | width); widths 0, 0xFFFF and the default are left
  // out. Appends to array (an array object).
  static void CreateCIDWidthTable(int defaultWidth, std::vector<uint64_t> &pairs, Object *array);
  int UpdateCIDWidthTable(PDFExporter *exporter);
  int UpdateDisplayCIDFontSubset(PDFExporter *exporter);
  // tag: "XXXXXX+..." whose first six characters become the subset tag.
  Stream *CreateCIDSetStream(PDFExporter *exporter, char *tag);
  Stream *CreateToUnicodeStream(PDFExporter *exporter);
  // The CMap text written by CreateToUnicodeStream.
  std::string ToUnicodeText();
  Stream *CreateFontFile2Stream(PDFExporter *exporter, const char *taggedName);

  static int _compareDWORD(const void *a, const void *b);
  static int _compareGLYPH2UNICODE(const void *a, const void *b);

private:
  // Font units to 1/1000 em.
  int scaled(long v) const;
  // The advance of a glyph index in 1/1000 em, 1000 when FreeType cannot
  // give it.
  int glyphAdvance(unsigned int gid) const;
  unsigned int glyphIndex(unsigned int u) const;
  // The font descriptor as a new writer object; trueType and subset select
  // the kind's own keys.
  XPDObj *createDescriptor(PDFExporter *exporter, bool trueType, bool cid, XPDObj *cidSet, XPDObj *fontFile2);
  void setFontObject(XPDObj *rec);
  // The font dictionary becomes the font object under the resource name
  // and is entered in /DR.
  void registerFont(PDFExporter *exporter, const char *res, Object *fontDict);
  // A Type0 font over the descendant, with a ToUnicode object when given.
  void registerType0Font(PDFExporter *exporter, const char *res, XPDObj *descendant, XPDObj *toUnicode);
  // The resource name a kind chooses when none is given.
  const char *ownResName(const char *given, std::string *buf);
  void readWidths(Object *fontDict);
  void forgetCachedFont(PDFExporter *exporter);

  GString *fontName = nullptr;
  GString *encoding = nullptr;
  GString *collection = nullptr;
  GString *resName = nullptr;
  FT_Face face;
  RefPtr<CMap> cMap;
  BuiltinFont *builtin;
  std::unique_ptr<Object> fontObj;
  std::unique_ptr<IHashMap> codeMap;
  std::unique_ptr<IHashMap> widthMap;
  GString *fontFile = nullptr;
  int dirty = 0;
};
