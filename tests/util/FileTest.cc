/*
 * Runs the path, temporary-file, line-reading and directory helpers against real files and
 * compares what they return and what they leave on disk. Helpers that return a GString pass
 * through take, which copies and frees it. The folder given to setTempDir outlives the test that
 * set it, so a test that relies on it sets its own first. HOME and TMPDIR are process-wide too,
 * and are changed only for the calls that need them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

// Frees s, so each result can be taken once. A null result turns into "<null>" and shows up as an
// ordinary mismatch instead of a crash.
std::string take(GString *s) {
  std::string r = s ? std::string(s->getCString(), static_cast<size_t>(s->getLength())) : "<null>";
  delete s;
  return r;
}

// "<missing>" keeps a file that can't be opened apart from an empty one, which gives "".
std::string readAll(const std::string &p) {
  FILE *f = fopen(p.c_str(), "rb");
  if (!f) return "<missing>";
  std::string r;
  // An int, because EOF has to stay distinct from the byte 0xff.
  int c;
  while ((c = fgetc(f)) != EOF) r += static_cast<char>(c);
  fclose(f);
  return r;
}

// ".." drops the last component, "." adds nothing, and a trailing slash is not doubled: "/a/" with
// "c" gives "/a/c". The root stays "/", while a lone relative "a" with ".." becomes "..".
TEST(Paths, AppendToPath) {
  struct Case {
    const char *path, *name, *want;
  } cases[] = {
      {"/a/b", "..", "/a"},  {"/a", "..", "/"},   {"a", "..", ".."}, {"", "..", ".."},
      {"/a/b/", "..", "/a"}, {"a/b", "..", "a"},  {"/", "..", "/"},  {"/a/", "c", "/a/c"},
      {"", "c", "c"},        {"/a", "c", "/a/c"}, {"/a", ".", "/a"},
  };
  for (const Case &c : cases) {
    GString p(c.path);
    appendToPath(&p, c.name);
    EXPECT_STREQ(p.getCString(), c.want) << c.path << " + " << c.name;
  }
}

TEST(Paths, GrabAndAbsolute) {
  EXPECT_EQ(take(grabPath("/a/b/c.pdf")), "/a/b");
  // A file in the root gives "" just like a bare name, so the result alone does not tell the two
  // apart.
  EXPECT_EQ(take(grabPath("/c.pdf")), "");
  EXPECT_EQ(take(grabPath("c.pdf")), "");
  EXPECT_TRUE(isAbsolutePath("/x"));
  EXPECT_FALSE(isAbsolutePath("x"));

  // Copied into a string before setenv, since the pointer from getenv need not survive a change to
  // the environment.
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(take(makePathAbsolute(new GString("~/doc.pdf"))), "/home/tester/doc.pdf");
  EXPECT_EQ(take(makePathAbsolute(new GString("~"))), "/home/tester");
  EXPECT_EQ(take(getHomeDir()), "/home/tester");
  setenv("HOME", oldHome.c_str(), 1);
  // The home folder of root differs between systems, so only the leading slash is compared.
  EXPECT_EQ(take(makePathAbsolute(new GString("~root/x"))).substr(0, 1), "/");
  // An unknown user leaves the text as it was, still relative.
  EXPECT_EQ(take(makePathAbsolute(new GString("~no-such-user-zz/x"))), "~no-such-user-zz/x");
  EXPECT_EQ(take(makePathAbsolute(new GString("/abs"))), "/abs");
  EXPECT_EQ(take(makePathAbsolute(new GString("rel"))), take(getCurrentDir()) + "/rel");
}

TEST(TempFiles, NameScheme) {
  // The three numbers are written in lower-case hex: 31 is 1f, 42 is 2a and 4096 is 1000.
  EXPECT_EQ(take(makeTempFileName("/tmp", "_objstm_", 31, 42, 4096)), "/tmp/_objstm_1f_2a_1000");
  EXPECT_EQ(take(makeTempFileName("/d", nullptr, 0, 1, 2)), "/d/_tmp_0_1_2");
  std::string name = take(getTempFileName("/x", "_p_", 255));
  // rfind with position 0 tests for a prefix only. 255 gives ff, and what follows is not set by
  // the arguments.
  EXPECT_EQ(name.rfind("/x/_p_ff_", 0), 0u);
}

TEST(TempFiles, SetTempDirKeeps1024Characters) {
  std::string longDir(2000, 'd');
  setTempDir(longDir.c_str());
  EXPECT_EQ(std::string(getTempDir()), longDir.substr(0, 1024));
  setTempDir("/short");
  EXPECT_STREQ(getTempDir(), "/short");
  // Null and empty are both ignored, so the folder set before stays in force.
  setTempDir(nullptr);
  setTempDir("");
  EXPECT_STREQ(getTempDir(), "/short");
}

TEST(TempFiles, CreatedExclusivelyAndPrivately) {
  zztest::TempDir folder;
  setTempDir(folder.path().c_str()); // mkdtemp made it 0700: used as is
  GString *dir = getUserTempDir();
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(take(dir), folder.path());

  // Plant a file and a symlink at the names the next two counters give (for
  // this second and the next).
  std::string target = folder.write("target", "keep");
  std::set<std::string> planted, oldFiles;
  time_t now = time(nullptr);
  // The names hold the time in seconds, so the next second is covered as well in case the clock
  // ticks before createTempFile runs.
  for (time_t t = now; t <= now + 1; ++t) {
    std::string taken = take(makeTempFileName(folder.path().c_str(), "_tmpstm_", 100,
                                              static_cast<unsigned long>(getpid()), static_cast<unsigned long>(t)));
    // write wants a name relative to the folder, so the folder and its slash are cut off.
    folder.write(taken.substr(folder.path().size() + 1), "old");
    std::string link = take(makeTempFileName(folder.path().c_str(), "_tmpstm_", 101,
                                             static_cast<unsigned long>(getpid()), static_cast<unsigned long>(t)));
    // If the link were followed when the file is created, the text of target would change, which
    // the "keep" check further down would show.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    planted.insert(taken);
    oldFiles.insert(taken);
    planted.insert(link);
  }

  GString *name = nullptr;
  FILE *f = createTempFile("_tmpstm_", 100, &name);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(name, nullptr);
  std::string created = take(name);
  EXPECT_EQ(planted.count(created), 0u) << created;
  fputs("new", f);
  fclose(f);
  struct stat st;
  // lstat looks at the name itself; stat would follow a link and report its target as a regular
  // file.
  ASSERT_EQ(lstat(created.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readAll(target), "keep");
  for (const std::string &p : oldFiles) EXPECT_EQ(readAll(p), "old");
  EXPECT_TRUE(deleteFile(created.c_str()));
  EXPECT_FALSE(deleteFile(created.c_str())); // already gone: reported
}

TEST(TempFiles, PerUserFolderInSharedDirectory) {
  zztest::TempDir folder;
  // Others may read a 0755 folder, so it is not used directly: a 0700 folder named after the user
  // id is made inside it.
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0); // not private itself
  setTempDir(folder.path().c_str());
  GString *dir = getUserTempDir();
  ASSERT_NE(dir, nullptr);
  std::string userDir = take(dir);
  EXPECT_EQ(userDir, folder.path() + "/zezevo-" + std::to_string(getuid()));
  struct stat st;
  ASSERT_EQ(lstat(userDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  GString *name = nullptr;
  FILE *f = createTempFile(nullptr, 1, &name);
  ASSERT_NE(f, nullptr);
  fclose(f);
  std::string created = take(name);
  EXPECT_EQ(created.rfind(userDir + "/_tmp_1_", 0), 0u);
  EXPECT_TRUE(deleteFile(created.c_str()));
  // rmdir removes only an empty folder, so the file has to be deleted first.
  rmdir(userDir.c_str());
}

TEST(TempFiles, AConfiguredFolderThatHasGoneFallsBackToTheSystemOne) {
  zztest::TempDir configured, system;
  ASSERT_EQ(chmod(system.path().c_str(), 0755), 0);
  const char *was = getenv("TMPDIR");
  const std::string saved = was ? was : "";
  setenv("TMPDIR", system.path().c_str(), 1);
  // Lies inside a fresh folder and is never created, so it is sure to be missing.
  const std::string gone = configured.path() + "/gone";
  setTempDir(gone.c_str());
  GString *name = nullptr;
  FILE *f = createTempFile("_blk_", 1, &name);
  // Put back before the assertions, because a failing ASSERT leaves the test at once. Here was
  // only tells whether the variable was set; the value comes from the copy.
  was ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
  ASSERT_NE(f, nullptr) << "no spill file while the configured folder is gone";
  fclose(f);
  const std::string created = take(name);
  const std::string userDir = system.path() + "/zezevo-" + std::to_string(getuid());
  EXPECT_EQ(created.rfind(userDir + "/_blk_1_", 0), 0u) << created;
  EXPECT_TRUE(deleteFile(created.c_str()));
  rmdir(userDir.c_str());
}

TEST(TempFiles, UnsafeFolderIsRefused) {
  zztest::TempDir folder, elsewhere;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  std::string userDir = folder.path() + "/zezevo-" + std::to_string(getuid());
  // Someone else's link in place of the per-user folder.
  ASSERT_EQ(symlink(elsewhere.path().c_str(), userDir.c_str()), 0);
  setTempDir(folder.path().c_str());
  // The link leads to a private folder of our own, so it is the link itself that causes the
  // refusal.
  EXPECT_EQ(getUserTempDir(), nullptr);
  // A non-null value that is never dereferenced: it shows that a failed call sets the name to
  // null.
  GString *name = reinterpret_cast<GString *>(1);
  EXPECT_EQ(createTempFile("_x_", 1, &name), nullptr);
  EXPECT_EQ(name, nullptr);
  unlink(userDir.c_str());
  // A group-writable folder of our own is refused as well.
  ASSERT_EQ(mkdir(userDir.c_str(), 0700), 0);
  // A separate chmod, since the umask could strip the group bit from the mode given to mkdir.
  ASSERT_EQ(chmod(userDir.c_str(), 0770), 0);
  EXPECT_EQ(getUserTempDir(), nullptr);
  rmdir(userDir.c_str());
}

TEST(Files, GetLine) {
  zztest::TempDir folder;
  std::string p = folder.write("lines", "ab\r\ncd\ref\ngh\r");
  FILE *f = openFile(p.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[16];
  // LF, CR and CR LF each end a line and are kept in the buffer. CR LF counts as one end, and a CR
  // right before the end of the file still closes its line.
  const char *want[] = {"ab\r\n", "cd\r", "ef\n", "gh\r"};
  for (const char *w : want) {
    ASSERT_NE(getLine(buf, sizeof(buf), f), nullptr);
    EXPECT_STREQ(buf, w);
  }
  EXPECT_EQ(getLine(buf, sizeof(buf), f), nullptr);
  fclose(f);

  p = folder.write("long", "abcdef\n");
  f = openFile(p.c_str(), "rb");
  // A size of 4 leaves room for three characters and the NUL, so a longer line arrives in pieces,
  // the last one here being just the newline.
  EXPECT_STREQ(getLine(buf, 4, f), "abc");
  EXPECT_STREQ(getLine(buf, 4, f), "def");
  EXPECT_STREQ(getLine(buf, 4, f), "\n");
  fclose(f);
  EXPECT_EQ(openFile((folder.path() + "/missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(getModTime((folder.path() + "/missing").c_str()), 0);
  EXPECT_GT(getModTime(p.c_str()), 0);
}

TEST(Files, SeekBeyond4GiB) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  // 5368709120 does not fit in 32 bits. Seeking past the end writes nothing, so the test needs no
  // such disk space.
  const GFileOffset far = 5LL * 1024 * 1024 * 1024;
  EXPECT_EQ(gfseek(f, far, SEEK_SET), 0);
  EXPECT_EQ(gftell(f), far);
  fclose(f);
}

TEST(Files, DirectoryListing) {
  zztest::TempDir folder;
  folder.write("a.txt", "x");
  ASSERT_TRUE(createDir((folder.path() + "/sub").c_str(), 0700));
  EXPECT_FALSE(createDir((folder.path() + "/sub").c_str(), 0700));
  // The sense is the reverse of createDir: false is the result for a command that exits with
  // status 0.
  EXPECT_FALSE(executeCommand("true"));
  GDir dir(folder.path().c_str(), true);
  std::set<std::string> names, dirs;
  for (int pass = 0; pass < 2; ++pass) {
    // Cleared for each pass, so the final names come from the second pass alone and prove that
    // rewind starts the listing again.
    names.clear();
    while (GDirEntry *e = dir.getNextEntry()) {
      names.insert(e->getName()->getCString());
      if (e->isDir()) dirs.insert(e->getName()->getCString());
      // Entries belong to the caller.
      delete e;
    }
    dir.rewind();
  }
  // The parent entry is listed, but "." is not.
  EXPECT_EQ(names, (std::set<std::string>{"..", "a.txt", "sub"}));
  EXPECT_EQ(dirs, (std::set<std::string>{"..", "sub"}));
  GDir missing((folder.path() + "/none").c_str());
  EXPECT_EQ(missing.getNextEntry(), nullptr);
}

} // namespace
