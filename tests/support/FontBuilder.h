// Builds small font programs in memory for tests and benchmarks: sfnt
// (TrueType, OpenType-CFF) files and collections with the tables the
// readers look at, CFF programs (8-bit and CID-keyed) and Type 1 headers in
// text and PFB form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zztest {

// Big-endian integers.
std::string be16(int v);
std::string be32(uint32_t v);

struct SfntTable {
  std::string tag; // four characters
  std::string data;
};

// An sfnt file: version (0x00010000, or 0x4f54544f for "OTTO") and its
// tables, each 4-byte aligned, with a correct directory.
std::string sfnt(uint32_t version, const std::vector<SfntTable> &tables);
// A collection ("ttcf") holding the fonts (each an sfnt from sfnt()).
std::string ttc(const std::vector<std::string> &fonts);

// One cmap subtable with its platform and encoding.
struct CmapSubtable {
  int platform;
  int encoding;
  std::string data;
};
std::string cmapTable(const std::vector<CmapSubtable> &subtables);
// Format 0: codes 0..255.
std::string cmapFormat0(const std::map<int, int> &codeToGID);
// Format 4 with one segment per run of consecutive codes (idDelta form)
// and the closing 0xFFFF segment unless noSentinel.
std::string cmapFormat4(const std::map<int, int> &codeToGID, bool noSentinel = false);
// Format 6: glyph ids of codes first, first + 1, ...
std::string cmapFormat6(int first, const std::vector<int> &gids);

// A 'name' table (Windows platform, UTF-16BE) with the given name ids and
// strings (1 family, 2 style, 6 PostScript name).
std::string nameTable(const std::map<int, std::string> &names);

std::string postFormat1();
// Format 2: each glyph's name (standard Macintosh names by index, others
// as custom names).
std::string postFormat2(const std::vector<std::string> &names);
// Format 2.5: signed offsets into the standard order.
std::string postFormat25(const std::vector<int> &offsets);

// A complete TrueType font with nGlyphs empty glyphs and the extra tables
// (cmap, post, OS/2 ...).
std::string trueTypeFont(int nGlyphs, const std::vector<SfntTable> &extra, int locaFmt = 0);
// An OpenType font whose outlines are the CFF program given.
std::string openTypeCFF(const std::string &cff, int nGlyphs);

// A glyph made of filled rectangles, in font units (1000 to the em).
struct GlyphRect {
  int x0, y0, x1, y1;
};
struct OutlineGlyph {
  std::string name;
  std::vector<GlyphRect> rects; // none: an empty glyph
  int advance = 600;
};

// A TrueType font with real outlines: glyph i is glyphs[i] (glyph 0 the
// notdef), cmaps (3,1) format 4 and (1,0) format 0 from codeToGID, and the
// glyph names in 'post' format 2.
std::string trueTypeOutlineFont(const std::vector<OutlineGlyph> &glyphs, const std::map<int, int> &codeToGID);

// A composite glyph's component: glyph index, offset (ARGS_ARE_XY_VALUES),
// 16-bit or (when they fit) 8-bit arguments, and 0, 1, 2 or 4 transform
// values (a scale, an x and y scale, a 2 by 2 matrix).
struct TTComponent {
  int glyph = 0;
  int dx = 0, dy = 0;
  bool words = false;
  std::vector<double> transform;
  int extraFlags = 0;
};

TTComponent ttComponent(int glyph, int dx = 0, int dy = 0, bool words = false, std::vector<double> transform = {});

struct TTGlyph {
  std::vector<GlyphRect> rects;        // a simple glyph
  std::vector<TTComponent> components; // a composite one when not empty
  std::string raw;                     // when set: these bytes are the glyph
  int advance = 600;
};

// The bytes of a simple glyph made of the rectangles (at least one).
std::string ttSimpleGlyph(const std::vector<GlyphRect> &rects);

// One record of a name table and its string bytes as stored.
struct NameRecord {
  int platform, encoding, language, nameID;
  std::string bytes;
};
// A format 0 name table of the records, strings in record order.
std::string nameTableRecords(const std::vector<NameRecord> &records);
// UTF-16BE of an ASCII text.
std::string utf16be(const std::string &ascii);

// Format 12 (groups of consecutive codes and glyphs).
std::string cmapFormat12(const std::map<int, int> &codeToGID);

// A TrueType font for the writer's tests: glyph outlines and composites,
// either loca format, a Unicode cmap ((3,1) format 4, and (3,10) format 12
// when a code is above U+FFFF), OS/2 and post with the fields given; the
// tables of omit are left out and those of extra added (replacing a made
// table of the same tag).
struct TrueTypeSpec {
  std::vector<TTGlyph> glyphs;
  std::map<int, int> cmap;
  int locaFormat = 1;
  int unitsPerEm = 1000;
  int ascender = 800, descender = -200;
  std::vector<NameRecord> names; // none: Windows English family "Test", PostScript "TestFont"
  bool os2 = true;
  int os2Version = 3;
  int fsType = 0;
  int weightClass = 400;
  int xAvgCharWidth = 500;
  int familyClass = 0;     // high byte: the class
  std::vector<int> panose; // 10 bytes, zeros by default
  int xHeight = 500, capHeight = 700;
  bool bold = false, italic = false;
  bool post = true;
  int italicAngle = 0; // 16.16
  bool fixedPitch = false;
  std::vector<std::string> omit;
  std::vector<SfntTable> extra;
  uint32_t version = 0x00010000;
};
std::string trueTypeFont(const TrueTypeSpec &spec);

// A Type 1 font program (PFA, eexec part in hex) with the glyphs given and
// a built-in encoding of code to glyph name.
std::string type1Font(const std::string &name, const std::vector<OutlineGlyph> &glyphs,
                      const std::map<int, std::string> &encoding);

struct CffOptions {
  std::string name = "TestFont";
  bool cid = false;
  int nGlyphs = 4;
  // Charset: 0, 1, 2 (predefined) or -1 (own, below, in charsetFormat).
  int charsetOffset = -1;
  int charsetFormat = 0;
  // SIDs (or CIDs) of glyphs 1 .. nGlyphs - 1.
  std::vector<int> charset;
  // Encoding: 0, 1 (predefined) or -1 (own, in encodingFormat 0 or 1).
  int encodingOffset = 0;
  int encodingFormat = 0;
  // Codes of glyphs 1.. (format 0), or ranges {first code, nLeft} (format 1).
  std::vector<int> encodingCodes;
  std::vector<std::pair<int, int>> encodingRanges;
  std::vector<std::pair<int, int>> supplements; // code, SID
  std::vector<std::string> strings;             // SIDs 391 ...
  bool leadingByte = false;                     // one stray byte before the header
  bool fontMatrix = false;                      // a Top DICT FontMatrix [0.002 0 0 0.002 0 0]
  // Outlines of glyphs 0, 1, ... (the others, and all when empty, are
  // empty glyphs).
  std::vector<OutlineGlyph> outlines;
};
std::string cffFont(const CffOptions &opts);
// A CFF INDEX of the entries (offset size chosen by the data, or forced).
std::string cffIndex(const std::vector<std::string> &entries, int offSize = 0);

// The clear-text part of a Type 1 font: FontName, FontMatrix, then the
// encoding lines given ("/Encoding StandardEncoding def" or an array).
std::string type1Header(const std::string &name, const std::string &encodingLines);
// A PFB file: segments of (type, data); type 3 ends the file.
std::string pfb(const std::vector<std::pair<int, std::string>> &segments);

} // namespace zztest
