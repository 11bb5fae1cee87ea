// What the zzpdf tests share: the program run with arguments, and pages
// drawn by it.
#pragma once

#include <string>
#include <vector>

namespace ztest {

// zzpdf run with these arguments; its exit code, and its output in *out.
int zzpdf(const std::vector<std::string> &args, std::string *out = nullptr);
// Page n of the file drawn by zzpdf at 72 dpi with its annotations, or
// without them when withAnnots is false (the PPM bytes); "" when it could
// not be drawn.
std::string render(const std::string &path, int n, bool withAnnots = true);

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
// A pixel of a binary PPM as render gives it; {-1, -1, -1} outside.
Rgb pixel(const std::string &ppm, int x, int y, int *width = nullptr, int *height = nullptr);

} // namespace ztest
