// The programs' front doors: didaz-zezevo --help names its arguments and
// where the keys are, without starting GTK; zzapp --help lists every script
// step of its table, and a step outside the table is refused by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(ProgramHelp, TheReaderNamesItsArgumentsAndTheKeys) {
  for (const char *flag : {"--help", "-h"}) {
    std::string out;
    ASSERT_EQ(zztest::runProgram(ZZAPP_READER, {flag}, &out), 0) << flag;
    EXPECT_EQ(out.rfind("usage: didaz-zezevo [FILE|URL...]\n", 0), 0u) << out;
    for (const char *part : {"  FILE  ", "  URL   ", "\"didaz\"", "\"zopdfs\"", "\"zezevo\"", "docs/commands.md"})
      EXPECT_TRUE(has(out, part)) << flag << ": " << part;
  }
  // After the files it is still a request for help, not a file called --help.
  std::string out;
  EXPECT_EQ(zztest::runProgram(ZZAPP_READER, {"a.pdf", "--help"}, &out), 0);
  EXPECT_TRUE(has(out, "usage: didaz-zezevo")) << out;
}

TEST(ProgramHelp, TheDriverListsItsCommandsAndScriptSteps) {
  std::string out;
  ASSERT_EQ(zztest::runProgram(ZZAPP_ZZAPP, {"--help"}, &out), 0);
  // One case per kind of step: headless and window alike, the browser's
  // steps, the panels', window-only ones.
  const std::vector<std::string> expected = {
      "usage: zzapp run SCRIPT [FILE|URL...]",
      "       zzapp recent (list | add PATH)",
      "       zzapp stamp OUT.png --size WxH",
      "script steps, one a line (\"#\" starts a comment):",
      "\n  key K ",
      "\n  settle ",
      "\n  print FIRST LAST [landscape] -o OUT.pdf\n",
      "\n  select-row PANEL N...",
      "\n  dump-panel NAME ",
      "\n  files ",
      "\n  browser-key K ",
      "\n  modal-key K ",
      "\n  check                (--window)",
      "\n  sheet-type page|memo TEXT  (--window)",
  };
  for (const std::string &part : expected) EXPECT_TRUE(has(out, part)) << part << "\nin:\n" << out;
  // Bad arguments print the same list, to standard error, with status 2.
  std::string bad;
  EXPECT_EQ(zztest::runProgram(ZZAPP_ZZAPP, {"nonsense"}, &bad), 2);
  EXPECT_EQ(bad, out);
}

TEST(ProgramHelp, AStepOutsideTheTableIsRefusedByName) {
  zztest::TempDir dir;
  const std::string script = dir.write("script.txt", "wait 0\nnot-a-step 1 2\ndump\n");
  std::string out;
  EXPECT_EQ(zztest::runProgram(ZZAPP_ZZAPP, {"run", script}, &out), 1);
  EXPECT_TRUE(has(out, "zzapp: line 2: unknown step \"not-a-step\"")) << out;
  EXPECT_FALSE(has(out, "registry:")) << "the run went on after the refused step:\n" << out;
}

} // namespace
