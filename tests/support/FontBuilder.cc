/*
 * Builds TrueType, OpenType CFF, Type 1 and PFB fonts in memory as byte strings, from glyph
 * rectangles, code maps and option structs. Small writers such as be16 and be32 produce the
 * fields, table functions join these, and sfnt puts the finished tables behind a directory; ttc
 * can then pack several such fonts together. No changing state is shared, and results are returned
 * by value. Offsets are worked out from the sizes of strings already built, so a field added to a
 * table must also be counted in the offsets and lengths that cover it.
 */
#include "FontBuilder.h"

#include <algorithm>

namespace zztest {

namespace {

// The standard Macintosh glyph order (the first 258 'post' names), by name.
const char *const macNames[] = {".notdef",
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
                                "Z"};

// The position in the list is the glyph number: "space" gives 3 and "A" gives 36. A name that is
// not listed gives -1, and postFormat2 then stores it as a string of its own.
int macIndex(const std::string &name) {
  for (size_t i = 0; i < sizeof(macNames) / sizeof(macNames[0]); ++i) {
    if (name == macNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// Rounds up to a multiple of four with zero bytes. An empty string stays empty, and a length that
// already fits gains nothing.
std::string pad4(std::string s) {
  while (s.size() % 4) s += '\0';
  return s;
}

// The mask keeps the low eight bits, so negative values come out in two's complement: -1 becomes
// 0xff.
std::string u8(int v) { return std::string(1, static_cast<char>(v & 0xff)); }

// A CFF DICT integer in the 5-byte form, so sizes do not depend on values.
std::string dictInt5(int v) { return u8(29) + be32(static_cast<uint32_t>(v)); }

// Two-byte operators are passed as 0x0c00 plus the second byte: 0x0c07 is written as 12, 7.
std::string dictOp(int op) { return op >= 0x0c00 ? u8(12) + u8(op & 0xff) : u8(op); }

// A charstring number (Type 1 and Type 2 share the short forms; larger
// values take 255 + int32 in Type 1 and 28 + int16 in Type 2).
std::string csNum(int v, bool type1) {
  if (v >= -107 && v <= 107) return u8(v + 139);
  // Two bytes hold 108 to 1131. For 500, 500 - 108 = 392, which gives 1 + 247 = 248 and then 136.
  // The next line mirrors this for negatives, so -500 becomes 252, 136.
  if (v >= 108 && v <= 1131) return u8((v - 108) / 256 + 247) + u8((v - 108) % 256);
  if (v >= -1131 && v <= -108) return u8((-v - 108) / 256 + 251) + u8((-v - 108) % 256);
  if (type1) return u8(255) + be32(static_cast<uint32_t>(v));
  return u8(28) + be16(v);
}

// The rectangles of a glyph as charstring path operators from the origin:
// each a move and four lines back to its corner.
std::string rectOps(const std::vector<GlyphRect> &rects, bool type1) {
  std::string out;
  int cx = 0, cy = 0;
  for (const GlyphRect &r : rects) {
    // Operators take distances from the current point, so the move (21) starts at the previous
    // rectangle's corner. For a rectangle from (0,0) to (100,50) followed by one at (200,0), the
    // second move is 200, 0.
    out += csNum(r.x0 - cx, type1) + csNum(r.y0 - cy, type1) + u8(21);
    // 6 draws a horizontal line and 7 a vertical one, each with a single operand. The four lines
    // go right, up, left and down for a rectangle with x1 > x0 and y1 > y0.
    out += csNum(r.x1 - r.x0, type1) + u8(6) + csNum(r.y1 - r.y0, type1) + u8(7);
    out += csNum(r.x0 - r.x1, type1) + u8(6) + csNum(r.y0 - r.y1, type1) + u8(7);
    if (type1) out += u8(9); // closepath
    // The last line has already returned to the corner, so cx and cy are right for both formats.
    cx = r.x0;
    cy = r.y0;
  }
  return out;
}

// Type 1 encryption (eexec with r = 55665, charstrings with r = 4330),
// four leading bytes first.
std::string t1Encrypt(const std::string &plain, uint16_t r) {
  std::string out;
  for (char ch : std::string(4, '\0') + plain) {
    // The key's high byte masks the plain byte, and the encrypted byte feeds the next key. With r
    // = 55665 (0xd971) the first zero byte becomes 0xd9, the key moves on to 54849 (0xd641), and
    // the second becomes 0xd6. A decoder drops the first four bytes, so the output is four longer
    // than the input.
    uint8_t c = static_cast<uint8_t>(ch) ^ static_cast<uint8_t>(r >> 8);
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    out += static_cast<char>(c);
  }
  return out;
}

} // namespace

// Signed and unsigned fields share this writer, since u8 masks each half: -200 is written as ff
// 38.
std::string be16(int v) { return u8(v >> 8) + u8(v); }

std::string be32(uint32_t v) {
  return u8(static_cast<int>(v >> 24)) + u8(static_cast<int>(v >> 16)) + u8(static_cast<int>(v >> 8)) +
         u8(static_cast<int>(v));
}

std::string sfnt(uint32_t version, const std::vector<SfntTable> &tables) {
  std::vector<SfntTable> sorted = tables;
  // The directory must be in ascending tag order, as readers may search it by bisection. Callers
  // can pass tables in whatever order suits them.
  std::sort(sorted.begin(), sorted.end(), [](const SfntTable &a, const SfntTable &b) { return a.tag < b.tag; });
  int n = static_cast<int>(sorted.size());
  // The header holds the version and table count, then three search fields left at zero.
  std::string out = be32(version) + be16(n) + be16(0) + be16(0) + be16(0);
  // Data begins after the 12-byte header and one 16-byte record per table. With six tables the
  // first one starts at 108.
  size_t offset = 12 + 16 * sorted.size();
  std::string body;
  for (const SfntTable &t : sorted) {
    // A record holds tag, checksum (zero here), offset and length. The length is the unpadded
    // size, while body grows by the padded size, so the next table starts on a multiple of four.
    out += t.tag.substr(0, 4) + be32(0) + be32(static_cast<uint32_t>(offset + body.size())) +
           be32(static_cast<uint32_t>(t.data.size()));
    body += pad4(t.data);
  }
  return out + body;
}

// Each entry must be a complete sfnt font with offsets counted from its own start, as sfnt returns
// it. Padding keeps the fonts four-byte aligned in the collection.
std::string ttc(const std::vector<std::string> &fonts) {
  std::string out = "ttcf" + be32(0x00010000) + be32(static_cast<uint32_t>(fonts.size()));
  // Font data starts after the 12-byte header and one 4-byte offset per font, so at 20 for two
  // fonts.
  size_t offset = out.size() + 4 * fonts.size();
  std::string body;
  std::vector<size_t> starts;
  for (const std::string &f : fonts) {
    starts.push_back(offset + body.size());
    body += pad4(f);
  }
  for (size_t s : starts) out += be32(static_cast<uint32_t>(s));
  // Table offsets inside each font are relative to the file: shift them.
  for (size_t i = 0; i < fonts.size(); ++i) {
    // starts holds file positions, but the bytes are edited in body, which begins at offset. The
    // table count is read from bytes 4 and 5 of the font.
    size_t base = starts[i] - offset;
    int nTables = (static_cast<unsigned char>(body[base + 4]) << 8) | static_cast<unsigned char>(body[base + 5]);
    for (int t = 0; t < nTables; ++t) {
      // Skips the font header and earlier records, then the tag and checksum, to reach the offset
      // field of record t.
      size_t p = base + 12 + 16 * t + 8;
      uint32_t off = (static_cast<uint32_t>(static_cast<unsigned char>(body[p])) << 24) |
                     (static_cast<unsigned char>(body[p + 1]) << 16) | (static_cast<unsigned char>(body[p + 2]) << 8) |
                     static_cast<unsigned char>(body[p + 3]);
      // In a font placed at 20, a table offset of 108 becomes 128. The replacement has the same
      // four bytes of length, so no later position moves.
      body.replace(p, 4, be32(off + static_cast<uint32_t>(starts[i])));
    }
  }
  return out + body;
}

std::string cmapTable(const std::vector<CmapSubtable> &subtables) {
  std::string out = be16(0) + be16(static_cast<int>(subtables.size()));
  // Subtable offsets count from the start of the cmap table: a 4-byte header plus 8 bytes per
  // record puts the first of two subtables at 20. Records keep the caller's order.
  size_t offset = 4 + 8 * subtables.size();
  std::string body;
  for (const CmapSubtable &s : subtables) {
    out += be16(s.platform) + be16(s.encoding) + be32(static_cast<uint32_t>(offset + body.size()));
    body += s.data;
  }
  return out + body;
}

std::string cmapFormat0(const std::map<int, int> &codeToGID) {
  // The fixed length 262 is the 6-byte header plus 256 one-byte glyph numbers. Codes outside 0 to
  // 255 are never looked up, unmapped codes give glyph 0, and a glyph number keeps its low byte.
  std::string out = be16(0) + be16(262) + be16(0);
  for (int c = 0; c < 256; ++c) {
    auto it = codeToGID.find(c);
    out += u8(it == codeToGID.end() ? 0 : it->second);
  }
  return out;
}

// Codes are written as 16-bit values, so the map should hold none above 0xffff. The map's
// ascending order gives the sorted segments that this format requires.
std::string cmapFormat4(const std::map<int, int> &codeToGID, bool noSentinel) {
  struct Seg {
    int start, end, delta;
  };
  std::vector<Seg> segs;
  for (auto [c, g] : codeToGID) {
    // A code extends the last segment if it follows directly and the same delta yields its glyph.
    // For 65 to 3, 66 to 4 and 70 to 5, the first delta is -62, stored as 65474; 65474 + 66 wraps
    // to 4, so 66 joins. Code 70 leaves a gap and starts a new segment.
    if (!segs.empty() && segs.back().end + 1 == c && ((segs.back().delta + c) & 0xffff) == g) {
      segs.back().end = c;
    } else {
      segs.push_back({c, c, (g - c) & 0xffff});
    }
  }
  // The format ends with a segment for 0xffff; its delta of 1 wraps to glyph 0. noSentinel leaves
  // it out, so a test can see how a reader copes.
  if (!noSentinel) segs.push_back({0xffff, 0xffff, 1});
  int n = static_cast<int>(segs.size());
  std::string ends, starts, deltas, offsets;
  for (const Seg &s : segs) {
    ends += be16(s.end);
    starts += be16(s.start);
    deltas += be16(s.delta);
    // A zero range offset tells the reader to add delta to the code instead of using a glyph
    // array.
    offsets += be16(0);
  }
  // Doubled segment count, three search fields left at zero, then the four arrays. The zero
  // between ends and starts is the reserved word the format requires there.
  std::string body = be16(2 * n) + be16(0) + be16(0) + be16(0) + ends + be16(0) + starts + deltas + offsets;
  // The extra 6 covers the format, length and language fields in front of body.
  return be16(4) + be16(static_cast<int>(body.size()) + 6) + be16(0) + body;
}

// Maps consecutive codes: gids[i] belongs to code first + i. With first = 32 and three entries it
// covers 32 to 34.
std::string cmapFormat6(int first, const std::vector<int> &gids) {
  std::string body = be16(first) + be16(static_cast<int>(gids.size()));
  for (int g : gids) body += be16(g);
  return be16(6) + be16(static_cast<int>(body.size()) + 6) + be16(0) + body;
}

std::string nameTable(const std::map<int, std::string> &names) {
  std::string records, strings;
  for (auto &[id, text] : names) {
    std::string utf16;
    // A zero high byte before each character makes UTF-16BE, which is correct for ASCII text.
    for (char c : text) utf16 += std::string(1, '\0') + c;
    // Lengths and offsets count bytes, not characters: "Test" takes 8. Each string offset is taken
    // before its text is appended and counts from the string area, which starts at 6 + 12 * n.
    records += be16(3) + be16(1) + be16(0x409) + be16(id) + be16(static_cast<int>(utf16.size())) +
               be16(static_cast<int>(strings.size()));
    strings += utf16;
  }
  int n = static_cast<int>(names.size());
  return be16(0) + be16(n) + be16(6 + 12 * n) + records + strings;
}

// The 32-byte header is the whole table: format 1 means the glyphs have the standard Macintosh
// names in order.
std::string postFormat1() { return be32(0x00010000) + std::string(28, '\0'); }

std::string postFormat2(const std::vector<std::string> &names) {
  std::string out = be32(0x00020000) + std::string(28, '\0') + be16(static_cast<int>(names.size()));
  std::string strings;
  int custom = 0;
  for (const std::string &n : names) {
    int idx = macIndex(n);
    if (idx >= 0) {
      out += be16(idx);
    } else {
      // Custom names are numbered from 258 in the order their strings are stored. For ".notdef",
      // "A", "foo" the indices are 0, 36 and 258, followed by a length byte of 3 and "foo". A name
      // must fit in 255 bytes.
      out += be16(258 + custom++);
      strings += u8(static_cast<int>(n.size())) + n;
    }
  }
  return out + strings;
}

std::string postFormat25(const std::vector<int> &offsets) {
  std::string out = be32(0x00028000) + std::string(28, '\0') + be16(static_cast<int>(offsets.size()));
  // Offsets are signed bytes relative to the glyph's own number, so -1 is stored as 0xff and names
  // glyph i like standard glyph i - 1.
  for (int o : offsets) out += u8(o);
  return out;
}

// Makes a font whose glyphs are all empty, for tests that care about the other tables. The extra
// tables take their tag-sorted place when sfnt builds the directory.
std::string trueTypeFont(int nGlyphs, const std::vector<SfntTable> &extra, int locaFmt) {
  std::string head = be32(0x00010000) + be32(0) + be32(0) + be32(0x5f0f3cf5) + be16(0) + be16(1000) +
                     std::string(16, '\0') + be16(0xffce) + be16(0xffce) + be16(1000) + be16(900) + be16(0) + be16(8) +
                     be16(2) + be16(locaFmt) + be16(0);
  std::string hhea = be32(0x00010000) + std::string(30, '\0') + be16(nGlyphs);
  std::string maxp = be32(0x00010000) + be16(nGlyphs) + std::string(26, '\0');
  std::string hmtx;
  for (int i = 0; i < nGlyphs; ++i) hmtx += be16(500) + be16(0);
  std::string loca;
  // loca needs one entry more than there are glyphs, as a glyph's length is the difference between
  // neighbouring entries. Equal entries mean no outline.
  for (int i = 0; i <= nGlyphs; ++i) loca += locaFmt ? be32(0) : be16(0);
  std::vector<SfntTable> tables = {{"head", head}, {"hhea", hhea}, {"maxp", maxp},
                                   {"hmtx", hmtx}, {"loca", loca}, {"glyf", std::string(4, '\0')}};
  tables.insert(tables.end(), extra.begin(), extra.end());
  return sfnt(0x00010000, tables);
}

std::string openTypeCFF(const std::string &cff, int nGlyphs) {
  std::string head = be32(0x00010000) + std::string(32, '\0') + be16(0) + be16(0) + be16(1000) + be16(900) + be16(0) +
                     be16(8) + be16(2) + be16(0) + be16(0);
  std::string hhea = be32(0x00010000) + std::string(30, '\0') + be16(nGlyphs);
  // Version 0.5 of maxp holds just the glyph count, which is enough for a font with CFF outlines.
  std::string maxp = be32(0x00005000) + be16(nGlyphs);
  std::string hmtx;
  for (int i = 0; i < nGlyphs; ++i) hmtx += be16(500) + be16(0);
  // The version value spells "OTTO", which marks CFF outlines. The tag "CFF " needs its trailing
  // space to fill four bytes.
  return sfnt(0x4f54544f, {{"head", head}, {"hhea", hhea}, {"maxp", maxp}, {"hmtx", hmtx}, {"CFF ", cff}});
}

// An empty INDEX is just a zero count, without offset size or offsets. Passing offSize = 0 picks
// the smallest size that fits; another value is used as given.
std::string cffIndex(const std::vector<std::string> &entries, int offSize) {
  if (entries.empty()) return be16(0);
  // Offsets count from the byte before the data, so the first is 1 and total equals the last one.
  // For "ab" and "c" the offsets are 1, 3, 4 and the INDEX takes 9 bytes: two for the count, one
  // for the size, three offsets and three of data.
  size_t total = 1;
  for (const std::string &e : entries) total += e.size();
  if (offSize == 0) offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  std::string out = be16(static_cast<int>(entries.size())) + u8(offSize);
  auto off = [&](size_t v) {
    std::string s;
    for (int i = offSize - 1; i >= 0; --i) s += u8(static_cast<int>(v >> (8 * i)));
    return s;
  };
  size_t pos = 1;
  out += off(pos);
  for (const std::string &e : entries) {
    pos += e.size();
    out += off(pos);
  }
  for (const std::string &e : entries) out += e;
  return out;
}

std::string cffFont(const CffOptions &o) {
  // Sizes first (every offset is a 5-byte operand), then the offsets.
  auto topDict = [&](int charset, int encoding, int charStrings, int privOff, int fdArray, int fdSelect) {
    std::string d;
    // The registry operator has to come first in a CID font. CFF has 391 standard strings,
    // numbered 0 to 390, so 391 and 392 name the first two entries of our string INDEX.
    if (o.cid) d += dictInt5(391) + dictInt5(392) + dictInt5(0) + dictOp(0x0c1e);
    if (o.fontMatrix) {
      // 0.002 as a real: 1e; nibbles ".002" = a 0 0 2 then end.
      std::string real = u8(30) + u8(0xa0) + u8(0x02) + u8(0xff);
      std::string zero = u8(139);
      d += real + zero + zero + real + zero + zero + dictOp(0x0c07);
    }
    d += dictInt5(charset) + dictOp(0x0f);
    if (!o.cid) d += dictInt5(encoding) + dictOp(0x10);
    d += dictInt5(charStrings) + dictOp(0x11);
    // The private dictionary has size 0, so its offset needs to be in range but no bytes are
    // written for it.
    d += dictInt5(0) + dictInt5(privOff) + dictOp(0x12);
    if (o.cid) d += dictInt5(fdArray) + dictOp(0x0c24) + dictInt5(fdSelect) + dictOp(0x0c25);
    return d;
  };
  std::vector<std::string> strings = o.strings;
  if (o.cid && strings.empty()) strings = {"Adobe", "Identity"};
  std::string header = u8(1) + u8(0) + u8(4) + u8(4);
  std::string nameIdx = cffIndex({o.name});
  std::string stringIdx = cffIndex(strings);
  std::string gsubrIdx = be16(0);
  // Measures the Top DICT with zero offsets. The 5-byte operands give it the same size once real
  // offsets are filled in, so positions computed from topSize stay valid.
  size_t topSize = cffIndex({topDict(0, 0, 0, 0, 0, 0)}).size();
  size_t pos = header.size() + nameIdx.size() + topSize + stringIdx.size() + gsubrIdx.size();

  std::string charset;
  // A negative offset asks for a table to be built. Zero or more is written into the Top DICT as
  // it stands, and no table is emitted.
  if (o.charsetOffset < 0) {
    charset = u8(o.charsetFormat);
    if (o.charsetFormat == 0) {
      for (int sid : o.charset) charset += be16(sid);
    } else {
      // Ranges of consecutive values.
      for (size_t i = 0; i < o.charset.size();) {
        size_t j = i;
        while (j + 1 < o.charset.size() && o.charset[j + 1] == o.charset[j] + 1) ++j;
        // A range stores its first value and how many follow: 1, 2, 3, 7 gives 1 with 2 left and 7
        // with 0 left. Format 1 keeps the count in one byte, so a run may have at most 256 values;
        // format 2 uses two bytes.
        charset +=
            be16(o.charset[i]) + (o.charsetFormat == 1 ? u8(static_cast<int>(j - i)) : be16(static_cast<int>(j - i)));
        i = j + 1;
      }
    }
  }
  size_t charsetPos = pos;
  pos += charset.size();
  std::string encoding;
  if (!o.cid && o.encodingOffset < 0) {
    // The high bit of the format byte announces the supplement list appended after the codes or
    // ranges.
    int fmt = o.encodingFormat | (o.supplements.empty() ? 0 : 0x80);
    encoding = u8(fmt);
    if (o.encodingFormat == 0) {
      encoding += u8(static_cast<int>(o.encodingCodes.size()));
      for (int c : o.encodingCodes) encoding += u8(c);
    } else {
      encoding += u8(static_cast<int>(o.encodingRanges.size()));
      for (auto [first, nLeft] : o.encodingRanges) encoding += u8(first) + u8(nLeft);
    }
    if (!o.supplements.empty()) {
      encoding += u8(static_cast<int>(o.supplements.size()));
      for (auto [code, sid] : o.supplements) encoding += u8(code) + be16(sid);
    }
  }
  size_t encodingPos = pos;
  pos += encoding.size();
  // 14 is endchar, so glyphs without an outline are valid and empty. Outlines beyond nGlyphs are
  // ignored.
  std::vector<std::string> glyphs(static_cast<size_t>(o.nGlyphs), u8(14));
  for (size_t i = 0; i < o.outlines.size() && i < glyphs.size(); ++i)
    glyphs[i] = rectOps(o.outlines[i].rects, false) + u8(14);
  std::string charStrings = cffIndex(glyphs);
  size_t charStringsPos = pos;
  pos += charStrings.size();
  size_t privPos = pos;
  std::string fdArray, fdSelect;
  size_t fdArrayPos = 0, fdSelectPos = 0;
  if (o.cid) {
    // One font dictionary, pointing at the empty private dictionary, serves the whole CID font.
    fdArray = cffIndex({dictInt5(0) + dictInt5(static_cast<int>(privPos)) + dictOp(0x12)});
    fdArrayPos = pos;
    pos += fdArray.size();
    // Format 3 with a single range: glyphs from 0 on use dictionary 0, and the closing glyph count
    // marks where the range ends.
    fdSelect = u8(3) + be16(1) + be16(0) + u8(0) + be16(o.nGlyphs);
    fdSelectPos = pos;
    pos += fdSelect.size();
  }
  int charsetOff = o.charsetOffset >= 0 ? o.charsetOffset : static_cast<int>(charsetPos);
  int encodingOff = o.encodingOffset >= 0 ? o.encodingOffset : static_cast<int>(encodingPos);
  std::string top =
      cffIndex({topDict(charsetOff, encodingOff, static_cast<int>(charStringsPos), static_cast<int>(privPos),
                        static_cast<int>(fdArrayPos), static_cast<int>(fdSelectPos))});
  // The order here must match the order in which pos was advanced, or the offsets in the Top DICT
  // point at the wrong data.
  std::string out =
      header + nameIdx + top + stringIdx + gsubrIdx + charset + encoding + charStrings + fdArray + fdSelect;
  // The extra byte is added after the offsets are fixed, so they count from the header, not from
  // the start of the returned string.
  return o.leadingByte ? std::string(1, '\0') + out : out;
}

std::string trueTypeOutlineFont(const std::vector<OutlineGlyph> &glyphs, const std::map<int, int> &codeToGID) {
  int n = static_cast<int>(glyphs.size());
  std::string glyf, loca, hmtx;
  std::vector<std::string> names;
  // The font box starts at the origin, so it contains (0,0) even if the glyphs do not. maxRects
  // starts at 1 to keep the maxp limits above zero.
  int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0, maxRects = 1;
  for (const OutlineGlyph &g : glyphs) {
    // Taken before the glyph's data is appended. A glyph without rectangles adds nothing, so the
    // next entry is equal and marks it empty.
    loca += be32(static_cast<uint32_t>(glyf.size()));
    names.push_back(g.name);
    int lsb = 0;
    if (!g.rects.empty()) {
      int x0 = g.rects[0].x0, y0 = g.rects[0].y0, x1 = g.rects[0].x1, y1 = g.rects[0].y1;
      for (const GlyphRect &r : g.rects) {
        x0 = std::min(x0, r.x0);
        y0 = std::min(y0, r.y0);
        x1 = std::max(x1, r.x1);
        y1 = std::max(y1, r.y1);
      }
      lsb = x0;
      bx0 = std::min(bx0, x0);
      by0 = std::min(by0, y0);
      bx1 = std::max(bx1, x1);
      by1 = std::max(by1, y1);
      maxRects = std::max(maxRects, static_cast<int>(g.rects.size()));
      glyf += ttSimpleGlyph(g.rects);
      while (glyf.size() % 4) glyf += '\0';
    }
    hmtx += be16(g.advance) + be16(lsb);
  }
  // Closes the last glyph. Entries are 32-bit byte offsets, matching the loca format of 1 written
  // into head.
  loca += be32(static_cast<uint32_t>(glyf.size()));
  if (glyf.empty()) glyf = std::string(4, '\0');
  std::string head = be32(0x00010000) + be32(0) + be32(0) + be32(0x5f0f3cf5) + be16(0) + be16(1000) +
                     std::string(16, '\0') + be16(bx0) + be16(by0) + be16(bx1) + be16(by1) + be16(0) + be16(8) +
                     be16(2) + be16(1) + be16(0);
  std::string hhea = be32(0x00010000) + be16(800) + be16(-200) + std::string(26, '\0') + be16(n);
  // Each rectangle is one contour of four points, so the largest glyph gives both limits.
  std::string maxp = be32(0x00010000) + be16(n) + be16(4 * maxRects) + be16(maxRects) + be16(0) + be16(0) + be16(2) +
                     std::string(16, '\0');
  std::map<int, int> low;
  for (auto [c, g] : codeToGID) {
    // The format 0 subtable has room for codes below 256; the format 4 one gets the full map.
    if (c < 256) low[c] = g;
  }
  std::string cmap = cmapTable({{1, 0, cmapFormat0(low)}, {3, 1, cmapFormat4(codeToGID)}});
  return sfnt(0x00010000, {{"head", head},
                           {"hhea", hhea},
                           {"maxp", maxp},
                           {"hmtx", hmtx},
                           {"loca", loca},
                           {"glyf", glyf},
                           {"cmap", cmap},
                           {"post", postFormat2(names)}});
}

// Unlike nameTable, this takes text already encoded and lets each record choose its platform,
// encoding and language. Records keep the given order, and duplicates are kept too.
std::string nameTableRecords(const std::vector<NameRecord> &records) {
  std::string recs, strings;
  for (const NameRecord &r : records) {
    recs += be16(r.platform) + be16(r.encoding) + be16(r.language) + be16(r.nameID) +
            be16(static_cast<int>(r.bytes.size())) + be16(static_cast<int>(strings.size()));
    strings += r.bytes;
  }
  int n = static_cast<int>(records.size());
  return be16(0) + be16(n) + be16(6 + 12 * n) + recs + strings;
}

std::string utf16be(const std::string &ascii) {
  std::string out;
  for (char c : ascii) out += std::string(1, '\0') + c;
  return out;
}

std::string cmapFormat12(const std::map<int, int> &codeToGID) {
  struct Group {
    int start, end, gid;
  };
  std::vector<Group> groups;
  for (auto [c, g] : codeToGID) {
    // Unlike the deltas of format 4, a group stores the glyph of its first code. With 0x1f600 to
    // 5, 0x1f601 to 6 and 0x1f602 to 9, the first two share a group and the third starts another.
    if (!groups.empty() && groups.back().end + 1 == c && groups.back().gid + (c - groups.back().start) == g) {
      groups.back().end = c;
    } else {
      groups.push_back({c, c, g});
    }
  }
  std::string body;
  for (const Group &g : groups)
    body +=
        be32(static_cast<uint32_t>(g.start)) + be32(static_cast<uint32_t>(g.end)) + be32(static_cast<uint32_t>(g.gid));
  // The length covers the 16-byte header and 12 bytes per group. Code and glyph fields are 32 bits
  // wide, so codes above 0xffff fit.
  return be16(12) + be16(0) + be32(static_cast<uint32_t>(16 + body.size())) + be32(0) +
         be32(static_cast<uint32_t>(groups.size())) + body;
}

// Clockwise rectangles, every point on the curve.
std::string ttSimpleGlyph(const std::vector<GlyphRect> &rects) {
  // Reads rects[0] without a check, so the list must not be empty; both callers here test for that
  // first.
  int x0 = rects[0].x0, y0 = rects[0].y0, x1 = rects[0].x1, y1 = rects[0].y1;
  for (const GlyphRect &r : rects) {
    x0 = std::min(x0, r.x0);
    y0 = std::min(y0, r.y0);
    x1 = std::max(x1, r.x1);
    y1 = std::max(y1, r.y1);
  }
  std::string ends, flags, xs, ys;
  int px = 0, py = 0, pt = 0;
  for (const GlyphRect &r : rects) {
    int cx[4] = {r.x0, r.x0, r.x1, r.x1}, cy[4] = {r.y0, r.y1, r.y1, r.y0};
    for (int k = 0; k < 4; ++k) {
      // Flag 1 means on the curve. With the short and repeat bits clear, each coordinate is a
      // 16-bit difference.
      flags += u8(1);
      xs += be16(cx[k] - px);
      ys += be16(cy[k] - py);
      // The previous point carries over from one rectangle to the next, since differences run on
      // across contours.
      px = cx[k];
      py = cy[k];
    }
    pt += 4;
    // Stores the index of each contour's last point: 3, 7, 11 and so on.
    ends += be16(pt - 1);
  }
  // The zero after ends is the instruction length. One rectangle makes 34 bytes: 10 of header, 2 +
  // 2, 4 flags and 16 of coordinates.
  return be16(static_cast<int>(rects.size())) + be16(x0) + be16(y0) + be16(x1) + be16(y1) + ends + be16(0) + flags +
         xs + ys;
}

TTComponent ttComponent(int glyph, int dx, int dy, bool words, std::vector<double> transform) {
  TTComponent c;
  c.glyph = glyph;
  c.dx = dx;
  c.dy = dy;
  c.words = words;
  c.transform = std::move(transform);
  return c;
}

namespace {

std::string compositeGlyph(const std::vector<TTComponent> &components) {
  // A contour count of -1 marks a composite. The box is a fixed one, not computed from the
  // components.
  std::string out = be16(-1) + be16(0) + be16(0) + be16(1000) + be16(1000);
  for (size_t i = 0; i < components.size(); ++i) {
    const TTComponent &c = components[i];
    // Byte arguments reach from -128 to 127, so an offset of 200 forces words even if the caller
    // did not ask for them.
    bool words = c.words || c.dx < -128 || c.dx > 127 || c.dy < -128 || c.dy > 127;
    int flags = 0x0002 | c.extraFlags; // ARGS_ARE_XY_VALUES
    if (words) flags |= 0x0001;
    // The flag tells the reader how many values follow the offsets: one scale, separate x and y
    // scales, or a 2 by 2 matrix.
    if (c.transform.size() == 1) flags |= 0x0008;
    if (c.transform.size() == 2) flags |= 0x0040;
    if (c.transform.size() == 4) flags |= 0x0080;
    // Announces a further component; the last one lacks the flag, and that ends the list.
    if (i + 1 < components.size()) flags |= 0x0020;
    out += be16(flags) + be16(c.glyph);
    out += words ? be16(c.dx) + be16(c.dy) : u8(c.dx) + u8(c.dy);
    // Values are 2.14 fixed point: 0.5 becomes 8192 and -1 becomes 0xc000. They must lie from -2
    // to just under 2.
    for (double v : c.transform) out += be16(static_cast<int>(v * 16384));
  }
  return out;
}

} // namespace

std::string trueTypeFont(const TrueTypeSpec &spec) {
  int n = static_cast<int>(spec.glyphs.size());
  std::string glyf, loca, hmtx;
  auto locaEntry = [&](size_t off) {
    // The short format stores half the offset. pad4 keeps glyph starts at multiples of four, so
    // halving loses nothing, but glyf may not exceed 131070 bytes.
    return spec.locaFormat ? be32(static_cast<uint32_t>(off)) : be16(static_cast<int>(off / 2));
  };
  for (const TTGlyph &g : spec.glyphs) {
    loca += locaEntry(glyf.size());
    // Raw bytes win over components, and components over rectangles. The side bearing below still
    // comes from the first rectangle if there is one.
    std::string data = !g.raw.empty()          ? g.raw
                       : !g.components.empty() ? compositeGlyph(g.components)
                       : !g.rects.empty()      ? ttSimpleGlyph(g.rects)
                                               : std::string();
    glyf += pad4(data);
    hmtx += be16(g.advance) + be16(g.rects.empty() ? 0 : g.rects[0].x0);
  }
  loca += locaEntry(glyf.size());
  int styleBits = (spec.bold ? 1 : 0) | (spec.italic ? 2 : 0);
  std::string head = be32(0x00010000) + be32(0) + be32(0) + be32(0x5f0f3cf5) + be16(0) + be16(spec.unitsPerEm) +
                     std::string(16, '\0') + be16(-50) + be16(-250) + be16(1000) + be16(900) + be16(styleBits) +
                     be16(8) + be16(2) + be16(spec.locaFormat) + be16(0);
  std::string hhea = be32(0x00010000) + be16(spec.ascender) + be16(spec.descender) + std::string(26, '\0') + be16(n);
  std::string maxp = be32(0x00010000) + be16(n) + be16(64) + be16(16) + be16(256) + be16(64) + be16(2) + be16(0) +
                     be16(0) + be16(0) + be16(0) + be16(0) + be16(0) + be16(16) + be16(8);
  std::map<int, int> bmp, wide;
  for (auto [c, g] : spec.cmap) (c > 0xffff ? wide : bmp)[c] = g;
  std::vector<CmapSubtable> subtables = {{3, 1, cmapFormat4(bmp)}};
  // The wide subtable repeats the full map, not just the codes above 0xffff, so a reader that
  // picks it alone still finds the others.
  if (!wide.empty()) subtables.push_back({3, 10, cmapFormat12(spec.cmap)});
  std::vector<NameRecord> names = spec.names;
  if (names.empty()) {
    names = {
        {3, 1, 0x409, 1, utf16be("Test")}, {3, 1, 0x409, 2, utf16be("Regular")}, {3, 1, 0x409, 6, utf16be("TestFont")}};
  }
  std::vector<SfntTable> tables = {{"head", head},
                                   {"hhea", hhea},
                                   {"maxp", maxp},
                                   {"hmtx", hmtx},
                                   {"loca", loca},
                                   {"glyf", glyf},
                                   {"cmap", cmapTable(subtables)},
                                   {"name", nameTableRecords(names)}};
  if (spec.os2) {
    std::string panose;
    for (int i = 0; i < 10; ++i) panose += u8(i < static_cast<int>(spec.panose.size()) ? spec.panose[i] : 0);
    // These bits differ from styleBits in head: here italic is bit 0, bold is bit 5, and bit 6
    // marks a regular font, set when neither applies.
    int fsSelection = (spec.italic ? 1 : 0) | (spec.bold ? 0x20 : 0) | (styleBits ? 0 : 0x40);
    std::string os2 = be16(spec.os2Version) + be16(spec.xAvgCharWidth) + be16(spec.weightClass) + be16(5) +
                      be16(spec.fsType) + std::string(20, '\0') + be16(spec.familyClass) + panose +
                      std::string(16, '\0') + "TEST" + be16(fsSelection) + be16(0x20) + be16(0xffff) +
                      be16(spec.ascender) + be16(spec.descender) + be16(0) + be16(spec.ascender) +
                      be16(-spec.descender);
    // Later versions append fields: the table is 78 bytes for version 0, 86 for version 1 and 96
    // from version 2 on.
    if (spec.os2Version >= 1) os2 += be32(1) + be32(0);
    if (spec.os2Version >= 2) os2 += be16(spec.xHeight) + be16(spec.capHeight) + be16(0) + be16(0x20) + be16(1);
    tables.push_back({"OS/2", os2});
  }
  if (spec.post) {
    // Format 3 carries no glyph names. The italic angle is written unscaled, so the caller
    // supplies it as 16.16 fixed point.
    tables.push_back({"post", be32(0x00030000) + be32(static_cast<uint32_t>(spec.italicAngle)) + be16(-100) + be16(50) +
                                  be32(spec.fixedPitch ? 1 : 0) + std::string(16, '\0')});
  }
  std::vector<SfntTable> kept;
  for (const SfntTable &t : tables) {
    bool replaced = false;
    // An extra table replaces the generated one with the same tag, which avoids duplicates in the
    // directory. omit affects generated tables alone; extras are appended afterwards regardless.
    for (const SfntTable &e : spec.extra) replaced |= e.tag == t.tag;
    if (!replaced && std::find(spec.omit.begin(), spec.omit.end(), t.tag) == spec.omit.end()) kept.push_back(t);
  }
  kept.insert(kept.end(), spec.extra.begin(), spec.extra.end());
  return sfnt(spec.version, kept);
}

std::string type1Font(const std::string &name, const std::vector<OutlineGlyph> &glyphs,
                      const std::map<int, std::string> &encoding) {
  std::string clear = "%!PS-AdobeFont-1.0: " + name + " 001.000\n11 dict begin\n/FontName /" + name + " def\n";
  // Fills the 256 slots with .notdef first, so codes missing from the map are still defined.
  clear += "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
  for (auto &[code, glyph] : encoding) clear += "dup " + std::to_string(code) + " /" + glyph + " put\n";
  clear += "readonly def\n/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
  clear += "/FontBBox {0 -200 1000 900} readonly def\ncurrentdict end\ncurrentfile eexec\n";

  std::string priv = "dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n";
  priv += "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n/BlueValues [] ND\n";
  priv += "/MinFeature {16 16} ND\n/password 5839 def\n/lenIV 4 def\n/Subrs 4 array\n";
  // 11 is the return operator. Four leading bytes plus this one make the 5 that the RD lines
  // announce, in step with lenIV 4.
  std::string ret = t1Encrypt(u8(11), 4330);
  for (int i = 0; i < 4; ++i) priv += "dup " + std::to_string(i) + " 5 RD " + ret + " NP\n";
  priv += "ND\n2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
  for (const OutlineGlyph &g : glyphs) {
    // 13 sets side bearing 0 and the advance, which places the current point at the origin, where
    // rectOps expects to start.
    std::string cs = csNum(0, true) + csNum(g.advance, true) + u8(13) + rectOps(g.rects, true) + u8(14);
    std::string enc = t1Encrypt(cs, 4330);
    // RD reads exactly this many bytes after one space, so the count is that of the encrypted
    // string, leading bytes included.
    priv += "/" + g.name + " " + std::to_string(enc.size()) + " RD " + enc + " ND\n";
  }
  priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
  // Encrypts the private part as a whole, so charstrings end up encrypted twice, with different
  // keys.
  std::string cipher = t1Encrypt(priv, 55665);
  static const char hex[] = "0123456789abcdef";
  std::string body;
  for (size_t i = 0; i < cipher.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(cipher[i]);
    body += hex[b >> 4];
    body += hex[b & 15];
    // Breaks the line after 32 bytes, or 64 digits. Hex form lets the encrypted part survive as
    // plain text.
    if (i % 32 == 31) body += '\n';
  }
  body += '\n';
  // The customary 512 zeros, which cleartomark then removes from the stack.
  for (int i = 0; i < 8; ++i) body += std::string(64, '0') + "\n";
  return clear + body + "cleartomark\n";
}

// Gives just the clear-text part, up to eexec. encodingLines goes in verbatim and must bring its
// own line ends.
std::string type1Header(const std::string &name, const std::string &encodingLines) {
  return "%!PS-AdobeFont-1.0: " + name + " 001.000\n" + "/FontName /" + name + " def\n" +
         "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n" + encodingLines + "currentdict end\ncurrentfile eexec\n";
}

std::string pfb(const std::vector<std::pair<int, std::string>> &segments) {
  std::string out;
  for (auto &[type, data] : segments) {
    out += u8(0x80) + u8(type);
    // Type 3 marks the end of the file and has no length or data, so segments after it are not
    // written.
    if (type == 3) break;
    uint32_t n = static_cast<uint32_t>(data.size());
    // PFB lengths are little-endian, unlike the sfnt fields above: 300 is written as 2c 01 00 00.
    out += u8(static_cast<int>(n)) + u8(static_cast<int>(n >> 8)) + u8(static_cast<int>(n >> 16)) +
           u8(static_cast<int>(n >> 24));
    out += data;
  }
  return out;
}

} // namespace zztest
