// The application's start-up as the desktop meets it, with zzplat app as
// whole processes on a real display (run under xvfb-run; a session bus of
// its own is started here): from a launch to the first frame its document
// window composites, and from a later launch's start to the first
// instance's new window showing its first frame. Counter: ms per launch.
#include <benchmark/benchmark.h>

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"

namespace {

const std::string &folder() {
  static const std::string dir = [] {
    char templ[] = "/tmp/bench_platform_app.XXXXXX";
    const char *made = g_mkdtemp(templ);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

std::string fileNumbered(long n) {
  std::string path = folder() + "/doc" + std::to_string(n) + ".txt";
  std::ofstream(path) << n;
  return path;
}

using benchprocess::Clock;
using benchprocess::Process;

// Bound of a wait for a window or an instance (a hang guard).
constexpr double waitBound = 60;

bool haveDisplay(benchmark::State &state) {
  if (std::getenv("DISPLAY")) return true;
  state.SkipWithError("no display: run under xvfb-run -a");
  return false;
}

void BM_LaunchToFirstFrame(benchmark::State &state) {
  if (!haveDisplay(state)) return;
  // Each launch its own instance.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  std::string doc = fileNumbered(0);
  for (auto _ : state) {
    auto start = Clock::now();
    Process p({ZZPLAT_PATH, "app", "--report-frames", "--quit-after", "1", doc});
    bool painted = p.waitFor("painted 1:", waitBound);
    auto end = Clock::now();
    if (p.finish() != 0 || !painted) return state.SkipWithError("zzplat app did not paint its window");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_LaunchToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SecondLaunchToNewWindow(benchmark::State &state) {
  if (!haveDisplay(state)) return;
  // A session bus of our own, so the later launches find the first instance.
  benchprocess::SessionBus bus;
  if (!bus.ok()) return state.SkipWithError("cannot start a session bus (dbus-daemon)");
  g_setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), TRUE);

  std::ofstream(folder() + "/first.txt") << "first";
  Process first({ZZPLAT_PATH, "app", "--report-frames", folder() + "/first.txt"});
  if (!first.waitFor("ready", waitBound)) return state.SkipWithError("the first instance did not start");
  long n = 0;
  for (auto _ : state) {
    std::string doc = fileNumbered(++n);
    auto start = Clock::now();
    Process later({ZZPLAT_PATH, "app", doc});
    bool painted = first.waitFor("painted " + std::to_string(n) + ":", waitBound);
    auto end = Clock::now();
    later.finish();
    if (!painted) return state.SkipWithError("the first instance did not show the window");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_SecondLaunchToNewWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
