/*
 * Parses a CFF font program once, up front, and keeps its name, encoding, charset and matrices for
 * later queries. make and load run parse and return a reader only if it succeeds. parse walks the
 * chained INDEXes at the front, then follows offsets in the top DICT to the private DICTs,
 * CharStrings, charset and encoding; later steps need the glyph count and the first DICT operator
 * found by earlier ones. The DICT readers share one operand stack, ops and nOps, which getOp
 * fills. Errors travel in bool flags: clearing parsedOk rejects the font, while a local ok lets
 * the method decide what a bad read costs.
 */
#include "fontfile/FontFileType1C.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fontfile/FontEncodingTables.h"
#include "util/PackedNames.h"
#include "util/gmem.h"

namespace {

// SIDs below this count index the standard table; higher ones index the font's String INDEX after
// subtracting it, so SID 393 is entry 2 there.
constexpr int nStdStrings = 391;
// Two-byte operators are coded as getOp builds them, 0x0c00 plus the second byte: 12 30 becomes
// 0x0c1e.
constexpr int opROS = 0x0c1e;
constexpr int opSyntheticBase = 0x0c14;

// The CFF standard strings and predefined charsets.
// clang-format off
constexpr const char *stdStringList[nStdStrings] = {
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two",
    "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "exclamdown", "cent", "sterling",
    "fraction", "yen", "florin", "section", "currency", "quotesingle", "quotedblleft", "guillemotleft",
    "guilsinglleft", "guilsinglright", "fi", "fl", "endash", "dagger", "daggerdbl", "periodcentered", "paragraph",
    "bullet", "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand",
    "questiondown", "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring",
    "cedilla", "hungarumlaut", "ogonek", "caron", "emdash", "AE", "ordfeminine", "Lslash", "Oslash", "OE",
    "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe", "germandbls", "onesuperior", "logicalnot", "mu",
    "trademark", "Eth", "onehalf", "plusminus", "Thorn", "onequarter", "divide", "brokenbar", "degree", "thorn",
    "threequarters", "twosuperior", "registered", "minus", "eth", "multiply", "threesuperior", "copyright",
    "Aacute", "Acircumflex", "Adieresis", "Agrave", "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex",
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Ntilde", "Oacute", "Ocircumflex",
    "Odieresis", "Ograve", "Otilde", "Scaron", "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute",
    "Ydieresis", "Zcaron", "aacute", "acircumflex", "adieresis", "agrave", "aring", "atilde", "ccedilla", "eacute",
    "ecircumflex", "edieresis", "egrave", "iacute", "icircumflex", "idieresis", "igrave", "ntilde", "oacute",
    "ocircumflex", "odieresis", "ograve", "otilde", "scaron", "uacute", "ucircumflex", "udieresis", "ugrave",
    "yacute", "ydieresis", "zcaron", "exclamsmall", "Hungarumlautsmall", "dollaroldstyle", "dollarsuperior",
    "ampersandsmall", "Acutesmall", "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader",
    "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle",
    "sevenoldstyle", "eightoldstyle", "nineoldstyle", "commasuperior", "threequartersemdash", "periodsuperior",
    "questionsmall", "asuperior", "bsuperior", "centsuperior", "dsuperior", "esuperior", "isuperior", "lsuperior",
    "msuperior", "nsuperior", "osuperior", "rsuperior", "ssuperior", "tsuperior", "ff", "ffi", "ffl",
    "parenleftinferior", "parenrightinferior", "Circumflexsmall", "hyphensuperior", "Gravesmall", "Asmall",
    "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall", "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall",
    "Msmall", "Nsmall", "Osmall", "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall", "Wsmall",
    "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall", "exclamdownsmall",
    "centoldstyle", "Lslashsmall", "Scaronsmall", "Zcaronsmall", "Dieresissmall", "Brevesmall", "Caronsmall",
    "Dotaccentsmall", "Macronsmall", "figuredash", "hypheninferior", "Ogoneksmall", "Ringsmall", "Cedillasmall",
    "questiondownsmall", "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds",
    "zerosuperior", "foursuperior", "fivesuperior", "sixsuperior", "sevensuperior", "eightsuperior", "ninesuperior",
    "zeroinferior", "oneinferior", "twoinferior", "threeinferior", "fourinferior", "fiveinferior", "sixinferior",
    "seveninferior", "eightinferior", "nineinferior", "centinferior", "dollarinferior", "periodinferior",
    "commainferior", "Agravesmall", "Aacutesmall", "Acircumflexsmall", "Atildesmall", "Adieresissmall",
    "Aringsmall", "AEsmall", "Ccedillasmall", "Egravesmall", "Eacutesmall", "Ecircumflexsmall", "Edieresissmall",
    "Igravesmall", "Iacutesmall", "Icircumflexsmall", "Idieresissmall", "Ethsmall", "Ntildesmall", "Ogravesmall",
    "Oacutesmall", "Ocircumflexsmall", "Otildesmall", "Odieresissmall", "OEsmall", "Oslashsmall", "Ugravesmall",
    "Uacutesmall", "Ucircumflexsmall", "Udieresissmall", "Yacutesmall", "Thornsmall", "Ydieresissmall", "001.000",
    "001.001", "001.002", "001.003", "Black", "Bold", "Book", "Light", "Medium", "Regular", "Roman", "Semibold",
};
// Packed: offsets, not pointers the dynamic linker would relocate at start.
constexpr auto fontFileType1CStdStrings = packNames<packedNamesChars(stdStringList)>(stdStringList);

// The three predefined charsets are indexed by glyph and hold SIDs. In this one the two are equal;
// the expert ones below jump about.
const unsigned short fontFileType1CISOAdobeCharset[229] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
    58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85,
    86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132,
    133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154,
    155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176,
    177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198,
    199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220,
    221, 222, 223, 224, 225, 226, 227, 228,
};

// Glyph 2 is SID 229 here, which is exclamsmall in the standard strings. The order is the glyph
// order, so entries must not be sorted.
const unsigned short fontFileType1CExpertCharset[166] = {
    0, 1, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 13, 14, 15, 99, 239, 240, 241, 242, 243, 244, 245, 246,
    247, 248, 27, 28, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 109,
    110, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 284, 285, 286, 287,
    288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309,
    310, 311, 312, 313, 314, 315, 316, 317, 318, 158, 155, 163, 319, 320, 321, 322, 323, 324, 325, 326, 150, 164,
    169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346, 347,
    348, 349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 363, 364, 365, 366, 367, 368, 369,
    370, 371, 372, 373, 374, 375, 376, 377, 378,
};

const unsigned short fontFileType1CExpertSubsetCharset[87] = {
    0, 1, 231, 232, 235, 236, 237, 238, 13, 14, 15, 99, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 27, 28,
    249, 250, 251, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 109, 110, 267, 268, 269,
    270, 272, 300, 301, 302, 305, 314, 315, 158, 155, 163, 320, 321, 322, 323, 324, 325, 326, 150, 164, 169, 327,
    328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346,
};

// clang-format on

// A DICT number as an int: out-of-range and NaN values give def.
int toInt(double v, int def = 0) {
  // Written as a negated range test because every comparison with NaN is false, so NaN falls into
  // this branch too. Casting such a value to int would be undefined behaviour.
  if (!(v >= static_cast<double>(INT_MIN) && v <= static_cast<double>(INT_MAX))) {
    return def;
  }
  // The cast drops the fraction, so a real operand such as 12.7 gives 12.
  return static_cast<int>(v);
}

} // namespace

// The false passed here leaves the bytes with the caller, also when parsing fails and the reader
// is deleted. They must outlive the reader, because getString and getGlyphName still read from
// them after parsing.
FontFileType1C *FontFileType1C::make(char *fileA, int lenA) {
  auto *ff = new FontFileType1C(fileA, lenA, false);
  if (!ff->parse()) {
    delete ff;
    return nullptr;
  }
  return ff;
}

FontFileType1C *FontFileType1C::load(const char *fileName) {
  int lenA = 0;
  char *fileA = readFile(fileName, &lenA);
  if (!fileA) {
    return nullptr;
  }
  // Passing true hands the buffer from readFile to the reader, so the failure path below deletes
  // only the reader and must not free fileA itself.
  auto *ff = new FontFileType1C(fileA, lenA, true);
  if (!ff->parse()) {
    delete ff;
    return nullptr;
  }
  return ff;
}

// Pointers start out null so that the destructor can run on a reader whose parse stopped at any
// step.
FontFileType1C::FontFileType1C(char *fileA, int lenA, bool freeFileDataA)
    : FontFileBase(fileA, lenA, freeFileDataA), name(nullptr), encoding(nullptr), stdEnc(nullptr), nameIdx(),
      topDictIdx(), stringIdx(), gsubrIdx(), charStringsIdx(), topDict(), nFDs(0), charset(nullptr), charsetLength(0),
      nGlyphs(0), gsubrBias(0), parsedOk(false), ops(), nOps(0) {}

FontFileType1C::~FontFileType1C() {
  gfree(name);
  // Only the table built from the font's own data is released, entry by entry. stdEnc points to a
  // shared table and must not be freed.
  if (encoding) {
    for (int i = 0; i < 256; ++i) {
      gfree(encoding[i]);
    }
    gfree(encoding);
  }
}

// At most one of stdEnc and encoding is set, since buildEncoding returns before allocating when it
// picks a predefined table. With neither set the result is NULL.
const char *const *FontFileType1C::getEncoding() const {
  if (stdEnc) {
    return stdEnc;
  }
  return encoding;
}

// The charset length can differ from the glyph count, as a predefined charset has a fixed size. A
// glyph past its end gets 0, which is .notdef as a SID, instead of a read beyond the table.
int FontFileType1C::charsetSID(int gid) const { return gid >= 0 && gid < charsetLength ? charset[gid] : 0; }

// The order of steps matters: the top DICT supplies the offsets and tells whether the font is
// CID-keyed, CharStrings supplies nGlyphs, and the encoding looks its names up through the
// charset. A false return makes make and load drop the reader.
bool FontFileType1C::parse() {
  parsedOk = true;
  // Some producers put one byte in front of the header.
  if (len > 0 && file[0] != 1) {
    // A CFF header begins with major version 1. All offsets count from the header, so moving file
    // itself keeps every later read right without a correction term.
    ++file;
    --len;
  }
  // Byte 2 of the header is its own size, and the Name INDEX starts right after it. The next three
  // INDEXes have no offsets of their own; each starts where the one before it ends.
  int hdrSize = getU8(2, &parsedOk);
  getIndex(hdrSize, &nameIdx, &parsedOk);
  getIndex(nameIdx.endPos, &topDictIdx, &parsedOk);
  getIndex(topDictIdx.endPos, &stringIdx, &parsedOk);
  getIndex(stringIdx.endPos, &gsubrIdx, &parsedOk);
  if (!parsedOk) {
    return false;
  }
  gsubrBias = gsubrIdx.len < 1240 ? 107 : gsubrIdx.len < 33900 ? 1131 : 32768;

  if (nameIdx.len > 0) {
    Type1CIndexVal val;
    getIndexVal(&nameIdx, 0, &val, &parsedOk);
    if (!parsedOk) {
      return false;
    }
    // One extra byte for the terminator, as strings in an INDEX are stored without one.
    name = static_cast<char *>(gmalloc(val.len + 1));
    memcpy(name, file + val.pos, static_cast<size_t>(val.len));
    name[val.len] = '\0';
  }

  // isCIDFont looks at the first operator of the top DICT, so it gives no useful answer before
  // this call.
  readTopDict();
  if (!parsedOk) {
    return false;
  }

  if (isCIDFont()) {
    if (topDict.fdArrayOffset == 0) {
      nFDs = 1;
      privateDicts.assign(1, Type1CPrivateDict());
      // Offset 0 and size 0 make readPrivateDict write its defaults and return, so a CID font
      // without an FDArray still has one valid entry.
      readPrivateDict(0, 0, &privateDicts[0]);
    } else {
      Type1CIndex fdIdx;
      getIndex(topDict.fdArrayOffset, &fdIdx, &parsedOk);
      if (!parsedOk) {
        return false;
      }
      // One private DICT per FDArray entry, in the same order, so that an FDSelect value is an
      // index into privateDicts.
      nFDs = fdIdx.len;
      privateDicts.assign(static_cast<size_t>(nFDs), Type1CPrivateDict());
      for (int i = 0; i < nFDs; ++i) {
        Type1CIndexVal val;
        getIndexVal(&fdIdx, i, &val, &parsedOk);
        if (!parsedOk) {
          return false;
        }
        readFD(val.pos, val.len, &privateDicts[static_cast<size_t>(i)]);
      }
    }
  } else {
    nFDs = 1;
    privateDicts.assign(1, Type1CPrivateDict());
    readPrivateDict(topDict.privateOffset, topDict.privateSize, &privateDicts[0]);
  }
  if (!parsedOk) {
    return false;
  }

  // Offset 0 is what readTopDict leaves when the operator is absent. Without CharStrings there is
  // no glyph count, so the font is rejected.
  if (topDict.charStringsOffset <= 0) {
    parsedOk = false;
    return false;
  }
  getIndex(topDict.charStringsOffset, &charStringsIdx, &parsedOk);
  if (!parsedOk) {
    return false;
  }
  // There is one charstring per glyph, so this count is the glyph count. It sizes fdSelect and
  // ownCharset and limits the encoding loops, and so has to be known before them.
  nGlyphs = charStringsIdx.len;

  if (isCIDFont()) {
    readFDSelect();
    if (!parsedOk) {
      return false;
    }
  }
  if (!readCharset()) {
    parsedOk = false;
    return false;
  }
  // CID fonts select glyphs by CID and synthetic fonts carry no encoding of their own here, so
  // both leave getEncoding returning NULL.
  if (!isCIDFont() && topDict.firstOp != opSyntheticBase) {
    buildEncoding();
  }
  // Not simply true: buildEncoding clears parsedOk when a code refers to a string that does not
  // exist.
  return parsedOk;
}

// Sets the defaults first, since a DICT omits entries that have their default value, then runs
// through the operators. Operands come before their operator, so numbers pile up in ops until an
// operator uses them. A byte getOp cannot read clears parsedOk and so rejects the font.
void FontFileType1C::readTopDict() {
  topDict.firstOp = -1;
  topDict.charsetOffset = 0;
  topDict.encodingOffset = 0;
  topDict.charStringsOffset = 0;
  topDict.privateSize = 0;
  topDict.privateOffset = 0;
  topDict.fontMatrix[0] = 0.001;
  topDict.fontMatrix[1] = topDict.fontMatrix[2] = 0;
  topDict.fontMatrix[3] = 0.001;
  topDict.fontMatrix[4] = topDict.fontMatrix[5] = 0;
  topDict.hasFontMatrix = false;
  topDict.registrySID = topDict.orderingSID = topDict.supplement = 0;
  topDict.cidCount = 8720;
  topDict.fdArrayOffset = 0;
  topDict.fdSelectOffset = 0;

  Type1CIndexVal val;
  getIndexVal(&topDictIdx, 0, &val, &parsedOk);
  if (!parsedOk) {
    return;
  }
  long long pos = val.pos;
  long long end = val.pos + val.len;
  nOps = 0;
  while (pos < end) {
    pos = getOp(pos, &parsedOk);
    if (!parsedOk) {
      return;
    }
    if (ops[nOps - 1].isNum) {
      continue;
    }
    int op = ops[nOps - 1].op;
    // Dropping the operator leaves nOps as the operand count, with the first operand in ops[0].
    --nOps; // the operands before the operator
    // Missing operands read as 0, so a short entry never picks up values left in ops by an earlier
    // one.
    auto num = [this](int i) { return i < nOps ? ops[i].num : 0.0; };
    if (topDict.firstOp < 0) {
      // Only the first operator is kept, because it marks the kind of font: ROS for CID-keyed,
      // SyntheticBase for synthetic. It stays -1 for a DICT without operators.
      topDict.firstOp = op;
    }
    switch (op) {
    case 0x0f: topDict.charsetOffset = toInt(num(0)); break;
    case 0x10: topDict.encodingOffset = toInt(num(0)); break;
    case 0x11: topDict.charStringsOffset = toInt(num(0)); break;
    case 0x12:
      topDict.privateSize = toInt(num(0));
      topDict.privateOffset = toInt(num(1));
      break;
    case 0x0c07:
      for (int i = 0; i < 6; ++i) {
        topDict.fontMatrix[i] = num(i);
      }
      topDict.hasFontMatrix = true;
      break;
    case opROS:
      topDict.registrySID = toInt(num(0));
      topDict.orderingSID = toInt(num(1));
      topDict.supplement = toInt(num(2));
      break;
    case 0x0c22: topDict.cidCount = toInt(num(0)); break;
    case 0x0c24: topDict.fdArrayOffset = toInt(num(0)); break;
    case 0x0c25: topDict.fdSelectOffset = toInt(num(0)); break;
    default: break;
    }
    // Operators that are not handled must clear the stack too, or their operands would be taken
    // for those of the next operator.
    nOps = 0;
  }
}

// One font dictionary of a CID font's FDArray: its matrix and private DICT.
void FontFileType1C::readFD(long long offset, int length, Type1CPrivateDict *pDict) {
  // Collected in locals, since readPrivateDict resets the matrix in pDict. Unlike the top DICT, an
  // operator with too few operands is ignored here and the defaults stay.
  double fontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  bool hasFontMatrix = false;
  int pSize = 0, pOffset = 0;
  long long pos = offset;
  long long end = offset + length;
  nOps = 0;
  while (pos < end) {
    pos = getOp(pos, &parsedOk);
    if (!parsedOk) {
      return;
    }
    if (ops[nOps - 1].isNum) {
      continue;
    }
    int op = ops[nOps - 1].op;
    --nOps;
    if (op == 0x12 && nOps >= 2) {
      pSize = toInt(ops[0].num);
      pOffset = toInt(ops[1].num);
    } else if (op == 0x0c07 && nOps >= 6) {
      for (int i = 0; i < 6; ++i) {
        fontMatrix[i] = ops[i].num;
      }
      hasFontMatrix = true;
    }
    nOps = 0;
  }
  // Must come after the loop, because it reuses ops and nOps, and before the matrix is copied,
  // because it overwrites pDict->fontMatrix and hasFontMatrix with defaults.
  readPrivateDict(pOffset, pSize, pDict);
  for (int i = 0; i < 6; ++i) {
    pDict->fontMatrix[i] = fontMatrix[i];
  }
  pDict->hasFontMatrix = hasFontMatrix;
}

// Fills in every field of pDict before reading, so the entry is valid whatever the data holds. The
// matrix is only given its default; readFD supplies a real one.
void FontFileType1C::readPrivateDict(long long offset, int length, Type1CPrivateDict *pDict) {
  pDict->fontMatrix[0] = 0.001;
  pDict->fontMatrix[1] = pDict->fontMatrix[2] = 0;
  pDict->fontMatrix[3] = 0.001;
  pDict->fontMatrix[4] = pDict->fontMatrix[5] = 0;
  pDict->hasFontMatrix = false;
  pDict->subrsOffset = 0;
  pDict->defaultWidthX = 0;
  pDict->nominalWidthX = 0;
  // A private DICT that does not lie in the data keeps the defaults.
  if (offset <= 0 || length <= 0 || !checkRegion(offset, length)) {
    return;
  }
  // A local flag, so a bad byte only ends the reading: entries found so far are kept, and the font
  // is not rejected.
  bool ok = true;
  long long pos = offset;
  long long end = offset + length;
  nOps = 0;
  while (pos < end) {
    pos = getOp(pos, &ok);
    if (!ok) {
      return;
    }
    if (ops[nOps - 1].isNum) {
      continue;
    }
    int op = ops[nOps - 1].op;
    --nOps;
    if (nOps >= 1) {
      switch (op) {
      case 0x13: {
        // Subrs is given relative to the start of the private DICT and stored as an absolute
        // offset: 40 in a DICT at 1000 gives 1040. An out-of-range operand becomes -1 and fails
        // the test below, leaving 0 for none.
        long long subrs = offset + toInt(ops[0].num, -1);
        if (toInt(ops[0].num, -1) > 0 && checkRegion(subrs, 2)) {
          pDict->subrsOffset = static_cast<int>(subrs);
        }
        break;
      }
      case 0x14: pDict->defaultWidthX = ops[0].num; break;
      case 0x15: pDict->nominalWidthX = ops[0].num; break;
      default: break;
      }
    }
    nOps = 0;
  }
}

// Gives each glyph the index of its font dictionary. Glyphs start at 0, which is also the result
// when the table is absent or its format is neither 0 nor 3.
void FontFileType1C::readFDSelect() {
  fdSelect.assign(static_cast<size_t>(nGlyphs), 0);
  if (topDict.fdSelectOffset == 0) {
    return;
  }
  long long pos = topDict.fdSelectOffset;
  int fmt = getU8(pos, &parsedOk);
  if (!parsedOk) {
    return;
  }
  if (fmt == 0) {
    // Format 0 is one byte per glyph, so the whole array is checked once and then copied.
    if (!checkRegion(pos + 1, nGlyphs)) {
      parsedOk = false;
      return;
    }
    // No glyphs leaves the vector without storage, which memcpy may not see.
    if (nGlyphs > 0) memcpy(fdSelect.data(), file + pos + 1, static_cast<size_t>(nGlyphs));
  } else if (fmt == 3) {
    // Format 3 stores the first glyph of each range, and the next range's first glyph ends the
    // current one, with a closing value after the last. Starts 0 and 10 with closing value 25 give
    // glyphs 0 to 9 the first dictionary and 10 to 24 the second. Each pass therefore reads three
    // bytes: the dictionary and the next start.
    int nRanges = getU16BE(pos + 1, &parsedOk);
    int gid0 = getU16BE(pos + 3, &parsedOk);
    pos += 5;
    for (int i = 0; i < nRanges; ++i) {
      int fd = getU8(pos, &parsedOk);
      int gid1 = getU16BE(pos + 1, &parsedOk);
      // Ranges must ascend and end within the glyph count; this also keeps the writes below inside
      // fdSelect.
      if (!parsedOk || gid0 > gid1 || gid1 > nGlyphs) {
        parsedOk = false;
        return;
      }
      pos += 3;
      for (int j = gid0; j < gid1; ++j) {
        fdSelect[static_cast<size_t>(j)] = static_cast<unsigned char>(fd);
      }
      gid0 = gid1;
    }
  }
}

// Offsets 0, 1 and 2 are not positions but select a predefined charset. For other values a table
// is read into ownCharset, one entry per glyph. A table that ends early fails the whole font, as
// glyphs would otherwise get wrong names or CIDs.
bool FontFileType1C::readCharset() {
  switch (topDict.charsetOffset) {
  case 0:
    charset = fontFileType1CISOAdobeCharset;
    charsetLength = static_cast<int>(sizeof(fontFileType1CISOAdobeCharset) / sizeof(unsigned short));
    return true;
  case 1:
    charset = fontFileType1CExpertCharset;
    charsetLength = static_cast<int>(sizeof(fontFileType1CExpertCharset) / sizeof(unsigned short));
    return true;
  case 2:
    charset = fontFileType1CExpertSubsetCharset;
    charsetLength = static_cast<int>(sizeof(fontFileType1CExpertSubsetCharset) / sizeof(unsigned short));
    return true;
  default: break;
  }
  ownCharset.assign(static_cast<size_t>(nGlyphs), 0);
  bool ok = true;
  long long pos = topDict.charsetOffset;
  int fmt = getU8(pos++, &ok);
  if (fmt == 0) {
    // Glyph 0 is always .notdef and is not stored in the table, so filling starts at 1 and entry 0
    // keeps its 0.
    for (int i = 1; i < nGlyphs && ok; ++i) {
      ownCharset[static_cast<size_t>(i)] = static_cast<unsigned short>(getU16BE(pos, &ok));
      pos += 2;
    }
  } else if (fmt == 1 || fmt == 2) {
    // Formats 1 and 2 store runs: a first SID or CID and the number that follow it, in one byte or
    // two. First 34 with 2 left gives 34, 35 and 36 to the next three glyphs. The count excludes
    // the first, hence j <= nLeft. A run longer than the remaining glyphs is cut off.
    int i = 1;
    while (i < nGlyphs && ok) {
      int c = getU16BE(pos, &ok);
      pos += 2;
      int nLeft;
      if (fmt == 1) {
        nLeft = getU8(pos++, &ok);
      } else {
        nLeft = getU16BE(pos, &ok);
        pos += 2;
      }
      for (int j = 0; j <= nLeft && i < nGlyphs && ok; ++j) {
        ownCharset[static_cast<size_t>(i++)] = static_cast<unsigned short>(c++);
      }
    }
  }
  if (!ok) {
    ownCharset.clear();
    charset = nullptr;
    charsetLength = 0;
    return false;
  }
  // charset points into the vector's storage, so ownCharset must not be resized after this.
  charset = ownCharset.data();
  charsetLength = nGlyphs;
  return true;
}

// Offsets 0 and 1 select shared predefined tables. Otherwise names are built from the font's
// codes: code to glyph, glyph to SID through the charset, SID to string. Needs nGlyphs and the
// charset to be in place.
void FontFileType1C::buildEncoding() {
  if (topDict.encodingOffset == 0) {
    stdEnc = fontEncodingArray(standardEncoding);
    return;
  }
  if (topDict.encodingOffset == 1) {
    stdEnc = fontEncodingArray(expertEncoding);
    return;
  }
  encoding = static_cast<char **>(gmallocn(256, sizeof(char *)));
  for (int i = 0; i < 256; ++i) {
    encoding[i] = nullptr;
  }
  // A later name for the same code replaces the earlier one, which is freed first. An unknown SID
  // clears parsedOk, which stops the loops and makes parse fail.
  auto setName = [this](int code, int sid) {
    char buf[256];
    getString(sid, buf, &parsedOk);
    if (!parsedOk) {
      return;
    }
    gfree(encoding[code]);
    encoding[code] = copyString(buf);
  };
  // Running out of data clears only this flag, so a cut-off encoding keeps the names read so far
  // and the font stays usable.
  bool ok = true;
  long long pos = topDict.encodingOffset;
  int fmt = getU8(pos++, &ok);
  if (!ok) {
    return;
  }
  // The low seven bits are the format; the top bit says that a supplement follows.
  if ((fmt & 0x7f) == 0) {
    // The stored count leaves out glyph 0, so 1 is added to make it an upper bound for glyph
    // numbers. Codes then belong to glyphs 1, 2 and so on in order.
    int nCodes = 1 + getU8(pos++, &ok);
    if (nCodes > nGlyphs) {
      nCodes = nGlyphs;
    }
    for (int i = 1; i < nCodes && ok && parsedOk; ++i) {
      int c = getU8(pos++, &ok);
      if (ok) {
        setName(c, charsetSID(i));
      }
    }
  } else if ((fmt & 0x7f) == 1) {
    // Each range is a first code and the number that follow it: 65 with 2 left gives codes 65, 66
    // and 67 to the next three glyphs. nCodes is the running glyph number and carries on from
    // range to range.
    int nRanges = getU8(pos++, &ok);
    int nCodes = 1;
    for (int i = 0; i < nRanges && ok && parsedOk; ++i) {
      int c = getU8(pos++, &ok);
      int nLeft = getU8(pos++, &ok);
      for (int j = 0; j <= nLeft && nCodes < nGlyphs && ok && parsedOk; ++j) {
        // A range such as 250 with 10 left runs past 255. The surplus codes have no slot, but
        // their glyphs are still counted, so later ranges stay aligned.
        if (c < 256) {
          setName(c, charsetSID(nCodes));
        }
        ++nCodes;
        ++c;
      }
    }
  }
  if ((fmt & 0x80) && ok) {
    // The supplement adds further codes for glyphs already encoded. It names the SID directly,
    // without going through the charset.
    int nSups = getU8(pos++, &ok);
    for (int i = 0; i < nSups && ok && parsedOk; ++i) {
      int c = getU8(pos++, &ok);
      int sid = getU16BE(pos, &ok);
      pos += 2;
      if (ok) {
        setName(c, sid);
      }
    }
  }
}

int *FontFileType1C::getCIDToGIDMap(int *nCIDs) const {
  *nCIDs = 0;
  if (!isCIDFont()) {
    return nullptr;
  }
  // Finds the highest CID first, so that the map has a slot for every value the second loop
  // writes. Charset 0, 5, 9 gives 10 entries with map[5] = 1 and map[9] = 2; CIDs in between stay
  // 0. If two glyphs share a CID, the later one wins.
  int n = 0;
  for (int g = 0; g < nGlyphs; ++g) {
    if (charsetSID(g) > n) {
      n = charsetSID(g);
    }
  }
  ++n;
  int *map = static_cast<int *>(gmallocn(n, sizeof(int)));
  for (int c = 0; c < n; ++c) {
    map[c] = 0;
  }
  for (int g = 0; g < nGlyphs; ++g) {
    map[charsetSID(g)] = g;
  }
  *nCIDs = n;
  return map;
}

void FontFileType1C::getFontMatrix(double *mat) const {
  const double *top = topDict.fontMatrix;
  // A CID font may put its matrix in the top DICT, in the font dictionaries or split over both.
  // The first dictionary stands for all of them here.
  if (isCIDFont() && !privateDicts.empty() && privateDicts[0].hasFontMatrix) {
    const double *fd = privateDicts[0].fontMatrix;
    if (topDict.hasFontMatrix) {
      // The dictionary's matrix is applied first, then the top one. This is done only when the top
      // DICT really has a matrix: multiplying by its default would scale 0.001 a second time, to
      // 0.000001.
      mat[0] = fd[0] * top[0] + fd[1] * top[2];
      mat[1] = fd[0] * top[1] + fd[1] * top[3];
      mat[2] = fd[2] * top[0] + fd[3] * top[2];
      mat[3] = fd[2] * top[1] + fd[3] * top[3];
      mat[4] = fd[4] * top[0] + fd[5] * top[2] + top[4];
      mat[5] = fd[4] * top[1] + fd[5] * top[3] + top[5];
    } else {
      for (int i = 0; i < 6; ++i) {
        mat[i] = fd[i];
      }
    }
    return;
  }
  for (int i = 0; i < 6; ++i) {
    mat[i] = top[i];
  }
}

char *FontFileType1C::getGlyphName(int gid) const {
  // In a CID font the charset holds CIDs, which are not string numbers, so there is no name to
  // look up.
  if (gid < 0 || gid >= nGlyphs || isCIDFont()) {
    return nullptr;
  }
  char buf[256];
  bool ok = true;
  getString(charsetSID(gid), buf, &ok);
  return ok ? copyString(buf) : nullptr;
}

char *FontFileType1C::getString(int sid, char *buf, bool *ok) const {
  buf[0] = '\0';
  if (sid < 0) {
    *ok = false;
    return buf;
  }
  if (sid < nStdStrings) {
    // No length check is needed, as the longest standard name is far shorter than the caller's 256
    // bytes.
    strcpy(buf, fontFileType1CStdStrings[sid]);
    return buf;
  }
  Type1CIndexVal val;
  bool valOk = true;
  getIndexVal(&stringIdx, sid - nStdStrings, &val, &valOk);
  if (!valOk) {
    *ok = false;
    return buf;
  }
  // Cuts a long string to 255 bytes, leaving room for the terminator in the 256-byte buffer.
  int n = val.len > 255 ? 255 : val.len;
  memcpy(buf, file + val.pos, static_cast<size_t>(n));
  buf[n] = '\0';
  return buf;
}

// One DICT operand or operator at pos, pushed onto ops (at most 49 kept);
// returns the position after it.
long long FontFileType1C::getOp(long long pos, bool *ok) {
  // The first byte decides the kind and length of the item. The callers look at ops[nOps - 1]
  // next, so something is pushed on every path, even when ok is cleared.
  Type1COp op;
  op.isNum = true;
  op.isFP = false;
  op.num = 0;
  op.op = 0;
  int b0 = getU8(pos++, ok);
  if (b0 == 28) {
    int x = getU16BE(pos, ok);
    pos += 2;
    // Sign extension of a 16-bit value: 0xFFFE is 65534, minus 65536 gives -2.
    op.num = x & 0x8000 ? x - 0x10000 : x;
  } else if (b0 == 29) {
    op.num = getS32BE(pos, ok);
    pos += 4;
  } else if (b0 == 30) {
    static const char nibbleChars[] = "0123456789.E?-";
    char buf[65];
    int n = 0;
    bool done = false;
    // A real number is packed as two characters per byte, high half first, until a half of 0x0f.
    // Bytes 0x0a 0x1c 0x3f spell 0.1E-3, which is 0.0001.
    while (!done && *ok) {
      int b = getU8(pos++, ok);
      for (int k = 0; k < 2 && !done; ++k) {
        int nib = k == 0 ? b >> 4 : b & 0x0f;
        if (nib == 0x0f) {
          done = true;
        } else if (nib == 0x0c) {
          // This code adds two characters, so its limit is one lower than below. Either way n
          // stops at 64, the last index of buf, where the terminator goes. Excess characters are
          // dropped while reading goes on to the end mark.
          if (n < 63) {
            buf[n++] = 'E';
            buf[n++] = '-';
          }
        } else if (nib != 0x0d && n < 64) {
          buf[n++] = nibbleChars[nib];
        }
      }
    }
    buf[n] = '\0';
    op.num = strtod(buf, nullptr);
    // An exponent too large for a double makes strtod return infinity; 0 is stored instead so that
    // it cannot spread into a matrix.
    if (!std::isfinite(op.num)) {
      op.num = 0;
    }
    op.isFP = true;
  } else if (b0 >= 32 && b0 <= 246) {
    // One byte covers -107 to 107. The two-byte forms below carry on from there: 247 5 is 113, and
    // 252 0 is -364.
    op.num = b0 - 139;
  } else if (b0 >= 247 && b0 <= 250) {
    op.num = ((b0 - 247) << 8) + getU8(pos++, ok) + 108;
  } else if (b0 >= 251 && b0 <= 254) {
    op.num = -((b0 - 251) << 8) - getU8(pos++, ok) - 108;
  } else if (b0 == 12) {
    op.isNum = false;
    op.op = 0x0c00 + getU8(pos++, ok);
  } else if (b0 <= 21) {
    op.isNum = false;
    op.op = b0;
  } else {
    *ok = false;
  }
  // With the stack full, further numbers are dropped, but an operator takes the last slot.
  // Otherwise the callers would never see it and would run this entry into the next.
  if (nOps < 49) {
    ops[nOps++] = op;
  } else if (!op.isNum) {
    ops[nOps - 1] = op; // the operator still ends the entry
  }
  return pos;
}

void FontFileType1C::getIndex(long long pos, Type1CIndex *idx, bool *ok) const {
  idx->pos = pos;
  idx->len = getU16BE(pos, ok);
  if (idx->len == 0) {
    idx->offSize = 0;
    // An empty INDEX is just its two-byte count, with no offset size or offsets, so the next
    // structure begins right after it.
    idx->startPos = idx->endPos = pos + 2;
  } else {
    idx->offSize = getU8(pos + 2, ok);
    if (idx->offSize < 1 || idx->offSize > 4) {
      *ok = false;
      idx->offSize = 1;
    }
    // Stored offsets count from 1, so startPos is set one byte before the data and an offset can
    // simply be added. At pos 4 with one entry and one-byte offsets, the offsets are at 7 and 8,
    // data starts at 9, and startPos is 8. A last offset of 6 gives endPos 14, for five bytes of
    // data.
    idx->startPos = pos + 3 + (idx->len + 1LL) * idx->offSize - 1;
    if (idx->startPos < 0 || idx->startPos > len) {
      *ok = false;
    }
    idx->endPos =
        idx->startPos + getUVarBE(pos + 3 + static_cast<long long>(idx->len) * idx->offSize, idx->offSize, ok);
    if (idx->endPos < idx->startPos || idx->endPos > len) {
      *ok = false;
    }
  }
  if (!*ok) {
    // Leaves no half-computed positions behind on failure, including when ok was already false on
    // entry.
    idx->startPos = idx->endPos = 0;
  }
}

// An entry runs from its own offset to the next one; the INDEX holds one offset more than entries,
// so this works for the last as well. val is emptied first and stays so on failure.
void FontFileType1C::getIndexVal(const Type1CIndex *idx, int i, Type1CIndexVal *val, bool *ok) const {
  val->pos = 0;
  val->len = 0;
  if (i < 0 || i >= idx->len) {
    *ok = false;
    return;
  }
  long long pos0 = idx->startPos + getUVarBE(idx->pos + 3 + static_cast<long long>(i) * idx->offSize, idx->offSize, ok);
  long long pos1 =
      idx->startPos + getUVarBE(idx->pos + 3 + static_cast<long long>(i + 1) * idx->offSize, idx->offSize, ok);
  // Offsets come straight from the data and may be out of order. Requiring both ends to lie
  // between startPos and endPos, in order, means callers can copy val->len bytes without another
  // check.
  if (!*ok || pos0 < idx->startPos || pos0 > idx->endPos || pos1 > idx->endPos || pos1 < pos0) {
    *ok = false;
    return;
  }
  val->pos = pos0;
  val->len = static_cast<int>(pos1 - pos0);
}
