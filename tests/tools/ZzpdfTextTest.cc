// zzpdf text run as a program: text in reading order or content order,
// words with their boxes, page ranges and form feeds, bad arguments.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "TextFixtures.h"

namespace {

std::string run(const std::string &args, int *status) {
  std::string out;
  FILE *p = popen((std::string(ZZPDF_PATH) + " text " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

} // namespace

TEST(ZzpdfText, TypesetPage) {
  std::string pdf = std::string(ZZ_TEXT_DATA_DIR) + "/two-column.pdf";
  int status = -1;
  std::string text = run(pdf, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text.find('\f'), std::string::npos);
  EXPECT_EQ(text.rfind("Notes on the harbour and the glacier\n", 0), 0u);
  std::string raw = run(pdf + " --raw", &status);
  EXPECT_EQ(status, 0);
  // In content order a word hyphenated at a line end stays two words.
  EXPECT_GT(zztest::splitWords(raw).size(), zztest::splitWords(text).size());

  std::istringstream words(run(pdf + " --words", &status));
  EXPECT_EQ(status, 0);
  int lines = 0;
  for (std::string line; std::getline(words, line); ++lines) {
    std::istringstream fields(line);
    double x0, y0, x1, y1, size;
    std::string flags, word;
    ASSERT_TRUE(fields >> x0 >> y0 >> x1 >> y1 >> flags >> size >> word) << line;
    EXPECT_LT(x0, x1);
    EXPECT_LT(y0, y1);
    EXPECT_EQ(flags.rfind("0x", 0), 0u);
  }
  EXPECT_EQ(lines, static_cast<int>(zztest::splitWords(raw).size()));
}

TEST(ZzpdfText, PagesAndArguments) {
  zztest::TempDir dir;
  std::map<int, std::string> objs;
  objs[200] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i < 3; ++i) {
    objs[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 200 0 R >> >> "
                  "/Contents " +
                  std::to_string(300 + i) + " 0 R >>";
    objs[300 + i] =
        zztest::PdfBuilder::streamBody("", zztest::showAt("F1", 10, 72, 700, "page" + std::to_string(i + 1)));
  }
  std::string path = dir.path() + "/three.pdf";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string file = zztest::PdfBuilder::documentWith(3, "", objs);
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  int status = -1;
  EXPECT_EQ(run(path, &status), "page1\n\fpage2\n\fpage3\n");
  EXPECT_EQ(run(path + " -f 2 -l 3", &status), "page2\n\fpage3\n");
  EXPECT_EQ(run(path + " -f 3 -l 9", &status), "page3\n");
  EXPECT_EQ(status, 0);
  run(path + " -f", &status);
  EXPECT_EQ(status, 2);
  run(path + " --bogus", &status);
  EXPECT_EQ(status, 2);
  run(dir.path() + "/missing.pdf", &status);
  EXPECT_NE(status, 0);
}
