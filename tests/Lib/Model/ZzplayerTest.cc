// zzplayer run as a program: identifiers, page groups and the configuration
// dump, and its refusal of bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

#include "RunProgram.h"
#include "TempDir.h"

namespace {

class ZzplayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The shared HTTP configuration makes its download folder in the caches.
    setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1);
  }
  std::vector<std::string> run(const std::vector<std::string> &args, int expectedStatus = 0) {
    std::string out;
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, args, &out), expectedStatus) << out;
    return zztest::splitLines(out);
  }
  zztest::TempDir temp;
};

TEST_F(ZzplayerTest, DocIdOnePerArgument) {
  const std::string file = temp.write("a.pdf", "x");
  const std::vector<std::string> lines = run({"docid", file, "http://example.com/a.pdf", file});
  ASSERT_EQ(lines.size(), 3u);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(lines[0], std::to_string(st.st_ino));
  EXPECT_EQ(lines[2], lines[0]);
  EXPECT_EQ(lines[1], "6e6a8e04d12de2f384f4de21db3bf678d10ed6bbd06a845b07fc247bedcdb8d6");
  run({"docid"}, 2);
}

TEST_F(ZzplayerTest, PageGroup) {
  EXPECT_EQ(run({"pagegroup", "2", "0", "3", "10"}),
            (std::vector<std::string>{"minPageNo: 3", "maxPageNo:pageCount: 4"}));
  EXPECT_EQ(run({"pagegroup", "2", "1", "1", "10"}),
            (std::vector<std::string>{"minPageNo: 1", "maxPageNo:pageCount: 1"}));
  run({"pagegroup", "2", "x", "1", "10"}, 2);
  run({"pagegroup", "2", "0", "1"}, 2);
}

TEST_F(ZzplayerTest, ConfigDump) {
  const std::vector<std::string> fresh = run({"config"});
  auto has = [](const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(fresh, "LMPageConfig"));
  EXPECT_TRUE(has(fresh, "  hitDistance: 99"));
  EXPECT_TRUE(has(fresh, "  zpdfPageRenderingWithCoreGraphic: NO"));
  EXPECT_TRUE(has(fresh, "  textSelectionBySingleTouchTapEvent: YES"));
  EXPECT_TRUE(has(fresh, "  backgroundColor: gray(1, 1)"));
  EXPECT_TRUE(has(fresh, "  downloadDir: " + temp.path("cache") + "/zezevo/Download"));
  EXPECT_TRUE(has(fresh, "  downloadTimeoutSeconds: 600"));
  EXPECT_TRUE(has(fresh, "  validatesSecureCertificateHTTPS: YES"));
  EXPECT_TRUE(std::filesystem::is_directory(temp.path("cache") + "/zezevo/Download"));

  const std::vector<std::string> copied = run({"config", "--copy"});
  EXPECT_TRUE(has(copied, "LMPageConfig (copy)"));
  EXPECT_TRUE(has(copied, "  hitDistance: 99"));    // not carried
  EXPECT_TRUE(has(copied, "  isDismissOnTap: NO")); // never carried
  EXPECT_TRUE(has(copied, "  noSave: NO"));         // not carried
  EXPECT_TRUE(has(copied, "  initPageNo: 7"));      // carried
  EXPECT_TRUE(has(copied, "  margin: 4"));          // carried
  EXPECT_TRUE(has(copied, "  linkHighlightColor: rgb(0.25, 0.5, 0.75, 1)"));
  run({"config", "--bogus"}, 2);
}

TEST_F(ZzplayerTest, HelpListsTheCommands) {
  const std::vector<std::string> help = run({"--help"});
  std::string all;
  for (const std::string &line : help) all += line + "\n";
  for (const char *name : {"docid PATH|URL", "pagegroup D B PAGE COUNT", "config [--copy]"})
    EXPECT_NE(all.find(name), std::string::npos) << name;
  run({"nonsense"}, 2);
  run({}, 2);
}

} // namespace
