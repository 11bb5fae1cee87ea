// Start-up as a user meets it: `zzpdf render` of a page showing one glyph
// and `zzpdf text` of a blank page run as whole processes, with the font
// cache cold (an empty cache folder, so the fonts are located and the cache
// written) and warm (the cache of the run before), against a minimal
// process (/bin/true) and against the same page drawn and written inside
// one running process (the page's drawing, which no start-up can save).
// The page's drawing is measured twice: in the running process, where its
// memory is already in use, and in a child forked from it, which, as a new
// process does, touches that memory first (the bare fork and exit taken
// off), so that a new process's first touches count as drawing there.
// Counters: ms per run; vs_true, the run over /bin/true; startup_vs_true,
// what the run costs beyond the page's drawing, over /bin/true (the goal
// for the one-glyph render is at most 1.2); startup_fresh_vs_true, the
// same beyond the drawing in a child; page_faults, a run's page faults.
// The floor is startup_floor: a program that only loads FreeType and libpng,
// draws the glyph from the same font file and writes the picture; vs_floor
// is the render over it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "PdfBuilder.h"
#include "PngFile.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

zztest::TempDir &dir() {
  static zztest::TempDir d;
  return d;
}

// One page of 200 x 200 points showing "A" in Helvetica (not embedded).
const std::string &oneGlyphPdf() {
  static const std::string path = dir().write(
      "oneglyph.pdf",
      zztest::PdfBuilder::documentWith(
          1, "",
          {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >> "
               "/Contents 5 0 R >>"},
           {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
           {5, zztest::PdfBuilder::streamBody("", "BT /F1 24 Tf 50 100 Td (A) Tj ET")}}));
  return path;
}

const std::string &blankPdf() {
  static const std::string path = dir().write("blank.pdf", zztest::PdfBuilder::simpleDocument(1));
  return path;
}

const std::string cacheHome() { return dir().path() + "/cache"; }

double msPerRun(benchmark::State &state, double seconds) { return 1000.0 * seconds / (double)state.iterations(); }

double trueMs = 0;         // a minimal process
double drawingMs = 0;      // the one-glyph page drawn and written in-process
double freshDrawingMs = 0; // the same in a forked child, beyond a bare fork
double floorMs = 0;        // startup_floor

double runOnce(const std::string &program, const std::vector<std::string> &args) {
  auto t0 = std::chrono::steady_clock::now();
  int rc = zztest::runProgram(program, args);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rc == 0 ? s : -1;
}

// Page faults of every child waited for so far.
long childFaults() {
  struct rusage use {};
  getrusage(RUSAGE_CHILDREN, &use);
  return use.ru_minflt + use.ru_majflt;
}

// Times the program as a whole process on each iteration and sets the ms
// and page_faults counters; the ms per run, or a negative value when a run
// failed.
double timeRuns(benchmark::State &state, const std::string &program, const std::vector<std::string> &args) {
  double seconds = 0;
  const long faults0 = childFaults();
  for (auto _ : state) {
    double s = runOnce(program, args);
    if (s < 0) {
      state.SkipWithError((program + " failed").c_str());
      return -1;
    }
    seconds += s;
  }
  const double ms = msPerRun(state, seconds);
  state.counters["ms"] = ms;
  state.counters["page_faults"] = (double)(childFaults() - faults0) / (double)state.iterations();
  return ms;
}

void BM_MinimalProcess(benchmark::State &state) { trueMs = timeRuns(state, "/bin/true", {}); }
BENCHMARK(BM_MinimalProcess)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void quiet(void *, ErrorCategory, int, const char *) {}

void quietEngine() {
  setenv("XDG_CACHE_HOME", cacheHome().c_str(), 1);
  initEngineGlobalParams();
  setErrorCallback(quiet, nullptr);
}

// Opens the page, draws it at 72 dpi with a new device (its font loaded
// again) and writes it as PNG.
void drawOnce() {
  static const std::string out = dir().path() + "/inprocess.png";
  unsigned char paper[3] = {255, 255, 255};
  PDFDoc doc(new GString(oneGlyphPdf().c_str()));
  RasterOutputDev dev(RGB8, 1, 0, paper, 1, 1);
  dev.startDoc(doc.getXRef());
  doc.getCatalog()->getPage(1)->display(&dev, 72, 72, 0, 0, 1, 0, 1, 1, 1, nullptr, nullptr);
  RasterBitmap *b = dev.getBitmap();
  std::string err;
  zztest::writePng(out, b->getWidth(), b->getHeight(), b->getDataPtr(), b->getRowStep(), &err);
}

// The page's own cost, in a process whose engine is running.
void BM_OneGlyphPageInProcess(benchmark::State &state) {
  quietEngine();
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    drawOnce();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  drawingMs = msPerRun(state, seconds);
  state.counters["ms"] = drawingMs;
}
BENCHMARK(BM_OneGlyphPageInProcess)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Seconds of a child forked from this process that draws the page, or that
// only exits; negative when the child failed.
double childSeconds(bool draw, long *faults) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (draw) drawOnce();
    _exit(0);
  }
  int status = 0;
  struct rusage use {};
  if (pid < 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *faults += use.ru_minflt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The page's cost where its memory is touched for the first time: a child
// that draws, less a child that only exits, in turn.
void BM_OneGlyphPageInChild(benchmark::State &state) {
  quietEngine();
  drawOnce(); // the engine's own start (fonts located, libraries loaded) stays out
  double drawing = 0, bare = 0;
  long drawingFaults = 0, bareFaults = 0;
  for (auto _ : state) {
    double d = childSeconds(true, &drawingFaults), b = childSeconds(false, &bareFaults);
    if (d < 0 || b < 0) {
      state.SkipWithError("child failed");
      return;
    }
    drawing += d;
    bare += b;
  }
  freshDrawingMs = msPerRun(state, drawing - bare);
  state.counters["ms"] = freshDrawingMs;
  state.counters["bare_child_ms"] = msPerRun(state, bare);
  state.counters["page_faults"] = (double)(drawingFaults - bareFaults) / (double)state.iterations();
}
BENCHMARK(BM_OneGlyphPageInChild)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void BM_FloorOneGlyph(benchmark::State &state) {
  std::unique_ptr<GString> font(locateSystemFontFile("NimbusSans-Regular.otf"));
  if (!font) {
    state.SkipWithError("NimbusSans-Regular.otf not installed");
    return;
  }
  floorMs = timeRuns(state, STARTUP_FLOOR_PATH, {font->getCString(), dir().path() + "/floor.png"});
  if (floorMs > 0 && trueMs > 0) state.counters["vs_true"] = floorMs / trueMs;
}
BENCHMARK(BM_FloorOneGlyph)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// zzpdf with these arguments; cold: the cache folder emptied before each
// run (outside the timing).
void runZzpdf(benchmark::State &state, const std::vector<std::string> &args, bool cold, double pageMs,
              double freshPageMs) {
  setenv("XDG_CACHE_HOME", cacheHome().c_str(), 1);
  if (!cold && runOnce(ZZPDF_PATH, args) < 0) {
    state.SkipWithError("zzpdf failed");
    return;
  }
  double seconds = 0;
  const long faults0 = childFaults();
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      std::filesystem::remove_all(cacheHome());
      state.ResumeTiming();
    }
    double s = runOnce(ZZPDF_PATH, args);
    if (s < 0) {
      state.SkipWithError("zzpdf failed");
      return;
    }
    seconds += s;
  }
  const double ms = msPerRun(state, seconds);
  state.counters["ms"] = ms;
  state.counters["page_faults"] = (double)(childFaults() - faults0) / (double)state.iterations();
  if (trueMs > 0) {
    state.counters["vs_true"] = ms / trueMs;
    state.counters["startup_vs_true"] = (ms - pageMs) / trueMs;
    state.counters["startup_fresh_vs_true"] = (ms - freshPageMs) / trueMs;
  }
  if (pageMs > 0 && floorMs > 0) state.counters["vs_floor"] = ms / floorMs;
}

void BM_RenderOneGlyph(benchmark::State &state) {
  runZzpdf(state, {"render", oneGlyphPdf(), "-o", dir().path() + "/page.png", "-r", "72"}, state.range(0) == 0,
           drawingMs, freshDrawingMs);
}
BENCHMARK(BM_RenderOneGlyph)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

void BM_TextBlankPage(benchmark::State &state) { runZzpdf(state, {"text", blankPdf()}, state.range(0) == 0, 0, 0); }
BENCHMARK(BM_TextBlankPage)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

} // namespace
