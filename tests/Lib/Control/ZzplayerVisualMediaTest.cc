// zzplayer media with video and GIF links: an MP4 made by GStreamer's
// encoders plays its repeats on the scripted engine and on GStreamer itself
// (under xvfb-run), a GIF's frames change at their times, and a GIF frame at
// a virtual time in a GTK window equals the headless snapshot at both scales.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "MediaFixtures.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace {

// Page 1: screen 10 plays the clip in the screen mode with the repeat count.
std::string visualPdf(const std::string &type, const std::string &file, int mode, int repeat) {
  // The clip is named by a bare file name, so it has to lie beside the PDF. The callers pass mode
  // 0 for the floating popup and 3 for the annotation's rectangle.
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Screen /Rect [100 500 300 650] "
                "/A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >> >>";
  // The screen mode sits in the rendition's /SP and the repeat count in its /P, each under /BE.
  objects[20] = "<< /Type /Rendition /S /MR /C 21 0 R /SP << /BE << /W " + std::to_string(mode) +
                " >> >> /P << /BE << /RC " + std::to_string(repeat) + " >> >> >>";
  objects[21] =
      "<< /Type /MediaClip /S /MCD /CT (" + type + ") /N (Clip) /D << /Type /Filespec /F (" + file + ") >> >>";
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

std::string run(const std::string &program, const std::vector<std::string> &args) {
  std::string out;
  const int status = zztest::runProgram(program, args, &out);
  return "status " + std::to_string(status) + "\n" + out;
}

// The search goes on one character after each hit. Callers put the leading space and the newline
// into the text, so " play\n" matches only a whole event name at the end of a line.
int countOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A red-then-blue MP4 of 0.4 s.
std::string writeClip(zztest::TempDir &temp) {
  // Ten frames in 0.4 s are 0.04 s each, so the change at frame 5 comes at 0.2 s. An empty result
  // means success, and the tests assert that before they use the clip.
  zztest::ColourVideo v;
  v.mp4 = true;
  v.frames = 10;
  v.changeAt = 5;
  return zztest::writeColourVideo(temp.path("clip.mp4"), v);
}

std::string threeFrameGif() {
  zztest::GifSpec spec;
  spec.width = spec.height = 8;
  // Each frame fills its 8 x 8 = 64 pixels with its own index, giving red, green and blue. The
  // fourth colour is not used by any frame; GIF colour tables hold a power of two entries.
  spec.palette = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  spec.loopCount = 2;
  // The delays are in hundredths of a second, all different so that a mixed-up frame time shows.
  // One pass lasts 0.1 + 0.2 + 0.3 = 0.6 s.
  const int delays[] = {10, 20, 30};
  for (int i = 0; i < 3; ++i) {
    zztest::GifFrame f;
    f.width = f.height = 8;
    f.indices.assign(64, std::uint8_t(i));
    f.delayCs = delays[i];
    spec.frames.push_back(f);
  }
  return zztest::gifFile(spec);
}

bool haveXvfb() { return zztest::runProgram("sh", {"-c", "command -v xvfb-run"}) == 0; }

} // namespace

TEST(ZzplayerVisualMedia, AVideoRepeatsThreeTimesAndEndsOnce) {
  zztest::TempDir temp;
  ASSERT_EQ(writeClip(temp), "");
  std::ofstream(temp.path("video.pdf"), std::ios::binary) << visualPdf("video/mp4", "clip.mp4", 3, 3);
  std::ofstream(temp.path("steps.txt")) << "tap\nwait 2\n";
  const std::string out = run(ZZPLAYER_PATH, {"media", temp.path("video.pdf"), "1", temp.path("steps.txt")});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("LMVideoPlayer"), std::string::npos) << out;
  // Three plays of 0.4 s take 1.2 s, well inside the 2 s wait. The end is reported once, after the
  // last play and not after each.
  EXPECT_EQ(countOf(out, " play\n"), 3) << out;
  EXPECT_EQ(countOf(out, " PlayDidFinished\n"), 1) << out;
  EXPECT_NE(out.find("0.00 play\n"), std::string::npos) << out;
  // The frames the engine read: red, then blue (as the encoder left them).
  EXPECT_TRUE(std::regex_search(out, std::regex("0.00 frame #f[0-9a-f]0[0-9a-f]0[0-9a-f]\n"))) << out;
  // The change is due at 0.2 s, and the pattern allows 0.20 to 0.29. Only the high digit of each
  // colour channel is fixed, since lossy encoding shifts the values a little.
  EXPECT_TRUE(std::regex_search(out, std::regex("0.2[0-9] frame #0[0-9a-f]0[0-9a-f]f[0-9a-f]\n"))) << out;
}

TEST(ZzplayerVisualMedia, ABadVideoIsRefusedAndEndsOnce) {
  zztest::TempDir temp;
  ASSERT_EQ(writeClip(temp), "");
  std::string mp4;
  {
    std::ifstream in(temp.path("clip.mp4"), std::ios::binary);
    mp4.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The cut keeps the start of a real MP4 and drops the other two thirds, so the file still looks
  // like a video at its head.
  std::ofstream(temp.path("cut.mp4"), std::ios::binary) << mp4.substr(0, mp4.size() / 3);
  std::ofstream(temp.path("random.mp4"), std::ios::binary) << "\x00\x00\x00\x18"
                                                              "ftypisom random bytes";
  std::ofstream(temp.path("steps.txt")) << "tap\nwait 1\n";
  for (const char *name : {"cut.mp4", "random.mp4"}) {
    SCOPED_TRACE(name);
    // The same bad.pdf is written again for each clip. Its repeat count of 0 means endless repeats
    // in PDF, so the single end counted below must come from the refusal.
    std::ofstream(temp.path("bad.pdf"), std::ios::binary) << visualPdf("video/mp4", name, 3, 0);
    const std::string out = run(ZZPLAYER_PATH, {"media", temp.path("bad.pdf"), "1", temp.path("steps.txt")});
    EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("video cannot be played"), std::string::npos) << out;
    EXPECT_EQ(countOf(out, " PlayDidFinished\n"), 1) << out;
  }
}

TEST(ZzplayerVisualMedia, AGIFShowsEachFrameAtItsTime) {
  zztest::TempDir temp;
  std::ofstream(temp.path("a.gif"), std::ios::binary) << threeFrameGif();
  std::ofstream(temp.path("gif.pdf"), std::ios::binary) << visualPdf("image/gif", "a.gif", 0, 1);
  std::ofstream(temp.path("steps.txt")) << "tap\nwait 1.5\n";
  const std::string out = run(ZZPLAYER_PATH, {"media", temp.path("gif.pdf"), "1", "--snapshot", "0.35",
                                              temp.path("shot.png"), temp.path("steps.txt")});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  // The two lines are matched as one string: the first frame must be up before the tap reports its
  // state.
  EXPECT_NE(out.find("0.00 frame 1\n0.00 tap: playing 1"), std::string::npos) << out;
  // Frame 2 is due at 0.10 and frame 3 at 0.10 + 0.20 = 0.30, so the snapshot at 0.35 shows frame
  // 3.
  EXPECT_NE(out.find("0.10 frame 2\n0.30 frame 3\n0.35 snapshot"), std::string::npos) << out;
  // The GIF's own loop count of 2 gives a second pass from 0.60 to 1.20, although the link's
  // repeat count is 1. The popup goes before the end is reported.
  EXPECT_NE(out.find("0.60 frame 1\n0.70 frame 2\n0.90 frame 3\n1.20 dismissedPlayer\n1.20 PlayDidFinished\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(countOf(out, " PlayDidFinished\n"), 1) << out;
  EXPECT_TRUE(std::ifstream(temp.path("shot.png")).good());
}

// Real windows and GStreamer: xvfb-run around the driver.
TEST(ZzplayerVisualMedia, GIFFrameWindowEqualsSnapshot) {
  if (!haveXvfb()) GTEST_SKIP() << "no xvfb-run";
  zztest::TempDir temp;
  std::ofstream(temp.path("a.gif"), std::ios::binary) << threeFrameGif();
  std::ofstream(temp.path("gif.pdf"), std::ios::binary) << visualPdf("image/gif", "a.gif", 0, 1);
  // The wait runs past the snapshot at 0.35 but stops before the first pass ends at 0.60.
  std::ofstream(temp.path("steps.txt")) << "tap\nwait 0.5\n";
  for (const char *scale : {"1", "2"}) {
    SCOPED_TRACE(scale);
    const std::string out =
        run("xvfb-run", {"-a", "-s", "-screen 0 1280x800x24", "env", std::string("GDK_SCALE=") + scale,
                         "NO_AT_BRIDGE=1", ZZPLAYER_PATH, "media", temp.path("gif.pdf"), "1", "--snapshot", "0.35",
                         temp.path("shot.png"), "--window", temp.path("steps.txt")});
    EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("snapshot " + temp.path("shot.png") + ", frame 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("window and snapshot agree at scale ") + scale), std::string::npos) << out;
  }
}

TEST(ZzplayerVisualMedia, RealVideoRepeatsThreeTimesAndEndsOnce) {
  if (!haveXvfb()) GTEST_SKIP() << "no xvfb-run";
  zztest::TempDir temp;
  ASSERT_EQ(writeClip(temp), "");
  std::ofstream(temp.path("video.pdf"), std::ios::binary) << visualPdf("video/mp4", "clip.mp4", 3, 3);
  // Three plays of 0.4 s; the pipeline's start takes long on a loaded machine.
  std::ofstream(temp.path("steps.txt")) << "tap\nwait-end 30\nwait 0.3\n";
  // The script waits for the end, at most 30 s, and then 0.3 s more, so that a wrongly repeated
  // end would still get into the log and be counted.
  const std::string out = run("xvfb-run", {"-a", "-s", "-screen 0 1280x800x24", "env", "NO_AT_BRIDGE=1", ZZPLAYER_PATH,
                                           "media", temp.path("video.pdf"), "1", "--real", temp.path("steps.txt")});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  // A refused video also ends exactly once, so the count of ends alone would not tell a played
  // clip from a rejected one.
  EXPECT_EQ(out.find("video cannot be played"), std::string::npos) << out;
  EXPECT_EQ(countOf(out, " play\n"), 3) << out;
  EXPECT_EQ(countOf(out, " PlayDidFinished\n"), 1) << out;
}
