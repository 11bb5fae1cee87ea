// Display fonts: construction, metrics, character questions and the
// resource in /AcroForm /DR.
#include "diDAZWriter/PDFDisplayFont.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "fontfile/FontEncodingTables.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/BuiltinFontTables.h"
#include "pdf/font/CMap.h"
#include "pdf/font/GfxFont.h"
#include "text/PDFDocEncoding.h"
#include "util/Error.h"
#include "util/GString.h"

// Answers what a text writer needs to know about one font, such as its metrics, a character's code
// and whether a glyph exists, from a builtin table or a FreeType face, and ties that font to one
// entry under /AcroForm /DR. CreateFontObject picks the kind; the kind's own method may adopt a
// matching entry through CheckDisplayFontResource, or builds objects and enters them with
// AddDisplayFontResource. Creating a CID kind also makes codeMap, where GetCharCode then records
// the characters used; codes asked for earlier are not recorded. UpdateDisplayCIDFont later brings
// the font's objects up to those characters.
const BuiltinFontTag BuiltinFontTags[14] = {
    {"Courier", "Cour"},
    {"Courier-Bold", "CoBo"},
    {"Courier-BoldOblique", "CoBO"},
    {"Courier-Oblique", "CoOb"},
    {"Helvetica", "Helv"},
    {"Helvetica-Bold", "HeBo"},
    {"Helvetica-BoldOblique", "HeBO"},
    {"Helvetica-Oblique", "HeOb"},
    {"Symbol", "Symb"},
    {"Times-Bold", "TiBo"},
    {"Times-BoldItalic", "TiBI"},
    {"Times-Italic", "TiIt"},
    {"Times-Roman", "TiRo"},
    {"ZapfDingbats", "ZaDb"},
};

// The high bit stands for the lowest CID of a byte: CID 10 lies in byte 1 and, as 10 & 7 is 2,
// takes 0x20.
const unsigned char gUsedBits[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

namespace {

constexpr const char *identityH = "Identity-H";
constexpr const char *pdfDocEncodingName = "PDFDocEncoding";
constexpr unsigned int maxUCS2 = 0xffff;

GString *copyOrNull(const char *s) { return s ? new GString(s) : nullptr; }

// A null on either side gives false, so two missing strings do not count as equal.
bool equals(GString *a, const char *b) { return a && b && !strcmp(a->getCString(), b); }

// The same entry: equal references, or the same writer object.
bool sameEntry(const Object &a, const Object &b) {
  // Nothing is fetched here: two separate objects with the same contents differ, and so do a
  // reference and a writer object.
  if (a.isRef() && b.isRef()) return a.getRefNum() == b.getRefNum() && a.getRefGen() == b.getRefGen();
  return a.isPtr() && b.isPtr() && a.getPtr() == b.getPtr();
}

// A direct dictionary (of xref) holding src's entries unresolved, so that
// changing it never changes an object another holder sees.
void copyDict(Object *src, XRef *xref, Object *out) {
  // The result is a dictionary even when src is not one, so a missing /DR, /Font or /Encoding
  // starts out empty.
  out->initDict(xref);
  if (!src->isDict()) return;
  for (int i = 0; i < src->dictGetLength(); ++i) {
    Object v;
    src->dictGetValNF(i, &v);
    out->dictSet(src->dictGetKey(i), &v);
  }
}

// /AcroForm /DR (resolved) of the document, or none.
void lookupDR(PDFExporter *exporter, Object *dr) {
  dr->initNone();
  PDFDoc *doc = exporter ? exporter->GetDocument() : nullptr;
  XRef *xref = doc ? doc->getXRef() : nullptr;
  if (!xref) return;
  Object root, form;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &root);
  if (!root.isDict() || !root.dictLookup("AcroForm", &form)->isDict()) return;
  // A failed lookup may leave some other value in dr, so it is reset and callers need only test
  // isDict().
  if (!form.dictLookup("DR", dr)->isDict()) dr->initNone();
}

} // namespace

PDFDisplayFont::PDFDisplayFont(FT_Face faceA, const char *fontNameA, const char *collectionA, const char *encodingA,
                               const char *fontFileA, BuiltinFont *builtinA)
    : fontName(copyOrNull(fontNameA)), encoding(copyOrNull(encodingA)), collection(copyOrNull(collectionA)),
      face(faceA), builtin(builtinA), fontFile(copyOrNull(fontFileA)) {
  // With "Identity-H" no CMap is loaded, since the codes written are glyph indexes. A null
  // encodingA has left encoding null, so strcmp is not reached with it.
  if (collection && encoding && strcmp(encodingA, identityH) && globalParams)
    cMap = adoptRef(globalParams->getCMap(collection, encoding));
}

// The face and the builtin table are only borrowed and are not freed here.
PDFDisplayFont::~PDFDisplayFont() {
  delete fontName;
  delete encoding;
  delete collection;
  delete resName;
  delete fontFile;
}

// Judged by the strings alone; whether cMap was really loaded is a separate question, which GetCID
// and HasGlyph ask for themselves.
bool PDFDisplayFont::IsCMapFont() const {
  return collection && !fontFile && encoding && strcmp(encoding->getCString(), identityH);
}

bool PDFDisplayFont::IsIdentityH() const { return equals(encoding, identityH); }

//------------------------------------------------------------------------
// Metrics
//------------------------------------------------------------------------

int PDFDisplayFont::scaled(long v) const {
  // A face without a usable em size counts as 1000 units, which leaves v unchanged. With 2048
  // units, 1434 becomes 700 and -434 becomes -211, as the division truncates towards zero. The
  // product is widened first because long may have only 32 bits.
  const int upem = face && face->units_per_EM > 0 ? face->units_per_EM : 1000;
  return (int)((long long)v * 1000 / upem);
}

int PDFDisplayFont::GetAscent() {
  if (builtin) return builtin->ascent;
  return face ? scaled(face->ascender) : 0;
}

int PDFDisplayFont::GetDescent() {
  if (builtin) return builtin->descent;
  return face ? scaled(face->descender) : 0;
}

const char *PDFDisplayFont::GetName() {
  if (builtin) return builtin->name;
  if (!face) return nullptr;
  // FreeType gives NULL for a face without a PostScript name, hence the two fallbacks. The string
  // returned belongs to the face, the builtin or fontName, so it must not be freed or kept beyond
  // them.
  if (const char *ps = FT_Get_Postscript_Name(face)) return ps;
  if (fontName) return fontName->getCString();
  return face->family_name;
}

// 0 stands both for a missing character and for a missing face.
unsigned int PDFDisplayFont::glyphIndex(unsigned int u) const { return face ? FT_Get_Char_Index(face, u) : 0; }

int PDFDisplayFont::glyphAdvance(unsigned int gid) const {
  FT_Fixed adv;
  // FreeType returns nonzero on failure. FT_LOAD_NO_SCALE makes the advance come back in font
  // units, which is what scaled() expects.
  if (!face || FT_Get_Advance(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &adv)) return 1000;
  return scaled((long)adv);
}

//------------------------------------------------------------------------
// Characters
//------------------------------------------------------------------------

unsigned short PDFDisplayFont::GetCID(unsigned int u) {
  if (!cMap || !(collection || fontFile) || u > maxUCS2) return 0;
  // The CMap is asked with the character as two bytes, high byte first: U+AC00 is looked up as AC
  // 00. The code and length it reports back are not needed.
  const char code[2] = {(char)(u >> 8), (char)u};
  unsigned int c;
  int used;
  return (unsigned short)cMap->getCID(code, 2, &c, &used);
}

unsigned short PDFDisplayFont::GetCharCode(unsigned int u) {
  if (fontFile) {
    int gid;
    // For a font with a file the code is the glyph index, and codeMap doubles as a cache and as
    // the record of characters used.
    if (codeMap && codeMap->lookup((int)u, &gid)) return (unsigned short)gid;
    gid = (int)glyphIndex(u);
    // A character without a glyph still returns 0 but is not recorded, so the map holds only
    // characters that can be drawn, plus U+0000.
    if (codeMap && (u == 0 || gid)) codeMap->add((int)u, gid);
    return (unsigned short)gid;
  }
  if (collection) {
    // The code is the UCS-2 value itself; one beyond it has none.
    if (u > maxUCS2) return 0;
    // The map gets the CID while the caller gets u itself. A character without a CID is therefore
    // still written as its own value but is left out of the map.
    if (codeMap && !codeMap->lookup((int)u, nullptr)) {
      const int cid = GetCID(u);
      if (u == 0 || cid) codeMap->add((int)u, cid);
    }
    return (unsigned short)u;
  }
  return UnicodeToPDFDocEncoding(u);
}

int PDFDisplayFont::GetWidth(unsigned int u) {
  if (builtin) {
    // A builtin width is found by glyph name: u becomes a PDFDocEncoding byte, the byte a name in
    // docEncoding, and the name a width. If any of these steps finds nothing, the width is 0.
    const unsigned char code = UnicodeToPDFDocEncoding(u);
    const char *name = code ? docEncoding[code] : nullptr;
    unsigned short w;
    return name && builtin->widths && builtin->widths->getWidth(name, &w) ? w : 0;
  }
  if (!face) return 0;
  const unsigned int gid = glyphIndex(u);
  // U+0000 takes the advance of whatever glyph it maps to, glyph 0 included. Any other character
  // without a glyph falls through to the face's average width.
  if (u == 0 || gid) return glyphAdvance(gid);
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with version 0xffff, so its fields must not be read then.
  return os2 && os2->version != 0xffff ? scaled(os2->xAvgCharWidth) : 0;
}

bool PDFDisplayFont::HasGlyph(unsigned int u) {
  if (IsCIDFont()) {
    // U+0000 counts as present in the CID kinds, in line with GetCharCode, which records it even
    // when its code is 0.
    if (u == 0) return true;
    if (IsCMapFont() && u > maxUCS2) return false;
    if (!glyphIndex(u)) return false;
    // Once a CMap is loaded a glyph in the face is not enough: the character also needs a CID, or
    // the font could not address it.
    return !cMap || GetCID(u) != 0;
  }
  if (!UnicodeToPDFDocEncoding(u)) return false;
  // For a builtin font a PDFDocEncoding byte is enough; the width table is not consulted.
  if (builtin) return true;
  return face && (u == 0 || glyphIndex(u));
}

bool PDFDisplayFont::GetGlyphExtent(unsigned int u, int *top, int *bottom) {
  const unsigned int gid = face ? glyphIndex(u) : 0;
  // Loading replaces what the face's shared glyph slot held, so a caller must not rely on a glyph
  // it loaded there before. Glyph 0 is not measured.
  if (gid && !FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) {
    // Both values are heights over the baseline, so a descender gives a negative bottom: in a
    // 2048-unit face a bearing of 1434 and a height of 1868 give 700 and -211.
    const FT_Glyph_Metrics &m = face->glyph->metrics;
    *top = scaled(m.horiBearingY);
    *bottom = scaled(m.horiBearingY - m.height);
    return true;
  }
  // On false, top and bottom are left as the caller had them.
  if (!builtin) return false;
  *top = builtin->bbox[3];
  *bottom = builtin->bbox[1];
  return true;
}

bool PDFDisplayFont::IsSpecific(unsigned int u) {
  // Without a CMap no CID can be confirmed, so nothing counts as specific.
  if (!collection || !cMap) return false;
  const char *c = collection->getCString();
  bool inScript = false;
  if (!strcmp(c, "Adobe-Korea1")) {
    // Hangul: the Jamo, the compatibility Jamo and the syllables.
    inScript = (u >= 0x1100 && u <= 0x11ff) || (u >= 0x3130 && u <= 0x318f) || (u >= 0xac00 && u <= 0xd7af);
  } else if (!strcmp(c, "Adobe-Japan1")) {
    // Hiragana and Katakana, the Katakana phonetic extensions, and the halfwidth forms from U+FF66
    // on.
    inScript = (u >= 0x3040 && u <= 0x30ff) || (u >= 0x31f0 && u <= 0x31ff) || (u >= 0xff66 && u <= 0xffef);
  } else if (!strcmp(c, "Adobe-CNS1") || !strcmp(c, "Adobe-GB1")) {
    // Bopomofo and its extension, for both Chinese collections. Han ideographs lie in none of
    // these ranges, so U+4E00 is specific to no collection.
    inScript = (u >= 0x3100 && u <= 0x312f) || (u >= 0x31a0 && u <= 0x31bf);
  }
  return inScript && GetCID(u) != 0;
}

//------------------------------------------------------------------------
// The font object
//------------------------------------------------------------------------

Object *PDFDisplayFont::CreateFontObject(PDFExporter *exporter, const char *res) {
  // Later calls return the same object whatever resource name they pass.
  if (fontObj) return fontObj.get();
  if (!exporter || !exporter->GetWriter() || !exporter->GetDocument()) return nullptr;
  // The builtin test comes first because a builtin font may have no face, which the next branch
  // rejects. A combination that fits no branch, such as "Identity-H" without a font file, leaves
  // fontObj empty and yields NULL.
  if (builtin) {
    CreateDisplayBuiltinFont(exporter, res);
  } else if (!face) {
    return nullptr;
  } else if (collection && encoding && !IsIdentityH()) {
    CreateDisplayCIDFont(exporter, res);
  } else if (!collection && equals(encoding, pdfDocEncodingName)) {
    CreateDisplayTrueTypeFont(exporter, res);
  } else if (IsIdentityH() && fontFile) {
    CreateDisplayCIDFontSubset(exporter, res);
  }
  return fontObj.get();
}

int PDFDisplayFont::UpdateDisplayCIDFont(PDFExporter *exporter) {
  int result = 0;
  // The kinds without a CMap or an embedded subset have nothing to update and return 0.
  if (cMap) {
    result = UpdateCIDWidthTable(exporter);
  } else if (IsIdentityH() && fontFile) {
    result = UpdateDisplayCIDFontSubset(exporter);
  }
  dirty = 0;
  return result;
}

void PDFDisplayFont::setFontObject(XPDObj *rec) {
  fontObj = std::make_unique<Object>();
  fontObj->initPtr(rec);
}

// The result may point into buf, so the caller's buffer must live as long as the name is used. A
// font named "Batang" with encoding "UniKS-UCS2-H" becomes "Batang-UniKS-UCS2-H".
const char *PDFDisplayFont::ownResName(const char *given, std::string *buf) {
  if (given) return given;
  const char *base = fontName ? fontName->getCString() : GetName();
  *buf = std::string(base ? base : "Font") + "-" + (encoding ? encoding->getCString() : "");
  return buf->c_str();
}

// Drops the engine's cached font for this object, so that it is not used on after the object has
// changed. The cache is keyed by reference, and a writer object supplies its own through
// getPtrRef.
void PDFDisplayFont::forgetCachedFont(PDFExporter *exporter) {
  XRef *xref = exporter && exporter->GetDocument() ? exporter->GetDocument()->getXRef() : nullptr;
  if (!xref || !xref->getFontCache() || !fontObj) return;
  Ref r;
  if (fontObj->isRef()) {
    r = fontObj->getRef();
  } else if (fontObj->isPtr()) {
    r = fontObj->getPtrRef();
  } else {
    return;
  }
  xref->getFontCache()->remove(&r);
}

// Tries to adopt an existing /DR font instead of making a second one. The type, base font, subtype
// and encoding must all agree, and no field of this font changes until every test has passed.
bool PDFDisplayFont::CheckDisplayFontResource(PDFExporter *exporter, const char *res, const char *baseFont,
                                              const char *subtype, const char *enc) {
  Object dr, fonts, entryNF, entry, v;
  lookupDR(exporter, &dr);
  if (!res || !dr.isDict() || !dr.dictLookup("Font", &fonts)->isDict()) return false;
  // Looked up unresolved because this very entry, reference or writer object, becomes fontObj; the
  // resolved copy serves only for the comparisons.
  fonts.dictLookupNF(res, &entryNF);
  XRef *xref = exporter->GetDocument()->getXRef();
  if (!entryNF.fetch(xref, &entry)->isDict() || !entry.dictLookup("Type", &v)->isName("Font")) return false;
  if (!baseFont || !entry.dictLookup("BaseFont", &v)->isName(baseFont)) return false;
  if (!entry.dictLookup("Subtype", &v)->isName(subtype)) return false;
  entry.dictLookupNF("Encoding", &v);
  if (!enc) {
    if (!v.isNone() && !v.isNull()) return false;
  } else if (!v.isName(enc)) {
    // The encoding may also be an object of its own. It matches only if it is the same entry that
    // /DR /Encoding holds under that name; equal contents are not enough.
    Object known;
    CheckDisplayEncodingResource(exporter, enc, &known);
    if (!sameEntry(v, known)) return false;
  }
  // A direct dictionary cannot be shared.
  if (!entryNF.isRef() && !entryNF.isPtr()) return false;
  fontObj = std::make_unique<Object>();
  entryNF.copy(fontObj.get());
  delete resName;
  resName = new GString(res);
  // The widths already in the file are taken into widthMap, so that it also covers the CIDs the
  // adopted font lists.
  if (IsCMapFont()) readWidths(&entry);
  return true;
}

void PDFDisplayFont::CheckDisplayEncodingResource(PDFExporter *exporter, const char *enc, Object *out) {
  out->initNone();
  Object dr, encodings;
  lookupDR(exporter, &dr);
  if (enc && dr.isDict() && dr.dictLookup("Encoding", &encodings)->isDict()) encodings.dictLookupNF(enc, out);
}

void PDFDisplayFont::readWidths(Object *fontDict) {
  Object descendants, desc, w;
  if (!fontDict->dictLookup("DescendantFonts", &descendants)->isArray() || descendants.arrayGetLength() != 1) return;
  if (!descendants.arrayGet(0, &desc)->isDict() || !desc.dictLookup("W", &w)->isArray()) return;
  if (!widthMap) widthMap = std::make_unique<IHashMap>();
  const int n = w.arrayGetLength();
  int j = 0;
  // /W mixes two forms: "1 [500 600]" gives CID 1 width 500 and CID 2 width 600, while "10 12 700"
  // gives CIDs 10 to 12 width 700. A later entry replaces an earlier one.
  while (n - j >= 2) {
    Object a, b, c;
    w.arrayGet(j, &a);
    w.arrayGet(j + 1, &b);
    if (a.isInt() && b.isArray()) {
      for (int k = 0; k < b.arrayGetLength(); ++k) {
        Object x;
        // An element that is not a number is skipped but still uses up its CID, so those after it
        // keep their places.
        if (b.arrayGet(k, &x)->isNum()) widthMap->replace(a.getInt() + k, (int)x.getNum());
      }
      j += 2;
    } else if (a.isInt() && b.isInt() && j + 2 < n && w.arrayGet(j + 2, &c)->isNum()) {
      // A range names every CID of it; a huge one is cut to the CID space.
      const int last = b.getInt() < 0xffff ? b.getInt() : 0xffff;
      for (int cid = a.getInt() < 0 ? 0 : a.getInt(); cid <= last; ++cid) widthMap->replace(cid, (int)c.getNum());
      j += 3;
    } else {
      error(errSyntaxError, -1, "Bad widths array in Type 0 font");
      // Moving on by a single element lets the loop find the next well-formed entry.
      ++j;
    }
  }
}

void PDFDisplayFont::AddDisplayFontResource(PDFExporter *exporter) {
  XPDObj *form = exporter->PrepareAcroForm();
  // Both fontObj and resName must be set before this call, or nothing is registered.
  if (!form || !fontObj || !resName) return;
  XRef *xref = exporter->GetDocument()->getXRef();
  Object *formDict = form->GetObj();
  Object drOld, dr;
  formDict->dictLookup("DR", &drOld);
  copyDict(&drOld, xref, &dr);
  if (equals(encoding, pdfDocEncodingName)) {
    Object fontValue, enc;
    fontObj->fetch(xref, &fontValue);
    // Only an encoding that is a writer object is entered in /DR /Encoding, where
    // CheckDisplayEncodingResource can find it for the next font.
    if (fontValue.isDict() && fontValue.dictLookupNF("Encoding", &enc)->isPtr()) {
      Object encsOld, encs;
      dr.dictLookup("Encoding", &encsOld);
      copyDict(&encsOld, xref, &encs);
      encs.dictSet(pdfDocEncodingName, &enc);
      dr.dictSet("Encoding", &encs);
    }
  }
  Object fontsOld, fonts, entry;
  dr.dictLookup("Font", &fontsOld);
  copyDict(&fontsOld, xref, &fonts);
  fontObj->copy(&entry);
  fonts.dictSet(resName->getCString(), &entry);
  dr.dictSet("Font", &fonts);
  Object drCopy, da;
  // Copied only after fonts and encodings are in place, so that the form and the catalog's copy
  // show the same entries.
  dr.copy(&drCopy);
  formDict->dictSet("DR", &dr);
  // An existing /DA string is kept. The default selects Helv in black, with size 0 meaning that
  // the viewer fits the size to the field.
  if (!formDict->dictLookup("DA", &da)->isString()) {
    da.initString(new GString("/Helv 0 Tf 0 g "));
    Object daCopy;
    da.copy(&daCopy);
    formDict->dictSet("DA", &daCopy);
  }
  // The engine reads form data from the catalog's copy: keep it current.
  Object *cached =
      exporter->GetDocument()->getCatalog() ? exporter->GetDocument()->getCatalog()->getAcroForm() : nullptr;
  if (!cached) return;
  if (!cached->isDict()) cached->initDict(xref);
  cached->dictSet("DR", &drCopy);
  cached->dictSet("DA", &da);
}
