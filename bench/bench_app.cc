// The reader headless: from the launch (the application installed and the
// file handed over as from the command line) to the first page shown, for
// the 4-page pdflatex file and GeoTopo (117 pages); and the resident memory
// one more document window holds, from five opened side by side. The files
// are copies in a temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchPeak.h"
#include "BenchPlatform.h"
#include "Corpus.h"
#include "app/shell/AppSession.h"
#include "app/shell/WindowController.h"
#include "platform/view/Label.h"

namespace fs = std::filesystem;

namespace {

// Work budget of a wait for the first page (10 ms turns of the virtual clock).
constexpr int maxTurns = 3000;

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

void BM_LaunchToFirstPage(benchmark::State &state) {
  const char *files[] = {"004-pdflatex-4-pages/pdflatex-4-pages.pdf", "009-pdflatex-geotopo/GeoTopo-komprimiert.pdf"};
  const std::string file = copyOf(files[state.range(0)], "bench_app_first.pdf");
  if (file.empty()) return state.SkipWithError("no corpus");
  BenchHeadless platform("bench_app");
  for (auto _ : state) {
    AppSession s;
    s.open({file});
    if (!shown(s, 1)) return state.SkipWithError("the first page never showed");
  }
  fs::remove(file);
}
BENCHMARK(BM_LaunchToFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

} // namespace
