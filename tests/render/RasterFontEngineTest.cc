// The font engine with its FreeType backend: loading every font kind,
// glyph bitmaps and outlines where the glyph shapes are known, sub-pixel
// positions, the font and font-file caches, code-to-glyph maps.
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "EngineParams.h"
#include "FontBuilder.h"
#include "RenderTestFonts.h"
#include "fontfile/FontEncodingTables.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "raster/RasterFont.h"
#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterGlyphCache.h"
#include "raster/RasterPath.h"
#include "render/RasterFTFontFile.h"
#include "render/RasterFontEngine.h"
#include "util/GString.h"
#include "util/gmem.h"

using namespace rendertest;

namespace {

enum Kind { kTrueType, kType1, kCFF, kOpenTypeCFF, kCIDCFF };

struct Loaded {
  const char *label;
  Kind kind;
  int codeA; // the code (or CID) of glyph "A"
};

const char *const stdEnc[256] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "space",
};

// The encoding of the test fonts: 32 space, 65 A, 66 B.
const char *const *testEncoding() {
  static const char *enc[256];
  static bool made = false;
  if (!made) {
    memcpy(enc, stdEnc, sizeof(stdEnc));
    enc[65] = "A";
    enc[66] = "B";
    made = true;
  }
  return enc;
}

RasterFontFile *load(RasterFontEngine &e, Kind kind, int num, const std::string &path = "") {
  auto *id = new RasterFontFileID(num, 0, 0);
  std::lock_guard<std::mutex> lock(e.getMutex());
  switch (kind) {
  case kTrueType: {
    // Codes to glyphs as the device builds them from the font's cmap.
    int *map = (int *)gmallocn(256, sizeof(int));
    for (int i = 0; i < 256; ++i) map[i] = 0;
    for (auto [code, gid] : testCodes()) map[code] = gid;
    if (!path.empty()) return e.loadTrueTypeFont(id, new GString(path.c_str()), 0, 0, map, 256);
    std::string d = testTrueType();
    return e.loadTrueTypeFont(id, new GString(d.data(), (int)d.size()), 0, 1, map, 256);
  }
  case kType1: {
    std::string d = testType1();
    return e.loadType1Font(id, new GString(d.data(), (int)d.size()), 1, testEncoding(), nullptr);
  }
  case kCFF: {
    std::string d = testCFF();
    return e.loadType1CFont(id, new GString(d.data(), (int)d.size()), 1, testEncoding(), nullptr);
  }
  case kOpenTypeCFF: {
    std::string d = testOpenTypeCFF();
    return e.loadOpenTypeT1CFont(id, new GString(d.data(), (int)d.size()), 1, testEncoding(), nullptr);
  }
  case kCIDCFF: {
    std::string d = testCIDCFF();
    return e.loadCIDFont(id, new GString(d.data(), (int)d.size()), 1);
  }
  }
  return nullptr;
}

// Text matrix of a size in user units; a page-like transformation that
// flips y, so the font matrix is (size, 0, 0, size).
RasterFont *fontAt(RasterFontEngine &e, RasterFontFile *file, double size) {
  double tm[4] = {size, 0, 0, size};
  double ctm[6] = {1, 0, 0, -1, 0, 0};
  std::lock_guard<std::mutex> lock(e.getMutex());
  return e.getFont(file, tm, ctm);
}

void release(RasterFontEngine &e, RasterFont *font, RasterFontFile *file) {
  std::lock_guard<std::mutex> lock(e.getMutex());
  if (font) font->decRefCnt();
  if (file) file->decRefCnt();
}

long long coverageSum(const RasterGlyphBitmap &g) {
  long long s = 0;
  for (int i = 0; i < g.w * g.h; ++i) s += g.data[i];
  return s;
}

int at(const RasterGlyphBitmap &g, int x, int y) { return g.data[y * g.w + x]; }

} // namespace

TEST(RasterFontEngine, EveryKindRendersItsRectangleGlyph) {
  zztest::EngineParams params;
  const Loaded kinds[] = {{"TrueType", kTrueType, 65},
                          {"Type 1", kType1, 65},
                          {"CFF", kCFF, 65},
                          {"OpenType CFF", kOpenTypeCFF, 65},
                          {"CID CFF", kCIDCFF, 100}};
  RasterFontEngine engine(1, 0, 1);
  for (const Loaded &k : kinds) {
    RasterFontFile *file = load(engine, k.kind, 10);
    ASSERT_NE(file, nullptr) << k.label;
    RasterFont *font = fontAt(engine, file, 100);
    EXPECT_TRUE(font->hasGlyph(k.codeA)) << k.label;
    RasterGlyphBitmap g;
    ASSERT_TRUE(font->getGlyph(k.codeA, 0, 0, &g)) << k.label;
    // Glyph "A" covers x 10..60 and y 0..70 pixels above the baseline.
    EXPECT_NEAR(g.x, -10, 1) << k.label;
    EXPECT_NEAR(g.y, 70, 1) << k.label;
    EXPECT_NEAR(g.w, 50, 1) << k.label;
    EXPECT_NEAR(g.h, 70, 1) << k.label;
    EXPECT_TRUE(g.aa);
    EXPECT_GE(at(g, g.w / 2, g.h / 2), 250) << k.label;
    EXPECT_NEAR((double)coverageSum(g), 50.0 * 70 * 255, 50.0 * 70 * 255 * 0.03) << k.label;
    gfree(g.data);
    // The outline in user units: the same bar at font size 100.
    RasterPath *p = font->getGlyphPath(k.codeA);
    ASSERT_NE(p, nullptr) << k.label;
    double xMin = 1e9, yMin = 1e9, xMax = -1e9, yMax = -1e9;
    for (int i = 0; i < p->getLength(); ++i) {
      xMin = std::min(xMin, p->points[i].x);
      xMax = std::max(xMax, p->points[i].x);
      yMin = std::min(yMin, p->points[i].y);
      yMax = std::max(yMax, p->points[i].y);
    }
    EXPECT_NEAR(xMin, 10, 0.01) << k.label;
    EXPECT_NEAR(xMax, 60, 0.01) << k.label;
    EXPECT_NEAR(yMin, 0, 0.01) << k.label;
    EXPECT_NEAR(yMax, 70, 0.01) << k.label;
    delete p;
    release(engine, font, file);
  }
}

TEST(RasterFontEngine, HalfAPixelFurtherRightAtFractionTwo) {
  zztest::EngineParams params;
  RasterFontEngine engine(1, 0, 1);
  RasterFontFile *file = load(engine, kTrueType, 10);
  ASSERT_NE(file, nullptr);
  RasterFont *font = fontAt(engine, file, 20); // bar of 10 x 14 pixels from x 2
  RasterGlyphBitmap g0, g2;
  ASSERT_TRUE(font->getGlyph(65, 0, 0, &g0));
  ASSERT_TRUE(font->getGlyph(65, 2, 0, &g2));
  EXPECT_EQ(g2.w, g0.w + 1);
  EXPECT_EQ(g2.x, g0.x);
  // Left and right columns are half covered, the middle fully.
  int mid = g2.h / 2;
  EXPECT_NEAR(at(g2, 0, mid), 128, 16);
  EXPECT_NEAR(at(g2, g2.w - 1, mid), 128, 16);
  EXPECT_GE(at(g2, g2.w / 2, mid), 250);
  EXPECT_NEAR((double)coverageSum(g2), (double)coverageSum(g0), coverageSum(g0) * 0.03);
  gfree(g0.data);
  gfree(g2.data);
  release(engine, font, file);
}

TEST(RasterFontEngine, ExternalTrueTypeNeverDrawsGlyphZero) {
  zztest::EngineParams params;
  std::string path = params.dir().path() + "/test.ttf";
  std::ofstream(path, std::ios::binary) << testTrueType();
  RasterFontEngine engine(1, 0, 1);
  RasterFontFile *external = load(engine, kTrueType, 10, path);
  RasterFontFile *embedded = load(engine, kTrueType, 11);
  ASSERT_NE(external, nullptr);
  ASSERT_NE(embedded, nullptr);
  RasterFont *fe = fontAt(engine, external, 50), *fm = fontAt(engine, embedded, 50);
  RasterGlyphBitmap g;
  // Code 0 maps to glyph 0.
  EXPECT_FALSE(fe->hasGlyph(0));
  EXPECT_FALSE(fe->getGlyph(0, 0, 0, &g));
  EXPECT_EQ(fe->getGlyphPath(0), nullptr);
  EXPECT_TRUE(fm->hasGlyph(0));
  ASSERT_TRUE(fm->getGlyph(0, 0, 0, &g));
  EXPECT_NEAR(g.w, 20, 1); // the notdef box, 400 units wide
  gfree(g.data);
  release(engine, fe, external);
  release(engine, fm, embedded);
}

TEST(RasterFontEngine, SameFileAndMatricesGiveTheSameFont) {
  zztest::EngineParams params;
  RasterFontEngine engine(1, 0, 1);
  RasterFontFile *file = load(engine, kTrueType, 10);
  RasterFont *a = fontAt(engine, file, 12);
  RasterFont *b = fontAt(engine, file, 12);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->getRefCnt(), 3); // the cache's and two callers'
  RasterFont *c = fontAt(engine, file, 13);
  EXPECT_NE(a, c);
  // A transformation that flattens the text gives the smallest font.
  double tm[4] = {12, 0, 0, 12}, flat[6] = {1, 0, 0, 0.00001, 0, 0};
  RasterFont *d;
  {
    std::lock_guard<std::mutex> lock(engine.getMutex());
    d = engine.getFont(file, tm, flat);
  }
  const double *m = d->getMatrix();
  EXPECT_EQ(m[0], 0.01);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(m[3], 0.01);
  std::lock_guard<std::mutex> lock(engine.getMutex());
  for (RasterFont *f : {a, b, c, d}) f->decRefCnt();
  file->decRefCnt();
}

TEST(RasterFontEngine, CachesEvictTheLeastRecentlyUsed) {
  zztest::EngineParams params;
  RasterFontEngine engine(1, 0, 1);
  // 33 files: the first leaves the file cache.
  std::vector<RasterFontFile *> files;
  for (int i = 0; i < RasterFontEngine::fontFileCacheSize + 1; ++i) {
    files.push_back(load(engine, kTrueType, 100 + i));
    ASSERT_NE(files.back(), nullptr);
  }
  // The first file still serves a cached font, so it is found again.
  RasterFont *kept = fontAt(engine, files[0], 10);
  // 64 fonts of the second file: the first of them is evicted.
  std::vector<RasterFont *> fonts;
  for (int i = 0; i < RasterFontEngine::fontCacheSize - 1; ++i) fonts.push_back(fontAt(engine, files[1], 20 + i));
  {
    std::lock_guard<std::mutex> lock(engine.getMutex());
    RasterFontFileID id0(100, 0, 0), id1(101, 0, 0);
    RasterFontFile *f0 = engine.getFontFile(&id0);
    EXPECT_EQ(f0, files[0]); // through the font that uses it
    f0->decRefCnt();
    // Two more fonts push the one of the first file out of the font cache.
    RasterFontFile *f1 = engine.getFontFile(&id1);
    EXPECT_EQ(f1, files[1]);
    f1->decRefCnt();
  }
  fonts.push_back(fontAt(engine, files[1], 200));
  fonts.push_back(fontAt(engine, files[1], 201));
  EXPECT_EQ(kept->getRefCnt(), 1); // only the caller's: evicted
  std::lock_guard<std::mutex> lock(engine.getMutex());
  kept->decRefCnt();
  for (RasterFont *f : fonts) f->decRefCnt();
  for (RasterFontFile *f : files) f->decRefCnt();
}

TEST(RasterFontEngine, GlyphBoxOfTinyAndBoxlessFonts) {
  zztest::EngineParams params;
  RasterFontEngine engine(1, 0, 1);
  // A font of empty glyphs has an all-zero box.
  std::string empty = zztest::trueTypeOutlineFont({{".notdef", {}, 500}}, {});
  RasterFontFile *file;
  {
    std::lock_guard<std::mutex> lock(engine.getMutex());
    file = engine.loadTrueTypeFont(new RasterFontFileID(5, 0, 0), new GString(empty.data(), (int)empty.size()), 0, 1,
                                   nullptr, 0);
  }
  ASSERT_NE(file, nullptr);
  struct Case {
    double size;
    int s;
  } cases[] = {{0.3, 1}, {40, 40}};
  for (const Case &c : cases) {
    RasterFont *f = fontAt(engine, file, c.size);
    int x0, y0, x1, y1;
    f->getBBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, c.s);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, (int)(1.2 * c.s));
    release(engine, f, nullptr);
  }
  release(engine, nullptr, file);
}

TEST(RasterFontEngine, WithoutFreeTypeEveryLoadFails) {
  RasterFontEngine engine(0, 0, 1);
  EXPECT_FALSE(engine.hasBackend());
  std::string d = testTrueType();
  std::lock_guard<std::mutex> lock(engine.getMutex());
  int *map = (int *)gmallocn(4, sizeof(int));
  EXPECT_EQ(engine.loadTrueTypeFont(new RasterFontFileID(1, 0, 0), new GString(d.data(), (int)d.size()), 0, 1, map, 4),
            nullptr);
  EXPECT_EQ(engine.loadCIDFont(new RasterFontFileID(1, 0, 0), new GString(d.data(), (int)d.size()), 1), nullptr);
  int len;
  GString none;
  EXPECT_EQ(engine.GetCodeToGIDMap(&none, 0, 1, nullptr, nullptr, &len), nullptr);
}

TEST(RasterFontEngine, BadFontDataFailsToLoad) {
  RasterFontEngine engine(1, 0, 1);
  const std::string cases[] = {"", "not a font at all", testTrueType().substr(0, 40), testType1().substr(0, 100)};
  std::lock_guard<std::mutex> lock(engine.getMutex());
  for (const std::string &d : cases) {
    EXPECT_EQ(
        engine.loadTrueTypeFont(new RasterFontFileID(1, 0, 0), new GString(d.data(), (int)d.size()), 0, 1, nullptr, 0),
        nullptr);
    EXPECT_EQ(
        engine.loadType1Font(new RasterFontFileID(1, 0, 0), new GString(d.data(), (int)d.size()), 1, nullptr, nullptr),
        nullptr);
  }
  EXPECT_EQ(engine.loadTrueTypeFont(new RasterFontFileID(1, 0, 0), new GString("/no/such/font.ttf"), 0, 0, nullptr, 0),
            nullptr);
}

TEST(RasterFontEngine, CodeToGlyphMapsOfExternalFonts) {
  zztest::EngineParams params;
  RasterFontEngine engine(1, 0, 1);
  std::string tt = testTrueType();
  int len = 0;
  // By glyph name through the glyph-name table.
  GString data(tt.data(), (int)tt.size());
  int *map = engine.GetCodeToGIDMap(&data, 0, 1, nullptr, testEncoding(), &len);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(len, 256);
  EXPECT_EQ(map[65], 1);
  EXPECT_EQ(map[66], 2);
  EXPECT_EQ(map[32], 3);
  EXPECT_EQ(map[67], 0);
  gfree(map);
  // Through a ToUnicode map: its length, codes with one value each.
  unsigned int toU[256] = {0};
  toU[1] = 'B';
  toU[2] = 'A';
  CharCodeToUnicode *ctu = CharCodeToUnicode::make8BitToUnicode(toU);
  map = engine.GetCodeToGIDMap(&data, 0, 1, ctu, nullptr, &len);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(len, 256);
  EXPECT_EQ(map[1], 2);
  EXPECT_EQ(map[2], 1);
  EXPECT_EQ(map[3], 0);
  gfree(map);
  ctu->decRefCnt();
  // A face without a Unicode character map gives none.
  std::string mac = zztest::trueTypeFont(3, {{"cmap", zztest::cmapTable({{1, 0, zztest::cmapFormat0({{65, 1}})}})}});
  GString macData(mac.data(), (int)mac.size());
  EXPECT_EQ(engine.GetCodeToGIDMap(&macData, 0, 1, nullptr, nullptr, &len), nullptr);
}

// An 8-bit font's codes find their glyphs by name as FreeType's own search
// finds them: the first glyph of a name, names of any length, and every
// name of the base-14 fonts installed under each standard encoding.
TEST(RasterFontEngine, CodesFindGlyphsByNameAsFreeTypeDoes) {
  zztest::EngineParams params;
  RasterFontEngine engine(1, 0, 1);
  ASSERT_TRUE(engine.hasBackend());
  const std::string longName(300, 'x');
  const char *enc[256] = {};
  enc[32] = "space";
  enc[65] = "A";
  enc[66] = "B";
  enc[67] = longName.c_str();
  enc[68] = "nothere";
  struct Case {
    const char *label;
    std::vector<int> charset;    // SIDs of glyphs 1 ..; 391 is the long name
    std::map<int, int> expected; // code -> glyph
  } cases[] = {
      {"plain", {34, 35, 1}, {{65, 1}, {66, 2}, {32, 3}, {67, 0}, {68, 0}}},
      {"a name twice: the first glyph", {1, 35, 34, 34}, {{65, 3}, {66, 2}, {32, 1}}},
      {"a name longer than a glyph-name buffer", {34, 391, 35}, {{65, 1}, {67, 2}, {66, 3}, {68, 0}}},
  };
  int num = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    zztest::CffOptions o;
    o.nGlyphs = (int)c.charset.size() + 1;
    o.charset = c.charset;
    o.strings = {longName};
    std::string d = zztest::cffFont(o);
    std::lock_guard<std::mutex> lock(engine.getMutex());
    RasterFontFile *file =
        engine.loadType1CFont(new RasterFontFileID(++num, 0, 0), new GString(d.data(), (int)d.size()), 1, enc, nullptr);
    ASSERT_NE(file, nullptr);
    for (auto [code, gid] : c.expected)
      EXPECT_EQ(static_cast<RasterFTFontFile *>(file)->mapCodeToGID(code), gid) << code;
    file->decRefCnt();
  }

  // The installed base-14 files, each under every standard encoding.
  const char *const files[] = {
      "NimbusSans-Regular.otf", "NimbusRoman-BoldItalic.otf", "NimbusMonoPS-Regular.otf", "StandardSymbolsPS.otf",
      "D050000L.otf",           "NimbusSans-Regular.t1",      "NimbusSans-Regular.pfb",   "StandardSymbolsPS.t1"};
  const FontEncoding *encodings[] = {&standardEncoding, &winAnsiEncoding,      &macRomanEncoding,
                                     &symbolEncoding,   &zapfDingbatsEncoding, &macExpertEncoding};
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  int checked = 0;
  for (const char *name : files) {
    std::unique_ptr<GString> path(locateSystemFontFile(name));
    if (!path) continue;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, path->getCString(), 0, &face), 0) << name;
    for (const FontEncoding *e : encodings) {
      const char *const *names = fontEncodingArray(*e);
      std::lock_guard<std::mutex> lock(engine.getMutex());
      RasterFontFile *file =
          engine.loadType1Font(new RasterFontFileID(++num, 0, 0), new GString(path.get()), 0, names, nullptr);
      ASSERT_NE(file, nullptr) << name;
      for (int code = 0; code < 256; ++code) {
        if (!names[code]) continue;
        const int byName = (int)FT_Get_Name_Index(face, names[code]);
        // A name the font lacks falls through to its Unicode value.
        if (byName)
          EXPECT_EQ(static_cast<RasterFTFontFile *>(file)->mapCodeToGID(code), byName) << name << " " << names[code];
        ++checked;
      }
      file->decRefCnt();
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  if (!checked) GTEST_SKIP() << "no base-14 font files installed";
}
