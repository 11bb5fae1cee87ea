// Start-up as a user meets it: `zzpdf render` of a page showing one glyph
// and `zzpdf text` of a blank page run as whole processes, with the font
// cache cold (an empty cache folder, so the fonts are located and the cache
// written) and warm (the cache of the run before), against two references:
// a minimal process (/bin/true) and the floor, startup_floor, a program that
// only loads FreeType and libpng, draws the glyph from the same font file
// and writes the picture.
//
// Each run is timed by the CPU the kernel charged its process (user +
// system, from wait4), never by the wall clock, which on a shared machine
// measures the other tenants as much as the program. The cases run in turn,
// one run of each per round and the order rotated every round, so that a
// busy stretch of the machine falls on all of them alike; each case reports
// the median of its runs.
//
// The rounds (41) run once, at the first BM_Case line; each BM_Case line
// then gives one case: its median CPU time as the iteration time and the counters cpu_ms, vs_true (the
// median over /bin/true's), vs_floor (over the floor's), page_faults (the
// median of the run's page faults), and for the render startup_vs_true: what
// the run costs beyond the page's drawing (BM_OneGlyphPageInProcess, the CPU
// of drawing and writing the page inside a running engine), over /bin/true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "PdfBuilder.h"
#include "PngFile.h"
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

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + (long)v.size() / 2, v.end());
  return v[v.size() / 2];
}

// A process to time: the program, its arguments and its font cache folder
// (empty: none set); cold cases empty the folder before each run.
struct Case {
  const char *name;
  std::string program;
  std::vector<std::string> args;
  std::string cacheHome;
  bool cold = false;
  std::vector<double> cpuMs;
  std::vector<double> faults;
};

// One run of the case: its CPU milliseconds (negative when it failed) and
// page faults, as the kernel accounted its process. Spawned, not forked, so
// that the child never copies or tears down this process's memory map,
// which /bin/true's own cost would otherwise include.
double runOnce(const Case &c, double *faults) {
  if (c.cold) std::filesystem::remove_all(c.cacheHome);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(c.program.c_str()));
  for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    if (std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) env.push_back(*e);
  }
  if (!c.cacheHome.empty()) env.push_back("XDG_CACHE_HOME=" + c.cacheHome);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, c.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage use {};
  if (rc != 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *faults = (double)(use.ru_minflt + use.ru_majflt);
  auto ms = [](const timeval &t) { return 1000.0 * (double)t.tv_sec + (double)t.tv_usec / 1000.0; };
  return ms(use.ru_utime) + ms(use.ru_stime);
}

std::vector<Case> &cases() {
  static std::vector<Case> all = [] {
    std::vector<Case> v;
    const std::string root = dir().path();
    v.push_back({"true", "/bin/true", {}, "", false, {}, {}});
    std::unique_ptr<GString> font(locateSystemFontFile("NimbusSans-Regular.otf"));
    if (font) v.push_back({"floor", STARTUP_FLOOR_PATH, {font->getCString(), root + "/floor.png"}, "", false, {}, {}});
    const std::vector<std::string> render = {"render", oneGlyphPdf(), "-o", root + "/page.png", "-r", "72"};
    const std::vector<std::string> text = {"text", blankPdf()};
    v.push_back({"render_cold", ZZPDF_PATH, render, root + "/cache-render-cold", true, {}, {}});
    v.push_back({"render_warm", ZZPDF_PATH, render, root + "/cache-render-warm", false, {}, {}});
    v.push_back({"text_cold", ZZPDF_PATH, text, root + "/cache-text-cold", true, {}, {}});
    v.push_back({"text_warm", ZZPDF_PATH, text, root + "/cache-text-warm", false, {}, {}});
    return v;
  }();
  return all;
}

Case *findCase(const char *name) {
  for (Case &c : cases()) {
    if (std::string(c.name) == name) return &c;
  }
  return nullptr;
}

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void quiet(void *, ErrorCategory, int, const char *) {}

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

double drawingMs = 0; // the one-glyph page drawn and written in-process, CPU

// The page's own cost, in a process whose engine is running: the median CPU
// of a draw.
void BM_OneGlyphPageInProcess(benchmark::State &state) {
  setenv("XDG_CACHE_HOME", (dir().path() + "/cache-inprocess").c_str(), 1);
  initEngineGlobalParams();
  setErrorCallback(quiet, nullptr);
  drawOnce(); // the engine's own start (fonts located, libraries loaded) stays out
  std::vector<double> ms;
  for (auto _ : state) {
    double t0 = cpuSeconds();
    drawOnce();
    const double s = cpuSeconds() - t0;
    ms.push_back(1000 * s);
    state.SetIterationTime(s);
  }
  drawingMs = median(ms);
  state.counters["cpu_ms"] = drawingMs;
}
BENCHMARK(BM_OneGlyphPageInProcess)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();

constexpr int rounds = 41;

// Every case once a round, in an order rotated each round, run once for all
// the BM_Case lines; a warm case's cache is made by one run before the
// rounds. An error message, or empty.
const std::string &runRounds() {
  static const std::string failure = [] {
    std::vector<Case> &all = cases();
    double faults = 0;
    for (Case &c : all) {
      if (!c.cold && !c.cacheHome.empty() && runOnce(c, &faults) < 0) return std::string(c.name) + " failed";
    }
    for (int round = 0; round < rounds; ++round) {
      for (size_t k = 0; k < all.size(); ++k) {
        Case &c = all[(round + k) % all.size()];
        const double ms = runOnce(c, &faults);
        if (ms < 0) return std::string(c.name) + " failed";
        c.cpuMs.push_back(ms);
        c.faults.push_back(faults);
      }
    }
    return std::string();
  }();
  return failure;
}

// One case's figures from the rounds.
void BM_Case(benchmark::State &state, const char *name) {
  if (!runRounds().empty()) {
    state.SkipWithError(runRounds().c_str());
    return;
  }
  Case *c = findCase(name);
  if (!c || c->cpuMs.empty()) {
    state.SkipWithError("not run (the floor needs NimbusSans-Regular.otf)");
    return;
  }
  const double ms = median(c->cpuMs);
  for (auto _ : state) state.SetIterationTime(ms / 1000);
  state.counters["cpu_ms"] = ms;
  state.counters["page_faults"] = median(c->faults);
  const Case *t = findCase("true"), *f = findCase("floor");
  if (t && !t->cpuMs.empty() && median(t->cpuMs) > 0) {
    const double trueMs = median(t->cpuMs);
    state.counters["vs_true"] = ms / trueMs;
    if (std::string(name).rfind("render", 0) == 0 && drawingMs > 0) {
      state.counters["startup_vs_true"] = (ms - drawingMs) / trueMs;
    }
  }
  if (f && !f->cpuMs.empty() && median(f->cpuMs) > 0) state.counters["vs_floor"] = ms / median(f->cpuMs);
}
BENCHMARK_CAPTURE(BM_Case, true, "true")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Case, floor, "floor")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Case, render_cold, "render_cold")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Case, render_warm, "render_warm")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Case, text_cold, "text_cold")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Case, text_warm, "text_warm")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
