// zzpdf start-up as programs see it: many processes starting together on a
// fresh cache folder all find the base-14 substitutes, and render, text and
// fonts start no child process to find them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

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
