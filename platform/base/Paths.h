// The program's folders and path arithmetic. Real backing: the XDG folders
// ($XDG_CACHE_HOME, $XDG_CONFIG_HOME, $XDG_DATA_HOME, the documents folder),
// each with the application's name below it; headless: the same names under
// Options::root. The program's own folders are created (0700) when first
// asked for; documents and home are only named.
#pragma once

#include <string>

namespace plat {

class Paths {
public:
  static std::string home();
  static std::string caches();
  static std::string config();
  static std::string data();
  static std::string documents();
  static std::string temporary();

  // "a/b" + "c" = "a/b/c"; an absolute component replaces nothing (it is appended).
  static std::string join(const std::string &dir, const std::string &component);
  // The part after the last "/" (trailing slashes ignored): "/a/b.pdf" -> "b.pdf".
  static std::string lastComponent(const std::string &path);
  // Without the last component: "/a/b.pdf" -> "/a", "b.pdf" -> "", "/a" -> "/".
  static std::string parent(const std::string &path);
  // The last component's extension without the dot: "b.tar.gz" -> "gz", ".profile" -> "".
  static std::string extension(const std::string &path);
  static std::string withoutExtension(const std::string &path);
};

} // namespace plat
