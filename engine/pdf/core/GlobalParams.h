#pragma once

#include <mutex>

// Process-wide graphics lock: every reference count of a shared graphics
// resource changes under it. It is a plain mutex with static storage, so it
// exists before the parameters object and outlives it.
extern std::mutex s_mutex_gfx;
extern std::mutex *const mutex_gfx;

// The engine's process-wide parameters. Only what the graphics resources need
// is here so far; the settings, tables and lookups are added with the
// configuration file support.
class GlobalParams {
public:
  GlobalParams();
  ~GlobalParams();
  GlobalParams(const GlobalParams &) = delete;
  GlobalParams &operator=(const GlobalParams &) = delete;
};

extern GlobalParams *globalParams;
