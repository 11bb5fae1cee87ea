// The picture documents: the open of a 500-picture comic book (its list
// read, sorted and counted, nothing decoded) and the time to its first page
// image (the entry read and decoded); the open of a 300-frame GIF (every
// frame decoded and composed) with the peak memory it takes, its delays
// chosen so that the pages outnumber the frames many times over.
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
#include "Lib/Model/Page/LMPage.h"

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

} // namespace
