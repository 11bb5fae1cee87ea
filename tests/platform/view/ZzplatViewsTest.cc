// zzplat views without a window: what the demo's views print for a script,
// its snapshot, and the scripts and arguments it refuses. (Its window check
// runs under Xvfb, tests/platform/gtk.)
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "TempDir.h"
#include "platform/base/FileManager.h"
#include "platform/graphics/Image.h"

using namespace plat;

namespace {

// Runs zzplat views on a script; the exit status, and what it printed.
int views(const std::string &script, const std::string &args, std::string *out, zztest::TempDir &dir) {
  std::string path = dir.file("script.txt");
  if (!FileManager::writeAtomically(path, script)) return -1;
  std::string command = std::string(ZZPLAT) + " views " + path + " " + args + " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::size_t n;
  out->clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool has(const std::string &out, const std::string &line) { return out.find(line + "\n") != std::string::npos; }

TEST(ZzplatViews, TheViewsSayWhatReachedThem) {
  zztest::TempDir dir;
  std::string out;
  // Page 1 sits at (20, 20) of the window: the scroll view at 10, the grid's margin 10.
  // Page 5 (second row, middle) at (130, 160). Lines scroll 54 points each.
  std::string script = "click 60 70\n"
                       "# a comment, and a blank line\n"
                       "\n"
                       "drag 140 170 200 170 2\n"
                       "key q\n"
                       "wheel 100 100 0 -2\n"
                       "wheel 100 100 0 -1 x3\n"
                       "click 400 22\n"
                       "type ab\n"
                       "key return\n";
  ASSERT_EQ(views(script, dir.file("end.png") + " --scale 2", &out, dir), 0) << out;
  for (const char *line :
       {"page 1 down (40, 50)", "page 1 up (40, 50)", "page 5 down (10, 10)", "page 5 drag (40, 10)",
        "page 5 drag (70, 10)", "page 5 up (70, 10)", "page 5 key q", "scroll (0, 108) x1", "scroll (0, 162) x1",
        "scroll (0, 216) x1", "scroll (0, 230) x1", "editor begin", "editor change [0, 0] \"a\"",
        "editor change [1, 0] \"b\"", "editor return", "editor end \"ab\""})
    EXPECT_TRUE(has(out, line)) << line << " missing from\n" << out;
  EXPECT_FALSE(has(out, "scroll (0, 270) x1")); // the third line stops at the grid's end
  std::optional<std::string> png = FileManager::read(dir.file("end.png"), 1 << 24);
  ASSERT_TRUE(png);
  ImageRef image = Image::decode(*png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 960);
  EXPECT_EQ(image->pixelHeight(), 720);
}

TEST(ZzplatViews, TenThousandWheelEventsAndAPinchTooFar) {
  zztest::TempDir dir;
  std::string out;
  // The grid is 570 points high in a view of 340: the visible area stops 230 down.
  ASSERT_EQ(views("wheel 100 100 0 -1 x10000\npinch 100 100 -1\n", "", &out, dir), 0) << out;
  EXPECT_TRUE(has(out, "scroll (0, 230) x1"));
  EXPECT_FALSE(has(out, "scroll (0, 240) x1"));
  EXPECT_NE(out.find("magnification 0 refused"), std::string::npos) << out;
}

TEST(ZzplatViews, BadScriptsAreRefusedWithTheirLine) {
  zztest::TempDir dir;
  const struct {
    const char *script;
    const char *message;
  } cases[] = {
      {"click 1 2\nfly 3 4\n", "line 2: unknown step \"fly\""},
      {"click 1\n", "line 1: click takes X Y"},
      {"click 1 2 sideways\n", "line 1: unknown button \"sideways\""},
      {"drag 0 0 1 1 0\n", "line 1: bad number of drag steps"},
      {"wheel 1 2 nan 0\n", "line 1: wheel takes X Y DX DY"},
      {"wheel 1 2 0 1 x0\n", "line 1: unknown wheel option \"x0\""},
      {"pinch 1 2\n", "line 1: pinch takes X Y M"},
      {"key\n", "line 1: key takes a key"},
      {"key f1\n", "line 1: unknown key \"f1\""},
      {"key hyper a\n", "line 1: unknown modifier \"hyper\""},
      {"type\n", "line 1: type takes"},
      {"wait -1\n", "line 1: wait takes 0 to 3600 seconds"},
      {"click 1e300 0\n", "line 1: click takes X Y"},
      {"wheel 1 1 0 1 x100000\nwheel 1 1 0 1 x100000\nwheel 1 1 0 1 x100000\nwheel 1 1 0 1 x100000\n"
       "wheel 1 1 0 1 x100000\nwheel 1 1 0 1 x100000\nwheel 1 1 0 1 x100000\nwheel 1 1 0 1 x100000\n"
       "wheel 1 1 0 1 x100000\nwheel 1 1 0 1 x100000\nwheel 1 1 0 1 x1\n",
       "line 11: the script asks for too many events"},
  };
  for (const auto &c : cases) {
    std::string out;
    EXPECT_EQ(views(c.script, "", &out, dir), 1) << c.script;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("page"), std::string::npos) << "nothing runs: " << out;
  }
  std::string out;
  EXPECT_EQ(views("click 1 2\n", "--scale 3", &out, dir), 2);
  EXPECT_EQ(views("click 1 2\n", "a.png b.png", &out, dir), 2);
}

} // namespace
