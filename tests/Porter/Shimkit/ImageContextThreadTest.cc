// Image contexts on several threads at once: each thread has its own stack
// of contexts and scales, so interleaved begins never hand one thread's
// context to another. Also built for ThreadSanitizer (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "Porter/Shimkit/UIGraphics.h"

namespace {

constexpr int contextsPerThread = 1000;
constexpr int side = 8;

struct Worker {
  plat::Color color;
  double scale;
  std::uint32_t expected; // premultiplied ARGB of the colour
  std::string failure;    // the first thing that went wrong
};

void run(Worker &w, std::latch &start) {
  start.arrive_and_wait();
  for (int i = 0; i < contextsPerThread && w.failure.empty(); ++i) {
    UIGraphicsBeginImageContextWithOptions({side, side}, false, w.scale);
    plat::GraphicsContext *context = UIGraphicsGetCurrentContext();
    context->setFillColor(w.color);
    UIRectFill({0, 0, side, side});
    // Half the turns leave the other thread time to begin in between.
    if (i % 2) std::this_thread::yield();
    plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const int pixels = static_cast<int>(side * w.scale);
    if (!image || image->pixelWidth() != pixels || image->size() != plat::Size{side, side}) {
      w.failure = "context " + std::to_string(i) + ": wrong image";
      break;
    }
    for (int y = 0; y < pixels; ++y) {
      for (int x = 0; x < pixels; ++x) {
        if (image->pixel(x, y) != w.expected) w.failure = "context " + std::to_string(i) + ": another's drawing";
      }
    }
    if (UIGraphicsGetCurrentContext() != nullptr) w.failure = "context " + std::to_string(i) + ": left current";
  }
}

TEST(ImageContextThreads, EachThreadsImagesHoldOnlyItsOwnDrawing) {
  Worker workers[] = {
      {plat::Color::rgb(1, 0, 0), 1, 0xffff0000u, {}},
      {plat::Color::rgb(0, 0, 1), 2, 0xff0000ffu, {}},
  };
  std::latch start(2);
  std::vector<std::thread> threads;
  for (Worker &w : workers) threads.emplace_back([&w, &start] { run(w, start); });
  for (std::thread &t : threads) t.join();
  for (const Worker &w : workers) EXPECT_EQ(w.failure, "") << w.expected;
  // This thread's stacks were never touched.
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
  EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
}

TEST(ImageContextThreads, AContextOpenOnOneThreadIsNotCurrentOnAnother) {
  UIGraphicsBeginImageContext({4, 4});
  plat::GraphicsContext *mine = UIGraphicsGetCurrentContext();
  plat::GraphicsContext *seen = mine;
  bool imageSeen = true;
  std::thread([&] {
    seen = UIGraphicsGetCurrentContext();
    imageSeen = UIGraphicsGetImageFromCurrentImageContext() != nullptr;
    UIGraphicsEndImageContext(); // none open here: harmless
  }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_FALSE(imageSeen);
  EXPECT_EQ(UIGraphicsGetCurrentContext(), mine);
  UIGraphicsEndImageContext();
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

} // namespace
