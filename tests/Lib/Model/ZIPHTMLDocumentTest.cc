// ZIP archives of web content unpacked under the Caches folder: the start
// page, folders made for files that have none, files reused or rewritten
// by a later open, and archives whose names would leave the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "Lib/Model/Document/LMZIPHTMLDocument.h"
#include "PlatformFixture.h"
#include "TempDir.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"

namespace {

using zztest::ArchiveItem;

// The name goes into the archive as given, so a test can pass nested or climbing names, and no
// separate entry is made for the folders in them.
ArchiveItem zipHtmlFile(std::string name, std::string data) {
  ArchiveItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  return item;
}

ArchiveItem zipHtmlLink(std::string name, std::string target) {
  ArchiveItem item;
  item.name = std::move(name);
  item.kind = ArchiveItem::Kind::SymbolicLink;
  item.target = std::move(target);
  return item;
}

// Reads in binary mode so sizes and bytes compare exactly. A file that cannot be opened gives an
// empty string, so a comparison with expected text fails instead of throwing.
std::string zipHtmlRead(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Archives are written to the temp folder, while documents unpack below the Caches folder, so the
// tests compare against tempRoot() and not against temp. The platform member is declared first and
// is therefore set up before the temp folder and torn down after it.
class ZIPHTMLDocumentTest : public ::testing::Test {
protected:
  std::string writeZip(const std::string &name, const std::vector<ArchiveItem> &items) {
    const std::string bytes = zztest::writeArchive(zztest::ArchiveFormat::Zip, items);
    EXPECT_FALSE(bytes.empty());
    return temp.write(name, bytes);
  }
  // Does not check that the open worked: the bad archive test needs the closed document back as
  // well, so each caller tests isOpened() itself.
  std::shared_ptr<LMZIPHTMLDocument> openPath(const std::string &path) {
    auto doc = std::make_shared<LMZIPHTMLDocument>();
    doc->setPath(path);
    doc->open();
    return doc;
  }
  std::string tempRoot() const { return plat::Paths::join(plat::Paths::caches(), "LMZPDF_TEMP"); }

  zztest::PlatformFixture platform;
  zztest::TempDir temp;
};

TEST_F(ZIPHTMLDocumentTest, TheFirstTopLevelIndexIsTheStartPage) {
  // The order of the entries matters. sub/index.html comes first but is not at the top level, and
  // INDEX.HTML comes before index.html, so the expected start page shows that case is ignored and
  // that archive order decides between the two.
  const std::string zip =
      writeZip("site.zip", {zipHtmlFile("sub/index.html", "<p>inner</p>"), zipHtmlFile("INDEX.HTML", "<p>upper</p>"),
                            zipHtmlFile("index.html", "<p>lower</p>"), zipHtmlFile("css/deep/site.css", "p {}")});
  auto doc = openPath(zip);
  ASSERT_TRUE(doc->isOpened());
  const std::string folder = doc->unpackFolder();
  EXPECT_EQ(std::filesystem::path(folder).parent_path(), tempRoot());
  EXPECT_EQ(doc->openedPath(), folder + "/INDEX.HTML");
  EXPECT_EQ(zipHtmlRead(folder + "/css/deep/site.css"), "p {}") << "folders are made for files that have none";
  EXPECT_EQ(zipHtmlRead(folder + "/sub/index.html"), "<p>inner</p>");
  EXPECT_EQ(doc->getPageCount(), 1);
  EXPECT_EQ(doc->duration(), 3.0);
  EXPECT_EQ(doc->repeatCount(), 1);
  // The page count is 1, yet no page object exists even for index 0; the content is reached
  // through openedPath().
  EXPECT_FALSE(doc->page(0));
  EXPECT_FALSE(doc->page(1));
  EXPECT_FALSE(doc->getPosterImage({100, 100}));
  EXPECT_NE(doc->getDocumentPtr(), nullptr);
  doc->close();
  EXPECT_FALSE(doc->isOpened());
  EXPECT_TRUE(std::filesystem::exists(folder + "/INDEX.HTML")) << "the files stay after the close";
}

// Reuse is decided by size alone. a.css goes from "aaaa" to "AAAA", 4 bytes both times, and is
// kept; b.js goes from 4 bytes to the 10 of "truncated!" and is unpacked again.
TEST_F(ZIPHTMLDocumentTest, ALaterOpenKeepsSameSizedFilesAndRewritesOthers) {
  const std::string zip = writeZip("site.zip", {zipHtmlFile("index.html", "<p>start</p>"), zipHtmlFile("a.css", "aaaa"),
                                                zipHtmlFile("b.js", "bbbb")});
  auto first = openPath(zip);
  ASSERT_TRUE(first->isOpened());
  const std::string folder = first->unpackFolder();
  first->close();
  // Same size: taken as the unpacked entry and left alone. Another size: written again.
  { std::ofstream(folder + "/a.css", std::ios::binary | std::ios::trunc) << "AAAA"; }
  { std::ofstream(folder + "/b.js", std::ios::binary | std::ios::trunc) << "truncated!"; }
  // Taken after the first open and before the second, so an equal time afterwards shows that
  // index.html was not written again.
  const auto indexTime = std::filesystem::last_write_time(folder + "/index.html");

  auto second = openPath(zip);
  ASSERT_TRUE(second->isOpened());
  // Reuse depends on this: the same archive path must lead to the same folder, or the second open
  // would find no earlier files.
  EXPECT_EQ(second->unpackFolder(), folder);
  EXPECT_EQ(second->openedPath(), folder + "/index.html");
  EXPECT_EQ(zipHtmlRead(folder + "/a.css"), "AAAA");
  EXPECT_EQ(zipHtmlRead(folder + "/b.js"), "bbbb");
  EXPECT_EQ(std::filesystem::last_write_time(folder + "/index.html"), indexTime);
}

TEST_F(ZIPHTMLDocumentTest, BytesAreNamedByTheirDigest) {
  const std::string bytes = zztest::writeArchive(zztest::ArchiveFormat::Zip, {zipHtmlFile("index.html", "<p>x</p>")});
  auto doc = std::make_shared<LMZIPHTMLDocument>();
  // With bytes there is no path to name the folder after, so the SHA-256 of the whole archive
  // serves as both the document ID and the folder name.
  doc->setData(std::make_shared<const std::string>(bytes));
  doc->open();
  ASSERT_TRUE(doc->isOpened());
  EXPECT_EQ(doc->docID(), plat::text::sha256Hex(bytes));
  EXPECT_EQ(doc->unpackFolder(), plat::Paths::join(tempRoot(), plat::text::sha256Hex(bytes)));
  // Called without a close in between, so opening a document that is already open must leave it
  // open.
  doc->open();
  EXPECT_TRUE(doc->isOpened()) << "the bytes stay for a second open";
}

TEST_F(ZIPHTMLDocumentTest, BadArchivesOpenNothingAndWriteNothingOutside) {
  // The first three archives hold a valid index.html, so only the other entry can be the reason
  // for the refusal. One bad entry rejects the whole archive, not just itself.
  struct Case {
    const char *what;
    std::vector<ArchiveItem> items;
  } cases[] = {
      {"a climbing name", {zipHtmlFile("index.html", "<p/>"), zipHtmlFile("../escaped.html", "x")}},
      {"a deeper climbing name", {zipHtmlFile("index.html", "<p/>"), zipHtmlFile("a/../../escaped.html", "x")}},
      {"a link", {zipHtmlFile("index.html", "<p/>"), zipHtmlLink("link", "/etc/passwd")}},
      {"no start page", {zipHtmlFile("start.html", "<p/>")}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = zztest::writeArchive(zztest::ArchiveFormat::Zip, c.items);
    ASSERT_FALSE(bytes.empty());
    auto doc = openPath(temp.write("bad" + std::to_string(n++) + ".zip", bytes));
    EXPECT_FALSE(doc->isOpened());
    // Unpack folders lie directly below tempRoot(), so "../escaped.html" and
    // "a/../../escaped.html" would both land here: the second enters a, leaves it, then climbs one
    // level more. The next check covers the level above.
    EXPECT_FALSE(std::filesystem::exists(tempRoot() + "/escaped.html"));
    EXPECT_FALSE(std::filesystem::exists(plat::Paths::caches() + "/escaped.html"));
    EXPECT_FALSE(std::filesystem::exists(doc->unpackFolder() + "/link"));
  }
  // Three kinds of non-archive: no bytes at all, a ZIP local header signature followed by text,
  // and 5000 bytes without any signature.
  for (const std::string &junk : {std::string(), std::string("PK\x03\x04 not really"), std::string(5000, 'z')}) {
    auto doc = std::make_shared<LMZIPHTMLDocument>();
    doc->setData(std::make_shared<const std::string>(junk));
    doc->open();
    EXPECT_FALSE(doc->isOpened());
  }
  auto missing = openPath(temp.path("missing.zip"));
  EXPECT_FALSE(missing->isOpened());
  // Neither a path nor data is set, and open() must still return with the document closed.
  auto none = std::make_shared<LMZIPHTMLDocument>();
  none->open();
  EXPECT_FALSE(none->isOpened());
}

} // namespace
