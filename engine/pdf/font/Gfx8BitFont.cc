// Simple fonts: encodings, ToUnicode maps from glyph names, widths and the
// code-to-glyph map of TrueType programs.
#include <cmath>
#include <cstring>

#include "fontfile/FontEncodingTables.h"
#include "fontfile/FontFileTrueType.h"
#include "fontfile/FontFileType1.h"
#include "fontfile/FontFileType1C.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/BuiltinFontTables.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/GfxFont.h"
#include "pdf/font/NameToUnicodeTables.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/interp/GfxResources.h"
#include "util/CharClass.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

bool isHex(char c) { return hexValue(c) >= 0; }
bool isHexLetter(char c) { return hexValue(c) >= 10; }
bool isDec(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The n characters must already be known to be hexadecimal digits, as nothing is checked here;
// callers test them with isHex first. They pass at most 4, so the result stays within 0xffff.
unsigned int hexOf(const char *s, int n) {
  unsigned int x = 0;
  for (int i = 0; i < n; ++i) {
    char c = s[i];
    // Setting bit 0x20 folds a capital to lower case, so "4A" gives 4 * 16 + 10 = 74, as "4a"
    // does.
    x = (x << 4) + (isDec(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return x;
}

// Stops at the first character that is not a digit, so "12b" gives 12. Callers pass at most 5
// characters, which bounds the result at 99999.
unsigned int decOf(const char *s, int n) {
  unsigned int x = 0;
  for (int i = 0; i < n && isDec(s[i]); ++i) {
    x = 10 * x + static_cast<unsigned int>(s[i] - '0');
  }
  return x;
}

// The value of a numeric glyph name ("g41", "c65", "uni0041", ...), as the
// producer most likely meant it; 0xffffffff when the name is not numeric.
unsigned int numericName(const char *name, bool hexFont) {
  int n = static_cast<int>(strlen(name));
  // In a hexadecimal font "g41" ends here as 0x41, the letter A. Otherwise the decimal rule
  // further down reads the same name as 41, a right parenthesis. These hexadecimal tests must
  // therefore come before the decimal ones.
  if (hexFont && n == 3 && isAlpha(name[0]) && isHex(name[1]) && isHex(name[2])) {
    return hexOf(name + 1, 2);
  }
  if (hexFont && n == 2 && isHex(name[0]) && isHex(name[1])) {
    return hexOf(name, 2);
  }
  if (!hexFont && n >= 2 && n <= 4 && isDec(name[0]) && isDec(name[1])) {
    return decOf(name, n);
  }
  // One leading character of any kind, then a decimal code: "c65" gives 65. Only the first two
  // digits are required, and decOf ignores whatever follows the digits.
  if (n >= 3 && n <= 5 && isDec(name[1]) && isDec(name[2])) {
    return decOf(name + 1, n - 1);
  }
  if (n >= 4 && n <= 6 && isDec(name[2]) && isDec(name[3])) {
    return decOf(name + 2, n - 2);
  }
  // Only the first four digits count, so a longer name such as "uni00410042" gives just 0x0041.
  if (n >= 7 && !strncmp(name, "uni", 3) && isHex(name[3]) && isHex(name[4]) && isHex(name[5]) && isHex(name[6])) {
    return hexOf(name + 3, 4);
  }
  // One or two letters, or "cid", then a decimal code: "a1", "cid65",
  // "cid00192".
  int letters = 0;
  while (letters < n && isAlpha(name[letters])) ++letters;
  if ((letters == 1 || letters == 2 || (letters == 3 && !strncmp(name, "cid", 3))) && n > letters && n - letters <= 5) {
    bool digits = true;
    for (int i = letters; i < n; ++i) digits = digits && isDec(name[i]);
    if (digits) return decOf(name + letters, n - letters);
  }
  return 0xffffffff;
}

// What a glyph without a character gives.
constexpr unsigned int replacementChar = 0xfffd;

// C0 and C1 control characters and DEL: no glyph stands for one, so a code
// or a name that gives one gives no text.
bool isControl(unsigned int u) { return u < 0x20 || (u >= 0x7f && u <= 0x9f); }

// Searches for the word anywhere in the string, ignoring case, so a prefixed font name matches
// too. The bound i + 8 keeps the comparison inside the string, and a shorter string simply gives
// false.
bool containsDingbats(const GString *s) {
  if (!s) return false;
  static const char word[] = "dingbats";
  const char *p = s->getCString();
  for (int i = 0; i + 8 <= s->getLength(); ++i) {
    int k = 0;
    while (k < 8 && (p[i + k] | 0x20) == word[k]) ++k;
    if (k == 8) return true;
  }
  return false;
}

// The descriptor flags of a standard font: Courier fixed-pitch, Times
// serif, Symbol and ZapfDingbats symbolic, Helvetica none of these; italic
// and bold from the style.
int builtinFontFlags(const char *name) {
  // Flags add up: "Courier-BoldOblique" gives fixed-width, italic and bold together.
  int f = 0;
  if (!strncmp(name, "Courier", 7)) {
    f |= fontFixedWidth;
  } else if (!strncmp(name, "Times", 5)) {
    f |= fontSerif;
  } else if (!strcmp(name, "Symbol") || !strcmp(name, "ZapfDingbats")) {
    f |= fontSymbolic;
  }
  if (strstr(name, "Oblique") || strstr(name, "Italic")) f |= fontItalic;
  if (strstr(name, "Bold")) f |= fontBold;
  return f;
}

} // namespace

// The steps run in a fixed order because each uses earlier results. FontMatrix comes before
// readWidths, which scales Type 3 widths by it. readEncoding fills enc and embFontName for
// hasDingbatGlyphList, whose answer steers the name lookups of readSimpleToUnicode. readWidths
// needs the descriptor flags as well as enc.
Gfx8BitFont::Gfx8BitFont(XRef *xrefA, const char *tagA, Ref idA, GString *nameA, GfxFontType typeA, Ref embFontIDA,
                         Dict *fontDict)
    : GfxFont(tagA, idA, nameA, typeA, embFontIDA), xref(xrefA), builtinFont(nullptr), hasEncoding(false),
      usesMacRomanEnc(false), dingbatNames(false), maxWidth(0) {
  for (int i = 0; i < 256; ++i) {
    enc[i] = nullptr;
    encFree[i] = false;
    widths[i] = 0;
  }
  if (name) {
    builtinFont = findBuiltinFont(name->getCString());
  }
  // Built-in metrics are in thousandths of the font size, while the font's own fields are in units
  // of the size, hence the factor 0.001.
  auto setBuiltinMetrics = [this] {
    ascent = 0.001 * builtinFont->ascent;
    descent = 0.001 * builtinFont->descent;
    for (int i = 0; i < 4; ++i) {
      fontBBox[i] = 0.001 * builtinFont->bbox[i];
    }
  };
  if (builtinFont) {
    setBuiltinMetrics();
  }
  if (!readFontDescriptor(xref, fontDict) && builtinFont) {
    // A standard font named without flags (it needs no descriptor) has the
    // flags of what it is, not the default Serif.
    flags = builtinFontFlags(builtinFont->name);
  }
  // Applied a second time, after the descriptor has been read, so that a standard font without an
  // embedded program ends up with the built-in metrics whatever the descriptor step left in these
  // fields.
  if (builtinFont && embFontID.num < 0) {
    setBuiltinMetrics();
  }

  Object obj;
  if (fontDict->lookup("FontMatrix", &obj)->isArray()) {
    // Elements that are absent or not numbers leave the matrix entries as they were.
    for (int i = 0; i < 6 && i < obj.arrayGetLength(); ++i) {
      Object v;
      if (obj.arrayGet(i, &v)->isNum()) {
        fontMat[i] = v.getNum();
      }
    }
  }
  obj.free();

  if (type == fontType3) {
    if (fontDict->lookup("FontBBox", &obj)->isArray()) {
      for (int i = 0; i < 4 && i < obj.arrayGetLength(); ++i) {
        Object v;
        if (obj.arrayGet(i, &v)->isNum()) {
          fontBBox[i] = v.getNum();
        }
      }
    }
    obj.free();
    if (!fontDict->lookup("CharProcs", &charProcs)->isDict()) {
      error(errSyntaxError, -1, "Missing or invalid CharProcs dictionary in Type 3 font");
      charProcs.free();
    }
    if (fontDict->lookup("Resources", &obj)->isDict()) {
      // The resources may name this font again: parse them once only.
      GfxParseGuard guard(gfxResFont, id);
      if (guard.ok()) {
        resources = adoptRef(new GfxResources(xref, obj.getDict(), nullptr, nullptr));
      } else {
        error(errSyntaxError, -1, "Loop detected in Type 3 font resources");
      }
    }
    obj.free();
  }

  readEncoding(xref, fontDict);
  dingbatNames = hasDingbatGlyphList();
  readSimpleToUnicode(xref, fontDict);
  readWidths(fontDict);

  if (type == fontType3 && enc[0] && strstr(enc[0], "HFT")) {
    maxWidth = 1;
  } else {
    maxWidth = 0;
    for (int i = 0; i < 255; ++i) {
      if (widths[i] > maxWidth) maxWidth = widths[i];
    }
  }
  ok = true;
}

Gfx8BitFont::~Gfx8BitFont() {
  // Only names flagged in encFree were allocated for this font. The others point into shared
  // encoding tables and must not be freed.
  for (int i = 0; i < 256; ++i) {
    if (encFree[i]) {
      gfree(const_cast<char *>(enc[i]));
    }
  }
}

// Fills enc in two layers. The base is the encoding named in the dictionary, else the embedded
// program's own, else a default for the font type. Differences entries then replace single codes.
// Whatever is stored in enc must keep encFree in step, since the destructor relies on it.
void Gfx8BitFont::readEncoding(XRef *xrefA, Dict *fontDict) {
  // The base encoding: a built-in one, or the embedded program's own.
  const FontEncoding *baseEnc = nullptr;
  const char *const *fileEnc = nullptr;
  // Any other name leaves baseEnc null, so the choice falls through to the embedded program or the
  // defaults.
  auto byName = [&](Object &o) {
    if (o.isName("MacRomanEncoding")) {
      hasEncoding = true;
      usesMacRomanEnc = true;
      baseEnc = &macRomanEncoding;
    } else if (o.isName("MacExpertEncoding")) {
      hasEncoding = true;
      baseEnc = &macExpertEncoding;
    } else if (o.isName("WinAnsiEncoding")) {
      hasEncoding = true;
      baseEnc = &winAnsiEncoding;
    }
  };
  Object encObj;
  fontDict->lookup("Encoding", &encObj);
  if (encObj.isName()) {
    byName(encObj);
  } else if (encObj.isDict()) {
    Object base;
    encObj.dictLookup("BaseEncoding", &base);
    if (base.isName()) {
      byName(base);
    }
  }

  // The embedded program's name and built-in encoding.
  FontFileType1 *ffT1 = nullptr;
  FontFileType1C *ffT1C = nullptr;
  // The program is opened even when a base encoding was named, because its font name is wanted in
  // either case.
  if ((type == fontType1 || type == fontType1C) && embFontID.num >= 0) {
    int len;
    if (char *buf = readEmbFontFile(xrefA, &len)) {
      const char *fileName = nullptr;
      const char *const *ownEnc = nullptr;
      if (type == fontType1C) {
        if ((ffT1C = FontFileType1C::make(buf, len))) {
          fileName = ffT1C->getName();
          ownEnc = ffT1C->getEncoding();
        }
      } else {
        ffT1 = FontFileType1::make(buf, len);
        fileName = ffT1->getName();
        ownEnc = ffT1->getEncoding();
      }
      if (fileName) {
        delete embFontName;
        embFontName = new GString(fileName);
      }
      // A base encoding named in the dictionary wins over the program's own.
      if (!baseEnc) fileEnc = ownEnc;
      gfree(buf);
    }
  }

  // The WinAnsi and Standard defaults leave hasEncoding false, which makes getCodeToGIDMap look
  // codes up directly instead of going through names. The default of a standard font that is not
  // embedded does count as an encoding.
  if (!baseEnc && !fileEnc) {
    if (builtinFont && embFontID.num < 0) {
      baseEnc = builtinFont->defaultBaseEnc;
      hasEncoding = true;
    } else if (type == fontTrueType) {
      baseEnc = &winAnsiEncoding;
    } else {
      baseEnc = &standardEncoding;
    }
  }

  for (int i = 0; i < 256; ++i) {
    if (fileEnc) {
      // The program's names go when it does.
      if (fileEnc[i]) {
        enc[i] = copyString(fileEnc[i]);
        encFree[i] = true;
      }
    } else {
      enc[i] = (*baseEnc)[i];
    }
  }
  // Codes the program leaves without a name are filled from StandardEncoding. These names belong
  // to the static table, so encFree stays false for them.
  if (type == fontType1C && embFontID.num >= 0 && fileEnc) {
    for (int i = 0; i < 256; ++i) {
      if (!enc[i] && standardEncoding[i]) {
        enc[i] = standardEncoding[i];
      }
    }
  }

  if (encObj.isDict()) {
    Object diffs;
    encObj.dictLookup("Differences", &diffs);
    if (diffs.isArray()) {
      hasEncoding = true;
      // The wide type lets the code be incremented past the largest int without overflow. Codes
      // out of range are skipped but still counted: after -1, the first name is dropped and the
      // second lands at code 0.
      long long code = 0;
      for (int i = 0; i < diffs.arrayGetLength(); ++i) {
        Object item;
        diffs.arrayGet(i, &item);
        if (item.isInt()) {
          code = item.getInt();
        } else if (item.isName()) {
          if (code >= 0 && code <= 255) {
            // The entry may already own a copy, from the embedded program or from an earlier
            // difference for the same code, which has to be released before it is replaced.
            if (encFree[code]) {
              gfree(const_cast<char *>(enc[code]));
            }
            enc[code] = copyString(item.getName());
            encFree[code] = true;
          }
          ++code;
        } else {
          error(errSyntaxError, -1, "Wrong type in font encoding resource differences ({0:s})", item.getTypeName());
        }
      }
    }
  }
  // fileEnc comes from these objects, so they may go only after the loop above has copied the
  // names.
  delete ffT1;
  delete ffT1C;
}

// Decides whether names such as "a1" mean ZapfDingbats glyphs. The font's names settle it if they
// can; otherwise a single dingbat name away from its ZapfDingbats code gives false, and so does an
// encoding with no dingbat names at all. Must run after readEncoding.
bool Gfx8BitFont::hasDingbatGlyphList() const {
  if ((builtinFont && !strcmp(builtinFont->name, "ZapfDingbats")) || containsDingbats(name) ||
      containsDingbats(embFontName)) {
    return true;
  }
  // Otherwise the encoding tells: dingbat names each at its code of the
  // ZapfDingbats font ("a1" at 0x21 ...), not a letter and its own code.
  bool any = false;
  for (int code = 0; code < 256; ++code) {
    if (!enc[code] || !isZapfDingbatsGlyphName(enc[code])) continue;
    const char *own = zapfDingbatsEncoding[code];
    if (!own || strcmp(own, enc[code])) return false;
    any = true;
  }
  return any;
}

// A result of 0 means the name has no known character; callers then try other sources.
unsigned int Gfx8BitFont::mapNameToUnicode(const char *glyphName) const {
  return globalParams ? globalParams->mapNameToUnicode(glyphName, dingbatNames) : 0;
}

// Builds the code-to-Unicode map from glyph names first, guessing at names that are not known, and
// then hands it to readToUnicodeCMap if the font has a ToUnicode stream. A map found in the
// document's cache ends the work early.
void Gfx8BitFont::readSimpleToUnicode(XRef *xrefA, Dict *fontDict) {
  // A ToUnicode stream already read for another font of this document.
  CharCodeToUnicodeCache *cache = xrefA ? xrefA->getToUnicodeCache() : nullptr;
  GString *cacheTag = nullptr;
  Object tuRef;
  fontDict->lookupNF("ToUnicode", &tuRef);
  Ref r;
  // Only a stream given by reference has an object number to serve as a key. For the rest cacheTag
  // stays null and the finished map is not cached.
  if (cache && gfxGetObjRef(&tuRef, &r)) {
    cacheTag = GString::format("ctu-{0:d}-{1:d}", r.num, r.gen);
    // The cache returns the map with a reference already added, so it is adopted rather than
    // counted again.
    if ((ctu = adoptRef(cache->getCharCodeToUnicode(cacheTag)))) {
      delete cacheTag;
      return;
    }
  }

  unsigned int toUnicode[256];
  bool missing = false, hexFont = false;
  for (int code = 0; code < 256; ++code) {
    toUnicode[code] = 0;
    const char *n = enc[code];
    if (!n) continue;
    toUnicode[code] = mapNameToUnicode(n);
    if (!toUnicode[code] && strcmp(n, ".notdef")) {
      missing = true;
      int len = static_cast<int>(strlen(n));
      // Two characters tell a hexadecimal code only by a digit A-F last:
      // "a1" is rather a letter and a decimal code.
      if ((len == 3 && isAlpha(n[0]) && isHex(n[1]) && isHex(n[2]) && (isHexLetter(n[1]) || isHexLetter(n[2]))) ||
          (len == 2 && isHex(n[0]) && isHexLetter(n[1]))) {
        // One such name switches the whole font to hexadecimal: a single "g4A" makes "g41" read as
        // 0x41 too. That is why all names are scanned before any number is interpreted.
        hexFont = true;
      }
    }
  }
  bool mapNumeric = globalParams ? globalParams->getMapNumericCharNames() : true;
  bool mapUnknown = globalParams ? globalParams->getMapUnknownCharNames() : false;
  // The two guesses exclude each other: with numeric names enabled, a name that is not numeric
  // stays unmapped even if mapUnknown is set.
  if (missing && mapNumeric) {
    for (int code = 0; code < 256; ++code) {
      const char *n = enc[code];
      if (!n || toUnicode[code] || !strcmp(n, ".notdef")) continue;
      unsigned int v = numericName(n, hexFont);
      // Rejects both the 0xffffffff of a name that is not numeric and decimal codes that are too
      // large, such as "cid70000".
      if (v <= 0xffff) {
        // The name gives a code, but a control code is no character.
        toUnicode[code] = isControl(v) ? replacementChar : v;
      }
    }
  } else if (missing && mapUnknown) {
    for (int code = 0; code < 256; ++code) {
      // Covers codes with no glyph name as well as those with an unknown one.
      if (!toUnicode[code]) {
        toUnicode[code] = static_cast<unsigned int>(code);
      }
    }
  }
  ctu = adoptRef(CharCodeToUnicode::make8BitToUnicode(toUnicode));
  Object tu;
  fontDict->lookup("ToUnicode", &tu);
  if (tu.isStream()) {
    readToUnicodeCMap(fontDict, 8, ctu.get());
  }
  if (cacheTag) {
    ctu->setTag(cacheTag);
    cache->add(ctu.get());
  }
}

// Takes the widths from the font dictionary, or failing that from the metrics of a standard font.
// Relies on enc, flags, missingWidth and fontMat being set.
void Gfx8BitFont::readWidths(Dict *fontDict) {
  for (int code = 0; code < 256; ++code) {
    widths[code] = 0.001 * missingWidth;
  }
  Object obj;
  // Codes outside 0..255 keep the defaults.
  int firstChar = fontDict->lookupInt("FirstChar", 0);
  if (firstChar < 0 || firstChar > 255) firstChar = 0;
  int lastChar = fontDict->lookupInt("LastChar", 255);
  if (lastChar < 0 || lastChar > 255) lastChar = 255;
  // Type 3 widths are in glyph space and scale with the font matrix: 50 under a factor of 0.01
  // gives 0.5. Other fonts use thousandths, so 500 gives 0.5.
  double mul = type == fontType3 ? fontMat[0] : 0.001;

  if (fontDict->lookup("Widths", &obj)->isArray()) {
    // The descriptor's fixed-width flag is overruled by the widths themselves: it is set here and
    // cleared again by the first width that differs from that of firstChar.
    flags |= fontFixedWidth;
    // A short array limits the range: FirstChar 32 with 10 widths ends at code 41. An empty one
    // gives firstChar - 1, and the loop does not run.
    if (obj.arrayGetLength() < lastChar - firstChar + 1) {
      lastChar = firstChar + obj.arrayGetLength() - 1;
    }
    for (int code = firstChar; code <= lastChar; ++code) {
      Object w;
      if (obj.arrayGet(code - firstChar, &w)->isNum()) {
        widths[code] = w.getNum() * mul;
        if (std::fabs(widths[code] - widths[firstChar]) > 0.00001) {
          flags &= ~fontFixedWidth;
        }
      }
    }
    return;
  }
  BuiltinFont *bf = builtinFont;
  if (!bf) {
    // The substitutes are ordered in groups of four: fixed-width at 0, neither at 4, serif at 8.
    // Within a group, bold adds 2 and italic 1, so a bold italic serif font takes entry 11.
    int idx = (flags & fontFixedWidth) ? 0 : (flags & fontSerif) ? 8 : 4;
    if (flags & fontBold) idx += 2;
    if (flags & fontItalic) idx += 1;
    bf = builtinFontSubst[idx];
  }
  if (!bf->widths) {
    return;
  }
  unsigned short w;
  // Gives code 32 the width of a space even if the encoding has no usable name there; the loop
  // below may still replace it.
  if (bf->widths->getWidth("space", &w)) {
    widths[32] = 0.001 * w;
  }
  for (int code = 0; code < 256; ++code) {
    if (enc[code] && bf->widths->getWidth(enc[code], &w)) {
      widths[code] = 0.001 * w;
    }
  }
}

// Each character is one byte, so the return value is 1, or 0 at the end of the string. The advance
// is horizontal only and the origin offset is zero.
int Gfx8BitFont::getNextChar(const char *s, int len, CharCode *code, Unicode *u, int uSize, int *uLen, double *dx,
                             double *dy, double *ox, double *oy) {
  *dy = *ox = *oy = 0;
  // Without a string or an output buffer this is a plain width query: the caller supplies the code
  // in *code, and *uLen is left untouched.
  if (!s || !u) {
    *dx = *code < 256 ? widths[*code] : 0;
    return 1;
  }
  if (len < 1) {
    *code = 0;
    *uLen = 0;
    *dx = 0;
    return 0;
  }
  // The cast keeps bytes from 0x80 up positive, as c serves as an index into widths.
  CharCode c = static_cast<unsigned char>(s[0]);
  *code = c;
  *uLen = ctu ? ctu->mapToUnicode(c, u, uSize) : 0;
  // Without a mapping the code is taken as the character, unless it is a
  // control code: such a glyph has no Unicode value.
  if (*uLen < 1 && uSize > 0 && !isControl(c)) {
    u[0] = c;
    *uLen = 1;
  }
  *dx = widths[c];
  return 1;
}

CharCodeToUnicode *Gfx8BitFont::getToUnicode() { return newRef(ctu.get()); }

// Returns a new array of 256 glyph indices that the caller must release with gfree. It picks one
// cmap table and a way to look codes up in it, then retries by glyph name the codes that found
// nothing. An entry of 0 or below counts as not found.
int *Gfx8BitFont::getCodeToGIDMap(FontFileTrueType *ff) {
  int *map = static_cast<int *>(gmallocn(256, sizeof(int)));
  for (int i = 0; i < 256; ++i) {
    map[i] = 0;
  }
  // A value of -1 means the font has no such table. If several tables qualify for one kind, the
  // last one wins.
  int unicodeCmap = -1, macRomanCmap = -1, msSymbolCmap = -1;
  for (int i = 0; i < ff->getNumCmaps(); ++i) {
    int platform = ff->getCmapPlatform(i), encoding = ff->getCmapEncoding(i);
    // (3, 10) is the full-repertoire Unicode table, in some fonts the only one.
    if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
      unicodeCmap = i;
    } else if (platform == 1 && encoding == 0) {
      macRomanCmap = i;
    } else if (platform == 3 && encoding == 0) {
      msSymbolCmap = i;
    }
  }
  enum { modeDirect, modeMacRoman, modeUnicode } mode = modeDirect;
  int cmap = 0;
  bool embedded = embFontID.num >= 0;
  if (ff->getNumCmaps() == 0) {
    mode = modeDirect;
    cmap = 0;
  } else if (!hasEncoding) {
    // With no encoding to give glyph names meaning, mode stays direct and the raw code is looked
    // up, preferably in the symbol table.
    cmap = msSymbolCmap >= 0 ? msSymbolCmap : macRomanCmap >= 0 ? macRomanCmap : 0;
  } else if (usesMacRomanEnc && macRomanCmap >= 0) {
    mode = modeMacRoman;
    cmap = macRomanCmap;
  } else if (!(flags & fontSymbolic)) {
    if (unicodeCmap >= 0) {
      mode = modeUnicode;
      cmap = unicodeCmap;
    } else if (macRomanCmap >= 0) {
      mode = modeMacRoman;
      cmap = macRomanCmap;
    }
  } else if (!embedded && unicodeCmap >= 0) {
    mode = modeUnicode;
    cmap = unicodeCmap;
  } else {
    // A symbolic font with its own program is also looked up by raw code, as its glyph names may
    // not describe what the cmap holds.
    cmap = msSymbolCmap >= 0 ? msSymbolCmap : unicodeCmap >= 0 ? unicodeCmap : macRomanCmap >= 0 ? macRomanCmap : 0;
  }

  for (int code = 0; code < 256; ++code) {
    switch (mode) {
    case modeMacRoman:
      if (!enc[code]) {
        map[code] = -1;
      } else if (int mrCode = globalParams ? globalParams->getMacRomanCharCode(enc[code]) : 0) {
        // A name without a MacRoman code skips this and keeps 0, which leaves it to the name
        // lookup at the end.
        map[code] = ff->mapCodeToGID(cmap, mrCode);
      }
      break;
    case modeUnicode: {
      Unicode u = enc[code] ? mapNameToUnicode(enc[code]) : 0;
      // When the glyph name gives nothing, the first value of the ToUnicode entry stands in. The
      // replacement character is passed over, since it only marks a glyph whose character is
      // unknown.
      if (!u && ctu) {
        Unicode us[CharCodeToUnicode::maxUnicodeString];
        if (ctu->mapToUnicode(static_cast<CharCode>(code), us, CharCodeToUnicode::maxUnicodeString) > 0 &&
            us[0] != replacementChar) {
          u = us[0];
        }
      }
      map[code] = u ? ff->mapCodeToGID(cmap, static_cast<int>(u)) : -1;
      break;
    }
    case modeDirect:
      map[code] = ff->mapCodeToGID(cmap, code);
      // Symbol cmaps commonly place their codes in the private range from 0xf000, so code 0x41 is
      // tried again as 0xf041.
      if (map[code] == 0) {
        map[code] = ff->mapCodeToGID(cmap, 0xf000 + code);
      }
      break;
    }
  }
  bool postRead = false;
  for (int code = 0; code < 256; ++code) {
    if (map[code] <= 0 && enc[code]) {
      // The post table is read at most once, and only if some named code is still without a glyph.
      if (!postRead) {
        ff->readPostTable(enc, 256);
        postRead = true;
      }
      map[code] = ff->mapNameToGID(enc[code]);
    }
  }
  return map;
}

Dict *Gfx8BitFont::getCharProcs() { return charProcs.isDict() ? charProcs.getDict() : nullptr; }

// Type 3 glyph procedures are stored by name, so the code goes through enc first. A code out of
// range or without a name yields a null object, and proc is returned in each case.
Object *Gfx8BitFont::getCharProc(int code, Object *proc) {
  if (code >= 0 && code < 256 && enc[code] && charProcs.isDict()) {
    charProcs.getDict()->lookup(enc[code], proc);
  } else {
    proc->initNull();
  }
  return proc;
}

// Works as getCharProc does but through lookupNF, the call that readSimpleToUnicode uses to see a
// reference itself rather than the object behind it.
Object *Gfx8BitFont::getCharProcNF(int code, Object *proc) {
  if (code >= 0 && code < 256 && enc[code] && charProcs.isDict()) {
    charProcs.getDict()->lookupNF(enc[code], proc);
  } else {
    proc->initNull();
  }
  return proc;
}
