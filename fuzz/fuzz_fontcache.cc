// The font cache file as another process (or damage) may have left it: read
// every section; what reads back is written and must read the same again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/config/FontCacheFile.h"

namespace {

const std::string &cachePath() {
  static const std::string path = [] {
    char dir[] = "/tmp/fuzz_fontcache.XXXXXX";
    return std::string(mkdtemp(dir) ? dir : "/tmp") + "/cache";
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &path = cachePath();
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  FontCacheFile cache(path);
  for (const char *name : {"located", "scan", ""}) {
    FontCacheSection s;
    if (!cache.read(name, &s)) continue;
    FontCacheSection again;
    if (!cache.write(name, s) || !cache.read(name, &again) || again.records != s.records ||
        again.stamps.size() != s.stamps.size()) {
      abort();
    }
  }
  return 0;
}
