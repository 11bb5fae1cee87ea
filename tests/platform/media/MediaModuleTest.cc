// The real backing's engine comes from the media module; one that cannot be
// loaded is named in the error instead of an engine.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/ProgramModule.h"
#include "platform/media/MediaModule.h"

namespace {

using namespace plat;

TEST(MediaModule, AMissingModuleGivesNoEngineAndSaysWhy) {
  ProgramModule module("zezevo-no-such-media.so");
  std::string error;
  EXPECT_EQ(detail::loadMediaEngine(module, error), nullptr);
  EXPECT_EQ(error, "cannot load the module zezevo-no-such-media.so: no such file beside the program");
  EXPECT_FALSE(module.isLoaded());
}

} // namespace
