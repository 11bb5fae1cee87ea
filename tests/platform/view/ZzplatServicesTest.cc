// zzplat collection, text and panels without a window: what they print, what
// they draw, and the arguments they refuse. (The services' window checks
// run under Xvfb, tests/platform/gtk.)
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

#include "TempDir.h"
#include "platform/base/FileManager.h"
#include "platform/graphics/Image.h"

using namespace plat;

namespace {

// Runs zzplat with the arguments; the exit status, and what it printed.
int zzplat(const std::string &args, std::string *out) {
  // Standard error joins standard output, so the messages of a refused run can be read as well.
  // The arguments go through the shell unquoted: a space separates two of them.
  std::string command = std::string(ZZPLAT) + " " + args + " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::size_t n;
  // Emptied only once the pipe is open, so a test can use one string for several runs without
  // mixing their output.
  out->clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  // A run that ends by a signal has no exit status and gives -1, so a crash never passes for the 0
  // or 2 a test expects.
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes the text from the first place head occurs, which need not be a line's start, up to the
// newline. Without head the result is empty, and std::stoi or std::stod on that throws.
std::string lineAfter(const std::string &out, const std::string &head) {
  std::size_t at = out.find(head);
  if (at == std::string::npos) return "";
  at += head.size();
  return out.substr(at, out.find('\n', at) - at);
}

TEST(ZzplatServices, ACollectionMakesItemsOnlyForTheCellsThatShow) {
  zztest::TempDir dir;
  std::string out;
  ASSERT_EQ(zzplat("collection 1000 " + dir.file("grid.png") + " --scale 2", &out), 0) << out;
  EXPECT_EQ(lineAfter(out, "cells "), "1000");
  EXPECT_EQ(lineAfter(out, "columns "), "4");
  // Scrolled to the middle cell, 501: the rows about it show.
  std::smatch m;
  std::string shown = lineAfter(out, "shown ");
  ASSERT_TRUE(std::regex_match(shown, m, std::regex("(\\d+) to (\\d+)"))) << out;
  EXPECT_LE(std::stoi(m[1]), 501);
  EXPECT_GE(std::stoi(m[2]), 501);
  int made = std::stoi(lineAfter(out, "items made "));
  // Both ends of the range show, hence the 1: cells 497 to 508 would need at least 12 items. The
  // limit of 24 below leaves room for a few spare ones but not for one item per cell.
  EXPECT_GE(made, std::stoi(m[2]) - std::stoi(m[1]) + 1);
  EXPECT_LE(made, 24);
  std::optional<std::string> png = FileManager::read(dir.file("grid.png"), 1 << 24);
  ASSERT_TRUE(png);
  ImageRef image = Image::decode(*png);
  ASSERT_TRUE(image);
  // At scale 2 these pixels stand for 420 by 300 points.
  EXPECT_EQ(image->pixelWidth(), 840);
  EXPECT_EQ(image->pixelHeight(), 600);

  ASSERT_EQ(zzplat("collection 0", &out), 0) << out;
  EXPECT_EQ(lineAfter(out, "items made "), "0");
  for (const char *bad : {"collection 12x", "collection 5 --scale 3"}) EXPECT_EQ(zzplat(bad, &out), 2) << bad;
}

TEST(ZzplatServices, TextShowsItsRunsAndShrinksItsLabelBeforeCuttingIt) {
  std::string out;
  ASSERT_EQ(zzplat("text", &out), 0) << out;
  EXPECT_EQ(lineAfter(out, "runs "), "4");
  double scale = std::stod(lineAfter(out, "shrinking label scale "));
  EXPECT_GT(scale, 0.25);
  EXPECT_LT(scale, 1);
  EXPECT_EQ(lineAfter(out, "cut label scale "), "0.250, cut");
  // Two paragraphs of 22-point lines and 8 points between them.
  double height = std::stod(lineAfter(out, "paragraph height "));
  // A height of 140 passes, for instance: 140 - 8 = 132, six lines of 22. Whole numbers this small
  // are exact in a double, so comparing with 0 is sound.
  EXPECT_EQ(std::fmod(height - 8, 22.0), 0) << height;
}

TEST(ZzplatServices, PanelsAnswerFromTheirScriptAndNeverPrintThePassword) {
  std::string out;
  ASSERT_EQ(zzplat("panels", &out), 0) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("open panel: /.*/zzplat-panels-\\d+/sample\\.pdf\n"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("save panel: /.*/zzplat-panels-\\d+/Copy of sample\\.pdf\n"))) << out;
  EXPECT_NE(out.find("alert: button 1, a password of 6 characters\n"), std::string::npos) << out;
  EXPECT_NE(out.find("printer: Print to PDF (default)\n"), std::string::npos) << out;
  // The alert line may give the password's length, 6, but the word itself must not appear anywhere
  // in the output.
  EXPECT_EQ(out.find("secret"), std::string::npos);
  EXPECT_EQ(zzplat("panels --ask", &out), 2);
  EXPECT_EQ(zzplat("panels --loud", &out), 2);
}

} // namespace
