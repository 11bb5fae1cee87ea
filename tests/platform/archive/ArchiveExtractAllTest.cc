/*
 * Checks what extractAll leaves on disk and what it reports, over archives built in memory and
 * unpacked into temporary folders. The cases cover a repeated unpacking, entries refused before
 * anything is written, a symbolic link already in the target folder, and the byte limit, whether
 * the caller gives it or it follows from the archive's size. Folder listings are compared whole,
 * so a stray temporary fails a case just as a missing file does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "ArchiveWriter.h"
#include "TempDir.h"
#include "platform/archive/Archive.h"

using namespace plat;
using zztest::ArchiveFormat;
using zztest::ArchiveItem;

namespace {

namespace fs = std::filesystem;
using ItemKind = ArchiveItem::Kind;

// A file that cannot be opened reads as "", so a missing file shows up as a failed comparison with
// the expected text.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every path below dir, relative and sorted.
std::vector<std::string> tree(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields the end iterator instead of
  // throwing. An empty result therefore means an empty folder or none at all.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(fs::relative(it->path(), dir).string());
  // Directory iteration has no fixed order; sorting lets the tests compare with literal lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Gives null when the archive cannot be opened, so callers assert on the result before using it.
std::shared_ptr<Archive> tarOf(const std::vector<ArchiveItem> &items) {
  return Archive::openData(zztest::writeArchive(ArchiveFormat::Tar, items));
}

TEST(ArchiveExtractAll, WritesFilesAndFoldersAndKeepsFilesThatExist) {
  std::shared_ptr<Archive> archive =
      Archive::openData(zztest::writeArchive(ArchiveFormat::Zip, {{"index.html", "<p>start</p>", ItemKind::File, {}},
                                                                  {"img", "", ItemKind::Directory, {}},
                                                                  {"img/a.png", "png bytes", ItemKind::File, {}},
                                                                  {"css/deep/site.css", "p {}", ItemKind::File, {}}}));
  ASSERT_TRUE(archive);
  zztest::TempDir temp;
  // file() only forms the path, so extractAll has to create both "doc" and "unpacked".
  std::string out = temp.file("doc/unpacked");
  std::string error;
  ASSERT_TRUE(archive->extractAll(out, std::nullopt, &error)) << error;
  // "css" and "css/deep" have no entries of their own: they must come from the path of site.css.
  // "img" has one.
  EXPECT_EQ(tree(out),
            (std::vector<std::string>{"css", "css/deep", "css/deep/site.css", "img", "img/a.png", "index.html"}));
  EXPECT_EQ(readFile(out + "/img/a.png"), "png bytes");
  // A second unpacking into the same folder leaves what is there.
  temp.write("doc/unpacked/index.html", "changed");
  ASSERT_TRUE(archive->extractAll(out, std::nullopt, &error)) << error;
  EXPECT_EQ(readFile(out + "/index.html"), "changed");
  // Three files and three folders, as before: the kept file has gained no second copy under
  // another name.
  EXPECT_EQ(tree(out).size(), 6u);
}

TEST(ArchiveExtractAll, RefusesNamesAndLinksThatReachOutsideAndWritesNothing) {
  struct Case {
    const char *what;
    std::vector<ArchiveItem> items;
    const char *refused; // the entry named in the message
  };
  // Where "ok.txt" comes first, unpacking entry by entry would already have written it when the
  // bad entry turns up, so the whole list has to be checked before the first write.
  // "a/b/../../../evil.txt" goes two folders down and three up, ending one above the target. The
  // hard link is refused even though it points at an entry of the same archive.
  const Case cases[] = {
      {"absolute name",
       {{"ok.txt", "1", ItemKind::File, {}}, {"/tmp/evil.txt", "2", ItemKind::File, {}}},
       "/tmp/evil.txt"},
      {"climbing name", {{"ok.txt", "1", ItemKind::File, {}}, {"../evil.txt", "2", ItemKind::File, {}}}, "../evil.txt"},
      {"climbing inside", {{"a/b/../../../evil.txt", "2", ItemKind::File, {}}}, "a/b/../../../evil.txt"},
      {"symbolic link", {{"ok.txt", "1", ItemKind::File, {}}, {"link", "", ItemKind::SymbolicLink, "/etc"}}, "link"},
      {"hard link", {{"ok.txt", "1", ItemKind::File, {}}, {"hard", "", ItemKind::HardLink, "ok.txt"}}, "hard"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<Archive> archive = tarOf(c.items);
    ASSERT_TRUE(archive);
    zztest::TempDir temp;
    // The target lies two levels down so that "../evil.txt" would land in "inner", still below
    // temp.path(), where the listing at the end of the loop would show it.
    std::string out = temp.file("inner/out");
    std::string error;
    EXPECT_FALSE(archive->extractAll(out, std::nullopt, &error));
    EXPECT_NE(error.find(std::string("entry \"") + c.refused + "\""), std::string::npos) << error;
    EXPECT_NE(error.find("nothing was unpacked"), std::string::npos) << error;
    EXPECT_EQ(tree(temp.path()), std::vector<std::string>{});
  }
}

TEST(ArchiveExtractAll, DoesNotFollowALinkThatAlreadyLiesInTheFolder) {
  zztest::TempDir temp;
  std::string out = temp.file("out");
  std::string outside = temp.file("outside");
  fs::create_directories(out);
  fs::create_directories(outside);
  // If the link were followed, "docs/page.html" would be written as "outside/page.html"; the last
  // check looks for exactly that.
  ASSERT_EQ(symlink(outside.c_str(), (out + "/docs").c_str()), 0);
  std::shared_ptr<Archive> archive = tarOf({{"docs/page.html", "x", ItemKind::File, {}}});
  ASSERT_TRUE(archive);
  std::string error;
  EXPECT_FALSE(archive->extractAll(out, std::nullopt, &error));
  // rfind from position 0 tests for a prefix, leaving the rest of the message open.
  EXPECT_EQ(error.rfind("cannot enter the folder \"docs\"", 0), 0u) << error;
  EXPECT_EQ(tree(outside), std::vector<std::string>{});
}

TEST(ArchiveExtractAll, StopsWhenTheFilesPassTheLimit) {
  std::shared_ptr<Archive> archive = tarOf(
      {{"a.bin", std::string(600, 'a'), ItemKind::File, {}}, {"b.bin", std::string(600, 'b'), ItemKind::File, {}}});
  ASSERT_TRUE(archive);
  zztest::TempDir temp;
  std::string error;
  // Each file alone fits in 1000 bytes, but 600 + 600 = 1200 does not: the limit counts the sum
  // over all files.
  EXPECT_FALSE(archive->extractAll(temp.path(), 1000, &error));
  EXPECT_EQ(error, "the archive's files pass 1000 bytes; stopped at \"b.bin\"");
  // The whole first file stays; nothing of the second, not even its temporary.
  EXPECT_EQ(tree(temp.path()), std::vector<std::string>{"a.bin"});
}

TEST(ArchiveExtractAll, WithoutACapABombStopsInProportionToTheArchive) {
  // 65 MiB of zeros deflate to some 65 KB: 200 times that is less than the
  // floor of 64 MiB, so the floor stops it, a little past which nothing is kept.
  std::string zip =
      zztest::writeArchive(ArchiveFormat::Zip, {{"note.txt", "small", ItemKind::File, {}},
                                                {"zeros.bin", std::string(65 << 20, '\0'), ItemKind::File, {}}});
  // Guards the premise of the test: 200 times 204800 bytes is 40960000, below the floor of
  // 67108864. A larger ZIP could lift the limit above the floor.
  ASSERT_LT(zip.size(), 200u << 10);
  std::shared_ptr<Archive> archive = Archive::openData(zip);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->defaultExtractAllLimit(), Archive::kExtractAllFloor);
  zztest::TempDir temp;
  std::string error;
  EXPECT_FALSE(archive->extractAll(temp.path(), std::nullopt, &error));
  EXPECT_EQ(error, "the archive's files pass 67108864 bytes; stopped at \"zeros.bin\"");
  EXPECT_EQ(tree(temp.path()), std::vector<std::string>{"note.txt"});
  // A caller's own cap still rules.
  zztest::TempDir again;
  // 66 MiB is above the default limit and leaves room for the 65 MiB of zeros plus the five bytes
  // of the note.
  ASSERT_TRUE(archive->extractAll(again.path(), std::uint64_t(66) << 20, &error)) << error;
  EXPECT_EQ(fs::file_size(again.file("zeros.bin")), std::uintmax_t(65) << 20);

  // Above the floor the limit is 200 times the archive's size.
  std::string stored =
      zztest::writeArchive(ArchiveFormat::Tar, {{"a.bin", std::string(1 << 20, 'x'), ItemKind::File, {}}});
  // Tar does not compress, so the archive is larger than its 1 MiB file and 200 times its size is
  // well past the 64 MiB floor.
  std::shared_ptr<Archive> big = Archive::openData(stored);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->defaultExtractAllLimit(), 200 * std::uint64_t(stored.size()));
  zztest::TempDir other;
  std::string path = other.write("stored.tar", stored);
  // Opened from disk, the archive must take its size from the file and reach the same limit as
  // from memory.
  std::shared_ptr<Archive> onDisk = Archive::openFile(path, false);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->defaultExtractAllLimit(), 200 * std::uint64_t(stored.size()));
}

} // namespace
