// Display fonts: the PDF objects of each kind, made once through the
// exporter's writer.
#include <algorithm>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "diDAZWriter/PDFDisplayFont.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "fontfile/FontEncodingTables.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/BuiltinFontTables.h"
#include "pdf/font/CMap.h"
#include "text/PDFDocEncoding.h"
#include "util/GString.h"

namespace {

// Descriptor flags.
constexpr int flagFixedPitch = 1;
constexpr int flagSerif = 2;
constexpr int flagSymbolic = 4;
constexpr int flagScript = 8;
constexpr int flagNonsymbolic = 32;
constexpr int flagItalic = 64;
// PDF counts flag bits from 1, so ForceBold, bit 19, is 1 << 18 = 0x40000.
constexpr int flagForceBold = 0x40000;
constexpr int familyClassScripts = 10;
// This and the class above are compared with the high byte of the OS/2 sFamilyClass.
constexpr int familyClassSymbolic = 12;
constexpr int panoseMonospaced = 9;
// Written as /DW and passed to CreateCIDWidthTable, which leaves out widths equal to it. The two
// uses must agree, or the omitted CIDs would get a wrong width.
constexpr int defaultCIDWidth = 1000;
constexpr int defaultMissingWidth = 500;

// A null name becomes an empty one, since GetName can return NULL.
void setName(Object *d, const char *key, const char *name) {
  Object v;
  d->dictSet(key, v.initName(name ? name : ""));
}

void setInt(Object *d, const char *key, int i) {
  Object v;
  d->dictSet(key, v.initInt(i));
}

void setString(Object *d, const char *key, const char *s) {
  Object v;
  d->dictSet(key, v.initString(new GString(s)));
}

void setPtr(Object *d, const char *key, XPDObj *rec) {
  Object v;
  d->dictSet(key, v.initPtr(rec));
}

XPDObj *newRecord(PDFExporter *exporter, Object *value) {
  XPDObj *rec = exporter->GetWriter()->NewObject();
  rec->SetObj(value);
  return rec;
}

// A placeholder: other dictionaries can point to the record now, and its value can be set later
// without touching them.
XPDObj *newNullRecord(PDFExporter *exporter) {
  Object v;
  return newRecord(exporter, v.initNull());
}

} // namespace

XPDObj *PDFDisplayFont::CreatePDFDocEncoding(PDFExporter *exporter) {
  XRef *xref = exporter->GetDocument()->getXRef();
  Object dict, diffs;
  dict.initDict(xref);
  setName(&dict, "Type", "Encoding");
  diffs.initArray(xref);
  bool inRun = false;
  for (int code = 0; code < 256; ++code) {
    const char *name = docEncoding[code];
    // Only codes that PDFDocEncoding names differently from the standard encoding, or that the
    // latter leaves unnamed, are listed.
    const bool differs = name && (!standardEncoding[code] || strcmp(name, standardEncoding[code]));
    if (!differs) {
      inRun = false;
      continue;
    }
    Object v;
    // A code number is written only at the start of a run, and the names after it take the
    // following codes. If codes 5, 6 and 9 differ, the array reads 5, two names, 9, one name.
    if (!inRun) diffs.arrayAdd(v.initInt(code));
    diffs.arrayAdd(v.initName(name));
    inRun = true;
  }
  dict.dictSet("Differences", &diffs);
  return newRecord(exporter, &dict);
}

XPDObj *PDFDisplayFont::createDescriptor(PDFExporter *exporter, bool trueType, bool cid, XPDObj *cidSet,
                                         XPDObj *fontFile2) {
  XRef *xref = exporter->GetDocument()->getXRef();
  Object d;
  d.initDict(xref);
  setName(&d, "Type", "FontDescriptor");
  setInt(&d, "Ascent", GetAscent());
  setInt(&d, "Descent", GetDescent());
  if (face && face->family_name && *face->family_name) setString(&d, "FontFamily", face->family_name);
  auto *os2 = face ? static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)) : nullptr;
  // FreeType reports an absent OS/2 table as version 0xffff; it is treated as no table from here
  // on.
  if (os2 && os2->version == 0xffff) os2 = nullptr;
  int avgWidth = 0;
  if (os2) {
    // The cap height and x-height fields exist only from OS/2 version 2 on, and 0 means the face
    // does not state them.
    if (os2->version >= 2 && os2->sCapHeight) setInt(&d, "CapHeight", scaled(os2->sCapHeight));
    if (os2->version >= 2 && os2->sxHeight) setInt(&d, "XHeight", scaled(os2->sxHeight));
    if (os2->usWeightClass) setInt(&d, "FontWeight", os2->usWeightClass);
    if (trueType && os2->xAvgCharWidth > 0) {
      avgWidth = scaled(os2->xAvgCharWidth);
      setInt(&d, "AvgWidth", avgWidth);
    }
  }
  // The average width stands in for codes without a character, or 500 if the face gives none.
  // CreateDisplayTrueTypeFont reads this value back for its Widths.
  if (trueType) setInt(&d, "MissingWidth", avgWidth > 0 ? avgWidth : defaultMissingWidth);
  int flags = 0;
  // Either sign is enough: the face's own fixed-width flag or the PANOSE proportion.
  if (face && (FT_IS_FIXED_WIDTH(face) || (os2 && os2->panose[3] == panoseMonospaced))) flags |= flagFixedPitch;
  if (face && (face->style_flags & FT_STYLE_FLAG_ITALIC)) flags |= flagItalic;
  if (face && (face->style_flags & FT_STYLE_FLAG_BOLD)) flags |= flagForceBold;
  if (os2) {
    // The class is the high byte and the subclass the low one: 0x0A01 gives class 10, scripts.
    const int familyClass = (os2->sFamilyClass >> 8) & 0xff;
    if (familyClass == familyClassScripts) flags |= flagScript;
    // Symbolic and Nonsymbolic exclude each other, so with an OS/2 table exactly one of them is
    // set.
    flags |= familyClass == familyClassSymbolic ? flagSymbolic : flagNonsymbolic;
    const int serif = os2->panose[1];
    // PANOSE serif styles 11, 12, 13 and 15 leave the Serif flag clear; every other value sets it,
    // 0 included.
    if (serif != 11 && serif != 12 && serif != 13 && serif != 15) flags |= flagSerif;
  }
  setInt(&d, "Flags", flags);
  if (auto *post = face ? static_cast<TT_Postscript *>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)) : nullptr) {
    // The angle is a 16.16 fixed-point number: -819200 is -12.5 degrees and is written as -12.
    setInt(&d, "ItalicAngle", (int)(post->italicAngle / 65536));
  }
  setInt(&d, "StemV", 60);
  if (cid) setName(&d, "FontStretch", "Normal");
  Object bbox, v;
  bbox.initArray(xref);
  // Without a face the box is four zeros.
  const long box[4] = {face ? (long)face->bbox.xMin : 0, face ? (long)face->bbox.yMin : 0,
                       face ? (long)face->bbox.xMax : 0, face ? (long)face->bbox.yMax : 0};
  for (long b : box) bbox.arrayAdd(v.initInt(scaled(b)));
  d.dictSet("FontBBox", &bbox);
  setName(&d, "FontName", GetName());
  if (cidSet) setPtr(&d, "CIDSet", cidSet);
  if (fontFile2) setPtr(&d, "FontFile2", fontFile2);
  return newRecord(exporter, &d);
}

void PDFDisplayFont::registerFont(PDFExporter *exporter, const char *res, Object *fontDict) {
  // The old name is freed before res is copied, so res must not point into resName.
  delete resName;
  resName = new GString(res);
  // The name and the font object must both be set before AddDisplayFontResource, which otherwise
  // returns without entering anything.
  setFontObject(newRecord(exporter, fontDict));
  AddDisplayFontResource(exporter);
}

void PDFDisplayFont::registerType0Font(PDFExporter *exporter, const char *res, XPDObj *descendant, XPDObj *toUnicode) {
  XRef *xref = exporter->GetDocument()->getXRef();
  Object font, descendants, v;
  font.initDict(xref);
  setName(&font, "Type", "Font");
  setName(&font, "Subtype", "Type0");
  setName(&font, "BaseFont", GetName());
  // The encoding must not be null here. It is the CMap's name for the CMap kind and "Identity-H"
  // for the subset kind.
  setName(&font, "Encoding", encoding->getCString());
  setInt(&font, "Serial", 0);
  descendants.initArray(xref);
  descendants.arrayAdd(v.initPtr(descendant));
  font.dictSet("DescendantFonts", &descendants);
  // Without a ToUnicode record the key is left out altogether.
  if (toUnicode) setPtr(&font, "ToUnicode", toUnicode);
  registerFont(exporter, res, &font);
}

void PDFDisplayFont::CreateDisplayBuiltinFont(PDFExporter *exporter, const char *res) {
  if (!res) {
    // The table gives the usual short form-field names, so "Helvetica" is looked for and
    // registered as "Helv". A name not in the table is used whole.
    for (const BuiltinFontTag &t : BuiltinFontTags) {
      if (!strcmp(t.name, builtin->name)) res = t.tag;
    }
  }
  if (!res) res = builtin->name;
  const char *enc = encoding ? encoding->getCString() : nullptr;
  // Checked before any record is made, so adopting an existing font adds no objects to the writer.
  if (CheckDisplayFontResource(exporter, res, GetName(), "Type1", enc)) return;
  Object encObj;
  if (enc) {
    CheckDisplayEncodingResource(exporter, enc, &encObj);
    // An encoding already in /DR is shared if it is a reference or a writer object; otherwise a
    // new one is made, which AddDisplayFontResource then enters.
    if (!encObj.isRef() && !encObj.isPtr()) encObj.initPtr(CreatePDFDocEncoding(exporter));
  }
  Object d;
  d.initDict(exporter->GetDocument()->getXRef());
  setName(&d, "Type", "Font");
  setName(&d, "Subtype", "Type1");
  setName(&d, "Name", res);
  setName(&d, "BaseFont", GetName());
  if (enc) d.dictSet("Encoding", &encObj);
  setInt(&d, "Serial", 0);
  registerFont(exporter, res, &d);
}

void PDFDisplayFont::CreateDisplayTrueTypeFont(PDFExporter *exporter, const char *res) {
  if (!res) res = GetName();
  if (!res) return;
  const char *enc = encoding->getCString();
  if (CheckDisplayFontResource(exporter, res, GetName(), "TrueType", enc)) return;
  XPDObj *descriptor = createDescriptor(exporter, true, false, nullptr, nullptr);
  Object missing, encObj;
  // Read back from the descriptor, so that Widths and MissingWidth cannot disagree.
  descriptor->GetObj()->dictLookup("MissingWidth", &missing);
  CheckDisplayEncodingResource(exporter, enc, &encObj);
  if (!encObj.isRef() && !encObj.isPtr()) encObj.initPtr(CreatePDFDocEncoding(exporter));
  XRef *xref = exporter->GetDocument()->getXRef();
  Object d, widths, v;
  d.initDict(xref);
  setName(&d, "Type", "Font");
  setName(&d, "Subtype", "TrueType");
  setName(&d, "BaseFont", GetName());
  d.dictSet("Encoding", &encObj);
  setInt(&d, "Serial", 0);
  setPtr(&d, "FontDescriptor", descriptor);
  setInt(&d, "FirstChar", 0);
  setInt(&d, "LastChar", 255);
  widths.initArray(xref);
  for (int code = 0; code < 256; ++code) {
    const unsigned int u = PDFDocEncodingToUnicode((unsigned char)code);
    // Code 0 is measured although its character is U+0000; any other code that maps to 0 has no
    // character and gets the missing width.
    widths.arrayAdd(v.initInt(code == 0 || u ? GetWidth(u) : missing.getInt()));
  }
  d.dictSet("Widths", &widths);
  registerFont(exporter, res, &d);
}

void PDFDisplayFont::CreateDisplayCIDFont(PDFExporter *exporter, const char *res) {
  std::string buf;
  res = ownResName(res, &buf);
  // Both maps are made before the check below, which may return early: GetCharCode records
  // characters only when codeMap exists, and an adopted font needs that too.
  if (!codeMap) codeMap = std::make_unique<IHashMap>();
  if (!widthMap) widthMap = std::make_unique<IHashMap>();
  if (CheckDisplayFontResource(exporter, res, GetName(), "Type0", encoding->getCString())) return;
  XRef *xref = exporter->GetDocument()->getXRef();
  XPDObj *descriptor = createDescriptor(exporter, false, true, nullptr, nullptr);

  std::vector<uint64_t> pairs;
  // The font starts out with the widths of U+0000 to U+00FE; characters beyond these are recorded
  // by GetCharCode as they are used.
  for (unsigned int j = 0; j < 255; ++j) {
    const unsigned int gid = glyphIndex(j);
    const unsigned short cid = gid ? GetCID(j) : 0;
    // U+0000 stays in even without a glyph or CID; any other character needs both.
    if (j != 0 && !(gid && cid)) continue;
    if (!codeMap->lookup((int)j, nullptr)) codeMap->add((int)j, cid);
    const int w = glyphAdvance(gid);
    widthMap->replace(cid, w);
    // The CID goes above the 16 width bits: CID 34 with width 667 is 34 * 65536 + 667 = 2228891.
    // Clamping keeps a negative or oversized advance from spilling into the CID, and stops short
    // of 0xffff, which CreateCIDWidthTable leaves out.
    pairs.push_back(((uint64_t)cid << 16) | (uint64_t)std::clamp(w, 0, 0xfffe));
  }
  Object wArray;
  wArray.initArray(xref);
  CreateCIDWidthTable(defaultCIDWidth, pairs, &wArray);
  XPDObj *wRec = newRecord(exporter, &wArray);

  Object desc, info;
  desc.initDict(xref);
  setName(&desc, "Type", "Font");
  setName(&desc, "Subtype", "CIDFontType0");
  setName(&desc, "BaseFont", GetName());
  setPtr(&desc, "FontDescriptor", descriptor);
  info.initDict(xref);
  const std::string coll = collection->getCString();
  // "Adobe-Korea1" splits at the first dash into registry "Adobe" and ordering "Korea1", which are
  // also the values used when there is no dash.
  const size_t dash = coll.find('-');
  setString(&info, "Registry", dash == std::string::npos ? "Adobe" : coll.substr(0, dash).c_str());
  setString(&info, "Ordering", dash == std::string::npos ? "Korea1" : coll.substr(dash + 1).c_str());
  setInt(&info, "Supplement", cMap ? cMap->getSupplement() : 0);
  desc.dictSet("CIDSystemInfo", &info);
  setInt(&desc, "DW", defaultCIDWidth);
  setPtr(&desc, "W", wRec);
  // No ToUnicode: the codes are the UCS-2 values themselves.
  registerType0Font(exporter, res, newRecord(exporter, &desc), nullptr);
}

// Unlike the other kinds this one does not look for an entry to adopt, because its embedded file
// holds only the glyphs this font has used.
void PDFDisplayFont::CreateDisplayCIDFontSubset(PDFExporter *exporter, const char *res) {
  std::string buf;
  res = ownResName(res, &buf);
  if (!codeMap) codeMap = std::make_unique<IHashMap>();
  XRef *xref = exporter->GetDocument()->getXRef();
  // The two empty records stand for the CIDSet and the font file, so the descriptor can be
  // complete before either stream exists.
  XPDObj *descriptor = createDescriptor(exporter, false, true, newNullRecord(exporter), newNullRecord(exporter));

  Object desc, info;
  desc.initDict(xref);
  setName(&desc, "Type", "Font");
  setName(&desc, "Subtype", "CIDFontType2");
  // CIDs equal glyph indexes, which is why GetCharCode returns the glyph index for this kind.
  setName(&desc, "CIDToGIDMap", "Identity");
  setName(&desc, "BaseFont", GetName());
  setPtr(&desc, "FontDescriptor", descriptor);
  info.initDict(xref);
  setString(&info, "Registry", "Adobe");
  setString(&info, "Ordering", "Identity");
  setInt(&info, "Supplement", 0);
  desc.dictSet("CIDSystemInfo", &info);
  // There is no /W yet, so until the widths are brought up to date every CID counts as 1000 wide.
  setInt(&desc, "DW", defaultCIDWidth);
  // The streams come when the characters are known.
  registerType0Font(exporter, res, newRecord(exporter, &desc), newNullRecord(exporter));
}

int PDFDisplayFont::_compareDWORD(const void *a, const void *b) {
  const uint64_t x = *static_cast<const uint64_t *>(a), y = *static_cast<const uint64_t *>(b);
  // Compared rather than subtracted, since a 64-bit difference cut to int could lose its sign.
  return x < y ? -1 : x > y ? 1 : 0;
}

void PDFDisplayFont::CreateCIDWidthTable(int defaultWidth, std::vector<uint64_t> &pairs, Object *array) {
  // With the CID in the upper bits, plain order sorts by CID and then by width. The caller's
  // vector is left sorted and without duplicates.
  std::sort(pairs.begin(), pairs.end());
  auto cidOf = [&](size_t i) { return (int)(pairs[i] >> 16); };
  auto widthOf = [&](size_t i) { return (int)(pairs[i] & 0xffff); };
  auto isDefault = [&](size_t i) { return widthOf(i) == 0 || widthOf(i) == 0xffff || widthOf(i) == defaultWidth; };
  // A CID named twice keeps its first (smallest) width.
  pairs.erase(std::unique(pairs.begin(), pairs.end(), [](uint64_t a, uint64_t b) { return (a >> 16) == (b >> 16); }),
              pairs.end());
  size_t i = 0;
  // Each run of consecutive CIDs becomes its first CID and an array of widths. With default 1000,
  // the pairs 5:500, 6:600, 7:1000 and 9:400 give 5 [500 600] 9 [400].
  while (i < pairs.size()) {
    if (isDefault(i)) {
      ++i;
      continue;
    }
    Object first, widths, v;
    array->arrayAdd(first.initInt(cidOf(i)));
    widths.initArray(array->getArray()->getXRef());
    size_t j = i;
    // A run ends at a gap or at a width that is left out. Entry i itself always passes these
    // tests, so j moves past i and the outer loop makes progress.
    while (j < pairs.size() && cidOf(j) == cidOf(i) + (int)(j - i) && !isDefault(j)) {
      widths.arrayAdd(v.initInt(widthOf(j)));
      ++j;
    }
    array->arrayAdd(&widths);
    i = j;
  }
}
