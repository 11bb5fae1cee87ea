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

#include <signal.h>
#include <sys/wait.h>

namespace {

using Clock = std::chrono::steady_clock;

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

// A zzplat process whose output is read line by line.
struct Process {
  GPid pid = 0;
  FILE *out = nullptr;
  explicit Process(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int fd = -1;
    GError *error = nullptr;
    if (g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                 nullptr, &pid, nullptr, &fd, nullptr, &error))
      out = fdopen(fd, "r");
    else g_error_free(error);
  }
  // Reads up to a line starting with the prefix; false at the end of the output.
  bool waitFor(const std::string &prefix) {
    char line[4096];
    while (out && std::fgets(line, sizeof line, out))
      if (std::string(line).rfind(prefix, 0) == 0) return true;
    return false;
  }
  int finish() {
    if (out) std::fclose(out);
    int status = 0;
    if (pid) waitpid(pid, &status, 0), g_spawn_close_pid(pid);
    return status;
  }
};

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
    bool painted = p.waitFor("painted 1:");
    auto end = Clock::now();
    if (p.finish() != 0 || !painted) return state.SkipWithError("zzplat app did not paint its window");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_LaunchToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SecondLaunchToNewWindow(benchmark::State &state) {
  if (!haveDisplay(state)) return;
  // A session bus of our own, so the later launches find the first instance.
  gchar *out = nullptr;
  if (!g_spawn_command_line_sync("dbus-daemon --session --fork --print-address=1 --print-pid=1", &out, nullptr, nullptr,
                                 nullptr) ||
      !out) {
    return state.SkipWithError("cannot start a session bus (dbus-daemon)");
  }
  std::string address(out), pid;
  g_free(out);
  pid = address.substr(address.find('\n') + 1);
  address = address.substr(0, address.find('\n'));
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);

  std::ofstream(folder() + "/first.txt") << "first";
  Process first({ZZPLAT_PATH, "app", "--report-frames", folder() + "/first.txt"});
  if (!first.waitFor("ready")) return state.SkipWithError("the first instance did not start");
  long n = 0;
  for (auto _ : state) {
    std::string doc = fileNumbered(++n);
    auto start = Clock::now();
    Process later({ZZPLAT_PATH, "app", doc});
    bool painted = first.waitFor("painted " + std::to_string(n) + ":");
    auto end = Clock::now();
    later.finish();
    if (!painted) return state.SkipWithError("the first instance did not show the window");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  kill(first.pid, SIGTERM);
  first.finish();
  kill(std::atol(pid.c_str()), SIGTERM);
}
BENCHMARK(BM_SecondLaunchToNewWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
