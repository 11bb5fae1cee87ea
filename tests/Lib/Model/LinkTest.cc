// Action links: the destination page cache, small data, cache files (their
// names, sharing and deletion), the target path kept inside the folders a
// document may reach, the media key, and the link fields the page copies.
#include <gtest/gtest.h>

#include <filesystem>

#include "AnnotRecordTestUtil.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "PlatformFixture.h"
#include "TempDir.h"
#include "platform/base/FileManager.h"

namespace {

using zztest::annotation;

// The fake page stands in for the PDF. It answers from fields that a test sets, such as destAnswer
// and linkData, and counts the calls in destAsks and saves, so a test can tell a cached answer
// from a new one. The owner is annotation 31 on page 2.
class LinkTest : public ::testing::Test {
protected:
  LinkTest() {
    doc = zztest::fakeDocument(3);
    page = zztest::fakePage(doc, 2);
    owner = annotation("Screen", page, 31);
    page->setAnnotations({owner});
  }
  // The owner keeps a reference to the link as well, so letting go of the returned pointer does
  // not free it. A test that needs the link gone must also clear the owner's actions.
  std::shared_ptr<LMLink> link(int type = LMLinkTypeGoTo, const std::string &destURI = "") {
    auto l = std::make_shared<LMLink>();
    l->setType(type);
    l->setDestURI(destURI);
    l->setAnnotation(owner);
    owner->putLinkEvent(l, "U");
    return l;
  }
  zztest::PlatformFixture platform;
  zztest::TempDir temp;
  std::shared_ptr<zztest::FakeDocument> doc;
  std::shared_ptr<zztest::FakePage> page;
  std::shared_ptr<LMAnnotation> owner;
};

TEST_F(LinkTest, DestinationPageIsCachedOnceKnown) {
  auto l = link();
  // -1 means that the page was not asked yet; 0 is an answer, but one that is not kept.
  EXPECT_EQ(l->destPageNo(), -1);
  page->destAnswer = 0; // not resolvable yet: asked again next time
  EXPECT_EQ(l->getDestPageNo(), 0);
  EXPECT_EQ(l->getDestPageNo(), 0);
  EXPECT_EQ(page->destAsks, 2);
  page->destAnswer = 7;
  EXPECT_EQ(l->getDestPageNo(), 7);
  EXPECT_EQ(l->getDestPageNo(), 7);
  EXPECT_EQ(l->getLinkParam(), "7");
  // Two asks gave 0 and the third gave 7. Everything after that, the parameter text included, came
  // from the stored number.
  EXPECT_EQ(page->destAsks, 3);

  // The setter reports whether anything changed, so the value already held gives false. A new one
  // replaces the stored page, and the 9 below comes without the page being asked.
  EXPECT_FALSE(l->setLinkParam("7"));
  EXPECT_TRUE(l->setLinkParam("9"));
  EXPECT_EQ(l->getDestPageNo(), 9);

  auto uri = link(LMLinkTypeURI, "https://example.org/a b");
  EXPECT_EQ(uri->getLinkParam(), "https://example.org/a b");
  EXPECT_FALSE(uri->setLinkParam("https://example.org/a b"));
  EXPECT_TRUE(uri->setLinkParam("https://example.org/c"));
  // A type without a parameter reads as empty text and refuses to be given one.
  auto thread = link(LMLinkTypeThread);
  EXPECT_EQ(thread->getLinkParam(), "");
  EXPECT_FALSE(thread->setLinkParam("7"));
  EXPECT_EQ(thread->getLinkOperator(), "");
  EXPECT_EQ(l->getLinkOperator(), "Goto");
  EXPECT_FALSE(l->setLinkOperator("Open"));
}

TEST_F(LinkTest, SmallDataAndContentKinds) {
  struct Case {
    const char *contentType;
    std::int64_t size;
    bool isData;
  };
  // Sound and pictures count as data from 1 to 10239 bytes; 10240 is already too much, and a size
  // of 0 does not count. The video stays a file even at 5000 bytes, a size at which the sound is
  // data.
  const Case cases[] = {
      {"video/mp4", 5000, false},  {"audio/mpeg", 5000, true}, {"audio/mpeg", 10240, false},
      {"audio/mpeg", 10239, true}, {"audio/mpeg", 0, false},   {"image/png", 1, true},
  };
  for (const Case &c : cases) {
    auto l = link(LMLinkTypeRendition);
    l->setContentType(c.contentType);
    l->setFileSize(c.size);
    EXPECT_EQ(l->isData(), c.isData) << c.contentType << " " << c.size;
  }
  // Pictures count whether they move or not, and so do two of the three zip kinds; the type has to
  // match as a whole.
  const std::pair<const char *, bool> animation[] = {{"image/png", true},
                                                     {"image/gif", true},
                                                     {"application/vnd.didaz.zip-slideshow", true},
                                                     {"application/vnd.didaz.zip-animation", true},
                                                     {"application/vnd.didaz.zip-html", false},
                                                     {"video/mp4", false}};
  for (auto [type, isAnimation] : animation) {
    auto l = link(LMLinkTypeRendition);
    l->setContentType(type);
    EXPECT_EQ(l->isAnimation(), isAnimation) << type;
  }
}

TEST_F(LinkTest, CacheFileNamesAndTheMediaKey) {
  doc->setDocID("abc");
  doc->linkCache = temp.path("linkData");
  plat::FileManager::createDirectory(*doc->linkCache, true);
  struct Case {
    int clip;
    const char *destURI;
    const char *name;
  };
  // The name is the clip number, a dash and the last part of the destination. When that part is
  // empty or "..", the word data takes its place, so the file always lands directly in the cache
  // folder.
  const Case cases[] = {
      {12, "media/clip1.mp4", "12-clip1.mp4"},
      {12, "clip 1.mp4", "12-clip 1.mp4"},
      // Clip 0 is shared by every clip without an object: the annotation's
      // number keeps their files apart.
      {0, "media/clip1.mp4", "0-31-clip1.mp4"},
      // A name that would leave the folder is replaced.
      {5, "media/..", "5-data"},
      {6, "", "6-data"},
  };
  for (const Case &c : cases) {
    auto l = link(LMLinkTypeRendition, c.destURI);
    l->setMediaClipRefNo(c.clip);
    EXPECT_EQ(std::filesystem::path(l->dataPath()).filename().string(), c.name) << c.destURI;
    EXPECT_EQ(std::filesystem::path(l->dataPath()).parent_path().string(), *doc->linkCache);
  }
  auto l = link(LMLinkTypeRendition, "media/clip1.mp4");
  l->setMediaClipRefNo(12);
  // The key joins the document's ID and the clip number, so clips with the same number in two
  // documents stay apart.
  EXPECT_EQ(l->key(), "abc-12");
  EXPECT_FALSE(plat::FileManager::exists(l->dataPath())); // dataPath writes nothing
}

TEST_F(LinkTest, CacheFilesAreWrittenOnceAndGoWithTheirLastLink) {
  doc->linkCache = temp.path("linkData");
  plat::FileManager::createDirectory(*doc->linkCache, true);
  page->linkData = "clip bytes";
  auto first = link(LMLinkTypeRendition, "clip.mp4");
  first->setMediaClipRefNo(4);
  const std::string path = first->embedDataPath();
  EXPECT_EQ(plat::FileManager::read(path, 1024), std::optional<std::string>("clip bytes"));
  EXPECT_EQ(first->embedDataPath(), path);
  // The second call found the file and did not ask the page to save it again.
  EXPECT_EQ(page->saves, 1);

  {
    // A second live link of the same clip names the same file; freeing it
    // leaves the file to the first.
    auto second = std::make_shared<LMLink>();
    // This link is not handed to the owner, so the end of the block really frees it.
    second->setAnnotation(owner);
    second->setDestURI("clip.mp4");
    second->setMediaClipRefNo(4);
    EXPECT_EQ(second->embedDataPath(), path);
    // Links are counted by path. The file is removed when the last one using it is freed, so the
    // count has to fall with each link that goes.
    EXPECT_EQ(LMLink::liveCacheFileUsers(path), 2);
  }
  EXPECT_TRUE(plat::FileManager::exists(path));
  // The owner's reference goes first and the local one after it; only then is the link destroyed
  // and its file deleted.
  owner->setActions({});
  first.reset();
  EXPECT_FALSE(plat::FileManager::exists(path));
  EXPECT_EQ(LMLink::liveCacheFileUsers(path), 0);

  // Data that comes out empty is asked twice and leaves no file.
  page->linkData.clear();
  page->saves = 0;
  auto empty = link(LMLinkTypeRendition, "none.mp4");
  empty->setMediaClipRefNo(5);
  const std::string emptyPath = empty->embedDataPath();
  // Both saves come from the single embedDataPath call above, which tries once more when the first
  // attempt leaves nothing.
  EXPECT_EQ(page->saves, 2);
  // The returned path is no proof that there is a file, so a caller has to check.
  EXPECT_FALSE(plat::FileManager::exists(emptyPath));
}

TEST_F(LinkTest, TargetsStayInsideTheDocumentsFolders) {
  const std::string folder = temp.path("docs");
  const std::string outside = temp.write("elsewhere/secret.txt", "x");
  temp.write("docs/movie clip.mp4", "m");
  temp.write("docs/sub/song.mp3", "s");
  temp.write("docs/httpnotes.txt", "h");
  // The decomposed form of "é" (e + U+0301) as some systems store names.
  temp.write("docs/cafe\xCC\x81.mp4", "c");
  doc->opened = folder;
  // This folder comes from the default configuration and not from the test's own temporary one,
  // which is why the downloaded file is removed by hand at the end.
  const std::string download = LMHTTPConfig::defaultConfig()->downloadDir();
  plat::FileManager::createDirectory(download, true);
  const std::string downloaded = download + "/fetched-r04.mp4";
  plat::FileManager::writeAtomically(downloaded, "d");

  struct Case {
    const char *name;
    std::string destURI;
    std::string path;
  };
  // There are four outcomes. A web address comes back unchanged, and a file found in the
  // document's folder or the download folder comes back as a full path. A file that exists outside
  // them gives an empty string, and one that is missing gives the destination as written. The
  // download folder is searched by the last part of the name, so remote/ is ignored. A path that
  // climbs and returns is accepted, but its dots stay in the result.
  const Case cases[] = {
      {"a web address", "https://example.org/clip.mp4", "https://example.org/clip.mp4"},
      {"a name with a space", "movie clip.mp4", folder + "/movie clip.mp4"},
      {"a relative path", "sub/song.mp3", folder + "/sub/song.mp3"},
      {"a name holding http", "httpnotes.txt", folder + "/httpnotes.txt"},
      {"a composed name of a decomposed file", "caf\xC3\xA9.mp4", folder + "/cafe\xCC\x81.mp4"},
      {"a file in the download folder", "remote/fetched-r04.mp4", downloaded},
      {"an absolute path outside", outside, ""},
      {"a climb out of the folder", "../elsewhere/secret.txt", ""},
      {"a climb that comes back", "sub/../movie clip.mp4", folder + "/sub/../movie clip.mp4"},
      {"a missing file", "nothing.mp4", "nothing.mp4"},
  };
  for (const Case &c : cases) {
    auto l = link(LMLinkTypeLaunch, c.destURI);
    EXPECT_EQ(l->absolutePath(), c.path) << c.name;
  }
  // Outside files are no URL either; inside ones are file URLs.
  EXPECT_FALSE(link(LMLinkTypeLaunch, outside)->absoluteURL()) << "outside";
  EXPECT_FALSE(link(LMLinkTypeLaunch, "../elsewhere/secret.txt")->absoluteURL());
  EXPECT_EQ(link(LMLinkTypeLaunch, "sub/song.mp3")->absoluteURL(),
            std::optional<std::string>("file://" + folder + "/sub/song.mp3"));
  // absolutePath keeps the space, the URL encodes it as %20; the two texts are not
  // interchangeable.
  EXPECT_EQ(link(LMLinkTypeLaunch, "movie clip.mp4")->absoluteURL(),
            std::optional<std::string>("file://" + folder + "/movie%20clip.mp4"));
  // The scheme is recognised in capitals too, and the address is passed on as it was written.
  EXPECT_EQ(link(LMLinkTypeURI, "HTTP://example.org")->absoluteURL(), std::optional<std::string>("HTTP://example.org"));
  // The destination keeps its spaces as the file stores them.
  EXPECT_EQ(link(LMLinkTypeURI, "file name.pdf")->destURI(), "file name.pdf");
  plat::FileManager::remove(downloaded);
}

TEST_F(LinkTest, EmbeddedTargetsAreTheCacheFileOrTheDataItself) {
  doc->linkCache = temp.path("linkData");
  plat::FileManager::createDirectory(*doc->linkCache, true);
  page->linkData = "video bytes";
  auto big = link(LMLinkTypeRendition, "clip.mp4");
  big->setIsEmbeded(true);
  big->setContentType("video/mp4");
  big->setFileSize(20000);
  big->setMediaClipRefNo(3);
  // At 20000 bytes the video is no small data, so the target is its cache file, named by clip
  // number 3.
  EXPECT_EQ(big->absolutePath(), *doc->linkCache + "/3-clip.mp4");
  EXPECT_EQ(big->absoluteURL(), std::optional<std::string>("file://" + *doc->linkCache + "/3-clip.mp4"));

  auto small = link(LMLinkTypeSound, "beep.wav");
  small->setIsEmbeded(true);
  small->setContentType("audio/wav");
  small->setFileSize(100);
  // An audio of 100 bytes counts as data and gets no cache file: the path is just the
  // destination's name and there is no URL. A destination that is an absolute path gives an empty
  // string even then.
  EXPECT_EQ(small->absolutePath(), "beep.wav");
  EXPECT_FALSE(small->absoluteURL());
  small->setDestURI("/etc/beep.wav");
  EXPECT_EQ(small->absolutePath(), "");
}

TEST_F(LinkTest, ActedOnAnnotationAndTargetNumbers) {
  auto other = annotation("Screen", page, 44);
  page->setAnnotations({owner, other});
  auto l = link(LMLinkTypeRendition);
  // With neither number set, the link acts on the annotation it belongs to.
  EXPECT_EQ(l->destAnnotation(), owner);
  l->setScreenRefNo(44);
  EXPECT_EQ(l->destAnnotation(), other);
  l->setDestRefNo(99); // a number the page does not know
  // destRefNo goes before screenRefNo, which is still 44. An unknown number gives null and does
  // not fall back to annotation 44 or to the owner, so callers must expect null.
  EXPECT_EQ(l->destAnnotation(), nullptr);

  // The target is the action's own, never 0 for the kinds that name one.
  struct Case {
    int type;
    int screenRefNo, destRefNo;
    int target;
  };
  // The type decides which of the two numbers counts: the rendition reads screenRefNo, the rich
  // media and hide actions destRefNo. GoTo has both set and still answers 0.
  const Case cases[] = {
      {LMLinkTypeRendition, 44, 0, 44},
      {LMLinkTypeRichMediaExecute, 0, 45, 45},
      {LMLinkTypeHide, 0, 46, 46},
      {LMLinkTypeGoTo, 44, 45, 0},
  };
  for (const Case &c : cases) {
    auto t = link(c.type);
    t->setScreenRefNo(c.screenRefNo);
    t->setDestRefNo(c.destRefNo);
    EXPECT_EQ(t->getLinkTargetRefNo(), c.target) << c.type;
    EXPECT_EQ(t->setLinkTargetRefNo(c.target), false) << c.type;
    // Only a type that names a target accepts a new one. For GoTo the setter returns false and the
    // target stays 0, although 50 differs from it.
    EXPECT_EQ(t->setLinkTargetRefNo(50), c.target != 0) << c.type;
    EXPECT_EQ(t->getLinkTargetRefNo(), c.target != 0 ? 50 : 0) << c.type;
  }
}

TEST_F(LinkTest, ControllersForcedByTheConfiguration) {
  // A copy, because the default configuration is shared and the flag set below must not reach
  // other tests.
  auto config = LMPageConfig::defaultConfig()->copy();
  doc->setPageConfig(config);
  auto l = link(LMLinkTypeRendition);
  EXPECT_FALSE(l->hasRenditionController());
  // Changed after the link was made and asked once, so the link has to read the document's
  // configuration on each call and may not remember the answer.
  config->setForceShowMediaController(true);
  EXPECT_TRUE(l->hasRenditionController());
}

} // namespace
