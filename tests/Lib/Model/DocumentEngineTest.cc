// The engine set-up of the PDF model: the configuration file written once
// per process in its order and read by the global parameters, the
// temporary folder, where the resource search finds its folders, the error
// callback's log line, the page and thumbnail objects reopened in place, and
// the engine objects' caches held to the model's memory budget.
#include <gtest/gtest.h>

#include <filesystem>

#include "DocumentTestUtil.h"
#include "facade/CPageImageFileCache.h"
#include "facade/DiDAZRenderer.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/stream/CFileBlockCache.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "render/RasterImageCache.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

using zztest::DocumentTest;

// Each test gets a fresh fixture, so the temporary directory and the one-page file exist before
// its body runs. A test that cares about resource folders sets them first and only then calls
// openOne, because the paths it expects in the configuration come from the folders known at that
// moment. Checks then go through the model's engines or the text at configPath.
class DocumentEngineTest : public DocumentTest {
protected:
  // The folders are static state of LMZPDFDocument and would outlive the test, pointing into its
  // temporary directory. This body runs before the fixture's members and base are destroyed.
  ~DocumentEngineTest() override { LMZPDFDocument::setResourceFolders("", ""); }
  std::string configPath() const { return plat::Paths::caches() + "/LMZPDFConfig.txt"; }
  // Uses whatever path `file` holds at the call, so a test can swap in another document first. A
  // failed open is recorded, but the model is still returned.
  std::shared_ptr<LMZPDFDocument> openOne() {
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->open(file, "");
    EXPECT_TRUE(doc->isOpened());
    return doc;
  }
  std::string file = temp.write("one.pdf", zztest::PdfBuilder::simpleDocument(1));
};

// Builds one expected configuration line. With name "Adobe-GB1" and path "/a/CMap", keyword
// cMapDir gives cMapDir Adobe-GB1 "/a/CMap" and a newline; an empty name drops its leading space
// too, so the whole-file comparison stays exact.
std::string line(const std::string &keyword, const std::string &name, const std::string &path) {
  return keyword + (name.empty() ? "" : " " + name) + " \"" + path + "\"\n";
}

// Depends on its first openOne being the one that writes the configuration; had the file been
// written earlier in the process, it would hold other folders.
TEST_F(DocumentEngineTest, TheConfigurationIsWrittenOncePerProcess) {
  const std::string framework = temp.path("player");
  std::filesystem::create_directories(framework + "/CMap");
  // A CMap the global parameters can only find through the file's lines.
  temp.write("player/CMap/Test-CMap", "%!PS\n");
  LMZPDFDocument::setResourceFolders(framework, temp.path("app"));

  auto first = openOne();
  const std::string cmap = framework + "/CMap";
  // Only the three nameToUnicode lines use this folder. The toUnicodeDir line points at the CMap
  // folder despite its keyword, and the folder is named without "Dir" in the application's layout
  // tested below.
  const std::string toUnicode = framework + "/ToUnicodeDir";
  // No fonts folder anywhere: the eight lines, in this order.
  const std::string expected = line("toUnicodeDir", "", cmap) + line("cMapDir", "Adobe-Korea1", cmap) +
                               line("cMapDir", "Adobe-GB1", cmap) + line("cMapDir", "Adobe-CNS1", cmap) +
                               line("cMapDir", "Adobe-Japan1", cmap) +
                               line("nameToUnicode", "Adobe-Japan1", toUnicode + "/Bulgarian.nameToUnicode") +
                               line("nameToUnicode", "Adobe-Japan1", toUnicode + "/Greek.nameToUnicode") +
                               line("nameToUnicode", "Adobe-Japan1", toUnicode + "/Thai.nameToUnicode");
  // Comparing the whole text fixes the order as well as the content, and fails on any extra line.
  EXPECT_EQ(zztest::TempDir::read(configPath()), expected);
  ASSERT_NE(globalParams, nullptr);
  GString collection("Adobe-Japan1"), name("Test-CMap");
  FILE *found = globalParams->findCMapFile(&collection, &name);
  EXPECT_NE(found, nullptr) << "the parameters read the file";
  // The lookup hands back an open stream, which the caller has to close.
  if (found) fclose(found);
  EXPECT_TRUE(std::filesystem::is_directory(plat::Paths::caches() + "/LMZPDF_TEMP"));

  // The second document writes nothing, yet makes the temporary folder again.
  std::filesystem::remove(configPath());
  std::filesystem::remove_all(plat::Paths::caches() + "/LMZPDF_TEMP");
  auto second = openOne();
  // The file was deleted beforehand, so a second write would show by its presence; comparing
  // contents could not tell a rewrite from the old file.
  EXPECT_FALSE(std::filesystem::exists(configPath()));
  EXPECT_TRUE(std::filesystem::is_directory(plat::Paths::caches() + "/LMZPDF_TEMP"));
  // Both models are still open here, so the two addresses belong to live engines and cannot match
  // through reuse of freed memory.
  EXPECT_NE(second->mainEngine(), first->mainEngine());
  first->close();
  second->close();
}

TEST_F(DocumentEngineTest, FontsInTheApplicationsFolderGiveTheLongConfiguration) {
  const std::string framework = temp.path("player");
  const std::string app = temp.path("app");
  // The first folder exists but has no fonts subfolder, which makes the search move on to the
  // application's folder for every path, CMap included.
  std::filesystem::create_directories(framework);
  std::filesystem::create_directories(app + "/fonts");
  std::filesystem::create_directories(app + "/ToUnicode");
  LMZPDFDocument::setResourceFolders(framework, app);
  auto doc = openOne();
  const std::string cmap = app + "/CMap";
  const std::string fonts = app + "/fonts";
  const std::string toUnicode = app + "/ToUnicode";
  std::string expected = line("toUnicodeDir", "", cmap);
  for (const char *c : {"Adobe-Korea1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Japan1"})
    expected += line("cMapDir", c, cmap);
  for (const char *m : {"Bulgarian", "Greek", "Thai"})
    expected += line("nameToUnicode", "Adobe-Japan1", toUnicode + "/" + m + ".nameToUnicode");
  // Ten font lines follow the eight common ones, 18 in all. No font file is created, so the lines
  // are expected whether or not their targets exist. DroidSansHebrew appears twice, with two file
  // names.
  expected += line("displayCIDFontTT", "Adobe-Identity", fonts + "/DroidSansFallback.ttf") +
              line("displayCIDFontTT", "Adobe-Korea1", fonts + "/NanumGothic.ttf") +
              line("displayCIDFontTT", "Adobe-Japan1", fonts + "/DroidSansFallback.ttf") +
              line("displayCIDFontTT", "Adobe-GB1", fonts + "/DroidSansFallback.ttf") +
              line("displayCIDFontTT", "Adobe-CNS1", fonts + "/DroidSansFallback.ttf") +
              line("displayFontTT", "DroidSans", fonts + "/DroidSans.ttf") +
              line("displayFontTT", "DroidSansArabic", fonts + "/DroidSansArabic.ttf") +
              line("displayFontTT", "DroidSansHebrew", fonts + "/DroidSansHebrew.ttf") +
              line("displayFontTT", "DroidSansHebrew", fonts + "/DroidSansHebrew-Regular.ttf") +
              line("displayFontTT", "DroidSansThai", fonts + "/DroidSansThai.ttf");
  EXPECT_EQ(zztest::TempDir::read(configPath()), expected);
  doc->close();
}

TEST_F(DocumentEngineTest, AMapFontsBundleOfTheApplicationIsTheNextPlace) {
  const std::string app = temp.path("app");
  const std::string bundle = app + "/MapFonts.bundle";
  // Only the bundle gets a fonts folder; none is made directly under the player or application
  // folder. The CMap path is still expected under the same Resources folder.
  std::filesystem::create_directories(bundle + "/Resources/fonts");
  LMZPDFDocument::setResourceFolders(temp.path("player"), app);
  auto doc = openOne();
  const std::string text = zztest::TempDir::read(configPath());
  // Takes the first line with its newline. If there were none, npos + 1 wraps to 0 and the empty
  // text fails the comparison instead of throwing.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), line("toUnicodeDir", "", bundle + "/Resources/CMap"));
  EXPECT_NE(text.find(line("displayFontTT", "DroidSans", bundle + "/Resources/fonts/DroidSans.ttf")),
            std::string::npos);
  doc->close();
}

TEST_F(DocumentEngineTest, EngineMessagesAreLoggedAndKeptForTheEngine) {
  auto doc = openOne();
  plat::LogCapture log;
  // The position 123 appears in parentheses in the logged line, while -1 in the next call means no
  // position and leaves the parentheses out.
  error(errSyntaxError, 123, "bad token '{0:s}'", "x");
  error(errIO, -1, "disk gone");
  EXPECT_TRUE(log.contains("PDFError = Syntax Error (123): bad token 'x'"));
  EXPECT_TRUE(log.contains("PDFError = I/O Error: disk gone"));
  EXPECT_EQ(DiDAZZezevo_LastEngineError(), "disk gone") << "the engine's own callback still runs";
  doc->close();
}

TEST_F(DocumentEngineTest, SubObjectsAreReopenedInPlace) {
  auto doc = openOne();
  // Kept only to compare addresses after the reload, which must reopen this object rather than
  // replace it.
  DiDAZZezevo_lib *page = doc->pageEngine();
  EXPECT_TRUE(doc->reloadSubDoc());
  EXPECT_EQ(doc->pageEngine(), page);
  EXPECT_TRUE(doc->pageEngine()->IsOpened());
  EXPECT_TRUE(doc->thumbEngine()->IsOpened());
  EXPECT_FALSE(doc->closing());
  doc->close();
}

TEST_F(DocumentEngineTest, EveryEngineObjectsCachesKeepToTheMemoryBudget) {
  // Replaces the one-page default before openOne reads the path.
  file = temp.write("three.pdf", zztest::PdfBuilder::simpleDocument(3));
  auto doc = openOne();
  // Page images pass through the page object's page-image cache.
  for (int p = 1; p <= 3; ++p) {
    std::shared_ptr<LMPage> page = doc->page(p);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->getPageImageWithBoundsIsValiedTest(page->getBounds(), false)) << "page " << p;
  }
  // The shift turns megabytes into bytes, so 8 would become 8388608; the cast makes it happen in
  // long.
  const long budget = long(LMZPDFDocument::engineCacheMemoryMB) << 20;
  const std::pair<const char *, DiDAZZezevo_lib *> engines[] = {
      {"main", doc->mainEngine()}, {"page", doc->pageEngine()}, {"thumbnail", doc->thumbEngine()}};
  for (const auto &[name, engine] : engines) {
    ASSERT_TRUE(engine) << name;
    DiDAZRenderer *renderer = engine->GetRenderer();
    ASSERT_TRUE(renderer && renderer->GetPageImageCache() && renderer->GetImageCache()) << name;
    const std::pair<const char *, CFileBlockCache *> caches[] = {
        {"page images", renderer->GetPageImageCache()->getBlockCache()},
        {"decoded images", renderer->GetImageCache()->getBlockCache()}};
    for (const auto &[what, cache] : caches) {
      ASSERT_TRUE(cache) << name << " " << what;
      // The bound is the most a cache may hold in memory, not its current use: 64 blocks of 65536
      // bytes would count as 4 MB. Each cache is measured alone against the budget, not the sum of
      // the six.
      EXPECT_LE(long(cache->GetMaxMemBlocks()) * cache->GetBlockSize(), budget) << name << " " << what;
    }
  }
  doc->close();
}

TEST_F(DocumentEngineTest, ACloseOfAModelThatNeverOpenedDoesNothing) {
  auto doc = std::make_shared<LMZPDFDocument>();
  plat::LogCapture log;
  doc->close();
  EXPECT_FALSE(doc->closing());
  // The missing log line shows that close returned before its real work, not merely that it left
  // no flag set.
  EXPECT_FALSE(log.contains("LMZPDFDocument close"));
}

} // namespace
