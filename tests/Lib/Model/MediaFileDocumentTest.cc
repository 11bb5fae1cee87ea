// Video and audio documents over real files on the real backing: files made
// by GStreamer's own encoders, read through the platform's media asset, an
// MP4's page checked against the frame zzplat takes of the same file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "Lib/Model/Document/LMMediaDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "MediaFixtures.h"
#include "PlatformFixture.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "platform/graphics/Image.h"

namespace {

class MediaFileDocumentTest : public ::testing::Test {
protected:
  zztest::PlatformFixture platform{plat::Options::Backing::Real};
  zztest::TempDir temp;
};

// A 64 x 48 video, red for its first second and blue after: the page is the
// blue frame at 1 s.
TEST_F(MediaFileDocumentTest, AVideoFileShowsItsFrameAtOneSecond) {
  const std::string file = temp.path("clip.webm");
  zztest::ColourVideo video;
  const std::string made = zztest::writeColourVideo(file, video);
  if (!made.empty()) GTEST_SKIP() << made;
  auto doc = std::make_shared<LMVideoDocument>();
  doc->setPath(file);
  doc->open();
  ASSERT_TRUE(doc->isOpened());
  EXPECT_NEAR(doc->duration(), 2.0, 0.1);
  std::shared_ptr<LMPage> page = doc->page(1);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->getBounds(), plat::Rect(0, 0, 64, 48));
  plat::ImageRef picture = page->getPageImage();
  ASSERT_TRUE(picture);
  const std::uint32_t px = picture->pixel(32, 24);
  EXPECT_LT((px >> 16) & 0xff, 0x40u) << std::hex << px;
  EXPECT_GT(px & 0xff, 0xc0u) << std::hex << px;
  plat::ImageRef poster = doc->getPosterImage({128, 128});
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->size().width, 128);
  EXPECT_EQ(poster->size().height, 96);
}

// An MP4 made by GStreamer (MPEG-4 video): the page's bounds and picture are
// the frame at 1 s exactly as `zzplat media FILE --frame 1` writes it, and
// that frame is the second colour.
TEST_F(MediaFileDocumentTest, AnMp4PageIsTheFrameZzplatTakesAtOneSecond) {
  const std::string file = temp.path("clip.mp4");
  zztest::ColourVideo video;
  video.mp4 = true;
  const std::string made = zztest::writeColourVideo(file, video);
  if (!made.empty()) GTEST_SKIP() << made;
  const std::string png = temp.path("frame.png");
  std::string out;
  ASSERT_EQ(zztest::runProgram(ZZPLAT_PATH, {"media", file, "--frame", "1", png}, &out), 0) << out;
  plat::ImageRef expected = plat::Image::decode(zztest::TempDir::read(png), 1);
  ASSERT_TRUE(expected);
  ASSERT_EQ(expected->pixelWidth(), 64);
  ASSERT_EQ(expected->pixelHeight(), 48);

  auto doc = std::make_shared<LMVideoDocument>();
  doc->setPath(file);
  doc->open();
  ASSERT_TRUE(doc->isOpened());
  EXPECT_NEAR(doc->duration(), 2.0, 0.1);
  std::shared_ptr<LMPage> page = doc->page(1);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->getBounds(), plat::Rect(0, 0, 64, 48));
  plat::ImageRef picture = page->getPageImage();
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->pixelWidth(), 64);
  ASSERT_EQ(picture->pixelHeight(), 48);
  int differing = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) differing += (picture->pixel(x, y) & 0xffffff) != (expected->pixel(x, y) & 0xffffff);
  EXPECT_EQ(differing, 0);
  const std::uint32_t px = picture->pixel(32, 24);
  EXPECT_LT((px >> 16) & 0xff, 0x40u) << std::hex << px;
  EXPECT_GT(px & 0xff, 0xc0u) << std::hex << px;
}

TEST_F(MediaFileDocumentTest, AnAudioFileShowsItsArtworkAndIsNamedByItsTags) {
  std::vector<std::uint8_t> rgba(20 * 10 * 4, 0xff);
  zztest::MediaTags tags;
  tags.title = "Song";
  tags.artist = "Singer";
  tags.album = "Record";
  tags.artwork = zztest::pngFile(20, 10, rgba);
  tags.artworkMime = "image/png";
  const std::string file = temp.path("song.mp3");
  const std::string made = zztest::writeTaggedMp3(file, 1.0, tags);
  if (!made.empty()) GTEST_SKIP() << made;
  auto doc = std::make_shared<LMAudioDocument>();
  doc->open(file, "");
  ASSERT_TRUE(doc->isOpened());
  EXPECT_EQ(doc->docID(), lm::docID("Song_Singer_Record")) << "no path: the tags name it";
  std::shared_ptr<LMPage> page = doc->page(1);
  ASSERT_TRUE(page);
  plat::ImageRef art = page->getPageImage();
  ASSERT_TRUE(art);
  EXPECT_EQ(art->pixelWidth(), 20);
  EXPECT_EQ(art->pixelHeight(), 10);

  // Nothing to play: a file that is no media.
  const std::string junk = temp.write("junk.mp4", std::string(4000, 'j'));
  auto none = std::make_shared<LMVideoDocument>();
  none->setPath(junk);
  none->open();
  EXPECT_FALSE(none->isOpened());
  EXPECT_EQ(none->openErrorCode(), LMMediaDocument::openCodeNoMedia);
}

} // namespace
