// Every page of the corpus rendered at 72 dpi and compared with the page as
// an independent renderer drew it: a page passes when at most 5 % of its
// pixels differ by more than a quarter of full scale in some component.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corpus.h"
#include "EngineParams.h"
#include "ErrorCapture.h"
#include "PngFile.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"
#include "util/GString.h"

namespace {

constexpr double maxBadFraction = 0.05;
constexpr int badDifference = 64; // a quarter of 255, rounded up
const char *const corpusUserPassword = "openpassword";

// Pages that differ from the reference for a reason outside the renderer,
// by file base name and page (0: every page).
struct KnownDifference {
  const char *base;
  int page;
  const char *why;
};
const KnownDifference knownDifferences[] = {
    {"cmyk-image", 1,
     "its photograph is in DeviceCMYK, which the engine converts to RGB with its own ink model: greens and blues "
     "come out duller than the reference's plain conversion makes them"},
};

const char *knownDifference(const std::string &base, int page) {
  for (const KnownDifference &k : knownDifferences) {
    if (base == k.base && (k.page == 0 || k.page == page)) return k.why;
  }
  return nullptr;
}

std::string baseName(const std::string &path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The share of pixels that differ by more than badDifference, over the
// area both pictures cover. The reference rounds the page size up where
// the device rounds it to the nearest pixel: sizes one pixel apart are
// compared on their common part; sizes further apart differ everywhere.
double badFraction(RasterBitmap *ours, const zztest::RgbImage &ref) {
  int w = std::min(ours->getWidth(), ref.width), h = std::min(ours->getHeight(), ref.height);
  if (std::abs(ours->getWidth() - ref.width) > 1 || std::abs(ours->getHeight() - ref.height) > 1) return 1.0;
  long long bad = 0;
  for (int y = 0; y < h; ++y) {
    const unsigned char *a = ours->row(y);
    const unsigned char *b = ref.rgb.data() + (size_t)y * ref.width * 3;
    if (std::memcmp(a, b, 3 * (size_t)w) == 0) continue;
    for (int x = 0; x < w; ++x, a += 3, b += 3) {
      bad += std::abs(a[0] - b[0]) > badDifference || std::abs(a[1] - b[1]) > badDifference ||
             std::abs(a[2] - b[2]) > badDifference;
    }
  }
  return (double)bad / ((double)w * h);
}

struct PageResult {
  std::string name;
  double bad;
};

// Renders every page of the files whose name passes the filter and compares
// it with the reference picture.
void renderAndCompare(bool (*wanted)(const std::string &base)) {
  auto files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus folder ../shared/corpus is absent";
  std::string refDir = zztest::corpusDir() + "/../reference-renders/";
  zztest::EngineParams params(zztest::EngineParams::resourceLines());
  unsigned char paper[3] = {255, 255, 255};
  int pages = 0, known = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (const auto &f : files) {
    std::string base = baseName(f.path);
    if (!f.present || !wanted(base)) continue;
    SCOPED_TRACE(f.path);
    zztest::ErrorCapture ec;
    GString userPw(corpusUserPassword);
    PDFDoc doc(new GString(f.path.c_str()), nullptr, f.encrypted ? &userPw : nullptr);
    if (!doc.isOk()) continue; // the structure tests say which files must open
    RasterOutputDev dev(RGB8, 1, 0, paper, 1, 1);
    dev.startDoc(doc.getXRef());
    for (int i = 1; i <= doc.getNumPages(); ++i) {
      std::string name = base + "-" + std::to_string(i);
      zztest::RgbImage ref;
      std::string err;
      if (!zztest::readPng(refDir + name + ".png", &ref, &err)) continue;
      Page *page = doc.getCatalog()->getPage(i);
      ASSERT_NE(page, nullptr) << name;
      page->display(&dev, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
      EXPECT_EQ(dev.getErrorCode(), 0) << name;
      double bad = badFraction(dev.getBitmap(), ref);
      ++pages;
      if (const char *why = knownDifference(base, i)) {
        std::printf("%s: %.1f %% of pixels differ (known: %s)\n", name.c_str(), 100 * bad, why);
        ++known;
        continue;
      }
      EXPECT_LE(bad, maxBadFraction) << name << ": " << 100 * bad << " % of pixels differ from the reference";
      // Pages that pass with a visible margin are named, to watch them.
      if (bad > 0.03 && bad <= maxBadFraction) std::printf("%s: %.1f %% of pixels differ\n", name.c_str(), 100 * bad);
    }
  }
  std::printf("%d pages compared (%d known to differ), %.1f s\n", pages, known, secondsSince(t0));
  EXPECT_GT(pages, 0);
}

// The long document has a test of its own so that the two run side by side.
bool isLongDocument(const std::string &base) { return base == "GeoTopo-komprimiert"; }
bool isOther(const std::string &base) { return !isLongDocument(base); }

TEST(CorpusRender, LongDocumentMatchesTheReference) { renderAndCompare(isLongDocument); }

TEST(CorpusRender, OtherFilesMatchTheReference) { renderAndCompare(isOther); }

} // namespace
