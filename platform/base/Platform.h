// The one switch between the real backing (GLib main loop on the steady
// clock, a thread pool, the user's XDG folders, the desktop's URL handler)
// and the headless one (virtual clock and loop, a StepExecutor, every folder
// under a temporary root, recorded URLs). initialize is called once, on the
// thread that becomes the main thread, before any other platform service;
// a service used before it initializes the real backing with the defaults.
// shutdown drops everything (tests initialize afresh per test).
#pragma once

#include <functional>
#include <string>

namespace plat {

class GLibMainLoop;
class StepExecutor;
class VirtualClock;
class VirtualMainLoop;

struct Options {
  enum class Backing { Real, Headless };
  Backing backing = Backing::Real;
  // Names the program's own folders (caches, configuration, data).
  std::string applicationName = "zezevo";
  // Headless: every folder of Paths lies below it (required there).
  std::string root;
  // Where Bundle::main() finds resources and the gettext catalogues.
  std::string resourceDir;
  std::string localeDir;
  std::string textDomain = "zezevo";
  // Worker threads of the real pool; 0 is max(2, cores - 1).
  unsigned poolThreads = 0;
  // Start of the virtual clock, seconds.
  double virtualStart = 0;
};

class Platform {
public:
  static void initialize(const Options &options);
  static void shutdown();
  // Services of higher libraries that keep state per platform (the animation
  // clock, the tile pool) register once; every shutdown runs the hooks first,
  // while the loop and the executor still exist, in the order registered.
  static void addShutdownHook(std::function<void()> hook);
  // False also while shutdown takes the platform down: what its parts free
  // then (a pending call's captures) must not reach for it.
  static bool isInitialized();
  static bool isHeadless();
  static const Options &options();

  // The headless backing's pieces, for tests; null on the real backing.
  static VirtualClock *virtualClock();
  static VirtualMainLoop *virtualMainLoop();
  static StepExecutor *stepExecutor();
  // The real loop; null headless.
  static GLibMainLoop *glibMainLoop();
};

} // namespace plat
