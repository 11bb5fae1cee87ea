// WinAnsi, MacRoman and MacExpert as PDF defines them, and the CFF Expert
// encoding. Standard, Symbol and ZapfDingbats come from the base-14 metrics
// (resources/afm/Base14Encodings.cc).
#include "fontfile/FontEncodingTables.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

// The lists, used only while compiling: packed below. Eight codes a row.
// clang-format off
// PDFDocEncoding: the glyph names of the text-string encoding.
constexpr const char *docEncodingList[256] = {
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 0
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 8
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 16
  "breve", "caron", "circumflex", "dotaccent", "hungarumlaut", "ogonek", "ring", "tilde", // 24
  "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle", // 32
  "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", // 40
  "zero", "one", "two", "three", "four", "five", "six", "seven", // 48
  "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", // 56
  "at", "A", "B", "C", "D", "E", "F", "G", // 64
  "H", "I", "J", "K", "L", "M", "N", "O", // 72
  "P", "Q", "R", "S", "T", "U", "V", "W", // 80
  "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", // 88
  "grave", "a", "b", "c", "d", "e", "f", "g", // 96
  "h", "i", "j", "k", "l", "m", "n", "o", // 104
  "p", "q", "r", "s", "t", "u", "v", "w", // 112
  "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr, // 120
  "bullet", "dagger", "daggerdbl", "ellipsis", "emdash", "endash", "florin", "fraction", // 128
  "guilsinglleft", "guilsinglright", "minus", "perthousand", "quotedblbase", "quotedblleft", "quotedblright", "quoteleft", // 136
  "quoteright", "quotesinglbase", "trademark", "fi", "fl", "Lslash", "OE", "Scaron", // 144
  "Ydieresis", "Zcaron", "dotlessi", "lslash", "oe", "scaron", "zcaron", nullptr, // 152
  "Euro", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section", // 160
  "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", nullptr, "registered", "macron", // 168
  "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered", // 176
  "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown", // 184
  "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", // 192
  "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis", // 200
  "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply", // 208
  "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls", // 216
  "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla", // 224
  "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis", // 232
  "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide", // 240
  "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis", // 248
};

// The number at the end of each row is the code of its first entry, so florin, fourth in the row
// marked 128, is code 131. From 32 up no code is left without a name, unlike the other lists in
// this file. Codes 127, 129, 141, 143, 144 and 157 are filled with bullet, whose own place is 149.
// The names space (32 and 160) and hyphen (45 and 173) also come twice, so a search from name to
// code can meet several matches and has to settle which one it wants.
constexpr const char *winAnsiEncodingList[256] = {
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 0
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 8
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 16
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 24
  "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle", // 32
  "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", // 40
  "zero", "one", "two", "three", "four", "five", "six", "seven", // 48
  "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", // 56
  "at", "A", "B", "C", "D", "E", "F", "G", // 64
  "H", "I", "J", "K", "L", "M", "N", "O", // 72
  "P", "Q", "R", "S", "T", "U", "V", "W", // 80
  "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", // 88
  "grave", "a", "b", "c", "d", "e", "f", "g", // 96
  "h", "i", "j", "k", "l", "m", "n", "o", // 104
  "p", "q", "r", "s", "t", "u", "v", "w", // 112
  "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "bullet", // 120
  "Euro", "bullet", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl", // 128
  "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "bullet", "Zcaron", "bullet", // 136
  "bullet", "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash", // 144
  "tilde", "trademark", "scaron", "guilsinglright", "oe", "bullet", "zcaron", "Ydieresis", // 152
  "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section", // 160
  "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron", // 168
  "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered", // 176
  "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown", // 184
  "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", // 192
  "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis", // 200
  "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply", // 208
  "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls", // 216
  "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla", // 224
  "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis", // 232
  "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide", // 240
  "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis", // 248
};

// Agrees with winAnsiEncodingList from 32 to 126 and parts from it above that: eacute is 142 here
// but 233 there, so a code means nothing until the encoding is known. The codes without a name are
// 0 to 31, 127 and 240. The name space comes twice, at 32 and 202. Mathematical names such as
// notequal (173), infinity (176) and lozenge (215) are found here and not in the WinAnsi list,
// while Euro, Scaron and brokenbar are found there and not here, so neither list can stand in for
// the other.
constexpr const char *macRomanEncodingList[256] = {
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 0
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 8
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 16
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 24
  "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle", // 32
  "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", // 40
  "zero", "one", "two", "three", "four", "five", "six", "seven", // 48
  "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", // 56
  "at", "A", "B", "C", "D", "E", "F", "G", // 64
  "H", "I", "J", "K", "L", "M", "N", "O", // 72
  "P", "Q", "R", "S", "T", "U", "V", "W", // 80
  "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", // 88
  "grave", "a", "b", "c", "d", "e", "f", "g", // 96
  "h", "i", "j", "k", "l", "m", "n", "o", // 104
  "p", "q", "r", "s", "t", "u", "v", "w", // 112
  "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr, // 120
  "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute", // 128
  "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave", // 136
  "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute", // 144
  "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis", // 152
  "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls", // 160
  "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE", "Oslash", // 168
  "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff", "summation", // 176
  "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae", "oslash", // 184
  "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal", "Delta", "guillemotleft", // 192
  "guillemotright", "ellipsis", "space", "Agrave", "Atilde", "Otilde", "OE", "oe", // 200
  "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide", "lozenge", // 208
  "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright", "fi", "fl", // 216
  "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", // 224
  "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", // 232
  nullptr, "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", // 240
  "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", // 248
};

// Small capitals sit where the lower-case letters are in the text encodings (Asmall is 97, as a
// is), and codes 135 to 159 follow macRomanEncodingList in the same way: aacute there is
// Aacutesmall here. The raised and lowered figures keep no such order. onesuperior to sixsuperior
// run from 218 to 223, but eightsuperior is 161 and ninesuperior is 225, so a figure's code has to
// be looked up and can't be worked out from its value. Many codes between the named ones are NULL,
// and callers must expect that well inside the printable range.
constexpr const char *macExpertEncodingList[256] = {
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 0
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 8
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 16
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 24
  "space", "exclamsmall", "Hungarumlautsmall", "centoldstyle", "dollaroldstyle", "dollarsuperior", "ampersandsmall", "Acutesmall", // 32
  "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader", "comma", "hyphen", "period", "fraction", // 40
  "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle", "sevenoldstyle", // 48
  "eightoldstyle", "nineoldstyle", "colon", "semicolon", nullptr, "threequartersemdash", nullptr, "questionsmall", // 56
  nullptr, nullptr, nullptr, nullptr, "Ethsmall", nullptr, nullptr, "onequarter", // 64
  "onehalf", "threequarters", "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds", // 72
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "ff", "fi", // 80
  "fl", "ffi", "ffl", "parenleftinferior", nullptr, "parenrightinferior", "Circumflexsmall", "hypheninferior", // 88
  "Gravesmall", "Asmall", "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall", // 96
  "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall", "Nsmall", "Osmall", // 104
  "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall", "Wsmall", // 112
  "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall", nullptr, // 120
  nullptr, "asuperior", "centsuperior", nullptr, nullptr, nullptr, nullptr, "Aacutesmall", // 128
  "Agravesmall", "Acircumflexsmall", "Adieresissmall", "Atildesmall", "Aringsmall", "Ccedillasmall", "Eacutesmall", "Egravesmall", // 136
  "Ecircumflexsmall", "Edieresissmall", "Iacutesmall", "Igravesmall", "Icircumflexsmall", "Idieresissmall", "Ntildesmall", "Oacutesmall", // 144
  "Ogravesmall", "Ocircumflexsmall", "Odieresissmall", "Otildesmall", "Uacutesmall", "Ugravesmall", "Ucircumflexsmall", "Udieresissmall", // 152
  nullptr, "eightsuperior", "fourinferior", "threeinferior", "sixinferior", "eightinferior", "seveninferior", "Scaronsmall", // 160
  nullptr, "centinferior", "twoinferior", nullptr, "Dieresissmall", nullptr, "Caronsmall", "osuperior", // 168
  "fiveinferior", nullptr, "commainferior", "periodinferior", "Yacutesmall", nullptr, "dollarinferior", nullptr, // 176
  nullptr, "Thornsmall", nullptr, "nineinferior", "zeroinferior", "Zcaronsmall", "AEsmall", "Oslashsmall", // 184
  "questiondownsmall", "oneinferior", "Lslashsmall", nullptr, nullptr, nullptr, nullptr, nullptr, // 192
  nullptr, "Cedillasmall", nullptr, nullptr, nullptr, nullptr, nullptr, "OEsmall", // 200
  "figuredash", "hyphensuperior", nullptr, nullptr, nullptr, nullptr, "exclamdownsmall", nullptr, // 208
  "Ydieresissmall", nullptr, "onesuperior", "twosuperior", "threesuperior", "foursuperior", "fivesuperior", "sixsuperior", // 216
  "sevensuperior", "ninesuperior", "zerosuperior", nullptr, "esuperior", "rsuperior", "tsuperior", nullptr, // 224
  nullptr, "isuperior", "ssuperior", "dsuperior", nullptr, nullptr, nullptr, nullptr, // 232
  nullptr, "lsuperior", "Ogoneksmall", "Brevesmall", "Macronsmall", "bsuperior", "nsuperior", "msuperior", // 240
  "commasuperior", "periodsuperior", "Dotaccentsmall", "Ringsmall", nullptr, nullptr, nullptr, nullptr, // 248
};

// Close to macExpertEncodingList in the lower half but not the same: code 35 has no name here and
// is centoldstyle there, and 95 is hyphensuperior here and hypheninferior there. The raised
// figures run in order from 200 (zerosuperior) to 209, and the lowered ones from 210
// (zeroinferior) to 219. Codes 224 to 255 are the small capitals of the lower-case letters that
// winAnsiEncodingList has at those codes, except 247, which is OEsmall where that list has divide.
// Codes 127 to 160 have no names at all.
constexpr const char *expertEncodingList[256] = {
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 0
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 8
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 16
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 24
  "space", "exclamsmall", "Hungarumlautsmall", nullptr, "dollaroldstyle", "dollarsuperior", "ampersandsmall", "Acutesmall", // 32
  "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader", "comma", "hyphen", "period", "fraction", // 40
  "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle", "sevenoldstyle", // 48
  "eightoldstyle", "nineoldstyle", "colon", "semicolon", "commasuperior", "threequartersemdash", "periodsuperior", "questionsmall", // 56
  nullptr, "asuperior", "bsuperior", "centsuperior", "dsuperior", "esuperior", nullptr, nullptr, // 64
  nullptr, "isuperior", nullptr, nullptr, "lsuperior", "msuperior", "nsuperior", "osuperior", // 72
  nullptr, nullptr, "rsuperior", "ssuperior", "tsuperior", nullptr, "ff", "fi", // 80
  "fl", "ffi", "ffl", "parenleftinferior", nullptr, "parenrightinferior", "Circumflexsmall", "hyphensuperior", // 88
  "Gravesmall", "Asmall", "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall", // 96
  "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall", "Nsmall", "Osmall", // 104
  "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall", "Wsmall", // 112
  "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall", nullptr, // 120
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 128
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 136
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 144
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 152
  nullptr, "exclamdownsmall", "centoldstyle", "Lslashsmall", nullptr, nullptr, "Scaronsmall", "Zcaronsmall", // 160
  "Dieresissmall", "Brevesmall", "Caronsmall", nullptr, "Dotaccentsmall", nullptr, nullptr, "Macronsmall", // 168
  nullptr, nullptr, "figuredash", "hypheninferior", nullptr, nullptr, "Ogoneksmall", "Ringsmall", // 176
  "Cedillasmall", nullptr, nullptr, nullptr, "onequarter", "onehalf", "threequarters", "questiondownsmall", // 184
  "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds", nullptr, nullptr, // 192
  "zerosuperior", "onesuperior", "twosuperior", "threesuperior", "foursuperior", "fivesuperior", "sixsuperior", "sevensuperior", // 200
  "eightsuperior", "ninesuperior", "zeroinferior", "oneinferior", "twoinferior", "threeinferior", "fourinferior", "fiveinferior", // 208
  "sixinferior", "seveninferior", "eightinferior", "nineinferior", "centinferior", "dollarinferior", "periodinferior", "commainferior", // 216
  "Agravesmall", "Aacutesmall", "Acircumflexsmall", "Atildesmall", "Adieresissmall", "Aringsmall", "AEsmall", "Ccedillasmall", // 224
  "Egravesmall", "Eacutesmall", "Ecircumflexsmall", "Edieresissmall", "Igravesmall", "Iacutesmall", "Icircumflexsmall", "Idieresissmall", // 232
  "Ethsmall", "Ntildesmall", "Ogravesmall", "Oacutesmall", "Ocircumflexsmall", "Otildesmall", "Odieresissmall", "OEsmall", // 240
  "Oslashsmall", "Ugravesmall", "Uacutesmall", "Ucircumflexsmall", "Udieresissmall", "Yacutesmall", "Thornsmall", "Ydieresissmall", // 248
};

// clang-format on

} // namespace

// constinit makes the build fail if the packing can't be done at compile time. The tables are
// therefore complete before any run-time initialiser starts, and a static object in another source
// file may read them from its constructor without regard to initialisation order.
constinit const FontEncoding docEncoding = packNames<fontEncodingChars>(docEncodingList);
// A const object at namespace scope is normally private to its source file. These five are visible
// to the rest of the program only because the header, included above, declares them extern first;
// dropping that declaration would leave other users with an unresolved symbol.
constinit const FontEncoding winAnsiEncoding = packNames<fontEncodingChars>(winAnsiEncodingList);
// A name's place in the list is its code in the packed table: macRomanEncoding[142] gives eacute,
// and macRomanEncoding[240], a nullptr in the list, gives NULL. A name dropped from the middle of
// a list would shift the names after it to the wrong codes.
constinit const FontEncoding macRomanEncoding = packNames<fontEncodingChars>(macRomanEncodingList);
// The character room is part of the type, so the encodings share one size and one type, and
// fontEncodingArray can take any of them. By the header's count the two expert lists need 1890 of
// the 1920 characters, which leaves 30 for longer or added names before fontEncodingChars must
// grow.
constinit const FontEncoding macExpertEncoding = packNames<fontEncodingChars>(macExpertEncodingList);
// Mixing this up with macExpertEncoding is easy to overlook, because both give the same names for
// the small letters (97 to 122) and old-style figures (48 to 57). The raised and lowered figures
// would show it: code 200 is zerosuperior here and has no name there.
constinit const FontEncoding expertEncoding = packNames<fontEncodingChars>(expertEncodingList);

// Builds the array on the first call for an encoding and hands back the same one afterwards. The
// encoding is recognised by its address, not its contents, so a copy would get an array of its
// own. The array's pointers lead into the encoding's own characters, so the argument has to live
// as long as the array does; pass the global tables, not a temporary. Several threads may call
// this at once.
const char *const *fontEncodingArray(const FontEncoding &encoding) {
  // Both statics are local, so they are set up on the first call, and the language makes that
  // setup happen once even when threads arrive together.
  static std::mutex lock;
  // Owns the arrays for the rest of the run. It can't grow beyond one entry for each distinct
  // FontEncoding object passed in.
  static std::map<const FontEncoding *, std::unique_ptr<const char *[]>> made;
  // Held until the return, so that looking up, making and filling are one step. Without it two
  // threads could change the map together, or one could be given an array that the other had only
  // half filled.
  std::lock_guard<std::mutex> hold(lock);
  // The lookup adds an empty pointer when the encoding is new. The reference to it stays valid
  // when entries for other encodings are added, since a std::map doesn't move its elements.
  std::unique_ptr<const char *[]> &names = made[&encoding];
  // An empty pointer marks an array not made yet. Should the allocation below throw, the entry
  // stays empty, the lock is released and the next call tries again.
  if (!names) {
    // One slot for each possible 8-bit code, so a caller can index it with any unsigned byte and
    // needs no range check.
    names = std::make_unique<const char *[]>(256);
    // Copies pointers, not characters. Codes without a glyph stay NULL in the array: for
    // macRomanEncoding, slot 142 points to eacute and slot 240 is NULL.
    for (int code = 0; code < 256; ++code) names[code] = encoding[code];
  }
  // The map keeps ownership, so the caller must not free the result. It can be read after the lock
  // is gone because nothing writes to a filled array again, and its type keeps callers from
  // replacing an entry.
  return names.get();
}
