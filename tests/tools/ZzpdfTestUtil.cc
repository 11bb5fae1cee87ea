/*
 * Runs the zzpdf program for the tests and reads back what it draws: render goes through zzpdf
 * into a PPM in a temporary folder, and pixel picks single colours out of those bytes.
 */
#include "ZzpdfTestUtil.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "WriterTestUtil.h"

namespace ztest {

int zzpdf(const std::vector<std::string> &args, std::string *out) { return wtest::runProgram(ZZPDF_PATH, args, out); }

std::string render(const std::string &path, int n, bool withAnnots) {
  zztest::TempDir dir;
  const std::string out = dir.file("page.ppm");
  std::vector<std::string> args = {"render",          path,     "-o", out, "-f", std::to_string(n), "-l",
                                   std::to_string(n), "--no-aa"};
  if (!withAnnots) args.push_back("--no-annots");
  std::string text;
  const int code = zzpdf(args, &text);
  EXPECT_EQ(code, 0) << text;
  return code == 0 ? zztest::TempDir::read(out) : "";
}

Rgb pixel(const std::string &ppm, int x, int y, int *width, int *height) {
  int w = 0, h = 0, maxval = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3) return {-1, -1, -1};
  if (width) *width = w;
  if (height) *height = h;
  // One whitespace byte follows the header. With "P6\n200 300\n255" used is 14, samples start at
  // 15, and pixel (2, 1) is at 15 + 3 * 202 = 621. The range check below must precede any read.
  const size_t at = (size_t)used + 1 + 3 * ((size_t)y * w + x);
  if (x < 0 || y < 0 || x >= w || y >= h || at + 2 >= ppm.size()) return {-1, -1, -1};
  return {(unsigned char)ppm[at], (unsigned char)ppm[at + 1], (unsigned char)ppm[at + 2]};
}

} // namespace ztest
