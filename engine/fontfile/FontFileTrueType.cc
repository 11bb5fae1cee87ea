/*
 * Reads a TrueType or OpenType font held in memory and answers questions about its glyph lookup,
 * glyph names, bounding box and embedding rights. The factories build a reader and run parse,
 * which fills the table directory, the cmap list and the glyph count; a reader that does not get
 * to the end of parse is deleted and the caller gets null. Later calls use those lists and go back
 * to the font bytes through getters that report failure in an ok flag. Glyph names are built
 * lazily: whichever of readPostTable and mapNameToGID runs first fills the name map, and it is not
 * rebuilt.
 */
#include "fontfile/FontFileTrueType.h"

#include <climits>
#include <cstring>
#include <unordered_set>

#include "fontfile/FontFileType1C.h"
#include "util/PackedNames.h"
#include "util/gmem.h"

namespace {

// Packs four characters into the number a big-endian read of a table tag gives, so tags compare as
// integers: "glyf" becomes 0x676C7966. The cast through unsigned char keeps a character above 0x7F
// from spreading its sign into the higher bytes. Four characters are read whatever the string
// holds, so a short tag needs its padding, as in "CFF ".
constexpr unsigned int tag(const char *s) {
  return (static_cast<unsigned int>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<unsigned int>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<unsigned int>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<unsigned int>(static_cast<unsigned char>(s[3]));
}

// The standard Macintosh glyph order of 'post' formats 1 and 2.
constexpr const char *macGlyphNameList[258] = {
    ".notdef",
    ".null",
    "nonmarkingreturn",
    "space",
    "exclam",
    "quotedbl",
    "numbersign",
    "dollar",
    "percent",
    "ampersand",
    "quotesingle",
    "parenleft",
    "parenright",
    "asterisk",
    "plus",
    "comma",
    "hyphen",
    "period",
    "slash",
    "zero",
    "one",
    "two",
    "three",
    "four",
    "five",
    "six",
    "seven",
    "eight",
    "nine",
    "colon",
    "semicolon",
    "less",
    "equal",
    "greater",
    "question",
    "at",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "bracketleft",
    "backslash",
    "bracketright",
    "asciicircum",
    "underscore",
    "grave",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",
    "x",
    "y",
    "z",
    "braceleft",
    "bar",
    "braceright",
    "asciitilde",
    "Adieresis",
    "Aring",
    "Ccedilla",
    "Eacute",
    "Ntilde",
    "Odieresis",
    "Udieresis",
    "aacute",
    "agrave",
    "acircumflex",
    "adieresis",
    "atilde",
    "aring",
    "ccedilla",
    "eacute",
    "egrave",
    "ecircumflex",
    "edieresis",
    "iacute",
    "igrave",
    "icircumflex",
    "idieresis",
    "ntilde",
    "oacute",
    "ograve",
    "ocircumflex",
    "odieresis",
    "otilde",
    "uacute",
    "ugrave",
    "ucircumflex",
    "udieresis",
    "dagger",
    "degree",
    "cent",
    "sterling",
    "section",
    "bullet",
    "paragraph",
    "germandbls",
    "registered",
    "copyright",
    "trademark",
    "acute",
    "dieresis",
    "notequal",
    "AE",
    "Oslash",
    "infinity",
    "plusminus",
    "lessequal",
    "greaterequal",
    "yen",
    "mu",
    "partialdiff",
    "summation",
    "product",
    "pi",
    "integral",
    "ordfeminine",
    "ordmasculine",
    "Omega",
    "ae",
    "oslash",
    "questiondown",
    "exclamdown",
    "logicalnot",
    "radical",
    "florin",
    "approxequal",
    "Delta",
    "guillemotleft",
    "guillemotright",
    "ellipsis",
    "nonbreakingspace",
    "Agrave",
    "Atilde",
    "Otilde",
    "OE",
    "oe",
    "endash",
    "emdash",
    "quotedblleft",
    "quotedblright",
    "quoteleft",
    "quoteright",
    "divide",
    "lozenge",
    "ydieresis",
    "Ydieresis",
    "fraction",
    "currency",
    "guilsinglleft",
    "guilsinglright",
    "fi",
    "fl",
    "daggerdbl",
    "periodcentered",
    "quotesinglbase",
    "quotedblbase",
    "perthousand",
    "Acircumflex",
    "Ecircumflex",
    "Aacute",
    "Edieresis",
    "Egrave",
    "Iacute",
    "Icircumflex",
    "Idieresis",
    "Igrave",
    "Oacute",
    "Ocircumflex",
    "apple",
    "Ograve",
    "Uacute",
    "Ucircumflex",
    "Ugrave",
    "dotlessi",
    "circumflex",
    "tilde",
    "macron",
    "breve",
    "dotaccent",
    "ring",
    "cedilla",
    "hungarumlaut",
    "ogonek",
    "caron",
    "Lslash",
    "lslash",
    "Scaron",
    "scaron",
    "Zcaron",
    "zcaron",
    "brokenbar",
    "Eth",
    "eth",
    "Yacute",
    "yacute",
    "Thorn",
    "thorn",
    "minus",
    "multiply",
    "onesuperior",
    "twosuperior",
    "threesuperior",
    "onehalf",
    "onequarter",
    "threequarters",
    "franc",
    "Gbreve",
    "gbreve",
    "Idotaccent",
    "Scedilla",
    "scedilla",
    "Cacute",
    "cacute",
    "Ccaron",
    "ccaron",
    "dcroat",
};
// Packed: offsets, not pointers the dynamic linker would relocate at start.
constexpr auto macGlyphNames = packNames<packedNamesChars(macGlyphNameList)>(macGlyphNameList);

// Also the border in 'post' format 2: an index below 258 picks a standard name, and any other
// picks custom string index - 258. Must stay equal to the length of the list above.
constexpr int nMacGlyphNames = 258;

} // namespace

// The bytes stay the caller's, also when parsing fails and the reader is deleted.
FontFileTrueType *FontFileTrueType::make(char *fileA, int lenA, int fontNum) {
  auto *ff = new FontFileTrueType(fileA, lenA, false);
  ff->parse(fontNum);
  if (!ff->parsedOk) {
    delete ff;
    return nullptr;
  }
  return ff;
}

FontFileTrueType *FontFileTrueType::load(const char *fileName, int fontNum) {
  int lenA = 0;
  char *fileA = readFile(fileName, &lenA);
  if (!fileA) {
    return nullptr;
  }
  // From here the reader owns fileA, so the failure path below deletes the reader and does not
  // free the bytes itself.
  auto *ff = new FontFileTrueType(fileA, lenA, true);
  ff->parse(fontNum);
  if (!ff->parsedOk) {
    delete ff;
    return nullptr;
  }
  return ff;
}

// Leaves the reader in the state of an empty font; it is of use only after parse has set parsedOk.
FontFileTrueType::FontFileTrueType(char *fileA, int lenA, bool freeFileDataA)
    : FontFileBase(fileA, lenA, freeFileDataA), nGlyphs(0), locaFmt(0), bbox{0, 0, 0, 0}, openTypeCFF(false),
      parsedOk(false), nameTableBuilt(false) {}

FontFileTrueType::~FontFileTrueType() = default;

void FontFileTrueType::getBBox(int *xMin, int *yMin, int *xMax, int *yMax) const {
  *xMin = bbox[0];
  *yMin = bbox[1];
  *xMax = bbox[2];
  *yMax = bbox[3];
}

// An index out of range gives -1 instead of an access outside the list.
int FontFileTrueType::getCmapPlatform(int i) const {
  return i >= 0 && i < getNumCmaps() ? cmaps[static_cast<size_t>(i)].platform : -1;
}

int FontFileTrueType::getCmapEncoding(int i) const {
  return i >= 0 && i < getNumCmaps() ? cmaps[static_cast<size_t>(i)].encoding : -1;
}

// The first match in file order wins. A result of -1 may go straight into mapCodeToGID, which
// answers 0 for it.
int FontFileTrueType::findCmap(int platform, int encoding) const {
  for (int i = 0; i < getNumCmaps(); ++i) {
    if (cmaps[static_cast<size_t>(i)].platform == platform && cmaps[static_cast<size_t>(i)].encoding == encoding) {
      return i;
    }
  }
  return -1;
}

int FontFileTrueType::mapCodeToGID(int i, int c) const {
  if (i < 0 || i >= getNumCmaps() || c < 0) {
    return 0;
  }
  // cmap.offset is absolute, so the positions below are file positions, kept in long long to let
  // sums with values from the file exceed int.
  const TrueTypeCmap &cmap = cmaps[static_cast<size_t>(i)];
  long long pos = cmap.offset;
  bool ok = true;
  int gid = 0;
  switch (cmap.fmt) {
  case 0:
    // The glyph bytes follow a 6-byte header. With the usual length of 262, code 255 is read at
    // byte 261 and code 256 is turned away.
    if (static_cast<long long>(c) + 6 >= cmap.len) {
      return 0;
    }
    gid = getU8(pos + 6 + c, &ok);
    break;
  case 4: {
    // The field holds twice the segment count. The segment end codes start at byte 14 and ascend,
    // so a code above the last one is in no segment; this check also guarantees that the search
    // below has an answer.
    int segCnt = getU16BE(pos + 6, &ok) / 2;
    if (!ok || segCnt == 0 || c > getU16BE(pos + 14 + 2LL * (segCnt - 1), &ok)) {
      return 0;
    }
    // The first segment whose end is not below the code.
    int a = -1, b = segCnt - 1;
    // Invariant: segment a ends below c (a = -1 stands for "before the first") and segment b ends
    // at or after c. When they are neighbours, b is the segment wanted.
    while (b - a > 1 && ok) {
      int m = (a + b) / 2;
      if (getU16BE(pos + 14 + 2LL * m, &ok) < c) {
        a = m;
      } else {
        b = m;
      }
    }
    // After the end codes come 2 bytes of padding, then three arrays of segCnt 16-bit values:
    // starts, deltas and range offsets. That gives the bases 16 + 2, 4 and 6 times segCnt.
    int segStart = getU16BE(pos + 16 + 2LL * segCnt + 2LL * b, &ok);
    int segDelta = getU16BE(pos + 16 + 4LL * segCnt + 2LL * b, &ok);
    long long segOffsetPos = pos + 16 + 6LL * segCnt + 2LL * b;
    int segOffset = getU16BE(segOffsetPos, &ok);
    // The search looked at end codes alone, so c may still fall in the gap before segment b.
    if (c < segStart) {
      return 0;
    }
    if (segOffset == 0) {
      // The delta is read unsigned and the mask does the wrapping: code 65 with delta 0xFFE2 (-30)
      // gives 0x10023, masked to 35.
      gid = (c + segDelta) & 0xffff;
    } else {
      // The range offset counts from the position of its own field, not from the subtable. With an
      // offset of 8 and c three past the start, the glyph lies 8 + 6 = 14 bytes after that field.
      gid = getU16BE(segOffsetPos + segOffset + 2LL * (c - segStart), &ok);
      // A stored 0 means no glyph and must stay 0, so the delta is not added to it.
      if (gid != 0) {
        gid = (gid + segDelta) & 0xffff;
      }
    }
    break;
  }
  case 6: {
    int first = getU16BE(pos + 6, &ok);
    int count = getU16BE(pos + 8, &ok);
    // A dense range: first 32 and count 95 cover the codes 32 to 126.
    if (!ok || c < first || c >= first + count) {
      return 0;
    }
    gid = getU16BE(pos + 10 + 2LL * (c - first), &ok);
    break;
  }
  case 12:
  case 13: {
    // Groups of 12 bytes {first code, last code, glyph}, sorted by code: in
    // format 12 the glyphs of a group follow on, in 13 all are the one glyph.
    unsigned int nGroups = getU32BE(pos + 12, &ok);
    // The file length is an int, so more 12-byte groups than this could not fit in any file.
    if (!ok || nGroups > static_cast<unsigned int>(INT_MAX / 12)) {
      return 0;
    }
    long long a = 0, b = nGroups;
    const auto code = static_cast<unsigned int>(c);
    // Finds the first group whose last code is not below the code; a ends at nGroups when there is
    // none.
    while (a < b && ok) {
      long long m = (a + b) / 2;
      long long g = pos + 16 + 12 * m;
      if (getU32BE(g + 4, &ok) < code) {
        a = m + 1;
      } else {
        b = m;
      }
    }
    if (!ok || a >= nGroups) {
      return 0;
    }
    long long g = pos + 16 + 12 * a;
    unsigned int start = getU32BE(g, &ok), startGID = getU32BE(g + 8, &ok);
    // The code may lie in the gap before the group found.
    if (!ok || code < start) {
      return 0;
    }
    // For a group starting at 0x1F600 with glyph 500, code 0x1F603 gives 503 in format 12 and 500
    // in format 13.
    unsigned int v = cmap.fmt == 12 ? startGID + (code - start) : startGID;
    // Glyph indices have 16 bits, so a larger result counts as no glyph.
    gid = v > 0xffff ? 0 : static_cast<int>(v);
    break;
  }
  default: return 0;
  }
  // A failed read on the way makes the result 0, whatever was computed from it.
  return ok ? gid : 0;
}

// If a tag occurs twice, the first entry kept by parse wins. tagName needs its four characters,
// spaces included.
int FontFileTrueType::seekTable(const char *tagName) const {
  unsigned int t = tag(tagName);
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].tag == t) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Works in order of dependence: face, directory, required tables, cmaps, then glyph count and
// 'loca'. Each early return leaves parsedOk false, which makes the factories reject the font.
void FontFileTrueType::parse(int fontNum) {
  bool ok = true;
  long long pos = 0;
  parsedOk = false;
  // A collection starts with a list of offsets, one per face, from byte 12; fontNum 2 reads its
  // offset at byte 20. In a plain font pos stays 0.
  if (getU32BE(0, &ok) == tag("ttcf")) {
    unsigned int nFonts = getU32BE(8, &ok);
    if (fontNum >= 0 && static_cast<unsigned int>(fontNum) < nFonts) {
      pos = getU32BE(12 + 4LL * fontNum, &ok);
    } else {
      pos = getU32BE(12, &ok);
    }
  }
  if (!ok) {
    return;
  }
  // Other signatures are not refused here: they are handled as TrueType, and the check for
  // required tables decides.
  openTypeCFF = getU32BE(pos, &ok) == tag("OTTO");
  int nTables = getU16BE(pos + 4, &ok);
  if (!ok) {
    return;
  }
  // Directory entries whose data lies outside the file are dropped.
  for (int i = 0; i < nTables; ++i) {
    // The header takes 12 bytes and each entry 16, so entry 2 starts at pos + 44.
    long long e = pos + 12 + 16LL * i;
    TrueTypeTable t;
    t.tag = getU32BE(e, &ok);
    t.checksum = getU32BE(e + 4, &ok);
    long long off = getU32BE(e + 8, &ok);
    long long length = getU32BE(e + 12, &ok);
    if (!ok) {
      return;
    }
    // Table offsets count from the start of the file, also in a collection, so pos is not added.
    // Once the region is known to lie inside the file, both values fit in int.
    if (checkRegion(off, length)) {
      t.offset = static_cast<int>(off);
      t.len = static_cast<int>(length);
      tables.push_back(t);
    }
  }
  // The code further down uses the seekTable results for "maxp" and "head" as indices without
  // testing for -1; this loop is what permits that.
  static const char *const required[] = {"head", "hhea", "maxp", "hmtx"};
  for (const char *r : required) {
    if (seekTable(r) < 0) {
      return;
    }
  }
  // Glyph outlines must be there in the form the signature promised: one CFF table, or 'loca'
  // together with 'glyf'.
  if (openTypeCFF ? seekTable("CFF ") < 0 : (seekTable("loca") < 0 || seekTable("glyf") < 0)) {
    return;
  }

  int i = seekTable("cmap");
  // A font without 'cmap' is accepted and simply has no subtables. One whose 'cmap' has an
  // unreadable record or subtable header is rejected as a whole.
  if (i >= 0) {
    long long cmapPos = tables[static_cast<size_t>(i)].offset;
    int n = getU16BE(cmapPos + 2, &ok);
    for (int j = 0; j < n && ok; ++j) {
      long long rec = cmapPos + 4 + 8LL * j;
      TrueTypeCmap cmap;
      cmap.platform = getU16BE(rec, &ok);
      cmap.encoding = getU16BE(rec + 2, &ok);
      long long off = cmapPos + getU32BE(rec + 4, &ok);
      cmap.fmt = getU16BE(off, &ok);
      // Formats 8 and up carry a 32-bit length after a reserved field.
      cmap.len = cmap.fmt >= 8 ? static_cast<int>(getU32BE(off + 4, &ok) & 0x7fffffff) : getU16BE(off + 2, &ok);
      // The narrowing to int is done only after a read at off has succeeded, since a raw 32-bit
      // offset may not fit.
      if (ok) {
        cmap.offset = static_cast<int>(off);
        cmaps.push_back(cmap);
      }
    }
    if (!ok) {
      return;
    }
  }

  long long maxp = tables[static_cast<size_t>(seekTable("maxp"))].offset;
  nGlyphs = getU16BE(maxp + 4, &ok);
  long long head = tables[static_cast<size_t>(seekTable("head"))].offset;
  for (int k = 0; k < 4; ++k) {
    bbox[k] = getS16BE(head + 36 + 2 * k, &ok);
  }
  locaFmt = getS16BE(head + 50, &ok);
  if (!ok) {
    return;
  }

  if (!openTypeCFF) {
    const TrueTypeTable &loca = tables[static_cast<size_t>(seekTable("loca"))];
    int entrySize = locaFmt ? 4 : 2;
    // 'loca' has one entry more than there are glyphs, as each glyph ends where the next begins.
    long long nEntries = nGlyphs + 1LL;
    // A short table lowers the glyph count instead of failing: 100 glyphs with 2-byte entries need
    // 202 bytes, and if 150 are there, 75 entries remain and nGlyphs becomes 74.
    if (loca.len < nEntries * entrySize) {
      nEntries = loca.len / entrySize;
      nGlyphs = nEntries > 0 ? static_cast<int>(nEntries - 1) : 0;
    }
    for (long long k = 0; k < nEntries; ++k) {
      long long v = locaFmt ? getU32BE(loca.offset + 4 * k, &ok) : getU16BE(loca.offset + 2 * k, &ok);
      if (!ok || v > len) {
        return;
      }
    }
  }
  parsedOk = true;
}

// Has an effect only before the name map exists. To get the filtering by encNames, call it ahead
// of the first mapNameToGID, which builds the map without a filter.
void FontFileTrueType::readPostTable(const char *const *encNames, int nEncNames) {
  if (!nameTableBuilt) {
    buildNameTable(encNames, nEncNames);
  }
}

// A result of 0 is also what a name mapped to glyph 0 gives, so the two cases cannot be told
// apart. name must not be null.
int FontFileTrueType::mapNameToGID(const char *name) {
  if (!nameTableBuilt) {
    buildNameTable(nullptr, 0);
  }
  auto it = nameToGID.find(name);
  return it == nameToGID.end() ? 0 : it->second;
}

void FontFileTrueType::buildNameTable(const char *const *encNames, int nEncNames) {
  // Set before anything can fail, so a missing or damaged 'post' table is not read again on each
  // lookup; the map then stays empty.
  nameTableBuilt = true;
  nameToGID.clear();
  int i = seekTable("post");
  if (i < 0) {
    return;
  }
  const TrueTypeTable &post = tables[static_cast<size_t>(i)];
  long long pos = post.offset;
  bool ok = true;
  unsigned int fmt = getU32BE(pos, &ok);
  if (!ok) {
    return;
  }
  // Format 1 stores no names: the position in the standard order is the glyph index.
  if (fmt == 0x00010000) {
    for (int g = 0; g < nMacGlyphNames; ++g) {
      nameToGID[macGlyphNames[g]] = g;
    }
  } else if (fmt == 0x00020000) {
    int n = getU16BE(pos + 32, &ok);
    if (n > nGlyphs) {
      n = nGlyphs;
    }
    // Offsets of the custom names, found once in one walk of the list.
    long long listStart = pos + 34 + 2LL * n;
    // Highest custom string in use, or -1 when the standard names suffice; the walk below need go
    // no further.
    int maxIdx = -1;
    for (int g = 0; g < n; ++g) {
      int idx = getU16BE(pos + 34 + 2LL * g, &ok);
      if (idx - nMacGlyphNames > maxIdx) {
        maxIdx = idx - nMacGlyphNames;
      }
    }
    std::vector<long long> strPos;
    long long p = listStart;
    // Each string is a length byte followed by its characters, so a string can be found only by
    // stepping over those before it. A length of 5 moves p on by 6.
    for (int k = 0; k <= maxIdx && ok; ++k) {
      int strLen = getU8(p, &ok);
      // Checking the whole string here lets the loop that builds the names read file directly.
      if (!ok || !checkRegion(p + 1, strLen)) {
        ok = false;
        break;
      }
      strPos.push_back(p);
      p += 1 + strLen;
    }
    if (!ok) {
      nameToGID.clear();
      return;
    }
    std::unordered_set<std::string> wanted;
    // Custom names are filtered only in large fonts, which keeps the map small; standard names are
    // stored either way.
    bool filter = encNames && n > 1000;
    if (filter) {
      for (int k = 0; k < nEncNames; ++k) {
        if (encNames[k]) {
          wanted.insert(encNames[k]);
        }
      }
    }
    // When several glyphs share a name, the last one stays in the map.
    for (int g = 0; g < n; ++g) {
      int idx = getU16BE(pos + 34 + 2LL * g, &ok);
      if (idx < nMacGlyphNames) {
        nameToGID[macGlyphNames[idx]] = g;
        continue;
      }
      // In range because strPos was filled up to maxIdx, the largest of these differences.
      long long sp = strPos[static_cast<size_t>(idx - nMacGlyphNames)];
      std::string name(reinterpret_cast<const char *>(file + sp + 1), file[sp]);
      if (!filter || wanted.count(name)) {
        nameToGID[name] = g;
      }
    }
  } else if (fmt == 0x00028000) {
    for (int g = 0; g < nGlyphs; ++g) {
      // Format 2.5 stores a signed distance from the glyph index to the standard name: glyph 10
      // with -3 takes name 7, "dollar". Results outside the list are skipped.
      int idx = g + getS8(pos + 34 + g, &ok);
      if (!ok) {
        nameToGID.clear();
        return;
      }
      if (idx >= 0 && idx < nMacGlyphNames) {
        nameToGID[macGlyphNames[idx]] = g;
      }
    }
  }
}

// The block is not a copy: start points into this reader's bytes, is valid as long as they are,
// and must not be freed. On false both outputs are left alone.
bool FontFileTrueType::getCFFBlock(char **start, int *length) const {
  if (!openTypeCFF) {
    return false;
  }
  int i = seekTable("CFF ");
  if (i < 0) {
    return false;
  }
  *start = reinterpret_cast<char *>(file) + tables[static_cast<size_t>(i)].offset;
  *length = tables[static_cast<size_t>(i)].len;
  return true;
}

int *FontFileTrueType::getCIDToGIDMap(int *nCIDs) const {
  *nCIDs = 0;
  char *start;
  int length;
  if (!getCFFBlock(&start, &length)) {
    return nullptr;
  }
  // A temporary reader over the embedded block; the map it returns outlives it and passes to the
  // caller.
  FontFileType1C *ff = FontFileType1C::make(start, length);
  if (!ff) {
    return nullptr;
  }
  int *map = ff->getCIDToGIDMap(nCIDs);
  delete ff;
  return map;
}

int FontFileTrueType::getEmbeddingRights() const {
  int i = seekTable("OS/2");
  if (i < 0) {
    // No 'OS/2' table, or one too close to the end of the file to read, means unknown.
    return 4;
  }
  bool ok = true;
  int fsType = getU16BE(tables[static_cast<size_t>(i)].offset + 8, &ok);
  if (!ok) {
    return 4;
  }
  // The bits are tested from the most to the least permissive, so fsType 0x000C gives 2, not 1.
  // With none of the three set, the result is 3.
  if (fsType & 0x0008) {
    return 2;
  }
  if (fsType & 0x0004) {
    return 1;
  }
  if (fsType & 0x0002) {
    return 0;
  }
  return 3;
}

// An OpenType-CFF font takes the matrix from its CFF data. Otherwise, or if that data cannot be
// read, 1000 units make one em, so 500 becomes 0.5.
void FontFileTrueType::getFontMatrix(double *mat) const {
  char *start;
  int length;
  if (getCFFBlock(&start, &length)) {
    if (FontFileType1C *ff = FontFileType1C::make(start, length)) {
      ff->getFontMatrix(mat);
      delete ff;
      return;
    }
  }
  mat[0] = 0.001;
  mat[1] = mat[2] = 0;
  mat[3] = 0.001;
  mat[4] = mat[5] = 0;
}

// Adds the data as big-endian 32-bit words; unsigned overflow wraps, which is the sum modulo 2^32
// that font files use.
unsigned int FontFileTrueType::computeTableChecksum(const unsigned char *data, int length) {
  unsigned int sum = 0;
  int i = 0;
  for (; i + 3 < length; i += 4) {
    sum += (static_cast<unsigned int>(data[i]) << 24) | (static_cast<unsigned int>(data[i + 1]) << 16) |
           (static_cast<unsigned int>(data[i + 2]) << 8) | data[i + 3];
  }
  // The last 1 to 3 bytes are filled up with zeros on the right: 00 00 00 01 80 sums to 1 +
  // 0x80000000 = 0x80000001.
  if (i < length) {
    unsigned int word = 0;
    for (int k = 0; k < 4; ++k) {
      word = (word << 8) | (i + k < length ? data[i + k] : 0);
    }
    sum += word;
  }
  return sum;
}
