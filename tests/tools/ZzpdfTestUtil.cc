#include "ZzpdfTestUtil.h"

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

} // namespace ztest
