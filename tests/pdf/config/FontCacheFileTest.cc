// The font cache file: sections that round-trip any text, that count only
// while the folders they were made from keep their times, and a file that
// is read as nothing at all when it is damaged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TempDir.h"
#include "pdf/config/FontCacheFile.h"

using namespace zztest;

namespace {

// Sets a path's modification time (seconds since the epoch).
void setTime(const std::string &path, long long seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

} // namespace

TEST(FontCacheFile, SectionsRoundTripAndKeepEachOther) {
  TempDir dir;
  std::string folder = dir.path() + "/fonts";
  dir.write("fonts/a.ttf", "");
  FontCacheFile cache(dir.path() + "/cache");
  FontCacheSection a;
  a.stamps = {stampPath(folder), stampPath(dir.path() + "/absent")};
  EXPECT_EQ(a.stamps[1].mtime, -1);
  // Blanks, percent signs, line ends, tabs and empty fields survive.
  a.records = {{"file", "Courier Prime", "/a b/100%\nx\ty"}, {}, {"", "z"}};
  ASSERT_TRUE(cache.write("one", a));
  FontCacheSection b;
  b.records = {{"two"}};
  ASSERT_TRUE(cache.write("two", b));
  FontCacheSection got;
  ASSERT_TRUE(cache.read("one", &got));
  EXPECT_EQ(got.records, a.records);
  ASSERT_EQ(got.stamps.size(), 2u);
  EXPECT_EQ(got.stamps[0].path, folder);
  EXPECT_EQ(got.stamps[0].mtime, a.stamps[0].mtime);
  ASSERT_TRUE(cache.read("two", &got));
  EXPECT_EQ(got.records, b.records);
  EXPECT_FALSE(cache.read("three", &got));
}

TEST(FontCacheFile, ASectionCountsWhileItsFoldersKeepTheirTimes) {
  TempDir dir;
  std::string folder = dir.path() + "/fonts";
  dir.write("fonts/a.ttf", "");
  setTime(folder, 1000000000);
  FontCacheFile cache(dir.path() + "/cache");
  FontCacheSection s;
  s.stamps = {stampPath(folder), stampPath(dir.path() + "/later")};
  s.records = {{"x"}};
  ASSERT_TRUE(cache.write("s", s));
  FontCacheSection got;
  EXPECT_TRUE(cache.read("s", &got));
  setTime(folder, 1000000001);
  EXPECT_FALSE(cache.read("s", &got)) << "the folder changed";
  setTime(folder, 1000000000);
  EXPECT_TRUE(cache.read("s", &got)) << "back as it was";
  dir.write("later/b.ttf", "");
  EXPECT_FALSE(cache.read("s", &got)) << "a folder that was missing appeared";
  // A write of another section drops the stale one.
  FontCacheSection t;
  ASSERT_TRUE(cache.write("t", t));
  EXPECT_EQ(TempDir::read(cache.getPath()).find("section s"), std::string::npos);
}

TEST(FontCacheFile, DamagedFilesAreReadAsNothing) {
  TempDir dir;
  const std::string head = "zezevo font cache 2\n";
  struct Case {
    const char *what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"another layout", "zezevo font cache 1\nsection s\nend\n"},
      {"cut short", head + "section s\nrec a"},
      {"section never ended", head + "section s\nrec a\n"},
      {"record outside a section", head + "rec a\nsection s\nend\n"},
      {"nested section", head + "section s\nsection t\nend\nend\n"},
      {"bad escape", head + "section s\nrec %4\nend\n"},
      {"bad hex digit", head + "section s\nrec %zz\nend\n"},
      {"time not a number", head + "section s\nstamp /x 12a\nend\n"},
      {"stamp without a time", head + "section s\nstamp /x\nend\n"},
      {"unknown line", head + "section s\nfont a\nend\n"},
      {"blank line", head + "section s\n\nend\n"},
      {"too large", head + "section s\n" + std::string(9 << 20, 'a') + "\nend\n"},
  };
  for (const Case &c : cases) {
    std::string path = dir.write("cache", c.text);
    FontCacheSection got;
    EXPECT_FALSE(FontCacheFile(path).read("s", &got)) << c.what;
    // Writing over a damaged file makes a good one.
    FontCacheSection s;
    s.records = {{"ok"}};
    ASSERT_TRUE(FontCacheFile(path).write("s", s)) << c.what;
    EXPECT_TRUE(FontCacheFile(path).read("s", &got)) << c.what;
  }
  FontCacheSection got;
  EXPECT_FALSE(FontCacheFile(dir.path() + "/missing").read("s", &got));
  EXPECT_FALSE(FontCacheFile(dir.path() + "/no/such/folder/cache").write("s", got));
}
