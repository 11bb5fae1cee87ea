// What the zzpdf tests share: the program run with arguments, and pages
// drawn by it.
#pragma once

#include <string>
#include <vector>

namespace ztest {

// zzpdf run with these arguments; its exit code, and its output in *out.
int zzpdf(const std::vector<std::string> &args, std::string *out = nullptr);
// Page n of the file drawn by zzpdf at 72 dpi (the PPM bytes); "" when it
// could not be drawn.
std::string render(const std::string &path, int n);

} // namespace ztest
