// The configuration file: every key with its effect and its messages, the
// line syntax, includes (and include loops), key bindings, and where the
// file is looked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "EngineParams.h"
#include "ErrorCapture.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/font/UnicodeMap.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"

using namespace zztest;

namespace {

// Takes over s and deletes it, so it suits only getters that hand the caller a string of its own.
// A null pointer comes back as "(null)", which lets tests compare an unset value as plain text.
std::string str(GString *s) {
  std::string out = s ? s->getCString() : "(null)";
  delete s;
  return out;
}

// Copies the commands bound to a key out of the list, then frees each string and the list itself,
// since the caller of getKeyBinding owns both. A null list, meaning no binding, becomes an empty
// vector.
std::vector<std::string> binding(int code, int mods, int context) {
  std::vector<std::string> out;
  GList *cmds = globalParams->getKeyBinding(code, mods, context);
  if (!cmds) return out;
  for (int i = 0; i < cmds->getLength(); ++i) {
    GString *c = static_cast<GString *>(cmds->get(i));
    out.push_back(c->getCString());
    delete c;
  }
  delete cmds;
  return out;
}

// One row of the table in KeysAndMessages. The messages must match in number and order, including
// those raised by lookups that check makes, so an empty list asserts that the lines are accepted
// silently.
struct ConfigCase {
  const char *what;
  std::string lines;
  std::vector<std::string> messages; // {file} stands for the file's path
  std::function<void()> check;
};

// Restores an environment variable on leaving a test.
class EnvVar {
public:
  // A null value unsets the variable for the scope. Only the pointer nameA is kept, so the name
  // must outlive the object, as a string literal does.
  EnvVar(const char *nameA, const char *value) : name(nameA) {
    const char *old = getenv(name);
    had = old != nullptr;
    // Copied before the change below, because setenv or unsetenv may invalidate the pointer that
    // getenv returned.
    if (had) saved = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (had) setenv(name, saved.c_str(), 1);
    else unsetenv(name);
  }

private:
  const char *name;
  // Tells a variable that was unset from one that was set but empty; the destructor has to unset
  // the first and restore the second.
  bool had;
  std::string saved;
};

} // namespace

// Nothing is read from params by name, but it has to be constructed first: the checks below go
// through globalParams.
TEST(GlobalParamsConfig, DefaultsWithoutAFile) {
  EngineParams params;
  EXPECT_EQ(globalParams->getPSPaperWidth(), 612);
  EXPECT_EQ(globalParams->getPSPaperHeight(), 792);
  EXPECT_EQ(globalParams->getPSLevel(), psLevel2);
  EXPECT_EQ(str(globalParams->getTextEncodingName()), "Latin1");
  EXPECT_EQ(str(globalParams->getInitialZoom()), "125");
  EXPECT_EQ(globalParams->getScreenType(), screenUnset);
  EXPECT_EQ(globalParams->getScreenSize(), -1);
  EXPECT_DOUBLE_EQ(globalParams->getScreenWhiteThreshold(), 1.0);
  EXPECT_EQ(globalParams->getMapNumericCharNames(), 1);
  EXPECT_EQ(globalParams->getMapUnknownCharNames(), 0);
  EXPECT_EQ(globalParams->getDrawAnnotations(), 1);
  // "(null)" is how str shows a null pointer, so by default there is no PostScript output file at
  // all.
  EXPECT_EQ(str(globalParams->getPSFile()), "(null)");
  EXPECT_EQ(str(globalParams->getLanguage()), "");
  EXPECT_EQ(globalParams->getNumFontDirs(), 0);
  GString utf8("UTF-8"), none("NoSuchEncoding");
  UnicodeMap *map = globalParams->getUnicodeMap(&utf8);
  EXPECT_NE(map, nullptr);
  globalParams->getResidentUnicodeMap(&utf8); // one more reference
  // One release for each of the two lookups above, which both count a reference on the same UTF-8
  // map. Dropping either call would leave a reference behind.
  map->decRefCnt();
  map->decRefCnt();
  ErrorCapture errors;
  EXPECT_EQ(globalParams->getUnicodeMap(&none), nullptr);
  // Plain names map to Unicode through the built-in glyph list.
  EXPECT_EQ(globalParams->mapNameToUnicode("A"), 0x41u);
  EXPECT_EQ(globalParams->mapNameToUnicode("Euro"), 0x20acu);
  EXPECT_EQ(globalParams->mapNameToUnicode("fi"), 0xfb01u);
  EXPECT_EQ(globalParams->mapNameToUnicode("!"), 0x21u);
  EXPECT_EQ(globalParams->mapNameToUnicode("copyrightserif"), 0xa9u);
  // A Zapf Dingbats glyph name: it stands for the telephone sign U+260E, not for a letter followed
  // by a digit.
  EXPECT_EQ(globalParams->mapNameToUnicode("a4"), 0x260eu);
  // 0 means that the name is unknown. The "!" above is accepted as a name, but that does not hold
  // for every single punctuation character.
  EXPECT_EQ(globalParams->mapNameToUnicode("["), 0u);
  EXPECT_EQ(globalParams->mapNameToUnicode("nosuchname"), 0u);
  EXPECT_EQ(globalParams->getMacRomanCharCode("space"), 32);
  EXPECT_EQ(globalParams->getMacRomanCharCode("Adieresis"), 0x80);
  // 0 is also the answer for a character that this Mac Roman table lacks.
  EXPECT_EQ(globalParams->getMacRomanCharCode("Euro"), 0);
}

// Table-driven: each row gets its own parameters and its own error capture in the loop at the end,
// so settings and messages from one row cannot reach the next. A new key needs only a new row.
TEST(GlobalParamsConfig, KeysAndMessages) {
  TempDir files;
  // The content is not a real font. The rows that use this file depend only on its being there to
  // open.
  std::string font = files.write("font.pfb", "x");
  std::string names = files.write("names", "0041 myA\n20ac\nzz notHex\n2605 star\n");
  const std::vector<ConfigCase> cases = {
      {"comments and blank lines", "# a comment\n   \n  #indented comment\n", {}, [] {}},
      {"unknown key", "frobnicate yes\n", {"Unknown config file command 'frobnicate' ({file}:1)"}, [] {}},
      {"obsolete X fonts",
       "displayFontX Times x\n",
       {"Unknown config file command 'displayFontX' ({file}:1)", "X fonts are no longer supported"},
       [] {}},
      {"obsolete control keys",
       "t1libControl yes\n",
       {"Unknown config file command 't1libControl' ({file}:1)",
        "The t1libControl and freetypeControl options have been replaced by the enableT1lib, enableFreeType, and "
        "antialias options"},
       [] {}},
      {"old format",
       "fontpath /x\n",
       {"Unknown config file command 'fontpath' ({file}:1)",
        "The config file format has changed since an earlier version"},
       [] {}},
      {"yes/no keys",
       "antialias no\nvectorAntialias no\nstrokeAdjust yes\nerrQuiet yes\ntextPageBreaks no\n",
       {},
       [] {
         EXPECT_EQ(globalParams->getAntialias(), 0);
         EXPECT_EQ(globalParams->getVectorAntialias(), 0);
         EXPECT_EQ(globalParams->getStrokeAdjust(), 1);
         EXPECT_EQ(globalParams->getErrQuiet(), 1);
         EXPECT_EQ(globalParams->getTextPageBreaks(), 0);
       }},
      {"bad yes/no values",
       "antialias maybe\npsEmbedType1Fonts\nprintCommands yes no\n",
       {"Bad 'antialias' config file command ({file}:1)", "Bad 'psEmbedType1' config file command ({file}:2)",
        "Bad 'printCommands' config file command ({file}:3)"},
       [] { EXPECT_EQ(globalParams->getAntialias(), 1); }},
      {"numbers",
       "screenSize -\nscreenDotRadius -12\nminLineWidth .5\nscreenGamma 1.5\npsRasterResolution 600\n",
       {},
       [] {
         // A lone minus sign passes as an integer and reads as 0. This differs from the default of
         // -1, so the line was really applied.
         EXPECT_EQ(globalParams->getScreenSize(), 0);
         EXPECT_EQ(globalParams->getScreenDotRadius(), -12);
         EXPECT_DOUBLE_EQ(globalParams->getMinLineWidth(), 0.5);
         EXPECT_DOUBLE_EQ(globalParams->getScreenGamma(), 1.5);
         EXPECT_DOUBLE_EQ(globalParams->getPSRasterResolution(), 600);
       }},
      {"bad numbers",
       "screenSize 1.5\nscreenGamma 1e3\nminLineWidth\n",
       {"Bad 'screenSize' config file command ({file}:1)", "Bad 'screenGamma' config file command ({file}:2)",
        "Bad 'minLineWidth' config file command ({file}:3)"},
       [] { EXPECT_EQ(globalParams->getScreenSize(), -1); }},
      {"paper sizes",
       "psPaperSize A4\n",
       {},
       [] {
         int a, b, c, d;
         globalParams->getPSImageableArea(&a, &b, &c, &d);
         EXPECT_EQ(globalParams->getPSPaperWidth(), 595);
         EXPECT_EQ(globalParams->getPSPaperHeight(), 842);
         // The named size also moves the far corner of the imageable area: A4 gives 595 by 842 for
         // both the paper and that corner.
         EXPECT_EQ(c, 595);
         EXPECT_EQ(d, 842);
       }},
      {"paper size by numbers",
       "psPaperSize 100 200\n",
       {},
       [] {
         EXPECT_EQ(globalParams->getPSPaperWidth(), 100);
         EXPECT_EQ(globalParams->getPSPaperHeight(), 200);
       }},
      {"bad paper size",
       "psPaperSize A5\npsPaperSize\n",
       {"Bad 'psPaperSize' config file command ({file}:1)", "Bad 'psPaperSize' config file command ({file}:2)"},
       [] { EXPECT_EQ(globalParams->getPSPaperWidth(), 612); }},
      {"levels and kinds",
       "psLevel level3Sep\ntextEOL dos\nscreenType stochasticClustered\ninitialZoom width\n",
       {},
       [] {
         // Values are matched with their case: level3Sep is accepted here, while level3sep in the
         // next row is refused.
         EXPECT_EQ(globalParams->getPSLevel(), psLevel3Sep);
         EXPECT_EQ(globalParams->getTextEOL(), eolDOS);
         EXPECT_EQ(globalParams->getScreenType(), screenStochasticClustered);
         EXPECT_EQ(str(globalParams->getInitialZoom()), "width");
       }},
      {"bad levels and kinds",
       "psLevel level3sep\ntextEOL vms\nscreenType\npsImageableArea 1 2 3\n",
       {"Bad 'psLevel' config file command ({file}:1)", "Bad 'textEOL' config file command ({file}:2)",
        "Bad 'screenType' config file command ({file}:3)", "Bad 'psImageableArea' config file command ({file}:4)"},
       [] {}},
      {"resident fonts",
       "psResidentFont Foo FooPS\npsResidentFont16 Bar V BarPS UniJIS-UCS2-V\n"
       "psResidentFontCC Adobe-GB1 X GbPS Enc\npsResidentFont16 Bar H\n",
       {"Bad wMode in psResidentFontCC config file command ({file}:3)",
        "Bad 'psResidentFont16' config file command ({file}:4)"},
       [] {
         GString foo("Foo"), bar("Bar");
         EXPECT_STREQ(globalParams->getPSResidentFont(&foo)->getCString(), "FooPS");
         // The last argument is the writing mode, 1 for V and 0 for H.
         PSFontParam16 *p = globalParams->getPSResidentFont16(&bar, 1);
         // In a lambda this leaves only the lambda, before p is dereferenced; the loop still goes
         // on to compare the messages.
         ASSERT_NE(p, nullptr);
         EXPECT_STREQ(p->psFontName->getCString(), "BarPS");
         // Bar was given only for V. Its H line has too few tokens and was refused, so horizontal
         // lookup finds nothing.
         EXPECT_EQ(globalParams->getPSResidentFont16(&bar, 0), nullptr);
       }},
      {"commands",
       "launchCommand \"open it\"\nurlCommand a b\n",
       {"Bad 'urlCommand' config file command ({file}:2)"},
       [] {
         // The quotes join "open it" into one token and are dropped from the value. Without them
         // the line has an extra token, which is why urlCommand is refused and stays null.
         EXPECT_EQ(str(globalParams->getLaunchCommand()), "open it");
         EXPECT_EQ(str(globalParams->getURLCommand()), "(null)");
       }},
      {"quoted tokens and a font folder with a comment word",
       "fontDir 'a b' # note\nfontDir \"/x y/z\"\n",
       {"Bad 'fontDir' config file command ({file}:1)"},
       [] { EXPECT_EQ(globalParams->getNumFontDirs(), 1); }},
      {"files and folders",
       "toUnicodeDir /tu\ncMapDir Adobe-GB1 /c1\ncMapDir Adobe-GB1 /c2\ncMapDir X\n",
       {"Bad 'cMapDir' config file command ({file}:4)"},
       [] {
         GString gb("Adobe-GB1");
         // Folders for one collection add up instead of replacing each other: /c1 and /c2 both
         // count.
         EXPECT_EQ(globalParams->getNumCMapDirs(&gb), 2);
         EXPECT_EQ(globalParams->getNumToUnicodeDirs(), 1);
       }},
      {"font files: the first that opens wins",
       "fontFile Courier /no/such/file.pfb\nfontFile Courier " + font + "\nfontFile Courier " + font +
           "x\ndisplayFontTT Arial " + font + " 2\nfontFile\n",
       {"Bad 'fontFile' config file command ({file}:5)", "No display font (Courier:/no/such/file.pfb)"},
       [] {
         // Starts at a value that no line sets, so the 0 checked below must have been written by
         // the lookup.
         int face = -1;
         GString courier("Courier"), arial("Arial");
         // Courier has three lines. The first file is missing and is reported during this lookup,
         // the second opens and wins, and the third, also missing, draws no message because it is
         // not tried.
         EXPECT_NE(str(globalParams->findFontFile(&courier, &face)).find("font.pfb"), std::string::npos);
         EXPECT_EQ(face, 0);
         // Only the face number matters here, but the returned path belongs to the caller and must
         // be freed.
         delete globalParams->findFontFile(&arial, &face);
         EXPECT_EQ(face, 2);
       }},
      {"collection fonts",
       "fontFileCC Adobe-Japan1 /missing\ndisplayCIDFontTT Adobe-GB1\n",
       {"Bad 'fontFileCC' config file command ({file}:2)", "No display font (Adobe-Japan1:/missing)"},
       [] {
         GString japan("Adobe-Japan1");
         // This lookup is what produces the message about /missing; without it the row would see
         // only the parse error.
         EXPECT_EQ(globalParams->findCCFontFile(&japan, nullptr), nullptr);
       }},
      {"nameToUnicode",
       "nameToUnicode " + names + "\nnameToUnicode Adobe-Japan1 " + names + "\n",
       {"Bad line in 'nameToUnicode' file (" + names + ":2)", "Bad line in 'nameToUnicode' file (" + names + ":3)",
        "Bad 'nameToUnicode' config file command ({file}:2)"},
       [] {
         EXPECT_EQ(globalParams->mapNameToUnicode("myA"), 0x41u);
         // This entry follows the two bad lines, so a bad line is skipped and the rest of the file
         // is still read.
         EXPECT_EQ(globalParams->mapNameToUnicode("star"), 0x2605u);
       }},
      {"missing nameToUnicode file",
       "nameToUnicode /no/names\n",
       {"Couldn't open 'nameToUnicode' file '/no/names'"},
       [] {}},
      {"two-token keys with three tokens",
       "toUnicodeDir a b\npsFile a b\ntextEncoding a b\ninitialZoom a b\nunicodeMap a\ncidToUnicode "
       "a\nunicodeToUnicode a\n",
       {"Bad 'toUnicodeDir' config file command ({file}:1)", "Bad 'psFile' config file command ({file}:2)",
        "Bad 'textEncoding' config file command ({file}:3)", "Bad 'initialZoom' config file command ({file}:4)",
        "Bad 'unicodeMap' config file command ({file}:5)", "Bad 'cidToUnicode' config file command ({file}:6)",
        "Bad 'unicodeToUnicode' config file command ({file}:7)"},
       [] {}},
      {"temporary folder without a folder is ignored", "tempDir\n", {}, [] {}},
      {"key bindings",
       "bind ctrl-f10 any zoomIn\nbind f36 any x\nbind x bogus y\nbind x any\nunbind q any\nunbind ctrl-home any\n"
       "bind shift-alt-mousePress3 window,continuous first second\n",
       {"Bad key/modifier in 'bind' config file command ({file}:2)",
        "Bad context in 'bind' config file command ({file}:3)", "Bad 'bind' config file command ({file}:4)"},
       [] {
         // 0x1109 is the code of f10 and 2 is the ctrl modifier.
         EXPECT_EQ(binding(0x1109, 2, 0), std::vector<std::string>{"zoomIn"});
         EXPECT_TRUE(binding('q', 0, 0).empty());
         // Unbinding works on the exact modifiers: ctrl-home loses its binding, while plain home
         // keeps its default, as the next line checks.
         EXPECT_TRUE(binding(keyCodeHome, keyModCtrl, 0).empty());
         EXPECT_EQ(binding(keyCodeHome, 0, 0), std::vector<std::string>{"scrollToTopLeft"});
         // 5 is shift and alt together. The binding asks for window and continuous; the extra
         // over-link bit does not stop the match. Both commands come back in the order written.
         EXPECT_EQ(binding(0x2003, 5, keyContextWindow | keyContextContinuous | keyContextOverLink),
                   (std::vector<std::string>{"first", "second"}));
         // With only one of the two required contexts present, the binding does not apply.
         EXPECT_TRUE(binding(0x2003, 5, keyContextWindow).empty());
       }},
  };
  for (const ConfigCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before params, since reading the configuration already raises messages.
    ErrorCapture errors;
    EngineParams params(c.lines);
    // Font files are checked at their first lookup, which check makes.
    c.check();
    std::vector<std::string> expected;
    for (std::string m : c.messages) {
      size_t p = m.find("{file}");
      // 6 is the length of "{file}". Messages without the marker, such as those from font lookups,
      // are compared as they stand.
      if (p != std::string::npos) m.replace(p, 6, params.configPath());
      expected.push_back(m);
    }
    std::vector<std::string> got;
    for (const auto &m : errors.messages()) got.push_back(m.text);
    EXPECT_EQ(got, expected);
    for (const auto &m : errors.messages()) EXPECT_EQ(m.category, errConfig) << m.text;
  }
}

// A run that shows no text opens no font file: each name's lines are
// checked when the name is first looked up, in file order, once.
TEST(GlobalParamsConfig, FontFileLinesAreCheckedAtTheFirstLookupOfTheirName) {
  ErrorCapture errors;
  EngineParams params("fontFile A /no/a1\nfontFile B /no/b\nfontFile A /no/a2\nfontFileCC Adobe-GB1 /no/gb\n");
  // All four files are missing, yet reading the configuration reports none of them.
  EXPECT_TRUE(errors.messages().empty());
  EXPECT_FALSE(globalParams->hasFontFile("A"));
  std::vector<std::string> got;
  for (const auto &m : errors.messages()) got.push_back(m.text);
  EXPECT_EQ(got, (std::vector<std::string>{"No display font (A:/no/a1)", "No display font (A:/no/a2)"}));
  EXPECT_FALSE(globalParams->hasFontFile("A"));
  // The count stays at 2, because the repeated lookup of A does not try its lines again.
  EXPECT_EQ(errors.messages().size(), 2u);
  EXPECT_FALSE(globalParams->hasFontFile("B"));
  // Stops the test if the third message is absent, so that index 2 below stays in range. The
  // Adobe-GB1 line is never looked up and adds nothing.
  ASSERT_EQ(errors.messages().size(), 3u);
  EXPECT_EQ(errors.messages()[2].text, "No display font (B:/no/b)");
}

TEST(GlobalParamsConfig, DefaultKeyBindings) {
  EngineParams params;
  EXPECT_EQ(binding(keyCodeMouseRelease1, 0, 0), (std::vector<std::string>{"endSelection", "followLinkNoSel"}));
  EXPECT_EQ(binding('F', keyModShift, 0), std::vector<std::string>{"find"}); // shift is part of F
  // The same key carries two bindings told apart by the scroll lock context; the next line asks
  // for the other one.
  EXPECT_EQ(binding('n', 0, keyContextScrLockOn), std::vector<std::string>{"nextPageNoScroll"});
  EXPECT_EQ(binding('n', 0, keyContextScrLockOff | keyContextWindow), std::vector<std::string>{"nextPage"});
  // F1 plus 4 is F5, a key without a default binding.
  EXPECT_EQ(binding(keyCodeF1 + 4, 0, 0), std::vector<std::string>{});
  EXPECT_EQ(binding('l', keyModCtrl, 0), std::vector<std::string>{"redraw"});
}

TEST(GlobalParamsConfig, IncludesAndIncludeLoops) {
  TempDir dir;
  dir.write("inner", "antialias no\nbogusKey\n");
  // Its second line comes after an include that leads back here through b. It takes effect only if
  // the loop costs nothing more than the offending include.
  dir.write("a", "include b\nstrokeAdjust yes\n");
  dir.write("b", "include a\n");
  dir.write("self", "include self\n");
  std::string top = dir.write("top", "include inner\ninclude missing\ninclude\ninclude a\ninclude self\n");
  ErrorCapture errors;
  // The global is replaced by hand because this test needs a configuration file inside its own
  // folder, where the relative include names are found.
  delete globalParams;
  globalParams = new GlobalParams(top.c_str());
  EXPECT_EQ(globalParams->getAntialias(), 0);
  EXPECT_EQ(globalParams->getStrokeAdjust(), 1);
  std::vector<std::string> expected = {
      "Unknown config file command 'bogusKey' (" + dir.file("inner") + ":2)",
      "Couldn't find included config file: 'missing' (" + top + ":2)",
      "Bad 'include' config file command (" + top + ":3)",
      "Config file 'a' includes itself (" + dir.file("b") + ":1)",
      "Config file 'self' includes itself (" + dir.file("self") + ":1)",
  };
  std::vector<std::string> got;
  for (const auto &m : errors.messages()) got.push_back(m.text);
  EXPECT_EQ(got, expected);
  delete globalParams;
  // Cleared so that the global does not keep pointing at the freed object.
  globalParams = nullptr;
}

// Without a file given, the per-user file in the XDG configuration folder
// is read, never one in the working directory.
TEST(GlobalParamsConfig, UserFileFollowsXDG) {
  TempDir dir;
  dir.write("xdg/zezevo/zezevorc", "initialZoom fromXDG\n");
  // A decoy: this place directly under the home folder must not be read, even though the file
  // exists.
  dir.write("home/.zezevorc", "initialZoom fromHome\n");
  {
    EnvVar xdg("XDG_CONFIG_HOME", dir.file("xdg").c_str());
    EnvVar home("HOME", dir.file("home").c_str());
    // The path given does not exist, so the per-user file is used instead.
    GlobalParams params("/no/such/config");
    EXPECT_EQ(str(params.getInitialZoom()), "fromXDG");
    EXPECT_EQ(str(GlobalParams::getUserConfigFile()), dir.file("xdg") + "/zezevo/zezevorc");
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", nullptr);
    EnvVar home("HOME", dir.file("home").c_str());
    // No file was written at this path, so the function returns where the file would be without
    // requiring that it exists.
    EXPECT_EQ(str(GlobalParams::getUserConfigFile()), dir.file("home") + "/.config/zezevo/zezevorc");
  }
  {
    // A relative folder is no folder: nothing is looked for there.
    EnvVar xdg("XDG_CONFIG_HOME", "relative/dir");
    EnvVar home("HOME", "also-relative");
    EXPECT_EQ(str(GlobalParams::getUserConfigFile()), "(null)");
  }
}

// Given as text, the configuration is read from it alone: not from the file
// of that name (which another process may be replacing), nor the per-user
// file; messages name the file.
TEST(GlobalParamsConfig, TextGivenInMemory) {
  TempDir dir;
  // Each source leaves its own trace: this file sets the zoom to fromFile, and the per-user file
  // below changes the text encoding.
  std::string file = dir.write("LMZPDFConfig.txt", "initialZoom fromFile\n");
  dir.write("xdg/zezevo/zezevorc", "textEncoding UTF-8\n");
  EnvVar xdg("XDG_CONFIG_HOME", dir.file("xdg").c_str());
  ErrorCapture errors;
  GString text("initialZoom fromText\nnoSuchKey\n");
  GlobalParams params(file.c_str(), &text);
  EXPECT_EQ(str(params.getInitialZoom()), "fromText");
  // Still the default, which shows that the per-user file was not read.
  EXPECT_EQ(str(params.getTextEncodingName()), "Latin1");
  // The line number counts within the text, while the name is that of the file that was not
  // opened.
  EXPECT_TRUE(errors.has("Unknown config file command 'noSuchKey' (" + file + ":2)")) << errors.all();
  GString empty("");
  GlobalParams none(file.c_str(), &empty);
  // 125 is the built-in default, so fromFile did not get through here either.
  EXPECT_EQ(str(none.getInitialZoom()), "125");
}
