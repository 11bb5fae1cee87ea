/*
 * Packs the listed names into one character pool and indexes them with an open-addressed hash
 * table, all at compile time. Lookups hash the given bytes, probe the table and return a pointer
 * into the pool. Since every such pointer lies inside the pool, an address range test is enough to
 * tell shared text from allocated text.
 */
#include "pdf/core/CommonNamesInternal.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Dictionary keys and values met in nearly every file, the object syntax
// keywords and the content operators.
constexpr std::string_view commonNames[] = {
    // keywords
    "obj",
    "endobj",
    "R",
    "stream",
    "endstream",
    "<<",
    ">>",
    "[",
    "]",
    "xref",
    "trailer",
    "startxref",
    // content operators not already above
    "b",
    "B",
    "b*",
    "B*",
    "BDC",
    "BI",
    "BMC",
    "BT",
    "BX",
    "c",
    "cm",
    "CS",
    "cs",
    "d",
    "d0",
    "d1",
    "Do",
    "DP",
    "EI",
    "EMC",
    "ET",
    "EX",
    "f",
    "F",
    "f*",
    "G",
    "g",
    "gs",
    "h",
    "i",
    "ID",
    "j",
    "J",
    "K",
    "k",
    "l",
    "m",
    "M",
    "MP",
    "n",
    "q",
    "Q",
    "re",
    "RG",
    "rg",
    "ri",
    "s",
    "S",
    "SC",
    "sc",
    "SCN",
    "scn",
    "sh",
    "T*",
    "Tc",
    "Td",
    "TD",
    "Tf",
    "Tj",
    "TJ",
    "TL",
    "Tm",
    "Tr",
    "Ts",
    "Tw",
    "Tz",
    "v",
    "w",
    "W",
    "W*",
    "y",
    "'",
    "\"",
    // names
    "A",
    "AA",
    "AcroForm",
    "Annot",
    "Annots",
    "AP",
    "AS",
    "Ascent",
    "BaseEncoding",
    "BaseFont",
    "BBox",
    "BitsPerComponent",
    "BlackPoint",
    "BM",
    "Border",
    "BS",
    "C",
    "CA",
    "ca",
    "CapHeight",
    "Catalog",
    "CharProcs",
    "CIDFontType0",
    "CIDFontType2",
    "CIDSystemInfo",
    "CIDToGIDMap",
    "ColorSpace",
    "Colors",
    "Columns",
    "Contents",
    "Count",
    "CreationDate",
    "Creator",
    "CropBox",
    "D",
    "DA",
    "DCTDecode",
    "Decode",
    "DecodeParms",
    "Descent",
    "DescendantFonts",
    "Dest",
    "Dests",
    "DeviceCMYK",
    "DeviceGray",
    "DeviceN",
    "DeviceRGB",
    "Differences",
    "DR",
    "DV",
    "Encoding",
    "Encrypt",
    "ExtGState",
    "Extend",
    "FT",
    "Ff",
    "Fields",
    "Filter",
    "First",
    "FirstChar",
    "Flags",
    "FlateDecode",
    "Font",
    "FontBBox",
    "FontDescriptor",
    "FontFile",
    "FontFile2",
    "FontFile3",
    "FontMatrix",
    "FontName",
    "Form",
    "FormType",
    "Function",
    "FunctionType",
    "Group",
    "H",
    "Height",
    "ICCBased",
    "ID",
    "Identity",
    "Identity-H",
    "Image",
    "ImageB",
    "ImageC",
    "ImageI",
    "ImageMask",
    "Index",
    "Indexed",
    "Info",
    "Interpolate",
    "ItalicAngle",
    "Kids",
    "Lang",
    "LastChar",
    "Length",
    "Length1",
    "Length2",
    "Length3",
    "Limits",
    "Link",
    "Mask",
    "Matrix",
    "MaxWidth",
    "MediaBox",
    "Metadata",
    "MissingWidth",
    "MK",
    "ModDate",
    "N",
    "Name",
    "Names",
    "Next",
    "Nums",
    "O",
    "ObjStm",
    "OC",
    "OCProperties",
    "OpenAction",
    "Ordering",
    "Outlines",
    "P",
    "Page",
    "PageLabels",
    "PageLayout",
    "PageMode",
    "Pages",
    "Parent",
    "Pattern",
    "PatternType",
    "PDF",
    "Predictor",
    "Prev",
    "ProcSet",
    "Producer",
    "Properties",
    "Range",
    "Rect",
    "Registry",
    "Resources",
    "Root",
    "Rotate",
    "Shading",
    "ShadingType",
    "Size",
    "SMask",
    "Span",
    "StemH",
    "StemV",
    "StructParents",
    "StructTreeRoot",
    "Subtype",
    "Supplement",
    "T",
    "Text",
    "Title",
    "ToUnicode",
    "TR",
    "TrueType",
    "Type",
    "Type0",
    "Type1",
    "Type3",
    "TU",
    "U",
    "URI",
    "V",
    "Version",
    "W",
    "Widget",
    "Width",
    "Widths",
    "WinAnsiEncoding",
    "X",
    "XHeight",
    "XObject",
    "XRef",
    "XYZ",
    "Fit",
    "FitH",
    "GoTo",
    "S",
    "Action",
    "Annotation",
    "Sect",
    "MCID",
    "StandardEncoding",
    "MacRomanEncoding",
    "Separation",
    "CalRGB",
    "CalGray",
    "Lab",
    "Alternate",
    "FontStretch",
    "FontWeight",
    "FontFamily",
    "Leading",
    "AvgWidth",
    "CharSet",
    "LW",
    "LC",
    "LJ",
    "ML",
    "SA",
    "OP",
    "op",
    "OPM",
    "Normal",
    "Multiply",
    "Transparency",
    "CS",
    "I",
    "K",
    "Off",
    "On",
    "Yes",
    "Tx",
    "Btn",
    "Ch",
    "Sig",
    "NeedAppearances",
    "Popup",
    "Open",
    "Highlight",
    "Ink",
    "Square",
    "Circle",
    "Line",
    "FreeText",
    "StrikeOut",
    "Underline",
    "QuadPoints",
    "IC",
    "RD",
    "NM",
    "M",
    "F",
};

// The table size must stay a power of two, because slots are picked by masking with tableSize - 1.
// It must also stay well above the number of names: probing ends only at an empty slot.
constexpr int tableBits = 10;
constexpr int tableSize = 1 << tableBits;
// Raise this when adding a longer name, or the build stops. Lengths are stored in 8 bits, so it
// may not exceed 255.
constexpr size_t maxNameLength = 24;

// 32-bit FNV-1a. The cast makes bytes from 0x80 up hash alike whether char is signed or not.
// Building and lookup must share this function, or names would be sought in the wrong slots.
constexpr uint32_t hashOf(const char *s, size_t len) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < len; ++i) {
    h = (h ^ (unsigned char)s[i]) * 16777619u;
  }
  return h;
}

// Counts one NUL per name and also counts names listed twice, such as "ID" and "K", so it is an
// upper bound and the pool's tail may stay unused.
constexpr size_t poolBytes() {
  size_t n = 0;
  for (std::string_view s : commonNames) n += s.size() + 1;
  return n;
}

struct Table {
  char pool[poolBytes()] = {};
  uint16_t slot[tableSize] = {}; // offset + 1 into pool, 0 for empty
  // Lets a lookup reject a candidate by length before comparing any text.
  uint8_t length[tableSize] = {};
  bool ok = true; // names fit, and none is listed twice with its slot kept
};

// The caller has already matched the lengths, so a holds at least b.size() characters. A plain
// loop is used because memcmp cannot run in a constant expression.
constexpr bool sameText(const char *a, std::string_view b) {
  for (size_t i = 0; i < b.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Copies each name with its NUL and links it by offset plus one: "obj" goes to offset 0 and is
// stored as 1, "endobj" follows at offset 4 and is stored as 5. The added one keeps the first name
// apart from an empty slot.
constexpr Table buildTable() {
  Table t;
  size_t at = 0;
  for (std::string_view s : commonNames) {
    if (s.size() > maxNameLength) t.ok = false;
    uint32_t h = hashOf(s.data(), s.size()) & (tableSize - 1);
    bool dup = false;
    while (t.slot[h]) {
      if (t.length[h] == s.size() && sameText(t.pool + t.slot[h] - 1, s)) dup = true;
      // Linear probing, wrapping from slot 1023 to 0. After a duplicate is seen the loop still
      // runs on to an empty slot, which is then left unused.
      h = (h + 1) & (tableSize - 1);
    }
    if (dup) continue; // listed twice: the first copy serves
    for (size_t i = 0; i < s.size(); ++i) t.pool[at + i] = s[i];
    t.pool[at + s.size()] = '\0';
    t.slot[h] = (uint16_t)(at + 1);
    t.length[h] = (uint8_t)s.size();
    at += s.size() + 1;
  }
  return t;
}

// As a constant it needs no start-up code, so it can be used from other static initializers.
constexpr Table table = buildTable();
static_assert(table.ok, "a common name is longer than maxNameLength");
// The stored value is the offset plus one, and that too has to fit.
static_assert(poolBytes() < 65535, "pool offsets are 16-bit");

} // namespace

const char *findCommonName(const char *s, size_t len) {
  // No longer text can match, so long strings are turned away without hashing.
  if (len == 0 || len > maxNameLength) return nullptr;
  // Follows the same probe sequence as buildTable. Entries are never removed, so the first empty
  // slot proves the name absent.
  for (uint32_t h = hashOf(s, len) & (tableSize - 1); table.slot[h]; h = (h + 1) & (tableSize - 1)) {
    const char *name = table.pool + table.slot[h] - 1;
    if (table.length[h] == len && !memcmp(name, s, len)) return name;
  }
  return nullptr;
}

bool isCommonName(const char *p) {
  // Compared as integers: the pointers need not point into one array.
  const uintptr_t q = (uintptr_t)p, first = (uintptr_t)table.pool;
  return q >= first && q < first + sizeof(table.pool);
}
