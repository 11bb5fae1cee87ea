// The reader as the desktop starts it: didaz-zezevo as a whole process on a
// real display (run under xvfb-run -a; a session bus of its own is started
// here), each run with a home and XDG folders of its own and a copy of the
// document. Its log (G_MESSAGES_DEBUG, on its standard output) tells when the open has ended and
// when the document's loads (the page model, then its tiles) go quiet: the
// first page is drawn at the last load's end before a pause of quietGap.
//  - BM_WindowLaunchToFirstPage: from the launch to that moment, for the
//    4-page pdflatex file and GeoTopo (117 pages).
//  - BM_WindowSecondLaunchHandOver: a later launch's start to its exit
//    (its file handed to the running reader), and to the running reader's
//    first page of it.
//  - BM_WindowMemoryPerWindow: the running reader's resident memory for
//    each of four more windows opened by later launches.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "Corpus.h"

namespace fs = std::filesystem;
using benchprocess::Clock;
using benchprocess::Process;

namespace {

// Bound of a wait for a launch, an open or a load (a hang guard).
constexpr double waitBound = 60;
// Loads that pause this long have ended: what the window shows is drawn.
constexpr double quietGap = 0.5;

const char *const files[] = {"004-pdflatex-4-pages/pdflatex-4-pages.pdf",
                             "009-pdflatex-geotopo/GeoTopo-komprimiert.pdf"};

// A home with its XDG folders, removed at the end.
struct Home {
  Home() {
    char templ[] = "/tmp/bench_app_window.XXXXXX";
    if (mkdtemp(templ)) root = templ;
    for (const char *d : {"cache", "config", "data", "Documents"}) fs::create_directories(root + "/" + d);
    std::ofstream(root + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << root << "/Documents\"\n";
  }
  ~Home() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
  // A copy of a corpus file in the home; empty without the corpus.
  std::string copy(const char *relative, const std::string &name) const {
    const std::string dir = zztest::corpusDir();
    std::error_code error;
    if (dir.empty() || root.empty()) return {};
    fs::copy_file(dir + "/" + relative, root + "/" + name, fs::copy_options::overwrite_existing, error);
    return error ? std::string() : root + "/" + name;
  }
  std::vector<std::string> env(const std::string &bus) const {
    return {"HOME=" + root,
            "XDG_CACHE_HOME=" + root + "/cache",
            "XDG_CONFIG_HOME=" + root + "/config",
            "XDG_DATA_HOME=" + root + "/data",
            "G_MESSAGES_DEBUG=zezevo",
            "NO_AT_BRIDGE=1",
            "DBUS_SESSION_BUS_ADDRESS=" + bus};
  }
  std::string root;
};

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Reads the reader's log up to its next completed open and then until its
// loads pause; the moment of the last load's end (or of the open, without
// loads). False when the open failed or nothing came within the bound.
bool firstPageDrawn(Process &reader, Clock::time_point &drawn) {
  std::string line;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(static_cast<int>(waitBound));
  for (;;) {
    if (Clock::now() > until || !reader.readLine(line, seconds(Clock::now(), until))) return false;
    if (line.find("openWithDocProvider ") == std::string::npos) continue;
    if (line.find("openWithDocProvider 0") == std::string::npos) return false;
    break;
  }
  drawn = Clock::now();
  // Only the loads' lines count as activity.
  Clock::time_point active = drawn;
  for (;;) {
    const double left = quietGap - seconds(active, Clock::now());
    if (left <= 0 || !reader.readLine(line, left)) return true;
    if (Clock::now() > until) return false;
    if (line.find("Loading loading count") == std::string::npos) continue;
    active = Clock::now();
    if (line.find("endLoading loading count = 0") != std::string::npos) drawn = active;
  }
}

long residentKilobytes(GPid pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = 0;
  while (status >> key)
    if (key == "VmRSS:") return status >> kb ? kb : 0;
  return 0;
}

bool ready(benchmark::State &state, const benchprocess::SessionBus &bus) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("no display: run under xvfb-run -a"), false;
  if (!bus.ok()) return state.SkipWithError("cannot start a session bus (dbus-daemon)"), false;
  if (zztest::corpusDir().empty()) return state.SkipWithError("no corpus"), false;
  return true;
}

void BM_WindowLaunchToFirstPage(benchmark::State &state) {
  benchprocess::SessionBus bus;
  if (!ready(state, bus)) return;
  for (auto _ : state) {
    Home home;
    const std::string file = home.copy(files[state.range(0)], "first.pdf");
    if (file.empty()) return state.SkipWithError("the corpus file is missing");
    const Clock::time_point start = Clock::now();
    Process reader({DIDAZ_ZEZEVO_PATH, file}, false, home.env(bus.address));
    Clock::time_point drawn;
    if (!firstPageDrawn(reader, drawn)) return state.SkipWithError("the first page never showed");
    state.SetIterationTime(seconds(start, drawn));
  }
}
BENCHMARK(BM_WindowLaunchToFirstPage)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WindowSecondLaunchHandOver(benchmark::State &state) {
  benchprocess::SessionBus bus;
  if (!ready(state, bus)) return;
  Home home;
  const std::string first = home.copy(files[0], "first.pdf");
  Process reader({DIDAZ_ZEZEVO_PATH, first}, false, home.env(bus.address));
  Clock::time_point drawn;
  if (first.empty() || !firstPageDrawn(reader, drawn)) return state.SkipWithError("the first instance never showed");
  double exited = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string file = home.copy(files[0], "later-" + std::to_string(++n) + ".pdf");
    const Clock::time_point start = Clock::now();
    Process later({DIDAZ_ZEZEVO_PATH, file}, false, home.env(bus.address));
    const int status = later.finish();
    exited += seconds(start, Clock::now());
    if (status != 0) return state.SkipWithError("the later launch did not hand over");
    if (!firstPageDrawn(reader, drawn)) return state.SkipWithError("the handed-over file never showed");
    state.SetIterationTime(seconds(start, drawn));
  }
  state.counters["exit_ms"] = benchmark::Counter(1000 * exited, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WindowSecondLaunchHandOver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WindowMemoryPerWindow(benchmark::State &state) {
  constexpr int more = 4;
  benchprocess::SessionBus bus;
  if (!ready(state, bus)) return;
  double perWindow = 0;
  for (auto _ : state) {
    Home home;
    Process reader({DIDAZ_ZEZEVO_PATH, home.copy(files[0], "first.pdf")}, false, home.env(bus.address));
    Clock::time_point drawn;
    if (!firstPageDrawn(reader, drawn)) return state.SkipWithError("the first instance never showed");
    const long before = residentKilobytes(reader.pid);
    for (int i = 0; i < more; ++i) {
      Process later({DIDAZ_ZEZEVO_PATH, home.copy(files[0], "more-" + std::to_string(i) + ".pdf")}, false,
                    home.env(bus.address));
      if (later.finish() != 0 || !firstPageDrawn(reader, drawn))
        return state.SkipWithError("a handed-over file never showed");
    }
    perWindow = double(residentKilobytes(reader.pid) - before) / 1024 / more;
  }
  state.counters["MB_per_window"] = perWindow;
}
BENCHMARK(BM_WindowMemoryPerWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
