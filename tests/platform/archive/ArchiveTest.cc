#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveWriter.h"
#include "RarBuilder.h"
#include "TempDir.h"
#include "platform/archive/Archive.h"

using namespace plat;
using zztest::ArchiveFormat;
using zztest::ArchiveItem;

namespace {

using Kind = ArchiveEntry::Kind;

// Bytes that differ at every position and between entries.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char &c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

enum class Maker { Zip, ZipStored, SevenZip, Tar, Rar4, Rar5 };

const char *makerName(Maker m) {
  switch (m) {
  case Maker::Zip: return "Zip";
  case Maker::ZipStored: return "ZipStored";
  case Maker::SevenZip: return "SevenZip";
  case Maker::Tar: return "Tar";
  case Maker::Rar4: return "Rar4";
  case Maker::Rar5: return "Rar5";
  }
  return "?";
}

struct Item {
  std::string name;
  std::string data;
  bool directory = false;
};

std::string make(Maker m, const std::vector<Item> &items) {
  if (m == Maker::Rar4 || m == Maker::Rar5) {
    std::vector<zztest::RarEntry> entries;
    for (const Item &i : items) {
      zztest::RarEntry e;
      e.name = i.name;
      e.data = i.data;
      e.directory = i.directory;
      entries.push_back(e);
    }
    return m == Maker::Rar4 ? zztest::buildRar4(entries) : zztest::buildRar5(entries);
  }
  std::vector<ArchiveItem> written;
  for (const Item &i : items)
    written.push_back({i.name, i.data, i.directory ? ArchiveItem::Kind::Directory : ArchiveItem::Kind::File, {}});
  ArchiveFormat f = m == Maker::Zip         ? ArchiveFormat::Zip
                    : m == Maker::ZipStored ? ArchiveFormat::ZipStored
                    : m == Maker::SevenZip  ? ArchiveFormat::SevenZip
                                            : ArchiveFormat::Tar;
  return zztest::writeArchive(f, written);
}

const std::vector<Maker> kAllMakers = {Maker::Zip, Maker::ZipStored, Maker::SevenZip,
                                       Maker::Tar, Maker::Rar4,      Maker::Rar5};

class EveryFormat : public ::testing::TestWithParam<Maker> {};

TEST_P(EveryFormat, ListsEntriesInArchiveOrderAndExtractsTheirBytes) {
  // Not in name order, with a name beyond ASCII, an empty file and a
  // folder. The 7z writer puts entries without bytes last, so they come last
  // here too, and archive order is this order in every format.
  std::vector<Item> items = {{"zeta.png", pattern(70000, 1)},
                             {"pics/alpha.jpg", pattern(1234, 2)},
                             {"\xED\x95\x9C\xEA\xB8\x80/\xC3\xA9t\xC3\xA9.txt", "summer"},
                             {"empty.txt", ""},
                             {"pics", "", true}};
  std::string bytes = make(GetParam(), items);
  ASSERT_FALSE(bytes.empty());
  std::string error;
  std::shared_ptr<Archive> archive = Archive::openData(bytes, &error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->listingError(), "");
  ASSERT_EQ(archive->count(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ArchiveEntry &e = archive->entries()[i];
    SCOPED_TRACE(items[i].name);
    // Folders may carry the "/" their format marks them with.
    std::string name = e.name;
    if (items[i].directory && !name.empty() && name.back() == '/') name.pop_back();
    EXPECT_EQ(name, items[i].name);
    EXPECT_EQ(e.kind, items[i].directory ? Kind::Directory : Kind::File);
    EXPECT_FALSE(e.encrypted);
    if (items[i].directory) {
      EXPECT_FALSE(archive->extract(i, 1 << 20, &error));
      EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(e.size, static_cast<std::int64_t>(items[i].data.size()));
    std::optional<std::string> data = archive->extract(i, 1 << 20, &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(*data == items[i].data, true);
  }
  EXPECT_FALSE(archive->extract(items.size(), 1 << 20, &error));
  EXPECT_EQ(error, "no entry 5 (the archive has 5)");
}

TEST_P(EveryFormat, ExtractStopsAtTheCap) {
  std::string data = pattern(5000, 3);
  std::shared_ptr<Archive> archive = Archive::openData(make(GetParam(), {{"a.bin", data}}));
  ASSERT_TRUE(archive);
  std::string error;
  EXPECT_FALSE(archive->extract(0, 4999, &error));
  EXPECT_EQ(error, "entry \"a.bin\" holds more than 4999 bytes");
  std::optional<std::string> whole = archive->extract(0, 5000, &error);
  ASSERT_TRUE(whole) << error;
  EXPECT_EQ(whole->size(), 5000u);
}

TEST_P(EveryFormat, FourThreadsExtractDifferentEntriesOfOneArchiveAtOnce) {
  std::vector<Item> items;
  for (unsigned k = 0; k < 4; ++k) items.push_back({"part" + std::to_string(k), pattern(300000 + k * 1000, 10 + k)});
  zztest::TempDir dir;
  std::string path = dir.write("four.arc", make(GetParam(), items));
  std::shared_ptr<Archive> archive = Archive::openFile(path, false);
  ASSERT_TRUE(archive);
  int wrong[4] = {0, 0, 0, 0};
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      for (int round = 0; round < 5; ++round) {
        std::optional<std::string> got = archive->extract(k, 1 << 20);
        if (!got || *got != items[k].data) ++wrong[k];
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong[0] + wrong[1] + wrong[2] + wrong[3], 0);
}

INSTANTIATE_TEST_SUITE_P(Archive, EveryFormat, ::testing::ValuesIn(kAllMakers),
                         [](const auto &info) { return std::string(makerName(info.param)); });

// The entries of a solid 7z block lie one after the other in one stream;
// reaching one past an entry of 64 KiB (libarchive's skip loses its place
// after any multiple of it) must not fail.
TEST(ArchiveSevenZip, EntriesPastOneOf64KiBInOneSolidBlock) {
  std::vector<Item> items = {{"first", pattern(1 << 16, 1)}, {"second", pattern(1000, 2)}, {"third", pattern(2000, 3)}};
  std::shared_ptr<Archive> archive = Archive::openData(make(Maker::SevenZip, items));
  ASSERT_TRUE(archive);
  for (std::size_t i : {2, 1}) {
    std::string error;
    std::optional<std::string> got = archive->extract(i, 1 << 20, &error);
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(*got == items[i].data, true);
  }
  // Unpacking, with that file already there, passes over it too.
  zztest::TempDir dir;
  dir.write("first", "kept");
  std::string error;
  EXPECT_TRUE(archive->extractAll(dir.path(), std::nullopt, &error)) << error;
}

TEST(ArchiveOpen, FileAndBytesGiveTheSameListing) {
  std::string bytes = make(Maker::Zip, {{"b.txt", "bee"}, {"a.txt", "ay"}});
  zztest::TempDir dir;
  std::shared_ptr<Archive> fromFile = Archive::openFile(dir.write("x.cbz", bytes), false);
  std::shared_ptr<Archive> fromData = Archive::openData(bytes);
  ASSERT_TRUE(fromFile && fromData);
  ASSERT_EQ(fromFile->count(), 2u);
  ASSERT_EQ(fromData->count(), 2u);
  EXPECT_EQ(fromFile->entries()[0].name, "b.txt");
  EXPECT_EQ(fromData->entries()[1].name, "a.txt");
  EXPECT_EQ(fromFile->extract(1, 100).value_or("-"), "ay");
}

TEST(ArchiveOpen, MissingFileIsEmptyOrAnErrorAsAsked) {
  zztest::TempDir dir;
  std::string missing = dir.file("none.zip");
  std::string error;
  std::shared_ptr<Archive> empty = Archive::openFile(missing, true, &error);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count(), 0u);
  EXPECT_FALSE(empty->extract(0, 10, &error));
  EXPECT_EQ(error, "no entry 0 (the archive has 0)");
  std::string extracted = dir.file("out");
  EXPECT_TRUE(empty->extractAll(extracted, std::nullopt, &error)) << error;

  EXPECT_FALSE(Archive::openFile(missing, false, &error));
  EXPECT_EQ(error, "cannot open the archive \"" + missing + "\": No such file or directory");
  // Only a missing file counts as empty: a folder is an error either way.
  EXPECT_FALSE(Archive::openFile(dir.path(), true, &error));
  EXPECT_EQ(error, "\"" + dir.path() + "\" is not a file");
}

// A ZIP entry whose header claims more than it holds, or holds more than the
// caller allows: reading is bounded by the cap, never by the stated size.
TEST(ArchiveBadInput, AnEntryThatInflatesPastItsCapStops) {
  std::string zeros(8 << 20, '\0');
  std::string bytes = make(Maker::Zip, {{"bomb.bin", zeros}});
  EXPECT_LT(bytes.size(), 64u * 1024);
  // Make the local header and the central directory claim 1 GiB.
  std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  ASSERT_NE(central, std::string::npos);
  const std::uint32_t gib = 1u << 30;
  for (int k = 0; k < 4; ++k) {
    bytes[22 + k] = static_cast<char>(gib >> (8 * k));
    bytes[central + 24 + k] = static_cast<char>(gib >> (8 * k));
  }
  std::shared_ptr<Archive> archive = Archive::openData(bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->count(), 1u);
  EXPECT_EQ(archive->entries()[0].size, static_cast<std::int64_t>(gib));
  std::string error;
  EXPECT_FALSE(archive->extract(0, 1 << 20, &error));
  EXPECT_EQ(error, "entry \"bomb.bin\" holds more than 1048576 bytes");
}

TEST(ArchiveBadInput, TruncatedArchivesListWhatTheyCan) {
  struct Case {
    Maker maker;
    std::size_t minListed; // entries whose headers lie before the cut
  };
  const Case cases[] = {{Maker::ZipStored, 2}, {Maker::Tar, 2}, {Maker::Rar4, 2}, {Maker::Rar5, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(makerName(c.maker));
    std::vector<Item> items = {{"one", pattern(3000, 1)}, {"two", pattern(3000, 2)}, {"three", pattern(3000, 3)}};
    std::string bytes = make(c.maker, items);
    // Cut inside the third entry's bytes.
    std::size_t third = bytes.find(items[2].data.substr(0, 64));
    ASSERT_NE(third, std::string::npos);
    bytes.resize(third + 100);
    std::string error;
    std::shared_ptr<Archive> archive = Archive::openData(bytes, &error);
    ASSERT_TRUE(archive) << error;
    EXPECT_GE(archive->count(), c.minListed);
    EXPECT_EQ(archive->extract(0, 1 << 20).value_or(""), items[0].data);
    if (archive->count() == 3) {
      EXPECT_FALSE(archive->extract(2, 1 << 20, &error));
      EXPECT_NE(error, "");
    }
  }
  // A 7z archive keeps its directory at the end: cut short, nothing lists.
  std::string sevenZip = make(Maker::SevenZip, {{"one", pattern(3000, 1)}});
  sevenZip.resize(sevenZip.size() / 2);
  std::string error;
  EXPECT_FALSE(Archive::openData(sevenZip, &error));
  EXPECT_NE(error, "");
}

TEST(ArchiveBadInput, EncryptedEntriesFailWithAMessage) {
  std::string zip = zztest::writeArchive(ArchiveFormat::Zip,
                                         {{"secret.txt", "hidden words", ArchiveItem::Kind::File, {}}}, "password");
  ASSERT_FALSE(zip.empty());
  zztest::RarEntry rar;
  rar.name = "secret.txt";
  rar.data = "hidden words";
  rar.encrypted = true;
  const std::pair<const char *, std::string> cases[] = {
      {"zip", zip}, {"rar4", zztest::buildRar4({rar})}, {"rar5", zztest::buildRar5({rar})}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    std::string error;
    std::shared_ptr<Archive> archive = Archive::openData(c.second, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_EQ(archive->count(), 1u);
    EXPECT_TRUE(archive->entries()[0].encrypted);
    EXPECT_FALSE(archive->extract(0, 1 << 20, &error));
    EXPECT_EQ(error, "entry \"secret.txt\" is encrypted");
    zztest::TempDir dir;
    EXPECT_FALSE(archive->extractAll(dir.path(), std::nullopt, &error));
    EXPECT_EQ(error, "entry \"secret.txt\" is encrypted; nothing was unpacked");
  }
}

TEST(ArchiveBadInput, NamesInLegacyCodePagesListAsLatin1) {
  // "한글.txt" in the Korean code page, stored without the Unicode flag:
  // C7 D1 B1 DB. C7 starts no sequence (D1 cannot follow it), D1 B1 happens
  // to be UTF-8 (U+0471), DB is followed by no continuation byte.
  zztest::RarEntry e;
  e.name = "\xC7\xD1\xB1\xDB.txt";
  e.data = "text";
  e.legacyName = true;
  std::shared_ptr<Archive> archive = Archive::openData(zztest::buildRar4({e}));
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->count(), 1u);
  EXPECT_EQ(archive->entries()[0].name, "\xC3\x87\xD1\xB1\xC3\x9B.txt");
  EXPECT_EQ(archive->extract(0, 100).value_or(""), "text");
}

// libarchive lists such an entry with a size of 0 and empty bytes; the
// header walk refuses it, and lists the entries before it.
TEST(ArchiveBadInput, RarHeadersWithAHugeSizeAreRefused) {
  for (bool five : {false, true}) {
    SCOPED_TRACE(five ? "rar5" : "rar4");
    const std::uint64_t huge = five ? (1ull << 62) : (1ull << 40);
    zztest::RarEntry good;
    good.name = "good.txt";
    good.data = "fine";
    zztest::RarEntry big;
    big.name = "big.bin";
    big.data = "small";
    big.statedSize = huge;
    auto build = five ? zztest::buildRar5 : zztest::buildRar4;
    const std::string message =
        "the header of entry 0 states " + std::to_string(huge) + " bytes, more than the archive holds";
    std::string error;
    EXPECT_FALSE(Archive::openData(build({big}), &error));
    EXPECT_EQ(error, message);
    std::shared_ptr<Archive> archive = Archive::openData(build({good, big}), &error);
    ASSERT_TRUE(archive) << error;
    EXPECT_EQ(archive->count(), 1u);
    EXPECT_EQ(archive->listingError(),
              "the header of entry 1 states " + std::to_string(huge) + " bytes, more than the archive holds");
    EXPECT_EQ(archive->extract(0, 100).value_or(""), "fine");
  }
}

TEST(ArchiveBadInput, BytesThatAreNoArchiveAreRefused) {
  const std::pair<std::string, const char *> cases[] = {
      {"", "not an archive of a kind that can be read"},
      {"hello, world", "not an archive of a kind that can be read"},
      {std::string(4096, '\xFF'), "not an archive of a kind that can be read"},
      // A ZIP signature and then nothing: known, but damaged before its first entry.
      {"PK\x03\x04 but nothing more", "the archive is damaged after 0 entries"}};
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(Archive::openData(c.first, &error));
    EXPECT_EQ(error.rfind(c.second, 0), 0u) << error;
  }
}

} // namespace
