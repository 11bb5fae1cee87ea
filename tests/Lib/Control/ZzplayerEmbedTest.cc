// zzplayer embed: 004-pdflatex-4-pages embedded in a page of a test PDF,
// shown floating, full screen and inline over the 800 x 600 host through
// the registry and the factory; a damaged embedded document ends its link
// and leaves the host as it was. The host files also serve the window
// checks (ZZ_EMBED_DIR).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace zzembedtool {

std::string corpus004() {
  const std::string dir = zztest::corpusDir();
  if (dir.empty()) return {};
  const std::string path = dir + "/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Page 1 (612 x 792) with one Screen annotation whose rendition plays the
// embedded document.
std::string hostPdf(const std::string &embedded) {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Screen /Rect [106 300 506 700] "
                "/A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >> >>";
  objects[20] = "<< /Type /Rendition /S /MR /C 21 0 R /SP << /BE << /W 3 >> >> >>";
  objects[21] = "<< /Type /MediaClip /S /MCD /CT (application/pdf) /N (Pages) "
                "/D << /Type /Filespec /F (pages.pdf) /UF (pages.pdf) /EF << /F 22 0 R >> >> >>";
  objects[22] = zztest::PdfBuilder::streamBody("/Type /EmbeddedFile", embedded);
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

void writeHosts(const std::string &dir, const std::string &embedded) {
  std::ofstream(dir + "/embed-host.pdf", std::ios::binary) << hostPdf(embedded);
  std::string damaged = embedded.substr(0, embedded.size() / 3);
  std::ofstream(dir + "/embed-damaged.pdf", std::ios::binary) << hostPdf(damaged);
}

std::string run(const std::vector<std::string> &args) {
  std::string out;
  const int status = zztest::runProgram(ZZPLAYER_PATH, args, &out);
  return "status " + std::to_string(status) + "\n" + out;
}

// "  subview X Y W x H" lines, in order.
std::vector<std::vector<double>> subviewFrames(const std::string &out) {
  std::vector<std::vector<double>> found;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("  subview ", 0) != 0) continue;
    std::istringstream words(line.substr(10));
    double x = 0, y = 0, w = 0, h = 0;
    std::string times;
    words >> x >> y >> w >> times >> h;
    found.push_back({x, y, w, h});
  }
  return found;
}

TEST(ZzplayerEmbed, ThreeScreensOverTheHost) {
  const std::string embedded = corpus004();
  if (embedded.empty()) GTEST_SKIP() << "no corpus";
  zztest::TempDir temp;
  writeHosts(temp.path(), embedded);
  const std::string host = temp.path("embed-host.pdf");

  // Floating: a portrait page in the middle two thirds of a landscape
  // host, as high as they are, centred.
  std::string out = run({"embed", host, "1", "--mode", "0", "-o", temp.path("float.png")});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("embedded player: 4 pages, loaded yes, popup yes\n"), std::string::npos) << out;
  EXPECT_NE(out.find("screen 0.00 0.00 800.00 x 600.00 in the root view\n"), std::string::npos) << out;
  std::vector<std::vector<double>> p = subviewFrames(out);
  ASSERT_EQ(p.size(), 2u) << out;
  EXPECT_NEAR(p[0][3], 400, 0.01) << out;
  EXPECT_NEAR(p[0][0] + p[0][2] / 2, 400, 0.01) << "centred: " << out;
  EXPECT_NEAR(p[0][1], 100, 0.01) << out;
  EXPECT_NE(out.find("popupedPlayer\n"), std::string::npos) << out;
  EXPECT_NE(out.find("LoadedScreen (annotation view)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("openCompletion embedded 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("loading counters 0 0\n"), std::string::npos) << out;
  std::ifstream png(temp.path("float.png"), std::ios::binary);
  EXPECT_TRUE(png.good()) << "the snapshot was written";

  // Full screen: the whole root, the close button at its top right.
  out = run({"embed", host, "1", "--mode", "1"});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("screen 0.00 0.00 800.00 x 600.00 in the root view\n  subview 0.00 0.00 800.00 x 600.00\n"
                     "  subview 766.00 -6.00 44.00 x 44.00\n"),
            std::string::npos)
      << out;

  // Inline: inside the annotation's view (a screen shown, none popped up
  // over the root).
  out = run({"embed", host, "1", "--mode", "3"});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("in the annotation view\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("popupedPlayer"), std::string::npos) << out;
  EXPECT_NE(out.find("embedded page 1 of 4 shown\n"), std::string::npos) << out;
}

TEST(ZzplayerEmbed, DamagedDocumentEndsTheLinkHostUntouched) {
  const std::string embedded = corpus004();
  if (embedded.empty()) GTEST_SKIP() << "no corpus";
  zztest::TempDir temp;
  writeHosts(temp.path(), embedded);
  for (const char *mode : {"0", "1", "3"}) {
    const std::string out = run({"embed", temp.path("embed-damaged.pdf"), "1", "--mode", mode});
    EXPECT_NE(out.find("Sub document open error = "), std::string::npos) << mode << out;
    EXPECT_NE(out.find("no screen\n"), std::string::npos) << mode << out;
    EXPECT_EQ(out.find("popupedPlayer"), std::string::npos) << mode << out;
    EXPECT_NE(out.find("loading counters 0 "), std::string::npos) << mode << out;
  }
}

// The window checks' host files, when asked for.
TEST(ZzplayerEmbed, WritesHostFixture) {
  const char *dir = std::getenv("ZZ_EMBED_DIR");
  const std::string embedded = corpus004();
  if (!dir || embedded.empty()) GTEST_SKIP() << "no fixture asked for";
  writeHosts(dir, embedded);
  std::ifstream written(std::string(dir) + "/embed-host.pdf");
  EXPECT_TRUE(written.good());
}

} // namespace zzembedtool
