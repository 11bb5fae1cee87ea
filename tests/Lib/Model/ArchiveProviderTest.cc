// The archive providers: the provider an extension takes, every kind read
// from a path and from bytes (RAR included), entries by index in archive
// order, entries that outlive their provider, and bad archives read as
// fewer or no entries.
#include <gtest/gtest.h>

#include "ImageDocTestUtil.h"
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"

namespace {

using zztest::ArchiveFormat;
using zztest::PictureDocTest;

using ArchiveProviderTest = PictureDocTest;

TEST_F(ArchiveProviderTest, ExtensionsChooseTheProvider) {
  struct Case {
    const char *path;
    int kind;
  } cases[] = {
      {"book.CBZ", LMCompressDataProviderFactory::kindZIP},
      {"a.zip", LMCompressDataProviderFactory::kindZIP},
      {"book.cbr", LMCompressDataProviderFactory::kindRAR},
      {"a.RAR", LMCompressDataProviderFactory::kindRAR},
      {"a.7z", LMCompressDataProviderFactory::kind7Z},
      {"a.cb7", LMCompressDataProviderFactory::kind7Z},
      {"a.7zip", LMCompressDataProviderFactory::kind7Z},
      {"a.tar", LMCompressDataProviderFactory::kind7Z},
      {"a.cbt", LMCompressDataProviderFactory::kind7Z},
      {"a.lzh", LMCompressDataProviderFactory::kind7Z},
      {"a.LHA", LMCompressDataProviderFactory::kind7Z},
      {"a.pdf", LMCompressDataProviderFactory::kindNone},
      {"noextension", LMCompressDataProviderFactory::kindNone},
      {"dir.zip/file", LMCompressDataProviderFactory::kindNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LMCompressDataProviderFactory::kindOfExtension(plat::Paths::extension(c.path)), c.kind);
    std::shared_ptr<LMCompressDataProvider> p = LMCompressDataProviderFactory::providerWithFilePath(temp.path(c.path));
    EXPECT_EQ(p != nullptr, c.kind != LMCompressDataProviderFactory::kindNone);
    if (c.kind == LMCompressDataProviderFactory::kindZIP)
      EXPECT_NE(dynamic_cast<LMZIPDataProvider *>(p.get()), nullptr);
    if (c.kind == LMCompressDataProviderFactory::kindRAR)
      EXPECT_NE(dynamic_cast<LMRARDataProvider *>(p.get()), nullptr);
    if (c.kind == LMCompressDataProviderFactory::kind7Z) EXPECT_NE(dynamic_cast<LM7ZDataProvider *>(p.get()), nullptr);
  }
}

// Every kind, each named by one of its extensions, read by path and from
// bytes: the same names in archive order and the same bytes. Tar, cbt and
// LHA-named files used to go to a reader that could not read them, and RAR
// bytes in memory were ignored.
TEST_F(ArchiveProviderTest, EveryKindReadsByPathAndFromBytes) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"b/2.png", zztest::solidPng(3, 2)}, {"a.txt", "hello"}, {"1.png", zztest::solidPng(1, 1)}};
  std::vector<zztest::RarEntry> rar;
  for (const auto &[n, d] : files) rar.push_back(zztest::rarItem(n, d));
  struct Case {
    const char *extension;
    std::string bytes;
  } cases[] = {
      {"cbz", zztest::zipOf(files)},
      {"zip", zztest::zipOf(files, ArchiveFormat::ZipStored)},
      {"cb7", zztest::zipOf(files, ArchiveFormat::SevenZip)},
      {"tar", zztest::zipOf(files, ArchiveFormat::Tar)},
      {"cbt", zztest::zipOf(files, ArchiveFormat::Tar)},
      {"LHA", zztest::zipOf(files, ArchiveFormat::Tar)}, // a tar by another name: the reader looks at the bytes
      {"cbr", zztest::buildRar4(rar)},
      {"rar", zztest::buildRar5(rar)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extension);
    ASSERT_FALSE(c.bytes.empty());
    const std::string file = temp.write(std::string("book.") + c.extension, c.bytes);
    for (bool fromBytes : {false, true}) {
      SCOPED_TRACE(fromBytes ? "bytes" : "path");
      std::shared_ptr<LMCompressDataProvider> p =
          fromBytes ? LMCompressDataProviderFactory::providerWithFileDataFileExtension(c.bytes, c.extension)
                    : LMCompressDataProviderFactory::providerWithFilePath(file);
      ASSERT_TRUE(p);
      ASSERT_EQ(p->entryCount(), 3u);
      for (std::size_t i = 0; i < files.size(); ++i) {
        std::shared_ptr<LMCompressDataEntry> e = p->entryAtIndex(i);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->name(), files[i].first);
        EXPECT_EQ(e->data().value_or("<none>"), files[i].second);
      }
      EXPECT_EQ(p->entryAtIndex(3), nullptr);
      EXPECT_EQ(p->entryAtIndex(~0ull), nullptr);
    }
  }
}

TEST_F(ArchiveProviderTest, MissingOrUnreadableArchivesHaveNoEntries) {
  plat::LogCapture log;
  std::shared_ptr<LMCompressDataProvider> missing =
      LMCompressDataProviderFactory::providerWithFilePath(temp.path("absent.zip"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->entryCount(), 0u);
  EXPECT_EQ(missing->entryAtIndex(0), nullptr);
  EXPECT_TRUE(log.entries().empty()) << "a missing ZIP is an empty archive, not an error";

  std::shared_ptr<LMCompressDataProvider> text =
      LMCompressDataProviderFactory::providerWithFileDataFileExtension("not an archive at all", "rar");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->entryCount(), 0u);
  EXPECT_FALSE(text->hasArchive());
  EXPECT_TRUE(log.contains("archive bytes not read"));
}

// An entry keeps its archive: it reads its name and bytes after its
// provider and the list it came from are gone.
TEST_F(ArchiveProviderTest, AnEntryOutlivesItsProvider) {
  for (const std::string &bytes :
       {zztest::buildRar4({zztest::rarItem("x.png", "XBYTES"), zztest::rarItem("y.png", "YBYTES")}),
        zztest::zipOf({{"x.png", "XBYTES"}, {"y.png", "YBYTES"}})}) {
    std::shared_ptr<LMCompressDataEntry> kept;
    {
      auto p = LMCompressDataProviderFactory::providerWithFileDataFileExtension(bytes, bytes[0] == 'R' ? "rar" : "zip");
      ASSERT_TRUE(p);
      kept = p->entryAtIndex(1);
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name(), "y.png");
    EXPECT_EQ(kept->data().value_or(""), "YBYTES");
  }
}

// Damage: a cut archive lists what came before the cut; an encrypted entry,
// one whose stated size is a lie of gigabytes and a folder give no bytes.
TEST_F(ArchiveProviderTest, DamagedEntriesGiveNoBytes) {
  plat::LogCapture log;
  const std::string zip =
      zztest::zipOf({{"1.png", std::string(4000, 'a')}, {"2.png", std::string(4000, 'b')}}, ArchiveFormat::ZipStored);
  auto cut = LMCompressDataProviderFactory::providerWithFileDataFileExtension(zip.substr(0, 4100), "zip");
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->entryCount(), 2u);

  // Each damage in an archive of its own: one may end the listing.
  struct Case {
    const char *name;
    std::string bytes;
    bool plainFile;
  } cases[] = {
      {"encrypted", zztest::buildRar4({zztest::rarItem("secret.png", "abc", true)}), false},
      {"a folder", zztest::buildRar5({zztest::rarItem("folder", "", false, std::nullopt, true)}), false},
      {"a size smaller than the truth", zztest::buildRar4({zztest::rarItem("a.png", std::string(64, 'x'), false, 8)}),
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto p = LMCompressDataProviderFactory::providerWithFileDataFileExtension(c.bytes, "cbr");
    ASSERT_TRUE(p);
    std::shared_ptr<LMCompressDataEntry> e = p->entryAtIndex(0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->isPlainFile(), c.plainFile);
    // What comes is never more than the archive holds.
    EXPECT_LE(e->data().value_or("").size(), 64u);
    if (!c.plainFile) {
      EXPECT_FALSE(e->data().has_value());
      EXPECT_TRUE(log.contains("not read"));
      // Failed once, not read again: the archive does not change.
      log.clear();
      EXPECT_FALSE(e->data().has_value());
      EXPECT_TRUE(log.entries().empty());
    }
  }
}

} // namespace
