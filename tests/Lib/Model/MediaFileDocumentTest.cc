// Video and audio documents over real files on the real backing: files made
// by GStreamer's own encoders, read through the platform's media asset, an
// MP4's page checked against the frame zzplat takes of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMMediaDocument.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "MediaFixtures.h"
#include "PlatformFixture.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "facade/DiDAZZezevo_lib.h"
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

// A one-page PDF (200 x 200) with a classic cross-reference table.
std::string onePagePdf() {
  const char *objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (int n = 0; n < 3; ++n) {
    offsets.push_back(out.size());
    out += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 4\n0000000000 65535 f \n";
  for (std::size_t at : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    out += line;
  }
  return out + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A screen whose poster comes from its clip: the frame at 1 s (blue) of a
// real video, taken through the platform's frame grab.
TEST_F(MediaFileDocumentTest, AScreensPosterIsTheFrameOfItsClip) {
  const std::string clip = temp.path("clip.webm");
  const std::string made = zztest::writeColourVideo(clip, zztest::ColourVideo{});
  if (!made.empty()) GTEST_SKIP() << made;
  const std::string pdf = temp.write("screen.pdf", onePagePdf());
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(pdf, "");
  ASSERT_TRUE(doc->isOpened());
  auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
  ASSERT_TRUE(page);
  auto s = std::make_shared<LMAnnotation>();
  s->setType("Screen");
  s->setBounds({20, 20, 100, 60});
  s->setOpacity(1);
  s->setMediaClipPath(clip);
  s->setMediaClipType("video/webm");
  s->setMediaClipName("clip");
  s->setMediaClipFileName("clip.webm");
  s->setPosterSourceType(1);
  std::shared_ptr<LMAnnotation> a = page->addAnnotation(s);
  ASSERT_TRUE(a);
  DiDAZZezevo_lib *e = doc->mainEngine();
  int icon = 0;
  {
    LMAnnotPageLock lock = LMAnnotPageLock::nested(e, 1);
    icon = e->Annot_GetAppearanceImageRefNo(a->index(), "I");
  }
  ASSERT_GT(icon, 0);
  int w = 0, h = 0, bpp = 0;
  ASSERT_TRUE(e->Image_GetSize(icon, &w, &h, &bpp));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  doc->close();
  disposeGlobalParams();
}

} // namespace
