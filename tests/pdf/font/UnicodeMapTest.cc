// Output encodings (built-in and from map files), their cache, the
// glyph-name hash and the PostScript tokenizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/font/NameToCharCode.h"
#include "pdf/font/NameToUnicodeTables.h"
#include "pdf/font/PSTokenizer.h"
#include "pdf/font/UnicodeMap.h"
#include "util/GString.h"

using namespace zztest;

namespace {

// Returns the bytes that the named map writes for u, or "(no map)" when the lookup gives null. The
// lookup goes through globalParams, so the caller needs a live EngineParams. buf is fixed at 16
// bytes, so bufSize may be smaller, to try a short buffer, but not larger. An unmapped character
// and a buffer without enough room both come out as an empty string.
std::string encode(const char *mapName, unsigned int u, int bufSize = 16) {
  GString name(mapName);
  UnicodeMap *map = globalParams->getUnicodeMap(&name);
  if (!map) return "(no map)";
  char buf[16];
  int n = map->mapUnicode(u, buf, bufSize);
  // The lookup gave out a reference, which is dropped here. The bytes are already in buf, so the
  // map is no longer needed.
  map->decRefCnt();
  return std::string(buf, static_cast<size_t>(n));
}

struct EncodeCase {
  const char *map;
  unsigned int u;
  int bufSize;
  std::string bytes;
};

} // namespace

TEST(UnicodeMap, BuiltinEncoders) {
  EngineParams params;
  // A character that does not fit is left out whole, not cut: U+20AC takes three bytes in UTF-8,
  // so bufSize 2 gives "". The UCS-2LE result is built with an explicit length because its second
  // byte is zero and would end a plain literal.
  const std::vector<EncodeCase> cases = {
      {"UTF-8", 0x41, 16, "A"},
      {"UTF-8", 0xe9, 16, "\xc3\xa9"},
      {"UTF-8", 0x20ac, 16, "\xe2\x82\xac"},
      {"UTF-8", 0x1f600, 16, "\xf0\x9f\x98\x80"},
      {"UTF-8", 0x20ac, 2, ""},
      {"UTF-8", 0x110000, 16, ""},
      // Surrogates are no characters: never written as UTF-8.
      {"UTF-8", 0xd800, 16, ""},
      {"UTF-8", 0xdfff, 16, ""},
      {"UCS-2", 0x20ac, 16, "\x20\xac"},
      {"UCS-2", 0x10000, 16, ""},
      {"UCS-2LE", 0x41, 16, std::string("\x41\x00", 2)},
      {"UCS-2LE", 0x41, 1, ""},
      {"PDFDOC", 0x2022, 16, "\x80"},
      {"PDFDOC", 0x10000, 16, ""},
      {"Latin1", 0xe9, 16, "\xe9"},
      {"Latin1", 0x2026, 16, "..."},
      {"Latin1", 0xfb03, 16, "ffi"},
      {"Latin1", 0xad, 16, ""},
      {"Latin1", 0x2014, 1, ""},
      {"ASCII7", 0xe9, 16, "e"},
      {"ASCII7", 0xc6, 16, "AE"},
      {"ASCII7", 0xa9, 16, "(c)"},
      {"ASCII7", 0xbd, 16, "1/2"},
      {"ASCII7", 0x60, 16, ""},
      {"ASCII7", 0xf7e9, 16, "E"},
      {"ASCII7", 0x2122, 16, "TM"},
      {"Symbol", 0x3b1, 16, "\x61"},  // alpha
      {"Symbol", 0xf6d9, 16, "\xd3"}, // copyright serif
      {"Symbol", 0xf8e9, 16, "\xe3"}, // copyright sans
      {"Symbol", 0xa9, 16, ""},
      {"ZapfDingbats", 0x2701, 16, "\x21"},
      {"ZapfDingbats", 0x260e, 16, "\x25"},
      {"ZapfDingbats", 0x20, 16, "\x20"},
      {"ZapfDingbats", 0x41, 16, ""},
      {"NoSuchEncoding", 0x41, 16, "(no map)"},
  };
  for (const EncodeCase &c : cases) {
    EXPECT_EQ(encode(c.map, c.u, c.bufSize), c.bytes) << c.map << " U+" << std::hex << c.u;
  }
}

// The Symbol and ZapfDingbats maps are the inverses of the fonts' built-in
// encodings: every code point they map goes to one code.
TEST(UnicodeMap, SymbolAndZapfDingbatsInvertTheirEncodings) {
  EngineParams params;
  // The totals count code points, not ranges, so splitting or merging ranges in a map leaves them
  // unchanged.
  struct {
    const char *name;
    int codePoints;
  } maps[] = {{"Symbol", 189}, {"ZapfDingbats", 202}};
  for (auto &m : maps) {
    GString name(m.name);
    UnicodeMap *map = globalParams->getResidentUnicodeMap(&name);
    ASSERT_NE(map, nullptr);
    int count = 0;
    for (int i = 0; i < map->getNumRanges(); ++i) {
      const UnicodeMapRange &r = map->getRanges()[i];
      // Both ends of a range belong to it, hence the + 1: a range from 0x41 to 0x43 adds 3.
      count += static_cast<int>(r.end - r.start + 1);
      if (i > 0) {
        // Strictly rising, disjoint ranges mean that no code point is counted twice in the sum.
        EXPECT_GT(r.start, map->getRanges()[i - 1].end);
      }
    }
    EXPECT_EQ(count, m.codePoints) << m.name;
    map->decRefCnt();
  }
}

TEST(UnicodeMap, MapFilesWithRangesExceptionsAndBadLines) {
  TempDir dir;
  std::string file = dir.write("my.map", "0041 41\n"
                                         "0061 007a 61\n"
                                         "2460 0102030405\n"      // a 5-byte exception
                                         "2461\n"                 // one field
                                         "0100 0101 0102030405\n" // range with a long code
                                         "2462 " +
                                             std::string(34, '1') +
                                             "\n" // 17 bytes: too long
                                             "zz 41\n");
  EngineParams params("unicodeMap Mine " + file + "\n");
  ErrorCapture errors;
  EXPECT_EQ(encode("Mine", 0x41), "A");
  // Within a range the offset is added to the first code: 0x63 - 0x61 = 2, and 0x61 + 2 is "c".
  EXPECT_EQ(encode("Mine", 0x63), "c");
  EXPECT_EQ(encode("Mine", 0x2460), "\x01\x02\x03\x04\x05");
  // Five bytes do not fit in four, so nothing is written, just as for the unmapped U+2462 below.
  EXPECT_EQ(encode("Mine", 0x2460, 4), "");
  EXPECT_EQ(encode("Mine", 0x2462), "");
  for (int line : {4, 5, 6, 7}) {
    EXPECT_TRUE(errors.has("Bad line (" + std::to_string(line) + ") in unicodeMap file for the 'Mine' encoding"))
        << line << "\n"
        << errors.all();
  }
  // One message per bad line after five lookups of the same map: the file was parsed once, and the
  // later lookups did not read it again.
  EXPECT_EQ(errors.count(), 4u);
}

TEST(UnicodeMap, CacheKeepsFourMaps) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 5; ++i) {
    // The files differ in their one code: E0 maps U+0041 to 0x40 and E4 maps it to 0x44.
    lines += "unicodeMap E" + std::to_string(i) + " " +
             dir.write("e" + std::to_string(i), "0041 4" + std::to_string(i) + "\n") + "\n";
  }
  EngineParams params(lines);
  UnicodeMapCache cache;
  // The references are kept until the end on purpose. If E0's map were freed when the cache drops
  // it, the new map could land at the same address and the pointer comparison below would prove
  // nothing.
  UnicodeMap *held[5];
  for (int i = 0; i < 5; ++i) {
    GString name(("E" + std::to_string(i)).c_str());
    held[i] = cache.getUnicodeMap(&name);
    ASSERT_NE(held[i], nullptr);
  }
  // E0 was pushed out: asking again parses a new map.
  GString e0("E0"), e4("E4");
  // Loading E0 again pushes out another map in turn. E4 was the newest entry, so it is still
  // cached for the next lookup.
  UnicodeMap *again = cache.getUnicodeMap(&e0);
  EXPECT_NE(again, held[0]);
  UnicodeMap *same = cache.getUnicodeMap(&e4);
  EXPECT_EQ(same, held[4]);
  // There is one release for each successful lookup, seven in all. E4 was handed out twice and so
  // is released twice, through same and through held[4].
  again->decRefCnt();
  same->decRefCnt();
  for (UnicodeMap *m : held) m->decRefCnt();
  ErrorCapture errors;
  GString missing("E9");
  EXPECT_EQ(cache.getUnicodeMap(&missing), nullptr);
  EXPECT_TRUE(errors.has("Couldn't find unicodeMap file for the 'E9' encoding"));
}

TEST(NameToCharCode, GrowsAndFindsEveryName) {
  NameToCharCode table;
  EXPECT_EQ(table.getSize(), 31);
  // Values start at 1 because lookup returns 0 for a name that is absent.
  for (int i = 0; i < 15; ++i) table.add(("n" + std::to_string(i)).c_str(), static_cast<unsigned>(i + 1));
  EXPECT_EQ(table.getSize(), 31);
  // The sixteenth name would fill more than half of the 31 slots, so the table grows to 2 * 31 + 1
  // = 63.
  table.add("n15", 16);
  EXPECT_EQ(table.getSize(), 63);
  // Looking up the names after the growth shows that the old entries were moved to their new
  // slots.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(table.lookup(("n" + std::to_string(i)).c_str()), static_cast<unsigned>(i + 1));
  // Adding a name again replaces its value.
  table.add("n3", 99);
  EXPECT_EQ(table.lookup("n3"), 99u);
  EXPECT_EQ(table.lookup("absent"), 0u);
}

// The built-in glyph names are found through their generated index, as a
// table filled at start-up would find them; a nameToUnicode file's value
// for a built-in name wins over the table.
TEST(NameToCharCode, BuiltinGlyphNamesThroughTheirIndex) {
  // These two loops also demand that a name occurring twice, in one table or across both, has the
  // same value each time.
  for (int i = 0; i < nameToUnicodeTabSize; ++i) {
    EXPECT_EQ(builtinNameToUnicode(nameToUnicodeTab[i].name()), nameToUnicodeTab[i].u) << nameToUnicodeTab[i].name();
  }
  for (int i = 0; i < zapfDingbatsToUnicodeTabSize; ++i) {
    const NameToUnicodeEntry &e = zapfDingbatsToUnicodeTab[i];
    EXPECT_EQ(builtinNameToUnicode(e.name()), e.u) << e.name();
  }
  // Near misses, such as a real name with one more character, must give 0 and not the entry they
  // resemble.
  for (const char *absent : {"", "[", "space1", "Aacute ", "a207", "uni0041"}) {
    EXPECT_EQ(builtinNameToUnicode(absent), 0u) << absent;
  }
  TempDir dir;
  // The code comes first in the file, then the name. "A" is moved to 0x42, the value "B" already
  // has, while "B" and "a2" keep their built-in values.
  std::string names = dir.write("names", "0042 A\n2605 a1\n");
  EngineParams params("nameToUnicode " + names + "\n");
  EXPECT_EQ(globalParams->mapNameToUnicode("A"), 0x42u);
  EXPECT_EQ(globalParams->mapNameToUnicode("a1"), 0x2605u);
  EXPECT_EQ(globalParams->mapNameToUnicode("B"), 0x42u);
  EXPECT_EQ(globalParams->mapNameToUnicode("a2"), 0x2702u);
}

TEST(PSTokenizer, Tokens) {
  struct Source {
    std::string s;
    size_t pos = 0;
  };
  // Collects the tokens until getToken reports the end. bufSize must not exceed the 256 bytes of
  // buf.
  auto tokens = [](const std::string &text, int bufSize) {
    Source src{text};
    PSTokenizer pst(
        [](void *p) {
          auto *s = static_cast<Source *>(p);
          // The cast to unsigned char keeps a 0xff byte apart from the -1 that marks the end of
          // the input.
          return s->pos < s->s.size() ? static_cast<int>(static_cast<unsigned char>(s->s[s->pos++])) : -1;
        },
        &src);
    std::vector<std::string> out;
    char buf[256];
    int len;
    while (pst.getToken(buf, bufSize, &len)) {
      EXPECT_EQ(len, static_cast<int>(std::string(buf).size()));
      out.push_back(buf);
    }
    EXPECT_EQ(len, 0);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(tokens("/Name 12 begincidrange", 256), (V{"/Name", "12", "begincidrange"}));
  EXPECT_EQ(tokens("(a\\)b) (c\\\\) d)", 256), (V{"(a\\)b)", "(c\\\\) d)"}));
  // White space inside a hex string is dropped, and a square bracket is a token of its own.
  EXPECT_EQ(tokens("<00 41> [<0042>]", 256), (V{"<0041>", "[", "<0042>", "]"}));
  // A comment ends at either \n or \r, and a % directly after a word also ends that word.
  EXPECT_EQ(tokens("% comment [x]\nnext%more\rlast", 256), (V{"next", "last"}));
  EXPECT_EQ(tokens("{abc}def /x/y", 256), (V{"{abc", "}def", "/x", "/y"}));
  // A buffer of 4 holds three characters and the closing zero. The rest of a long token is dropped
  // and does not come back as a further token.
  EXPECT_EQ(tokens("abcdefgh ij", 4), (V{"abc", "ij"}));
}
