// The reader headless: from the launch (the application installed and the
// file handed over as from the command line) to the first page shown, for
// the 4-page pdflatex file and GeoTopo (117 pages); and the resident memory
// one more document window holds, from five opened side by side; printing
// GeoTopo's 117 pages to a PDF file (pages per second and the longest turn
// of the main loop, since a page goes out per turn); and the frame time of
// resizing a window with the side column open (resize, layout, composite);
// the search panel's time per delivered page of a 1,000-page search; the
// document browser on 5,000 files and an add to a 1,000-entry recent list.
// On a 1,000-page file made here: the thumbnail panel scrolled end to end
// (frame time, thumbnails rendered, memory the panel holds) and the time the
// annotation list takes to fill. On GeoTopo, the frame time of a
// display-mode change and of a zoom step, and the time from Page Down to the
// next page shown. Launch to the first page painted at full resolution, and
// Page Down to the next page painted on the 1,000-page file (median and 90th
// percentile).
// The files are copies in a temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchPeak.h"
#include "BenchPlatform.h"
#include "Corpus.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageTiledView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "app/files/ZOFileItem.h"
#include "app/files/ZOFilesOutlineView.h"
#include "app/files/ZOFilesWindowController.h"
#include "app/panels/DIDAZThumbnailView.h"
#include "app/panels/ZOAnnotationsView.h"
#include "app/panels/ZOTextSearchView.h"
#include "app/shell/AppSession.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DIDAZView.h"
#include "app/shell/WindowController.h"
#include "app/window/WindowPrinting.h"
#include "platform/app/HeadlessApplicationPeer.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/layer/Compositor.h"
#include "platform/layer/TilePool.h"
#include "platform/view/ClipView.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Label.h"
#include "platform/view/ScrollView.h"

namespace fs = std::filesystem;

namespace {

// Work budget of a wait for the first page (10 ms turns of the virtual clock).
constexpr int maxTurns = 3000;
// Of a wait for tiles, drawn in real time while the virtual clock turns.
constexpr int maxPaintTurns = 100000;

std::string copyOf(const char *relative, const std::string &name) {
  const std::string dir = zztest::corpusDir();
  if (dir.empty() || !fs::exists(dir + "/" + relative)) return {};
  const std::string to = (fs::temp_directory_path() / name).string();
  fs::copy_file(dir + "/" + relative, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
  return to;
}

bool shown(AppSession &s, std::size_t windows) {
  for (int i = 0; i < maxTurns; ++i) {
    auto w = s.windows();
    std::size_t filled = 0;
    for (const auto &c : w)
      if (!c->countLabel->text().empty()) ++filled;
    if (filled >= windows) return true;
    s.wait(0.01);
  }
  return false;
}

const char *const launchFiles[] = {"004-pdflatex-4-pages/pdflatex-4-pages.pdf",
                                   "009-pdflatex-geotopo/GeoTopo-komprimiert.pdf"};

// Launches on the corpus file of the benchmark's argument, each timed until
// reached() holds; what the close waits for is not the launch.
template <typename Reached, typename BeforeClose>
void launches(benchmark::State &state, const char *copyName, Reached reached, const char *never,
              BeforeClose beforeClose) {
  const std::string file = copyOf(launchFiles[state.range(0)], copyName);
  if (file.empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_app");
  for (auto _ : state) {
    auto s = std::make_unique<AppSession>();
    s->open({file});
    if (!reached(*s)) return state.SkipWithError(never);
    state.PauseTiming();
    beforeClose(*s);
    s.reset();
    state.ResumeTiming();
  }
  fs::remove(file);
}

void BM_LaunchToFirstPage(benchmark::State &state) {
  launches(
      state, "bench_app_first.pdf", [](AppSession &s) { return shown(s, 1); }, "the first page never showed",
      [](AppSession &) {});
}
BENCHMARK(BM_LaunchToFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The current page of the window's document at full resolution: every tile a
// frame asked for came (tiles drawn ahead of a turn aside).
bool pagePainted(WindowController &c) {
  std::shared_ptr<lumPDFPlayer> p = c.pdfDoc() ? c.pdfDoc()->player() : nullptr;
  std::shared_ptr<LMScrollView> s = p ? p->scrollView() : nullptr;
  if (!s) return false;
  const int n = p->currentPageNo();
  std::shared_ptr<LMPageGroupView> g = s->getPageGroupView(n);
  std::shared_ptr<LMPageView> pv = g ? g->getPageView(n) : nullptr;
  std::shared_ptr<LMPageTiledView> t = pv ? pv->contentsView() : nullptr;
  if (!t) return false;
  const plat::TiledLayer &l = t->tiledLayer();
  return l.cachedTileCount() > 0 && l.requestedTileCount() == l.aheadTileCount();
}

// The key window composited as a frame shows it: tiles still drawing are
// not waited for.
void frame(AppSession &s) {
  std::shared_ptr<plat::Window> w = plat::Window::keyWindow();
  if (plat::HeadlessWindowPeer *p = w ? s.peer().peerOf(*w) : nullptr) p->snapshot(false);
}

// Turns of 10 ms, each with the window's frame, until its page is painted.
bool painted(AppSession &s) {
  for (int i = 0; i < maxPaintTurns; ++i) {
    s.wait(0.01);
    auto w = s.windows();
    if (w.empty() || w.front()->countLabel->text().empty()) continue;
    frame(s);
    if (pagePainted(*w.front())) return true;
  }
  return false;
}

void BM_LaunchToFirstPagePainted(benchmark::State &state) {
  launches(state, "bench_app_painted.pdf", painted, "the first page was never painted", [](AppSession &s) {
    plat::TilePool::shared().drain();
    s.wait(0.05);
  });
}
BENCHMARK(BM_LaunchToFirstPagePainted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemoryPerWindow(benchmark::State &state) {
  constexpr int windows = 5;
  std::vector<std::string> files;
  for (int i = 0; i < windows; ++i)
    files.push_back(copyOf("004-pdflatex-4-pages/pdflatex-4-pages.pdf", "bench_app_" + std::to_string(i) + ".pdf"));
  if (files[0].empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_app");
  double perWindow = 0;
  for (auto _ : state) {
    AppSession s;
    s.wait(0.1);
    const double before = benchpeak::residentMegabytes();
    s.open(files);
    if (!shown(s, windows)) return state.SkipWithError("not every window showed its page");
    perWindow = (benchpeak::residentMegabytes() - before) / windows;
  }
  state.counters["MB_per_window"] = perWindow;
  for (const std::string &f : files) fs::remove(f);
}
BENCHMARK(BM_MemoryPerWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PrintGeoTopoToPdf(benchmark::State &state) {
  const std::string file = copyOf("009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", "bench_app_print.pdf");
  if (file.empty()) return state.SkipWithError("no corpus");
  const std::string out = (fs::temp_directory_path() / "bench_app_printed.pdf").string();
  BenchHeadless platform("bench_app");
  AppSession s;
  s.open({file});
  if (!shown(s, 1)) return state.SkipWithError("the first page never showed");
  std::shared_ptr<WindowController> c = s.windows().front();
  auto *loop = dynamic_cast<plat::VirtualMainLoop *>(&plat::MainLoop::main());
  if (!loop) return state.SkipWithError("not on the virtual main loop");
  plat::PrintInfo info;
  info.outputPath = out;
  double longest = 0, pages = 0, seconds = 0;
  for (auto _ : state) {
    std::optional<bool> ended;
    c->printing()->onJobEnd = [&ended](bool ok) { ended = ok; };
    const auto start = std::chrono::steady_clock::now();
    if (!c->printing()->printPDF({}, info)) return state.SkipWithError("the job did not start");
    // One task per turn, each timed: the longest is the window's stall.
    for (int budget = 0; !ended && budget < 1000000; ++budget) {
      const auto t0 = std::chrono::steady_clock::now();
      // Nothing due: time moves on to what is.
      if (loop->runUntilIdle(1)) loop->advanceBy(0.001);
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ended.value_or(false)) return state.SkipWithError("the job failed");
    pages += static_cast<double>(c->printing()->pagesSent().size());
  }
  c->printing()->onJobEnd = nullptr;
  state.counters["pages_per_second"] = seconds > 0 ? pages / seconds : 0;
  state.counters["longest_stall_ms"] = longest * 1000;
  fs::remove(file);
  fs::remove(out);
}
BENCHMARK(BM_PrintGeoTopoToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ResizeWithSideColumn(benchmark::State &state) {
  const std::string file = copyOf("004-pdflatex-4-pages/pdflatex-4-pages.pdf", "bench_app_resize.pdf");
  if (file.empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_app");
  AppSession s;
  s.open({file});
  if (!shown(s, 1)) return state.SkipWithError("the first page never showed");
  if (s.windows().front()->sideColumn()->isCollapsed()) return state.SkipWithError("the side column is collapsed");
  int step = 0;
  for (auto _ : state) {
    // A frame of a live resize: the new size, the layout, the composite.
    const double w = 900 + 40 * (step++ % 8);
    s.resize(w, 700);
    benchmark::DoNotOptimize(s.snapshot());
  }
  fs::remove(file);
}
BENCHMARK(BM_ResizeWithSideColumn)->Unit(benchmark::kMillisecond);

// The search panel taking the hits of a 1,000-page document (five a page,
// real-length contexts), delivered as the two search directions do from
// page 500: the time per delivered page, each row measured once as it
// arrives.
void BM_SearchPanelPerDeliveredPage(benchmark::State &state) {
  BenchHeadless platform("bench_app");
  constexpr int pages = 1000, hitsPerPage = 5;
  std::vector<int> order;
  for (int up = 500, down = 499; up <= pages || down >= 1; ++up, --down) {
    if (up <= pages) order.push_back(up);
    if (down >= 1) order.push_back(down);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto panel = ZOTextSearchView::create({0, 0, 254, 600});
    std::vector<LMTextFinder::Results> hits(pages + 1);
    for (int p = 1; p <= pages; ++p) {
      std::vector<std::shared_ptr<LMTextSelection>> v;
      for (int i = 0; i < hitsPerPage; ++i) {
        auto s = std::make_shared<LMTextSelection>();
        s->setPageNo(p);
        s->setContents("some text before the words searched for, page " + std::to_string(p) + " and some after it");
        v.push_back(s);
      }
      hits[std::size_t(p)] = std::move(v);
    }
    state.ResumeTiming();
    for (int p : order) panel->pageDelivered(hits[std::size_t(p)], p);
    benchmark::DoNotOptimize(panel->heightOfRow(pages * hitsPerPage - 1));
  }
  state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_SearchPanelPerDeliveredPage)->Unit(benchmark::kMillisecond);

// The document browser opened on a folder of 5,000 files (half of them
// PDFs, half skipped) up to its first row shown: the folder read, the rows
// made, the window's content composited. And one file added to a recent
// list of 1,000 entries (the list pruned, the new head stored).
void BM_BrowserOpenFolderOf5000(benchmark::State &state) {
  BenchHeadless platform("bench_app_browser");
  const std::string docs = plat::Paths::documents() + "/PlayList";
  fs::create_directories(docs);
  for (int i = 0; i < 5000; ++i) std::ofstream(docs + "/f" + std::to_string(i) + (i % 2 ? ".pdf" : ".txt")) << "x";
  for (auto _ : state) {
    auto browser = ZOFilesWindowController::create(nullptr);
    browser->loadWindow();
    browser->filesOutline()->selectRow(0);
    benchmark::DoNotOptimize(plat::Compositor::snapshot(*browser->window()->contentView()->layer(),
                                                        browser->window()->contentSize(), 1, false));
  }
  state.SetItemsProcessed(state.iterations() * 5000);
  fs::remove_all(plat::Paths::documents());
}
BENCHMARK(BM_BrowserOpenFolderOf5000)->Unit(benchmark::kMillisecond);

void BM_RecentListAddTo1000(benchmark::State &state) {
  BenchHeadless platform("bench_app_recent");
  const std::string docs = plat::Paths::documents();
  fs::create_directories(docs);
  for (int i = 0; i < 1000; ++i) {
    std::ofstream(docs + "/r" + std::to_string(i) + ".pdf") << "x";
    ZOFileItem::addRecentlyFiles(*ZOFileItem::fileItem(docs + "/r" + std::to_string(i) + ".pdf"));
  }
  int next = 0;
  for (auto _ : state) {
    // The oldest entry comes to the head: the list stays at 1,000.
    ZOFileItem::addRecentlyFiles(*ZOFileItem::fileItem(docs + "/r" + std::to_string(next++ % 1000) + ".pdf"));
  }
  if (ZOFileItem::recentEntries().size() != 1000) state.SkipWithError("the list did not keep 1,000 entries");
  ZOFileItem::forgetRecentlyFiles();
  fs::remove_all(docs);
}
BENCHMARK(BM_RecentListAddTo1000)->Unit(benchmark::kMillisecond);
//----- side panels on a 1,000-page file

constexpr int panelPages = 1000;

// Every page a few filled shapes; every tenth a highlight.
std::string panelFile() {
  std::map<int, std::string> o;
  const int first = 2000;
  for (int p = 1; p <= panelPages; ++p) {
    const int content = first + 2 * p, annot = content + 1;
    std::string shapes = "0.2 0.4 0.8 rg 72 72 468 648 re f 1 g 100 " + std::to_string(100 + p % 500) + " 300 40 re f";
    o[content] = zztest::PdfBuilder::streamBody("", shapes);
    std::string page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) + " 0 R";
    if (p % 10 == 0) {
      page += " /Annots [" + std::to_string(annot) + " 0 R]";
      o[annot] = "<< /Type /Annot /Subtype /Highlight /Rect [100 600 300 620] /QuadPoints [100 620 300 620 100 600 "
                 "300 600] /T (Bench) /M (D:20240102030405Z) >>";
    }
    o[p + 2] = page + " >>";
  }
  const std::string path = (fs::temp_directory_path() / "bench_app_panels.pdf").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << zztest::PdfBuilder::documentWith(panelPages, "", o);
  return path;
}

// The player's thumbnails, counted as they come back with an image.
class CountingSource : public ThumbnailSource {
public:
  explicit CountingSource(std::shared_ptr<ThumbnailSource> s) : inner(std::move(s)) {}
  bool isOpen() const override { return inner->isOpen(); }
  int pageCount() const override { return inner->pageCount(); }
  int currentPageNo() const override { return inner->currentPageNo(); }
  void gotoPage(int pageNo) override { inner->gotoPage(pageNo); }
  void thumbnail(const std::shared_ptr<LMImage> &request, Completion completion) override {
    auto count = rendered;
    inner->thumbnail(request, [count, completion](const std::shared_ptr<LMImage> &image, int pageNo) {
      if (image) ++*count;
      completion(image, pageNo);
    });
  }
  std::shared_ptr<int> rendered = std::make_shared<int>(0);

private:
  std::shared_ptr<ThumbnailSource> inner;
};

// The thumbnail panel scrolled from the first page to the last, a cell row
// a frame: each frame the scroll, the thumbnails that come in one 20 ms turn
// and the window's composite. Counted: thumbnails rendered (against the
// pages passed), the resident memory the panel holds at the end beyond what
// the window held before (images of cells gone off screen are given back).
void BM_ThumbnailPanelScroll(benchmark::State &state) {
  BenchHeadless platform("bench_app");
  const std::string file = panelFile();
  AppSession s;
  s.open({file});
  if (!shown(s, 1)) return state.SkipWithError("the first page never showed");
  std::shared_ptr<WindowController> c = s.windows().front();
  s.tab("thumbnails");
  auto panel =
      std::dynamic_pointer_cast<DIDAZThumbnailView>(c->sideColumn()->panel(SideColumn::thumbnails).panelView());
  std::shared_ptr<lumPDFPlayer> player = c->pdfDoc() ? c->pdfDoc()->player() : nullptr;
  if (!panel || !player) return state.SkipWithError("no thumbnail panel");
  auto source = std::make_shared<CountingSource>(playerThumbnailSource(player));
  panel->setSource(source);
  s.wait(0.5);
  auto clip = std::dynamic_pointer_cast<plat::ClipView>(panel->clipView());
  if (!clip) return state.SkipWithError("no clip view");
  const double before = benchpeak::residentMegabytes();
  const double end = panel->collectionView()->frame().size.height - clip->bounds().size.height;
  const double rowStep = DIDAZThumbnailView::cellSize.height;
  int frames = 0;
  for (auto _ : state) {
    const plat::Point at = clip->bounds().origin;
    clip->scrollToPoint({at.x, at.y + rowStep > end ? 0 : at.y + rowStep});
    s.wait(0.02);
    benchmark::DoNotOptimize(s.snapshot());
    ++frames;
  }
  s.wait(1);
  state.counters["pages"] = double(panelPages);
  state.counters["frames"] = frames;
  state.counters["rendered"] = *source->rendered;
  state.counters["shown_cells"] = double(panel->visibleItems().size());
  state.counters["MB_held"] = benchpeak::residentMegabytes() - before;
  fs::remove(file);
}
// 1,000 pages two cells a row: about 500 rows from the top to the end.
BENCHMARK(BM_ThumbnailPanelScroll)->Iterations(520)->Unit(benchmark::kMillisecond);

// The annotation list reading a 1,000-page file (100 pages with markup) from
// its document to its last entry, on the virtual clock: the wall time, and
// the virtual seconds the paced reading takes.
void BM_AnnotationListFill(benchmark::State &state) {
  BenchHeadless platform("bench_app");
  const std::string file = panelFile();
  AppSession s;
  s.open({file});
  if (!shown(s, 1)) return state.SkipWithError("the first page never showed");
  std::shared_ptr<WindowController> c = s.windows().front();
  auto *panel = dynamic_cast<ZOAnnotationsView *>(&c->sideColumn()->panel(SideColumn::annotations));
  std::shared_ptr<lumPDFPlayer> player = c->pdfDoc() ? c->pdfDoc()->player() : nullptr;
  if (!panel || !player) return state.SkipWithError("no annotation panel");
  double virtualSeconds = 0;
  std::size_t entries = 0;
  for (auto _ : state) {
    panel->setPdfDoc(player);
    int turns = 0;
    // A work budget of turns: 1,000 pages at 0.05 s need 5,000.
    while (panel->isReading() && turns < 20000) {
      s.wait(0.01);
      ++turns;
    }
    virtualSeconds = turns * 0.01;
    entries = panel->pages().size();
  }
  state.counters["entries"] = double(entries);
  state.counters["virtual_s"] = virtualSeconds;
  fs::remove(file);
}
BENCHMARK(BM_AnnotationListFill)->Iterations(1)->Unit(benchmark::kMillisecond);

// Page Down to the next page painted on the 1,000-page file, page after page
// from the first; between turns the reader pauses (the tile workers finish
// what they have, a few turns of the loop), not timed.
void BM_PageDownToPaintedOn1000Pages(benchmark::State &state) {
  BenchHeadless platform("bench_app");
  const std::string file = panelFile();
  std::vector<double> times;
  double frames = 0;
  {
    AppSession s;
    s.open({file});
    if (!shown(s, 1)) return state.SkipWithError("the first page never showed");
    std::shared_ptr<WindowController> c = s.windows().front();
    std::shared_ptr<lumPDFPlayer> player = c->pdfDoc()->player();
    s.wait(1);
    c->window()->makeFirstResponder(c->getPDFView().get());
    for (auto _ : state) {
      const int from = player->currentPageNo();
      const auto start = std::chrono::steady_clock::now();
      s.key("pagedown");
      int turns = 0;
      for (; turns < maxPaintTurns; ++turns) {
        s.wait(0.01);
        frame(s);
        if (player->currentPageNo() != from && pagePainted(*c)) break;
      }
      if (turns >= maxPaintTurns) return state.SkipWithError("Page Down never painted the next page");
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      times.push_back(ms);
      frames += turns + 1;
      state.SetIterationTime(ms / 1000);
      // The page's scroll ends and the reader pauses.
      plat::TilePool::shared().drain();
      s.wait(0.5);
      plat::TilePool::shared().drain();
      s.wait(0.05);
    }
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[std::min(times.size() - 1, times.size() * 9 / 10)];
    // Frames (10 ms turns) from the key to the page painted.
    state.counters["frames"] = frames / double(times.size());
  }
  fs::remove(file);
}
BENCHMARK(BM_PageDownToPaintedOn1000Pages)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
// GeoTopo copied under name and open in a window of its own session, for
// the document view's commands; window stays null (the benchmark skipped)
// without the corpus or when the first page never shows.
struct GeoTopoWindow {
  GeoTopoWindow(benchmark::State &state, const std::string &name)
      : file(copyOf("009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", name)) {
    if (file.empty()) {
      state.SkipWithError("no corpus");
      return;
    }
    s.open({file});
    if (!shown(s, 1)) {
      state.SkipWithError("the first page never showed");
      return;
    }
    window = s.windows().front();
  }
  ~GeoTopoWindow() {
    if (!file.empty()) fs::remove(file);
  }
  GeoTopoWindow(const GeoTopoWindow &) = delete;
  GeoTopoWindow &operator=(const GeoTopoWindow &) = delete;

  const std::string file;
  BenchHeadless platform{"bench_app"};
  AppSession s;
  std::shared_ptr<WindowController> window;
};

// A frame of a display-mode change (V): the settings, the player's
// reload, the layout and the composite.
void BM_DisplayModeChangeFrame(benchmark::State &state) {
  GeoTopoWindow g(state, "bench_app_modes.pdf");
  if (!g.window) return;
  std::shared_ptr<WindowController> c = g.window;
  AppSession &s = g.s;
  for (auto _ : state) {
    c->getPDFView()->changeViewMode();
    s.wait(0.01);
    benchmark::DoNotOptimize(s.snapshot());
  }
}
BENCHMARK(BM_DisplayModeChangeFrame)->Unit(benchmark::kMillisecond);

// A frame of a zoom step (Ctrl+plus, then Ctrl+minus): the zoom, the
// layout and the composite.
void BM_ZoomStepFrame(benchmark::State &state) {
  GeoTopoWindow g(state, "bench_app_zoom.pdf");
  if (!g.window) return;
  std::shared_ptr<WindowController> c = g.window;
  AppSession &s = g.s;
  bool in = true;
  for (auto _ : state) {
    if (in) c->getPDFView()->zoomIn();
    else c->getPDFView()->zoomOut();
    in = !in;
    s.wait(0.01);
    benchmark::DoNotOptimize(s.snapshot());
  }
}
BENCHMARK(BM_ZoomStepFrame)->Unit(benchmark::kMillisecond);

// Page Down to the next page current and composited; the scroll's end and
// the way back to page 1 are not timed.
void BM_PageDownKeyToPage(benchmark::State &state) {
  GeoTopoWindow g(state, "bench_app_pagedown.pdf");
  if (!g.window) return;
  std::shared_ptr<WindowController> c = g.window;
  AppSession &s = g.s;
  std::shared_ptr<lumPDFPlayer> player = c->pdfDoc()->player();
  // The player takes no page change while it still loads the first pages.
  s.wait(1);
  c->window()->makeFirstResponder(c->getPDFView().get());
  for (auto _ : state) {
    const int from = player->currentPageNo();
    if (from >= player->pageCount()) {
      state.PauseTiming();
      player->gotoPage(1, [](int) {});
      s.wait(0.5);
      state.ResumeTiming();
      continue;
    }
    s.key("pagedown");
    int turns = 0;
    while (player->currentPageNo() == from && ++turns < maxTurns) s.wait(0.01);
    if (turns >= maxTurns) return state.SkipWithError("Page Down never reached the next page");
    benchmark::DoNotOptimize(s.snapshot());
    // The page's scroll ends (a key meanwhile would be refused), not timed.
    state.PauseTiming();
    s.wait(0.5);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PageDownKeyToPage)->Unit(benchmark::kMillisecond);

} // namespace
