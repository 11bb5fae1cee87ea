// The platform's graphics: making, filling and taking the image of a bitmap
// context at 256² and 2048² device pixels; filling and stroking a page-sized
// path; PNG, JPEG and GIF decoding (bytes per second of file); laying out a
// 200-character label; bounds and containment on a 10^4-element ink path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageSource.h"
#include "platform/graphics/TextLayout.h"

using namespace plat;

namespace {

void BM_BitmapContextFillImage(benchmark::State &state) {
  double side = static_cast<double>(state.range(0));
  for (auto _ : state) {
    // The context is made anew each time, so its allocation is part of the measured cost along
    // with the fill and the image.
    auto ctx = BitmapContext::create({side, side}, false, 1);
    ctx->setFillColor(Color::rgb(0.2, 0.4, 0.8, 0.5));
    ctx->fillRect({0, 0, side, side});
    ImageRef image = ctx->makeImage();
    benchmark::DoNotOptimize(image->pixel(0, 0));
  }
  // At scale 1 a point is a pixel, so items are pixels: 65,536 for side 256 and 4,194,304 for side
  // 2048.
  state.SetItemsProcessed(state.iterations() * std::int64_t(side * side));
}
BENCHMARK(BM_BitmapContextFillImage)->Arg(256)->Arg(2048)->Unit(benchmark::kMicrosecond);

// A US-letter page of ink: 40 strokes of 250 points each across the page.
Path inkPath(int elements) {
  Path p;
  // With 10,000 elements each stroke gets 250: one move and 249 lines. The division rounds down,
  // so a count that is no multiple of 40 gives a slightly shorter path.
  int perStroke = elements / 40;
  for (int s = 0; s < 40; ++s) {
    p.moveTo({20, 20 + s * 19.0});
    for (int i = 1; i < perStroke; ++i) {
      double t = i / double(perStroke);
      // The wave stays on the page: the last stroke lies about y = 20 + 39 × 19 = 761, give or
      // take 8, below 792, and x ends just short of 590.
      p.lineTo({20 + 570 * t, 20 + s * 19.0 + 8 * std::sin(t * 40 + s)});
    }
  }
  return p;
}

// The page's ink at scale 2: filled even-odd as an outline, stroked as lines.
void BM_PagePath(benchmark::State &state) {
  // Argument 0 fills and 1 strokes.
  bool stroke = state.range(0);
  Path page = inkPath(10000);
  // Made once, so only the drawing is timed; each pass paints over the one before. At scale 2 the
  // page has 1224 × 1584 pixels.
  auto ctx = BitmapContext::create({612, 792}, true, 2);
  ctx->setLineWidth(2);
  ctx->setLineJoin(LineJoin::Round);
  for (auto _ : state) {
    if (stroke) {
      ctx->strokePath(page);
    } else {
      ctx->fillPath(page, FillRule::EvenOdd);
    }
  }
  state.SetLabel(stroke ? "stroke" : "fill");
}
BENCHMARK(BM_PagePath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> photo(int w, int h, int channels) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Colour values swing between 28 and 228, so the cast to a byte never wraps. Each channel
        // has its own frequency across x, and a fourth channel is opaque alpha.
        px[(std::size_t(y) * w + x) * channels + c] =
            static_cast<std::uint8_t>(c == 3 ? 255 : 128 + 100 * std::sin(x * 0.03 * (c + 1) + y * 0.02));
      }
    }
  }
  return px;
}

void decode(benchmark::State &state, const std::string &file) {
  for (auto _ : state) {
    std::optional<ImageSource> s = ImageSource::read(file);
    benchmark::DoNotOptimize(s->count());
  }
  // Counts the encoded file's bytes, not the decoded pixels, so rates of differently compressed
  // formats do not compare as pixels per second.
  state.SetBytesProcessed(state.iterations() * std::int64_t(file.size()));
}

// The file is built as an argument, before decode() starts its loop, so encoding is not timed.
void BM_DecodePng(benchmark::State &state) { decode(state, zztest::pngFile(1024, 1024, photo(1024, 1024, 4))); }
void BM_DecodeJpeg(benchmark::State &state) { decode(state, zztest::jpegFile(1024, 1024, photo(1024, 1024, 3))); }

void BM_DecodeGif(benchmark::State &state) {
  // Ten 256 × 256 frames of a 16-colour picture.
  zztest::GifSpec spec;
  spec.width = spec.height = 256;
  // An even grey ramp: entry 2 is 0x222222 and entry 15 is 0xffffff.
  for (int i = 0; i < 16; ++i) spec.palette.push_back(0x111111u * i);
  for (int f = 0; f < 10; ++f) {
    zztest::GifFrame frame;
    frame.width = frame.height = 256;
    frame.delayCs = 10;
    for (int y = 0; y < 256; ++y) {
      // Squares of 16 pixels whose colour moves on by one each frame, so successive frames differ.
      // Pixel (32, 16) of frame 3 has index 2 + 1 + 3 = 6; the remainder keeps indices within the
      // palette.
      for (int x = 0; x < 256; ++x) frame.indices.push_back(static_cast<std::uint8_t>((x / 16 + y / 16 + f) % 16));
    }
    spec.frames.push_back(std::move(frame));
  }
  decode(state, zztest::gifFile(spec));
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGif)->Unit(benchmark::kMillisecond);

void BM_TextLayoutLabel(benchmark::State &state) {
  Options o;
  o.backing = Options::Backing::Headless;
  o.root = "/tmp";
  Platform::initialize(o);
  std::string label;
  while (label.size() < 200) label += "Annotation label text ";
  // The text repeats 22 characters, so ten rounds make 220 and this cuts them to exactly 200. It
  // is plain ASCII, so no character is split.
  label.resize(200);
  for (auto _ : state) {
    // A new layout each time, so no earlier result of the same object is reused; the width is set
    // before the size is asked for.
    TextLayout layout(label, Font::systemFont(14));
    layout.setWidth(300);
    benchmark::DoNotOptimize(layout.size());
  }
  state.SetItemsProcessed(state.iterations());
  Platform::shutdown();
}
BENCHMARK(BM_TextLayoutLabel)->Unit(benchmark::kMicrosecond);

void BM_InkPathBounds(benchmark::State &state) {
  Path ink = inkPath(10000);
  for (auto _ : state) benchmark::DoNotOptimize(ink.bounds());
}
BENCHMARK(BM_InkPathBounds)->Unit(benchmark::kMicrosecond);

void BM_InkPathContains(benchmark::State &state) {
  Path ink = inkPath(10000);
  // The point lies within the ink's bounds, so a bounding-box test alone cannot settle the answer.
  for (auto _ : state) benchmark::DoNotOptimize(ink.contains({300, 400}, FillRule::NonZero));
}
BENCHMARK(BM_InkPathContains)->Unit(benchmark::kMicrosecond);

} // namespace
