// zzplayer script's page verbs run as a program, headless on the virtual
// clock: search hits, presenter steps, page insertion and removal (on a
// copy of the file), reload, a size change and a memory warning; and bad
// words and page numbers ending cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "ZzplayerRun.h"

namespace {

// Plays scripts of page verbs through the inherited run and looks for the lines the player prints
// about them. The verbs of a script act one after another on the same open document, so a later
// line can depend on an earlier one, as with a removal that needs the page just inserted. Verbs
// with impossible page numbers are reported while the script goes on with status 0, whereas lines
// that cannot be read end it with status 2. The tests are skipped without a corpus.
class ZzplayerPagesScript : public ZzplayerRun {
protected:
  // Binary mode gives the bytes unchanged on any platform, which the comparison before and after
  // an edit relies on.
  static std::string bytesOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
};

TEST_F(ZzplayerPagesScript, SearchPresenterReloadResizeAndMemory) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = zztest::corpusDir() + "/026-latex-multicolumn/multicolumn.pdf";
  const std::string script = temp.write("pages.txt", "search Lorem\n"
                                                     "presenter next\n"
                                                     "presenter escape\n"
                                                     "reload 2\n"
                                                     "resize 600 900\n"
                                                     "memory-warning\n");
  const std::string out = run({"script", file, script, "--view", "800x600"});
  // "Lorem" opens the title and the first paragraph of page 1.
  EXPECT_TRUE(has(out, "search page 1: ")) << out;
  // The check above would also accept a search that found nothing, so zero hits are ruled out
  // here.
  EXPECT_FALSE(has(out, "search page 1: 0 hits")) << out;
  EXPECT_TRUE(has(out, "  hit frame (")) << out;
  EXPECT_TRUE(has(out, "presenter next YES, current object page 1")) << out;
  EXPECT_TRUE(has(out, "presenter escape NO")) << out;
  EXPECT_TRUE(has(out, "reloaded at page 2")) << out;
  EXPECT_TRUE(has(out, "PageLoadComplate page 2")) << out;
  EXPECT_TRUE(has(out, "log: willRotate = ")) << out;
  // Page 2 comes from the reload before it: the size change has to keep the current page.
  EXPECT_TRUE(has(out, "resized to 600x900: current page 2")) << out;
  EXPECT_TRUE(has(out, " after; resident ")) << out;
  EXPECT_TRUE(has(out, "loading counter 0")) << out;
}

TEST_F(ZzplayerPagesScript, PageEditsWorkOnACopyAndGoToPagesThatExist) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file =
      temp.write("four.pdf", bytesOf(zztest::corpusDir() + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf"));
  // Compared again after the run: the edits must not reach the file that was passed in.
  const std::string original = bytesOf(file);
  // The page count goes from 4 to 5 and back to 4, so page 5 can be removed thanks to the
  // insertion alone. The three lines after that must leave the count at 4; position 6 would leave
  // a gap behind the last page.
  const std::string script = temp.write("edit.txt", "insert-page 2\n"
                                                    "remove-page 5\n"
                                                    "remove-page 0\n"
                                                    "insert-page -1\n"
                                                    "insert-page 6\n");
  const std::string out = run({"script", file, script, "--view", "800x600"});
  EXPECT_TRUE(has(out, "insert-page 2: done, 5 pages")) << out;
  // The last page removed: the view on the new last page.
  EXPECT_TRUE(has(out, "remove-page 5: done, 4 pages, current page 4")) << out;
  EXPECT_TRUE(has(out, "remove-page 0: invalid, 4 pages")) << out;
  EXPECT_TRUE(has(out, "insert-page -1: invalid, 4 pages")) << out;
  EXPECT_TRUE(has(out, "insert-page 6: invalid, 4 pages")) << out;
  EXPECT_EQ(bytesOf(file), original);
}

TEST_F(ZzplayerPagesScript, BadWordsAndTheOnlyPageEndCleanly) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string one = zztest::corpusDir() + "/001-trivial/minimal-document.pdf";
  // 64 x 1024 = 65536 bytes, the number the refusal must name.
  std::string script = "search " + std::string(64 * 1024, 'x') + "\n";
  // The length is given because the constructor would otherwise stop at the zero byte and lose the
  // line end, joining this line to the next. Seven characters for "search ", two, the zero, three
  // and the line end make 14.
  script += std::string("search Lo\0rem\n", 14);
  // None of this is valid UTF-8: ff and fe never occur in it, c3 lacks its second byte, and ed a0
  // 80 encodes half of a surrogate pair.
  script += "search \xff\xfe\xc3(\xed\xa0\x80\n";
  // The document has one page, so its removal must be refused, and the reloads ask for pages
  // outside the range 1 to 1.
  script += "remove-page 1\nreload 0\nreload -1\nreload 9\npresenter prev\n";
  const std::string out = run({"script", one, temp.write("bad.txt", script), "--view", "800x600"});
  EXPECT_TRUE(has(out, "search refused: 65536 bytes of words")) << out;
  EXPECT_TRUE(has(out, "remove-page 1: invalid, 1 pages, current page 1")) << out;
  EXPECT_TRUE(has(out, "reloaded at page 1")) << out;
  EXPECT_TRUE(has(out, "current page 1")) << out;
  EXPECT_TRUE(has(out, "loading counter 0")) << out;
  // A verb that cannot be read stops the script.
  run({"script", one, temp.write("worse.txt", "presenter sideways\n"), "--view", "800x600"}, 2);
  // A width of 0 is treated like an unreadable line and stops the script, unlike the page numbers
  // out of range above.
  run({"script", one, temp.write("worst.txt", "resize 0 10\n"), "--view", "800x600"}, 2);
}

} // namespace
