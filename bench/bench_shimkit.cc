// Shimkit's image contexts and encoders, linked as the player links them:
// begin, fill, take the image and end at 256² pixels on 1 and 8 threads at
// once (contexts per second, all threads together); PNG and JPEG encoding of
// a 1224 × 1584 page image (612 × 792 points at scale 2) in bytes of pixels
// per second.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "Porter/Shimkit/UIImage.h"

namespace {

void BM_ImageContext256(benchmark::State &state) {
  for (auto _ : state) {
    UIGraphicsBeginImageContextWithOptions({256, 256}, false, 1);
    UIGraphicsGetCurrentContext()->setFillColor(UIColor::rgb(0.2, 0.4, 0.8, 0.5));
    UIRectFill({0, 0, 256, 256});
    plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    benchmark::DoNotOptimize(image->pixel(0, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageContext256)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A page as the renderer leaves it: white, lines of dark "text" blocks, a
// framed photo-like gradient.
plat::ImageRef pageImage() {
  UIGraphicsBeginImageContextWithOptions({612, 792}, true, 2);
  plat::GraphicsContext *c = UIGraphicsGetCurrentContext();
  c->setFillColor(UIColor::white());
  UIRectFill({0, 0, 612, 792});
  c->setFillColor(UIColor::gray(0.1));
  for (int line = 0; line < 40; ++line) {
    double y = 72 + line * 14;
    for (double x = 72; x < 540; x += 7 + std::fmod(line * 13 + x, 23)) c->fillRect({x, y, 5, 9});
  }
  for (int i = 0; i < 200; ++i) {
    c->setFillColor(UIColor::rgb(i / 200.0, 0.5 + 0.5 * std::sin(i / 15.0), 1 - i / 200.0));
    c->fillRect({306 + i * 1.2, 650, 1.2, 100});
  }
  plat::ImageRef image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

void BM_EncodePage(benchmark::State &state) {
  const bool jpeg = state.range(0);
  plat::ImageRef page = pageImage();
  std::size_t written = 0;
  for (auto _ : state) {
    std::optional<std::string> data = jpeg ? UIImageJPEGRepresentation(page, 1.0) : UIImagePNGRepresentation(page);
    written = data ? data->size() : 0;
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(page->pixelWidth()) * page->pixelHeight() * 4);
  state.counters["file_bytes"] = static_cast<double>(written);
  state.SetLabel(jpeg ? "JPEG" : "PNG");
}
BENCHMARK(BM_EncodePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
