// zzplayer layout run as a program: pages of given sizes, the corpus's
// two-page spreads and a long document opened in the middle, hostile sizes
// and bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace {

// Runs the player's layout command and compares the text it prints with expected geometry, page
// groups and exit statuses. Arguments go through run, which checks the status and splits the
// output into lines; starting then picks the lines of one kind by their first word, such as group,
// current or range. The corpus tests are skipped when their file cannot be opened. The temporary
// folder serves as the cache folder and holds the broken file of the last test.
class ZzplayerLayout : public ::testing::Test {
protected:
  // SetUp comes before the test body, so the variable is in place when the player is started; the
  // 1 replaces a value that is already set.
  void SetUp() override { setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1); }
  std::vector<std::string> run(const std::vector<std::string> &args, int expectedStatus = 0) {
    std::string out;
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a method
    // returning a vector cannot do. A wrong status is recorded and the lines are still returned.
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, args, &out), expectedStatus) << out;
    return zztest::splitLines(out);
  }
  // The lines that begin with the word.
  static std::vector<std::string> starting(const std::vector<std::string> &lines, const std::string &word) {
    std::vector<std::string> found;
    for (const auto &l : lines) {
      // With position 0, rfind can match nowhere but at the start of the line; the added space
      // keeps a longer word with the same beginning out.
      if (l.rfind(word + " ", 0) == 0) found.push_back(l);
    }
    return found;
  }
  zztest::TempDir temp;
};

TEST_F(ZzplayerLayout, PagesOfGivenSizes) {
  const std::vector<std::string> lines =
      run({"layout", "--pages", "600x800,600x800,600x800", "--view", "1200x800", "--fit", "7"});
  EXPECT_EQ(starting(lines, "content"), std::vector<std::string>{"content 3901 x 802"});
  // Frames are 2 larger than their pages both ways, so the margin is (1200 - 602) / 2 = 299. The
  // first start is 1 + 299 = 300, and the next adds a frame and two margins: 300 + 602 + 2 x 299 =
  // 1500.
  EXPECT_EQ(starting(lines, "group"), (std::vector<std::string>{
                                          "group 1-1 blanks 0+0 frame (300, 0, 602, 802) margin 299 start 300",
                                          "group 2-2 blanks 0+0 frame (1500, 0, 602, 802) margin 299 start 1500",
                                          "group 3-3 blanks 0+0 frame (2700, 0, 602, 802) margin 299 start 2700",
                                      }));
  EXPECT_EQ(starting(lines, "current"), std::vector<std::string>{"current 1-1 page 1 shown (299, 0, 602, 802)"});
  EXPECT_EQ(starting(lines, "range"), std::vector<std::string>{"range 1-3"});
  EXPECT_EQ(starting(lines, "queue"), std::vector<std::string>{"queue 0"});

  // Paging off: no margins, the strip from 1.0; vertical: groups one below the other.
  const std::vector<std::string> off =
      run({"layout", "--pages", "600x800,600x800", "--view", "500x800", "--fit", "7", "--paging", "off"});
  // The second start is the first plus one frame, 1 + 602 = 603, although the view is just 500
  // wide.
  EXPECT_EQ(starting(off, "group"), (std::vector<std::string>{
                                        "group 1-1 blanks 0+0 frame (1, 0, 602, 802) margin 0 start 1",
                                        "group 2-2 blanks 0+0 frame (603, 0, 602, 802) margin 0 start 603",
                                    }));
  const std::vector<std::string> down =
      run({"layout", "--pages", "600x800,600x800", "--view", "602x900", "--fit", "7", "--scroll", "v"});
  // The same sums on the other axis: margin (900 - 802) / 2 = 49, starts 1 + 49 = 50 and 50 + 802
  // + 2 x 49 = 950. The frame is as wide as the view, so x is 0.
  EXPECT_EQ(starting(down, "group"), (std::vector<std::string>{
                                         "group 1-1 blanks 0+0 frame (0, 50, 602, 802) margin 49 start 50",
                                         "group 2-2 blanks 0+0 frame (0, 950, 602, 802) margin 49 start 950",
                                     }));
}

TEST_F(ZzplayerLayout, CorpusTwoPageSpreads) {
  const std::string file = zztest::corpusDir() + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  if (!std::ifstream(file)) GTEST_SKIP() << "no corpus";
  const std::vector<std::string> lines = run({"layout", file, "--spread", "2", "--blank", "1", "--goto", "3"});
  const std::vector<std::string> groups = starting(lines, "group");
  // One blank before four pages fills five places, so the third spread needs a blank after page 4.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].rfind("group 1-1 blanks 1+0 ", 0), 0u) << groups[0];
  EXPECT_EQ(groups[1].rfind("group 2-3 blanks 0+0 ", 0), 0u) << groups[1];
  EXPECT_EQ(groups[2].rfind("group 4-4 blanks 0+1 ", 0), 0u) << groups[2];
  const std::vector<std::string> current = starting(lines, "current");
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0].rfind("current 2-3 page 3 ", 0), 0u) << current[0];
  EXPECT_EQ(starting(lines, "range"), std::vector<std::string>{"range 1-4"});

  // Right to left: page 1's spread at the right end of the strip.
  const std::vector<std::string> rtl = run({"layout", file, "--spread", "2", "--blank", "1", "--read", "2"});
  const std::vector<std::string> rgroups = starting(rtl, "group");
  ASSERT_EQ(rgroups.size(), 2u);
  // The 7 steps over "frame (" and stod stops at the comma, so "frame (300, 0" gives 300.
  auto x = [](const std::string &line) { return std::stod(line.substr(line.find("frame (") + 7)); };
  EXPECT_GT(x(rgroups[0]), x(rgroups[1])) << rgroups[0] << "\n" << rgroups[1];
}

TEST_F(ZzplayerLayout, LongDocumentOpenedInTheMiddle) {
  const std::string file = zztest::corpusDir() + "/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  if (!std::ifstream(file)) GTEST_SKIP() << "no corpus";
  const std::vector<std::string> lines = run({"layout", file, "--goto", "60"});
  std::vector<std::string> pages;
  // Cut before " blanks", a line keeps its page range and drops the frame numbers, which depend on
  // the page sizes.
  for (const auto &g : starting(lines, "group")) pages.push_back(g.substr(0, g.find(" blanks")));
  EXPECT_EQ(pages,
            (std::vector<std::string>{"group 58-58", "group 59-59", "group 60-60", "group 61-61", "group 62-62"}));
  const std::vector<std::string> current = starting(lines, "current");
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0].rfind("current 60-60 page 60 ", 0), 0u) << current[0];
  EXPECT_EQ(starting(lines, "range"), std::vector<std::string>{"range 58-62"});
}

TEST_F(ZzplayerLayout, HostileSizesAndBadArguments) {
  const std::vector<std::string> lines =
      run({"layout", "--pages", "0x0,-5x800,nanx800,1e9x1e9,600x800", "--spread", "2", "--goto", "5"});
  for (const auto &l : lines) {
    EXPECT_EQ(l.find("nan"), std::string::npos) << l;
    EXPECT_EQ(l.find("inf"), std::string::npos) << l;
  }
  EXPECT_FALSE(starting(lines, "current").empty());
  // An empty list is a valid document without pages: status 0, unlike the missing argument below.
  const std::vector<std::string> none = run({"layout", "--pages", ""});
  EXPECT_EQ(starting(none, "current"), std::vector<std::string>{"current none"});
  // Status 2 stands for arguments that are refused, status 1 for a file that cannot be opened as a
  // PDF.
  run({"layout"}, 2);
  run({"layout", "--pages", "600x800", "--fit", "9"}, 2);
  run({"layout", "--pages", "600x800", "--view", "0x0"}, 2);
  run({"layout", "--pages", "600by800"}, 2);
  run({"layout", temp.write("bad.pdf", "not a pdf")}, 1);
}

} // namespace
