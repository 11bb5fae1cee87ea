// The application's services on the headless backing: printing 100 pages
// through a print session, each page drawn by our engine (rendered at 72
// dpi and placed on the page, as the player prints), into a PDF through
// Cairo; and scrolling a table of 10,000 rows, one row per frame, each
// frame drawn as the display pass draws it.
// Counters: pages per second; frames per second and the rows asked of the
// data source per frame, which stays the count of rows that show.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "EngineParams.h"
#include "TempDir.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "platform/app/PrintSession.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "platform/view/TableView.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"
#include "util/GString.h"

namespace {

constexpr int pageCount = 100;
unsigned char white[3] = {255, 255, 255};

// One headless platform for the whole run.
struct Setup {
  zztest::TempDir root;
  zztest::EngineParams params{zztest::EngineParams::resourceLines()};
  std::string source;
  Setup() {
    plat::Options options;
    options.backing = plat::Options::Backing::Headless;
    options.root = root.path();
    plat::Platform::initialize(options);
    // The document printed: 100 pages of text and shapes, written once.
    plat::PrintInfo info;
    info.outputPath = source = root.path() + "/source.pdf";
    info.paperSize = {612, 792};
    plat::PrintSession::printPages(info, pageCount, [](int page, plat::GraphicsContext &ctx, plat::Size) {
      for (int i = 0; i < 30; ++i) {
        ctx.setFillColor(plat::Color::rgb((i * 7 % 10) / 10.0, (page % 10) / 10.0, 0.5));
        ctx.fillRect({36.0 + i * 17, 400.0 + (i % 5) * 40, 14, 30});
        plat::TextLayout line("Page " + std::to_string(page) + ", line " + std::to_string(i) +
                                  ": the quick brown fox jumps over the lazy dog",
                              plat::Font::systemFont(10));
        ctx.drawText(line, {36, 36.0 + i * 12});
      }
    });
  }
};

Setup &setup() {
  static Setup s;
  return s;
}

void BM_PrintPagesDrawnByTheEngine(benchmark::State &st) {
  Setup &s = setup();
  PDFDoc doc(new GString(s.source.c_str()));
  if (!doc.isOk() || doc.getNumPages() != pageCount) {
    st.SkipWithError("the source document did not open");
    return;
  }
  RasterOutputDev dev(RGB8, 1, 0, white, 1, 1);
  dev.startDoc(doc.getXRef());
  plat::PrintInfo info;
  info.outputPath = s.root.path() + "/printed.pdf";
  info.paperSize = {612, 792};
  long pages = 0;
  for (auto _ : st) {
    bool ok = plat::PrintSession::printPages(info, pageCount, [&](int p, plat::GraphicsContext &ctx, plat::Size paper) {
      Page *page = doc.getCatalog()->getPage(p);
      if (!page) return;
      page->display(&dev, 72, 72, 0, 0, 1, 1, 1, 1, -1, nullptr, nullptr);
      RasterBitmap *bitmap = dev.getBitmap();
      plat::ImageRef image = plat::Image::fromPixels(bitmap->getWidth(), bitmap->getHeight(), plat::PixelLayout::Rgb,
                                                     bitmap->row(0), std::size_t(bitmap->getRowStep()));
      if (image) ctx.drawImage(*image, {0, 0, paper.width, paper.height});
      ++pages;
    });
    if (!ok) st.SkipWithError("printing failed");
  }
  st.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintPagesDrawnByTheEngine)->Unit(benchmark::kMillisecond);

struct Rows : plat::TableDataSource {
  long asked = 0;
  int numberOfRows(plat::TableView &) override { return 10000; }
  std::string textForCell(plat::TableView &, const std::string &column, int row) override {
    ++asked;
    return column + " " + std::to_string(row);
  }
};

void BM_ScrollATableOf10000Rows(benchmark::State &st) {
  setup();
  auto rows = std::make_shared<Rows>();
  auto table = plat::TableView::create({0, 0, 300, 600});
  table->addTableColumn({"Contents", "Contents", 220, false});
  table->addTableColumn({"Page", "Page", 80, false});
  table->setDataSource(rows);
  table->reloadData();
  auto ctx = plat::BitmapContext::create({300, 600}, true, 1);
  long frames = 0, shown = 0;
  int top = 0;
  rows->asked = 0;
  for (auto _ : st) {
    table->scrollRowToVisible(top);
    top = (top + 1) % (10000 - 30);
    auto [first, end] = table->shownRows();
    shown += end - first;
    table->drawRect(*ctx, table->bounds());
    ++frames;
  }
  double columns = 2;
  st.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  st.counters["rows asked/frame"] = double(rows->asked) / columns / double(frames ? frames : 1);
  st.counters["rows shown/frame"] = double(shown) / double(frames ? frames : 1);
}
BENCHMARK(BM_ScrollATableOf10000Rows);

} // namespace
