// Video and audio files as one-page documents, on the headless platform's
// scripted media engine and its virtual clock: the frame at 1 s as bounds,
// page image, thumbnail and poster; artwork; passes played by the repeat
// count; files with nothing to play; the identity rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "Lib/Model/Document/LMHTMLDocument.h"
#include "Lib/Model/Document/LMMediaDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMMediaPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "PlatformFixture.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/Screen.h"
#include "platform/media/FakeMediaEngine.h"
#include "platform/media/MediaKeys.h"
#include "platform/view/Window.h"
#include "platform/web/FakeWebEngine.h"

namespace {

// Builds a picture of a single colour from tightly packed RGB rows, w * 3 bytes each. The width is
// widened before multiplying, so the product isn't computed in int.
plat::ImageRef mediaSolid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px((std::size_t)w * h * 3);
  for (std::size_t i = 0; i < px.size(); i += 3) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  }
  return plat::Image::fromPixels(w, h, plat::PixelLayout::Rgb, px.data(), (std::size_t)w * 3);
}

// An opaque white PNG. The artwork tests tell such pictures apart by size alone, 20 x 10 against
// 99 x 99.
std::string mediaPng(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba((std::size_t)w * h * 4, 0xff);
  return zztest::pngFile(w, h, rgba);
}

plat::MediaStreamInfo stream(plat::MediaStreamInfo::Kind kind) {
  plat::MediaStreamInfo s;
  s.kind = kind;
  return s;
}

plat::MediaTag tag(std::string keySpace, std::string commonKey, std::string text, std::string data = {}) {
  plat::MediaTag t;
  t.keySpace = std::move(keySpace);
  // Copied before commonKey is moved from on the next line; in the other order key could end up
  // empty.
  t.key = commonKey;
  t.commonKey = std::move(commonKey);
  t.text = std::move(text);
  t.data = std::move(data);
  return t;
}

class MediaDocumentTest : public ::testing::Test {
protected:
  // Scripts the media files and installs the engine last, when they have all been added. The
  // engine and platform members are already built when this body runs.
  MediaDocumentTest() {
    plat::FakeMediaEngine::Script video;
    video.duration = 2.5;
    // The two frames differ in both size and colour, so either one tells which frame a test was
    // given: 40 x 30 red from 0 s, 64 x 48 blue from 1 s.
    video.frames = {{0, mediaSolid(40, 30, 255, 0, 0)}, {1.0, mediaSolid(64, 48, 0, 0, 255)}};
    video.streams = {stream(plat::MediaStreamInfo::Kind::Video), stream(plat::MediaStreamInfo::Kind::Audio)};
    engine->addMedia("/media/clip.mp4", video);
    plat::FakeMediaEngine::Script song;
    song.duration = 2;
    song.streams = {stream(plat::MediaStreamInfo::Kind::Audio)};
    engine->addMedia("/media/song.mp3", song);
    // The first artwork item has text but no data and is passed over. The 20 x 10 picture after it
    // is the one expected, ahead of the later 99 x 99 one.
    song.tags = {tag(plat::mediakeys::keySpaceCommon, plat::mediakeys::commonKeyTitle, "Title"),
                 tag(plat::mediakeys::keySpaceCommon, plat::mediakeys::commonKeyArtist, "Artist"),
                 tag(plat::mediakeys::keySpaceID3, plat::mediakeys::commonKeyArtwork, "no picture here"),
                 tag(plat::mediakeys::keySpaceID3, plat::mediakeys::commonKeyArtwork, "", mediaPng(20, 10)),
                 tag(plat::mediakeys::keySpaceiTunes, plat::mediakeys::commonKeyArtwork, "", mediaPng(99, 99))};
    engine->addMedia("/media/tagged.mp3", song);
    // Here the iTunes item comes first and its bytes are no picture. The good ID3 picture behind
    // it must not be used in its place.
    song.tags = {tag(plat::mediakeys::keySpaceiTunes, plat::mediakeys::commonKeyArtwork, "", "not an image"),
                 tag(plat::mediakeys::keySpaceID3, plat::mediakeys::commonKeyArtwork, "", mediaPng(20, 10))};
    engine->addMedia("/media/badart.m4a", song);
    // It has a duration but no streams, so there is nothing to play.
    plat::FakeMediaEngine::Script nothing;
    nothing.duration = 1;
    engine->addMedia("/media/empty.mp4", nothing);
    plat::MediaEngine::install(engine);
  }
  // The path has to be set before open() is called. The document is returned whether or not
  // opening worked, so callers check isOpened() themselves.
  template <class Doc> std::shared_ptr<Doc> openMedia(const std::string &path) {
    auto doc = std::make_shared<Doc>();
    doc->setPath(path);
    doc->open();
    return doc;
  }
  // Playback runs on the virtual clock, so it moves on by exactly this much and no test waits in
  // real time.
  void advance(double seconds) { plat::Platform::virtualMainLoop()->advanceBy(seconds); }

  // Declared before the engine, so it is built first and destroyed last.
  zztest::PlatformFixture platform;
  std::shared_ptr<plat::FakeMediaEngine> engine = std::make_shared<plat::FakeMediaEngine>();
};

TEST_F(MediaDocumentTest, AVideoIsOnePageShowingItsFrameAtOneSecond) {
  auto doc = openMedia<LMVideoDocument>("/media/clip.mp4");
  ASSERT_TRUE(doc->isOpened());
  EXPECT_EQ(doc->duration(), 2.5);
  EXPECT_EQ(doc->repeatCount(), 1);
  EXPECT_EQ(doc->getPageCount(), 1);
  EXPECT_EQ(doc->docID(), lm::docID("/media/clip.mp4"));
  // The document has one page object and returns it for each number asked here. The object keeps
  // the number of the first request, which is why the test starts with 7 and not 1.
  std::shared_ptr<LMPage> page = doc->page(7);
  ASSERT_TRUE(page);
  EXPECT_EQ(doc->page(0), page);
  EXPECT_EQ(doc->page(1), page);
  EXPECT_EQ(page->pageNo(), 7) << "the number of the first request";
  EXPECT_EQ(page->getBounds(), plat::Rect(0, 0, 64, 48));
  plat::ImageRef picture = page->getPageImage();
  ASSERT_TRUE(picture);
  // The mask drops the top byte and leaves red, green and blue, so 0x0000ff is pure blue.
  EXPECT_EQ(picture->pixel(10, 10) & 0xffffff, 0x0000ffu) << "the frame at 1 s, not the first";

  plat::ImageRef poster = doc->getPosterImage({128, 128});
  ASSERT_TRUE(poster);
  // The 64 x 48 frame grows by the smaller of 128/64 = 2 and 128/48 = 2.67, which gives 128 x 96
  // and keeps its proportions.
  EXPECT_EQ(poster->size(), (plat::Size{128, 96})) << "scaled up to fit";
  EXPECT_EQ(poster->pixel(poster->pixelWidth() / 2, poster->pixelHeight() / 2) & 0xffffff, 0x0000ffu);
  auto request = std::make_shared<LMImage>(0, 0, 8, 24);
  request->setMaxSize({32, 32});
  std::shared_ptr<LMImage> thumb = page->getThumbnailImage(request);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->pageNo(), 7);
  // A size with no width gives no poster.
  EXPECT_FALSE(doc->getPosterImage({0, 10}));

  // This is called on a document that is already open. The attempt fails, and it also leaves the
  // document closed.
  doc->openWithDataPassword(std::make_shared<const std::string>("bytes"), "");
  EXPECT_FALSE(doc->isOpened()) << "media open only from a path";

  // Sound alone opens as a video without a picture.
  auto sound = openMedia<LMVideoDocument>("/media/song.mp3");
  ASSERT_TRUE(sound->isOpened());
  EXPECT_EQ(sound->page(1)->getBounds(), plat::Rect{});
  EXPECT_FALSE(sound->page(1)->getPageImage());
  EXPECT_FALSE(sound->getPosterImage({128, 128}));
}

TEST_F(MediaDocumentTest, PlaybackRunsTheRepeatCountAndThenLetsTheMediaGo) {
  for (long repeat : {1L, 3L}) {
    SCOPED_TRACE(repeat);
    auto doc = openMedia<LMVideoDocument>("/media/clip.mp4");
    doc->setRepeatCount(repeat);
    EXPECT_TRUE(doc->isPause()) << "before play";
    doc->play();
    advance(0.5);
    EXPECT_FALSE(doc->isPause());
    EXPECT_FALSE(doc->isStop());
    // Brings the clock to 0.1 s before the end of the last pass. For three passes that is 0.5 +
    // 6.9 = 7.4 of 7.5 s, with two passes counted so far.
    advance(2.5 * (double)repeat - 0.5 - 0.1);
    EXPECT_TRUE(doc->isOpened()) << "still playing its last pass";
    EXPECT_EQ(doc->passesPlayed(), repeat - 1);
    // Crosses the end by 0.1 s. Finishing the last pass closes the document by itself, without a
    // call to close it, and its page goes too.
    advance(0.2);
    EXPECT_EQ(doc->passesPlayed(), repeat);
    EXPECT_FALSE(doc->isOpened());
    EXPECT_TRUE(doc->isStop());
    EXPECT_FALSE(doc->isPause());
    EXPECT_EQ(doc->getPagePtr(), nullptr);
  }
  // Repeat count 0: without end.
  auto endless = openMedia<LMVideoDocument>("/media/clip.mp4");
  endless->setRepeatCount(0);
  endless->play();
  // 12 s over passes of 2.5 s is 4.8, so at least four whole passes must have been counted.
  advance(12);
  EXPECT_TRUE(endless->isOpened());
  EXPECT_GE(endless->passesPlayed(), 4);
}

TEST_F(MediaDocumentTest, ThePlayingVideoHandsOutItsNewestFrameOnce) {
  auto doc = openMedia<LMVideoDocument>("/media/clip.mp4");
  doc->play();
  // Past the change at 1 s, so the newest frame is the blue one.
  advance(1.2);
  plat::ImageRef frame = doc->getImage(0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pixel(1, 1) & 0xffffff, 0x0000ffu);
  // The first call used up the frame, and the clock has not moved since.
  EXPECT_FALSE(doc->getImage(0)) << "no new frame since";
}

TEST_F(MediaDocumentTest, NothingToPlayIsCodeNine) {
  std::vector<std::shared_ptr<void>> completions;
  // Collects the object of each openCompletion notification. A failed open must still post exactly
  // one, carrying the document itself.
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      "openCompletion", nullptr, [&](const plat::Notification &n) { completions.push_back(n.object); });
  // The first file is known to the engine but has no streams; the second was never added. Both
  // must end in the same error code.
  for (const char *path : {"/media/empty.mp4", "/media/unknown.mp4"}) {
    completions.clear();
    auto doc = openMedia<LMVideoDocument>(path);
    EXPECT_FALSE(doc->isOpened()) << path;
    EXPECT_EQ(doc->openErrorCode(), LMMediaDocument::openCodeNoMedia) << path;
    ASSERT_EQ(completions.size(), 1u) << path;
    EXPECT_EQ(completions[0].get(), doc.get());
  }
}

TEST_F(MediaDocumentTest, AudioShowsItsFirstUsableArtwork) {
  auto song = openMedia<LMAudioDocument>("/media/tagged.mp3");
  ASSERT_TRUE(song->isOpened());
  std::shared_ptr<LMPage> page = song->page(1);
  ASSERT_TRUE(page);
  const plat::Rect b = page->getBounds();
  // Bounds are in points, while the artwork is 20 x 10 pixels. At a backing scale of 2, for
  // example, the bounds would be 10 x 5.
  EXPECT_EQ(b.size.width * plat::Screen::main().backingScale(), 20);
  EXPECT_EQ(b.size.height * plat::Screen::main().backingScale(), 10);
  EXPECT_TRUE(song->getPosterImage({40, 40}));
  EXPECT_FALSE(song->getImage(0));

  // An iTunes item decides even when it holds no picture.
  auto bad = openMedia<LMAudioDocument>("/media/badart.m4a");
  ASSERT_TRUE(bad->isOpened());
  EXPECT_EQ(bad->page(1)->getBounds(), plat::Rect{});
  EXPECT_FALSE(bad->getPosterImage({40, 40}));

  // None at all: zero bounds, and it still plays.
  auto plain = openMedia<LMAudioDocument>("/media/song.mp3");
  ASSERT_TRUE(plain->isOpened());
  EXPECT_EQ(plain->page(1)->getBounds(), plat::Rect{});
  EXPECT_FALSE(plain->page(1)->getPageImage());
  plain->play();
  advance(1);
  EXPECT_FALSE(plain->isPause());
  // The clock is now at 2.5 s, past the end of the 2 s song, so the document has closed itself as
  // a video does.
  advance(1.5);
  EXPECT_FALSE(plain->isOpened());
}

TEST_F(MediaDocumentTest, WithoutAPathTheTagsNameTheDocument) {
  auto song = std::make_shared<LMAudioDocument>();
  // The path goes straight to open() and setPath is not called, so the identifier can't come from
  // the path.
  song->open("/media/tagged.mp3", "");
  ASSERT_TRUE(song->isOpened());
  // Title, artist and album are joined by underscores. The tags hold no album, and the literal
  // text (null) takes its place.
  EXPECT_EQ(song->docID(), lm::docID("Title_Artist_(null)"));
  auto plain = std::make_shared<LMAudioDocument>();
  plain->open("/media/song.mp3", "");
  ASSERT_TRUE(plain->isOpened());
  // With no tags either, the identifier has the 36 characters of a UUID in text form.
  EXPECT_EQ(plain->docID().size(), 36u) << "a new identifier";
}

// A web video: the view loads the address from 0 s at "medium" and plays
// once ready; pictures are snapshots of the view.
TEST_F(MediaDocumentTest, AWebVideoPlaysInItsViewOnceReady) {
  auto web = std::make_shared<plat::FakeWebEngine>();
  plat::WebEngine::install(web);
  // The window's 320 x 180 is also the size expected of the snapshots below.
  auto window = plat::Window::create({320, 180});
  window->makeKeyAndOrderFront();
  auto doc = std::make_shared<LMHTMLDocument>();
  EXPECT_TRUE(doc->isStop());
  doc->setPath("http://127.0.0.1:8080/clip.webm");
  doc->open();
  ASSERT_TRUE(doc->isOpened());
  ASSERT_TRUE(doc->view());
  EXPECT_EQ(doc->view()->videoURL(), "http://127.0.0.1:8080/clip.webm");
  EXPECT_EQ(doc->view()->startTime(), 0);
  EXPECT_EQ(doc->view()->quality(), "medium");
  EXPECT_EQ(doc->getPageCount(), 1);
  // The count is 1, yet no page object exists for a web video; its pictures come from the document
  // instead.
  EXPECT_FALSE(doc->page(1));
  EXPECT_FALSE(doc->page(0));
  EXPECT_EQ(doc->duration(), 3.0);
  EXPECT_EQ(doc->repeatCount(), 1);
  EXPECT_TRUE(doc->isPause());
  // Lets the pending work of loading the view finish before the page's ready message is sent.
  plat::Platform::virtualMainLoop()->runUntilIdle();
  ASSERT_TRUE(plat::FakeWebEngine::postMessage(*doc->view()->webView(), "zzVideo", R"({"event":"ready"})"));
  EXPECT_EQ(web->scriptsRun().back(), "zzPlay()");
  EXPECT_TRUE(doc->isPause()) << "the view plays, not the document";

  // A plain background gives the snapshot known content without a real web page.
  doc->view()->layer()->setBackgroundColor(plat::Color::rgb(1, 0, 0, 1));
  plat::ImageRef snapshot = doc->getImage(0);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->size(), (plat::Size{320, 180}));
  plat::ImageRef poster = doc->getPosterImage({640, 360});
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->size(), (plat::Size{640, 360})) << "the snapshot scaled by 2";
  // The poster is twice the snapshot's size, so point (160, 90) of the snapshot is compared with
  // (320, 180) of the poster.
  for (plat::Point p : {plat::Point{10, 10}, plat::Point{160, 90}, plat::Point{300, 170}})
    EXPECT_EQ(poster->pixel(2 * (int)p.x, 2 * (int)p.y), snapshot->pixel((int)p.x, (int)p.y)) << p.x << "," << p.y;

  // Handing over data instead of an address closes the open document, and its poster is gone as
  // well.
  doc->openWithDataPassword(std::make_shared<const std::string>("<html>"), "");
  EXPECT_FALSE(doc->isOpened());
  EXPECT_TRUE(doc->isStop());
  EXPECT_FALSE(doc->getPosterImage({10, 10}));
}

} // namespace
