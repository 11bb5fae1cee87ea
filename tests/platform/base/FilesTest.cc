/*
 * Exercises file operations, path arithmetic, stored defaults and localized strings against a real
 * file system. Every test first builds a PlatformFixture, whose root holds the files it writes,
 * and then checks an operation from another side: stat, a folder listing or a second UserDefaults
 * object on the same file. Failures have to show twice, as a false or empty result and, where an
 * error string is passed and examined, as text that names the path. The Bundle tests also change
 * the environment and the locale of the process, so the order of their steps matters.
 */
#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "PlatformFixture.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"

using namespace plat;

namespace {

TEST(FileManager, FileNumberIsTheInodeAndFollowsARename) {
  zztest::PlatformFixture platform;
  std::string a = Paths::join(platform.root(), "a.pdf"), b = Paths::join(platform.root(), "b.pdf");
  ASSERT_TRUE(FileManager::writeAtomically(a, "%PDF-1.4"));
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  std::optional<FileAttributes> attrs = FileManager::attributes(a);
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->fileNumber, st.st_ino);
  // The text "%PDF-1.4" is eight bytes long; no terminator is written.
  EXPECT_EQ(attrs->size, 8u);
  EXPECT_TRUE(attrs->isRegularFile);
  // The bound only rules out an unset date or one counted from a much later epoch.
  EXPECT_GT(attrs->modificationDate.sinceEpoch, 1.5e9);
  // The added second tolerates a creation time that reads slightly later than the modification
  // time.
  EXPECT_LE(attrs->creationDate.sinceEpoch, attrs->modificationDate.sinceEpoch + 1);
  ASSERT_TRUE(FileManager::move(a, b));
  EXPECT_EQ(FileManager::attributes(b)->fileNumber, st.st_ino);
  ASSERT_TRUE(FileManager::copy(b, a));
  // The old inode still belongs to b, so a real copy must get a new one. A copy made as a hard
  // link would fail here.
  EXPECT_NE(FileManager::attributes(a)->fileNumber, st.st_ino);
  std::string error;
  EXPECT_FALSE(FileManager::attributes(Paths::join(platform.root(), "missing"), &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST(FileManager, ReadStopsAtTheCap) {
  zztest::PlatformFixture platform;
  std::string path = Paths::join(platform.root(), "ten");
  ASSERT_TRUE(FileManager::writeAtomically(path, "0123456789"));
  // The file holds ten bytes. A cap of 4 gives "0123" and reports truncation, while a cap of 10
  // equals the length and does not. A cap of 0 still gives a present, empty string, not a failed
  // read.
  struct Case {
    std::size_t cap;
    const char *expected;
    bool truncated;
  } cases[] = {{0, "", true}, {4, "0123", true}, {10, "0123456789", false}, {100, "0123456789", false}};
  for (const Case &c : cases) {
    // Starts as the opposite of the expected answer, so a read that leaves the flag untouched
    // fails in every case.
    bool truncated = !c.truncated;
    std::optional<std::string> data = FileManager::read(path, c.cap, nullptr, &truncated);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, c.expected) << c.cap;
    EXPECT_EQ(truncated, c.truncated) << c.cap;
  }
  std::string error;
  // A folder can be opened but not read as a file, so this has to be a failure and not an empty
  // string.
  EXPECT_FALSE(FileManager::read(platform.root(), 10, &error));
  EXPECT_FALSE(FileManager::read(path + ".none", 10, &error));
  EXPECT_NE(error.find("ten.none"), std::string::npos);
}

TEST(FileManager, WriteIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
  zztest::PlatformFixture platform;
  std::string dir = Paths::join(platform.root(), "locked");
  ASSERT_TRUE(FileManager::createDirectory(dir, true));
  std::string path = Paths::join(dir, "documentConfig.plist");
  ASSERT_TRUE(FileManager::writeAtomically(path, "old"));
  // The user that writes below must be able to pass through the root folder to reach dir, hence
  // 0755. Mode 0555 on dir then forbids creating or renaming entries inside it.
  chmod(platform.root().c_str(), 0755);
  chmod(dir.c_str(), 0555);
  // Root writes into read-only folders: the write is made as nobody.
  bool asRoot = geteuid() == 0;
  // Only the effective id changes. The real id stays root, which is what lets seteuid(0) bring the
  // rights back.
  if (asRoot) {
    ASSERT_EQ(seteuid(65534), 0);
  }
  std::string error;
  // The result is only stored here; the checks wait until the user id and the folder's mode are
  // restored, so they run with normal rights.
  bool written = FileManager::writeAtomically(path, "new", &error);
  if (asRoot) {
    ASSERT_EQ(seteuid(0), 0);
  }
  chmod(dir.c_str(), 0755);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("documentConfig.plist"), std::string::npos) << error;
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(*FileManager::read(path, 100), "old");
  EXPECT_EQ(FileManager::contentsOfDirectory(dir)->size(), 1u); // no temporary left behind
}

TEST(FileManager, WriteOverAFolderFailsAndLeavesNoTemporary) {
  // The same failure as a read-only folder, reachable as root too: the
  // rename cannot replace a folder.
  zztest::PlatformFixture platform;
  std::string target = Paths::join(platform.root(), "target");
  // The inner folder lets the test see that the failed write left the contents of target alone.
  ASSERT_TRUE(FileManager::createDirectory(Paths::join(target, "inner"), true));
  std::string error;
  EXPECT_FALSE(FileManager::writeAtomically(target, "new", &error));
  EXPECT_NE(error.find("target"), std::string::npos);
  EXPECT_TRUE(FileManager::isDirectory(Paths::join(target, "inner")));
  // A temporary left beside the target would show up as a second name in this listing.
  EXPECT_EQ(*FileManager::contentsOfDirectory(platform.root()), (std::vector<std::string>{"target"}));
}

TEST(FileManager, FoldersAreMadeListedAndRemoved) {
  zztest::PlatformFixture platform;
  std::string deep = Paths::join(platform.root(), "docData/123/annotData");
  // With false, the missing parents docData and 123 make the call fail; with true, the whole chain
  // is made.
  EXPECT_FALSE(FileManager::createDirectory(deep, false));
  EXPECT_TRUE(FileManager::createDirectory(deep, true));
  EXPECT_TRUE(FileManager::createDirectory(deep, true)); // again: harmless
  EXPECT_TRUE(FileManager::writeAtomically(Paths::join(deep, "x"), "1"));
  EXPECT_EQ(*FileManager::contentsOfDirectory(Paths::join(platform.root(), "docData/123")),
            (std::vector<std::string>{"annotData"}));
  // Removal takes the folder with everything below it, here annotData and its file x. A second
  // removal finds nothing and reports false.
  EXPECT_TRUE(FileManager::remove(Paths::join(platform.root(), "docData")));
  EXPECT_FALSE(FileManager::exists(deep));
  EXPECT_FALSE(FileManager::remove(Paths::join(platform.root(), "docData")));
}

TEST(Paths, HeadlessFoldersLieUnderTheRootAndPathArithmetic) {
  zztest::PlatformFixture platform;
  EXPECT_EQ(Paths::caches(), platform.root() + "/caches");
  // Asking for the path is enough: the folder exists without a createDirectory call in this test.
  EXPECT_TRUE(FileManager::isDirectory(Paths::caches()));
  EXPECT_EQ(Paths::config(), platform.root() + "/config");
  EXPECT_EQ(Paths::documents(), platform.root() + "/Documents");
  // Only the last dot counts, so b.tar.gz has the extension gz and the stem b.tar, and the leading
  // dot of .profile starts no extension. A trailing slash is ignored for the last component and
  // the parent but stays in the stem. The root is its own last component and parent.
  struct Case {
    const char *path, *last, *parent, *ext, *stem;
  } cases[] = {{"/a/b.pdf", "b.pdf", "/a", "pdf", "/a/b"},
               {"b.tar.gz", "b.tar.gz", "", "gz", "b.tar"},
               {"/a/.profile", ".profile", "/a", "", "/a/.profile"},
               {"/a/dir/", "dir", "/a", "", "/a/dir/"},
               {"/x", "x", "/", "", "/x"},
               {"/", "/", "/", "", "/"}};
  for (const Case &c : cases) {
    EXPECT_EQ(Paths::lastComponent(c.path), c.last) << c.path;
    EXPECT_EQ(Paths::parent(c.path), c.parent) << c.path;
    EXPECT_EQ(Paths::extension(c.path), c.ext) << c.path;
    EXPECT_EQ(Paths::withoutExtension(c.path), c.stem) << c.path;
  }
  // The two slashes at the seam become one. An empty first part adds no slash, so the result stays
  // relative.
  EXPECT_EQ(Paths::join("/a/", "/b"), "/a/b");
  EXPECT_EQ(Paths::join("", "b"), "b");
}

TEST(UserDefaults, KeepsValuesInOneFileWrittenOnEveryChange) {
  zztest::PlatformFixture platform;
  UserDefaults &d = UserDefaults::standard();
  std::string key = text::sha256Hex("https://example.com/doc.pdf");
  EXPECT_EQ(d.string(key), "");
  EXPECT_TRUE(d.set(key, Value::string("/downloads/doc.pdf")));
  EXPECT_TRUE(d.set("lastPage", Value::int32(12)));
  EXPECT_EQ(d.path(), platform.root() + "/config/defaults.plist");
  // A second object sees only what is already on disk, so this shows that set() writes before it
  // returns, with no separate save.
  UserDefaults reread(d.path());
  EXPECT_EQ(reread.string(key), "/downloads/doc.pdf");
  EXPECT_EQ(reread.integer("lastPage"), 12);
  EXPECT_TRUE(d.remove("lastPage"));
  // A null object tells a removed key apart from a stored zero.
  EXPECT_TRUE(UserDefaults(d.path()).object("lastPage").isNull());
}

TEST(UserDefaults, UnreadableFileIsLoggedAndSetAside) {
  zztest::PlatformFixture platform;
  std::string path = Paths::join(Paths::config(), "defaults.plist");
  ASSERT_TRUE(FileManager::writeAtomically(path, "<plist><dict><key>a</key>"));
  // Built before d, so it catches the message whether the file is read on construction or on first
  // use.
  LogCapture log;
  UserDefaults d(path);
  EXPECT_TRUE(d.object("a").isNull());
  EXPECT_TRUE(log.contains("cannot read"));
  EXPECT_TRUE(d.set("b", Value::boolean(true)));
  // The damaged bytes are kept unchanged under a second name, so the write made by set() does not
  // destroy them.
  EXPECT_EQ(*FileManager::read(path + ".unreadable", 1000), "<plist><dict><key>a</key>");
  EXPECT_TRUE(UserDefaults(path).boolean("b"));
}

TEST(Bundle, LocalizedStringAnswersTheKeyOrItsTranslation) {
  Options o;
  o.resourceDir = ZZ_PLAT_TEST_DATA;
  o.localeDir = ZZ_PLAT_TEST_LOCALE;
  o.textDomain = "zztest";
  zztest::PlatformFixture platform(Options::Backing::Headless, o);
  setenv("LANGUAGE", "de", 1);
  // gettext ignores LANGUAGE while the message locale is plain "C", so a named locale has to be in
  // force before the lookups.
  ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
  Bundle &b = Bundle::main();
  // The literal is split because a hex escape takes every hex digit that follows: without the
  // break, the two letters f would be read as part of \xB6.
  EXPECT_EQ(b.localizedString("Open Recent"), "Zuletzt ge\xC3\xB6"
                                              "ffnet");
  EXPECT_EQ(b.localizedString("Not in the catalogue"), "Not in the catalogue");
  // gettext answers an empty key with the catalogue's header entry, so the empty string must not
  // be answered with that.
  EXPECT_EQ(b.localizedString(""), "");
  EXPECT_EQ(b.pathForResource("catalogue", "po"), std::string(ZZ_PLAT_TEST_DATA) + "/catalogue.po");
  EXPECT_EQ(b.pathForResource("absent", "po"), "");
}

// Keys written in the development language show their English texts in a
// session of any other language, themselves in one of the development
// language, and a catalogue's translation before either.
TEST(Bundle, DevelopmentLanguageKeysFollowTheSession) {
  Options o;
  o.resourceDir = ZZ_PLAT_TEST_DATA;
  o.localeDir = ZZ_PLAT_TEST_LOCALE;
  o.textDomain = "zztest";
  zztest::PlatformFixture platform(Options::Backing::Headless, o);
  ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
  const char *names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // An optional keeps an unset variable apart from one set to the empty string, so both can be
  // restored as they were.
  std::vector<std::optional<std::string>> saved;
  for (const char *n : names)
    saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  // "Open Recent" has a text here and a translation in the German catalogue, which shows which one
  // wins. The Korean key has no German translation and falls back to "Error".
  Bundle::setDevelopmentTexts("ko", {{"\xEC\x98\xA4\xEB\xA5\x98", "Error"}, {"Open Recent", "Recent"}});
  // The language is the part before the underscore, so sr_RS@latin gives sr, and the first entry
  // of a LANGUAGE list, so ko:en gives ko. POSIX and an empty environment give no language, and
  // then the English texts are used.
  struct Case {
    const char *variable, *value, *language;
    const char *error, *openRecent;
  } cases[] = {
      {"LANG", "ko_KR.UTF-8", "ko", "\xEC\x98\xA4\xEB\xA5\x98", "Open Recent"},
      {"LANG", "en_US.UTF-8", "en", "Error", "Recent"},
      {"LC_MESSAGES", "POSIX", "", "Error", "Recent"},
      {"LC_ALL", "sr_RS@latin", "sr", "Error", "Recent"},
      {"LANGUAGE", "ko:en", "ko", "\xEC\x98\xA4\xEB\xA5\x98", "Open Recent"},
      {"LANGUAGE", "de", "de", "Error",
       "Zuletzt ge\xC3\xB6"
       "ffnet"},
      {nullptr, nullptr, "", "Error", "Recent"},
  };
  for (const Case &c : cases) {
    // All four are cleared because a variable left from the shell or the previous case could take
    // precedence over the one under test.
    for (const char *n : names) unsetenv(n);
    if (c.variable) setenv(c.variable, c.value, 1);
    // gettext forgets the translations it found for the earlier variables.
    textdomain(textdomain(nullptr));
    const std::string what = c.variable ? std::string(c.variable) + "=" + c.value : "nothing set";
    EXPECT_EQ(Bundle::sessionLanguage(), c.language) << what;
    EXPECT_EQ(Bundle::main().localizedString("\xEC\x98\xA4\xEB\xA5\x98"), c.error) << what;
    EXPECT_EQ(Bundle::main().localizedString("Open Recent"), c.openRecent) << what;
  }
  // The texts are set through a static call and would outlast this test's fixture, so they are
  // cleared for the tests that follow.
  Bundle::setDevelopmentTexts("", {});
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    else unsetenv(names[i]);
  }
}

} // namespace
