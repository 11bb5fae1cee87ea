// Global parameters for a test: made from the configuration lines given
// (written to a file in a private folder) and deleted at the end of the
// scope. Nothing of the user's own configuration is read.
#pragma once

#include <string>

#include "TempDir.h"

namespace zztest {

class EngineParams {
public:
  // lines: the configuration file's text.
  explicit EngineParams(const std::string &lines = "");
  ~EngineParams();
  EngineParams(const EngineParams &) = delete;
  EngineParams &operator=(const EngineParams &) = delete;

  const TempDir &dir() const { return tmp; }
  const std::string &configPath() const { return cfg; }

  // The engine's resources folder of this source tree.
  static std::string resourceDir();
  // Configuration lines that make the tree's CMaps and collection maps
  // available.
  static std::string resourceLines();

private:
  TempDir tmp;
  std::string cfg;
};

} // namespace zztest
