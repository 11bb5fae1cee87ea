/*
 * Turns the font dictionaries of a PDF into font objects and finds a font program for each.
 * GfxFontDict walks a resource dictionary, takes fonts from the document's cache or has makeFont
 * build them, and keeps those that loaded. makeFont relies on getFontType, which weighs the
 * dictionary's claims against the embedded data, to choose between a simple and a composite font.
 * Later, locateFont looks for the program: embedded first, then configured and system files, then
 * a substitute picked from the name and the descriptor's flags. Fonts are reference counted, and
 * font files found on disk travel as a GfxFontLoc that owns its path.
 */
#include "pdf/font/GfxFont.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "fontfile/FontFileIdentifier.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/BuiltinFontTables.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// The text must already be in lower case, and so must the words; nothing is folded here.
bool containsNoCase(const std::string &lower, std::initializer_list<const char *> words) {
  for (const char *w : words) {
    if (lower.find(w) != std::string::npos) return true;
  }
  return false;
}

// The font name without a subset's tag ("ABCDEF+"), in lower case.
std::string lowerName(const GString *name) {
  std::string lower;
  if (!name) return lower;
  const char *s = name->getCString();
  const char *plus = strchr(s, '+');
  // Only a plus sign after exactly six characters ends a subset tag: "ABCDEF+Arial" becomes
  // "arial", while a plus sign elsewhere stays part of the name.
  if (plus && plus - s == 6) s = plus + 1;
  for (; *s; ++s) lower += static_cast<char>(tolower(static_cast<unsigned char>(*s)));
  return lower;
}

// Bold and italic as the name spells them ("-Semibold", "-Black", ",Bold",
// "-Oblique", ",Italic", "-BoldIt" ...): many files name the style of a
// font they do not embed and leave the descriptor's flags at 0.
int styleFlagsFromName(const GString *name) {
  const std::string lower = lowerName(name);
  int f = 0;
  if (containsNoCase(lower, {"bold", "black", "heavy", "demi"})) f |= fontBold;
  if (containsNoCase(lower, {"italic", "oblique"})) f |= fontItalic;
  // The short italic of some families ("MinionPro-It", "-BoldIt").
  if (name) {
    // Works on the name as written, because "it" in lower case would match too many words. The
    // length counts the separator, so "-It" with 3 characters is the shortest match; "-BoldIt"
    // matches as well.
    const char *s = name->getCString();
    const char *style = strrchr(s, '-');
    if (!style) style = strrchr(s, ',');
    const size_t n = style ? strlen(style) : 0;
    if (n >= 3 && !strcmp(style + n - 2, "It")) f |= fontItalic;
  }
  return f;
}

// The standard font (an index into base14SubstFonts) whose metric twin
// stands in for a CID font: the family from the name (Arial and Helvetica
// sans, Times serif, Courier fixed-pitch) or else from the flags; bold
// and italic from the name or the flags. True when the name gave the
// family.
bool cidSubstituteIndex(const GString *name, int flags, int *idx) {
  const std::string lower = lowerName(name);
  int family = -1;
  // The values 0, 4 and 8 are where the fixed-pitch, sans and serif groups start in
  // base14SubstFonts. Each group has four styles: plain, italic, bold, bold italic.
  if (containsNoCase(lower, {"courier", "cousine", "liberationmono", "nimbusmono"})) {
    family = 0;
  } else if (containsNoCase(lower, {"arial", "helvetica", "arimo", "liberationsans", "nimbussans"})) {
    family = 4;
  } else if (containsNoCase(lower, {"times", "tinos", "liberationserif", "nimbusroman"})) {
    family = 8;
  }
  bool named = family >= 0;
  // Without a known name the fixed-pitch flag outranks the serif flag, and sans is what remains.
  if (!named) family = (flags & fontFixedWidth) ? 0 : (flags & fontSerif) ? 8 : 4;
  // The name can add a style to the flags but not take one away. "Arial,Bold" with no style flags
  // gives 4 + 2 = 6.
  const int style = flags | styleFlagsFromName(name);
  *idx = family + ((style & fontBold) ? 2 : 0) + ((style & fontItalic) ? 1 : 0);
  return named;
}

// A CJK charset (its collection and the predefined CMap of its
// double-byte codes) that a simple font's name marks: a charset suffix
// ("_GB2312", "GBK", "Big5", "ShiftJIS", "KSC"), or a name written in the
// charset itself whose characters include a word of typical CJK font
// names (Song, Hei, Kai, Ming, Mincho, Gothic, Gulim ...), which files made
// on a system in that charset carry.
struct CJKCharset {
  const char *collection;
  const char *cMapName;
  std::initializer_list<const char *> suffixes;
  std::initializer_list<unsigned int> words; // double-byte codes
};
// The order of the rows matters: cjkCharsetOfName returns the first row that matches.
const CJKCharset cjkCharsets[] = {
    {"Adobe-Japan1", "90ms-RKSJ-H", {"shiftjis", "shift_jis", "sjis"}, {0x96BE, 0x92A9, 0x8353, 0x826C}},
    {"Adobe-Korea1", "KSCms-UHC-H", {"ksc5601", "_ksc", "hangul", "wansung"}, {0xB1BC, 0xB5B8, 0xB9D9, 0xB1C3}},
    {"Adobe-CNS1", "ETen-B5-H", {"big5"}, {0xA9FA, 0xC5E9, 0xB2D3, 0xB7A2}},
    {"Adobe-GB1", "GBK-EUC-H", {"gb2312", "gbk"}, {0xCBCE, 0xCCE5, 0xBADA, 0xBFAC, 0xB7C2, 0xC1A5, 0xD4B2, 0xD1C5}},
};

// Looks for a charset suffix in all rows before it considers any double-byte word, so a plain
// suffix outranks the characters of the name. Null means that the name marks no charset.
const CJKCharset *cjkCharsetOfName(const GString *name) {
  if (!name) return nullptr;
  const std::string lower = lowerName(name);
  for (const CJKCharset &cs : cjkCharsets) {
    if (containsNoCase(lower, cs.suffixes)) return &cs;
  }
  // The name's double-byte characters (a lead byte of 0x81 or above and
  // the byte after it).
  std::vector<unsigned int> chars;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(name->getCString());
  for (int i = 0, n = name->getLength(); i < n; ++i) {
    // Bytes are paired from the left, as in CB CE to 0xCBCE, and the second byte is skipped so
    // that it cannot begin a pair of its own. A lead byte at the very end has no partner and is
    // passed over.
    if (s[i] >= 0x81 && s[i] < 0xFF && i + 1 < n) {
      chars.push_back(((unsigned int)s[i] << 8) | s[i + 1]);
      ++i;
    }
  }
  for (const CJKCharset &cs : cjkCharsets) {
    for (unsigned int c : chars) {
      if (std::find(cs.words.begin(), cs.words.end(), c) != cs.words.end()) return &cs;
    }
  }
  return nullptr;
}

// A non-embedded simple TrueType font in WinAnsi (or no) encoding whose
// name marks a CJK charset: its strings are that charset's double-byte
// codes, written by a program that took them for single bytes.
GfxFont *makeCJKSimpleFont(XRef *xref, const char *tag, Ref id, GString *name, GfxFontType type, Ref embID,
                           Dict *fontDict) {
  // An embedded program or another font type rules this reading out, and the caller then builds an
  // ordinary font.
  if (type != fontTrueType || embID.num >= 0) return nullptr;
  const CJKCharset *cs = cjkCharsetOfName(name);
  if (!cs) return nullptr;
  Object enc;
  fontDict->lookup("Encoding", &enc);
  if (!enc.isNull() && !enc.isName("WinAnsiEncoding")) return nullptr;
  // The new font gets its own copy of the name, so on failure it can be deleted while makeFont
  // still holds the original for the ordinary font.
  auto *font = new GfxCIDFont(xref, tag, id, name->copy(), fontDict, cs->collection, cs->cMapName);
  if (font->isOk()) return font;
  delete font;
  return nullptr;
}

// Numbers for fonts given as direct dictionaries in a direct font
// dictionary: each is handed out once per process.
std::atomic<int> s_nDirectObjectFontNum{0x7fffff};

// Adapts a Stream to the byte callback that FontFileIdentifier expects; data must point to a
// Stream that has been reset.
int getStreamChar(void *data) { return static_cast<Stream *>(data)->getChar(); }

} // namespace

//------------------------------------------------------------------------
// GfxFontLoc

GfxFontLoc::GfxFontLoc()
    : locType(gfxFontLocEmbedded), fontType(fontUnknownType), embFontID{-1, -1}, path(nullptr), fontNum(0),
      substIdx(-1) {}

// The location owns its path, which stays null for an embedded font.
GfxFontLoc::~GfxFontLoc() { delete path; }

//------------------------------------------------------------------------
// GfxFont

GfxFont *GfxFont::makeFont(XRef *xref, const char *tagA, Ref idA, Dict *fontDict) {
  // Makes a font of the fitting class from its dictionary. The result carries one reference that
  // belongs to the caller. It may still have failed to load, which isOk tells; null is returned
  // when the stream of the file reports an error.
  GString *nameA = nullptr;
  Object obj;
  fontDict->lookup("BaseFont", &obj);
  if (obj.isName()) {
    nameA = new GString(obj.getName());
  } else if (obj.isString()) {
    nameA = obj.getString()->copy();
  }

  Ref embFontIDA;
  GfxFontType typeA = getFontType(xref, fontDict, &embFontIDA);
  GfxFont *font;
  if (GfxFont *cjk = makeCJKSimpleFont(xref, tagA, idA, nameA, typeA, embFontIDA, fontDict)) {
    // This font was built with a copy of the name, while the other two constructors take nameA
    // over. Hence the delete in this branch alone.
    delete nameA;
    font = cjk;
  } else if (typeA >= fontCIDType0) {
    font = new GfxCIDFont(xref, tagA, idA, nameA, typeA, embFontIDA, fontDict);
  } else {
    font = new Gfx8BitFont(xref, tagA, idA, nameA, typeA, embFontIDA, fontDict);
  }
  font->serial = fontDict->lookupInt("Serial", font->serial);
  // A font read while the file's data failed is never kept.
  if (xref && xref->getBaseStream() && xref->getBaseStream()->getLastError()) {
    delete font;
    return nullptr;
  }
  return font;
}

// Decides the font type in two steps: what the dictionaries say, then what the embedded data turns
// out to be. The data wins when its format is recognised, and a disagreement is only a warning.
// embID receives the embedded file's reference, or -1 when there is none.
GfxFontType GfxFont::getFontType(XRef *xref, Dict *fontDict, Ref *embID) {
  embID->num = embID->gen = -1;
  GfxFontType t, expected;
  bool isType0 = false;
  bool err = false;
  Object subtype;
  fontDict->lookup("Subtype", &subtype);
  expected = fontUnknownType;
  if (subtype.isName("Type1") || subtype.isName("MMType1")) {
    expected = fontType1;
  } else if (subtype.isName("Type1C")) {
    expected = fontType1C;
  } else if (subtype.isName("Type3")) {
    expected = fontType3;
  } else if (subtype.isName("TrueType")) {
    expected = fontTrueType;
  } else if (subtype.isName("Type0")) {
    isType0 = true;
  } else {
    error(errSyntaxWarning, -1, "Unknown font type: '{0:s}'", subtype.isName() ? subtype.getName() : "???");
  }
  subtype.free();

  // A composite font keeps its descriptor in the descendant, so the search for the embedded file
  // moves to that dictionary if there is one.
  Dict *fontDict2 = fontDict;
  Object descendants, desc0;
  fontDict->lookup("DescendantFonts", &descendants);
  if (descendants.isArray()) {
    if (descendants.arrayGetLength() == 0) {
      error(errSyntaxWarning, -1, "Empty DescendantFonts array in font");
    } else if (descendants.arrayGet(0, &desc0)->isDict()) {
      fontDict2 = desc0.getDict();
      if (!isType0) {
        error(errSyntaxWarning, -1, "Non-CID font with DescendantFonts array");
      }
      Object sub;
      fontDict2->lookup("Subtype", &sub);
      if (isType0) {
        if (sub.isName("CIDFontType0")) {
          expected = fontCIDType0;
        } else if (sub.isName("CIDFontType2")) {
          expected = fontCIDType2;
        }
      }
    }
  }

  Object fontDesc;
  fontDict2->lookup("FontDescriptor", &fontDesc);
  if (fontDesc.isDict()) {
    Object ff;
    // The lookup leaves the reference unresolved, since its object number is what the caller
    // needs.
    fontDesc.dictLookupNF("FontFile", &ff);
    if (gfxGetObjRef(&ff, embID)) {
      if (expected != fontType1) {
        err = true;
      }
    } else {
      fontDesc.dictLookupNF("FontFile2", &ff);
      if (gfxGetObjRef(&ff, embID)) {
        // A TrueType file settles the descendant's type without a warning, whatever its Subtype
        // said.
        if (isType0) {
          expected = fontCIDType2;
        } else if (expected != fontTrueType) {
          err = true;
        }
      } else {
        fontDesc.dictLookupNF("FontFile3", &ff);
        if (gfxGetObjRef(&ff, embID)) {
          Object stream, sub;
          ff.fetch(xref, &stream);
          if (stream.isStream()) {
            stream.streamGetDict()->lookup("Subtype", &sub);
            if (sub.isName("Type1")) {
              if (expected != fontType1) {
                err = true;
                expected = isType0 ? fontCIDType0 : fontType1;
              }
            } else if (sub.isName("Type1C")) {
              if (expected == fontType1 || expected == fontType1C) {
                expected = fontType1C;
              } else {
                err = true;
                expected = isType0 ? fontCIDType0C : fontType1C;
              }
            } else if (sub.isName("TrueType")) {
              if (expected != fontTrueType) {
                err = true;
                expected = isType0 ? fontCIDType2 : fontTrueType;
              }
            } else if (sub.isName("CIDFontType0C")) {
              if (expected == fontCIDType0) {
                expected = fontCIDType0C;
              } else {
                err = true;
                expected = isType0 ? fontCIDType0C : fontType1C;
              }
            } else if (sub.isName("OpenType")) {
              if (expected == fontTrueType) {
                expected = fontTrueTypeOT;
              } else if (expected == fontType1) {
                expected = fontType1COT;
              } else if (expected == fontCIDType0) {
                expected = fontCIDType0COT;
              } else if (expected == fontCIDType2) {
                expected = fontCIDType2OT;
              } else {
                err = true;
              }
            } else {
              error(errSyntaxError, -1, "Unknown font type '{0:s}'", sub.isName() ? sub.getName() : "???");
            }
          }
        }
      }
    }
  }

  // The declared type stays in force if the stream cannot be read or its format is not recognised.
  t = expected;
  if (embID->num >= 0) {
    Object stream;
    Object ref;
    ref.initRef(embID->num, embID->gen);
    ref.fetch(xref, &stream);
    if (stream.isStream()) {
      Stream *str = stream.getStream();
      str->reset();
      FontFileKind kind = FontFileIdentifier::identifyStream(&getStreamChar, str);
      str->close();
      switch (kind) {
      case fontFileType1PFA:
      case fontFileType1PFB: t = isType0 ? fontCIDType0 : fontType1; break;
      case fontFileCFF8Bit: t = isType0 ? fontCIDType0C : fontType1C; break;
      case fontFileCFFCID: t = fontCIDType0C; break;
      case fontFileTrueType:
      case fontFileTrueTypeCollection: t = isType0 ? fontCIDType2 : fontTrueType; break;
      case fontFileOpenTypeCFF8Bit: t = isType0 ? fontCIDType0COT : fontType1COT; break;
      case fontFileOpenTypeCFFCID: t = fontCIDType0COT; break;
      default: error(errSyntaxError, -1, "Embedded font file may be invalid"); break;
      }
    }
  }
  if (t != expected) {
    err = true;
  }
  if (err) {
    error(errSyntaxWarning, -1, "Mismatch between font type and embedded font file");
  }
  return t;
}

// Takes ownership of nameA, which may be null, but copies the tag. The count starts at 1 for the
// creator, who must adopt or release that reference. Ascent and descent hold usable defaults until
// a descriptor replaces them, and ok stays false until a subclass finishes loading.
GfxFont::GfxFont(const char *tagA, Ref idA, GString *nameA, GfxFontType typeA, Ref embFontIDA)
    : tag(new GString(tagA ? tagA : "")), id(idA), serial(-1), name(nameA), type(typeA), flags(fontSerif),
      embFontName(nullptr), embFontID(embFontIDA), fontMat{1, 0, 0, 1, 0, 0}, fontBBox{0, 0, 0, 0}, missingWidth(0),
      ascent(0.95), descent(-0.35), ok(false), refCnt(1) {}

GfxFont::~GfxFont() {
  delete tag;
  delete name;
  delete embFontName;
}

void GfxFont::incRefCnt() { refCnt.inc(); }

// Dropping the last reference deletes the object, so the caller must not touch the font
// afterwards.
void GfxFont::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

bool GfxFont::matches(const char *tagA) { return !tag->cmp(tagA); }

// Copies the reference in any case; it is meaningful only when the result is true. readEmbFontFile
// can turn a true answer into false by clearing the number.
bool GfxFont::getEmbeddedFontID(Ref *embID) const {
  *embID = embFontID;
  return embFontID.num >= 0;
}

// Reads flags, font name, default width and vertical metrics from the descriptor. The result tells
// whether Flags was really present, since the serif default cannot be told apart from a given
// value. Without a descriptor the defaults stay.
bool GfxFont::readFontDescriptor(XRef *xref, Dict *fontDict) {
  (void)xref;
  flags = fontSerif;
  missingWidth = 0;
  Object desc;
  fontDict->lookup("FontDescriptor", &desc);
  if (!desc.isDict()) {
    return false;
  }
  Object obj;
  const bool flagsGiven = desc.dictLookup("Flags", &obj)->isInt();
  obj.free();
  flags = desc.lookupInt("Flags", flags);
  if (desc.dictLookup("FontName", &obj)->isName()) {
    embFontName = new GString(obj.getName());
  }
  missingWidth = desc.lookupNum("MissingWidth", missingWidth);

  // Some producers write the 16-bit two's complement of a negative value.
  auto metric = [](Object &o) {
    double t = o.getNum();
    // For example 65236 is read as 65236 - 65536 = -300 and becomes -0.3. Only integers from
    // 0x8000 to 0xffff are converted.
    if (o.isInt() && o.getInt() >= 0x8000 && o.getInt() <= 0xffff) {
      t = o.getInt() - 0x10000;
    }
    return 0.001 * t;
  };
  bool zeroMetric = false;
  if (desc.dictLookup("Ascent", &obj)->isNum()) {
    double t = metric(obj);
    // Files disagree about signs, so ascent is forced positive here and descent negative below.
    // Values of 3 em or more are not believed, and the earlier value stays.
    if (t < 0) t = -t;
    if (t == 0) {
      zeroMetric = true;
    } else if (t < 3) {
      ascent = t;
    }
  }
  obj.free();
  if (desc.dictLookup("Descent", &obj)->isNum()) {
    double t = metric(obj);
    if (t > 0) t = -t;
    if (t == 0) {
      zeroMetric = true;
    } else if (t > -3) {
      descent = t;
    }
  }
  obj.free();
  int nBox = 0;
  if (desc.dictLookup("FontBBox", &obj)->isArray()) {
    for (int i = 0; i < 4 && i < obj.arrayGetLength(); ++i) {
      Object v;
      if (obj.arrayGet(i, &v)->isNum()) {
        fontBBox[i] = 0.001 * v.getNum();
        ++nBox;
      }
    }
  }
  obj.free();
  // A zero ascent or descent says nothing, so both are taken from the top and bottom of the
  // bounding box instead, even if one of the two was given properly.
  if (zeroMetric && nBox > 0) {
    ascent = fontBBox[3];
    descent = fontBBox[1];
  }
  return flagsGiven;
}

// Reads the ToUnicode entry, whose codes have nBits bits. With a map passed in, the CMap is merged
// into it and the same pointer comes back; otherwise a new map is parsed. Null means the entry is
// neither an identity name nor a stream.
CharCodeToUnicode *GfxFont::readToUnicodeCMap(Dict *fontDict, int nBits, CharCodeToUnicode *ctu) {
  Object obj;
  fontDict->lookup("ToUnicode", &obj);
  if (obj.isName("Identity-H") || obj.isName("Identity-V")) {
    return CharCodeToUnicode::makeIdentityMapping();
  }
  if (!obj.isStream()) {
    return nullptr;
  }
  GString *buf = new GString();
  Stream *str = obj.getStream();
  str->reset();
  char block[1024];
  int n;
  // A ToUnicode CMap is text; one larger than this is no ToUnicode CMap.
  constexpr int maxToUnicodeSize = 16 * 1024 * 1024;
  while ((n = str->getBlock(block, sizeof(block))) > 0) {
    // Subtracting on the right keeps the sum from overflowing. When the limit is hit, the text
    // gathered so far is still parsed.
    if (buf->getLength() > maxToUnicodeSize - n) {
      error(errSyntaxError, -1, "ToUnicode CMap too large");
      break;
    }
    buf->append(block, n);
  }
  str->close();
  if (ctu) {
    ctu->mergeCMap(buf, nBits);
  } else {
    ctu = CharCodeToUnicode::parseCMap(buf, nBits);
  }
  delete buf;
  return ctu;
}

// Loads the embedded program into memory; len receives its size in bytes, or 0 with a null result.
char *GfxFont::readEmbFontFile(XRef *xref, int *len) {
  *len = 0;
  Object ref, obj;
  ref.initRef(embFontID.num, embFontID.gen);
  ref.fetch(xref, &obj);
  if (!obj.isStream()) {
    error(errSyntaxError, -1, "Embedded font file is not a stream");
    // Forgets the reference, so that getEmbeddedFontID reports no embedded font from now on.
    embFontID.num = -1;
    return nullptr;
  }
  return readFontProgram(obj.getStream(), len);
}

namespace {

// Bytes a font program's dictionary says it decodes to: the sum of
// /Length1, /Length2 and /Length3 when /Length1 is given, else for data
// stored without a filter the stream's own length; 0 when unknown. Held to
// a sane multiple of the stored bytes, which a hostile dictionary cannot
// change.
long long fontProgramSize(Stream *str) {
  Dict *dict = str->getDict();
  BaseStream *base = str->getBaseStream();
  const long long stored = base ? (long long)base->getLength() : 0;
  long long size = 0;
  // Lengths 1000, 5000 and 500 add up to 6500. The sum is kept in 64 bits, because three large int
  // values could overflow an int.
  if (dict && dict->lookupInt("Length1")) {
    for (const char *key : {"Length1", "Length2", "Length3"}) {
      const std::optional<int> n = dict->lookupInt(key);
      if (n && *n > 0) size += *n;
    }
  } else if (str->getUndecodedStream() == str->getBaseStream()) {
    size = stored;
  }
  // With 2000 stored bytes the estimate can reach at most 2000 * 32 + 65536 = 129536. It only
  // sizes the first buffer in readFontProgram, which grows if the data turns out longer.
  return std::min(size, stored * 32 + 65536);
}

} // namespace

// Decodes a whole stream into a buffer from gmalloc that the caller must release. The estimate
// from fontProgramSize only sets the starting size; len receives the bytes actually read.
char *GfxFont::readFontProgram(Stream *str, int *len) {
  *len = 0;
  str->reset();
  // One byte more than expected, so that a right guess ends with a short
  // read instead of a growth.
  long long size = std::min(fontProgramSize(str) + 1, (long long)gMaxDataAlloc);
  if (size < 4096) size = 4096;
  char *buf = static_cast<char *>(gmalloc(static_cast<int>(size)));
  long long n = 0;
  while (true) {
    // A full buffer has to grow before the next read, since asking for 0 bytes would look like the
    // end of the stream.
    if (n == size) {
      if (size >= gMaxDataAlloc) {
        error(errSyntaxError, -1, "Embedded font file too large");
        break;
      }
      // Growing by half plus a constant keeps the number of copies low: 4096 becomes 10240. The
      // limit also keeps the size within what the allocator takes as an int.
      size = std::min(size + 4096 + size / 2, (long long)gMaxDataAlloc);
      buf = static_cast<char *>(grealloc(buf, static_cast<int>(size)));
    }
    const int got = str->getBlock(buf + n, static_cast<int>(size - n));
    if (got <= 0) break;
    n += got;
  }
  str->close();
  *len = static_cast<int>(n);
  return buf;
}

// Checks a font file on disk and wraps it in a location. It takes path over in every case: the
// location keeps it, or it is deleted before null is returned. A caller that still needs the
// string must pass a copy.
GfxFontLoc *GfxFont::getExternalFont(GString *path, int fontNum, bool cid) {
  FontFileKind kind = FontFileIdentifier::identifyFile(path->getCString());
  GfxFontType fontType;
  switch (kind) {
  case fontFileType1PFA:
  case fontFileType1PFB: fontType = fontType1; break;
  case fontFileCFF8Bit: fontType = fontType1C; break;
  case fontFileCFFCID: fontType = fontCIDType0C; break;
  case fontFileTrueType:
  case fontFileTrueTypeCollection: fontType = cid ? fontCIDType2 : fontTrueType; break;
  case fontFileOpenTypeCFF8Bit: fontType = fontType1COT; break;
  case fontFileOpenTypeCFFCID: fontType = fontCIDType0COT; break;
  default: delete path; return nullptr;
  }
  // The kind of program has to suit the kind of font: a CID font refuses 8-bit Type 1 and CFF
  // files, and a simple font refuses CID-keyed ones. TrueType serves both, as the switch above
  // types it by cid.
  if (cid ? fontType < fontCIDType0 : fontType >= fontCIDType0) {
    delete path;
    return nullptr;
  }
  auto *loc = new GfxFontLoc();
  loc->locType = gfxFontLocExternal;
  loc->fontType = fontType;
  loc->path = path;
  loc->fontNum = fontNum;
  return loc;
}

// Looks up the configured file for a base-14 name and accepts it for simple fonts only.
GfxFontLoc *GfxFont::locateBase14Font(GString *base14Name) {
  int fontNum = 0;
  GString *path = globalParams ? globalParams->findFontFile(base14Name, &fontNum) : nullptr;
  return path ? getExternalFont(path, fontNum, false) : nullptr;
}

// Finds the font program, going from the most faithful source to the least. The caller owns the
// location returned. Type 3 fonts give null because their glyphs are content streams and not a
// font file.
GfxFontLoc *GfxFont::locateFont(XRef *xref, bool ps) {
  (void)ps;
  if (type == fontType3) {
    return nullptr;
  }
  // Embedded.
  if (embFontID.num >= 0) {
    Object ref, obj;
    ref.initRef(embFontID.num, embFontID.gen);
    if (xref) xref->lock();
    ref.fetch(xref, &obj);
    if (xref) xref->unlock();
    if (obj.isStream()) {
      auto *loc = new GfxFontLoc();
      loc->locType = gfxFontLocEmbedded;
      loc->fontType = type;
      loc->embFontID = embFontID;
      return loc;
    }
    // No return here: a broken embedded object falls through to the search for an external font.
    error(errSyntaxError, -1, "Embedded font object is wrong type");
  }
  if (!globalParams) {
    return nullptr;
  }
  // A configured file for the name.
  if (name) {
    int fontNum = 0;
    if (GString *path = globalParams->findFontFile(name, &fontNum)) {
      // A file of the wrong kind has already been deleted by getExternalFont, so the search simply
      // goes on.
      if (GfxFontLoc *loc = getExternalFont(path, fontNum, isCIDFont())) {
        return loc;
      }
    }
  }
  // The configured file of the base-14 font the name stands for.
  if (!isCIDFont()) {
    // The cast is valid because makeFont builds a font that is not a CID font as Gfx8BitFont.
    if (BuiltinFont *bf = static_cast<Gfx8BitFont *>(this)->getBuiltinFont()) {
      GString base14Name(bf->name);
      if (GfxFontLoc *loc = locateBase14Font(&base14Name)) {
        return loc;
      }
    }
  }
  // A system font.
  if (name) {
    SysFontType sysType;
    int fontNum = 0;
    if (GString *path = globalParams->findSystemFontFile(name, &sysType, &fontNum)) {
      GfxFontType t = fontUnknownType;
      if (isCIDFont()) {
        // Only TrueType files from the system serve a CID font; a Type 1 file leaves t unknown,
        // and the path is deleted below.
        if (sysType == sysFontTTF || sysType == sysFontTTC) t = fontCIDType2;
      } else if (sysType == sysFontTTF || sysType == sysFontTTC) {
        t = fontTrueType;
      } else if (sysType == sysFontPFA || sysType == sysFontPFB) {
        t = fontType1;
      }
      if (t != fontUnknownType) {
        auto *loc = new GfxFontLoc();
        loc->locType = gfxFontLocExternal;
        loc->fontType = t;
        loc->path = path;
        loc->fontNum = fontNum;
        return loc;
      }
      delete path;
    }
  }
  if (!isCIDFont()) {
    // A base-14 substitute of the same style, as the flags or the name give it.
    const int style = flags | styleFlagsFromName(name);
    // The family comes from the flags alone, and the name can only add a style. A fixed-pitch bold
    // font gets 0 + 2 = 2, and a font without a descriptor counts as serif and starts at 8.
    int substIdx = (flags & fontFixedWidth) ? 0 : (flags & fontSerif) ? 8 : 4;
    if (style & fontBold) substIdx += 2;
    if (style & fontItalic) substIdx += 1;
    GString substName(base14SubstFonts[substIdx]);
    int fontNum = 0;
    GString *path = globalParams->findFontFile(&substName, &fontNum);
    if (GfxFontLoc *loc = path ? getExternalFont(path, fontNum, false) : nullptr) {
      error(errSyntaxWarning, -1, "Substituting font '{0:s}' for '{1:t}'", base14SubstFonts[substIdx],
            name ? name : tag);
      // Recorded so that users of the location can tell a substitute from the real font; it stays
      // -1 otherwise.
      loc->substIdx = substIdx;
      return loc;
    }
    return nullptr;
  }
  // A CID font named after a Latin family takes the metric twin of that
  // family's standard font; others first try the collection's font.
  int substIdx = -1;
  bool latinName = cidSubstituteIndex(name, flags, &substIdx);
  if (latinName) {
    if (GfxFontLoc *loc = locateCIDSubstitute(substIdx)) {
      return loc;
    }
  }
  if (GfxFontLoc *loc = locateCollectionFont()) {
    return loc;
  }
  // With a Latin name the metric twin was already tried before the collection, so a second attempt
  // would find nothing new.
  return latinName ? nullptr : locateCIDSubstitute(substIdx);
}

// Gives the standard font that would stand in for this one. With fixedPitch only the style is kept
// and moved to the fixed-pitch group: index 10, serif bold, becomes 10 % 4 = 2.
int GfxFont::latinSubstituteIndex(bool fixedPitch) const {
  int idx = 4;
  cidSubstituteIndex(name, flags, &idx);
  const int style = idx % 4;
  return fixedPitch ? style : idx;
}

// Searches the configured files for one standard font that can be used with CIDs. An index outside
// the table gives null.
GfxFontLoc *GfxFont::locateCIDSubstitute(int substIdx) {
  if (substIdx < 0 || substIdx >= nBuiltinFontSubsts || !globalParams) return nullptr;
  // A TrueType file: the glyphs are reached through Unicode.
  for (const char *prefix : {"__TTF__", ""}) {
    GString substName(prefix);
    substName.append(base14SubstFonts[substIdx]);
    int fontNum = 0;
    GString *path = globalParams->findFontFile(&substName, &fontNum);
    // A file that cannot serve a CID font is rejected here, and the loop goes on to the next name.
    // The message reads the path from the location, which owns it by now.
    if (GfxFontLoc *loc = path ? getExternalFont(path, fontNum, true) : nullptr) {
      error(errSyntaxWarning, -1, "Substituting font '{0:t}' for '{1:t}'", loc->path, name ? name : tag);
      return loc;
    }
  }
  return nullptr;
}

// Looks for a font configured for the character collection, from the most specific key to the
// least: "Adobe-Japan1-SERIF-FIXED", "Adobe-Japan1-SERIF", then "Adobe-Japan1". It may be called
// on CID fonts only, because of the cast, and globalParams must be set, which locateFont has
// checked.
GfxFontLoc *GfxFont::locateCollectionFont() {
  GString *coll = static_cast<GfxCIDFont *>(this)->getCollection();
  if (!coll) {
    return nullptr;
  }
  GString styled(coll);
  styled.append((flags & fontSerif) ? "-SERIF" : "-SANS");
  int fontNum = 0;
  GString *path = globalParams->findCCFontFile(&styled, &fontNum);
  if (flags & fontFixedWidth) {
    GString fixed(&styled);
    fixed.append("-FIXED");
    int fixedNum = 0;
    if (GString *fixedPath = globalParams->findCCFontFile(&fixed, &fixedNum)) {
      // The fixed-pitch file replaces the styled one only if it exists; otherwise the styled path
      // and its font number stay together.
      delete path;
      path = fixedPath;
      fontNum = fixedNum;
    }
  }
  // A copy is passed because getExternalFont consumes its argument, while the message and the
  // delete below still use path.
  if (GfxFontLoc *loc = path ? getExternalFont(path->copy(), fontNum, true) : nullptr) {
    error(errSyntaxWarning, -1, "Substituting font '{0:t}' for '{1:t}'", path, name ? name : tag);
    delete path;
    return loc;
  }
  delete path;
  path = globalParams->findCCFontFile(coll, &fontNum);
  if (GfxFontLoc *loc = path ? getExternalFont(path->copy(), fontNum, true) : nullptr) {
    error(errSyntaxWarning, -1, "Substituting font '{0:t}' for '{1:t}'", path, name ? name : tag);
    delete path;
    return loc;
  }
  delete path;
  return nullptr;
}

//------------------------------------------------------------------------
// GfxFontDict

GfxFontDict::GfxFontDict(XRef *xref, Ref *fontDictRef, Dict *fontDict) {
  // Loads each font of a resource dictionary. One bad entry is reported or skipped and does not
  // stop the others, so the number of entries can be smaller than that of the dictionary.
  int n = fontDict->getLength();
  GCache<GfxFont> *cache = xref ? xref->getFontCache() : nullptr;
  for (int i = 0; i < n; ++i) {
    Object obj1, obj2;
    fontDict->getValNF(i, &obj1);
    obj1.fetch(xref, &obj2);
    if (!obj2.isDict()) {
      error(errSyntaxError, -1, "font resource is not a dictionary");
      continue;
    }
    Ref r;
    if (!gfxGetObjRef(&obj1, &r)) {
      if (fontDictRef) {
        // A font written directly in the resource has no object number, so one is made from the
        // parent's number and the position. Parent 12 and position 3 give number 8388619,
        // generation 100003. The same parent yields the same key again, which lets the cache find
        // the font.
        r.num = fontDictRef->num + 0x7fffff;
        r.gen = 100000 + i;
      } else {
        // With a direct parent nothing stable identifies the font, so it gets a fresh number. The
        // atomic counter keeps two threads from drawing the same one.
        r.num = 0x7fffff + s_nDirectObjectFontNum.fetch_add(1);
        r.gen = 100000;
      }
    }
    RefPtr<GfxFont> font = adoptRef(cache ? cache->lookup(&r) : nullptr);
    if (!font) {
      font = adoptRef(GfxFont::makeFont(xref, fontDict->getKey(i), r, obj2.getDict()));
      // Dropping failed fonts before they reach the cache or the list means that lookups return
      // only fonts that loaded, and that lookupByRef never meets a null one.
      if (font && !font->isOk()) {
        font = nullptr;
      }
      if (font && cache) {
        cache->add(font.get());
      }
    }
    if (font) {
      // The tag is stored beside the font because a cached font may have been created under
      // another dictionary's tag.
      entries.push_back({std::make_unique<GString>(fontDict->getKey(i)), std::move(font)});
    }
  }
}

GfxFontDict::~GfxFontDict() {}

// Finds a font by its resource name, or gives null. The list keeps its reference, so the pointer
// lasts as long as this dictionary unless the caller takes a reference of its own.
GfxFont *GfxFontDict::lookup(const char *tag) {
  for (Entry &e : entries) {
    if (!e.tag->cmp(tag)) {
      return e.font.get();
    }
  }
  return nullptr;
}

// Searches by object reference; fonts given directly are found under the made-up numbers from the
// constructor.
GfxFont *GfxFontDict::lookupByRef(Ref ref) {
  for (Entry &e : entries) {
    if (e.font->getRef() == ref) {
      return e.font.get();
    }
  }
  return nullptr;
}

// The index counts loaded fonts, not dictionary entries, and must be in range because it is not
// checked. The text belongs to the entry.
const char *GfxFontDict::getTag(int i) { return entries[(size_t)i].tag->getCString(); }
