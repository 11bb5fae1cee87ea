// zzpdf text and search run as programs: text in reading order or content
// order, words with their boxes, page ranges and form feeds, XML, addresses,
// hits with their boxes, bad arguments.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "TextFixtures.h"

namespace {

// Runs the program through the shell and returns what it prints, with stderr thrown away. The
// shell splits args at spaces, so each path has to be free of spaces and shell characters. *status
// is left as it was if popen fails, which is why callers start it at -1; a program ended by a
// signal also gives -1.
std::string run(const std::string &args, int *status, const std::string &command = "text") {
  std::string out;
  FILE *p = popen((std::string(ZZPDF_PATH) + " " + command + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  // The loop above has read to end of file first, so the program cannot be stuck on a full pipe
  // while pclose waits for it.
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A file of three pages ("pageN" on page N, an address and a phrase on the
// second) in the folder.
std::string threePages(const zztest::TempDir &dir) {
  std::map<int, std::string> objs;
  objs[200] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
  // Page i is object 3 + i and its content 300 + i: the second page is object 4, shows stream 301
  // and says "page2". All three share font 200.
  for (int i = 0; i < 3; ++i) {
    objs[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 200 0 R >> >> "
                  "/Contents " +
                  std::to_string(300 + i) + " 0 R >>";
    std::string content = zztest::showAt("F1", 10, 72, 700, "page" + std::to_string(i + 1));
    // The &, < and > are there for the XML escaping test, and Courier's fixed width lets the tests
    // work out boxes by hand: 6 points a character at size 10.
    if (i == 1) content += zztest::showAt("F1", 10, 72, 600, "quick brown fox at www.example.com & <co>");
    objs[300 + i] = zztest::PdfBuilder::streamBody("", content);
  }
  std::string path = dir.path() + "/three.pdf";
  FILE *f = fopen(path.c_str(), "wb");
  // The path is returned even though no file was made; the caller then sees it in the program's
  // exit status.
  if (!f) return path;
  std::string file = zztest::PdfBuilder::documentWith(3, "", objs);
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  return path;
}

} // namespace

TEST(ZzpdfText, TypesetPage) {
  std::string pdf = std::string(ZZ_TEXT_DATA_DIR) + "/two-column.pdf";
  int status = -1;
  std::string text = run(pdf, &status);
  EXPECT_EQ(status, 0);
  // Form feeds stand between pages and not after the last, so a single page has none.
  EXPECT_EQ(text.find('\f'), std::string::npos);
  // rfind with position 0 compares at the start only, so this means "begins with".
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
    // Extraction fails on a missing or non-numeric field, so this one check covers the whole line
    // format: four box edges, flags, size, word.
    ASSERT_TRUE(fields >> x0 >> y0 >> x1 >> y1 >> flags >> size >> word) << line;
    EXPECT_LT(x0, x1);
    EXPECT_LT(y0, y1);
    EXPECT_EQ(flags.rfind("0x", 0), 0u);
  }
  // The word list is held against the raw text, not the reading-order text, whose joined
  // hyphenated words would make the count smaller.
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
  // A last page past the end is cut back to the document's last page and is no error. The status
  // checked next is that of this run alone.
  EXPECT_EQ(run(path + " -f 3 -l 9", &status), "page3\n");
  EXPECT_EQ(status, 0);
  run(path + " -f", &status);
  EXPECT_EQ(status, 2);
  run(path + " --bogus", &status);
  EXPECT_EQ(status, 2);
  // Only a non-zero status is asked for here, while wrong arguments must give exactly 2.
  run(dir.path() + "/missing.pdf", &status);
  EXPECT_NE(status, 0);
}

TEST(ZzpdfText, XmlAndAddresses) {
  zztest::TempDir dir;
  std::string path = threePages(dir);
  int status = -1;
  std::string xml = run(path + " --xml -f 2 -l 2", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TextBlocks>\n<TextBlock x1='72.000'", 0), 0u);
  EXPECT_NE(xml.find("quick brown fox at www.example.com &amp; &lt;co&gt;</Paragraph>"), std::string::npos);
  std::string file = dir.path() + "/page.xml";
  FILE *f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(xml.data(), 1, xml.size(), f);
  fclose(f);
  // system gives 0 only if xmllint was found and accepted the file, so the test needs xmllint
  // installed.
  EXPECT_EQ(system(("xmllint --noout " + file + " 2>/dev/null").c_str()), 0);
  // Every page: pages apart by form feeds.
  std::string all = run(path + " --xml", &status);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\f'), 2);

  std::vector<std::string> urls = zztest::splitLines(run(path + " --urls", &status));
  EXPECT_EQ(status, 0);
  // Only the second page holds an address, so the whole document gives one line.
  ASSERT_EQ(urls.size(), 1u);
  std::istringstream fields(urls[0]);
  int page;
  std::string target;
  double c[8];
  ASSERT_TRUE(fields >> page >> target >> c[0] >> c[1] >> c[2] >> c[3] >> c[4] >> c[5] >> c[6] >> c[7]) << urls[0];
  EXPECT_EQ(page, 2);
  EXPECT_EQ(target, "http://www.example.com");
  // Courier: "www." starts after 19 characters of 6 points.
  EXPECT_NEAR(c[0], 72 + 19 * 6, 1e-2);
  // The box reaches 1.57 below the baseline at 600, so its lower edge takes in the descent.
  EXPECT_NEAR(c[1], 600 - 1.57, 1e-2);
  // The address has 15 characters, so it ends after 19 + 15 = 34 of them, at 72 + 204 = 276.
  EXPECT_NEAR(c[2], 72 + 34 * 6, 1e-2);
  // The two output forms exclude each other, which counts as a usage error.
  run(path + " --xml --urls", &status);
  EXPECT_EQ(status, 2);
}

TEST(ZzpdfSearch, HitsAndOptions) {
  zztest::TempDir dir;
  std::string path = threePages(dir);
  int status = -1;
  std::vector<std::string> hits = zztest::splitLines(run(path + " page", &status, "search"));
  EXPECT_EQ(status, 0);
  // "page" matches inside "page1", "page2" and "page3", so parts of words count unless --whole is
  // given.
  ASSERT_EQ(hits.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    std::istringstream fields(hits[static_cast<size_t>(i)]);
    int page;
    std::string text;
    double c[8];
    ASSERT_TRUE(fields >> page >> text >> c[0] >> c[1] >> c[2] >> c[3] >> c[4] >> c[5] >> c[6] >> c[7]);
    EXPECT_EQ(page, i + 1);
    EXPECT_EQ(text, "page");
    // Four corners of "page" in page space: along the baseline, then up.
    EXPECT_NEAR(c[0], 72, 1e-2);
    // Four characters of 6 points from 72 end at 96.
    EXPECT_NEAR(c[2], 96, 1e-2);
    EXPECT_NEAR(c[3], c[1], 1e-2);
    EXPECT_NEAR(c[4], 96, 1e-2);
    // Together with the next check this puts the box on both sides of the baseline at 700.
    EXPECT_GT(c[5], 700);
    EXPECT_LT(c[1], 700);
  }
  // Case is ignored unless --case is given, yet a hit shows the page's own spelling. With --mode
  // all, one word not found drops every hit, and hits come in page order, not query order: "fox
  // quick" gives quick first. With --ignore-space, "wnfox" finds "wn fox" and reports it with its
  // space.
  struct Case {
    const char *args;
    std::vector<std::string> texts; // page and text of each hit
  } cases[] = {
      {"PAGE2", {"2\tpage2"}},
      {"PAGE2 --case", {}},
      {"ick bro --mode phrase", {"2\tick bro"}},
      {"ick zebra --mode all", {}},
      {"fox quick --mode all", {"2\tquick", "2\tfox"}},
      {"page3 -f 2 -l 2", {}},
      {"page3 -f 3", {"3\tpage3"}},
      {"row fo --whole", {}},
      {"wnfox --ignore-space", {"2\twn fox"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> got;
    for (const std::string &l : zztest::splitLines(run(path + " " + c.args, &status, "search"))) {
      // Cuts the line at its second tab, dropping the coordinates: "2, tab, ick bro, tab, ..."
      // keeps "2, tab, ick bro". Cutting at tabs and not at spaces keeps a phrase whole.
      got.push_back(l.substr(0, l.find('\t', l.find('\t') + 1)));
    }
    EXPECT_EQ(got, c.texts) << c.args;
    // A search without hits still succeeds.
    EXPECT_EQ(status, 0) << c.args;
  }
  // The empty entry stands for a command with a file but no search text.
  for (const char *bad : {"", "--mode nine page", "page --bogus", "-f"}) {
    run(std::string(bad).empty() ? path : path + " " + bad, &status, "search");
    EXPECT_EQ(status, 2) << bad;
  }
  run(dir.path() + "/missing.pdf page", &status, "search");
  EXPECT_NE(status, 0);
}
