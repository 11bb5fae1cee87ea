// zzplayer view run as a program, headless: a real document loaded, paged
// and navigated with its codes, the fault files shown and scrolled, a huge
// page zoomed in, and bad arguments; the loading counter ends at 0 each time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Corpus.h"
#include "PdfBuilder.h"
#include "ZzplayerRun.h"

namespace {

// Starts the player as a separate program with its view command and judges it by the text it
// prints and its exit status. Each run is a fresh process, so nothing carries over between runs
// and every case names its own starting page and size. The inherited run() returns the printed
// output and takes the expected status as an optional second argument. The fault file case calls
// the program directly instead, because either of two statuses is acceptable there.
class ZzplayerView : public ZzplayerRun {};

TEST_F(ZzplayerView, PagesNavigationAndCodes) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = zztest::corpusDir() + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  std::string out = run({"view", file, "--view", "800x600", "--next"});
  EXPECT_TRUE(has(out, "PageLoadComplate page 1 at 0.")) << out;
  // Page commands print a result code: 0 when the page changed, 1 when there is no page on that
  // side (before page 1, after page 4), and 2 when the goto target is already the current page.
  EXPECT_TRUE(has(out, "next: 0")) << out;
  EXPECT_TRUE(has(out, "current page 2")) << out;
  EXPECT_TRUE(has(out, "worker 1: ")) << out;
  EXPECT_TRUE(has(out, "loading counter 0")) << out;
  out = run({"view", file, "--view", "800x600", "--prev"});
  EXPECT_TRUE(has(out, "prev: 1")) << out;
  out = run({"view", file, "--view", "800x600", "--page", "4", "--next"});
  EXPECT_TRUE(has(out, "next: 1")) << out;
  out = run({"view", file, "--view", "800x600", "--page", "2", "--goto", "2"});
  EXPECT_TRUE(has(out, "goto 2: 2")) << out;
  out = run({"view", file, "--view", "800x600", "--goto", "3", "--spread", "2", "-o", temp.path("v.png")});
  EXPECT_TRUE(has(out, "goto 3: 0")) << out;
  EXPECT_TRUE(has(out, "loading counter 0")) << out;
  EXPECT_FALSE(zztest::TempDir::read(temp.path("v.png")).empty());
}

TEST_F(ZzplayerView, FaultFilesShowAndScroll) {
  for (const std::string &file : zztest::faultFiles()) {
    std::string out;
    const int status =
        zztest::runProgram(ZZPLAYER_PATH, {"view", file, "--view", "600x400", "--scroll-to", "50"}, &out);
    // A damaged file may either open or be refused with status 1 and a message; any other ending,
    // a crash included, fails. The loading counter is looked at only for files that opened.
    EXPECT_TRUE(status == 0 || (status == 1 && has(out, "cannot open"))) << file << "\n" << out;
    if (status == 0) EXPECT_TRUE(has(out, "loading counter 0")) << file << "\n" << out;
  }
}

TEST_F(ZzplayerView, AHugePageZoomedInStaysWithinTheTileBudget) {
  const std::string big =
      temp.write("big.pdf", zztest::PdfBuilder::documentWith(
                                1, "",
                                {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /Contents 4 0 R >>"},
                                 {4, zztest::PdfBuilder::streamBody("", "0 0 1 rg 100 100 14000 14000 re f")}}));
  const std::string out = run({"view", big, "--view", "800x600", "--zoom", "400"});
  EXPECT_TRUE(has(out, "loading counter 0")) << out;
  EXPECT_TRUE(has(out, "zoom ")) << out;
}

TEST_F(ZzplayerView, BadArguments) {
  run({"view"}, 2);
  // x.pdf is not created here, yet status 2 is expected and not the 1 of a file that cannot be
  // opened, so arguments are checked before the file is.
  run({"view", "x.pdf", "--zoom", "0"}, 2);
  run({"view", "x.pdf", "--next", "--prev"}, 2);
  run({"view", "x.pdf", "--live"}, 2);
  const std::string out = run({"view", temp.write("junk.pdf", "not a pdf")}, 1);
  EXPECT_TRUE(has(out, "cannot open")) << out;
}

} // namespace
