/*
 * Pins down the threshold matrices built from screen parameters: exact values for the dispersed
 * and clustered kinds, and size, range and repeatability for the stochastic one. Most tests build
 * a screen and read its matrix through one helper.
 */
#include "raster/RasterScreen.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

static std::vector<int> matrix(const RasterScreen &s) {
  return std::vector<int>(s.thresholds, s.thresholds + s.size * s.size);
}

TEST(RasterScreen, DefaultIsTwoByTwoDispersed) {
  // The cast picks the constructor: a screen can also be built from a pointer to another screen,
  // so a bare nullptr would be ambiguous.
  RasterScreen s((RasterScreenParams *)nullptr);
  EXPECT_EQ(s.size, 2);
  EXPECT_EQ(matrix(s), (std::vector<int>{85, 170, 255, 1}));
}

TEST(RasterScreen, BuiltMatrices) {
  RasterScreenParams dispersed = {0, 4, 2, 1.0, 0.0, 1.0};
  EXPECT_EQ(matrix(RasterScreen(&dispersed)),
            (std::vector<int>{17, 255, 34, 204, 153, 85, 170, 102, 51, 221, 1, 238, 187, 119, 136, 68}));
  RasterScreenParams clustered = {1, 4, 2, 1.0, 0.0, 1.0};
  EXPECT_EQ(matrix(RasterScreen(&clustered)),
            (std::vector<int>{136, 1, 85, 221, 34, 170, 255, 119, 68, 204, 153, 17, 238, 102, 51, 187}));
  RasterScreenParams odd = {0, 3, 2, 1.0, 0.0, 1.0};
  // Sizes go up to a power of two: 3 becomes 4 and 10 becomes 16.
  EXPECT_EQ(RasterScreen(&odd).size, 4);
  RasterScreenParams ten = {1, 10, 2, 1.0, 0.0, 1.0};
  EXPECT_EQ(RasterScreen(&ten).size, 16);
}

TEST(RasterScreen, StochasticSizesAndRange) {
  RasterScreenParams p = {2, 4, 3, 1.0, 0.0, 1.0};
  RasterScreen s(&p);
  // Size 4 with radius 3 grows to 8, the first power of two not below the dot's diameter of 6.
  EXPECT_EQ(s.size, 8);
  for (int v : matrix(s)) {
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 255);
  }
}

TEST(RasterScreen, OneCellDotsDoNotDivideByZero) {
  // Radius 0 makes every cell a dot of its own: regions of one cell.
  RasterScreenParams p = {2, 2, 0, 1.0, 0.0, 1.0};
  RasterScreen s(&p);
  for (int v : matrix(s)) EXPECT_EQ(v, 255);
}

TEST(RasterScreen, ThresholdsAndGamma) {
  RasterScreenParams black = {0, 4, 2, 1.0, 0.5, 1.0};
  // 0.5 * 255 is 127.5, rounded to 128.
  for (int v : matrix(RasterScreen(&black))) EXPECT_GE(v, 128);
  RasterScreenParams white = {0, 4, 2, 1.0, 0.0, 0.5};
  for (int v : matrix(RasterScreen(&white))) EXPECT_LE(v, 128);
  RasterScreenParams plain = {1, 8, 2, 1.0, 0.0, 1.0};
  RasterScreen a(&plain);
  RasterScreen copy(&a);
  EXPECT_EQ(matrix(a), matrix(copy));
  // Thresholds start at 1, so value 0 never passes.
  EXPECT_EQ(a.test(0, 0, 0), 0);
  EXPECT_EQ(a.test(3, 5, 255), 1);
}

// Stochastic screens are the same whenever and wherever they are built, also
// on several threads at once.
TEST(RasterScreen, StochasticIsDeterministicAcrossThreads) {
  RasterScreenParams p = {2, 16, 2, 1.0, 0.0, 1.0};
  std::vector<int> first = matrix(RasterScreen(&p));
  std::vector<std::vector<int>> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each thread writes its own element of a vector already at full size.
    threads.emplace_back([&, i]() { results[i] = matrix(RasterScreen(&p)); });
  }
  for (auto &t : threads) t.join();
  for (auto &r : results) EXPECT_EQ(r, first);
  srand(5);
  int a = rand();
  srand(5);
  (void)matrix(RasterScreen(&p));
  // Building a screen must not draw from the global rand() sequence.
  EXPECT_EQ(rand(), a);
}
