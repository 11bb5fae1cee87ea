// The picture documents: the open of a 500-picture comic book (its list
// read, sorted and counted, nothing decoded) and the time to its first page
// image (the entry read and decoded); the open of a 300-frame GIF (its
// frame list read, no frame decoded) with the peak memory it takes, its delays
// chosen so that the pages outnumber the frames many times over; a small
// comic book of twelve 11,000 x 11,000 pictures and a 3,000-frame APNG,
// opened, every page's bounds read and pages drawn small, within the
// memory bounds each case states and checks.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "ArchiveWriter.h"
#include "BenchPeak.h"
#include "BenchPlatform.h"
#include "ImageFixtures.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMZIPDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMPictureCache.h"
#include "Lib/Model/Page/LMPage.h"
#include "platform/graphics/BitmapContext.h"

namespace {

constexpr int bookPictures = 500;
constexpr int gifFrames = 300;

// 500 JPEG pages of 1200 x 1800 pixels, a gradient each, written once.
std::string comicBook() {
  const std::string path = "/tmp/bench_imagedocs_book.cbz";
  if (std::filesystem::exists(path)) return path;
  std::vector<zztest::ArchiveItem> items;
  std::vector<std::uint8_t> rgb(1200 * 1800 * 3);
  for (int i = 0; i < bookPictures; ++i) {
    for (std::size_t p = 0; p < rgb.size(); ++p) rgb[p] = static_cast<std::uint8_t>((p / 3600 + i) & 0xff);
    zztest::ArchiveItem item;
    item.name = "pages/" + std::to_string(bookPictures - i) + ".jpg";
    item.data = zztest::jpegFile(1200, 1800, rgb, 1, 150, 80);
    items.push_back(std::move(item));
  }
  std::ofstream(path, std::ios::binary) << zztest::writeArchive(zztest::ArchiveFormat::ZipStored, items);
  return path;
}

// 300 frames of 320 x 240 with delays of 3, 4 and 5 hundredths in turn.
std::string animation() {
  const std::string path = "/tmp/bench_imagedocs_300.gif";
  if (std::filesystem::exists(path)) return path;
  zztest::GifSpec spec;
  spec.width = 320;
  spec.height = 240;
  for (int c = 0; c < 256; ++c) spec.palette.push_back(static_cast<std::uint32_t>(c * 0x010101));
  spec.loopCount = 0;
  for (int i = 0; i < gifFrames; ++i) {
    zztest::GifFrame f;
    f.width = 320;
    f.height = 240;
    f.indices.resize(320 * 240);
    for (std::size_t p = 0; p < f.indices.size(); ++p) f.indices[p] = static_cast<std::uint8_t>((p / 320 + i) & 0xff);
    f.delayCs = 3 + i % 3;
    spec.frames.push_back(std::move(f));
  }
  std::ofstream(path, std::ios::binary) << zztest::gifFile(spec);
  return path;
}

void BM_ComicBookOpen(benchmark::State &state) {
  BenchHeadless platform("bench_imagedocs");
  const std::string path = comicBook();
  for (auto _ : state) {
    auto doc = std::make_shared<LMZIPDocument>();
    doc->open(path, "");
    if (doc->getPageCount() != bookPictures) state.SkipWithError("pages missing");
    doc->close();
  }
}
BENCHMARK(BM_ComicBookOpen)->Unit(benchmark::kMillisecond);

void BM_ComicBookFirstPageImage(benchmark::State &state) {
  BenchHeadless platform("bench_imagedocs");
  const std::string path = comicBook();
  for (auto _ : state) {
    auto doc = std::make_shared<LMZIPDocument>();
    doc->open(path, "");
    std::shared_ptr<LMPage> first = doc->page(1);
    std::shared_ptr<LMImage> image = first ? first->getPageImageWithBounds(first->getBounds()) : nullptr;
    if (!image) state.SkipWithError("no page image");
    doc->close();
  }
}
BENCHMARK(BM_ComicBookFirstPageImage)->Unit(benchmark::kMillisecond);

void BM_GifOpen(benchmark::State &state) {
  BenchHeadless platform("bench_imagedocs");
  const std::string path = animation();
  double peak = 0;
  int pages = 0;
  for (auto _ : state) {
    benchpeak::resetPeak();
    auto doc = std::make_shared<LMGIFDocument>();
    doc->open(path, "");
    pages = doc->getPageCount();
    peak = std::max(peak, benchpeak::peakMegabytes());
    doc->close();
  }
  state.counters["peak_MB"] = peak;
  state.counters["pages"] = pages;
}
BENCHMARK(BM_GifOpen)->Unit(benchmark::kMillisecond);

// Twelve 11,000 x 11,000 PNGs of one colour: 1.7 MB of archive, 5.8 GB of
// pixels once decoded whole.
std::string largePictureBook() {
  const std::string path = "/tmp/bench_imagedocs_large.cbz";
  if (std::filesystem::exists(path)) return path;
  const std::string png = zztest::solidPngFile(11000, 11000, 0x336699ff);
  std::vector<zztest::ArchiveItem> items;
  for (int i = 1; i <= 12; ++i) {
    zztest::ArchiveItem item;
    item.name = std::to_string(i) + ".png";
    item.data = png;
    items.push_back(std::move(item));
  }
  std::ofstream(path, std::ios::binary) << zztest::writeArchive(zztest::ArchiveFormat::Zip, items);
  return path;
}

// Opening the book and reading every page's bounds takes no more than
// 64 MB of resident memory above what the process held before; drawing
// every page as a 200 x 200 thumbnail, no more than 256 MB (one picture
// read row by row at a time, the small pictures kept).
constexpr double boundsBoundMB = 64, thumbnailsBoundMB = 256;

void BM_LargePictureBook(benchmark::State &state) {
  BenchHeadless platform("bench_imagedocs");
  const std::string path = largePictureBook();
  double boundsMB = 0, drawMB = 0;
  for (auto _ : state) {
    const double base = benchpeak::residentMegabytes();
    benchpeak::resetPeak();
    auto doc = std::make_shared<LMZIPDocument>();
    doc->open(path, "");
    int bounded = 0;
    for (int n = 1; n <= doc->getPageCount(); ++n) {
      std::shared_ptr<LMPage> page = doc->page(n);
      if (page && page->getBounds().size.width == 11000) ++bounded;
    }
    boundsMB = std::max(boundsMB, benchpeak::peakMegabytes() - base);
    if (bounded != 12) state.SkipWithError("bounds missing");
    for (int n = 1; n <= doc->getPageCount(); ++n) {
      auto context = plat::BitmapContext::create({200, 200}, true, 1);
      if (std::shared_ptr<LMPage> page = doc->page(n)) page->drawInContextBounds(*context, {0, 0, 200, 200});
    }
    drawMB = std::max(drawMB, benchpeak::peakMegabytes() - base);
    doc->close();
  }
  state.counters["bounds_peak_MB"] = boundsMB;
  state.counters["draw_peak_MB"] = drawMB;
  state.counters["cache_peak_MB"] = double(LMPictureCache::shared().peakBytesHeld()) / (1 << 20);
  if (boundsMB > boundsBoundMB) state.SkipWithError("bounds took more memory than their bound");
  if (drawMB > thumbnailsBoundMB) state.SkipWithError("thumbnails took more memory than their bound");
}
BENCHMARK(BM_LargePictureBook)->Unit(benchmark::kMillisecond)->Iterations(1);

// 3,000 frames of 256 x 256 (768 MB decoded), each the deflated data of
// one of three colours.
std::string longApng() {
  const std::string path = "/tmp/bench_imagedocs_3000.png";
  if (std::filesystem::exists(path)) return path;
  std::ofstream(path, std::ios::binary) << zztest::longApng(256, 3000);
  return path;
}

// Opening the APNG and drawing 100 of its pages takes no more than 64 MB of
// resident memory above what the process held before.
constexpr double apngBoundMB = 64;

void BM_LongApng(benchmark::State &state) {
  BenchHeadless platform("bench_imagedocs");
  const std::string path = longApng();
  double peak = 0;
  int pages = 0;
  for (auto _ : state) {
    const double base = benchpeak::residentMegabytes();
    benchpeak::resetPeak();
    auto doc = std::make_shared<LMGIFDocument>();
    doc->open(path, "");
    pages = doc->getPageCount();
    for (int n = 1; n <= pages; n += 30) {
      auto context = plat::BitmapContext::create({128, 128}, true, 1);
      if (std::shared_ptr<LMPage> page = doc->page(n)) page->drawInContextBounds(*context, {0, 0, 128, 128});
    }
    peak = std::max(peak, benchpeak::peakMegabytes() - base);
    doc->close();
  }
  state.counters["peak_MB"] = peak;
  state.counters["pages"] = pages;
  if (pages != 3000) state.SkipWithError("pages missing");
  if (peak > apngBoundMB) state.SkipWithError("the animation took more memory than its bound");
}
BENCHMARK(BM_LongApng)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
