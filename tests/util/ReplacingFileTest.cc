// Files replaced whole through a temporary file beside them, one file
// under several names, and writes past the file-size limit that fail
// instead of ending the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "util/ReplacingFile.h"
#include "util/gfile.h"

namespace {

// A file that cannot be opened reads as "<missing>", which keeps an absent target apart from an
// empty one, read as "".
std::string readAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "<missing>";
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A set, because directory_iterator gives its entries in no particular order; a temporary file
// left behind shows as an extra name.
std::set<std::string> namesIn(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The mask drops the file type bits: st_mode 0100640 becomes 0640. A failed stat gives 0.
unsigned modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0u;
}

bool writeAndCommit(const std::string &target, const std::string &bytes) {
  ReplacingFile out(target.c_str());
  if (!out.file()) return false;
  if (fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) return false;
  return out.commit();
}

TEST(ReplacingFile, CommitReplacesAndNothingIsLeftBeside) {
  zztest::TempDir dir;
  const std::string old = dir.write("out.pdf", "old bytes");
  // Under the usual umask of 022 a new file would get 0644, so 0640 can only come from the file
  // being replaced.
  ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  {
    ReplacingFile out(old.c_str());
    ASSERT_NE(out.file(), nullptr);
    fputs("new bytes", out.file());
    // Until the commit the target is untouched, the new bytes sit beside it.
    EXPECT_EQ(readAll(old), "old bytes");
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
    EXPECT_TRUE(out.commit());
  }
  EXPECT_EQ(readAll(old), "new bytes");
  EXPECT_EQ(modeOf(old), 0640u); // the replaced file's permissions
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.pdf"}));

  // A new file gets the permissions any new file gets.
  const std::string fresh = dir.file("fresh.pdf");
  ASSERT_TRUE(writeAndCommit(fresh, "fresh"));
  // umask can be read only by setting it, so the old mask goes straight back. With 022 the new
  // file is expected to have 0666 & ~022 = 0644.
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(modeOf(fresh), 0666u & ~(unsigned)mask);
  EXPECT_EQ(readAll(fresh), "fresh");
}

TEST(ReplacingFile, WithoutCommitTheTargetStays) {
  struct Case {
    const char *name;
    bool existing;
    bool abandonExplicitly;
  };
  const Case cases[] = {
      {"existing, destroyed", true, false}, {"existing, abandoned", true, true}, {"absent, destroyed", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::TempDir dir;
    const std::string target = c.existing ? dir.write("out.pdf", "kept") : dir.file("out.pdf");
    {
      // The inner scope makes the destructor run before the checks below; in the "destroyed" cases
      // nothing else discards the update.
      ReplacingFile out(target.c_str());
      ASSERT_NE(out.file(), nullptr);
      fputs("half an update", out.file());
      if (c.abandonExplicitly) {
        out.abandon();
        EXPECT_FALSE(out.commit());
      }
    }
    EXPECT_EQ(readAll(target), c.existing ? "kept" : "<missing>");
    EXPECT_EQ(namesIn(dir.path()).size(), c.existing ? 1u : 0u);
  }
}

TEST(ReplacingFile, LinkedTargetsAndOtherKinds) {
  zztest::TempDir dir;
  const std::string real = dir.write("real.pdf", "old");
  const std::string link = dir.file("link.pdf");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(writeAndCommit(link, "through the link"));
  struct stat st;
  // lstat looks at the link itself; stat would follow it to real.pdf.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)); // the link stays a link
  EXPECT_EQ(readAll(real), "through the link");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"link.pdf", "real.pdf"}));

  // A device is written directly; a folder that does not exist gives no file.
  EXPECT_TRUE(writeAndCommit("/dev/null", "discarded"));
  ReplacingFile missing((dir.path() + "/no/such/folder.pdf").c_str());
  EXPECT_EQ(missing.file(), nullptr);
  EXPECT_FALSE(missing.commit());
  ReplacingFile none(nullptr);
  EXPECT_EQ(none.file(), nullptr);
}

// The default disposition of SIGXFSZ ends the process: only the guard that
// an open replacing file holds keeps this test alive.
TEST(ReplacingFile, WritePastTheSizeLimitFailsAndLeavesTheTarget) {
  zztest::TempDir dir;
  const std::string target = dir.write("out.pdf", "kept");
  struct sigaction before, dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Set to the default even if ignoring was inherited from the parent process; otherwise the test
  // could pass with no guard at work.
  ASSERT_EQ(sigaction(SIGXFSZ, &dfl, &before), 0);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit lim = old;
  // Only the soft limit is lowered; rlim_max keeps its value, so the old soft limit can be set
  // again below.
  lim.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  // Starts as true so that a file that does not open fails the test too, rather than passing as
  // "not committed".
  bool committed = true;
  {
    ReplacingFile out(target.c_str());
    if (out.file()) {
      const std::string big(100000, 'x');
      // 100000 bytes go far past the 4096 allowed. The result is not looked at here, since
      // commit() has to report the failure.
      fwrite(big.data(), 1, big.size(), out.file());
      committed = out.commit();
    }
  }
  // Limit and disposition belong to the whole process, so both go back before the checks and
  // before later tests write files.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_FALSE(committed);
  EXPECT_EQ(readAll(target), "kept");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.pdf"}));
}

TEST(Files, SameFileByDeviceAndInode) {
  zztest::TempDir dir;
  const std::string a = dir.write("a.pdf", "same bytes");
  const std::string twin = dir.write("twin.pdf", "same bytes");
  const std::string soft = dir.file("soft.pdf"), hard = dir.file("hard.pdf");
  ASSERT_EQ(symlink(a.c_str(), soft.c_str()), 0);
  ASSERT_EQ(link(a.c_str(), hard.c_str()), 0);
  struct Case {
    std::string other;
    bool same;
  };
  // Other spellings of a.pdf, one of which leaves the folder and enters it again by name, and
  // links to it. twin.pdf has equal bytes but its own inode, so content must not count.
  const Case cases[] = {
      {a, true},
      {dir.path() + "/./a.pdf", true},
      {dir.path() + "/../" + std::filesystem::path(dir.path()).filename().string() + "/a.pdf", true},
      {soft, true},
      {hard, true},
      {twin, false},
      {dir.file("missing.pdf"), false},
  };
  for (const Case &c : cases) {
    // Asked both ways round, because the answer must not depend on the order of the paths.
    EXPECT_EQ(sameFile(a.c_str(), c.other.c_str()), c.same) << c.other;
    EXPECT_EQ(sameFile(c.other.c_str(), a.c_str()), c.same) << c.other;
  }
  EXPECT_FALSE(sameFile(nullptr, a.c_str()));
  EXPECT_FALSE(sameFile(a.c_str(), nullptr));
}

// A null new action makes sigaction only report the current one, so asking changes nothing.
void (*currentXfszHandler())(int) {
  struct sigaction now;
  sigaction(SIGXFSZ, nullptr, &now);
  return now.sa_handler;
}

// Does nothing when called; its address serves as a disposition distinct from SIG_DFL and SIG_IGN,
// so a restored handler can be told from a reset one.
void countingHandler(int) {}

TEST(Files, FileSizeSignalGuardsNestAndRestore) {
  struct sigaction before, mine = {};
  mine.sa_handler = countingHandler;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGXFSZ, &mine, &before), 0);
  {
    FileSizeSignalGuard outer;
    EXPECT_EQ(currentXfszHandler(), SIG_IGN);
    {
      FileSizeSignalGuard inner;
      EXPECT_EQ(currentXfszHandler(), SIG_IGN);
    }
    EXPECT_EQ(currentXfszHandler(), SIG_IGN); // the outer one still holds
  }
  EXPECT_EQ(currentXfszHandler(), &countingHandler);
  sigaction(SIGXFSZ, &before, nullptr);
}

} // namespace
