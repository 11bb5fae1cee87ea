// zzpdf start-up as programs see it: many processes starting together on a
// fresh cache folder all find the base-14 substitutes, render, text and
// fonts start no child process to find them, and the libraries only some
// documents or commands need are loaded only for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FilterFixtures.h"
#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "TextFixtures.h"

using namespace zztest;

namespace {

const char *const base14Names[] = {"Helvetica", "Times-Roman", "Courier", "Symbol", "ZapfDingbats"};

// One page showing a word in each of the base-14 fonts above, none embedded.
std::string base14Page(const TempDir &dir) {
  std::map<int, std::string> objs;
  std::string fonts, content;
  for (int i = 0; i < 5; ++i) {
    objs[200 + i] = std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base14Names[i] + " >>";
    fonts += "/F" + std::to_string(i) + " " + std::to_string(200 + i) + " 0 R ";
    content += showAt("F" + std::to_string(i), 20, 20, 150 - 25 * i, "Hello");
  }
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + fonts +
            ">> >> /Contents 300 0 R >>";
  objs[300] = PdfBuilder::streamBody("", content);
  return dir.write("base14.pdf", PdfBuilder::documentWith(1, "", objs));
}

// The font file that zzpdf fonts names for each base-14 font, "" for one
// without.
std::map<std::string, std::string> fontFiles(const std::string &out) {
  std::map<std::string, std::string> files;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? out.size() : nl + 1;
    std::vector<std::string> cols;
    for (size_t a = 0;;) {
      size_t tab = line.find('\t', a);
      cols.push_back(line.substr(a, tab == std::string::npos ? std::string::npos : tab - a));
      if (tab == std::string::npos) break;
      a = tab + 1;
    }
    if (cols.size() >= 5 && cols[0] == "1") files[cols[2]] = cols[4][0] == '/' ? cols[4] : "";
  }
  return files;
}

} // namespace

TEST(ZzpdfStartUp, SixteenProcessesStartingTogetherAllFindTheBaseFonts) {
  TempDir dir;
  std::string pdf = base14Page(dir);
  // Two rounds: the first on an empty cache folder (all of them locate the
  // fonts and write the cache and configuration at once), the second with
  // what the first left.
  for (int round = 0; round < 2; ++round) {
    std::vector<ProgramRun> runs(16);
    for (ProgramRun &r : runs) {
      r.args = {"fonts", pdf};
      r.env = {"XDG_CACHE_HOME=" + dir.path() + "/cache"};
    }
    runTogether(ZZPDF_PATH, &runs);
    for (size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(runs[i].status, 0) << round << "/" << i << ": " << runs[i].out;
      std::map<std::string, std::string> files = fontFiles(runs[i].out);
      for (const char *name : base14Names) {
        EXPECT_NE(files[name], "") << round << "/" << i << " " << name << ":\n" << runs[i].out;
      }
    }
  }
  // Nothing was left beside the files that were replaced.
  EXPECT_EQ(TempDir::names(dir.path() + "/cache/zezevo"),
            (std::set<std::string>{"LMZPDFConfig.txt", "LMZPDFFonts.cache", "LMZPDF_TEMP"}));
}

TEST(ZzpdfStartUp, RenderTextAndFontsStartNoChildProcess) {
  TempDir dir;
  std::string pdf = base14Page(dir);
  // The only folder on the PATH holds the font lister: a child process
  // that looked for fonts through it would leave the mark.
  const std::string mark = dir.path() + "/child-ran";
  for (const char *tool : {"fc-list", "fc-match"}) {
    std::string path = dir.write(std::string("bin/") + tool, "#!/bin/sh\necho ran > '" + mark + "'\n");
    chmod(path.c_str(), 0755);
  }
  struct Case {
    std::vector<std::string> args;
    const char *expect; // in the output
  } cases[] = {
      {{"fonts", pdf}, "ZapfDingbats"},
      {{"text", pdf}, "Hello"},
      {{"render", pdf, "-o", dir.path() + "/page.png", "-r", "72"}, ""},
  };
  int n = 0;
  for (const Case &c : cases) {
    // A fresh cache folder each time, so that every run locates the fonts.
    std::vector<ProgramRun> runs(1);
    runs[0].args = c.args;
    runs[0].env = {"PATH=" + dir.path() + "/bin", "XDG_CACHE_HOME=" + dir.path() + "/cache" + std::to_string(n++)};
    runTogether(ZZPDF_PATH, &runs);
    EXPECT_EQ(runs[0].status, 0) << c.args[0] << ": " << runs[0].out;
    EXPECT_NE(runs[0].out.find(c.expect), std::string::npos) << c.args[0] << ": " << runs[0].out;
    EXPECT_EQ(runs[0].out.find("Couldn't find a font"), std::string::npos) << c.args[0] << ": " << runs[0].out;
    EXPECT_EQ(TempDir::read(mark), "<missing>") << c.args[0];
    if (c.args[0] == "fonts") {
      std::map<std::string, std::string> files = fontFiles(runs[0].out);
      for (const char *name : base14Names) EXPECT_NE(files[name], "") << name << ":\n" << runs[0].out;
    }
  }
}

namespace {

// The shared objects a zzpdf run loaded, at start or later, as the dynamic
// linker reports them (LD_DEBUG=files, written to files under folder).
std::string loadedObjects(const std::vector<std::string> &args, const std::string &folder, int *status,
                          std::string *out) {
  std::filesystem::create_directories(folder);
  std::vector<ProgramRun> runs(1);
  runs[0].args = args;
  runs[0].env = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + folder + "/ld", "XDG_CACHE_HOME=" + folder + "/cache"};
  runTogether(ZZPDF_PATH, &runs);
  *status = runs[0].status;
  *out = runs[0].out;
  std::string log;
  for (const std::string &name : TempDir::names(folder)) {
    if (name.rfind("ld.", 0) == 0) log += TempDir::read(folder + "/" + name);
  }
  return log;
}

} // namespace

TEST(ZzpdfStartUp, LibrariesForSomeDocumentsAreLoadedOnlyForThem) {
  TempDir dir;
  const std::string blank = dir.write("blank.pdf", PdfBuilder::simpleDocument(1));
  const std::string glyph = dir.write(
      "glyph.pdf", PdfBuilder::documentWith(
                       1, "",
                       {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R "
                            ">> >> /Contents 5 0 R >>"},
                        {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                        {5, PdfBuilder::streamBody("", showAt("F1", 24, 50, 100, "A"))}}));
  // An 8 x 8 JPEG image filling the page.
  const std::string jpeg =
      filtertest::jpegEncode(8, 8, 3, 2 /* JCS_RGB */, 3 /* JCS_YCbCr */, std::string(8 * 8 * 3, '\x80'), false, true);
  const std::string image = dir.write(
      "image.pdf",
      PdfBuilder::documentWith(
          1, "",
          {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im1 4 0 R >> >> "
               "/Contents 5 0 R >>"},
           {4, PdfBuilder::streamBody("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                                      "/BitsPerComponent 8 /Filter /DCTDecode",
                                      jpeg)},
           {5, PdfBuilder::streamBody("", "q 100 0 0 100 0 0 cm /Im1 Do Q")}}));
  zztest::LoopbackHttpServer server;
  zztest::ServerReply reply;
  reply.body = PdfBuilder::simpleDocument(2);
  reply.honourRanges = true;
  server.serve("/doc.pdf", reply);

  const std::string png = dir.path() + "/page.png";
  // Sonames up to ".so": libidn is not libidn2, which libcurl needs.
  // FreeType is for drawing glyphs, libpng for writing pictures.
  const std::vector<std::string> onDemand = {"libcurl.so", "libjpeg.so",     "libopenjp2.so",
                                             "libidn.so",  "libfreetype.so", "libpng16.so"};
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> loads; // of onDemand; the others stay out
    const char *says;            // in the output
    std::set<std::string> mayLoad = {};
  } cases[] = {
      {{"text", blank}, {}, ""},
      {{"text", glyph}, {}, "A"},
      {{"render", glyph, "-o", png, "-r", "72"}, {"libfreetype.so", "libpng16.so"}, ""},
      {{"info", glyph}, {}, "pages: 1"},
      {{"fonts", glyph}, {}, "Helvetica"},
      // What shows the probe sees libraries loaded on demand.
      {{"render", image, "-o", png, "-r", "72"}, {"libjpeg.so", "libfreetype.so", "libpng16.so"}, ""},
      // A remote document is opened through the engine object, which starts
      // its renderer (and so FreeType, which needs libpng) with the document;
      // the HTTP bridge module reaches the platform through Shimkit, whose
      // image codecs come along.
      {{"info", server.url("/doc.pdf")}, {"libcurl.so"}, "pages: 2", {"libfreetype.so", "libpng16.so", "libjpeg.so"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    int status;
    std::string out;
    const std::string log = loadedObjects(c.args, dir.path() + "/run" + std::to_string(n++), &status, &out);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    ASSERT_NE(log.find("file="), std::string::npos) << "no loader log";
    for (const std::string &lib : onDemand) {
      if (c.mayLoad.count(lib)) continue;
      EXPECT_EQ(log.find("file=" + lib) != std::string::npos, c.loads.count(lib) == 1) << lib;
    }
  }
}
