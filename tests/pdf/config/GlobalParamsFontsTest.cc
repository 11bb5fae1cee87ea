// Font finding: base-14 display fonts, configured files, folder search,
// the system font list with its name rules and aliases, the CJK fallbacks,
// and names from documents that must not become paths.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "FontBuilder.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/config/SysFontList.h"
#include "util/GString.h"
#include "util/gfile.h"

using namespace zztest;

namespace {

std::string str(GString *s) {
  std::string out = s ? s->getCString() : "(null)";
  delete s;
  return out;
}

std::string findFont(const char *name, int *face = nullptr) {
  GString n(name);
  int f;
  return str(globalParams->findFontFile(&n, face ? face : &f));
}

// A TrueType font with a PostScript name, a style and a Unicode cmap that
// maps the given characters.
std::string namedFont(const std::string &psName, const std::string &style, const std::vector<int> &chars) {
  std::map<int, int> cmap;
  int gid = 1;
  for (int c : chars) cmap[c] = gid++;
  return trueTypeFont(gid + 1, {{"cmap", cmapTable({{3, 1, cmapFormat4(cmap)}})},
                                {"name", nameTable({{1, psName}, {2, style}, {6, psName}})}});
}

const std::vector<int> hangul = {0xac01, 0xb09c, 0xb2eb, 0xb784};
const std::string type1 = "%!PS-AdobeFont-1.0: X\n/FontName /X def\n";

} // namespace

TEST(GlobalParamsFonts, BaseFontsFromAFolder) {
  TempDir dir;
  std::string t1 = dir.write("fonts/n019003l.pfb", type1);
  std::string tt = dir.write("fonts/Arimo-Regular.ttf", trueTypeFont(2, {}));
  std::string courier = dir.write("mine.pfa", type1);
  EngineParams params("fontFile Courier " + courier + "\n");
  ErrorCapture errors;
  globalParams->setupBaseFonts(dir.file("fonts").c_str());
  EXPECT_EQ(findFont("Helvetica"), t1);
  EXPECT_EQ(findFont("__TTF__Helvetica"), tt);
  EXPECT_EQ(findFont("Symbol"), tt);       // no Type 1 file: the TrueType twin
  EXPECT_EQ(findFont("Courier"), courier); // the configuration wins
  EXPECT_TRUE(errors.has("No display font for 'Times-Roman'"));
  EXPECT_TRUE(errors.has("No display font for 'ZapfDingbats'"));
  EXPECT_FALSE(errors.contains("'Courier'"));
  EXPECT_EQ(globalParams->getNumFontDirs(), 1); // the folder joins the search
  EXPECT_EQ(globalParams->getCheckMarkFontOk(), 0);
}

// Left to the first lookup, each base font is set up when its own name is
// asked for, and the check-mark font when the flag is: the messages about
// missing fonts name only those.
TEST(GlobalParamsFonts, PendingBaseFontsAreSetUpOneByOne) {
  TempDir dir;
  std::string t1 = dir.write("fonts/n019003l.pfb", type1);
  std::string tt = dir.write("fonts/Arimo-Regular.ttf", trueTypeFont(2, {}));
  std::string dings = dir.write("dings.pfb", type1);
  EngineParams params("fontDir " + dir.file("fonts") + "\nfontFile ZapfDingbats " + dings + "\n");
  globalParams->setupBaseFontsWhenNeeded();
  ErrorCapture errors;
  EXPECT_EQ(findFont("__TTF__Helvetica"), tt);
  EXPECT_EQ(findFont("Helvetica"), t1);
  EXPECT_FALSE(errors.contains("No display font"));
  EXPECT_EQ(findFont("Times-Roman"), "(null)");
  EXPECT_TRUE(errors.has("No display font for 'Times-Roman'"));
  EXPECT_FALSE(errors.contains("'Courier'"));
  EXPECT_EQ(globalParams->getCheckMarkFontOk(), 1);
  EXPECT_EQ(findFont("ZapfDingbats"), dings);
  EXPECT_FALSE(errors.contains("'Courier'"));
  // The rest when all are asked for.
  globalParams->setupBaseFonts(nullptr);
  EXPECT_TRUE(errors.has("No display font for 'Courier'"));
}

TEST(GlobalParamsFonts, CheckMarksNeedAType1OrTheGlyphs) {
  struct Case {
    const char *what;
    std::string font;
    int ok;
  } cases[] = {
      {"Type 1", type1, 1},
      {"TrueType with check marks", namedFont("Dings", "Regular", {0x2713, 0x2714}), 1},
      {"TrueType without", namedFont("Dings", "Regular", {0x41}), 0},
  };
  for (Case &c : cases) {
    TempDir dir;
    std::string path = dir.write("d050000l.pfb", c.font);
    EngineParams params("fontFile ZapfDingbats " + path + "\n");
    globalParams->setupBaseFonts(nullptr);
    EXPECT_EQ(globalParams->getCheckMarkFontOk(), c.ok) << c.what;
  }
}

TEST(GlobalParamsFonts, FolderSearchAndUnsafeNames) {
  TempDir dir;
  dir.write("one/Other.pfb", type1);
  std::string inTwo = dir.write("two/MyFont.ttf", trueTypeFont(2, {}));
  dir.write("two/MyFont.ttc", "later extension");
  dir.write("secret.pfb", type1);
  EngineParams params("fontDir " + dir.file("one") + "\nfontDir " + dir.file("two") + "\n");
  int face = 7;
  EXPECT_EQ(findFont("MyFont", &face), inTwo);
  EXPECT_EQ(face, 0);
  // Names from a document never walk out of the font folders.
  for (const char *bad : {"../secret", "/etc/passwd", "a/b", "..", ""}) {
    EXPECT_EQ(findFont(bad), "(null)") << bad;
  }
  GString withNul("MyFont\0x", 8);
  int f;
  EXPECT_EQ(globalParams->findFontFile(&withNul, &f), nullptr);
  GString bad("../x"), good("Adobe-Japan1");
  EXPECT_EQ(globalParams->findToUnicodeFile(&bad), nullptr);
  EXPECT_EQ(globalParams->getCIDToUnicode(&bad), nullptr);
}

TEST(GlobalParamsFonts, NormalizedNames) {
  struct Case {
    const char *name;
    const char *norm;
    int bold, italic;
  } cases[] = {
      {"Arial-BoldItalicMT", "Arial", 1, 1},
      {"Times New Roman,Bold", "TimesNewRoman", 1, 0},
      {"Adobe-Korea1", "AdobeKorea1", 0, 0},
      {"Foo-Regular", "Foo", 0, 0},
      {"Foo-Oblique", "Foo", 0, 1},
      {"CourierPS", "Courier", 0, 0},
      {"MSGothic-IdentityH", "MSGothic", 0, 0},
      {"Bold", "Bold", 0, 0},
      {"@MS Mincho", "MSMincho", 0, 0},
  };
  for (const Case &c : cases) {
    int bold = -1, italic = -1;
    GString name(c.name);
    EXPECT_EQ(str(SysFontList::normalizeName(&name, &bold, &italic)), c.norm) << c.name;
    EXPECT_EQ(bold, c.bold) << c.name;
    EXPECT_EQ(italic, c.italic) << c.name;
  }
}

TEST(GlobalParamsFonts, SystemFontListStyleFallbacksAndAliases) {
  TempDir dir;
  std::string regular = dir.write("r.ttf", namedFont("Fam", "Regular", {0x41}));
  std::string bold = dir.write("b.ttf", namedFont("Fam-Bold", "Bold", {0x41}));
  std::string cffColl = dir.write("c.ttc", ttc({openTypeCFF(cffFont(CffOptions()), 4)}));
  std::string fontMap = dir.write("FontMap", "Alias Fam\n# Comment x\nAlias Other\nthree tokens here\n");
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  auto nameOf = [](SysFontInfo *fi) { return fi ? std::string(fi->path->getCString()) : std::string("(none)"); };
  {
    // The regular face first: the bold one is then found by the fallback
    // and not added.
    SysFontList list;
    GString r(regular.c_str()), b(bold.c_str()), c(cffColl.c_str());
    EXPECT_EQ(list.addTTFont(&r, lib), 1);
    EXPECT_EQ(list.addTTFont(&b, lib), 0);
    EXPECT_EQ(list.addTTFont(&c, lib), 0); // OpenType-CFF collection
    GString req("Fam,Bold");
    EXPECT_EQ(nameOf(list.find(&req, true)), regular);
  }
  {
    SysFontList list;
    GString r(regular.c_str()), b(bold.c_str()), fm(fontMap.c_str());
    EXPECT_EQ(list.addTTFont(&b, lib), 1);
    EXPECT_EQ(list.addTTFont(&r, lib), 1);
    GString boldReq("Fam,Bold"), italicReq("Fam-Italic"), alias("Alias"), other("Nope");
    EXPECT_EQ(nameOf(list.find(&boldReq, true)), bold);
    EXPECT_EQ(nameOf(list.find(&italicReq, true)), regular);
    EXPECT_EQ(list.parseFontMapFile(&fm), 1);
    EXPECT_EQ(nameOf(list.find(&alias, false)), regular);
    EXPECT_EQ(nameOf(list.find(&alias, true)), "(none)");
    EXPECT_EQ(nameOf(list.find(&other, false)), "(none)");
    const unsigned int chars[] = {0x41, 0};
    EXPECT_NE(list.findForGlyphs(chars, lib), nullptr);
    const unsigned int none[] = {0x3042, 0};
    EXPECT_EQ(list.findForGlyphs(none, lib), nullptr);
  }
  FT_Done_FreeType(lib);
}

// The CJK set-up replaces a configured collection font that lacks the
// collection's characters by a scanned font that has them, and names an
// embedding font.
TEST(GlobalParamsFonts, CJKFallbacksNeedTheirCharacters) {
  TempDir dir;
  std::string latin = dir.write("fonts/latin.ttf", namedFont("LatinOnly", "Regular", {0x41}));
  std::string korean = dir.write("fonts/hangul.ttf", namedFont("TestHangul", "Regular", hangul));
  EngineParams params("fontDir " + dir.file("fonts") + "\ndisplayCIDFontTT Adobe-Korea1 " + latin + "\n");
  GString korea("Adobe-Korea1"), gb("Adobe-GB1");
  int face;
  EXPECT_EQ(str(globalParams->findCCFontFile(&korea, &face)), korean);
  EXPECT_EQ(str(globalParams->findCCFontFile(&gb, &face)), "(null)");
  SysFontType type;
  GString ttf("__TTF__Adobe-Korea1"), plain("TestHangul"), missing("NoSuchFont");
  EXPECT_EQ(str(globalParams->findSystemFontFile(&plain, &type, &face)), korean);
  EXPECT_EQ(type, sysFontTTF);
  EXPECT_EQ(str(globalParams->findSystemFontFile(&missing, &type, &face)), "(null)");
  // No candidate name matches, so no embedding alias is made.
  EXPECT_EQ(str(globalParams->findSystemFontFile(&ttf, &type, &face)), "(null)");
}

TEST(GlobalParamsFonts, NoFontFoldersNoSystemFonts) {
  TempDir dir;
  std::string cc = dir.write("cc.ttf", namedFont("Cc", "Regular", {0x41}));
  EngineParams params("fontFileCC Adobe-GB1 " + cc + " 0\n");
  GString gb("Adobe-GB1"), name("Cc");
  int face;
  SysFontType type;
  EXPECT_EQ(str(globalParams->findCCFontFile(&gb, &face)), cc);
  EXPECT_EQ(str(globalParams->findSystemFontFile(&name, &type, &face)), "(null)");
}

// With Debian's fonts installed, the engine's configuration finds the
// base-14 twins and the CJK fallbacks.
TEST(GlobalParamsFonts, DebianFontsThroughTheEngineConfiguration) {
  GString *nanum = locateSystemFontFile("NanumGothic.ttf");
  GString *urw = locateSystemFontFile("NimbusSans-Regular.pfb");
  if (!nanum || !urw) {
    delete nanum;
    delete urw;
    GTEST_SKIP() << "Debian fonts not installed";
  }
  delete urw;
  GString *config = makeEngineConfig(EngineParams::resourceDir().c_str());
  EngineParams params(config->getCString());
  delete config;
  globalParams->setupBaseFonts(nullptr);
  EXPECT_NE(findFont("Helvetica").find("NimbusSans-Regular"), std::string::npos);
  EXPECT_NE(findFont("__TTF__Times-Roman").find("Tinos-Regular.ttf"), std::string::npos);
  EXPECT_NE(findFont("__DEFAULT_EMBEDDING_TT__").find("Arimo-Regular.ttf"), std::string::npos);
  EXPECT_EQ(globalParams->getCheckMarkFontOk(), 1);
  // The display font of Korean is a TrueType font with Hangul, so it also
  // serves for embedding and no separate embedding alias is made.
  GString korea("Adobe-Korea1");
  int face;
  EXPECT_EQ(str(globalParams->findCCFontFile(&korea, &face)), nanum->getCString());
  for (const char *coll : {"Adobe-Japan1", "Adobe-CNS1", "Adobe-GB1"}) {
    GString c(coll);
    EXPECT_NE(str(globalParams->findCCFontFile(&c, &face)), "(null)") << coll;
  }
  delete nanum;
}

// The system-font scan is kept in the font cache: a later run with the same
// configuration and unchanged folders takes it without opening a font.
TEST(GlobalParamsFonts, SystemFontScanKeptBetweenRuns) {
  TempDir dir;
  std::string font = dir.write("fonts/Cc.ttf", namedFont("Cc-Bold", "Bold", {0x41}));
  std::string koreanFont = dir.write("fonts/Ko.ttf", namedFont("NanumGothic", "Regular", hangul));
  const std::string folder = dir.file("fonts"), cache = dir.file("cache");
  auto setFolderTime = [&](long long seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  };
  setFolderTime(1000000000);
  struct Found {
    std::string bold, korean;
  };
  auto find = [&](const std::string &lines) {
    EngineParams params(lines);
    globalParams->setFontCacheFile(cache.c_str());
    GString name("Cc,Bold"), korea("Adobe-Korea1");
    SysFontType type;
    int face;
    Found f;
    f.bold = str(globalParams->findSystemFontFile(&name, &type, &face));
    f.korean = str(globalParams->findCCFontFile(&korea, &face));
    return f;
  };
  const std::string config = "fontDir " + folder + "\n";
  Found first = find(config);
  EXPECT_EQ(first.bold, font);
  EXPECT_EQ(first.korean, koreanFont);
  EXPECT_NE(TempDir::read(cache).find("section scan"), std::string::npos);
  // The fonts' bytes gone, the folder's time kept: the stored scan answers.
  dir.write("fonts/Cc.ttf", "");
  dir.write("fonts/Ko.ttf", "");
  setFolderTime(1000000000);
  Found second = find(config);
  EXPECT_EQ(second.bold, font);
  EXPECT_EQ(second.korean, koreanFont);
  // Another configuration is another scan (and finds no fonts now).
  EXPECT_EQ(find(config + "fontFileCC Adobe-GB1 " + font + "\n").bold, "(null)");
  // So is a changed folder.
  find(config);
  setFolderTime(1000000001);
  EXPECT_EQ(find(config).bold, "(null)");
}
