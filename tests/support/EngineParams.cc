/*
 * Replaces the engine's one globalParams with an object built from a test's configuration text,
 * and leaves the pointer null when the scope ends.
 */
#include "EngineParams.h"

#include "pdf/config/GlobalParams.h"

namespace zztest {

EngineParams::EngineParams(const std::string &lines) {
  cfg = tmp.write("zezevorc", lines);
  // The previous object is deleted, not put back later, so two of these must not overlap.
  delete globalParams;
  globalParams = new GlobalParams(cfg.c_str());
}

EngineParams::~EngineParams() {
  delete globalParams;
  globalParams = nullptr;
}

std::string EngineParams::resourceDir() { return ZZ_RESOURCE_DIR; }

std::string EngineParams::resourceLines() {
  std::string out;
  for (const char *c : {"Adobe-CNS1", "Adobe-GB1", "Adobe-Japan1", "Adobe-Korea1"}) {
    out += std::string("cMapDir ") + c + " \"" + resourceDir() + "/cmap/" + c + "\"\n";
    out += std::string("cidToUnicode ") + c + " \"" + resourceDir() + "/cidToUnicode/" + c + "\"\n";
  }
  return out;
}

} // namespace zztest
