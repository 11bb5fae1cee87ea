#include "pdf/config/ResourceFile.h"

#include <zlib.h>

#include "util/GString.h"
#include "util/gfile.h"

namespace {

// No resource of ours comes near this; a larger one is not ours.
constexpr long long maxInflatedSize = 64LL * 1024 * 1024;

FILE *inflateToTemp(const char *gzPath) {
  gzFile gz = gzopen(gzPath, "rb");
  if (!gz) {
    return nullptr;
  }
  GString *name = nullptr;
  FILE *out = createTempFile("_res_", 0, &name, "w+b");
  if (!out) {
    gzclose(gz);
    return nullptr;
  }
  // Nobody else needs the name; the open file stays usable.
  deleteFile(name->getCString());
  delete name;
  char buf[16384];
  long long total = 0;
  bool ok = true;
  int n;
  while ((n = gzread(gz, buf, sizeof(buf))) > 0) {
    total += n;
    if (total > maxInflatedSize || fwrite(buf, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      ok = false;
      break;
    }
  }
  if (n < 0) {
    ok = false;
  }
  gzclose(gz);
  if (!ok) {
    fclose(out);
    return nullptr;
  }
  rewind(out);
  return out;
}

} // namespace

FILE *openResourceFile(const char *path, const char *mode) {
  if (FILE *f = openFile(path, mode)) {
    return f;
  }
  GString gzPath(path);
  gzPath.append(".gz");
  return inflateToTemp(gzPath.getCString());
}
