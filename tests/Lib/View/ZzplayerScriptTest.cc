// zzplayer script run as a program, headless on the virtual clock: wheel
// gestures page a real document forward and back with their callbacks,
// clicks become page records, a word is selected and its handles dragged,
// and bad scripts and wild input end cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Corpus.h"
#include "ZzplayerRun.h"

namespace {

class ZzplayerScript : public ZzplayerRun {};

TEST_F(ZzplayerScript, WheelsTurnThePagesForwardAndBack) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = zztest::corpusDir() + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::string script = temp.write("turn.txt", "# forward twice, back once\n"
                                                    "wheel -40 0\nwait 1\n"
                                                    "wheel -40 0\nwait 1\n"
                                                    "wheel 40 0\nwait 1\n"
                                                    "click 400 300\nwait 0.5\n");
  const std::string out = run({"script", file, script, "--view", "800x600"});
  EXPECT_TRUE(has(out, "loaded page 1")) << out;
  // Each gesture: its start, the page it came to, the end of the move; the
  // click a tap record (over text, a text pick).
  const std::vector<std::string> order = {
      "startScroll 1", "changedPage 2", "changedScroll type 0", "startScroll 2",  "changedPage 3",
      "startScroll 3", "changedPage 2", "PageViewOneTap type",  "current page 2", "loading counter 0"};
  std::size_t at = 0;
  for (const std::string &step : order) {
    const std::size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << out;
    at = found;
  }
}

TEST_F(ZzplayerScript, PinchesAndZoomsReportEveryStepAndStayWithinLimits) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = zztest::corpusDir() + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::string script = temp.write("zoom.txt", "pinch 0.5 400 300\npinch 1e6 400 300\npinch -1 400 300\n"
                                                    "wait 1\nzoom 150 animated\nwait 1\n"
                                                    "wheel 1e12 -1e12 3\nwheel 7 0 10000\nwait 1\n");
  const std::string out = run({"script", file, script, "--view", "800x600"});
  EXPECT_TRUE(has(out, "changingZoom page 1")) << out;
  EXPECT_TRUE(has(out, "changedZoom type 0")) << out;
  EXPECT_TRUE(has(out, "loading counter 0")) << out;
  EXPECT_FALSE(has(out, "nan")) << out;
}

TEST_F(ZzplayerScript, CtrlWheelZoomsByTenPercentALine) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = zztest::corpusDir() + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  // Two lines in, then one line out and a second gesture of two in.
  const std::string script = temp.write("ctrl.txt", "wheel 0 54 2 ctrl\nwait 1\nwheel 0 -54 1 ctrl\n"
                                                    "wheel 0 108 1 ctrl\nwait 1\n");
  const std::string out = run({"script", file, script, "--view", "800x600"});
  EXPECT_TRUE(has(out, "changingZoom page 1")) << out;
  EXPECT_TRUE(has(out, "changedZoom type 0")) << out;
  double zoom = 0, minimum = 0;
  const std::size_t at = out.find("current page 1, zoom ");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "current page 1, zoom %lf (minimum %lf)", &zoom, &minimum), 2) << out;
  // 1.1 a line: 1.1 x 1.1, then / 1.1 x 1.1 x 1.1.
  EXPECT_NEAR(zoom / minimum, 1.331, 1e-3) << out;
}

TEST_F(ZzplayerScript, ASelectedWordGrowsByItsHandles) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = zztest::corpusDir() + "/026-latex-multicolumn/multicolumn.pdf";
  const std::string out =
      run({"script", file, std::string(ZZ_SOURCE_DIR) + "/tests/data/scripts/select-text.txt", "--view", "800x600"});
  // The word under the click, each handle drag reported with the selection
  // and a completed markup parameter; the end handle held at the line's end.
  const std::vector<std::string> order = {"PageViewOneTap type 2 gesture 0",
                                          "text \"text.\" carets (23, 0)-(23, 5)",
                                          "param carets (23, 0)-(23, 5) complete",
                                          "selection page 1 text \"text.\"",
                                          "PageViewOneTap type 2 gesture 0 point (86.6655, 287.329)",
                                          "text \"h Lorem Ipsum text.\" carets (20, 3)-(23, 5)",
                                          "param carets (20, 3)-(23, 5) complete",
                                          "selection page 1 text \"h Lorem Ipsum text.\"",
                                          "loading counter 0"};
  std::size_t at = 0;
  for (const std::string &step : order) {
    const std::size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << out;
    at = found;
  }
  // A click beside the page selects nothing; a click on the selection's
  // overlay ends it and reports a caret deselection, no tap.
  const std::string margin = temp.write("margin.txt", "select 50 300\nselect 300 205\nclick 600 500\n");
  const std::string ended = run({"script", file, margin, "--view", "800x600"});
  EXPECT_TRUE(has(ended, "no selection")) << ended;
  EXPECT_TRUE(has(ended, "DeselectOneTap type 4")) << ended;
  EXPECT_EQ(ended.find("PageViewOneTap type 0", ended.find("DeselectOneTap type 4")), std::string::npos) << ended;
}

TEST_F(ZzplayerScript, SelectionsOnPagesWithoutTextOrRotatedAndBadSelectLines) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string dir = zztest::corpusDir();
  const std::string picks = temp.write("picks.txt", "select 400 300\nselect 100 100\nselect 799 599\n"
                                                    "select -50 10000\nhandle end 0 0\nhandle start 800 600\n"
                                                    "wait 0.5\n");
  for (const char *file : {"/007-imagemagick-images/imagemagick-images.pdf", "/015-arabic/habibi-rotated.pdf"}) {
    // A handle line without a selection is refused: the run stops there
    // (always so on the images, which have no text).
    std::string out;
    const int status = zztest::runProgram(ZZPLAYER_PATH, {"script", dir + file, picks, "--view", "800x600"}, &out);
    EXPECT_TRUE(status == 0 || status == 2) << file << out;
    if (std::string(file).find("imagemagick") != std::string::npos) {
      EXPECT_EQ(status, 2) << out;
      EXPECT_TRUE(has(out, "no selection")) << out;
      EXPECT_TRUE(has(out, "no selection to take a handle of")) << out;
    }
    EXPECT_TRUE(has(out, "loading counter 0")) << file << out;
    EXPECT_FALSE(has(out, "nan")) << file << out;
  }
  const std::string file = dir + "/026-latex-multicolumn/multicolumn.pdf";
  for (const char *bad : {"handle end 10 10\n", "handle middle 10 10\n", "handle 10 10\n", "select 1\n",
                          "select 1 2 3\n", "handle end start 1 2\n", "select 300 205\nhandle end 1 x\n"}) {
    const std::string script = temp.write("bad.txt", bad);
    const std::string out = run({"script", file, script}, 2);
    EXPECT_TRUE(has(out, "loading counter 0")) << bad << out;
  }
  // Pages that do not exist.
  const std::string one = temp.write("one.txt", "select 300 205\n");
  run({"script", file, one, "--page", "0"}, 2);
  run({"script", file, one, "--page", "-1"}, 2);
  run({"script", file, one, "--page", "4"}, 1); // of 3
}

TEST_F(ZzplayerScript, BadScriptsAndArguments) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = zztest::corpusDir() + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  run({"script", file}, 2);
  run({"script", file, temp.path("missing.txt")}, 1);
  for (const char *bad :
       {"wheel\n", "wheel 1 x\n", "jump 1 2\n", "wait -1\n", "wait 99999\n", "zoom 0\n", "drag 0 0 1 1 0\n",
        "wheel 1 1 1e9\n", "pinch 1 1 1 ctrl\n", "click 1 1 1e20\n", "click 1 1 1 0\n", "click 1 1 4\n"}) {
    const std::string script = temp.write("bad.txt", bad);
    const std::string out = run({"script", file, script}, 2);
    EXPECT_TRUE(has(out, "loading counter 0")) << bad << out;
  }
}

} // namespace
