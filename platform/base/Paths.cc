/*
 * Works out the program's folders from the platform options, the XDG folders or a headless root,
 * and takes paths apart as plain text. The folder getters build their paths with join, and those
 * for the program's own folders also create them through ensureDirectory. Platform options are
 * read on each call, so nothing is cached here. The path functions never touch the disk.
 */
#include "platform/base/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include <glib.h>

#include "platform/base/Log.h"
#include "platform/base/Platform.h"
#include "platform/base/PlatformInternal.h"

namespace plat {

namespace {

std::string headlessRoot() { return Platform::options().root.empty() ? "/tmp" : Platform::options().root; }

std::string appFolder(const char *headlessName, const char *xdgBase) {
  const Options &o = Platform::options();
  std::string dir =
      Platform::isHeadless() ? Paths::join(headlessRoot(), headlessName) : Paths::join(xdgBase, o.applicationName);
  // The result is not used: the path is returned even when the folder could not be made.
  detail::ensureDirectory(dir);
  return dir;
}

} // namespace

namespace detail {

bool ensureDirectory(const std::string &path) {
  if (path.empty()) return false;
  struct stat st;
  // stat follows links, so a link to a folder counts as one. Anything else of that name gives
  // false without a log line.
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    log::warning("cannot create folder " + path + ": " + g_strerror(errno));
    return false;
  }
  return true;
}

std::string mainResourceDir() {
  const Options &o = Platform::options();
  if (!o.resourceDir.empty()) return o.resourceDir;
  if (Platform::isHeadless()) return ZZ_SOURCE_RESOURCE_DIR;
  return Paths::join(ZZ_INSTALL_DATA_DIR, o.applicationName);
}

std::string mainLocaleDir() {
  const Options &o = Platform::options();
  if (!o.localeDir.empty()) return o.localeDir;
  // Headless, a resourceDir option moves the translations along with it; installed, they lie in
  // the shared locale folder, without the application's name.
  if (Platform::isHeadless()) return Paths::join(mainResourceDir(), "locale");
  return Paths::join(ZZ_INSTALL_DATA_DIR, "locale");
}

// Asking for the path also creates the config folder.
std::string defaultsPath() { return Paths::join(Paths::config(), "defaults.plist"); }

} // namespace detail

std::string Paths::home() { return Platform::isHeadless() ? headlessRoot() : g_get_home_dir(); }
std::string Paths::caches() { return appFolder("caches", g_get_user_cache_dir()); }
std::string Paths::config() { return appFolder("config", g_get_user_config_dir()); }
std::string Paths::data() { return appFolder("data", g_get_user_data_dir()); }

std::string Paths::documents() {
  if (Platform::isHeadless()) return join(headlessRoot(), "Documents");
  const char *d = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // GLib answers null when no documents folder is set.
  return d ? d : join(g_get_home_dir(), "Documents");
}

std::string Paths::temporary() {
  if (!Platform::isHeadless()) return g_get_tmp_dir();
  std::string dir = join(headlessRoot(), "tmp");
  detail::ensureDirectory(dir);
  return dir;
}

std::string Paths::join(const std::string &dir, const std::string &component) {
  if (dir.empty()) return component;
  if (component.empty()) return dir;
  bool slashEnd = dir.back() == '/', slashStart = component.front() == '/';
  // Only one slash is dropped: "a/" and "/b" give "a/b", but "a//" and "/b" give "a//b".
  if (slashEnd && slashStart) return dir + component.substr(1);
  if (slashEnd || slashStart) return dir + component;
  return dir + "/" + component;
}

std::string Paths::lastComponent(const std::string &path) {
  std::string::size_type end = path.find_last_not_of('/');
  // Nothing but slashes is the root, whatever their number.
  if (end == std::string::npos) return path.empty() ? "" : "/";
  std::string::size_type start = path.rfind('/', end);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string Paths::parent(const std::string &path) {
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "" : "/";
  std::string::size_type slash = path.rfind('/', end);
  if (slash == std::string::npos) return "";
  // Skips a run of slashes: for "/a//b.pdf" slash is 3 and keep is 1, which leaves "/a". When only
  // slashes precede the name, as in "/a", the parent is the root.
  std::string::size_type keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

std::string Paths::extension(const std::string &path) {
  std::string name = lastComponent(path);
  std::string::size_type dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

std::string Paths::withoutExtension(const std::string &path) {
  std::string ext = extension(path);
  // A name ending in a dot has an empty extension, so "b." comes back unchanged.
  if (ext.empty()) return path;
  std::string::size_type end = path.find_last_not_of('/');
  // Cuts the extension, its dot and any trailing slashes: for "/a/b.pdf/" end is 7, so 8 - 3 - 1 =
  // 4 characters stay, "/a/b".
  return path.substr(0, end + 1 - ext.size() - 1);
}

} // namespace plat
