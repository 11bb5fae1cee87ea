// The engine object drawing as the player draws: every page of the corpus
// at 150 dpi in tiles of 256 pixels, each tile through a renderer clone
// made for it and removed after it, on 1, 2, 4 and 8 threads; with the
// page-image cache cold (emptied before each run) and warm (every tile
// already in it). Also the cost of one clone made and removed; the time
// from an annotation edit to the page's tiles drawn again (warm cache); of
// 10^5 action handles taken and released; of locking the links of a page
// of 500 printed web addresses with its text links; and a document read
// from a throttled loopback server through the progressive HTTP stream in
// blocks of 10 KB and 64 KB: the time to the first page drawn, and the time
// until the preloader has the whole file.
// Counters: pages per second (wall clock), tiles, and the peak resident
// memory while the case ran. Last, a page inserted, moved and removed in a
// document of 1,000 pages, each followed by the reload the player asks for
// (the change saved into the file and the document opened again): ms per
// operation. And one attachment added to documents of 1,000, 10,000 and
// 100,000. Last, a damaged document opened as the reader opens it, against
// the engine's own open.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchDamaged.h"
#include "BenchPeak.h"
#include "Corpus.h"
#include "EngineParams.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "TextFixtures.h"
#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevoHelpers.h"
#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpStream.h"
#include "pdf/action/LinkAction.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

constexpr double zoom = 150.0 * 100 / 72;
constexpr int tileSize = 256;
const char *const corpusUserPassword = "openpassword";

void quiet(void *, ErrorCategory, int, const char *) {}

zztest::EngineParams &params() {
  static zztest::EngineParams p(zztest::EngineParams::resourceLines());
  return p;
}

// A main object and a page object over a copy of its stream, as the player
// keeps them.
struct OpenDoc {
  std::unique_ptr<DiDAZZezevo_lib> main, pages;
};

std::vector<OpenDoc> &docs() {
  static std::vector<OpenDoc> all = [] {
    params();
    setErrorCallback(quiet, nullptr);
    std::vector<OpenDoc> out;
    for (const auto &f : zztest::corpusFiles()) {
      if (!f.present) continue;
      OpenDoc d;
      const char *pw = f.encrypted ? corpusUserPassword : nullptr;
      d.main = std::make_unique<DiDAZZezevo_lib>(params().dir().path().c_str(), nullptr, nullptr);
      if (!d.main->Open(f.path.c_str(), pw, pw, nullptr, nullptr, 24, true, 0, 0)) continue;
      d.pages = std::make_unique<DiDAZZezevo_lib>(params().dir().path().c_str(), nullptr, nullptr);
      // Room for every tile of the corpus: the warm case finds them all.
      d.pages->SetPageImageCacheParams(1 << 20, 64, -1);
      if (!d.pages->OpenStreamCopy(d.main.get(), pw, 24, true)) continue;
      out.push_back(std::move(d));
    }
    return out;
  }();
  return all;
}

struct Tile {
  DiDAZZezevo_lib *lib;
  int page, x, y, w, h;
};

std::vector<Tile> &tiles() {
  static std::vector<Tile> all = [] {
    std::vector<Tile> out;
    for (OpenDoc &d : docs()) {
      for (int p = 1; p <= d.pages->GetNumPages(); ++p) {
        int w = d.pages->GetZoomedPageWidth(p, zoom), h = d.pages->GetZoomedPageHeight(p, zoom);
        for (int y = 0; y < h; y += tileSize) {
          for (int x = 0; x < w; x += tileSize) {
            out.push_back({d.pages.get(), p, x, y, std::min(tileSize, w - x), std::min(tileSize, h - y)});
          }
        }
      }
    }
    return out;
  }();
  return all;
}

int totalPages() {
  int n = 0;
  for (OpenDoc &d : docs()) n += d.pages->GetNumPages();
  return n;
}

// Tiles of one list, threads taking the next in turn; hits counts those
// already in the page-image cache when asked.
void drawTiles(const std::vector<Tile> &list, int threads, std::atomic<long> *hits = nullptr) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::vector<unsigned char> buf((size_t)tileSize * tileSize * 3);
    for (size_t i; (i = next++) < list.size();) {
      const Tile &t = list[i];
      if (hits && t.lib->LookupRenderedPageSlice(t.page, zoom, t.x, t.y, t.w, t.h, 0)) ++*hits;
      int id = t.lib->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
      t.lib->RenderPageSlice(t.page, zoom, t.x, t.y, t.w, t.h, buf.data(), t.w * 3, 1, 0, nullptr, nullptr, 0, id);
      t.lib->RemoveRendererClone(id);
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread &th : pool) th.join();
}

// The tiles of one document.
std::vector<Tile> tilesOf(DiDAZZezevo_lib *lib) {
  std::vector<Tile> out;
  for (const Tile &t : tiles()) {
    if (t.lib == lib) out.push_back(t);
  }
  return out;
}

using benchpeak::peakMegabytes;
using benchpeak::resetPeak;

// Arguments: threads, warm (0 or 1). Cold: every cache emptied first.
// Warm: each document's tiles drawn once untimed, then timed again (the
// cache keeps at most some hundreds of MB, so hits counts what it held).
void BM_FacadeTiles(benchmark::State &state) {
  if (docs().empty()) {
    state.SkipWithError("corpus folder ../shared/corpus is absent");
    return;
  }
  const int threads = (int)state.range(0);
  const bool warm = state.range(1) != 0;
  resetPeak();
  double seconds = 0;
  std::atomic<long> hits{0};
  for (auto _ : state) {
    for (OpenDoc &d : docs()) {
      state.PauseTiming();
      std::vector<Tile> list = tilesOf(d.pages.get());
      d.pages->ClearCache();
      if (warm) drawTiles(list, threads);
      state.ResumeTiming();
      auto t0 = std::chrono::steady_clock::now();
      drawTiles(list, threads, warm ? &hits : nullptr);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  const double perRun = seconds / (double)state.iterations();
  state.counters["pages_per_s"] = perRun > 0 ? totalPages() / perRun : 0;
  state.counters["tiles"] = (double)tiles().size();
  state.counters["hits"] = (double)hits.load() / (double)state.iterations();
  state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_FacadeTiles)
    ->ArgNames({"threads", "warm"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// One clone made from the master and removed again.
void BM_CloneMakeRemove(benchmark::State &state) {
  if (docs().empty()) {
    state.SkipWithError("corpus folder ../shared/corpus is absent");
    return;
  }
  DiDAZZezevo_lib &lib = *docs().front().pages;
  for (auto _ : state) {
    int id = lib.MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
    benchmark::DoNotOptimize(id);
    lib.RemoveRendererClone(id);
  }
}
BENCHMARK(BM_CloneMakeRemove)->Unit(benchmark::kMicrosecond);

// 100 top-level items of 99 children each, going to the pages in turn.
std::string outlineOf10000() {
  constexpr int top = 100, kids = 99, pages = 10;
  zztest::PdfBuilder b;
  std::string pageRefs;
  for (int p = 0; p < pages; ++p) pageRefs += std::to_string(3 + p) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + pageRefs + "] /Count " + std::to_string(pages) + " >>", 2);
  for (int p = 0; p < pages; ++p) b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", 3 + p);
  auto num = [](int t, int k) { return 100 + t * (kids + 1) + k; }; // k = 0: the top-level item
  auto link = [](const char *key, int n) { return std::string("/") + key + " " + std::to_string(n) + " 0 R "; };
  b.addObject("<< /Type /Outlines" + link("First", num(0, 0)) + link("Last", num(top - 1, 0)) + "/Count " +
                  std::to_string(top) + " >>",
              20);
  for (int t = 0; t < top; ++t) {
    for (int k = 0; k <= kids; ++k) {
      const int parent = k == 0 ? 20 : num(t, 0);
      std::string d = "<< /Title (Item " + std::to_string(t) + "." + std::to_string(k) + " <&>) " +
                      link("Parent", parent) + "/Dest [" + std::to_string(3 + (t + k) % pages) + " 0 R /Fit] ";
      if (k == 0) {
        d += link("First", num(t, 1)) + link("Last", num(t, kids)) + "/Count -" + std::to_string(kids) + " ";
        if (t > 0) d += link("Prev", num(t - 1, 0));
        if (t + 1 < top) d += link("Next", num(t + 1, 0));
      } else {
        if (k > 1) d += link("Prev", num(t, k - 1));
        if (k < kids) d += link("Next", num(t, k + 1));
      }
      b.addObject(d + ">>", num(t, k));
    }
  }
  return b.finishClassic("/Root 1 0 R");
}

// The whole outline XML of a document just opened: the tree read and
// written.
void BM_OutlineXml10000(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const std::string path = params().dir().write("outline10000.pdf", outlineOf10000());
  long bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DiDAZZezevo_lib lib(params().dir().path().c_str(), nullptr, nullptr);
    if (!lib.Open(path.c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0)) {
      state.SkipWithError("the outline document does not open");
      return;
    }
    state.ResumeTiming();
    std::unique_ptr<GString> xml(IOS_PDFZezevo_getOutlineXML(&lib));
    bytes = xml->getLength();
    state.PauseTiming();
    lib.Close();
    state.ResumeTiming();
  }
  state.counters["items_per_s"] = benchmark::Counter(10000.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["xml_bytes"] = (double)bytes;
}
BENCHMARK(BM_OutlineXml10000)->Unit(benchmark::kMillisecond);
// A letter page with three filled areas and a square annotation in its
// lower left corner.
std::string annotatedPage() {
  std::map<int, std::string> objects = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [10 0 R] >>"},
      {4, zztest::PdfBuilder::streamBody("", "1 0 0 rg 50 50 200 300 re f 0 0.5 1 rg 300 400 250 300 re f "
                                             "0.2 0.8 0.2 rg 10 700 590 80 re f")},
      {10, "<< /Type /Annot /Subtype /Square /Rect [60 60 120 120] /C [0 0 1] /IC [1 1 0] /F 4 >>"},
  };
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

// The square moved through the engine object (its refresh drops the tiles
// it touches), then every tile of the page drawn again: the touched ones
// anew, the rest from the warm cache. Counter: tiles drawn anew per edit.
void BM_AnnotEditToTiles(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const std::string path = params().dir().write("annot-edit.pdf", annotatedPage());
  DiDAZZezevo_lib lib(params().dir().path().c_str(), nullptr, nullptr);
  if (!lib.Open(path.c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0)) {
    state.SkipWithError("the annotated page does not open");
    return;
  }
  std::vector<Tile> list;
  const int w = lib.GetZoomedPageWidth(1, zoom), h = lib.GetZoomedPageHeight(1, zoom);
  for (int y = 0; y < h; y += tileSize) {
    for (int x = 0; x < w; x += tileSize)
      list.push_back({&lib, 1, x, y, std::min(tileSize, w - x), std::min(tileSize, h - y)});
  }
  std::vector<unsigned char> buf((size_t)tileSize * tileSize * 3);
  auto drawAll = [&](long *redrawn) {
    for (const Tile &t : list) {
      if (redrawn && !lib.LookupRenderedPageSlice(t.page, zoom, t.x, t.y, t.w, t.h, 0)) ++*redrawn;
      lib.RenderPageSlice(t.page, zoom, t.x, t.y, t.w, t.h, buf.data(), t.w * 3, 1, 0, nullptr, nullptr, 1, 0);
    }
  };
  drawAll(nullptr);
  lib.Annot_LockAnnotsInPage(1);
  long redrawn = 0;
  double step = 4;
  for (auto _ : state) {
    lib.Annot_Move(0, step, step);
    step = -step;
    drawAll(&redrawn);
  }
  lib.Annot_UnlockAnnotsInPage();
  state.counters["tiles"] = (double)list.size();
  state.counters["redrawn_per_edit"] = (double)redrawn / (double)state.iterations();
}
BENCHMARK(BM_AnnotEditToTiles)->Unit(benchmark::kMillisecond);
constexpr int actionHandleCount = 100000;

// 10^5 handles of one action: all taken, then all released (ordered); or
// each released right after it was taken (pairs).
void BM_ActionHandles(benchmark::State &state) {
  DiDAZZezevo_lib lib(params().dir().path().c_str(), nullptr, nullptr);
  Object name;
  name.initName("NextPage");
  LinkAction *action = new LinkNamed(&name);
  std::vector<int> handles((size_t)actionHandleCount);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      for (int &h : handles) h = lib.GetActionHandle(action, false);
      for (int h : handles) lib.ReleaseActionHandle(h);
    } else {
      for (int i = 0; i < actionHandleCount; ++i) lib.ReleaseActionHandle(lib.GetActionHandle(action, false));
    }
    benchmark::DoNotOptimize(handles.data());
  }
  lib.ReleaseActionHandle(-1);
  action->decRefCnt();
  state.counters["handles_per_s"] =
      benchmark::Counter((double)actionHandleCount * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ActionHandles)->ArgName("pairs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A page of 500 web addresses in Courier, 50 lines of 10, the first 100 of
// them under link annotations already.
std::string addressPage() {
  std::string content, annots;
  std::map<int, std::string> objects;
  objects[9] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  int next = 1000;
  for (int line = 0; line < 50; ++line) {
    for (int col = 0; col < 10; ++col) {
      char word[32];
      std::snprintf(word, sizeof word, "www.a%03d.com", line * 10 + col);
      const double x = 20 + col * 58.0, y = 760 - line * 14.0;
      content += zztest::showAt("F1", 7, x, y, word);
      if (line < 10) {
        char annot[160];
        std::snprintf(annot, sizeof annot,
                      "<< /Type /Annot /Subtype /Link /Rect [%g %g %g %g] /A << /S /URI /URI (http://%s) >> >>", x,
                      y - 1.5, x + 50.4, y + 5, word);
        objects[next] = annot;
        annots += std::to_string(next++) + " 0 R ";
      }
    }
  }
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 9 "
               "0 R >> >> /Annots [" +
               annots + "] >>";
  objects[4] = zztest::PdfBuilder::streamBody("", content);
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

// Link_LockLinksInPage with text links and the unlock, the page's text
// already extracted (the first lock, which extracts it, is left out).
void BM_LockLinksWithTextLinks(benchmark::State &state) {
  const std::string path = params().dir().write("addresses.pdf", addressPage());
  DiDAZZezevo_lib lib(params().dir().path().c_str(), nullptr, nullptr);
  if (!lib.Open(path.c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0)) {
    state.SkipWithError("the page of addresses does not open");
    return;
  }
  int links = lib.Link_LockLinksInPage(1, 1);
  lib.Link_UnlockLinksInPage();
  for (auto _ : state) {
    links = lib.Link_LockLinksInPage(1, 1);
    lib.Link_UnlockLinksInPage();
  }
  state.counters["links"] = links;
}
BENCHMARK(BM_LockLinksWithTextLinks)->Unit(benchmark::kMillisecond);

//------------------------------------------------------------------------
// pictures
//------------------------------------------------------------------------

// 100 images of 64 x 64 RGB placed on one page of a fresh document, each
// from its encoder into its own rectangle (ms per 100 placements).
void BM_PlaceHundredImages(benchmark::State &state) {
  constexpr int images = 100, side = 64;
  const std::string path = params().dir().write(
      "place.pdf",
      zztest::PdfBuilder::documentWith(1, "",
                                       {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
                                        {4, zztest::PdfBuilder::streamBody("", "0 0 1 rg 10 10 100 100 re f")}}));
  std::vector<unsigned char> row((size_t)side * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = (unsigned char)(i * 7);
  for (auto _ : state) {
    state.PauseTiming();
    DiDAZZezevo_lib lib(params().dir().path().c_str(), nullptr, nullptr);
    const int opened = lib.Open(path.c_str(), "", "", nullptr, nullptr, 24, true, 0, 0);
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError("the document does not open");
      return;
    }
    int placed = 0;
    for (int i = 0; i < images; ++i) {
      const int handle = lib.StreamEncoder_CreateImageStream(side, side, 24, 0, nullptr, nullptr, 0, 0, 0);
      for (int y = 0; y < side; ++y) lib.StreamEncoder_PutData(handle, row.data(), (int)row.size());
      const double x = 20 + (i % 10) * 58, y = 20 + (i / 10) * 75;
      placed += lib.AppendImage(handle, 1, x, y, x + 50, y + 50, "Bench", 0);
    }
    benchmark::DoNotOptimize(placed);
  }
  state.SetItemsProcessed(state.iterations() * images);
}
BENCHMARK(BM_PlaceHundredImages)->Unit(benchmark::kMillisecond);

//------------------------------------------------------------------------
// attachments
//------------------------------------------------------------------------

constexpr int pairsPerLeaf = 100;

// count attachments in a tree of count / 100 kids of 100 pairs, keys
// "f000000" up; every /Filespec shares one small embedded file.
std::string attachmentTree(int count) {
  constexpr int dataObj = 50, kidBase = 100;
  const int specBase = kidBase + count / pairsPerLeaf;
  std::map<int, std::string> objects;
  std::string kids;
  objects[dataObj] = zztest::PdfBuilder::streamBody("/Type /EmbeddedFile", "attached bytes");
  for (int leaf = 0; leaf < count / pairsPerLeaf; ++leaf) {
    std::string names;
    for (int k = 0; k < pairsPerLeaf; ++k) {
      const int n = leaf * pairsPerLeaf + k;
      char key[16], name[16];
      std::snprintf(key, sizeof key, "f%06d", n);
      std::snprintf(name, sizeof name, "%06d.txt", n);
      names += std::string("(") + key + ") " + std::to_string(specBase + n) + " 0 R ";
      objects[specBase + n] =
          std::string("<< /Type /Filespec /F (") + name + ") /EF << /F " + std::to_string(dataObj) + " 0 R >> >>";
    }
    char limits[40];
    std::snprintf(limits, sizeof limits, "[(f%06d) (f%06d)]", leaf * pairsPerLeaf, (leaf + 1) * pairsPerLeaf - 1);
    objects[kidBase + leaf] = std::string("<< /Limits ") + limits + " /Names [" + names + "] >>";
    kids += std::to_string(kidBase + leaf) + " 0 R ";
  }
  objects[20] = "<< /Kids [" + kids + "] >>";
  return zztest::PdfBuilder::documentWith(1, "/Names << /EmbeddedFiles 20 0 R >>", objects);
}

// Adds one attachment of 1 KB under key through its encoder; 1 when it was added.
int addAttachment(DiDAZZezevo_lib &lib, const wchar_t *key, std::vector<unsigned char> &data) {
  const int h = lib.Attachment_CreateStreamEncoder((int)data.size(), "text/plain", "D:2026", "", 1);
  if (!h || lib.StreamEncoder_PutData(h, data.data(), (int)data.size()) <= 0) return 0;
  return lib.Attachment_Put(key, "bench.txt", nullptr, L"bench", h);
}

// One attachment added to the range(0) of a document opened once, then
// deleted again untimed so the tree keeps its size. The first addition,
// which flattens the tree of kids, is left out and shown as first_add_ms.
void BM_AttachmentAdd(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const int count = (int)state.range(0);
  const std::string path = params().dir().write("attachments" + std::to_string(count) + ".pdf", attachmentTree(count));
  DiDAZZezevo_lib lib(params().dir().path().c_str(), nullptr, nullptr);
  if (!lib.Open(path.c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0) ||
      lib.Attachment_GetCount() != count) {
    state.SkipWithError("the document of attachments does not open");
    return;
  }
  std::vector<unsigned char> data(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(i * 13);
  // In the middle of the keys: half the tree lies before it.
  wchar_t key[16];
  std::swprintf(key, 16, L"f%06dx", count / 2);
  const auto t0 = std::chrono::steady_clock::now();
  const int first = addAttachment(lib, key, data);
  const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!first || !lib.Attachment_Delete(key, nullptr, nullptr)) {
    state.SkipWithError("the first attachment was not added");
    return;
  }
  for (auto _ : state) {
    if (!addAttachment(lib, key, data)) {
      state.SkipWithError("the attachment was not added");
      break;
    }
    state.PauseTiming();
    lib.Attachment_Delete(key, nullptr, nullptr);
    state.ResumeTiming();
  }
  state.counters["attachments"] = (double)lib.Attachment_GetCount();
  state.counters["first_add_ms"] = firstMs;
}
BENCHMARK(BM_AttachmentAdd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

//------------------------------------------------------------------------
// progressive HTTP stream
//------------------------------------------------------------------------

// Every answer of the server waits this long: a remote server's latency.
constexpr double httpLatency = 0.002;
constexpr int httpPages = 20;
constexpr size_t httpFillerPerPage = 50000;

// Pages of three rectangles, each followed by an unreferenced filler that
// the page never needs: about 1 MB.
const std::string &httpDocument() {
  static const std::string doc = [] {
    std::map<int, std::string> objects;
    for (int i = 0; i < httpPages; ++i) {
      objects[3 + i] =
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(100 + i) + " 0 R >>";
      objects[100 + i] = zztest::PdfBuilder::streamBody(
          "", "1 0 0 rg 50 50 200 300 re f 0 0.5 1 rg 300 400 250 300 re f 0.2 0.8 0.2 rg 10 700 590 80 re f");
      objects[200 + i] = zztest::PdfBuilder::streamBody("", std::string(httpFillerPerPage, 'f'));
    }
    return zztest::PdfBuilder::documentWith(httpPages, "", objects);
  }();
  return doc;
}

zztest::LoopbackHttpServer &httpServer() {
  static zztest::LoopbackHttpServer server;
  static const bool ready = [] {
    zztest::ServerReply reply;
    reply.body = httpDocument();
    reply.delay = httpLatency;
    server.serve("/doc.pdf", reply);
    RegisterHttpBridge();
    return true;
  }();
  (void)ready;
  return server;
}

// Created, opened and page 1 drawn at 50 %; with whole, also preloaded to
// the end. Counters: bytes fetched, and requests per run.
void httpRun(benchmark::State &state, bool whole) {
  params();
  setErrorCallback(quiet, nullptr);
  const std::string url = httpServer().url("/doc.pdf");
  const int blockSize = (int)state.range(0);
  long fetched = 0;
  const size_t before = httpServer().requests().size();
  std::vector<unsigned char> buf;
  for (auto _ : state) {
    DiDAZZezevo_lib lib(params().dir().path().c_str(), nullptr, nullptr);
    if (CreateHttpStream(&lib, url.c_str(), true, 8, false, blockSize, false) <= 0 ||
        !lib.OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0)) {
      state.SkipWithError("the document did not open over HTTP");
      return;
    }
    auto *stream = dynamic_cast<HttpStream *>(lib.GetPendingStream());
    const int w = lib.GetZoomedPageWidth(1, 50), h = lib.GetZoomedPageHeight(1, 50);
    buf.assign((size_t)w * h * 3, 0);
    if (lib.RenderPage(1, 50, buf.data(), w * 3, w, h, 0, 0, nullptr, nullptr, 0, 0) != 1) {
      state.SkipWithError("page 1 was not drawn");
      return;
    }
    if (whole && StartHttpStreamPreloader(&lib)) {
      while (stream->preloadState() == httpPreloadRunning || stream->preloadState() == httpPreloadIdle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    fetched = stream->bytesFetched();
  }
  state.counters["fetched"] = (double)fetched;
  state.counters["requests"] =
      benchmark::Counter((double)(httpServer().requests().size() - before), benchmark::Counter::kAvgIterations);
}

void BM_HttpFirstPage(benchmark::State &state) { httpRun(state, false); }
BENCHMARK(BM_HttpFirstPage)->Arg(10240)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttpWholeFile(benchmark::State &state) { httpRun(state, true); }
BENCHMARK(BM_HttpWholeFile)->Arg(10240)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

//------------------------------------------------------------------------
// page operations with reload
//------------------------------------------------------------------------

constexpr int opPages = 1000;

// 1,000 pages of three rectangles under one node.
const std::string &thousandPages() {
  static const std::string doc = [] {
    std::map<int, std::string> objects;
    for (int i = 0; i < opPages; ++i) {
      objects[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(3 + opPages + i) + " 0 R >>";
      objects[3 + opPages + i] = zztest::PdfBuilder::streamBody(
          "", "1 0 0 rg 50 50 200 300 re f 0 0.5 1 rg 300 400 250 300 re f 0.2 0.8 0.2 rg 10 700 590 80 re f");
    }
    return zztest::PdfBuilder::documentWith(opPages, "", objects);
  }();
  return doc;
}

enum PageOp { opInsert, opMove, opRemove };

// The operation timed on a fresh copy of the document; what undoes an
// insertion or makes room for a removal runs outside the timing.
void BM_PageOpReload(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const std::string path = params().dir().write("pageops.pdf", thousandPages());
  DiDAZZezevo_lib lib(params().dir().path().c_str(), nullptr, nullptr);
  if (!lib.Open(path.c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0)) {
    state.SkipWithError("the document did not open");
    return;
  }
  const auto op = (PageOp)state.range(0);
  for (auto _ : state) {
    int r = 0;
    if (op == opInsert) {
      r = lib.InsertEmptyPage(opPages / 2, "InsertedPage", 1);
      state.PauseTiming();
      lib.RemovePage(opPages / 2 + 1, 1);
      state.ResumeTiming();
    } else if (op == opMove) {
      r = lib.MovePage(1, opPages, 1);
    } else {
      state.PauseTiming();
      lib.InsertEmptyPage(opPages / 2, nullptr, 1);
      state.ResumeTiming();
      r = lib.RemovePage(opPages / 2 + 1, 1);
    }
    if (r <= 0) {
      state.SkipWithError("the page operation failed");
      break;
    }
  }
}
BENCHMARK(BM_PageOpReload)
    ->ArgName("insert0_move1_remove2")
    ->Arg(opInsert)
    ->Arg(opMove)
    ->Arg(opRemove)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A damaged document of 4,000 pages opened as the reader opens it: the main
// engine object from the file (road 0) or from its bytes pushed into an
// 8 MB enciphered block stream (road 1), then the page and thumbnail
// objects over copies of its stream. Reports the CPU time of the engine's
// own open of the file (a document object, as zzpdf info makes), the
// reader's, and their ratio.
void BM_ReaderDamagedOpen(benchmark::State &state) {
  const bool bytesRoad = state.range(0) != 0;
  params();
  setErrorCallback(quiet, nullptr);
  static const std::string bytes = damagedPdfBytes(4000);
  static const std::string file = [] {
    const std::string path = params().dir().path() + "/damaged-4000.pdf";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }();
  double engineSec = 0, readerSec = 0;
  for (auto _ : state) {
    const double t0 = threadCpuSeconds();
    {
      PDFDoc doc(new GString(file.c_str()));
      if (!doc.isOk() || doc.getNumPages() != 4000) {
        state.SkipWithError("the engine did not rebuild the document");
        return;
      }
    }
    const double t1 = threadCpuSeconds();
    DiDAZZezevo_lib main(params().dir().path().c_str(), nullptr, nullptr);
    DiDAZZezevo_lib page(params().dir().path().c_str(), nullptr, nullptr);
    DiDAZZezevo_lib thumb(params().dir().path().c_str(), nullptr, nullptr);
    int opened = 0;
    if (bytesRoad) {
      main.StreamCreate(8, true, 0, 0);
      main.StreamPutData(reinterpret_cast<const unsigned char *>(bytes.data()), (int)bytes.size(), -1);
      opened = main.OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0);
      main.StreamDelete();
    } else {
      opened = main.Open(file.c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0);
    }
    opened = opened && page.OpenStreamCopy(&main, nullptr, 24, true) && thumb.OpenStreamCopy(&main, nullptr, 24, true);
    if (!opened || thumb.GetNumPages() != 4000) {
      state.SkipWithError("the reader did not open the document");
      return;
    }
    const double t2 = threadCpuSeconds();
    engineSec += t1 - t0;
    readerSec += t2 - t1;
  }
  state.counters["engine_ms"] = engineSec * 1000 / (double)state.iterations();
  state.counters["reader_ms"] = readerSec * 1000 / (double)state.iterations();
  state.counters["ratio"] = engineSec > 0 ? readerSec / engineSec : 0;
  state.SetLabel(bytesRoad ? "bytes" : "file");
}
BENCHMARK(BM_ReaderDamagedOpen)->ArgName("bytes")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
