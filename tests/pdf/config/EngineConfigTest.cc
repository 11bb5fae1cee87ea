// Engine start-up: the resource folder is found from the build, the
// configuration file and temporary folder go to the per-user XDG cache
// folder, and the configuration names the shipped CMaps and collection
// maps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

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

bool fileExists(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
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
  EXPECT_TRUE(fileExists(cfg));
  GString *expected = makeEngineConfig(EngineParams::resourceDir().c_str());
  FILE *now = fopen(cfg.c_str(), "rb");
  ASSERT_NE(now, nullptr);
  std::string written(expected->getLength() + 10, '\0');
  written.resize(fread(written.data(), 1, written.size(), now));
  fclose(now);
  EXPECT_EQ(written, expected->getCString());
  delete expected;
  EXPECT_FALSE(fileExists(cfg + "." + std::to_string(getpid()))) << "nothing left beside it";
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
