// The raster output device: glyphs per second from the glyph cache and
// made afresh by FreeType, vector pages per second (many fills and strokes
// through the device), and how long renderer clones wait for the locks they
// share when 1, 2, 4 or 8 of them draw text pages at once.
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "RenderTestDoc.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxState.h"
#include "raster/RasterFont.h"
#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterGlyphCache.h"
#include "raster/RasterLockWait.h"
#include "render/RasterFontEngine.h"
#include "render/RasterOutputDev.h"
#include "util/gmem.h"

using namespace rendertest;

namespace {

unsigned char white[3] = {255, 255, 255};

RenderDoc &doc() {
  static RenderDoc d;
  return d;
}

// A page of text: 40 lines of 30 glyphs in the five embedded fonts.
int drawTextPage(RasterOutputDev *dev, GfxState *state) {
  struct Font {
    const char *tag;
    unsigned int a, b;
  } fonts[] = {{tagTrueType, 65, 66}, {tagType1, 65, 66}, {tagCFF, 65, 66}, {tagCIDCFF, 100, 200}, {tagCIDTT, 1, 2}};
  int glyphs = 0;
  for (int line = 0; line < 40; ++line) {
    const Font &f = fonts[line % 5];
    GfxFont *font = doc().font(f.tag);
    for (int i = 0; i < 30; ++i) {
      showChar(dev, state, font, 10, 10 + i * 19.37, 780 - line * 19.1, i % 2 ? f.b : f.a, 'A');
      ++glyphs;
    }
    dev->endTextObject(state);
  }
  return glyphs;
}

struct Page {
  RasterOutputDev dev{RGB8, 4, 0, white, 1, 1};
  std::unique_ptr<GfxState> state = pageState(612, 792);
  // opaque: started as a page without transparency is (no alpha plane).
  explicit Page(RasterFontEngine *engine = nullptr, RasterT3FontCache *t3 = nullptr, bool opaque = false) {
    dev.startDoc(doc().xref(), engine, t3);
    if (opaque) {
      dev.checkPageSlice(doc().pdfDoc()->getCatalog()->getPage(1), 72, 72, 0, 0, 1, -1, -1, -1, -1, 0, 0, nullptr,
                         nullptr);
    }
    dev.startPage(1, state.get());
    dev.updateAll(state.get());
  }
};

// The fonts of the text page at size 10, as the device makes them.
struct GlyphFonts {
  Page page;
  std::vector<RasterFont *> fonts;
  std::vector<int> codes;
  GlyphFonts() {
    drawTextPage(&page.dev, page.state.get());
    struct Font {
      const char *tag;
      unsigned int a, b;
    } tags[] = {{tagTrueType, 65, 66}, {tagType1, 65, 66}, {tagCFF, 65, 66}, {tagCIDCFF, 100, 200}, {tagCIDTT, 1, 2}};
    for (const Font &f : tags) {
      page.state->setFont(doc().font(f.tag), 10);
      page.dev.updateFont(page.state.get());
      showChar(&page.dev, page.state.get(), doc().font(f.tag), 10, 10, 10, f.a, 'A');
      RasterFont *font = page.dev.getCurrentFont();
      font->incRefCnt();
      fonts.push_back(font);
      codes.push_back((int)f.a);
      fonts.push_back(font);
      codes.push_back((int)f.b);
    }
  }
  ~GlyphFonts() {
    std::lock_guard<std::mutex> lock(page.dev.getFontEngine()->getMutex());
    for (size_t i = 0; i < fonts.size(); i += 2) fonts[i]->decRefCnt();
  }
  // Every glyph at the four sub-pixel positions: 40 glyphs.
  int getAll() {
    for (size_t i = 0; i < fonts.size(); ++i) {
      for (int frac = 0; frac < 4; ++frac) {
        RasterGlyphBitmap g;
        if (fonts[i]->getGlyph(codes[i], frac, 0, &g)) gfree(g.data);
      }
    }
    return (int)fonts.size() * 4;
  }
};

void BM_GlyphCacheHit(benchmark::State &st) {
  GlyphFonts f;
  f.getAll();
  long long glyphs = 0;
  for (auto _ : st) glyphs += f.getAll();
  st.SetItemsProcessed(glyphs);
}
BENCHMARK(BM_GlyphCacheHit);

void BM_GlyphCacheMiss(benchmark::State &st) {
  GlyphFonts f;
  RasterGlyphCache *cache = f.page.dev.getFontEngine()->getGlyphCache();
  long long glyphs = 0;
  for (auto _ : st) {
    // Every glyph is made by FreeType again.
    st.PauseTiming();
    cache->Clear();
    st.ResumeTiming();
    glyphs += f.getAll();
  }
  st.SetItemsProcessed(glyphs);
}
BENCHMARK(BM_GlyphCacheMiss);

// Glyphs drawn through the device (cache hits, the pending run, the pipe),
// on a page with an alpha plane (0) and on an opaque page (1).
void BM_TextPageGlyphs(benchmark::State &st) {
  Page p(nullptr, nullptr, st.range(0) != 0);
  drawTextPage(&p.dev, p.state.get());
  long long glyphs = 0;
  for (auto _ : st) glyphs += drawTextPage(&p.dev, p.state.get());
  st.SetItemsProcessed(glyphs);
  st.SetLabel(st.range(0) ? "opaque page" : "alpha plane");
}
BENCHMARK(BM_TextPageGlyphs)->Arg(0)->Arg(1);

// 300 fills and 150 strokes (anti-aliased, some translucent, some curved).
void drawVectorPage(RasterOutputDev *dev, GfxState *s) {
  for (int i = 0; i < 300; ++i) {
    setFillRGB(dev, s, (i * 37 % 256) / 255.0, (i * 91 % 256) / 255.0, (i * 53 % 256) / 255.0);
    s->setFillOpacity(i % 4 ? 1.0 : 0.5);
    dev->updateFillOpacity(s);
    double x = (i * 41) % 560, y = (i * 67) % 740;
    if (i % 3) {
      fillRect(dev, s, x, y, x + 20 + i % 50, y + 15 + i % 35);
    } else {
      s->clearPath();
      s->moveTo(x, y);
      s->curveTo(x + 40, y + 60, x + 80, y - 20, x + 50, y + 45);
      s->closePath();
      dev->fill(s);
      s->clearPath();
    }
  }
  s->setLineWidth(1.5);
  dev->updateLineWidth(s);
  for (int i = 0; i < 150; ++i) {
    setStrokeRGB(dev, s, 0, (i % 10) / 10.0, 0.5);
    s->clearPath();
    s->moveTo((i * 13) % 600, (i * 29) % 780);
    s->lineTo((i * 71) % 600, (i * 17) % 780);
    s->curveTo(300, 400, 100 + i, 700 - i, (i * 7) % 600, (i * 5) % 780);
    dev->stroke(s);
  }
  s->clearPath();
}

void BM_VectorPages(benchmark::State &st) {
  Page p;
  for (auto _ : st) {
    p.dev.startPage(1, p.state.get());
    p.dev.updateAll(p.state.get());
    drawVectorPage(&p.dev, p.state.get());
    p.dev.endPage();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_VectorPages)->Unit(benchmark::kMillisecond);

// Clones draw text pages at once (warm caches, or cold: the glyph cache
// emptied before each round); reports the lock wait per page.
void BM_CloneLockWait(benchmark::State &st) {
  const int nClones = (int)st.range(0);
  const bool cold = st.range(1) != 0;
  constexpr int pagesPerClone = 4;
  std::mutex docMutex;
  doc().xref()->setDocMutex(&docMutex);
  Page master;
  drawTextPage(&master.dev, master.state.get());
  std::vector<std::unique_ptr<Page>> clones;
  for (int i = 0; i < nClones; ++i) {
    clones.push_back(std::make_unique<Page>(master.dev.getFontEngine(), master.dev.getT3Cache()));
  }
  long long waitNs = 0, waits = 0, pages = 0;
  for (auto _ : st) {
    if (cold) master.dev.getFontEngine()->getGlyphCache()->Clear();
    rasterLockWaitNs = 0;
    rasterLockWaits = 0;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < nClones; ++i) {
      threads.emplace_back([&, i] {
        Page &c = *clones[i];
        ++ready;
        while (ready.load() < nClones) std::this_thread::yield();
        for (int k = 0; k < pagesPerClone; ++k) drawTextPage(&c.dev, c.state.get());
      });
    }
    for (std::thread &t : threads) t.join();
    waitNs += rasterLockWaitNs.load();
    waits += rasterLockWaits.load();
    pages += (long long)nClones * pagesPerClone;
  }
  doc().xref()->setDocMutex(nullptr);
  st.SetItemsProcessed(pages);
  st.counters["wait_us_per_page"] = benchmark::Counter(pages ? waitNs / 1000.0 / pages : 0);
  st.counters["waits_per_page"] = benchmark::Counter(pages ? (double)waits / pages : 0);
}
BENCHMARK(BM_CloneLockWait)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->ArgNames({"clones", "cold"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
