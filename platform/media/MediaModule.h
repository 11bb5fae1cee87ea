// The real backing's media engine lives in a module of the program
// (platform/base/ProgramModule.h), made by its one function.
#pragma once

#include <memory>
#include <string>

#include "platform/base/ProgramModule.h"
#include "platform/media/MediaEngine.h"

namespace plat::detail {

inline constexpr const char *kMediaModuleFile = "zezevo-media.so";
// plat::MediaEngine *zzNewGstMediaEngine(): null when GStreamer cannot start.
inline constexpr const char *kMediaModuleFunction = "zzNewGstMediaEngine";

// The module's engine; null, with a message naming why, when the module
// cannot be loaded or GStreamer cannot start.
std::shared_ptr<MediaEngine> loadMediaEngine(ProgramModule &module, std::string &error);
// A GStreamer engine from the program's media module (the real backing's
// default; also for a tool that sees the platform through Shimkit and reads
// media itself); null with a message as above.
std::shared_ptr<MediaEngine> gstMediaEngine(std::string &error);

} // namespace plat::detail
