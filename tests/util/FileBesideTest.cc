// The files a save keeps beside a document: hidden temporary names the
// engine recognises, found through links, and removed when a day old at
// the next save, but nothing else (a journal, a fresh save's file, a link,
// a folder, another file's, a name merely alike). Names too long for a
// name beside them get shortened ones that fit.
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

// Names too long to take ".NAME.zz-" and a suffix beside them: the names
// beside them are shortened to fit (whole characters kept, a digest of the
// whole name after), the same at every call and different for names that
// differ only at their end; names that fit keep the form earlier versions
// used. Temporary files of such names are made, written whole into place,
// and removed when stale like any other.
TEST(FileBeside, NamesBesideALongNameFitTheFolder) {
  const std::string twoByte = "\xc3\xa9";
  std::string utf8 = "x";
  while (utf8.size() + 2 + 4 <= 255) utf8 += twoByte;
  utf8 += ".pdf";
  struct Case {
    std::string name;
    bool journalShortened, tempShortened;
  } cases[] = {
      {std::string(200, 'a'), false, false},
      // ".NAME.zz-journal" takes all 255 bytes.
      {std::string(243, 'b'), false, false},
      // ".NAME.zz-XXXXXX" takes all 255 bytes.
      {std::string(244, 'c'), true, false},
      {std::string(245, 'd'), true, true},
      {std::string(251, 'e') + ".pdf", true, true},
      {utf8, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.name.size()) + " bytes: " + c.name.substr(0, 4));
    zztest::TempDir dir;
    const std::string file = dir.write(c.name, "x");
    const std::string folder = resolvedPath(dir.path().c_str()) + "/";
    const std::string journal = pathBeside(file.c_str(), "journal");
    ASSERT_EQ(journal.rfind(folder, 0), 0u) << journal;
    const std::string journalName = journal.substr(folder.size());
    EXPECT_LE(journalName.size(), 255u);
    EXPECT_EQ(pathBeside(file.c_str(), "journal"), journal);
    if (!c.journalShortened) {
      EXPECT_EQ(journalName, "." + c.name + ".zz-journal");
    } else {
      // ".START~DIGEST.zz-journal", START the name's first whole characters.
      ASSERT_GT(journalName.size(), 1 + 17 + 11u);
      const std::string stem = journalName.substr(1, journalName.size() - 1 - 11);
      EXPECT_EQ(journalName.substr(journalName.size() - 11), ".zz-journal");
      const std::string start = stem.substr(0, stem.size() - 17);
      EXPECT_EQ(stem[start.size()], '~');
      EXPECT_GE(start.size(), 200u);
      EXPECT_EQ(c.name.rfind(start, 0), 0u);
      EXPECT_NE((unsigned char)c.name[start.size()] & 0xc0, 0x80) << "a character cut";
      // A name differing only at its end has a journal of its own.
      std::string other = c.name;
      other.back() = other.back() == 'f' ? 'g' : 'f';
      EXPECT_NE(pathBeside(dir.write(other, "y").c_str(), "journal").substr(folder.size()), journalName);
    }

    std::string temp;
    const int fd = createTempBeside(file.c_str(), &temp);
    ASSERT_GE(fd, 0) << "no temporary file beside it";
    close(fd);
    const std::string tempName = temp.substr(folder.size());
    EXPECT_EQ(tempName.rfind("." + c.name + ".zz-", 0) == 0, !c.tempShortened) << tempName;
    // One written beside the temporary file (a copy on its way to it).
    std::string nested;
    const int nestedFd = createTempBeside(temp.c_str(), &nested);
    ASSERT_GE(nestedFd, 0);
    close(nestedFd);
    {
      ReplacingFile out(file.c_str());
      ASSERT_TRUE(out.file());
      fputs("whole", out.file());
      ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(zztest::TempDir::read(file), "whole");
    age(temp, 2 * staleTempSeconds);
    age(nested, 2 * staleTempSeconds);
    const std::string kept = dir.write(journalName, "journal");
    age(kept, 2 * staleTempSeconds);
    removeStaleTempsBeside(file.c_str());
    std::set<std::string> left = zztest::TempDir::names(dir.path());
    EXPECT_EQ(left.count(tempName), 0u);
    EXPECT_EQ(left.count(nested.substr(folder.size())), 0u);
    EXPECT_EQ(left.count(journalName), 1u);
    EXPECT_EQ(left.count(c.name), 1u);
  }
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
