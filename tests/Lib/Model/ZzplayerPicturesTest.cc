// zzplayer over the picture documents: open of every kind with its pages'
// entries, frames, bounds and delays; a page's thumbnail and print; and the
// comic book that the window check shows in a GTK window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ImageDocTestUtil.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace {

// Opens picture documents with the player and checks the page list it prints for ZIP comic books,
// frame lists, GIFs and loose image files. The documents are built in memory, written to the
// fixture's temporary directory and passed by path with a --kind. Sizes and delays are chosen so
// that a printed number tells which picture or frame a page came from. A separate fixture test
// writes the comic book to a path taken from the environment.
class ZzplayerPicturesTest : public ::testing::Test {
protected:
  void SetUp() override { setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1); }
  std::vector<std::string> run(const std::vector<std::string> &args, int expectedStatus = 0) {
    std::string out;
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, args, &out), expectedStatus) << out;
    return zztest::splitLines(out);
  }
  static bool has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  zztest::TempDir temp;
};

// Pages of three colours and sizes, a text file and a frame list.
std::string comicBook() {
  // The entries are stored out of order and the pages are expected as 1, 2, 10, which neither the
  // stored order nor a plain text sort would give. In list.xml the frames also stand in reverse of
  // their numbers, and 1.png is left out of the list.
  return zztest::zipOf({{"10.png", zztest::solidPng(40, 20, 0xff0000ff)},
                        {"2.png", zztest::solidPng(30, 20, 0x00ff00ff)},
                        {"notes.txt", "t"},
                        {"1.png", zztest::solidPng(20, 20, 0x0000ffff)},
                        {"list.xml", "<A><REPEAT_COUNT>2</REPEAT_COUNT><FRAME_LIST><f no='2' filename='2.png'/>"
                                     "<f no='1' delay='300' filename='10.png'/></FRAME_LIST></A>"}});
}

TEST_F(ZzplayerPicturesTest, OpenEveryKind) {
  const std::string cbz = temp.write("book.cbz", comicBook());
  // Three pictures and the footer make four pages, and the duration of 12 is 3 for each of them.
  // The footer is 30 high as asked and 40 wide like 10.png, the page before it.
  std::vector<std::string> lines = run({"open", cbz, "--kind", "zip", "--footer", "30"});
  EXPECT_TRUE(has(lines, "code: 0"));
  EXPECT_TRUE(has(lines, "pageCount: 4"));
  EXPECT_TRUE(has(lines, "duration: 12"));
  EXPECT_TRUE(has(lines, "repeatCount: 1"));
  EXPECT_TRUE(has(lines, "page 1: entry 1.png, bounds (0, 0, 20, 20)"));
  EXPECT_TRUE(has(lines, "page 3: entry 10.png, bounds (0, 0, 40, 20)"));
  EXPECT_TRUE(has(lines, "page 4: footer, bounds (0, 0, 40, 30)"));

  lines = run({"open", cbz, "--kind", "frames", "--road", "bytes", "--close"});
  // Just the two pictures named in list.xml become pages, and the repeat count comes from its
  // REPEAT_COUNT.
  EXPECT_TRUE(has(lines, "pageCount: 2"));
  EXPECT_TRUE(has(lines, "repeatCount: 2"));
  // This frame gives no delay attribute, and 0.1 is what it gets.
  EXPECT_TRUE(has(lines, "page 2: entry 2.png, no 2, delay 0.1, transition 0, bounds (0, 0, 30, 20)"));
  EXPECT_TRUE(has(lines, "closed: YES"));

  zztest::GifSpec gif;
  gif.width = gif.height = 2;
  gif.palette = {0xff0000, 0x00ff00};
  gif.loopCount = 3;
  // The delays are in hundredths of a second and also pick the colour: 10 gives palette index 0
  // and 20 gives index 1, over the four pixels of a 2 by 2 frame. Together they make the duration
  // of 0.3.
  for (int d : {10, 20}) {
    zztest::GifFrame f;
    f.width = f.height = 2;
    f.indices.assign(4, static_cast<std::uint8_t>(d / 10 - 1));
    f.delayCs = d;
    gif.frames.push_back(f);
  }
  lines = run({"open", temp.write("a.gif", zztest::gifFile(gif)), "--kind", "gif"});
  // Two frames give three pages, because the last frame is shown once more at the end. Frames are
  // numbered from 0, so page 3 is frame 1.
  EXPECT_TRUE(has(lines, "pageCount: 3"));
  EXPECT_TRUE(has(lines, "duration: 0.3"));
  EXPECT_TRUE(has(lines, "repeatCount: 3"));
  EXPECT_TRUE(has(lines, "page 3: frame 1, bounds (0, 0, 2, 2)"));
  // A frame of delay 0 between them makes no page; the one after it keeps
  // its number in the file.
  zztest::GifFrame still = gif.frames[0];
  still.delayCs = 0;
  // The file now holds frames 0, 1 and 2 with the still one in the middle, so the pages show 0, 2
  // and 2.
  gif.frames.insert(gif.frames.begin() + 1, still);
  lines = run({"open", temp.write("b.gif", zztest::gifFile(gif)), "--kind", "gif"});
  EXPECT_TRUE(has(lines, "pageCount: 3"));
  EXPECT_TRUE(has(lines, "page 1: frame 0, bounds (0, 0, 2, 2)"));
  EXPECT_TRUE(has(lines, "page 2: frame 2, bounds (0, 0, 2, 2)"));
  EXPECT_TRUE(has(lines, "page 3: frame 2, bounds (0, 0, 2, 2)"));

  lines = run({"open", temp.write("a.png", zztest::solidPng(11, 5)), temp.write("b.png", zztest::solidPng(4, 4)),
               "--kind", "images"});
  EXPECT_TRUE(has(lines, "pageCount: 2"));
  // The 11 by 5 picture gets bounds of 10 by 4, each odd side one smaller.
  EXPECT_TRUE(has(lines, "page 1: file a.png, bounds (0, 0, 10, 4)"));

  // An archive without pictures fails with code 2, and the completion is still notified.
  lines = run({"open", temp.write("text.cbz", zztest::zipOf({{"a.txt", "x"}})), "--kind", "zip"}, 1);
  EXPECT_TRUE(has(lines, "code: 2"));
  EXPECT_TRUE(has(lines, "notification: openCompletion (this document)"));
  run({"open", cbz, "--kind", "movie"}, 2);
  // Two files are accepted for loose images above, but not for a ZIP.
  run({"open", cbz, cbz, "--kind", "zip"}, 2);
}

TEST_F(ZzplayerPicturesTest, PageThumbnailAndPrint) {
  const std::string cbz = temp.write("book.cbz", comicBook());
  std::vector<std::string> lines = run({"page", cbz, "--kind", "zip", "--page", "3", "--thumb", "100"});
  EXPECT_TRUE(has(lines, "shows: entry 10.png"));
  // Page 3 is 40 by 20; its longer side becomes 100 and the other follows as 50.
  EXPECT_TRUE(has(lines, "thumbnail: 100 x 50"));
  lines = run({"page", cbz, "--kind", "zip", "--page", "3", "--print", "80,80", "-o", temp.path("p.png")});
  // The print has the full size asked for, although the picture is twice as wide as high.
  EXPECT_TRUE(has(lines, "image: 80 x 80"));
  lines = run({"page", cbz, "--kind", "zip", "--page", "1", "--tiles", "16", "--scale", "2"});
  EXPECT_TRUE(has(lines, "bounds: (0, 0, 5, 5)")) << "20 pixels divided by the scale twice";
  EXPECT_TRUE(has(lines, "image: 10 x 10"));
  run({"page", cbz, "--kind", "zip", "--page", "9"}, 1);
}

// Writes the comic book of the window check where ZZ_WINDOW_CBZ names.
TEST(ZzplayerPicturesFixture, WindowComicBook) {
  // This is a plain TEST without the fixture, since its output has to outlive the run. In an
  // ordinary run the variable is unset and the test is skipped.
  const char *target = std::getenv("ZZ_WINDOW_CBZ");
  if (!target) GTEST_SKIP() << "run by the window check";
  std::string bytes = comicBook();
  FILE *out = std::fopen(target, "wb");
  // The ASSERT ends the test before fwrite could be given a null stream.
  ASSERT_TRUE(out);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(out);
}

} // namespace
