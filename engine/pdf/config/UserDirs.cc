/*
 * Builds the engine's per-user and system folder paths from environment variables, falling back to
 * defaults when these are unset or unusable. The caller owns the strings and the list.
 */
#include "pdf/config/UserDirs.h"

#include <cstdlib>
#include <cstring>

#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

constexpr const char *appFolder = "zezevo";

// $var when it is an absolute path, else home + fallback.
GString *userDir(const char *var, const char *fallback) {
  const char *v = getenv(var);
  GString *dir = nullptr;
  if (v && v[0] == '/') {
    dir = new GString(v);
  } else {
    GString *home = getHomeDir();
    // Without an absolute home there is no base for the fallback, so the caller gets NULL.
    if (!isAbsolutePath(home->getCString())) {
      delete home;
      return nullptr;
    }
    dir = appendToPath(home, fallback);
  }
  return appendToPath(dir, appFolder);
}

} // namespace

GString *getUserConfigDir() { return userDir("XDG_CONFIG_HOME", ".config"); }

GString *getUserCacheDir() { return userDir("XDG_CACHE_HOME", ".cache"); }

GString *getUserDataDir() { return userDir("XDG_DATA_HOME", ".local/share"); }

GList *getSystemDataDirs() {
  GList *dirs = new GList();
  const char *v = getenv("XDG_DATA_DIRS");
  GString all(v && *v ? v : "/usr/local/share:/usr/share");
  const char *p = all.getCString();
  // Empty and relative parts are dropped: "/a:rel::/b" yields "/a/zezevo" and "/b/zezevo". The
  // list may end up empty.
  while (*p) {
    const char *colon = strchr(p, ':');
    int n = colon ? static_cast<int>(colon - p) : static_cast<int>(strlen(p));
    if (n > 0 && p[0] == '/') {
      GString *dir = new GString(p, n);
      dirs->append(appendToPath(dir, appFolder));
    }
    p += n;
    if (*p == ':') ++p;
  }
  return dirs;
}
