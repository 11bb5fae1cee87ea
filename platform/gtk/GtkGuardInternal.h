// GTK calls us from C: nothing may escape a callback. Each trampoline runs
// its work through run, which logs and drops an exception.
#pragma once

#include <exception>
#include <string>

#include "platform/base/Log.h"

namespace plat::gtkguard {

template <class F> void run(const char *where, F &&f) {
  try {
    f();
  } catch (const std::exception &e) {
    log::error(std::string(where) + ": " + e.what());
  } catch (...) {
    log::error(std::string(where) + ": unknown exception");
  }
}

} // namespace plat::gtkguard
