// The files a save keeps beside a document: hidden temporary names the
// engine recognises, found through links, and removed when a day old at
// the next save, but nothing else (a journal, a fresh save's file, a link,
// a folder, another file's, a name merely alike).
#include <ctime>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "util/FileBeside.h"
#include "util/ReplacingFile.h"

namespace {

// Sets the file's times (not following links) to age seconds ago.
void age(const std::string &path, long seconds) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = time(nullptr) - seconds;
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(FileBeside, TemporaryNamesAreHiddenAndFoundThroughLinks) {
  zztest::TempDir dir;
  const std::string real = dir.write("real.pdf", "x");
  const std::string link = dir.file("link.pdf");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  std::string name;
  const int fd = createTempBeside(link.c_str(), &name);
  ASSERT_GE(fd, 0);
  close(fd);
  // Beside the file the link names, hidden, named after it.
  const std::string base = name.substr(name.rfind('/') + 1);
  EXPECT_EQ(base.substr(0, 13), ".real.pdf.zz-");
  EXPECT_EQ(base.size(), 19u);
  EXPECT_EQ(resolvedPath(link.c_str()), resolvedPath(real.c_str()));
  EXPECT_EQ(pathBeside(link.c_str(), "journal"), resolvedPath(dir.path().c_str()) + "/.real.pdf.zz-journal");
  // A file being written whole waits under such a name too.
  {
    ReplacingFile out(link.c_str());
    ASSERT_TRUE(out.file());
    int temps = 0;
    for (const std::string &n : zztest::TempDir::names(dir.path())) temps += n.rfind(".real.pdf.zz-", 0) == 0;
    EXPECT_EQ(temps, 2);
  }
  unlink(name.c_str());
  EXPECT_EQ(zztest::TempDir::names(dir.path()), (std::set<std::string>{"link.pdf", "real.pdf"}));
}

TEST(FileBeside, OnlyStaleTemporaryFilesOfTheFileGo) {
  zztest::TempDir dir;
  const std::string file = dir.write("doc.pdf", "x");
  const long twoDays = 2 * staleTempSeconds;
  struct Entry {
    const char *name;
    long ageSeconds;
    bool gone;
  } entries[] = {
      {".doc.pdf.zz-a1B2c3", twoDays, true},
      {"..doc.pdf.zz-a1B2c3.zz-Zz9900", twoDays, true}, // written beside one of them
      {".doc.pdf.zz-d4e5f6", 60, false},                // a save under way
      {".doc.pdf.zz-journal", twoDays, false},
      {".doc.pdf.zz-abc", twoDays, false},      // not the engine's shape
      {".doc.pdf.zz-abc-12", twoDays, false},   // nor this
      {".other.pdf.zz-a1B2c3", twoDays, false}, // another file's
      {"doc.pdf.a1B2c3", twoDays, false},       // the shape others use
  };
  for (const Entry &e : entries) {
    age(dir.write(e.name, "temp"), e.ageSeconds);
  }
  // Links and folders of the shape stay, and what a link names too.
  const std::string target = dir.write("kept.bin", "kept");
  ASSERT_EQ(symlink(target.c_str(), dir.file(".doc.pdf.zz-LINK01").c_str()), 0);
  age(dir.file(".doc.pdf.zz-LINK01"), twoDays);
  ASSERT_EQ(mkdir(dir.file(".doc.pdf.zz-DIR001").c_str(), 0700), 0);
  age(dir.file(".doc.pdf.zz-DIR001"), twoDays);

  removeStaleTempsBeside(file.c_str());
  const std::set<std::string> left = zztest::TempDir::names(dir.path());
  for (const Entry &e : entries) EXPECT_EQ(left.count(e.name) == 0, e.gone) << e.name;
  EXPECT_EQ(left.count(".doc.pdf.zz-LINK01"), 1u);
  EXPECT_EQ(left.count(".doc.pdf.zz-DIR001"), 1u);
  EXPECT_EQ(zztest::TempDir::read(target), "kept");
  EXPECT_EQ(zztest::TempDir::read(file), "x");
}

TEST(FileBeside, HardLinksAreTold) {
  zztest::TempDir dir;
  const std::string file = dir.write("a.pdf", "x");
  EXPECT_FALSE(hasOtherLinks(file.c_str()));
  ASSERT_EQ(link(file.c_str(), dir.file("b.pdf").c_str()), 0);
  EXPECT_TRUE(hasOtherLinks(file.c_str()));
  EXPECT_FALSE(hasOtherLinks(dir.file("missing.pdf").c_str()));
}

} // namespace
