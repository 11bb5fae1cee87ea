// zzplayer show --edit --close on copies of a file: saved and changed, or
// with --no-save not saved and byte for byte as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Corpus.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, which is why the caller
// asserts that the original is not empty.
std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ZzplayerShow, CloseSavesTheEditUnlessNoSave) {
  const std::string dir = zztest::corpusDir();
  const std::string source = dir + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  zztest::TempDir temp;
  setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1);
  const std::string original = readAll(source);
  ASSERT_FALSE(original.empty());
  // Each round edits its own fresh copy, so the corpus file is never written and a saved edit
  // cannot leak into the other round.
  for (bool noSave : {false, true}) {
    const std::string file = temp.path(noSave ? "kept.pdf" : "saved.pdf");
    std::ofstream(file, std::ios::binary) << original;
    std::vector<std::string> args{"show", file, "--edit", "--close"};
    if (noSave) args.push_back("--no-save");
    std::string out;
    ASSERT_EQ(zztest::runProgram(ZZPLAYER_PATH, args, &out), 0) << out;
    EXPECT_NE(out.find("edit made, document modified yes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("willCloseDocument writer on the document, 4 pages\n"), std::string::npos) << out;
    EXPECT_NE(out.find(noSave ? "dismissedPlayer\nnot saved\n" : "dismissedPlayer\nsaved\n"), std::string::npos) << out;
    // One comparison covers both rounds: with --no-save the bytes must equal the original, and
    // without it they must differ. A save that wrote nothing would therefore fail too.
    EXPECT_EQ(readAll(file) == original, noSave) << out;
  }
}

} // namespace
