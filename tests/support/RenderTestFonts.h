// Font programs with known glyph shapes for the rendering tests: every glyph
// is a set of rectangles, so its pixels follow from its coordinates.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "FontBuilder.h"

namespace rendertest {

// Glyphs (1000 units to the em): 0 the notdef box, 1 "A" a bar of
// 500 x 700 units at x 100, 2 "B" two squares, 3 "space" empty.
inline std::vector<zztest::OutlineGlyph> testGlyphs() {
  return {
      {".notdef", {{50, 0, 450, 500}}, 500},
      {"A", {{100, 0, 600, 700}}, 700},
      {"B", {{0, 0, 200, 200}, {400, 400, 600, 600}}, 700},
      {"space", {}, 250},
  };
}

// Codes 65 ("A"), 66 ("B") and 32 ("space") map to glyphs 1, 2, 3.
inline std::map<int, int> testCodes() { return {{32, 3}, {65, 1}, {66, 2}}; }

inline std::string testTrueType() { return zztest::trueTypeOutlineFont(testGlyphs(), testCodes()); }

inline std::string testType1() {
  return zztest::type1Font("TestOne", testGlyphs(), {{32, "space"}, {65, "A"}, {66, "B"}});
}

// An 8-bit CFF whose glyphs 1, 2, 3 are "A", "B", "space" (standard
// strings 34, 35, 1) at codes 65, 66, 32.
inline std::string testCFF() {
  zztest::CffOptions o;
  o.nGlyphs = 4;
  o.charset = {34, 35, 1};
  o.encodingOffset = -1;
  o.encodingCodes = {65, 66, 32};
  o.outlines = testGlyphs();
  return zztest::cffFont(o);
}

// The CFF above in an OpenType wrapper with tables FreeType accepts.
inline std::string testOpenTypeCFF() {
  using zztest::be16;
  using zztest::be32;
  std::string head = be32(0x00010000) + be32(0) + be32(0) + be32(0x5f0f3cf5) + be16(0) + be16(1000) +
                     std::string(16, '\0') + be16(0) + be16(-200) + be16(1000) + be16(900) + be16(0) + be16(8) +
                     be16(2) + be16(0) + be16(0);
  std::string hhea = be32(0x00010000) + be16(800) + be16(-200) + std::string(26, '\0') + be16(4);
  std::string maxp = be32(0x00005000) + be16(4);
  std::string hmtx;
  for (const zztest::OutlineGlyph &g : testGlyphs()) hmtx += be16(g.advance) + be16(0);
  return zztest::sfnt(0x4f54544f,
                      {{"head", head}, {"hhea", hhea}, {"maxp", maxp}, {"hmtx", hmtx}, {"CFF ", testCFF()}});
}

// A CID-keyed CFF whose glyphs 1, 2, 3 have CIDs 100, 200, 300.
inline std::string testCIDCFF() {
  zztest::CffOptions o;
  o.cid = true;
  o.nGlyphs = 4;
  o.charset = {100, 200, 300};
  o.outlines = testGlyphs();
  return zztest::cffFont(o);
}

} // namespace rendertest
