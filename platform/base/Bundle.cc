#include "platform/base/Bundle.h"

#include <libintl.h>
#include <sys/stat.h>

#include "platform/base/Paths.h"

namespace plat {

Bundle::Bundle(std::string resourceDir, std::string localeDir, std::string textDomain)
    : resources(std::move(resourceDir)), domain(std::move(textDomain)) {
  if (!domain.empty() && !localeDir.empty()) {
    bindtextdomain(domain.c_str(), localeDir.c_str());
    bind_textdomain_codeset(domain.c_str(), "UTF-8");
  }
}

std::string Bundle::pathForResource(const std::string &name, const std::string &type, const std::string &subdir) const {
  if (name.empty()) return "";
  std::string file = type.empty() ? name : name + "." + type;
  std::string path = Paths::join(subdir.empty() ? resources : Paths::join(resources, subdir), file);
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? path : "";
}

std::string Bundle::localizedString(const std::string &key) const {
  // The empty msgid names the catalogue's header, never a translation.
  if (key.empty() || domain.empty()) return key;
  return dgettext(domain.c_str(), key.c_str());
}

} // namespace plat
