// zzplat layers without a window: the scene's snapshot at a virtual time, at
// scale 1 and 2, and the arguments it refuses. (Its window check runs under
// Xvfb, tests/platform/gtk.)
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "TempDir.h"
#include "platform/base/FileManager.h"
#include "platform/graphics/Image.h"

using namespace plat;

namespace {

int run(const std::string &args) {
  std::string command = std::string(ZZPLAT) + " layers " + args + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ImageRef load(const std::string &path) {
  std::optional<std::string> bytes = FileManager::read(path, 1 << 24);
  return bytes ? Image::decode(*bytes) : nullptr;
}

TEST(ZzplatLayers, TheFramesFollowTheVirtualTime) {
  zztest::TempDir dir;
  // The frame layer's centre: a red circle, a green square, a blue triangle,
  // 0.3 s each, over and over. Cairo keeps a channel in 16 bits and drops the
  // low byte: 0.1 gives 25, 0.2 gives 51, 0.7 gives 179, 0.9 gives 230.
  const struct {
    double at;
    int scale;
    std::uint32_t centre;
  } cases[] = {{0.1, 1, 0xffe61919}, {0.4, 2, 0xff19b333}, {0.7, 1, 0xff1933e6}, {1.0, 2, 0xffe61919}};
  for (const auto &c : cases) {
    std::string png = dir.file("layers.png");
    ASSERT_EQ(run(png + " --scale " + std::to_string(c.scale) + " --at " + std::to_string(c.at)), 0);
    ImageRef image = load(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 480 * c.scale);
    EXPECT_EQ(image->pixelHeight(), 320 * c.scale);
    EXPECT_EQ(image->pixel(420 * c.scale, 190 * c.scale), c.centre) << c.at;
  }
}

TEST(ZzplatLayers, BadArgumentsAreRefused) {
  zztest::TempDir dir;
  std::string png = dir.file("x.png");
  for (const std::string &args :
       {png + " --scale 3", png + " --at -1", png + " --at soon", std::string("--at 1"), png + " --frobnicate"})
    EXPECT_EQ(run(args), 2) << args;
}

} // namespace
