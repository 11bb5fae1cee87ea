// CFF reading: names, charsets (predefined and formats 0, 1, 2), encodings
// with supplements, CID-to-glyph maps, and malformed programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FontBuilder.h"
#include "fontfile/FontEncodingTables.h"
#include "fontfile/FontFileType1C.h"
#include "util/gmem.h"

using namespace zztest;

namespace {

// The reader is built on the caller's bytes, and a temporary string cannot bind to the reference,
// so the data outlives the reader.
std::unique_ptr<FontFileType1C> open(std::string &data) {
  return std::unique_ptr<FontFileType1C>(FontFileType1C::make(data.data(), static_cast<int>(data.size())));
}

// Each name belongs to the caller and is freed once copied. A null is recorded as "(null)", since
// a std::string must not be built from a null pointer, and so it shows up in a comparison.
std::vector<std::string> glyphNames(FontFileType1C *ff) {
  std::vector<std::string> out;
  for (int g = 0; g < ff->getNumGlyphs(); ++g) {
    char *n = ff->getGlyphName(g);
    out.push_back(n ? n : "(null)");
    gfree(n);
  }
  return out;
}

} // namespace

// Offsets 0, 1 and 2 choose the predefined charsets; -1 has the builder write one from sids in the
// given format. Standard strings take SIDs 0 to 390, so 391 is the font's first own string,
// "custom", and 392 is "other". The whole name list is compared, so a wrong glyph count fails as
// well.
TEST(FontFileType1C, Charsets) {
  struct Case {
    const char *what;
    int offset;
    int format;
    std::vector<int> sids;
    std::vector<std::string> names;
  } cases[] = {
      {"ISOAdobe", 0, 0, {}, {".notdef", "space", "exclam", "quotedbl"}},
      {"Expert", 1, 0, {}, {".notdef", "space", "exclamsmall", "Hungarumlautsmall"}},
      {"ExpertSubset", 2, 0, {}, {".notdef", "space", "dollaroldstyle", "dollarsuperior"}},
      {"format 0", -1, 0, {34, 391, 66}, {".notdef", "A", "custom", "a"}},
      {"format 1", -1, 1, {34, 35, 392}, {".notdef", "A", "B", "other"}},
      {"format 2", -1, 2, {66, 67, 68}, {".notdef", "a", "b", "c"}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    CffOptions o;
    o.charsetOffset = c.offset;
    o.charsetFormat = c.format;
    o.charset = c.sids;
    o.strings = {"custom", "other"};
    std::string data = cffFont(o);
    auto ff = open(data);
    ASSERT_TRUE(ff);
    EXPECT_STREQ(ff->getName(), "TestFont");
    EXPECT_EQ(glyphNames(ff.get()), c.names);
  }
}

TEST(FontFileType1C, StandardStringsBeforeTheFontsOwn) {
  CffOptions o;
  o.strings = {"custom"};
  std::string data = cffFont(o);
  auto ff = open(data);
  ASSERT_TRUE(ff);
  // The 391 standard strings (a digest of "sid name" lines, from the table
  // as it was when it was an array of pointers), then the font's own.
  uint64_t h = 0xcbf29ce484222325ULL;
  char buf[256];
  for (int sid = 0; sid < 391; ++sid) {
    bool ok = true;
    // buf is filled afresh for each SID and then hashed, which is why an empty result is ruled out
    // first.
    ff->getString(sid, buf, &ok);
    ASSERT_TRUE(ok) << sid;
    ASSERT_NE(buf[0], '\0') << sid;
    // The SID is hashed along with its name, and each byte is mixed in before the multiplication,
    // so two swapped names change the digest just as a misspelt one does.
    for (char c : std::to_string(sid) + " " + buf + "\n") {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3ULL;
    }
  }
  EXPECT_EQ(h, 0x07ed5fa3773bfa7cULL);
  // The digest only tells that something changed; these pairs show where. They include both sides
  // of the border between the standard strings, ending at 390, and the font's own.
  const std::pair<int, const char *> known[] = {{0, ".notdef"},     {1, "space"},      {34, "A"},
                                                {95, "asciitilde"}, {228, "zcaron"},   {229, "exclamsmall"},
                                                {379, "001.000"},   {390, "Semibold"}, {391, "custom"}};
  for (auto [sid, name] : known) {
    // Setting ok before each call keeps a failure at one SID from showing up at the next.
    bool ok = true;
    EXPECT_STREQ(ff->getString(sid, buf, &ok), name) << sid;
    EXPECT_TRUE(ok) << sid;
  }
}

TEST(FontFileType1C, Encodings) {
  CffOptions base;
  base.charset = {34, 35, 36}; // A B C
  struct Case {
    const char *what;
    CffOptions opts;
    std::vector<std::pair<int, const char *>> codes;
  };
  CffOptions f0 = base;
  f0.encodingOffset = -1;
  f0.encodingFormat = 0;
  f0.encodingCodes = {0x41, 0x42, 0x43};
  CffOptions f1 = base;
  f1.encodingOffset = -1;
  f1.encodingFormat = 1;
  // A range is its first code and the number of further codes. {0x61, 1} gives 0x61 and 0x62 to
  // glyphs 1 and 2, "A" and "B"; {0x30, 0} gives the single code 0x30 to glyph 3, "C".
  f1.encodingRanges = {{0x61, 1}, {0x30, 0}};
  // A supplement pairs a code with a SID, not a glyph: SID 1 is "space", which code 0x20 gets
  // although the charset has no such glyph.
  f1.supplements = {{0x20, 1}};
  Case cases[] = {
      {"format 0", f0, {{0x41, "A"}, {0x43, "C"}, {0x44, nullptr}}},
      {"format 1 with a supplement", f1, {{0x61, "A"}, {0x62, "B"}, {0x30, "C"}, {0x20, "space"}, {0x41, nullptr}}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = cffFont(c.opts);
    auto ff = open(data);
    ASSERT_TRUE(ff);
    const char *const *enc = ff->getEncoding();
    ASSERT_NE(enc, nullptr);
    for (auto [code, name] : c.codes) {
      if (name) {
        ASSERT_NE(enc[code], nullptr) << code;
        EXPECT_STREQ(enc[code], name);
      } else {
        EXPECT_EQ(enc[code], nullptr) << code;
      }
    }
  }
  std::string data = cffFont(base);
  // The pointers are compared, not the names: a predefined encoding must be the shared table
  // itself. With no offset set, the standard one is expected.
  EXPECT_EQ(open(data)->getEncoding(), fontEncodingArray(standardEncoding));
  base.encodingOffset = 1;
  data = cffFont(base);
  EXPECT_EQ(open(data)->getEncoding(), fontEncodingArray(expertEncoding));
}

TEST(FontFileType1C, CIDFontsMapCIDsToGlyphs) {
  CffOptions o;
  o.cid = true;
  o.charset = {5, 3, 5}; // the later glyph wins
  std::string data = cffFont(o);
  auto ff = open(data);
  ASSERT_TRUE(ff);
  EXPECT_TRUE(ff->isCIDFont());
  EXPECT_EQ(ff->getEncoding(), nullptr);
  int n;
  // Glyphs 1 and 3 both claim CID 5 and the map keeps 3. CID 4 belongs to no glyph and maps to 0,
  // just as CID 0 does, so a 0 alone does not tell a missing CID from the first glyph.
  int *map = ff->getCIDToGIDMap(&n);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[3], 2);
  EXPECT_EQ(map[5], 3);
  EXPECT_EQ(map[4], 0);
  gfree(map);

  std::string plain = cffFont(CffOptions());
  // n still holds 6 from the font above, so the check for 0 proves that the call writes the length
  // even when it returns no map.
  EXPECT_EQ(open(plain)->getCIDToGIDMap(&n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST(FontFileType1C, LeadingByteAndMatrix) {
  CffOptions o;
  o.leadingByte = true;
  // The matrix scale of 0.002 differs from the usual 0.001, so the values match only when they
  // come from the font's own entry.
  o.fontMatrix = true;
  std::string data = cffFont(o);
  auto ff = open(data);
  ASSERT_TRUE(ff);
  EXPECT_STREQ(ff->getName(), "TestFont");
  double mat[6];
  ff->getFontMatrix(mat);
  EXPECT_DOUBLE_EQ(mat[0], 0.002);
  EXPECT_DOUBLE_EQ(mat[3], 0.002);
}

TEST(FontFileType1C, MalformedPrograms) {
  std::string good = cffFont(CffOptions());
  // The Name INDEX starts at byte 4: its offset size is byte 6.
  std::string offSize5 = good;
  // The header takes bytes 0 to 3 and the INDEX count bytes 4 and 5. Offsets in a CFF INDEX are 1
  // to 4 bytes wide, so 5 is just past the valid range.
  offSize5[6] = 5;
  // An encoding-free Top DICT whose CharStrings offset lies far beyond the
  // data (a 32-bit offset that would wrap a 32-bit position).
  CffOptions far;
  // Sixteen bytes beyond this offset a signed 32-bit position overflows.
  far.charsetOffset = 0x7ffffff0;
  std::string farCharset = cffFont(far);
  CffOptions badSid;
  // The bad SID belongs to glyph 2, which the encoding below gives code 0x42; building that
  // encoding is what needs the missing string.
  badSid.charset = {34, 2000, 36}; // SID 2000: no such string
  badSid.encodingOffset = -1;
  badSid.encodingCodes = {0x41, 0x42, 0x43};
  std::string badString = cffFont(badSid);
  struct Case {
    const char *what;
    std::string data;
  } cases[] = {
      {"INDEX offset size 5", offSize5},
      {"charset far outside the data", farCharset},
      {"encoding naming a missing string", badString},
      {"empty", ""},
      {"header only", std::string("\x01\x00\x04\x01", 4)},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A damaged program is refused as a whole; no partly filled reader is returned.
    EXPECT_EQ(open(c.data), nullptr);
  }
  // Every truncation of valid fonts fails cleanly or reads inside the data.
  CffOptions cid;
  cid.cid = true;
  cid.charset = {1, 2, 3};
  for (const std::string &font : {good, cffFont(cid)}) {
    for (size_t n = 0; n < font.size(); ++n) {
      std::string cut = font.substr(0, n);
      auto ff = open(cut);
      if (ff) {
        int len;
        // Both calls run for either kind of font, since a cut can leave a reader whose tables are
        // incomplete.
        gfree(ff->getCIDToGIDMap(&len));
        glyphNames(ff.get());
      }
    }
  }
}
