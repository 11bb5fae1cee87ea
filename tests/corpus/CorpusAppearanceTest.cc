// The corpus page whose annotations are direct dictionaries without
// appearances: drawn from their dictionaries as they are, and regenerated
// by zzpdf appearance (fitted) and saved, it shows its highlight bands and
// its ink path where the independent reference render has them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "PngFile.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace {

constexpr double pageHeight = 841.89; // the page's media box, drawn at 72 dpi

struct Region {
  const char *what;
  double x1, y1, x2, y2; // page space
};

// The highlight's two quadrilaterals and the ink path's box.
const Region regions[] = {
    {"first highlight band", 141.73, 695.36, 207.11, 719.36},
    {"second highlight band", 28.35, 676.16, 113.39, 700.16},
    {"ink path", 26, 471, 88, 533},
};

bool yellow(const unsigned char *p) { return p[0] > 180 && p[1] > 180 && p[2] < 120; }

int yellowIn(const zztest::RgbImage &img, const Region &r) {
  int n = 0;
  for (int y = (int)(pageHeight - r.y2); y < (int)(pageHeight - r.y1); ++y) {
    for (int x = (int)r.x1; x < (int)r.x2; ++x) {
      if (x >= 0 && y >= 0 && x < img.width && y < img.height && yellow(&img.rgb[3 * ((size_t)y * img.width + x)])) ++n;
    }
  }
  return n;
}

bool rendered(const std::string &pdf, const std::string &png, zztest::RgbImage *img) {
  std::string out, err;
  if (zztest::runProgram(ZZ_ZZPDF, {"render", pdf, "-o", png}, &out) != 0) return false;
  return zztest::readPng(png, img, &err);
}

} // namespace

TEST(CorpusAppearance, RegeneratedAnnotationsShowWhereTheReferenceHasThem) {
  std::string source;
  for (const zztest::CorpusFile &f : zztest::corpusFiles()) {
    if (f.present && f.path.size() >= 17 && f.path.compare(f.path.size() - 17, 17, "annotated_pdf.pdf") == 0)
      source = f.path;
  }
  if (source.empty()) GTEST_SKIP() << "the corpus's annotated page is not here";
  zztest::RgbImage reference, before, after;
  std::string err;
  ASSERT_TRUE(zztest::readPng(zztest::corpusDir() + "/../reference-renders/annotated_pdf-1.png", &reference, &err))
      << err;
  zztest::TempDir dir;
  ASSERT_TRUE(rendered(source, dir.path("before.png"), &before));
  const std::string regenerated = dir.path("regenerated.pdf");
  std::string printed;
  ASSERT_EQ(zztest::runProgram(ZZ_ZZPDF, {"appearance", source, "1", "--fit", "-o", regenerated}, &printed), 0)
      << printed;
  EXPECT_NE(printed.find("installed 3\n"), std::string::npos) << printed;
  ASSERT_TRUE(rendered(regenerated, dir.path("after.png"), &after));
  for (const Region &r : regions) {
    const int ref = yellowIn(reference, r);
    EXPECT_GT(ref, 20) << r.what;
    // Bands fill their quadrilaterals as the reference does; the ink path
    // (curved through its points here) runs in the same box.
    for (const zztest::RgbImage *img : {&before, &after}) {
      const int ours = yellowIn(*img, r);
      const char *when = img == &before ? " without an appearance" : " regenerated";
      EXPECT_GT(ours, ref / 2) << r.what << when;
      EXPECT_LT(ours, ref * 2) << r.what << when;
    }
  }
}
