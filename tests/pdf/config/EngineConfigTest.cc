// Engine start-up: the resource folder is found from the build, the
// configuration file, font cache and temporary folder go to the per-user
// XDG cache folder, the configuration names the shipped CMaps and
// collection maps, and the fonts are located from the folders first and
// kept in the cache until a folder changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "EngineParams.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/config/UserDirs.h"
#include "util/GString.h"
#include "util/gfile.h"

using namespace zztest;

namespace {

std::string str(GString *s) {
  std::string out = s ? s->getCString() : "(null)";
  delete s;
  return out;
}

} // namespace

TEST(EngineConfig, ResourcesAndConfigurationLines) {
  EXPECT_EQ(str(findResourceDir()), EngineParams::resourceDir());
  std::string config = str(makeEngineConfig(EngineParams::resourceDir().c_str()));
  const std::string res = EngineParams::resourceDir();
  for (const char *coll : {"Adobe-CNS1", "Adobe-GB1", "Adobe-Japan1", "Adobe-Korea1"}) {
    EXPECT_NE(config.find(std::string("cMapDir ") + coll + " \"" + res + "/cmap/" + coll + "\"\n"), std::string::npos)
        << coll;
    EXPECT_NE(config.find(std::string("cidToUnicode ") + coll + " \"" + res + "/cidToUnicode/" + coll + "\"\n"),
              std::string::npos)
        << coll;
  }
  // Without a resource folder only font lines remain.
  EXPECT_EQ(str(makeEngineConfig(nullptr)).find("cMapDir"), std::string::npos);
}

TEST(EngineConfig, StartUpWritesIntoTheXDGCacheFolder) {
  TempDir dir;
  std::string oldTemp = getTempDir();
  const char *oldXdg = getenv("XDG_CACHE_HOME");
  std::string savedXdg = oldXdg ? oldXdg : "";
  setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  delete globalParams;
  globalParams = nullptr;
  // A reader of an earlier file (another process starting) keeps reading
  // all of it while the new one is written.
  std::string cfg = dir.path() + "/zezevo/LMZPDFConfig.txt";
  const std::string earlier = "# an earlier configuration\n" + std::string(5000, '#') + "\n";
  dir.write("zezevo/LMZPDFConfig.txt", earlier);
  FILE *reader = fopen(cfg.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(initEngineGlobalParams(), nullptr);
  EXPECT_EQ(initEngineGlobalParams(), globalParams); // once per process
  std::string seen(earlier.size() + 10, '\0');
  seen.resize(fread(seen.data(), 1, seen.size(), reader));
  fclose(reader);
  EXPECT_EQ(seen, earlier);
  GString *expected = makeEngineConfig(EngineParams::resourceDir().c_str());
  EXPECT_EQ(TempDir::read(cfg), expected->getCString());
  delete expected;
  // The located fonts are kept beside it; nothing else is left there.
  EXPECT_NE(TempDir::read(dir.path() + "/zezevo/LMZPDFFonts.cache").find("section located"), std::string::npos);
  EXPECT_EQ(TempDir::names(dir.path() + "/zezevo"),
            (std::set<std::string>{"LMZPDFConfig.txt", "LMZPDFFonts.cache", "LMZPDF_TEMP"}));
  EXPECT_EQ(std::string(getTempDir()), dir.path() + "/zezevo/LMZPDF_TEMP");
  EXPECT_EQ(globalParams->getEnableT1lib(), 0);
  GString coll("Adobe-Japan1");
  EXPECT_EQ(globalParams->getNumCMapDirs(&coll), 1);
  freeEngineGlobalParams();
  EXPECT_EQ(globalParams, nullptr);
  if (oldXdg) setenv("XDG_CACHE_HOME", savedXdg.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
  const char *tmp = getenv("TMPDIR");
  setTempDir(!oldTemp.empty() ? oldTemp.c_str() : tmp && *tmp ? tmp : "/tmp");
}

// Start-up leaves the base fonts' set-up for the first font lookup; threads
// that ask at once all wait for the one set-up and see what an eager set-up
// from the same configuration gives.
TEST(EngineConfig, BaseFontsAreSetUpAtTheFirstLookup) {
  TempDir dir;
  const char *oldXdg = getenv("XDG_CACHE_HOME");
  std::string savedXdg = oldXdg ? oldXdg : "";
  std::string oldTemp = getTempDir();
  setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  delete globalParams;
  globalParams = nullptr;
  const char *names[] = {"Helvetica", "__TTF__Helvetica", "Times-Roman", "Courier-Bold", "Symbol", "ZapfDingbats"};
  ASSERT_NE(initEngineGlobalParams(), nullptr);
  std::vector<std::string> lazy(4 * 7);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        GString n(names[(i + t) % 6]);
        int face;
        lazy[7 * t + (i + t) % 6] = str(globalParams->findFontFile(&n, &face));
      }
      lazy[7 * t + 6] = std::to_string(globalParams->getCheckMarkFontOk());
    });
  }
  for (std::thread &th : threads) th.join();
  const std::string config = TempDir::read(dir.path() + "/zezevo/LMZPDFConfig.txt");
  freeEngineGlobalParams();
  {
    EngineParams eager(config);
    globalParams->setupBaseFonts(nullptr);
    for (int t = 0; t < 4; ++t) {
      for (int i = 0; i < 6; ++i) {
        GString n(names[i]);
        int face;
        EXPECT_EQ(lazy[7 * t + i], str(globalParams->findFontFile(&n, &face))) << names[i];
      }
      EXPECT_EQ(lazy[7 * t + 6], std::to_string(globalParams->getCheckMarkFontOk()));
    }
  }
  if (oldXdg) setenv("XDG_CACHE_HOME", savedXdg.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
  const char *tmp = getenv("TMPDIR");
  setTempDir(!oldTemp.empty() ? oldTemp.c_str() : tmp && *tmp ? tmp : "/tmp");
}

TEST(EngineConfig, EverySlotFromTheFoldersFirst) {
  TempDir dir;
  // The first folder has the TrueType twins, the second the Type 1 files;
  // Courier's first TrueType name is missing (Debian ships it as .otf), its
  // metric twin is there; Times has only an OpenType twin of its Type 1 file.
  // Where both are there, a Latin font takes the OpenType file, even from a
  // later folder, and Symbol the Type 1 file.
  for (const char *f : {"Cousine-Regular.ttf", "Arimo-Regular.ttf", "Arimo-Bold.ttf", "Courier Prime.otf",
                        "NanumGothic.ttf", "DejaVuSans.ttf", "NimbusSans-Italic.pfb", "StandardSymbolsPS.otf"}) {
    dir.write(std::string("a/") + f, "");
  }
  for (const char *f : {"NimbusMonoPS-Regular.pfb", "NimbusSans-Regular.t1", "NimbusRoman-Regular.otf",
                        "NimbusSans-Italic.otf", "StandardSymbolsPS.pfb"}) {
    dir.write(std::string("b/") + f, "");
  }
  const std::string a = dir.path() + "/a", b = dir.path() + "/b";
  EngineFontList fonts = locateEngineFonts({a, b, dir.path() + "/none"}, false);
  std::map<std::string, std::string> files(fonts.fontFiles.begin(), fonts.fontFiles.end());
  EXPECT_EQ(files["Courier"], b + "/NimbusMonoPS-Regular.pfb");
  EXPECT_EQ(files["__TTF__Courier"], a + "/Cousine-Regular.ttf");
  EXPECT_EQ(files["Helvetica"], b + "/NimbusSans-Regular.t1");
  EXPECT_EQ(files["__TTF__Helvetica"], a + "/Arimo-Regular.ttf");
  EXPECT_EQ(files["Helvetica-Bold"], a + "/Arimo-Bold.ttf"); // no Type 1: the TrueType twin itself
  EXPECT_EQ(files.count("__TTF__Helvetica-Bold"), 0u);
  EXPECT_EQ(files["Helvetica-Oblique"], b + "/NimbusSans-Italic.otf");
  EXPECT_EQ(files["Symbol"], b + "/StandardSymbolsPS.pfb");
  EXPECT_EQ(files["Times-Roman"], b + "/NimbusRoman-Regular.otf");
  EXPECT_EQ(files.count("Times-Bold"), 0u); // nothing at all, and fontconfig not asked
  EXPECT_EQ(files["__DEFAULT_EMBEDDING_TT__"], a + "/Arimo-Regular.ttf");
  EXPECT_EQ(fonts.fontDirs, std::vector<std::string>{a});
  // Every folder searched is stamped, the missing one too.
  ASSERT_EQ(fonts.stamps.size(), 3u);
  EXPECT_EQ(fonts.stamps[2].mtime, -1);
  std::string text = engineConfigText(nullptr, fonts);
  EXPECT_NE(text.find("fontFile Courier \"" + b + "/NimbusMonoPS-Regular.pfb\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("fontDir \"" + a + "\"\n"), std::string::npos) << text;
}

TEST(EngineConfig, LocatedFontsAreCachedUntilAFolderChanges) {
  TempDir dir;
  dir.write("a/Arimo-Regular.ttf", "");
  dir.write("a/NimbusSans-Regular.pfb", "");
  const std::vector<std::string> folders = {dir.path() + "/a"};
  const std::string cacheFile = dir.path() + "/cache";
  EngineFontList first = cachedEngineFonts(cacheFile, folders, false);
  std::map<std::string, std::string> files(first.fontFiles.begin(), first.fontFiles.end());
  EXPECT_EQ(files["Helvetica"], dir.path() + "/a/NimbusSans-Regular.pfb");
  // A second start takes the list as stored, without looking: what the
  // cache says is what it gets.
  std::string text = TempDir::read(cacheFile);
  const std::string real = dir.path() + "/a/NimbusSans-Regular.pfb";
  size_t at = text.find(real);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, real.size(), "/elsewhere/Sans.pfb");
  dir.write("cache", text);
  auto helvetica = [&](const std::vector<std::string> &in) {
    EngineFontList l = cachedEngineFonts(cacheFile, in, false);
    std::map<std::string, std::string> m(l.fontFiles.begin(), l.fontFiles.end());
    return m["Helvetica"];
  };
  EXPECT_EQ(helvetica(folders), "/elsewhere/Sans.pfb");
  // Another list of folders is not served by it.
  EXPECT_EQ(helvetica({dir.path() + "/a", dir.path() + "/b"}), real);
  dir.write("cache", text);
  EXPECT_EQ(helvetica(folders), "/elsewhere/Sans.pfb");
  // A font added to a folder changes its time: the fonts are located anew
  // and stored.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() + "/a").c_str(), times, 0), 0);
  EXPECT_EQ(helvetica(folders), real);
  EXPECT_EQ(TempDir::read(cacheFile).find("/elsewhere/"), std::string::npos);
  // So is a list stored before the Latin fonts preferred their OpenType
  // files.
  text = TempDir::read(cacheFile);
  at = text.find(real);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, real.size(), "/elsewhere/Sans.pfb");
  dir.write("cache", text);
  EXPECT_EQ(helvetica(folders), "/elsewhere/Sans.pfb");
  at = text.find(" outlines-2");
  ASSERT_NE(at, std::string::npos);
  dir.write("cache", text.erase(at, 11));
  EXPECT_EQ(helvetica(folders), real);
  // A damaged cache is located anew too.
  dir.write("cache", "zezevo font cache 2\nsection located\n");
  EXPECT_EQ(helvetica(folders), real);
}
