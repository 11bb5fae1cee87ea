// The TrueType subsetter: table directories of fonts and collections, the
// glyph closure over composites, the rewritten glyf, loca and name tables,
// the assembled font (checked by an independent sfnt reader and by
// FreeType, which must open every subset made), and damaged fonts that
// give no subset or a plain one without reading outside the file.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include "FontBuilder.h"
#include "TempDir.h"
#include "diDAZWriter/TTSubset/RandomAccessFileOrArray.h"
#include "diDAZWriter/TTSubset/TrueTypeFontSubSet.h"
#include "diDAZWriter/TTSubset/TrueTypeTables.h"
#include "pdf/core/Object.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CachedBlockStream.h"

namespace {

using zztest::be16;
using zztest::be32;
using zztest::GlyphRect;
using zztest::NameRecord;
using zztest::TrueTypeSpec;
using zztest::ttComponent;
using zztest::TTComponent;
using zztest::TTGlyph;
using zztest::utf16be;

// A read that leaves the string gives 0xdead0000, which no 16-bit field can equal, so a comparison
// fails instead of matching by luck. In u32 the marker of the high half is shifted out, and a read
// wholly past the end gives 0xdead0000 as well.
unsigned u16(const std::string &s, size_t p) {
  return p + 2 <= s.size() ? ((unsigned char)s[p] << 8) | (unsigned char)s[p + 1] : 0xdead0000u;
}
unsigned u32(const std::string &s, size_t p) { return (u16(s, p) << 16) | u16(s, p + 2); }

// An independent reading of an sfnt file's directory.
struct SfntTableInfo {
  unsigned checksum, offset, length;
  std::string data;
};
struct Sfnt {
  unsigned version = 0, numTables = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
  std::vector<std::string> order;
  std::map<std::string, SfntTableInfo> tables;
};

// Expects a non-empty file: on an empty string the table count reads as the out-of-range marker
// and the first substr throws. Callers therefore assert that a subset was made before they parse
// it.
Sfnt readSfnt(const std::string &f) {
  Sfnt s;
  s.version = u32(f, 0);
  s.numTables = u16(f, 4);
  s.searchRange = u16(f, 6);
  s.entrySelector = u16(f, 8);
  s.rangeShift = u16(f, 10);
  for (unsigned i = 0; i < s.numTables; ++i) {
    size_t r = 12 + 16 * i;
    std::string tag = f.substr(r, 4);
    SfntTableInfo t{u32(f, r + 4), u32(f, r + 8), u32(f, r + 12), ""};
    // The sum is taken in size_t, because a damaged directory may claim lengths such as
    // 0x7ffffff0. A table that does not fit keeps its claimed offset and length, but its data
    // stays empty.
    if (t.offset + (size_t)t.length <= f.size()) t.data = f.substr(t.offset, t.length);
    s.order.push_back(tag);
    s.tables[tag] = t;
  }
  return s;
}

// Takes a copy because it pads with zeros up to a multiple of four, then adds big-endian words
// modulo 2^32. The two bytes b0 01 are summed as 0xb0010000.
unsigned checksumOf(std::string d) {
  while (d.size() % 4) d += '\0';
  unsigned sum = 0;
  for (size_t i = 0; i < d.size(); i += 4) sum += u32(d, i);
  return sum;
}

// Glyph g's bytes by the font's own loca.
std::string glyphBytes(const std::string &font, int g) {
  Sfnt s = readSfnt(font);
  bool shortLoca = u16(s.tables["head"].data, 50) == 0;
  const std::string &loca = s.tables["loca"].data;
  unsigned a = shortLoca ? 2 * u16(loca, 2 * g) : u32(loca, 4 * g);
  unsigned b = shortLoca ? 2 * u16(loca, 2 * g + 2) : u32(loca, 4 * g + 4);
  return s.tables["glyf"].data.substr(a, b - a);
}

struct NameOut {
  unsigned platform, encoding, language, id;
  std::string bytes;
  // Equality lets whole record lists be compared in one EXPECT_EQ, order included; the stream
  // operator below lets gtest print the records that differ.
  bool operator==(const NameOut &o) const {
    return platform == o.platform && encoding == o.encoding && language == o.language && id == o.id && bytes == o.bytes;
  }
};
std::ostream &operator<<(std::ostream &os, const NameOut &n) {
  return os << n.platform << "/" << n.encoding << "/" << n.language << " #" << n.id << " '" << n.bytes << "'";
}

// The header takes 6 bytes and each record 12. A record's string offset counts from the storage
// area, not from the start of the table, so both are added before the bytes are taken.
std::vector<NameOut> readNames(const std::string &t) {
  std::vector<NameOut> out;
  unsigned n = u16(t, 2), storage = u16(t, 4);
  for (unsigned i = 0; i < n; ++i) {
    size_t r = 6 + 12 * i;
    out.push_back(
        {u16(t, r), u16(t, r + 2), u16(t, r + 4), u16(t, r + 6), t.substr(storage + u16(t, r + 10), u16(t, r + 8))});
  }
  return out;
}

// FreeType's view of one glyph: its outline unscaled, or "" when it
// cannot be loaded.
std::string outlineOf(FT_Face face, int g) {
  // Unscaled loading gives coordinates in font units, so no size has to be set on the face first.
  // An empty glyph that loads gives "0:", which callers rely on to tell it from a failed load. The
  // letter after each point says whether it lies on the curve (o) or is a control point (c).
  if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return "";
  const FT_Outline &o = face->glyph->outline;
  std::string s = std::to_string(o.n_contours) + ":";
  for (int i = 0; i < o.n_points; ++i) {
    s += std::to_string(o.points[i].x) + "," + std::to_string(o.points[i].y) + (o.tags[i] & 1 ? "o " : "c ");
  }
  return s;
}

class FreeTypeLib {
public:
  FreeTypeLib() { FT_Init_FreeType(&lib); }
  ~FreeTypeLib() { FT_Done_FreeType(lib); }
  // The face reads straight from the caller's bytes, which FreeType does not copy, so the string
  // must outlive the face. The caller releases the face with FT_Done_Face, before this library
  // object goes.
  FT_Face open(const std::string &bytes, int index = 0) {
    FT_Face f = nullptr;
    if (FT_New_Memory_Face(lib, (const FT_Byte *)bytes.data(), (FT_Long)bytes.size(), index, &f)) return nullptr;
    return f;
  }

private:
  FT_Library lib = nullptr;
};

// Subsets run over a font file in a private folder.
class Subsetter {
public:
  Subsetter() : cache(new CFileBlockCache(dir.file("blocks").c_str(), 0, 64, 0, 4096)) {}
  // The destructor body runs before the members are destroyed, so the folder still exists while
  // the cache is let go.
  ~Subsetter() { cache->Free(); }

  // The subset's bytes ("" when process made none); FreeType must open
  // every subset made.
  std::string run(const std::string &font, const std::vector<int> &glyphs, const char *name, int face = 0,
                  bool withCmap = false, const std::string &path = "") {
    // Each font gets a file name of its own from the counter. When a path is given, the font
    // argument is ignored and the file at that path is read in place.
    std::string file = path.empty() ? dir.write("font" + std::to_string(count++) + ".ttf", font) : path;
    TrueTypeTables tables(nullptr, file.c_str(), face);
    auto *sub = new TrueTypeFontSubSet(&tables, nullptr, withCmap ? 1 : 0);
    for (int g : glyphs) sub->addUsedGlyph(g, 0x41);
    Object none;
    CachedBlockStream out(cache, &none);
    int len = sub->process(name, &out);
    // The subsetter holds a pointer to tables, so it is deleted here, while that local object is
    // still alive. The output stream is separate and is read back afterwards.
    delete sub;
    // The returned length must agree with what reached the stream. This also checks that a refused
    // font, reported as 0, left nothing written.
    EXPECT_EQ(len, (int)out.getLength());
    std::string bytes(out.getLength(), '\0');
    out.seek(0);
    if (len > 0) {
      EXPECT_EQ(out.read(bytes.data(), len), len);
      FT_Face f = ft.open(bytes);
      EXPECT_NE(f, nullptr) << "FreeType refuses the subset";
      if (f) FT_Done_Face(f);
    }
    return bytes;
  }
  std::string write(const std::string &name, const std::string &data) { return dir.write(name, data); }
  FreeTypeLib ft;

private:
  // Must stay declared before cache: members are built in declaration order, and the constructor
  // asks the folder for the cache's file name.
  zztest::TempDir dir;
  CFileBlockCache *cache;
  int count = 0;
};

TTGlyph box(int x0, int y0, int x1, int y1, int advance = 600) {
  TTGlyph g;
  g.rects = {{x0, y0, x1, y1}};
  g.advance = advance;
  return g;
}

TTGlyph composite(std::vector<TTComponent> parts) {
  TTGlyph g;
  g.components = std::move(parts);
  return g;
}

// Composites of composites, every argument form and transform among them:
// 5 -> 4 -> {3, 1}, 3 -> {1, 2}; 6 and 7 are not reached.
TrueTypeSpec compositeSpec() {
  TrueTypeSpec s;
  s.glyphs = {box(50, 0, 450, 700),
              box(0, 0, 100, 100),
              [] {
                TTGlyph g;
                g.rects = {{200, 0, 300, 500}, {350, 0, 400, 50}};
                return g;
              }(),
              composite({ttComponent(1, 10, 20), ttComponent(2, 300, -400, false, {0.5})}),
              composite({ttComponent(3, 0, 0, false, {0.5, 1.5}), ttComponent(1, 5, 5, true, {1, 0.25, -0.25, 1})}),
              composite({ttComponent(4, -200, 100, true, {0.75, 0, 0, 0.75})}),
              box(600, 0, 700, 100),
              composite({ttComponent(6)})};
  // Glyph 7 names only glyph 6, so this pair is separate from the chain under glyph 5. The
  // damaged-font cases replace glyph 7 and leave that chain alone.
  s.cmap = {{'A', 5}, {'B', 6}, {'C', 7}};
  return s;
}

TEST(TTSubsetDirectory, CollectionsAndVersions) {
  Subsetter sx;
  // Each face carries a table tag of its own, so finding the tag proves which face of the
  // collection was opened.
  auto faceWith = [](const char *tag) {
    TrueTypeSpec s;
    s.glyphs = {box(0, 0, 10, 10)};
    s.extra = {{tag, "mark"}};
    return zztest::trueTypeFont(s);
  };
  const std::string ttc = sx.write("c.ttc", zztest::ttc({faceWith("zz00"), faceWith("zz01"), faceWith("zz02")}));
  struct Case {
    int face;
    const char *tag;
  };
  // The indices 9 and -1 lie outside the three faces and must fall back to the first one, hence
  // zz00 for both.
  for (Case c : {Case{2, "zz02"}, Case{1, "zz01"}, Case{0, "zz00"}, Case{9, "zz00"}, Case{-1, "zz00"}}) {
    TrueTypeTables t(nullptr, ttc.c_str(), c.face);
    EXPECT_NE(t.GetTable(c.tag), nullptr) << c.face;
    EXPECT_EQ(t.GetNumTables(), 11) << c.face;
    Int3 *e = t.AddTable(c.tag);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->reader, nullptr);
    EXPECT_EQ(e->reader->length(), 4);
    EXPECT_EQ(e->reader->readInt(), 0x6d61726b) << "the table's own bytes"; // "mark"
    // The reader is a window on the table alone: after the four bytes taken by readInt it reports
    // the end, although the font file goes on.
    EXPECT_EQ(e->reader->read(), -1);
  }
  struct Version {
    uint32_t v;
    int tables;
  };
  // The file holds the same 11 tables each time and only the version field changes. With the last
  // two values the directory must come out empty.
  for (Version v : {Version{0x00010000, 11}, Version{0x00020000, 11}, Version{0x74727565, 0}, Version{0x4f54544f, 0}}) {
    TrueTypeSpec s;
    s.glyphs = {box(0, 0, 10, 10)};
    s.extra = {{"zz00", "mark"}};
    s.version = v.v;
    const std::string path = sx.write("v.ttf", zztest::trueTypeFont(s));
    TrueTypeTables t(nullptr, path.c_str(), 0);
    EXPECT_EQ(t.GetNumTables(), v.tables) << std::hex << v.v;
  }
  // Neither a null name nor a file that cannot be opened is an error to the caller: the directory
  // just has no tables, and AddTable then returns null.
  TrueTypeTables none(nullptr, nullptr, 0);
  EXPECT_EQ(none.GetNumTables(), 0);
  TrueTypeTables missing(nullptr, "/nonexistent/font.ttf", 0);
  EXPECT_EQ(missing.GetNumTables(), 0);
  EXPECT_EQ(missing.AddTable("glyf"), nullptr);
}

TEST(TTSubsetDirectory, TablesThroughABlockCache) {
  Subsetter sx;
  zztest::TempDir dir;
  TrueTypeSpec s;
  s.glyphs = {box(0, 0, 10, 10)};
  s.extra = {{"zz00", "0123456789"}};
  const std::string path = sx.write("b.ttf", zztest::trueTypeFont(s));
  CFileBlockCache *cache = new CFileBlockCache(dir.file("b").c_str(), 0, 4, 0, 4);
  {
    // The inner block ends the life of the tables, and with them their use of the cache, before
    // the cache is freed.
    TrueTypeTables t(cache, path.c_str(), 0);
    Int3 *e = t.AddTable("zz00");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->reader, nullptr);
    ByteArray got(10);
    EXPECT_EQ(e->reader->readFully(&got), 10);
    // The array has no terminating zero, so the string is built with an explicit length.
    EXPECT_EQ(std::string((char *)got.data, 10), "0123456789");
  }
  cache->Free();
}

TEST(TTSubsetReader, WindowsArraysAndNumbers) {
  auto *arr = new ByteArray(8);
  const unsigned char bytes[8] = {0x80, 0x01, 0xff, 0xfe, 0x12, 0x34, 0x56, 0x78};
  memcpy(arr->data, bytes, 8);
  RandomAccessFileOrArray r(arr);
  EXPECT_EQ(r.length(), 8);
  // The reads go on from one another: 80 01 as a signed short, ff fe unsigned, then 12 34 56 78 as
  // an int. That uses up all eight bytes, so the next read returns -1.
  EXPECT_EQ(r.readShort(), (short)0x8001);
  EXPECT_EQ(r.readUnsignedShort(), 0xfffe);
  EXPECT_EQ(r.readInt(), 0x12345678);
  EXPECT_EQ(r.read(), -1);
  // Only the single-byte and block reads can signal the end. The 0 from readInt looks like a
  // stored zero, so a caller that must tell them apart has to check the length.
  EXPECT_EQ(r.readInt(), 0) << "a short read gives 0";
  unsigned char b[4];
  // Asking for no bytes succeeds with 0 even at the end; asking for four there gives -1.
  EXPECT_EQ(r.read(b, 0), 0);
  EXPECT_EQ(r.read(b, 4), -1);
  r.seek(6);
  // Two bytes remain after position 6, so a skip of 5 moves by 2 and returns the distance really
  // moved. A negative skip moves nothing.
  EXPECT_EQ(r.skipBytes(5), 2);
  EXPECT_EQ(r.skipBytes(-1), 0);
  {
    // The window starts at byte 2 and is three long, so it holds ff fe 12 and ends before 34.
    RandomAccessFileOrArray w(&r, 2, 3);
    EXPECT_EQ(w.length(), 3);
    EXPECT_EQ(w.readUnsignedShort(), 0xfffe);
    EXPECT_EQ(w.read(), 0x12);
    EXPECT_EQ(w.read(), -1) << "the window ends before the array does";
    // A length of 0 means everything from the start to the end of the array, here 8 - 5 = 3 bytes.
    // A start past the end gives an empty window instead.
    RandomAccessFileOrArray rest(&r, 5, 0);
    EXPECT_EQ(rest.length(), 3);
    RandomAccessFileOrArray past(&r, 20, 4);
    EXPECT_EQ(past.length(), 0);
    EXPECT_EQ(past.read(), -1);
  }
  // The windows shared the array; it is still there.
  r.seek(0);
  EXPECT_EQ(r.read(), 0x80);
  // Detaching hands back the very same array and leaves the reader empty but usable; attaching it
  // again restores the full length.
  ByteArray *back = r.detachBuf();
  EXPECT_EQ(back, arr);
  EXPECT_EQ(r.length(), 0);
  EXPECT_EQ(r.read(), -1);
  r.attachBuf(back);
  EXPECT_EQ(r.length(), 8);
}

TEST(TTSubsetGlyphs, ShortLocaKeepsItsEntriesAndIndices) {
  Subsetter sx;
  TrueTypeSpec s;
  s.locaFormat = 0;
  std::string glyph5 = zztest::ttSimpleGlyph({{100, 0, 200, 300}}) + std::string(6, '\0');
  // The loca values expected below are worked out from this size and from the 36 bytes of glyph 0,
  // so both are asserted before they are used.
  ASSERT_EQ(glyph5.size(), 40u);
  s.glyphs.assign(8, box(0, 0, 10, 10));
  s.glyphs[0] = box(50, 0, 450, 700);
  s.glyphs[5] = TTGlyph{};
  s.glyphs[5].raw = glyph5;
  const std::string font = zztest::trueTypeFont(s);
  const std::string glyph0 = glyphBytes(font, 0);
  ASSERT_EQ(glyph0.size(), 36u);
  const std::string out = sx.run(font, {5}, "ABCDEF+Test");
  ASSERT_FALSE(out.empty());
  Sfnt o = readSfnt(out);
  // Glyph 0 is kept though only glyph 5 was asked for, and glyph 5 is copied with its trailing
  // zeros.
  EXPECT_EQ(o.tables["glyf"].data, glyph0 + glyph5);
  EXPECT_EQ(o.tables["loca"].data.size(), readSfnt(font).tables["loca"].data.size());
  std::string loca;
  // Short entries are byte offsets halved: glyph 0 ends at 36 / 2 = 18 and glyph 5 at (36 + 40) /
  // 2 = 38. Glyphs 1 to 4, 6 and 7 start and end on the same value and so are empty. Eight glyphs
  // need nine entries.
  for (int v : {0, 18, 18, 18, 18, 18, 38, 38, 38}) loca += be16(v);
  EXPECT_EQ(o.tables["loca"].data, loca);
}

TEST(TTSubsetGlyphs, CompositesBringTheirComponentsAtEveryLevel) {
  Subsetter sx;
  const std::string font = zztest::trueTypeFont(compositeSpec());
  const std::string out = sx.run(font, {5}, "ABCDEF+Test", 0, true);
  ASSERT_FALSE(out.empty());
  // Asking for glyph 5 brings 4, 3, 1 and 2 through the composites, and glyph 0 comes without
  // being asked for. Dropped glyphs keep their index with no bytes, so component references and
  // the cmap stay valid without renumbering.
  for (int g = 0; g < 8; ++g) {
    const bool kept = g <= 5;
    EXPECT_EQ(glyphBytes(out, g), kept ? glyphBytes(font, g) : "") << "glyph " << g;
  }
  // FreeType puts the same outlines together from the subset.
  FT_Face src = sx.ft.open(font), sub = sx.ft.open(out);
  ASSERT_TRUE(src && sub);
  EXPECT_EQ(sub->num_glyphs, 8);
  for (int g = 1; g <= 5; ++g) {
    EXPECT_NE(outlineOf(src, g), "");
    EXPECT_EQ(outlineOf(sub, g), outlineOf(src, g)) << "glyph " << g;
  }
  EXPECT_EQ(FT_Get_Char_Index(sub, 'A'), 5u) << "the source cmap is kept when asked for";
  FT_Done_Face(src);
  FT_Done_Face(sub);
}

TEST(TTSubsetGlyphs, GlyphsAddedOnceAndFromAMap) {
  Subsetter sx;
  const std::string font = zztest::trueTypeFont(compositeSpec());
  const std::string path = sx.write("m.ttf", font);
  TrueTypeTables tables(nullptr, path.c_str(), 0);
  auto *map = new IHashMap();
  map->add(6, 0x42);
  TrueTypeFontSubSet sub(&tables, map, 0);
  // Glyph 6 is already in the map handed to the constructor, so adding it again must not count
  // twice; glyph 7 is new, which makes two.
  sub.addUsedGlyph(6, 0x42);
  sub.addUsedGlyph(7, 0x43);
  EXPECT_EQ(sub.getNumUsedGlyphs(), 2);
  EXPECT_EQ(sub.readTable("zzzz", 0), 0);
  EXPECT_EQ(sub.readTable(nullptr, 0), 0);
  // readTable returns the length of the table it read, 54 for head. An unknown or null tag gives
  // 0.
  EXPECT_EQ(sub.readTable("head", 0), 54);
}

TEST(TTSubsetNames, TaggedNamesOtherLanguagesDroppedMacRecordsFirst) {
  Subsetter sx;
  TrueTypeSpec s;
  s.glyphs = {box(0, 0, 10, 10)};
  s.names = {{3, 1, 0x409, 1, utf16be("Test")},
             {3, 1, 0x409, 2, utf16be("Regular")},
             {3, 1, 0x40c, 1, utf16be("Essai")},
             {1, 0, 0, 1, "Test"},
             {1, 0, 0, 2, "Regular"},
             {3, 1, 0x409, 4, utf16be("Test Regular")},
             {3, 1, 0x409, 6, utf16be("TestFont")},
             {3, 1, 0x409, 9, utf16be("Designer")},
             {0, 3, 0, 3, utf16be("Unique")}};
  const std::string tag = "QWERTY+TestFont";
  const std::string out = sx.run(zztest::trueTypeFont(s), {0}, tag.c_str());
  ASSERT_FALSE(out.empty());
  const std::string table = readSfnt(out).tables["name"].data;
  // Of the nine source records, the 0x40c one and the one with ID 9 are dropped. Three Mac records
  // for IDs 3, 4 and 6 are put in front, which makes ten, and the kept records follow in source
  // order. IDs 1, 3, 4 and 6 take the new name, while ID 2 keeps its own text.
  const std::vector<NameOut> expected = {
      {1, 0, 0, 3, tag},
      {1, 0, 0, 4, tag},
      {1, 0, 0, 6, tag},
      {3, 1, 0x409, 1, utf16be(tag)},
      {3, 1, 0x409, 2, utf16be("Regular")},
      {1, 0, 0, 1, tag},
      {1, 0, 0, 2, "Regular"},
      {3, 1, 0x409, 4, utf16be(tag)},
      {3, 1, 0x409, 6, utf16be(tag)},
      {0, 3, 0, 3, utf16be(tag)},
  };
  EXPECT_EQ(readNames(table), expected);
  // The storage area starts right behind the records: 6 + 12 * 10 = 126.
  EXPECT_EQ(u16(table, 4), 6u + 12 * expected.size());
  EXPECT_EQ(table.size() % 4, 0u);
  FT_Face f = sx.ft.open(out);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(FT_Get_Postscript_Name(f), tag.c_str());
  FT_Done_Face(f);

  // Without a name, or without a name table, the source table stays.
  TrueTypeSpec plain = s;
  const std::string same = sx.run(zztest::trueTypeFont(plain), {0}, nullptr);
  EXPECT_EQ(readSfnt(same).tables["name"].data, readSfnt(zztest::trueTypeFont(plain)).tables["name"].data);
  plain.omit = {"name"};
  EXPECT_EQ(readSfnt(sx.run(zztest::trueTypeFont(plain), {0}, tag.c_str())).tables.count("name"), 0u);
}

TEST(TTSubsetNames, LyingOffsetsGiveEmptyStrings) {
  Subsetter sx;
  TrueTypeSpec s;
  s.glyphs = {box(0, 0, 10, 10)};
  // Records: a style string pointing into the records, one past the end.
  std::string recs = be16(3) + be16(1) + be16(0x409) + be16(2) + be16(4) + be16(0xffff - 17) + // into the header
                     be16(3) + be16(1) + be16(0x409) + be16(5) + be16(40) + be16(0) +          // past the end
                     be16(3) + be16(1) + be16(0x409) + be16(6) + be16(2) + be16(0);
  s.extra = {{"name", be16(0) + be16(3) + be16(6 + 36) + recs + utf16be("X")}};
  const std::string out = sx.run(zztest::trueTypeFont(s), {0}, "ABCDEF+X");
  ASSERT_FALSE(out.empty());
  // The two records whose strings leave the table do not appear in the output. ID 6 gets the new
  // name as usual, behind the three added Mac records.
  const std::vector<NameOut> expected = {{1, 0, 0, 3, "ABCDEF+X"},
                                         {1, 0, 0, 4, "ABCDEF+X"},
                                         {1, 0, 0, 6, "ABCDEF+X"},
                                         {3, 1, 0x409, 6, utf16be("ABCDEF+X")}};
  EXPECT_EQ(readNames(readSfnt(out).tables["name"].data), expected);

  // A table shorter than its records is kept as it was.
  TrueTypeSpec shortTable = s;
  // Fifty records would need 6 + 12 * 50 = 606 bytes, but the table has only 42.
  shortTable.extra = {{"name", be16(0) + be16(50) + be16(6) + recs}};
  const std::string kept = sx.run(zztest::trueTypeFont(shortTable), {0}, "ABCDEF+X");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(readSfnt(kept).tables["name"].data, shortTable.extra[0].data);
}

TEST(TTSubsetAssembly, DirectoryChecksumsAndTableOrder) {
  Subsetter sx;
  TrueTypeSpec s = compositeSpec();
  s.extra = {{"cvt ", be16(10) + be16(20)}, {"prep", std::string("\xb0\x01", 2)}, {"GSUB", "not kept"}};
  const std::string font = zztest::trueTypeFont(s);
  struct Case {
    bool cmap;
    unsigned numTables, searchRange, entrySelector, rangeShift;
  };
  // The search fields follow from the table count: the largest power of two in 11 or 12 is 8, so
  // the range is 8 * 16 = 128 and the selector 3. The shift is what remains: 11 * 16 - 128 = 48,
  // or 12 * 16 - 128 = 64. GSUB is in the source but not in either count.
  for (Case c : {Case{false, 11, 128, 3, 48}, Case{true, 12, 128, 3, 64}}) {
    const std::string out = sx.run(font, {3}, "ABCDEF+Test", 0, c.cmap);
    ASSERT_FALSE(out.empty());
    Sfnt o = readSfnt(out), src = readSfnt(font);
    EXPECT_EQ(o.version, 0x00010000u);
    EXPECT_EQ(o.numTables, c.numTables);
    EXPECT_EQ(o.searchRange, c.searchRange);
    EXPECT_EQ(o.entrySelector, c.entrySelector);
    EXPECT_EQ(o.rangeShift, c.rangeShift);
    // This order ignores case. Plain byte order would put OS/2 first.
    std::vector<std::string> order = {"cvt ", "glyf", "head", "hhea", "hmtx", "loca",
                                      "maxp", "OS/2", "name", "post", "prep"};
    if (c.cmap) order.insert(order.begin(), "cmap");
    EXPECT_EQ(o.order, order);
    // Tables start behind the 12-byte header and the 16-byte directory entries, at 188 for 11
    // tables. Each following one starts at the next multiple of four, with no gaps or overlaps.
    unsigned expectOffset = 12 + 16 * c.numTables;
    for (const std::string &tag : order) {
      const SfntTableInfo &t = o.tables[tag];
      EXPECT_EQ(t.offset, expectOffset) << tag;
      expectOffset += (t.length + 3) & ~3u;
      // These three tables are rewritten, so their checksums must match the new bytes. For the
      // copied ones the checksum is compared with the source directory's entry.
      if (tag == "glyf" || tag == "loca" || tag == "name") {
        EXPECT_EQ(t.checksum, checksumOf(t.data)) << tag;
      } else {
        EXPECT_EQ(t.checksum, src.tables[tag].checksum) << tag;
        EXPECT_EQ(t.data, src.tables[tag].data) << tag << " is copied byte for byte";
      }
    }
    EXPECT_EQ(out.size(), expectOffset);
    EXPECT_EQ(o.tables["glyf"].length % 4, 0u);
  }
}

TEST(TTSubsetAssembly, InstalledCJKFontsSubsetAndOpen) {
  struct Installed {
    const char *path;
    std::vector<FT_ULong> chars;
  };
  const Installed fonts[] = {
      {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", {0x4e00, 0x6587, 0x3042, 0x97d3, 'A'}},
      {"/usr/share/fonts/truetype/nanum/NanumGothic.ttf", {0xac00, 0xd55c, 0xae00, 'A', '1'}},
  };
  Subsetter sx;
  int tried = 0;
  for (const Installed &inst : fonts) {
    // A font that is not installed is passed over; the test is skipped only when none of them
    // could be tried.
    FILE *f = fopen(inst.path, "rb");
    if (!f) continue;
    fclose(f);
    ++tried;
    FT_Face src = nullptr;
    FT_Library lib;
    FT_Init_FreeType(&lib);
    ASSERT_EQ(FT_New_Face(lib, inst.path, 0, &src), 0);
    std::vector<int> glyphs;
    for (FT_ULong c : inst.chars) glyphs.push_back((int)FT_Get_Char_Index(src, c));
    const std::string out = sx.run("", glyphs, "ABCDEF+CJK", 0, false, inst.path);
    ASSERT_FALSE(out.empty()) << inst.path;
    FT_Face sub = sx.ft.open(out);
    ASSERT_NE(sub, nullptr);
    // The glyph count stays that of the full font because glyphs are not renumbered, so source
    // indices can be used directly on the subset below.
    EXPECT_EQ(sub->num_glyphs, src->num_glyphs);
    EXPECT_STREQ(FT_Get_Postscript_Name(sub), "ABCDEF+CJK");
    for (int g : glyphs) {
      EXPECT_NE(outlineOf(src, g), "");
      EXPECT_EQ(outlineOf(sub, g), outlineOf(src, g)) << inst.path << " glyph " << g;
    }
    // A glyph not asked for is empty now.
    int other = glyphs[0] + 1;
    while (std::find(glyphs.begin(), glyphs.end(), other) != glyphs.end()) ++other;
    // The result "0:" shows that the glyph still loads but has no contours; a load failure would
    // give an empty string.
    EXPECT_EQ(outlineOf(sub, other), "0:");
    EXPECT_LT(out.size(), 2000000u);
    FT_Done_Face(sub);
    FT_Done_Face(src);
    FT_Done_FreeType(lib);
  }
  if (!tried) GTEST_SKIP() << "no CJK font installed";
}

// Damaged fonts: no subset, or a plain one FreeType opens; never a read
// outside the file (the sanitizers watch).
TEST(TTSubsetBadFonts, NoSubsetOrAPlainOne) {
  Subsetter sx;
  const std::string good = zztest::trueTypeFont(compositeSpec());
  // Overwrites bytes inside a table without moving anything, so the directory still describes the
  // file.
  auto patch = [](std::string f, const std::string &tag, size_t at, const std::string &bytes) {
    Sfnt s = readSfnt(f);
    f.replace(s.tables[tag].offset + at, bytes.size(), bytes);
    return f;
  };
  // Changes only the length claimed in the directory entry, its fourth field at byte 12 of 16. The
  // table's bytes and the file size stay as they were.
  auto setLength = [](std::string f, const std::string &tag, unsigned length) {
    Sfnt s = readSfnt(f);
    for (unsigned i = 0; i < s.numTables; ++i) {
      if (f.substr(12 + 16 * i, 4) == tag) f.replace(12 + 16 * i + 12, 4, be32(length));
    }
    return f;
  };
  auto without = [](const char *tag) {
    TrueTypeSpec s = compositeSpec();
    s.omit = {tag};
    return zztest::trueTypeFont(s);
  };
  const unsigned glyfAt = readSfnt(good).tables["glyf"].offset;
  struct Case {
    const char *what;
    std::string font;
    std::vector<int> glyphs;
    bool subset;
  };
  TrueTypeSpec selfRef = compositeSpec();
  // The reference to itself comes first and glyph 6 second, so the closure has to get past the
  // loop to finish its work.
  selfRef.glyphs[7] = composite({ttComponent(7), ttComponent(6, 1, 1)});
  TrueTypeSpec farComponent = compositeSpec();
  // Index 8 is one past the last glyph and 65535 is the largest a component can name. The valid
  // glyph 6 stands last, so bad components must be passed over, not end the list.
  farComponent.glyphs[7] = composite({ttComponent(8), ttComponent(65535), ttComponent(6)});
  TrueTypeSpec endless = compositeSpec();
  endless.glyphs[7].raw = be16(-1) + std::string(8, '\0') + be16(0x20) + be16(6) + be16(0); // more, then the end
  // An overlong glyf still gives a subset, while an overlong hmtx or maxp, which would be copied
  // whole, gives none. A head of 40 bytes ends before the loca format at byte 50. The loca patches
  // write four-byte entries: entry 3 set to 2 makes glyph 2 end before it starts, and entry 6 is
  // both the end of glyph 5 and the start of glyph 6.
  const std::vector<Case> cases = {
      {"no head", without("head"), {5}, false},
      {"no loca", without("loca"), {5}, false},
      {"no glyf", without("glyf"), {5}, false},
      {"head too short", setLength(good, "head", 40), {5}, false},
      {"glyf longer than the file", setLength(good, "glyf", 0x7ffffff0), {5}, true},
      {"hmtx past the end of the file", setLength(good, "hmtx", 1u << 31), {5}, false},
      // Found by fuzz_subset: the output was first extended to the lengths claimed.
      {"a copied table claiming a gigabyte", setLength(good, "maxp", 0x40000000), {5}, false},
      {"file cut inside glyf", good.substr(0, glyfAt + 40), {5}, false},
      {"loca falling back", patch(good, "loca", 4 * 3, be32(2)), {3, 4, 5}, true},
      {"loca past glyf", patch(good, "loca", 4 * 6, be32(0x7fff0000)), {5, 6, 7}, true},
      {"a composite naming itself", zztest::trueTypeFont(selfRef), {7}, true},
      {"components past the glyphs", zztest::trueTypeFont(farComponent), {7, 9, 40000}, true},
      {"components running off the glyph", zztest::trueTypeFont(endless), {7}, true},
      {"a glyph index past the glyphs", good, {8, 65535}, true},
      {"loca of one byte", setLength(good, "loca", 1), {5}, true},
  };
  for (const Case &c : cases) {
    const std::string out = sx.run(c.font, c.glyphs, "ABCDEF+Bad");
    EXPECT_EQ(!out.empty(), c.subset) << c.what;
  }

  // Offsets leaving glyf make the glyph empty; the components a composite
  // names past the last loca entry are ignored.
  const std::string far = sx.run(zztest::trueTypeFont(farComponent), {7}, "ABCDEF+Bad");
  // Only glyph 7 is asked for here, so finding glyph 6 intact shows that the closure reached it
  // after two bad components.
  EXPECT_EQ(glyphBytes(far, 6), glyphBytes(zztest::trueTypeFont(farComponent), 6));
  const std::string past = sx.run(patch(good, "loca", 4 * 6, be32(0x7fff0000)), {6, 7}, "ABCDEF+Bad");
  EXPECT_EQ(readSfnt(past).tables["glyf"].data.size() % 4, 0u);
  EXPECT_EQ(glyphBytes(past, 6), "");
}

} // namespace
