// Hostile pages that declare or multiply far more than they hold, run
// through zzpdf as a user runs it: each command ends with its message and
// keeps to a small heap.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "TempDir.h"

extern char **environ;

namespace {

using zztest::PdfBuilder;

struct ProgramRun {
  int exitCode = -1;
  std::string said; // standard output and error
  long peakKB = 0;  // the process's largest resident size
};

// Runs zzpdf with args and measures that process alone. Under
// AddressSanitizer the freed blocks it holds back are limited, so that the
// size measured is the program's own.
ProgramRun runZzpdf(const std::vector<std::string> &args, const std::string &outFile) {
  ProgramRun run;
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
  }
  const char *asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=16");
  std::vector<char *> envp, argv;
  for (std::string &s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {ZZPDF_PATH};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string &s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  int rc = posix_spawn(&pid, ZZPDF_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKB = usage.ru_maxrss;
  run.said = zztest::TempDir::read(outFile);
  return run;
}

std::string onePage(const std::string &resources, const std::string &contents,
                    const std::map<int, std::string> &objects) {
  std::map<int, std::string> all = objects;
  all[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources + " >> /Contents 4 0 R >>";
  all[4] = PdfBuilder::streamBody("", contents);
  return PdfBuilder::documentWith(1, "", all);
}

// Forms 10 to 10 + depth: each shows a glyph and draws the next twice, so
// the page asks for 2^depth drawings.
std::string formFanOut(int depth) {
  std::map<int, std::string> objects;
  const std::string font = "/Font << /H 9 0 R >>";
  objects[9] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i <= depth; ++i) {
    std::string res = font, ops = "BT /H 12 Tf 10 10 Td (x) Tj ET";
    if (i < depth) {
      res += " /XObject << /F " + std::to_string(11 + i) + " 0 R >>";
      ops += " /F Do /F Do";
    }
    objects[10 + i] =
        PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << " + res + " >>", ops);
  }
  return onePage(font + " /XObject << /F 10 0 R >>", "/F Do", objects);
}

// One image XObject of the dictionary entries given, drawn over the page.
std::string imagePage(const std::string &dict, const std::string &data, const std::map<int, std::string> &more = {}) {
  std::map<int, std::string> objects = more;
  objects[10] = PdfBuilder::streamBody("/Type /XObject /Subtype /Image " + dict, data);
  return onePage("/XObject << /I 10 0 R >>", "q 200 0 0 200 0 0 cm /I Do Q", objects);
}

const char *const tooMuch = "Too much content to draw; the rest is skipped";
const char *const dataEnd = "Image data end at row 0 of 2000000000";

TEST(ZzpdfHostile, DeclaredOrMultipliedWorkEndsWithItsMessageOnASmallHeap) {
  struct Case {
    const char *what;
    std::string file;
    const char *render; // what render must say
    const char *text;   // what text must say; NULL: nothing asked
  } cases[] = {
      {"forms drawing the next twice, 40 deep", formFanOut(40), tooMuch, tooMuch},
      {"an RGB image of 2e9 x 2e9 pixels over 3 bytes",
       imagePage("/Width 2000000000 /Height 2000000000 /ColorSpace /DeviceRGB /BitsPerComponent 8", "abc"), dataEnd,
       nullptr},
      {"an image mask of 2e9 x 2e9", imagePage("/Width 2000000000 /Height 2000000000 /ImageMask true", "abc"), dataEnd,
       nullptr},
      {"a 16-bit gray image 2e8 wide",
       imagePage("/Width 200000000 /Height 2000000000 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 16",
                 std::string(3000, 'a')),
       dataEnd, nullptr},
      {"an inline image of 2e9 x 2e9",
       onePage("", "q 200 0 0 200 0 0 cm BI /W 2000000000 /H 2000000000 /CS /RGB /BPC 8 ID abc EI Q", {}), dataEnd,
       nullptr},
      {"a soft mask of 2e9 x 2e9",
       imagePage("/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 11 0 R", std::string(16, 'a'),
                 {{11, PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 2000000000 /Height 2000000000 "
                                              "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                              "abc")}}),
       "Masked image too wide for the size it is drawn at; it is skipped", nullptr},
  };
  zztest::TempDir dir;
  const std::string said = dir.file("said.txt");
  // What the program itself takes (its code, and under the sanitizers their
  // own) is measured on a plain page; the hostile ones may add little.
  const long baseKB = runZzpdf({"info", dir.write("plain.pdf", onePage("", "0 0 10 10 re f", {}))}, said).peakKB;
  ASSERT_GT(baseKB, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir.write("in.pdf", c.file), png = dir.file("out.png");
    // A page the interpreter cannot draw whole is not rewritten: the clip
    // fails and nothing is saved.
    const int clipExit = c.render == tooMuch ? 1 : 0;
    const struct {
      std::vector<std::string> args;
      const char *message;
      int exitCode;
    } commands[] = {{{"render", in, "-o", png, "-r", "150"}, c.render, 0},
                    {{"text", in}, c.text, 0},
                    {{"fonts", in}, nullptr, 0},
                    {{"structure", in}, nullptr, 0},
                    {{"links", in, "1", "--text-links"}, nullptr, 0},
                    {{"clip", in, "1", "0,0,100,100", "--remove", "-o", dir.file("clipped.pdf")}, nullptr, clipExit}};
    for (const auto &command : commands) {
      SCOPED_TRACE(command.args[0]);
      ProgramRun run = runZzpdf(command.args, said);
      EXPECT_EQ(run.exitCode, command.exitCode) << run.said;
      if (command.message) {
        EXPECT_NE(run.said.find(command.message), std::string::npos) << run.said;
      }
      EXPECT_LT(run.peakKB - baseKB, 64 * 1024);
    }
  }
}

// Content drawn again is held to a multiple of what the page itself holds:
// a page drawing one form many times is drawn whole.
TEST(ZzpdfHostile, RepeatedFormsOfAnOrdinaryPageAreDrawnWhole) {
  std::string ops;
  for (int i = 0; i < 20000; ++i) ops += "q 1 0 0 1 " + std::to_string(i % 190) + " 5 cm /S Do Q\n";
  std::map<int, std::string> objects = {
      {10, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>",
                                  "0 0 1 rg 0 0 m 4 0 l 4 4 l 0 4 l h f 1 0 0 rg 1 1 2 2 re f")}};
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", onePage("/XObject << /S 10 0 R >>", ops, objects));
  ProgramRun run = runZzpdf({"render", in, "-o", dir.file("out.png"), "-r", "36"}, dir.file("said.txt"));
  EXPECT_EQ(run.exitCode, 0) << run.said;
  EXPECT_EQ(run.said.find(tooMuch), std::string::npos) << run.said;
}

} // namespace
