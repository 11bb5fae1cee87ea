// zzplat media as a program, on files GStreamer's encoders made.
#include <gtest/gtest.h>

#include <cstdio>

#include "MediaFixtures.h"
#include "TempDir.h"
#include "platform/graphics/Image.h"

namespace {

// Runs the program through the shell with its error output folded into the returned text, so a
// failed expectation can print both. *status receives the wait status from pclose; if popen fails
// it keeps the caller's value.
std::string run(const std::string &args, int *status) {
  std::string out;
  FILE *p = popen((std::string(ZZPLAT) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  *status = pclose(p);
  return out;
}

TEST(ZzplatMedia, PrintsDurationStreamsTagsAndTheFrameAtATime) {
  zztest::TempDir temp;
  std::string mp3 = temp.file("song.mp3"), webm = temp.file("colours.webm"), png = temp.file("frame.png");
  // Six equal pixels make a 3x2 PNG, whose byte count and size the artwork line must repeat.
  std::string art = *plat::Image::adopt(3, 2, std::vector<std::uint32_t>(6, 0xff112233), true)->pngData();
  ASSERT_EQ(zztest::writeTaggedMp3(mp3, 0.5, {"T", "A", "B", art, "image/png"}), "");
  ASSERT_EQ(zztest::writeColourVideo(webm, {}), "");
  int status = -1;
  std::string out = run("media " + mp3 + " --tags", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("stream 0 audio audio/mpeg 44100 Hz 1 channels\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tag org.id3 TIT2 (title): T\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tag org.id3 APIC (artwork): image/png " + std::to_string(art.size()) + " bytes, 3x2\n"),
            std::string::npos)
      << out;

  out = run("media " + webm + " --frame 1 " + png, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("video/x-vp8 64x48 25.000 fps"), std::string::npos) << out;
  plat::ImageRef frame = plat::Image::decode(zztest::TempDir::read(png));
  ASSERT_TRUE(frame);
  // (32, 24) is the centre of the 64x48 frame, away from edges that lossy coding may blur, and the
  // mask keeps the pixel's lowest byte.
  EXPECT_GT(frame->pixel(32, 24) & 0xff, 200u); // the second colour

  out = run("media " + temp.file("absent.wav"), &status);
  EXPECT_NE(status, 0);
  // A frame time that is not a number must fail the program, although the file itself is good.
  out = run("media " + mp3 + " --frame x " + png, &status);
  EXPECT_NE(status, 0);
}

} // namespace
