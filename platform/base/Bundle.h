// The program's resources and translations. Resources lie in one folder
// (under the install prefix; headless, the source tree's resources/);
// translations are gettext catalogues of one text domain in which the key is
// the msgid, so an untranslated key answers itself.
#pragma once

#include <string>

namespace plat {

class Bundle {
public:
  Bundle(std::string resourceDir, std::string localeDir, std::string textDomain);

  static Bundle &main();

  const std::string &resourcePath() const { return resources; }
  // The path of "name.type" (or "name" when type is empty) in the resource
  // folder or a subfolder of it; empty when nothing exists there.
  std::string pathForResource(const std::string &name, const std::string &type = "",
                              const std::string &subdir = "") const;
  // The translation of key for the current locale, or key itself.
  std::string localizedString(const std::string &key) const;

private:
  std::string resources;
  std::string domain;
};

} // namespace plat
