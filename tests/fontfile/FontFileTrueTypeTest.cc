// TrueType and OpenType reading: table directory, cmap formats, glyph names
// from 'post', collections, embedded CFF and malformed files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FontBuilder.h"
#include "fontfile/FontFileTrueType.h"
#include "util/gmem.h"

using namespace zztest;

namespace {

// The non-const reference gives make a writable pointer and keeps temporaries out, so the font
// bytes stay alive while a test uses the reader.
std::unique_ptr<FontFileTrueType> open(std::string &data, int face = 0) {
  return std::unique_ptr<FontFileTrueType>(FontFileTrueType::make(data.data(), static_cast<int>(data.size()), face));
}

struct MapCase {
  int code;
  int gid;
};

} // namespace

TEST(FontFileTrueType, CmapFormatsZeroFourAndSix) {
  // Subtable indexes below follow the order given here: 0 is (1, 0), 1 is (3, 1) and 2 is (3, 0).
  std::string font = trueTypeFont(
      10, {{"cmap", cmapTable({{1, 0, cmapFormat0({{0x41, 3}, {0xff, 9}})},
                               {3, 1, cmapFormat4({{0x20, 1}, {0x41, 2}, {0x42, 3}, {0x43, 4}, {0x20ac, 7}})},
                               {3, 0, cmapFormat6(0xf020, {1, 5, 6})}})}});
  auto ff = open(font);
  ASSERT_TRUE(ff);
  ASSERT_EQ(ff->getNumCmaps(), 3);
  // The result is an index for mapCodeToGID, with -1 for a platform and encoding pair the font
  // lacks.
  EXPECT_EQ(ff->findCmap(3, 1), 1);
  EXPECT_EQ(ff->findCmap(3, 10), -1);
  EXPECT_EQ(ff->getCmapPlatform(2), 3);
  EXPECT_EQ(ff->getCmapEncoding(2), 0);

  // The codes sit on both sides of each format's limits. Format 0 covers 0 to 255, so 256 and -1
  // miss it; format 6 starts at 0xf020 with three glyphs, so 0xf022 gives the last one, 6, and
  // 0xf023 is the first code past them. A miss is glyph 0, not an error.
  const struct {
    int cmap;
    std::vector<MapCase> codes;
  } tables[] = {
      {0, {{0x41, 3}, {0xff, 9}, {0x42, 0}, {256, 0}, {-1, 0}}},
      {1, {{0x20, 1}, {0x41, 2}, {0x43, 4}, {0x44, 0}, {0x20ac, 7}, {0x1f, 0}, {0xffff, 0}}},
      {2, {{0xf020, 1}, {0xf022, 6}, {0xf023, 0}, {0xf01f, 0}}},
      {7, {{0x41, 0}}}, // no such subtable
  };
  for (const auto &t : tables) {
    for (const MapCase &c : t.codes) {
      EXPECT_EQ(ff->mapCodeToGID(t.cmap, c.code), c.gid) << "cmap " << t.cmap << " code " << c.code;
    }
  }
}

// Formats 12 and 13: groups of codes over 32 bits; in 13 a group's codes
// all have one glyph. Damaged group tables map nothing.
TEST(FontFileTrueType, CmapFormatsTwelveAndThirteen) {
  // Each group is first code, last code and glyph, 12 bytes after a 16-byte header. The declared
  // count is a separate argument so that it can contradict the number of groups written.
  auto groups = [](int fmt, const std::vector<std::vector<uint32_t>> &gs, uint32_t declared) {
    std::string body;
    for (const auto &g : gs) body += be32(g[0]) + be32(g[1]) + be32(g[2]);
    return be16(fmt) + be16(0) + be32(static_cast<uint32_t>(16 + body.size())) + be32(0) + be32(declared) + body;
  };
  // The last group tells the formats apart: 0x1f601 is glyph 8 in format 13, where the whole group
  // shares a glyph, but would be 9 in format 12, which counts up from the first code.
  const std::vector<std::vector<uint32_t>> gs = {{0x20, 0x22, 1}, {0x41, 0x41, 4}, {0x1f600, 0x1f601, 8}};
  std::string font =
      trueTypeFont(10, {{"cmap", cmapTable({{3, 10, cmapFormat12({{0x41, 2}, {0x42, 3}, {0x1f600, 9}})},
                                            {0, 4, groups(13, gs, 3)},
                                            {0, 6, groups(12, gs, 0x7fffffff)}, // more groups than bytes
                                            {3, 1, groups(12, {{0x41, 0x41, 0x12345}}, 1)}})}}); // a glyph past 16 bits
  auto ff = open(font);
  ASSERT_TRUE(ff);
  ASSERT_EQ(ff->getNumCmaps(), 4);
  // In subtable 2 the groups for 0x20 and 0x41 are really there, yet the impossible count makes
  // the whole subtable map nothing. In subtable 3 glyph 0x12345 must become 0, not its low 16
  // bits, 0x2345.
  const struct {
    int cmap;
    std::vector<MapCase> codes;
  } tables[] = {
      {0, {{0x41, 2}, {0x42, 3}, {0x43, 0}, {0x40, 0}, {0x1f600, 9}, {0x1f601, 0}}},
      {1, {{0x20, 1}, {0x21, 1}, {0x22, 1}, {0x23, 0}, {0x41, 4}, {0x1f601, 8}, {0x1f602, 0}, {0x1f, 0}}},
      {2, {{0x20, 0}, {0x41, 0}}},
      {3, {{0x41, 0}}},
  };
  for (const auto &t : tables) {
    for (const MapCase &c : t.codes) {
      EXPECT_EQ(ff->mapCodeToGID(t.cmap, c.code), c.gid) << "cmap " << t.cmap << " code " << c.code;
    }
  }
}

TEST(FontFileTrueType, Format4WithoutClosingSegmentMapsCodesAboveItsEndToZero) {
  // The last mapped code is 0x62, so 0x63 and 0xfffe lie above the end of every segment. A search
  // that counts on a final segment to stop it would run off the segment arrays here.
  std::string font = trueTypeFont(5, {{"cmap", cmapTable({{3, 1, cmapFormat4({{0x61, 1}, {0x62, 2}}, true)}})}});
  auto ff = open(font);
  ASSERT_TRUE(ff);
  EXPECT_EQ(ff->mapCodeToGID(0, 0x62), 2);
  EXPECT_EQ(ff->mapCodeToGID(0, 0x63), 0);
  EXPECT_EQ(ff->mapCodeToGID(0, 0xfffe), 0);
}

// In the format 2 case "Alpha" names glyphs 2 and 5 and the lookup gives 5, so the later glyph
// wins. Format 2.5 stores the distance from the glyph index to the Macintosh index: glyph 1 plus
// 35 is 36, "A", and glyph 2 plus 35 is 37, "B". Format 3 carries no names, so a lookup gives 0,
// as for any unknown name.
TEST(FontFileTrueType, GlyphNamesFromPostTables) {
  struct NameCase {
    const char *what;
    std::string post;
    int nGlyphs;
    std::vector<std::pair<const char *, int>> names;
  } cases[] = {
      // The Macintosh order, checked along its length (an entry lost would
      // shift the rest).
      {"format 1",
       postFormat1(),
       300,
       {{".notdef", 0},
        {".null", 1},
        {"nonmarkingreturn", 2},
        {"space", 3},
        {"A", 36},
        {"a", 68},
        {"dieresis", 142},
        {"dcroat", 257},
        {"uni0041", 0}}},
      {"format 2",
       postFormat2({".notdef", "A", "Alpha", "g42", "B", "Alpha"}),
       6,
       {{"A", 1}, {"Alpha", 5}, {"g42", 3}, {"B", 4}, {"zero", 0}}},
      {"format 2.5", postFormat25({0, 35, 35}), 3, {{".notdef", 0}, {"A", 1}, {"B", 2}}},
      {"format 3", be32(0x00030000) + std::string(28, '\0'), 3, {{"A", 0}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The format 1 font has 300 glyphs, more than the Macintosh order names; "dcroat" at 257 is
    // its last entry.
    std::string font = trueTypeFont(c.nGlyphs, {{"post", c.post}});
    auto ff = open(font);
    ASSERT_TRUE(ff);
    for (auto [name, gid] : c.names) {
      EXPECT_EQ(ff->mapNameToGID(name), gid) << name;
    }
  }
}

TEST(FontFileTrueType, LargeFontsKeepOnlyCustomNamesTheEncodingUses) {
  std::vector<std::string> names = {".notdef", "A"};
  // Two names come first, so "cjk7" is glyph 2 + 7 = 9 and "cjk8" would be glyph 10.
  for (int i = 0; i < 1100; ++i) names.push_back("cjk" + std::to_string(i));
  std::string font = trueTypeFont(static_cast<int>(names.size()), {{"post", postFormat2(names)}});
  auto ff = open(font);
  ASSERT_TRUE(ff);
  const char *enc[3] = {"cjk7", nullptr, "A"};
  // This has to run before the lookups, as it tells the reader which custom names to keep. The
  // null entry stands for a code without a name and must be skipped; "cjk8" is not in the
  // encoding, so it is not found afterwards.
  ff->readPostTable(enc, 3);
  EXPECT_EQ(ff->mapNameToGID("cjk7"), 9);
  EXPECT_EQ(ff->mapNameToGID("A"), 1);
  EXPECT_EQ(ff->mapNameToGID("cjk8"), 0);
}

TEST(FontFileTrueType, CollectionsPickTheFaceOrTheFirst) {
  std::string a = trueTypeFont(3, {{"cmap", cmapTable({{3, 1, cmapFormat4({{0x41, 1}})}})}});
  std::string b = trueTypeFont(3, {{"cmap", cmapTable({{3, 1, cmapFormat4({{0x41, 2}})}})}});
  std::string coll = ttc({a, b});
  // The two faces map 0x41 to different glyphs, which shows the face chosen. Indexes 5 and -1 are
  // outside the collection and fall back to face 0, giving glyph 1.
  for (auto [face, gid] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {5, 1}, {-1, 1}}) {
    auto ff = open(coll, face);
    ASSERT_TRUE(ff) << face;
    EXPECT_EQ(ff->mapCodeToGID(0, 0x41), gid) << face;
  }
}

TEST(FontFileTrueType, OpenTypeCFFGivesItsCFFAndCIDMap) {
  CffOptions o;
  o.cid = true;
  o.nGlyphs = 3;
  // The charset starts at glyph 1, glyph 0 being implied: glyph 1 is CID 5 and glyph 2 is CID 3.
  o.charset = {5, 3};
  std::string cff = cffFont(o);
  std::string font = openTypeCFF(cff, 3);
  auto ff = open(font);
  ASSERT_TRUE(ff);
  EXPECT_TRUE(ff->isOpenTypeCFF());
  char *start;
  int len;
  ASSERT_TRUE(ff->getCFFBlock(&start, &len));
  // The block must be exactly the embedded table, with no neighbouring table or padding bytes.
  EXPECT_EQ(std::string(start, static_cast<size_t>(len)), cff);
  int n;
  int *map = ff->getCIDToGIDMap(&n);
  ASSERT_NE(map, nullptr);
  // The map is indexed by CID, so its length is the highest CID plus one, 5 + 1 = 6, not the glyph
  // count of 3. The caller owns it and frees it with gfree.
  EXPECT_EQ(n, 6);
  EXPECT_EQ(map[5], 1);
  EXPECT_EQ(map[3], 2);
  gfree(map);
  EXPECT_EQ(ff->getEmbeddingRights(), 4); // no OS/2 table
}

TEST(FontFileTrueType, EmbeddingRightsAndChecksum) {
  // The value under test sits at byte 8 of the OS/2 table, after four 16-bit fields. 0x0c sets
  // both the 4 and the 8 bit and gives the same answer as 8 alone, so the 8 bit takes precedence.
  for (auto [fsType, rights] : std::vector<std::pair<int, int>>{{0, 3}, {2, 0}, {4, 1}, {8, 2}, {0x0c, 2}}) {
    std::string font = trueTypeFont(2, {{"OS/2", be16(3) + be16(0) + be16(0) + be16(0) + be16(fsType)}});
    auto ff = open(font);
    ASSERT_TRUE(ff);
    EXPECT_EQ(ff->getEmbeddingRights(), rights) << fsType;
  }
  const unsigned char data[] = {0, 0, 0, 1, 0, 0, 0, 2, 0xff};
  // The nine bytes sum as big-endian words: 1 + 2 = 3, then the lone last byte is padded with
  // zeros on the right to 0xff000000.
  EXPECT_EQ(FontFileTrueType::computeTableChecksum(data, 9), 3u + 0xff000000u);
}

// Malformed files: the reader refuses them or reads only what is there.
TEST(FontFileTrueType, MalformedFiles) {
  std::string good = trueTypeFont(
      4, {{"cmap", cmapTable({{3, 1, cmapFormat4({{0x41, 1}})}})}, {"post", postFormat2({"a", "b", "c", "d"})}});
  // Table directory entries are found from offset 12 on, 16 bytes each;
  // "glyf" sorts before "head" in the directory built here.
  auto entryOffset = [&](const std::string &font, const char *tag) -> size_t {
    for (size_t p = 12; p + 16 <= font.size(); p += 16) {
      if (font.compare(p, 4, tag) == 0) return p;
    }
    return 0;
  };
  struct BadCase {
    const char *what;
    std::string data;
    bool parses;
  };
  std::string glyfPastEnd = good;
  glyfPastEnd.replace(entryOffset(good, "glyf") + 12, 4, be32(0x7ffffff0));
  std::string cmapLying = good;
  cmapLying.replace(entryOffset(good, "cmap") + 8, 4, be32(0xfffffff0));
  std::string lyingCount = good;
  lyingCount.replace(4, 2, be16(0xffff));
  // Both the face count and the first face offset are near the top of 32 bits, where adding to
  // them or multiplying them would wrap.
  std::string hugeCollection = "ttcf" + be32(0x10000) + be32(0xffffffff) + be32(0xfffffff0);
  std::vector<BadCase> cases = {
      {"empty", "", false},
      {"glyf running past the end", glyfPastEnd, false},
      {"cmap table outside the file is dropped", cmapLying, true},
      {"table count larger than the directory", lyingCount, false},
      {"collection pointing outside the file", hugeCollection, false},
  };
  for (BadCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto ff = open(c.data);
    EXPECT_EQ(ff != nullptr, c.parses);
    // These checks suit the one case that parses: the bad cmap is gone while the post table still
    // answers. Another case marked as parsing would have to meet them too.
    if (ff) {
      EXPECT_EQ(ff->getNumCmaps(), 0);
      EXPECT_EQ(ff->mapNameToGID("b"), 1);
    }
  }
  // Every truncation of a good font gives NULL or a reader that answers.
  for (size_t n = 0; n < good.size(); n += 3) {
    std::string cut = good.substr(0, n);
    auto ff = open(cut);
    if (ff) {
      // The answers are not compared, because a cut font may lose either table; the calls are made
      // for the reads they cause.
      ff->mapCodeToGID(0, 0x41);
      ff->mapNameToGID("b");
    }
  }
}
